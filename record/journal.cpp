/*
 * Appends JSON objects to a file line by line and reads them back. A line arrives as a QJsonObject
 * or as text that JsonLine put together, and both go through appendBytes, which needs a successful
 * open() first. readJournal works on its own: it takes in the whole file and sorts it into
 * objects, unreadable lines and a torn end.
 */
#include "record/journal.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {

Journal::~Journal() { close(); }

Result<> Journal::open(const QString& path)
{
    // Lets go of an earlier descriptor, so the object can be opened again for another path.
    close();
    // O_NOFOLLOW makes this fail when the path's last part is a symbolic link.
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return Failure{"cannot open " + path + ": " + QString::fromLocal8Bit(std::strerror(errno))};
    return {};
}

void JsonLine::key(const char* name)
{
    // A text longer than the opening brace already has a member, so a comma must separate them.
    if (text_.size() > 1)
        text_ += ',';
    text_ += '"';
    text_ += name;
    text_ += "\":";
}

JsonLine& JsonLine::add(const char* name, const QString& value)
{
    key(name);
    text_ += '"';
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            text_ += '\\', text_ += c;
        else if (u < 0x20)
            text_ += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            text_ += c;
    }
    text_ += '"';
    return *this;
}

JsonLine& JsonLine::add(const char* name, qint64 value)
{
    key(name);
    text_ += QByteArray::number(value);
    return *this;
}

JsonLine& JsonLine::add(const char* name, bool value)
{
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

bool Journal::append(const QJsonObject& line)
{
    return appendBytes(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

bool Journal::appendBytes(const QByteArray& bytes)
{
    if (fd_ < 0)
        return false;
    ssize_t n;
    do
        n = ::write(fd_, bytes.constData(), size_t(bytes.size()));
    while (n < 0 && errno == EINTR);
    if (n == bytes.size())
        return true;
    // A torn line (a full disk) would glue the next line to it.
    struct stat st {};
    // The written part is taken off the end: 40 bytes of a torn line in a file now 1040 long cut
    // it back to 1000.
    if (n > 0 && ::fstat(fd_, &st) == 0)
        (void)!::ftruncate(fd_, st.st_size - n);
    return false;
}

bool Journal::sync() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

void Journal::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

JournalContents readJournal(const QString& path)
{
    JournalContents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray bytes = file.readAll();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            contents.tornTail = true;
            break;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(start, end - start));
        if (doc.isObject())
            contents.lines << doc.object();
        else
            ++contents.unreadable;
        start = end + 1;
    }
    return contents;
}

} // namespace corv
