// mspack_expand IN OUT: expands an SZDD file with libmspack, for comparison
// timings only (the product never links libmspack).
#include <cstdio>
#include <mspack.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: mspack_expand IN OUT\n", stderr);
        return 2;
    }
    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(nullptr);
    if (!szdd)
        return 1;
    const int error = szdd->decompress(szdd, argv[1], argv[2]);
    mspack_destroy_szdd_decompressor(szdd);
    if (error != MSPACK_ERR_OK) {
        std::fprintf(stderr, "mspack_expand: error %d\n", error);
        return 1;
    }
    return 0;
}
