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
    const int reason = errno;
    g_path = path;
    g_lost = false;
    errno = reason;
    return g_file != nullptr;
}

void write(const QString& event)
{
    if (!g_file)
        return;
    // Escaped here, so that whatever a caller passes stays on one line and a
    // NUL does not cut it short.
    const QByteArray line =
        (QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") + ' ' + visible(event) + '\n').toUtf8();
    if (std::fwrite(line.constData(), 1, std::size_t(line.size()), g_file) != std::size_t(line.size()) ||
        std::fflush(g_file) != 0) {
        // A log with a gap would tell a false story: it ends here, and says so.
        std::fprintf(stderr, "corv_ins: the log %s cannot be written (%s); it is lost from here on\n",
                     qPrintable(g_path), std::strerror(errno));
        std::fclose(g_file);
        g_file = nullptr;
        g_lost = true;
    }
}

bool lost() { return g_lost; }
bool isOpen() { return g_file != nullptr; }

namespace {

bool isLayoutControl(char16_t c) { return (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

} // namespace

QString visible(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
                out += QString("\\x%1").arg(int(u), 2, 16, QChar('0'));
            else if (isLayoutControl(u))
                out += QString("\\u%1").arg(int(u), 4, 16, QChar('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace corv::Log
