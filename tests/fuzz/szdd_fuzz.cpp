// Feeds arbitrary bytes to the SZDD expander and to a plain byte-at-a-time
// decoder written here from the format: status and bytes must agree.
#include "platform/lz/szdd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Keeps a count and a running hash of what it gets, so that two expansions
// can be compared.
class HashingSink : public corv::szdd::ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override
    {
        for (std::uint8_t b : bytes)
            hash = (hash ^ b) * 0x100000001B3u;
        total += bytes.size();
        return true;
    }
    std::uint64_t total = 0;
    std::uint64_t hash = 0xCBF29CE484222325u;
};

// The format decoded the plain way, one byte at a time through the ring
// window, with the same rule for the declared length.
corv::szdd::Status referenceExpand(const std::uint8_t* data, std::size_t size, HashingSink& out)
{
    using corv::szdd::Status;
    const corv::Result<corv::szdd::Header> parsed = corv::szdd::parseHeader({data, size});
    if (!parsed)
        return corv::szdd::statusOf(parsed);
    const corv::szdd::Header header = *parsed;
    std::uint8_t window[4096];
    std::fill(std::begin(window), std::end(window), ' ');
    std::size_t w = 4096 - 16, at = corv::szdd::kHeaderSize;
    std::uint64_t remaining = header.length;
    auto put = [&](std::uint8_t b) {
        window[w] = b;
        w = (w + 1) & 4095;
        out.write({&b, 1});
        --remaining;
    };
    bool groupUsedUp = true; // every flag bit of the last group was an item
    while (remaining > 0) {
        if (at >= size)
            return Status::Truncated;
        unsigned flags = data[at++];
        int bit = 0;
        for (; bit < 8 && remaining > 0; ++bit, flags >>= 1) {
            if (flags & 1) {
                if (at >= size)
                    return Status::Truncated;
                put(data[at++]);
                continue;
            }
            if (at + 1 >= size)
                return Status::Truncated;
            std::size_t position = data[at] | (data[at + 1] & 0xF0) << 4;
            const int length = (data[at + 1] & 0x0F) + 3;
            at += 2;
            for (int k = 0; k < length; ++k, position = (position + 1) & 4095) {
                if (remaining == 0)
                    return Status::DataBeyondLength;
                put(window[position]);
            }
        }
        groupUsedUp = bit == 8;
    }
    // One flag byte without items may close a complete stream.
    if (groupUsedUp && size - at == 1)
        return Status::Ok;
    return at < size ? Status::DataBeyondLength : Status::Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HashingSink ours;
    corv::szdd::MemorySource source({data, size});
    const corv::Result<corv::szdd::Stream> result = corv::szdd::expand(source, ours);

    HashingSink reference;
    const corv::szdd::Status expected = referenceExpand(data, size, reference);
    if (corv::szdd::statusOf(result) != expected || (result && result->bytesWritten != ours.total) ||
        ours.total != reference.total || ours.hash != reference.hash)
        __builtin_trap();
    return 0;
}
