#include "platform/lz/szdd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace corv::szdd {

namespace {

constexpr std::size_t kWindowSize = 4096;
constexpr std::size_t kWindowMask = kWindowSize - 1;
constexpr std::size_t kWindowStart = kWindowSize - 16;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 18;
// One flag byte and eight two-byte items at most; eight matches at most.
constexpr std::size_t kMaxGroupIn = 17;
constexpr std::size_t kMaxGroupOut = 8 * kMaxMatch;

// Room after the last byte of a group for whole-word match copies.
constexpr std::size_t kOutSlack = 32;

constexpr std::size_t kInChunk = 256 * 1024;
constexpr std::size_t kOutChunk = 1024 * 1024;

// A fixed block of bytes, left uninitialised: the codecs only read what they
// have written.
class Buffer {
public:
    explicit Buffer(std::size_t size) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::span<std::uint8_t> from(std::size_t offset) { return {data() + offset, size_ - offset}; }
    std::span<const std::uint8_t> part(std::size_t offset, std::size_t n) const { return {data() + offset, n}; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

void writeLength(std::uint8_t* at, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(length >> (8 * i));
}

// Expansion into a linear buffer whose first 4,096 bytes are the window's
// history, so that a match is a copy from `distance` bytes back. When the
// buffer is full it is written out and its last 4,096 bytes move to the front.
class Expander {
public:
    Expander(std::uint32_t length, ByteSource& source, ByteSink& sink)
        : source_(source), sink_(sink), remaining_(length), in_(kInChunk),
          out_(kWindowSize + kOutChunk + kOutSlack)
    {
        std::memset(out_.data(), ' ', kWindowSize);
    }

    Result run()
    {
        Status status = Status::Ok;
        while (status == Status::Ok && remaining_ > 0) {
            if (bitsLeft_ == 0)
                status = wholeGroups();
            if (status == Status::Ok && remaining_ > 0)
                status = oneItem();
        }
        if (status == Status::Ok && moreInput() && !onlyAnEmptyGroupFollows())
            status = Status::DataBeyondLength;
        if (readFailed_)
            status = Status::ReadFailed;
        if (!flush())
            status = Status::WriteFailed;
        return {status, written_, {}};
    }

private:
    std::size_t inAvail() const { return inEnd_ - ip_; }

    // Makes at least `need` unread bytes available unless the source ends first.
    bool fill(std::size_t need)
    {
        if (inAvail() >= need)
            return true;
        if (sourceEnded_)
            return false;
        std::memmove(in_.data(), in_.data() + ip_, inAvail());
        inEnd_ = inAvail();
        ip_ = 0;
        while (inEnd_ < need) {
            const std::ptrdiff_t n = source_.read(in_.from(inEnd_));
            if (n <= 0) {
                readFailed_ = n < 0;
                sourceEnded_ = true;
                break;
            }
            inEnd_ += std::size_t(n);
        }
        return inAvail() >= need;
    }

    bool moreInput() { return fill(1); }

    // Some compressors close the data with the flag byte of a group that
    // never came: one byte after the last group's last item, then the end.
    // Every byte has then matched and the declared length is reached.
    bool onlyAnEmptyGroupFollows()
    {
        if (bitsLeft_ != 0 || inAvail() != 1)
            return false;
        ++ip_;
        return !moreInput();
    }

    bool flush()
    {
        const std::size_t produced = op_ - kWindowSize;
        if (produced == 0)
            return true;
        if (!sink_.write(out_.part(kWindowSize, produced)))
            return false;
        written_ += produced;
        std::memmove(out_.data(), out_.data() + op_ - kWindowSize, kWindowSize);
        op_ = kWindowSize;
        return true;
    }

    bool outRoom() { return out_.size() - kOutSlack - op_ >= kMaxGroupOut || flush(); }

    // How far back from the write position `ring` the window position lies:
    // 1 for the byte just written, 4096 for the one about to be replaced.
    static std::size_t distanceBack(std::size_t ring, std::size_t position)
    {
        return ((ring - position - 1) & kWindowMask) + 1;
    }

    // The hot loop: whole flag groups while input, output room and declared
    // length leave no bound to check inside a group.
    Status wholeGroups()
    {
        while (remaining_ >= kMaxGroupOut) {
            if (!fill(kMaxGroupIn))
                return Status::Ok; // near the end: item by item
            if (!outRoom())
                return Status::WriteFailed;
            const std::uint8_t* ip = in_.data() + ip_;
            std::uint8_t* const start = out_.data() + op_;
            std::uint8_t* op = start;
            std::size_t ring = ring_;
            unsigned flags = *ip++;
            int bit = 0;
            if (flags == 0xFF) { // eight literals: one copy
                std::memcpy(op, ip, 8);
                ip += 8;
                op += 8;
                ring = (ring + 8) & kWindowMask;
                bit = 8;
            }
            for (; bit < 8; ++bit, flags >>= 1) {
                if (flags & 1) {
                    *op++ = *ip++;
                    ring = (ring + 1) & kWindowMask;
                    continue;
                }
                const std::size_t position = ip[0] | std::size_t(ip[1] & 0xF0) << 4;
                const std::size_t length = (ip[1] & 0x0F) + kMinMatch;
                ip += 2;
                const std::size_t distance = distanceBack(ring, position);
                const std::uint8_t* from = op - distance;
                // Whole-word copies may run past the length into the slack:
                // those bytes are overwritten later.
                if (distance >= kMaxMatch) {
                    std::memcpy(op, from, kMaxMatch);
                } else if (distance >= 8) {
                    // Each word reads bytes written at least 8 before it.
                    for (std::size_t k = 0; k < length; k += 8)
                        std::memcpy(op + k, from + k, 8);
                } else if (distance == 1) {
                    std::memset(op, *from, kMaxMatch);
                } else {
                    for (std::size_t k = 0; k < length; ++k)
                        op[k] = from[k];
                }
                op += length;
                ring = (ring + length) & kWindowMask;
            }
            ip_ = std::size_t(ip - in_.data());
            op_ += std::size_t(op - start);
            remaining_ -= std::size_t(op - start);
            ring_ = ring;
        }
        return Status::Ok;
    }

    // One item with every bound checked: the tail of the data.
    Status oneItem()
    {
        if (bitsLeft_ == 0) {
            if (!fill(1))
                return Status::Truncated;
            flags_ = in_[ip_++];
            bitsLeft_ = 8;
        }
        const bool literal = flags_ & 1;
        flags_ >>= 1;
        --bitsLeft_;
        if (!fill(literal ? 1 : 2))
            return Status::Truncated;
        if (!outRoom())
            return Status::WriteFailed;
        if (literal) {
            out_[op_++] = in_[ip_++];
            ring_ = (ring_ + 1) & kWindowMask;
            --remaining_;
            return Status::Ok;
        }
        const std::size_t position = in_[ip_] | std::size_t(in_[ip_ + 1] & 0xF0) << 4;
        const std::size_t length = (in_[ip_ + 1] & 0x0F) + kMinMatch;
        ip_ += 2;
        const std::size_t distance = distanceBack(ring_, position);
        const std::size_t take = std::min<std::uint64_t>(length, remaining_);
        for (std::size_t k = 0; k < take; ++k, ++op_)
            out_[op_] = out_[op_ - distance];
        ring_ = (ring_ + take) & kWindowMask;
        remaining_ -= take;
        return take < length ? Status::DataBeyondLength : Status::Ok;
    }

    ByteSource& source_;
    ByteSink& sink_;
    std::uint64_t remaining_;
    Buffer in_;
    std::size_t ip_ = 0, inEnd_ = 0;
    bool sourceEnded_ = false, readFailed_ = false;
    Buffer out_;
    std::size_t op_ = kWindowSize;
    std::size_t ring_ = kWindowStart;
    unsigned flags_ = 0;
    int bitsLeft_ = 0;
    std::uint64_t written_ = 0;
};

// Greedy matching with one step of lazy evaluation over hash chains of
// three-byte prefixes. The input is read through a buffer that keeps the last
// window's worth of bytes in front of the position being coded.
class Compressor {
public:
    Compressor(ByteSource& source, ByteSink& sink, std::uint64_t length)
        : source_(source), sink_(sink), length_(length), in_(kWindowSize + kInChunk * 4 + kCompareSlack),
          out_(kOutChunk), head_(kHashSize, kNone), prev_(kWindowSize, kNone)
    {
    }

    Status run(std::uint8_t missingChar)
    {
        std::uint8_t header[kHeaderSize];
        std::memcpy(header, kSignature, sizeof kSignature);
        header[8] = kModeA;
        header[9] = missingChar;
        writeLength(header + 10, std::uint32_t(length_));
        std::memcpy(out_.data(), header, kHeaderSize);
        outEnd_ = kHeaderSize;

        Match have{};
        bool haveValid = false;
        for (;;) {
            if (!lookahead())
                return readFailed_ ? Status::ReadFailed : Status::SourceChanged;
            if (pos_ == bufEnd_)
                break;
            if (!haveValid)
                have = findMatch(pos_);
            haveValid = false;
            insert(pos_);
            if (have.length < kMinMatch) {
                literal(pos_);
                ++pos_;
                if (!itemDone())
                    return Status::WriteFailed;
                continue;
            }
            if (have.length < kLazyBelow && pos_ + 1 < bufEnd_) {
                const Match next = findMatch(pos_ + 1, have.length >= kGoodMatch / 2 ? kChainDepth / 4 : kChainDepth);
                if (next.length > have.length) {
                    literal(pos_);
                    ++pos_;
                    if (!itemDone())
                        return Status::WriteFailed;
                    have = next;
                    haveValid = true;
                    continue;
                }
            }
            match(have);
            if (!itemDone())
                return Status::WriteFailed;
            for (std::size_t k = 1; k < have.length; ++k)
                insert(pos_ + k);
            pos_ += have.length;
        }
        if (total_ != length_)
            return Status::SourceChanged;
        return closeGroup() && flush() ? Status::Ok : Status::WriteFailed;
    }

    std::uint64_t written() const { return written_; }

private:
    static constexpr std::size_t kHashBits = 15;
    static constexpr std::size_t kHashSize = std::size_t(1) << kHashBits;
    static constexpr std::size_t kChainDepth = 32;
    static constexpr std::size_t kGoodMatch = 8;
    static constexpr std::size_t kLazyBelow = 10; // a match this long is taken at once
    static constexpr std::size_t kCompareSlack = 24;
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);

    struct Match {
        std::size_t length = 0;
        std::size_t distance = 0;
    };

    // Buffer index of a stream position.
    const std::uint8_t* at(std::uint64_t position) const { return in_.data() + (position - base_); }

    // Keeps at least kMaxMatch + 1 bytes after pos_ in the buffer while the
    // source has them; false when the source fails or gives more than stated.
    bool lookahead()
    {
        if (bufEnd_ - pos_ > kMaxMatch || sourceEnded_)
            return true;
        const std::uint64_t keepFrom = pos_ > kWindowSize ? pos_ - kWindowSize : 0;
        if (keepFrom > base_) {
            std::memmove(in_.data(), at(keepFrom), bufEnd_ - keepFrom);
            base_ = keepFrom;
        }
        while (!sourceEnded_ && bufEnd_ - base_ < in_.size() - kCompareSlack) {
            const std::ptrdiff_t n =
                source_.read(in_.from(std::size_t(bufEnd_ - base_)).first(in_.size() - kCompareSlack - std::size_t(bufEnd_ - base_)));
            if (n <= 0) {
                readFailed_ = n < 0;
                sourceEnded_ = true;
                break;
            }
            bufEnd_ += std::uint64_t(n);
            total_ += std::uint64_t(n);
        }
        return !readFailed_ && total_ <= length_;
    }

    std::size_t hashAt(std::uint64_t position) const
    {
        const std::uint8_t* p = at(position);
        const std::uint32_t v = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void insert(std::uint64_t position)
    {
        if (bufEnd_ - position < kMinMatch)
            return;
        const std::size_t h = hashAt(position);
        prev_[position & kWindowMask] = head_[h];
        head_[h] = position;
    }

    // Length of the common start of a and b, at most limit (<= kMaxMatch);
    // reads whole words, within the buffer's slack.
    static std::size_t commonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit)
    {
        for (std::size_t n = 0; n < limit; n += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y)
                return std::min(limit, n + std::size_t(__builtin_ctzll(x ^ y) / 8));
        }
        return limit;
    }

    Match findMatch(std::uint64_t position, std::size_t chainDepth = kChainDepth) const
    {
        Match best;
        const std::size_t limit = std::size_t(std::min<std::uint64_t>(kMaxMatch, bufEnd_ - position));
        if (limit < kMinMatch)
            return best;
        const std::uint8_t* here = at(position);
        std::uint64_t candidate = head_[hashAt(position)];
        std::size_t lastDistance = 0;
        for (std::size_t depth = 0; depth < chainDepth && candidate != kNone; ++depth) {
            const std::uint64_t distance = position - candidate;
            // Chains are only valid inside the window and strictly go back.
            if (candidate >= position || distance >= kWindowSize || distance <= lastDistance)
                break;
            lastDistance = std::size_t(distance);
            const std::uint8_t* there = at(candidate);
            if (there[best.length] == here[best.length]) {
                const std::size_t n = commonPrefix(there, here, limit);
                if (n > best.length) {
                    best = {n, std::size_t(distance)};
                    if (n == limit)
                        break;
                    if (n >= kGoodMatch) // good enough: look a little further only
                        chainDepth = std::min(chainDepth, depth + kChainDepth / 4);
                }
            }
            candidate = prev_[candidate & kWindowMask];
        }
        if (best.length < kMinMatch)
            best.length = 0;
        return best;
    }

    void literal(std::uint64_t position)
    {
        group_[0] |= std::uint8_t(1u << items_);
        group_[groupLength_++] = *at(position);
        ++items_;
    }

    void match(const Match& m)
    {
        const std::size_t window = (kWindowStart + std::size_t(pos_ - m.distance)) & kWindowMask;
        group_[groupLength_++] = std::uint8_t(window);
        group_[groupLength_++] = std::uint8_t((window >> 4 & 0xF0) | (m.length - kMinMatch));
        ++items_;
    }

    // Moves the group, when it has items, into the output buffer.
    bool closeGroup()
    {
        if (items_ == 0)
            return true;
        if (out_.size() - outEnd_ < groupLength_ && !flush())
            return false;
        std::memcpy(out_.data() + outEnd_, group_, groupLength_);
        outEnd_ += groupLength_;
        group_[0] = 0;
        groupLength_ = 1;
        items_ = 0;
        return true;
    }

    bool itemDone() { return items_ < 8 || closeGroup(); }

    bool flush()
    {
        if (outEnd_ > 0 && !sink_.write(out_.part(0, outEnd_)))
            return false;
        written_ += outEnd_;
        outEnd_ = 0;
        return true;
    }

    ByteSource& source_;
    ByteSink& sink_;
    std::uint64_t length_;
    Buffer in_;
    std::uint64_t base_ = 0, bufEnd_ = 0, pos_ = 0, total_ = 0;
    bool sourceEnded_ = false, readFailed_ = false;
    Buffer out_;
    std::size_t outEnd_ = 0;
    std::uint8_t group_[kMaxGroupIn] = {};
    std::size_t groupLength_ = 1;
    int items_ = 0;
    std::vector<std::uint64_t> head_, prev_;
    std::uint64_t written_ = 0;
};

} // namespace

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
    return bytes.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

Status parseHeader(std::span<const std::uint8_t> bytes, Header& header)
{
    if (!hasSignature(bytes))
        return Status::NotSzdd;
    if (bytes.size() < kHeaderSize)
        return Status::TruncatedHeader;
    header.mode = bytes[8];
    header.missingChar = bytes[9];
    header.length = bytes[10] | std::uint32_t(bytes[11]) << 8 | std::uint32_t(bytes[12]) << 16 |
                    std::uint32_t(bytes[13]) << 24;
    return header.mode == kModeA ? Status::Ok : Status::UnknownMode;
}

Result expandData(const Header& header, ByteSource& source, ByteSink& sink)
{
    Result result = Expander(header.length, source, sink).run();
    result.header = header;
    return result;
}

Result expand(ByteSource& source, ByteSink& sink)
{
    std::uint8_t bytes[kHeaderSize];
    std::size_t got = 0;
    while (got < kHeaderSize) {
        const std::ptrdiff_t n = source.read(std::span(bytes).subspan(got));
        if (n < 0)
            return {Status::ReadFailed, 0, {}};
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    Header header;
    const Status status = parseHeader(std::span(bytes, got), header);
    if (status != Status::Ok)
        return {status, 0, header};
    return expandData(header, source, sink);
}

Result compress(ByteSource& source, ByteSink& sink, std::uint64_t length,
                std::uint8_t missingChar)
{
    if (length > 0xFFFFFFFFu)
        return {Status::TooLarge, 0, {}};
    Compressor compressor(source, sink, length);
    const Status status = compressor.run(missingChar);
    return {status, compressor.written(), {kModeA, missingChar, std::uint32_t(length)}};
}

std::ptrdiff_t MemorySource::read(std::span<std::uint8_t> buffer)
{
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, buffer.begin());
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
        if (n <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(n));
    }
    return true;
}

} // namespace corv::szdd
