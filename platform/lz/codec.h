#pragma once
// What the SZDD expander and compressor share inside platform/lz: the
// window's geometry, the buffer sizes and a plain block of bytes. Not for
// callers of the codec (platform/lz/szdd.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace corv::szdd::codec {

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

inline void writeLength(std::uint8_t* at, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(length >> (8 * i));
}

} // namespace corv::szdd::codec
