#pragma once
// A deterministic sample of mixed content, as a distribution holds: text,
// structured binary, runs of zeros and incompressible bytes, in 64 KiB blocks.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace corv::bench {

inline std::vector<std::uint8_t> mixedSample(std::size_t size)
{
    static const char* const words[] = {
        "the ", "setup ", "program ", "copies ", "files ", "to ", "a ", "directory ",
        "and ", "creates ", "group ", "items ", "Corvane ", "calendar ", "window ",
        "disk ", "of ", "is ", "in ", "\r\n", "file ", "manager ", "with ", "each "};
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    constexpr std::size_t kBlock = 64 * 1024;
    for (std::size_t block = 0; out.size() < size; ++block) {
        const std::size_t end = std::min(size, out.size() + kBlock);
        switch (block % 4) {
        case 0: // text
            while (out.size() < end)
                for (const char* w = words[next() % 24]; *w && out.size() < end; ++w)
                    out.push_back(std::uint8_t(*w));
            break;
        case 1: // records: a counter, a small field, padding
            for (std::uint32_t i = 0; out.size() < end; ++i) {
                const std::uint8_t record[8] = {std::uint8_t(i), std::uint8_t(i >> 8), 0, 0,
                                                std::uint8_t(next() % 4), 0, 0xFF, 0xFF};
                for (std::uint8_t b : record)
                    if (out.size() < end)
                        out.push_back(b);
            }
            break;
        case 2: // mostly zeros with a few bytes set
            while (out.size() < end)
                out.push_back(next() % 64 == 0 ? std::uint8_t(next()) : 0);
            break;
        default: // incompressible
            while (out.size() < end)
                out.push_back(std::uint8_t(next() >> 24));
        }
    }
    return out;
}

// Half text, half incompressible bytes, in alternating 64 KiB blocks: the
// expansion benchmark's sample, where matches and literals weigh the same.
inline std::vector<std::uint8_t> halfTextSample(std::size_t size)
{
    const std::vector<std::uint8_t> mixed = mixedSample(size * 2);
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::uint8_t> out;
    out.reserve(size);
    // Blocks 0 and 3 of each four of the mixed sample are text and random.
    for (std::size_t block = 0; out.size() < size; ++block) {
        const std::size_t from = (block / 2 * 4 + (block % 2 ? 3 : 0)) * kBlock;
        const std::size_t n = std::min({kBlock, size - out.size(), mixed.size() - from});
        out.insert(out.end(), mixed.begin() + std::ptrdiff_t(from), mixed.begin() + std::ptrdiff_t(from + n));
    }
    return out;
}

} // namespace corv::bench
