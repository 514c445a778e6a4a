// lz_sample FILE [MIB [KIND]]: writes a sample used by the LZ benchmarks;
// KIND is "half" (half text, half incompressible: the default) or "mixed".
#include "sample_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "half") != 0 && std::strcmp(argv[3], "mixed") != 0)) {
        std::fputs("usage: lz_sample FILE [MIB [half|mixed]]\n", stderr);
        return 2;
    }
    const std::size_t mib = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const bool mixed = argc == 4 && std::strcmp(argv[3], "mixed") == 0;
    const auto bytes = mixed ? corv::bench::mixedSample(mib * 1024 * 1024) : corv::bench::halfTextSample(mib * 1024 * 1024);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
