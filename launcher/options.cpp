/*
 * Turns the launcher's arguments into a LauncherOptions value, and such a value into the driver
 * script of an unattended run. Parsing goes in steps: CommandLine splits the words,
 * parseLauncherOptions copies them over the struct's defaults, and misuse compares the raw line
 * with the copy and returns the first complaint. An early end or a complaint comes back as an int
 * status in place of the options. unattendedScript does no checking of its own and counts on
 * misuse having passed the values it writes out.
 */
#include "launcher/options.h"

#include "platform/base/commandline.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"

#include <optional>

namespace corv {

namespace {

// The names declared here are the strings that misuse and parseLauncherOptions ask for, so
// renaming an option means changing it there too. insert is not an option: it arrives as the first
// positional word.
CommandLine launcherCommandLine()
{
    CommandLine line("corvsetup",
                     "Installs a distribution of the Corvane setup program: maps its disk folders to drive A: of the "
                     "emulated machine, makes sure Program Manager runs, and starts the setup program with A:\\. "
                     "With insert, puts other disks into drive A: of a running installation. list, show, "
                     "uninstall and forget read and undo the installations recorded in the prefix.",
                     {"[--prefix DIR] [--log FILE] [--unattended [--dest PATH] [--group yes|no] "
                      "[--overwrite ask|all|none] [--on-failure keep|rollback]] DISKDIR...",
                      "insert [--prefix DIR] DISKDIR...",
                      "list [--prefix DIR] [--json | --tsv]",
                      "show ID [--prefix DIR] [--json | --tsv]",
                      "uninstall ID | --last [--prefix DIR] [--yes]",
                      "forget ID [--prefix DIR]"});
    line.addOption({"prefix", "The machine's prefix folder (default: $CORVANE_PREFIX, else "
                              "$XDG_DATA_HOME/corvane, else ~/.local/share/corvane).", "DIR"});
    line.addOption({"log", "Write the installation log to FILE.", "FILE"});
    line.addOption({"unattended", "Answer the windows without a display, as a user would."});
    line.addOption({"dest", "Unattended: the destination directory, a Windows path such as c:\\corvane.", "PATH"});
    line.addOption({"group", "Unattended: create the Program Manager group (yes, the default) or not (no).", "yes|no"});
    line.addOption({"overwrite", "Unattended: the answer when a file is already there: ask (the run then ends "
                                 "with status 6), all (Yes to All) or none (No to each).", "ask|all|none"});
    line.addOption({"on-failure", "Unattended: what to do with a run that ends cancelled, incomplete, with errors "
                                   "or unanswered, or whose setup program was killed: keep what it did (keep, the "
                                   "default) or undo it (rollback).", "keep|rollback"});
    line.addPositional("DISKDIR", "A folder with the files of one disk of the distribution, or of all of them.",
                       "DISKDIR...");
    return line;
}

// The first thing wrong with the options, or nothing.
std::optional<QString> misuse(const CommandLine& line, const LauncherOptions& o)
{
    // The raw line is needed beside the options: an empty prefix in o may mean that the option was
    // absent, which is fine, or that it was given an empty value, which is not.
    if (line.isSet("prefix") && o.prefix.isEmpty())
        return "--prefix needs a folder";
    if (line.isSet("log") && o.logFile.isEmpty())
        return "--log needs a file";
    // The destination becomes one line of the driver script.
    if (o.dest.contains('\n') || o.dest.contains('\r'))
        return "--dest takes a path on one line";
    // o.group is already a bool, and a value such as maybe has become true in it, so only the raw
    // text still shows the mistake.
    if (line.isSet("group") && line.value("group") != "yes" && line.value("group") != "no")
        return "--group takes yes or no, not " + Log::visible(line.value("group"));
    if (o.overwrite != "ask" && o.overwrite != "all" && o.overwrite != "none")
        return "--overwrite takes ask, all or none, not " + Log::visible(o.overwrite);
    for (const QString& folder : o.diskFolders)
        if (!Machine::canMapFolder(folder))
            return "a disk folder's name may hold no line break and no ';': " + Log::visible(folder);
    if (o.diskFolders.isEmpty())
        return "name at least one disk folder";
    // The four answer options need no mention: next to insert they are refused here when
    // --unattended is given, and by the last check when it is not.
    if (o.insert && (line.isSet("log") || line.isSet("unattended")))
        return "insert takes --prefix and disk folders only";
    if (o.onFailure != "keep" && o.onFailure != "rollback")
        return "--on-failure takes keep or rollback, not " + Log::visible(o.onFailure);
    if (!o.unattended && (line.isSet("dest") || line.isSet("group") || line.isSet("overwrite") || line.isSet("on-failure")))
        return "--dest, --group, --overwrite and --on-failure go with --unattended";
    return std::nullopt;
}

} // namespace

std::variant<LauncherOptions, int> parseLauncherOptions(const QStringList& arguments)
{
    CommandLine line = launcherCommandLine();
    if (const auto status = line.parse(arguments))
        return *status;
    LauncherOptions o;
    o.diskFolders = line.positional();
    // Only the first word counts, so a disk folder that is itself called insert has to be written
    // otherwise, as ./insert. Removing the word before the checks makes a bare insert fail for
    // want of a disk folder.
    if (!o.diskFolders.isEmpty() && o.diskFolders.first() == "insert") {
        o.insert = true;
        o.diskFolders.removeFirst();
    }
    o.prefix = line.value("prefix");
    o.logFile = line.value("log");
    o.unattended = line.isSet("unattended");
    o.dest = line.value("dest");
    o.group = line.value("group") != "no";
    // Copied only when given, so that the defaults ask and keep from the struct survive an absent
    // option. An empty value that was given does replace them, and misuse then refuses it.
    if (line.isSet("overwrite"))
        o.overwrite = line.value("overwrite");
    if (line.isSet("on-failure"))
        o.onFailure = line.value("on-failure");
    if (const auto problem = misuse(line, o))
        return line.usageError(*problem);
    return o;
}

QString unattendedScript(const LauncherOptions& o)
{
    QStringList lines = {"msgbox QUOL Disclaimer -> Yes", "form Form1 click Command1"};
    // With no destination the script has no typing line, and the window keeps the one it proposes.
    // The typing has to come before the click on Cmd_Start.
    if (!o.dest.isEmpty())
        lines << "form Install type Txt_Dest " + o.dest;
    lines << QString("form Install click %1").arg(o.group ? "Option1" : "Option2");
    lines << "form Install click Cmd_Start";
    // A refused destination or a lack of space has no answer here.
    lines << "always msgbox Error creating SubDirectory -> fail"
          << "always msgbox WARNING! -> fail"
          << "always msgbox Another disk required! -> OK"
          << "always msgbox Device error -> OK";
    // For ask no line is written, so the script holds no answer for the Warn form.
    if (o.overwrite == "all")
        lines << "always form Warn click Cmd_Warn(1)";
    else if (o.overwrite == "none")
        lines << "always form Warn click Cmd_Warn(2)";
    // The wildcard follows the four named message boxes, so reading from the top meets their
    // answers first. With the default options the script has nine lines; a destination and
    // --overwrite all make it eleven.
    lines << "always msgbox * -> OK";
    return lines.join('\n') + '\n';
}

} // namespace corv
