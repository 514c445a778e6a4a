#include "platform/log.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>

namespace corv::Log {

namespace {
std::FILE* g_file = nullptr;
}

bool open(const QString& path)
{
    if (g_file)
        std::fclose(g_file);
    g_file = std::fopen(QFile::encodeName(path).constData(), "a");
    return g_file != nullptr;
}

void write(const QString& event)
{
    if (!g_file)
        return;
    const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") + ' ' + event + '\n';
    std::fputs(line.toUtf8().constData(), g_file);
    std::fflush(g_file);
}

QString visible(const QString& text)
{
    QString out = text;
    out.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t");
    return out;
}

} // namespace corv::Log
