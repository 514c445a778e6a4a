// Throughput of the SZDD codec on 64 MiB of mixed content, in memory (no file
// system): expansion, and compression.
#include "sample_data.h"
#include "platform/lz/szdd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Comes to 1,024 blocks of 64 KiB, so each of mixedSample's four kinds of content fills 256 of
// them.
constexpr std::size_t kSampleSize = 64 * 1024 * 1024;

// Takes every write and stores none of it, so the timings leave out the cost of growing an output
// buffer.
class CountingSink : public corv::szdd::ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        total += bytes.size();
        return true;
    }
    std::uint64_t total = 0;
};

// Built on the first call and kept until the program ends, so both benchmarks share one sample and
// may hold the reference.
const std::vector<std::uint8_t>& plain()
{
    static const auto bytes = corv::bench::mixedSample(kSampleSize);
    return bytes;
}

// Compresses plain() once, on the first call; a failure aborts, since Expand would have no valid
// input.
const std::vector<std::uint8_t>& packed()
{
    static const auto bytes = [] {
        std::vector<std::uint8_t> out;
        corv::szdd::MemorySource source(plain());
        corv::szdd::MemorySink sink(out);
        if (corv::szdd::statusOf(corv::szdd::compress(source, sink, plain().size(), 'x')) != corv::szdd::Status::Ok)
            std::abort(); // the sample is in memory: nothing can fail but the compressor
        return out;
    }();
    return bytes;
}

void Expand(benchmark::State& state)
{
    // Fetched before the loop, so that building and compressing the sample is not timed.
    const auto& input = packed();
    for (auto _ : state) {
        corv::szdd::MemorySource source(input);
        CountingSink sink;
        if (corv::szdd::statusOf(corv::szdd::expand(source, sink)) != corv::szdd::Status::Ok)
            state.SkipWithError("expansion failed");
    }
    // Counts expanded bytes, not the packed ones read, so the rate compares directly with
    // Compress.
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSampleSize));
    // Packed size over plain size: 0.5 would mean the sample shrank to half.
    state.counters["ratio"] = double(input.size()) / double(kSampleSize);
}

void Compress(benchmark::State& state)
{
    const auto& input = plain();
    for (auto _ : state) {
        corv::szdd::MemorySource source(input);
        CountingSink sink;
        if (corv::szdd::statusOf(corv::szdd::compress(source, sink, input.size(), 'x')) != corv::szdd::Status::Ok)
            state.SkipWithError("compression failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSampleSize));
}

} // namespace

BENCHMARK(Expand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Compress)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_MAIN();
