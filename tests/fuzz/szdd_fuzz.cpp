// Feeds arbitrary bytes to the SZDD expander, whole and in small reads.
#include "platform/szdd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

class DiscardSink : public corv::szdd::ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override
    {
        total += bytes.size();
        return true;
    }
    std::uint64_t total = 0;
};

// Hands out the bytes a few at a time, the count taken from the first byte.
class ChoppySource : public corv::szdd::ByteSource {
public:
    ChoppySource(const std::uint8_t* data, std::size_t size, std::size_t step)
        : data_(data), size_(size), step_(step) {}
    std::ptrdiff_t read(std::span<std::uint8_t> buffer) override
    {
        const std::size_t n = std::min({buffer.size(), step_, size_ - at_});
        std::copy_n(data_ + at_, n, buffer.begin());
        at_ += n;
        return std::ptrdiff_t(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, step_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DiscardSink whole;
    corv::szdd::MemorySource source({data, size});
    const corv::szdd::Result a = corv::szdd::expand(source, whole);
    if (a.bytesWritten != whole.total || a.bytesWritten > a.header.length)
        __builtin_trap();

    DiscardSink pieces;
    ChoppySource choppy(data, size, size == 0 ? 1 : data[0] % 19 + 1);
    const corv::szdd::Result b = corv::szdd::expand(choppy, pieces);
    if (b.status != a.status || b.bytesWritten != a.bytesWritten)
        __builtin_trap();
    return 0;
}
