#include "platform/base/log.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corv::Log {

namespace {
std::FILE* g_file = nullptr;
QString g_path;
bool g_lost = false;
} // namespace

bool open(const QString& path)
{
    if (g_file)
        std::fclose(g_file);
    g_file = std::fopen(QFile::encodeName(path).constData(), "a");
    g_path = path;
    g_lost = false;
    return g_file != nullptr;
}

void write(const QString& event)
{
    if (!g_file)
        return;
    const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") + ' ' + event + '\n';
    if (std::fputs(line.toUtf8().constData(), g_file) < 0 || std::fflush(g_file) != 0) {
        // A log with a gap would tell a false story: it ends here, and says so.
        std::fprintf(stderr, "corv_ins: the log %s cannot be written (%s); it is lost from here on\n",
                     qPrintable(g_path), std::strerror(errno));
        std::fclose(g_file);
        g_file = nullptr;
        g_lost = true;
    }
}

bool lost() { return g_lost; }

QString visible(const QString& text)
{
    QString out = text;
    out.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t");
    return out;
}

} // namespace corv::Log
