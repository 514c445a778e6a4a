// lz_sample FILE [MIB]: writes the mixed sample used by the LZ benchmarks.
#include "sample_data.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: lz_sample FILE [MIB]\n", stderr);
        return 2;
    }
    const std::size_t mib = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const auto bytes = corv::bench::mixedSample(mib * 1024 * 1024);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
