/*
 * Appends time-stamped events to a single shared file handle: write() does nothing until open()
 * has succeeded, and sends its text through visible() before flushing the finished line.
 */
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
    // Reopening closes the earlier file first, so when the new path fails, g_file is null and
    // logging is off.
    if (g_file)
        std::fclose(g_file);
    g_file = std::fopen(QFile::encodeName(path).constData(), "a");
    return g_file != nullptr;
}

bool isOpen() { return g_file != nullptr; }

void write(const QString& event)
{
    if (!g_file)
        return;
    // Escaped here, so that whatever a caller passes stays on one line and a
    // NUL does not cut it short.
    const QByteArray line =
        (QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") + ' ' + visible(event) + '\n').toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), g_file);
    std::fflush(g_file);
}

QString visible(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            // Byte 0x1b becomes \x1b; the category test also catches 0x80 to 0x9f.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
                out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace corv::Log
