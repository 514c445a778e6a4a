// The SZDD expander: the data after the header, decoded into a linear
// buffer and written to the sink block by block.
#include "platform/lz/codec.h"
#include "platform/lz/szdd.h"

#include <algorithm>
#include <cstring>

namespace corv::szdd {

namespace {

using namespace codec;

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

    Status run()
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
        return status;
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

public:
    std::uint64_t written() const { return written_; }

private:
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

} // namespace

corv::Result<Stream> expandData(const Header& header, ByteSource& source, ByteSink& sink)
{
    Expander expander(header.length, source, sink);
    if (const Status status = expander.run(); status != Status::Ok)
        return failure(status);
    return Stream{expander.written(), header};
}

} // namespace corv::szdd
