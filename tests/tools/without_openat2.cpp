// Runs a command with openat2(2) failing with ENOSYS, as on an old kernel or
// under a container's seccomp profile, so that a test sees the programs
// take their other way of resolving paths. The filter is inherited by every
// child the command starts.
//
//   without_openat2 COMMAND [ARGUMENT...]
//   without_openat2 --inotify COMMAND [ARGUMENT...]
//   without_openat2 --link COMMAND [ARGUMENT...]
//
// With --inotify, openat2 works and no inotify instance can be had instead
// (inotify_init and inotify_init1 fail with EMFILE, the user's limit of
// instances reached): the programs look at their files at every access.
// With --link, linkat(AT_EMPTY_PATH) fails with ENOENT, as for a user
// without CAP_DAC_READ_SEARCH before Linux 6.10: unnamed files are then
// named through /proc.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define CORV_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define CORV_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture for this machine"
#endif

namespace {

// Every filter starts alike: calls of another architecture pass, and the
// call's number is loaded for the tests that follow.
std::vector<sock_filter> filterFor(std::initializer_list<sock_filter> tests)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CORV_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    filter.insert(filter.end(), tests);
    return filter;
}

constexpr sock_filter failWith(unsigned error)
{
    return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
}
constexpr sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);

// Both calls (they may be one) fail with `error`.
std::vector<sock_filter> failing(unsigned first, unsigned second, unsigned error)
{
    return filterFor({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, first, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, second, 0, 1),
        failWith(error),
        allow,
    });
}

// linkat(olddirfd, oldpath, newdirfd, newpath, flags): flags is argument 4.
std::vector<sock_filter> refusingEmptyPathLinks()
{
    return filterFor({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        allow,
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
        failWith(ENOENT),
        allow,
    });
}

} // namespace

int main(int argc, char** argv)
{
    const bool inotify = argc >= 2 && std::strcmp(argv[1], "--inotify") == 0;
    const bool link = argc >= 2 && std::strcmp(argv[1], "--link") == 0;
    if (inotify || link) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: without_openat2 [--inotify | --link] COMMAND [ARGUMENT...]\n");
        return 2;
    }
#ifdef __NR_inotify_init
    constexpr unsigned oldInit = __NR_inotify_init;
#else
    constexpr unsigned oldInit = __NR_inotify_init1; // no such call here
#endif
    std::vector<sock_filter> filter = link      ? refusingEmptyPathLinks()
                                      : inotify ? failing(__NR_inotify_init1, oldInit, EMFILE)
                                                : failing(__NR_openat2, __NR_openat2, ENOSYS);
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "without_openat2: cannot set the filter: %s\n", std::strerror(errno));
        return 125;
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "without_openat2: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
