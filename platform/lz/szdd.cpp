// The SZDD header, the statuses and the byte adapters; the expander and the
// compressor are expander.cpp and compressor.cpp.
#include "platform/lz/szdd.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace corv::szdd {

// Turns the start of a compressed stream into a checked header and moves bytes between the codec
// and memory or descriptors. Expansion gathers the header bytes from a source, has them parsed,
// and hands the same source, now just past the header, to the decoder. Errors travel as a failure
// whose code is the numeric status, which statusOf casts back.
const char* statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::NotSzdd: return "not an SZDD file";
    case Status::TruncatedHeader: return "SZDD header is cut short";
    case Status::UnknownMode: return "unknown SZDD compression mode";
    case Status::Truncated: return "compressed data ends before the declared length";
    case Status::DataBeyondLength: return "compressed data goes on after the declared length";
    case Status::TooLarge: return "file too large for SZDD (4 GiB or more)";
    case Status::SourceChanged: return "input changed size while being read";
    case Status::ReadFailed: return "read error";
    case Status::WriteFailed: return "write error";
    }
    return "unknown status";
}

bool hasSignature(std::span<const std::uint8_t> bytes)
{
    // The size test comes first, so that a shorter input is never read past its end.
    return bytes.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

corv::Failure failure(Status status)
{
    return corv::Failure{QString::fromLatin1(statusText(status)), int(status)};
}

corv::Result<Header> parseHeader(std::span<const std::uint8_t> bytes)
{
    if (!hasSignature(bytes))
        return failure(Status::NotSzdd);
    // Checked after the signature: 10 bytes that start with it are a cut header, while 5 bytes are
    // no SZDD file.
    if (bytes.size() < kHeaderSize)
        return failure(Status::TruncatedHeader);
    Header header;
    header.mode = bytes[8];
    header.missingChar = bytes[9];
    // Lowest byte first: 00 10 00 00 gives 4096. The casts keep a top byte of 0x80 or more from
    // shifting into the sign bit of an int.
    header.length = bytes[10] | std::uint32_t(bytes[11]) << 8 | std::uint32_t(bytes[12]) << 16 |
                    std::uint32_t(bytes[13]) << 24;
    if (header.mode != kModeA)
        return failure(Status::UnknownMode);
    return header;
}
corv::Result<Stream> expand(ByteSource& source, ByteSink& sink)
{
    std::uint8_t bytes[kHeaderSize];
    std::size_t got = 0;
    // A source may return fewer bytes than asked for; an early end is left for parseHeader to
    // classify.
    while (got < kHeaderSize) {
        const std::ptrdiff_t n = source.read(std::span(bytes).subspan(got));
        if (n < 0)
            return failure(Status::ReadFailed);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    const corv::Result<Header> header = parseHeader(std::span(bytes, got));
    if (!header)
        return header.failure();
    return expandData(*header, source, sink);
}
std::ptrdiff_t MemorySource::read(std::span<std::uint8_t> buffer)
{
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, buffer.begin());
    // Consumed bytes are dropped from the view, so once it is empty each read returns 0, the end.
    bytes_ = bytes_.subspan(n);
    return std::ptrdiff_t(n);
}

std::ptrdiff_t FdSource::read(std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool FdSink::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever. Earlier
        // bytes may already be written.
        if (n <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(n));
    }
    return true;
}

} // namespace corv::szdd
