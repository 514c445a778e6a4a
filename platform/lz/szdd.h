#pragma once
// The SZDD compressed-file format of MS-DOS COMPRESS.EXE and the Windows LZ
// expansion library: a 14-byte header, then LZSS data over a 4,096-byte ring
// window that starts filled with blanks, with writing at position 4096 - 16.
//
// Header: the 8-byte signature "SZDD" 88 F0 27 33, the mode byte 'A', the
// character that the compressed name lost to its final '_' (0 when none), and
// the uncompressed length, 32 bits little-endian.
// Data: a flag byte, then eight items, one per flag bit from the lowest: a set
// bit is one literal byte; a clear bit is a match of two bytes, window
// position = b0 | (b1 & 0xF0) << 4, length = (b1 & 0x0F) + 3. The data may end
// after any item.
//
// Both directions stream through fixed buffers, so memory stays constant
// whatever the file size. This layer knows nothing of files or handles: it
// reads from a ByteSource, writes to a ByteSink and answers with a
// corv::Result, whose failure's code is a Status.
//
// Declared length: the expander writes at most the declared number of bytes.
// Data that ends before it gives Truncated (what was decoded has been
// written); data that goes on after it gives DataBeyondLength (exactly the
// declared bytes have been written). Either way the result is an error. The
// one exception: a single flag byte after the last group's last item, with no
// item of its own, is the end of a complete stream.

#include "platform/base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corv::szdd {

inline constexpr std::uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
inline constexpr std::size_t kHeaderSize = 14;
inline constexpr std::uint8_t kModeA = 'A';

enum class Status {
    Ok,
    NotSzdd,          // the first 8 bytes are not the signature
    TruncatedHeader,  // the signature is there, the rest of the header is not
    UnknownMode,      // mode byte other than 'A'
    Truncated,        // the data ends before the declared length
    DataBeyondLength, // the data goes on after the declared length
    TooLarge,         // compressing: more than 4 GiB - 1 bytes
    SourceChanged,    // compressing: the source gave another length than stated
    ReadFailed,
    WriteFailed,
};

const char* statusText(Status status);
// A failure of the codec: the status's text, and the status as its code.
corv::Failure failure(Status status);
// The status of a result of the codec: Ok, or its failure's code.
template <class T> Status statusOf(const corv::Result<T>& result)
{
    return result ? Status::Ok : Status(result.code());
}

struct Header {
    std::uint8_t mode = kModeA;
    std::uint8_t missingChar = 0;
    std::uint32_t length = 0;
};

// True when the bytes start with the 8-byte signature.
bool hasSignature(std::span<const std::uint8_t> bytes);
// The header at the start of the bytes: a full header of mode 'A', or
// NotSzdd, TruncatedHeader or UnknownMode.
corv::Result<Header> parseHeader(std::span<const std::uint8_t> bytes);

// Where the codec reads from: read() fills up to buffer.size() bytes and
// returns how many (0 at the end), or -1 on a read error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::ptrdiff_t read(std::span<std::uint8_t> buffer) = 0;
};

// Where the codec writes to: write() takes all the bytes or returns false.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// What the codec wrote, once it is done.
struct Stream {
    std::uint64_t bytesWritten = 0; // to the sink, header included for compress
    Header header;                  // the header read (expand) or written (compress)
};

// Expands an SZDD stream (header included) from source into sink.
corv::Result<Stream> expand(ByteSource& source, ByteSink& sink);

// Expands the data that follows a header already read from the source.
corv::Result<Stream> expandData(const Header& header, ByteSource& source, ByteSink& sink);

// Compresses `length` bytes from source into an SZDD stream (header
// included). The source must give exactly `length` bytes.
corv::Result<Stream> compress(ByteSource& source, ByteSink& sink, std::uint64_t length, std::uint8_t missingChar);

// Memory adapters for tests and in-memory callers.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;

private:
    std::span<const std::uint8_t> bytes_;
};

template <class Container> class MemorySink : public ByteSink {
public:
    explicit MemorySink(Container& out) : out_(out) {}
    bool write(std::span<const std::uint8_t> bytes) override
    {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return true;
    }

private:
    Container& out_;
};

// File-descriptor adapters: plain read(2)/write(2), retried on EINTR and on
// short counts. They neither open nor close the descriptor.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;

private:
    int fd_;
};

class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
};

} // namespace corv::szdd
