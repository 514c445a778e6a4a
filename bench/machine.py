"""One line that says which machine a benchmark ran on, for the tables the
benchmark scripts print: CPU, processors, memory, kernel and distribution."""
import os
import platform


def describe():
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    distro = next((l.split("=", 1)[1].strip().strip('"') for l in open("/etc/os-release")
                   if l.startswith("PRETTY_NAME")), "?")
    return f"{cpu}, {os.cpu_count()} processors, {mem / 2**20:.0f} GiB, Linux {platform.release()}, {distro}"


if __name__ == "__main__":
    print(describe())
