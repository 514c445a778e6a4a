#include "launcher/options.h"

#include "platform/base/log.h"
#include "platform/machine/machine.h"

namespace corv {

QString launcherUsage()
{
    return "usage: corvsetup [--prefix DIR] [--log FILE] [--unattended [--dest PATH] [--group yes|no]\n"
           "                 [--overwrite ask|all|none] [--on-failure keep|rollback]] DISKDIR...\n"
           "       corvsetup insert [--prefix DIR] DISKDIR...\n"
           "       corvsetup list [--prefix DIR] [--json | --tsv]\n"
           "       corvsetup show ID [--prefix DIR] [--json | --tsv]\n"
           "       corvsetup uninstall ID | --last [--prefix DIR] [--yes]\n"
           "       corvsetup forget ID [--prefix DIR]";
}

std::optional<LauncherOptions> parseLauncherOptions(const QStringList& args, QString& error)
{
    LauncherOptions o;
    qsizetype i = 0;
    if (!args.isEmpty() && args[0] == "insert") {
        o.insert = true;
        i = 1;
    }
    auto value = [&](const QString& flag) -> std::optional<QString> {
        if (i + 1 >= args.size()) {
            error = flag + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        std::optional<QString> v;
        if (a == "--prefix" && (v = value(a)))
            o.prefix = *v;
        else if (a == "--log" && (v = value(a)))
            o.logFile = *v;
        else if (a == "--unattended")
            o.unattended = true;
        else if (a == "--dest" && (v = value(a))) {
            // The destination becomes one line of the driver script.
            if (v->contains('\n') || v->contains('\r')) {
                error = "--dest takes a path on one line";
                return std::nullopt;
            }
            o.dest = *v;
        }
        else if (a == "--group" && (v = value(a))) {
            if (*v != "yes" && *v != "no") {
                error = "--group takes yes or no";
                return std::nullopt;
            }
            o.group = *v == "yes";
        } else if (a == "--overwrite" && (v = value(a))) {
            if (*v != "ask" && *v != "all" && *v != "none") {
                error = "--overwrite takes ask, all or none";
                return std::nullopt;
            }
            o.overwrite = *v;
        } else if (a == "--on-failure" && (v = value(a))) {
            if (*v != "keep" && *v != "rollback") {
                error = "--on-failure takes keep or rollback";
                return std::nullopt;
            }
            o.onFailure = *v;
        } else if (a.startsWith("--")) {
            if (error.isEmpty())
                error = "unknown option " + a;
            return std::nullopt;
        } else if (!Machine::canMapFolder(a)) {
            error = "a disk folder's name may hold no line break and no ';': " + Log::visible(a);
            return std::nullopt;
        } else {
            o.diskFolders << a;
        }
        if (!error.isEmpty())
            return std::nullopt;
    }
    if (o.diskFolders.isEmpty()) {
        error = "name at least one disk folder";
        return std::nullopt;
    }
    if (!o.unattended && (!o.dest.isEmpty() || o.overwrite != "ask" || !o.group || o.onFailure != "keep")) {
        error = "--dest, --group, --overwrite and --on-failure go with --unattended";
        return std::nullopt;
    }
    return o;
}

QString unattendedScript(const LauncherOptions& o)
{
    QStringList lines = {"msgbox QUOL Disclaimer -> Yes", "form Form1 click Command1"};
    if (!o.dest.isEmpty())
        lines << "form Install type Txt_Dest " + o.dest;
    lines << QString("form Install click %1").arg(o.group ? "Option1" : "Option2");
    lines << "form Install click Cmd_Start";
    // A refused destination or a lack of space has no answer here.
    lines << "always msgbox Error creating SubDirectory -> fail"
          << "always msgbox WARNING! -> fail"
          << "always msgbox Another disk required! -> OK"
          << "always msgbox Device error -> OK";
    if (o.overwrite == "all")
        lines << "always form Warn click Cmd_Warn(1)";
    else if (o.overwrite == "none")
        lines << "always form Warn click Cmd_Warn(2)";
    lines << "always msgbox * -> OK";
    return lines.join('\n') + '\n';
}

} // namespace corv
