#pragma once
// Where the szdd tool reads and writes. "-" is standard input or output.
//
// An output path is followed to its final target. A path that names one of
// the process's own open descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to one of them) is written through that
// descriptor where it stands, like "-": never truncated or replaced, and a
// descriptor opened for appending appends. A target that is not a
// regular file (a character device, a FIFO, the pipe or terminal behind
// /dev/stdout) is opened without truncating and written through. A regular
// file, or a new one, is written beside itself and replaced atomically once
// complete, provided that every symbolic link on the way belongs to the user
// or to root: a link that someone else planted is refused, so nobody can
// point the tool at a file of theirs choosing.

#include "platform/base/result.h"
#include "platform/machine/replacefile.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace corv::szddtool {

class Input {
public:
    // Opens a file or, for "-", standard input.
    static Result<std::unique_ptr<Input>> open(const QString& path);
    ~Input();
    int fd() const { return fd_; }
    QString name() const { return name_; }
    // The number of bytes the input holds; standard input that is not a
    // regular file is first read to its end into an unnamed temporary file.
    Result<std::uint64_t> length();

private:
    Input(int fd, QString name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
    int fd_;
    QString name_;
    bool owned_;
};

class Output {
public:
    // Opens standard output for "-", else the path's final target as said
    // above.
    static Result<std::unique_ptr<Output>> open(const QString& path);
    ~Output();
    int fd() const;
    // Puts a replaced file in place; a written-through target is done.
    Result<> commit();

private:
    Output() = default;
    int fd_ = -1;
    bool owned_ = false;
    std::unique_ptr<ReplacingFile> replacement_;
};

} // namespace corv::szddtool
