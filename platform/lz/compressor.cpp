// The SZDD compressor.
#include "platform/lz/codec.h"
#include "platform/lz/szdd.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corv::szdd {

namespace {

using namespace codec;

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

    // The header goes into out_ first and leaves with the data. An empty source with length 0
    // gives the header alone.
    Status run(std::uint8_t missingChar)
    {
        std::uint8_t header[kHeaderSize];
        std::memcpy(header, kSignature, sizeof kSignature);
        header[8] = kModeA;
        header[9] = missingChar;
        writeLength(header + 10, std::uint32_t(length_));
        std::memcpy(out_.data(), header, kHeaderSize);
        outEnd_ = kHeaderSize;

        // have outlives one round: when haveValid is set, it already holds the match for the new
        // pos_, so no second search is made.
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
            // Inserted before the search at pos_ + 1, so that a run of equal bytes can match at
            // distance 1.
            insert(pos_);
            if (have.length < kMinMatch) {
                literal(pos_);
                ++pos_;
                if (!itemDone())
                    return Status::WriteFailed;
                continue;
            }
            // Lazy step: with 3 bytes matching here and 5 at the next position, this byte goes out
            // as a literal and the 5 are kept for the next round. A match of 4 or more already in
            // hand cuts that search from 32 candidates to 8.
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
            // pos_ itself is already in the chains; the other bytes the match covers are added so
            // that later matches can start inside it.
            for (std::size_t k = 1; k < have.length; ++k)
                insert(pos_ + k);
            pos_ += have.length;
        }
        // A source longer than stated is refused in lookahead(); this catches a shorter one, whose
        // header would promise too much.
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
    // Three 8-byte words cover the longest match of 18 bytes, so a comparison reads at most 24
    // bytes from its start.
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
        // One byte more than the longest match, because the lazy search starts at pos_ + 1.
        if (bufEnd_ - pos_ > kMaxMatch || sourceEnded_)
            return true;
        // Slides the last 4096 bytes before pos_ to the front. The hash chains hold stream
        // positions, not buffer indexes, so they stay valid when base_ moves.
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

    // Needs three bytes in the buffer from position on; both callers check this first.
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
        // prev_ is a ring over the window: position 5000 takes slot 904 from position 904, which
        // is by then too far back to be used.
        prev_[position & kWindowMask] = head_[h];
        head_[h] = position;
    }

    // Length of the common start of a and b, at most limit (<= kMaxMatch);
    // reads whole words, within the buffer's slack.
    static std::size_t commonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit)
    {
        // On a little-endian machine the lowest differing bit lies in the first differing byte:
        // bit 19 gives 19 / 8 = 2 equal bytes. The cap at limit discards whatever the slack bytes
        // happen to hold.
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
            // Reused slots can lead to a newer position than the last one; the unsigned difference
            // wraps if that lies beyond position, hence the direct comparison as well.
            const std::uint64_t distance = position - candidate;
            // Chains are only valid inside the window and strictly go back.
            if (candidate >= position || distance >= kWindowSize || distance <= lastDistance)
                break;
            lastDistance = std::size_t(distance);
            const std::uint8_t* there = at(candidate);
            // Only a candidate that agrees at this byte can beat the best so far, so others skip
            // the full comparison. best.length is below limit here, which keeps the index inside
            // the data.
            if (there[best.length] == here[best.length]) {
                const std::size_t n = commonPrefix(there, here, limit);
                if (n > best.length) {
                    best = {n, std::size_t(distance)};
                    if (n == limit)
                        break;
                    // A match of 8 found at depth 3 lowers the bound from 32 to 11.
                    if (n >= kGoodMatch) // good enough: look a little further only
                        chainDepth = std::min(chainDepth, depth + kChainDepth / 4);
                }
            }
            candidate = prev_[candidate & kWindowMask];
        }
        // Different prefixes can share a hash, so one or two equal bytes may be all that was
        // found; that is too short to encode.
        if (best.length < kMinMatch)
            best.length = 0;
        return best;
    }

    void literal(std::uint64_t position)
    {
        // Flags fill from the lowest bit: a literal as third item sets 0x04, while a match leaves
        // its bit clear.
        group_[0] |= std::uint8_t(1u << items_);
        group_[groupLength_++] = *at(position);
        ++items_;
    }

    void match(const Match& m)
    {
        // Uses pos_, so it must run before pos_ advances. Stream position 0 sits at window
        // position 4080: at pos_ 100 with distance 90 the match starts at 10, giving 4090 (0xFFA).
        // With length 5 the two bytes are 0xFA and 0xF2.
        const std::size_t window = (kWindowStart + std::size_t(pos_ - m.distance)) & kWindowMask;
        group_[groupLength_++] = std::uint8_t(window);
        group_[groupLength_++] = std::uint8_t((window >> 4 & 0xF0) | (m.length - kMinMatch));
        ++items_;
    }

    // Moves the group, when it has items, into the output buffer.
    bool closeGroup()
    {
        // Without this a last group that ended full would be followed by a lone flag byte.
        if (items_ == 0)
            return true;
        if (out_.size() - outEnd_ < groupLength_ && !flush())
            return false;
        std::memcpy(out_.data() + outEnd_, group_, groupLength_);
        outEnd_ += groupLength_;
        // literal() only sets bits, so the flag byte must start at zero; length 1 reserves its
        // place.
        group_[0] = 0;
        groupLength_ = 1;
        items_ = 0;
        return true;
    }

    bool itemDone() { return items_ < 8 || closeGroup(); }

    bool flush()
    {
        // After a failed write neither count changes, so written_ covers only what the sink
        // accepted.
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
    // Stream positions, with base_ <= pos_ <= bufEnd_; base_ is that of the first byte in in_.
    std::uint64_t base_ = 0, bufEnd_ = 0, pos_ = 0, total_ = 0;
    bool sourceEnded_ = false, readFailed_ = false;
    Buffer out_;
    std::size_t outEnd_ = 0;
    std::uint8_t group_[kMaxGroupIn] = {};
    std::size_t groupLength_ = 1;
    int items_ = 0;
    // head_ has the newest position for each hash, prev_ the one before it in the same chain.
    std::vector<std::uint64_t> head_, prev_;
    std::uint64_t written_ = 0;
};

} // namespace

corv::Result<Stream> compress(ByteSource& source, ByteSink& sink, std::uint64_t length, std::uint8_t missingChar)
{
    // The header states the length in four bytes, so 4294967295 is the largest that fits.
    if (length > 0xFFFFFFFFu)
        return failure(Status::TooLarge);
    Compressor compressor(source, sink, length);
    if (const Status status = compressor.run(missingChar); status != Status::Ok)
        return failure(status);
    return Stream{compressor.written(), {kModeA, missingChar, std::uint32_t(length)}};
}

} // namespace corv::szdd
