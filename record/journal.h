#pragma once
// A journal in JSON Lines: one JSON object a line. Each line goes to the file
// in one write() on a descriptor opened for appending, so a process killed at
// any moment leaves every line but perhaps the last whole, and the reader
// stops at the last whole line. Lines reach the disk only at sync(), which
// the writer calls where the files the journal describes are synced too.

#include "platform/base/result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace corv {

// One line of the journal built directly, for the lines written for every
// file: QJsonDocument takes several microseconds a line. Keys are plain
// ASCII; values are escaped as JSON wants.
class JsonLine {
public:
    JsonLine& add(const char* key, const QString& value);
    JsonLine& add(const char* key, qint64 value);
    JsonLine& add(const char* key, bool value);
    QByteArray bytes() const { return text_ + "}\n"; }

private:
    void key(const char* name);
    QByteArray text_ = "{";
};

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens (creating, mode 0600) `path` for appending.
    Result<> open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // One line, in one write(). False when it was not written whole; a short
    // line is cut off again so that the next line starts on a line of its own.
    bool append(const QJsonObject& line);
    bool append(const JsonLine& line) { return appendBytes(line.bytes()); }
    bool sync();
    void close();

private:
    bool appendBytes(const QByteArray& bytes);
    int fd_ = -1;
};

struct JournalContents {
    QList<QJsonObject> lines; // every whole line that is a JSON object
    bool tornTail = false;    // the file ends in a line without its line break
    int unreadable = 0;       // whole lines that are no JSON object
};

// Reads a journal; a missing file reads as empty.
JournalContents readJournal(const QString& path);

} // namespace corv
