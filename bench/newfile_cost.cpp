// What making a new 4 KiB file costs the kernel, three ways, in the folder
// given: created under its name (O_CREAT | O_EXCL, as cp does), written
// unnamed (O_TMPFILE) then linked by its descriptor (AT_EMPTY_PATH), and
// the same linked through /proc/self/fd. The last two are the write
// protocol's: no partial file ever stands under its name.
//
//   newfile_cost FOLDER [FILES]     (default 10,000 files a way)
//
// Prints microseconds a file for each way, each way run twice in turn, a
// syncfs of the folder's file system included.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Way { Created, LinkedByDescriptor, LinkedThroughProc };

bool makeFile(int folder, const char* name, Way way, const char* bytes, size_t size)
{
    if (way == Way::Created) {
        const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes, size) == ssize_t(size);
        return ::close(fd) == 0 && ok;
    }
    const int fd = ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes, size) == ssize_t(size);
    if (ok && way == Way::LinkedByDescriptor)
        ok = ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0;
    else if (ok)
        ok = ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
    return ::close(fd) == 0 && ok;
}

double microsecondsPerFile(const std::string& base, Way way, int files)
{
    const std::string folderPath = base + "/newfile_cost." + std::to_string(::getpid());
    if (::mkdir(folderPath.c_str(), 0755) != 0)
        return -1;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char bytes[4096];
    std::memset(bytes, 'x', sizeof bytes);
    const auto start = std::chrono::steady_clock::now();
    bool ok = folder >= 0;
    for (int i = 0; ok && i < files; ++i)
        ok = makeFile(folder, ("f" + std::to_string(i) + ".dat").c_str(), way, bytes, sizeof bytes);
    ok = ok && ::syncfs(folder) == 0;
    const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < files; ++i)
        ::unlinkat(folder, ("f" + std::to_string(i) + ".dat").c_str(), 0);
    ::close(folder);
    ::rmdir(folderPath.c_str());
    return ok ? elapsed / files : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: newfile_cost FOLDER [FILES]\n");
        return 2;
    }
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const struct { Way way; const char* name; } ways[] = {
        {Way::Created, "created under its name (O_CREAT|O_EXCL)"},
        {Way::LinkedByDescriptor, "unnamed, linked by its descriptor (AT_EMPTY_PATH)"},
        {Way::LinkedThroughProc, "unnamed, linked through /proc/self/fd"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [way, name] : ways) {
            const double cost = microsecondsPerFile(argv[1], way, files);
            if (cost < 0) {
                std::fprintf(stderr, "newfile_cost: %s failed in %s: %s\n", name, argv[1], std::strerror(errno));
                return 1;
            }
            std::printf("%-52s %6.1f µs a file\n", name, cost);
        }
    return 0;
}
