#!/usr/bin/env bash
# The installation goals, measured on a tmpfs and on a disk file system:
# whole-process timings of unattended installations of generated
# distributions of N small compressed files (4 KiB each), each run paired with
# `cp -r` of the expanded files followed by `sync -f` on the same file system;
# the start-up (an installation of no file) with and without a running Program
# Manager; the system calls per file and of the start-up (strace -f -c); the
# peak memory; the installation record's share of the install (each install
# paired with the same one without its record, CORVANE_NO_RECORD=1). Each pair
# also times an installation of no file in the same prefix: its start-up, taken
# off that pair's installation, so that a drift of the machine's speed goes
# with it. Prints the machine and its load, the commands, the number of pairs
# and one table row per goal, each figure as median [min–max] over the pairs.
#
# Usage: bench/install_scale.sh [BUILD_DIR]        (default: build)
#   TMPFS_DIR=DIR  a folder on a tmpfs  (default: /dev/shm)
#   DISK_DIR=DIR   a folder on a disk file system (default: BUILD_DIR)
#   SIZES="500 2000 10000 20000"  RUNS=5 (counted pairs, after one warm-up pair)
#   STRACE_FILES=2000  the installation counted by strace (0 leaves the counts out)
#   ONLY="tmpfs disk"  the file systems to measure
#
# It stops only the Program Managers it started itself, by their ids.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
benchbin=$(cd "$build/bench/bin" && pwd)
sizes=${SIZES:-500 2000 10000 20000}
runs=${RUNS:-5}
strace_files=${STRACE_FILES:-2000}
only=${ONLY:-tmpfs disk}
tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-$build}
export QT_QPA_PLATFORM=offscreen
unset CORVANE_PREFIX CORVANE_LOG

for tool in python3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "install_scale: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
if [ "$strace_files" -gt 0 ] && ! command -v strace >/dev/null; then
  echo "install_scale: strace is missing (scripts/install-deps.sh)" >&2; exit 2
fi

results=$(mktemp -d)
cut -d' ' -f1-3 /proc/loadavg > "$results/load"
works=()
started=()
stop_started() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  started=()
}
cleanup() { stop_started; rm -rf "$results" "${works[@]}"; }
trap cleanup EXIT

# progman_of PREFIX: the ids of the Program Managers serving that prefix (the
# launcher starts one detached; the prefix is a folder of our own).
progman_of() { pgrep -f "^$bin/progman --prefix $1( |\$)" || true; }

# start_progman PREFIX: one of our own, waited for until it answers.
start_progman() {
  "$bin/progman" --prefix "$1" </dev/null >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 500); do [ -S "$1/progman.sock" ] && return; sleep 0.01; done
  echo "install_scale: Program Manager did not answer" >&2; exit 1
}

make_product() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
random.seed(count * 7 + size)
words = [bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(400)]
for i in range(count):
    out = bytearray()
    while len(out) < size:
        out += random.choice(words) + b" "
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(out[:size])
PY
}

make_script() {
  {
    printf '[Def]\r\ndefdir=bench\r\n[Files]\r\n'
    for ((i = 0; i < $2; i++)); do printf 'file %d=f%05d.da_,f%05d.dat,1\r\n' $((i + 1)) "$i" "$i"; done
  } > "$1"
}

# timed OUT CMD...: appends "nanoseconds peak-KiB" of the whole command to OUT.
timed() {
  local out=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$results/rss" "$@" </dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( end - start )) $(cat "$results/rss")" >> "$out"
}

# timed_copy OUT FROM TO: the peer, the same bytes put in place and on disk,
# timed as a whole like `timed` (the peak memory is cp's).
timed_copy() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$results/rss" cp -r "$2" "$3"
  sync -f "$3"
  end=$(date +%s%N)
  echo "$(( end - start )) $(cat "$results/rss")" >> "$1"
}


# One size: RUNS pairs of (fresh install, cp -r + sync -f), Program Manager
# already running.
measure_size() {
  local fs=$1 work=$2 n=$3 dir=$2/n$3 out=$results/$1
  make_product "$dir/product" "$n" 4096
  make_script "$dir/install.inf" "$n"
  # mkdist's warnings (no caption, no needspace) are about the bare script; shown when it fails.
  "$bin/mkdist" "$dir/product" "$dir/install.inf" "$dir/dist" >/dev/null 2>"$dir/mkdist.err" \
    || { cat "$dir/mkdist.err" >&2; exit 1; }
  mkdir -m 700 "$dir/prefix"
  start_progman "$dir/prefix"
  mkdir -p "$dir/empty"
  printf '[Def]\r\ndefdir=bench\r\n[Files]\r\n' > "$dir/empty/install.inf"
  for ((r = 0; r < runs + 1; r++)); do # the first pair warms up and is not counted
    rm -rf "$dir/prefix/drive_c/bench" "$dir/prefix/drive_c/none" "$dir/copy"
    sync -f "$dir"
    # This pair's own start-up, so that a drift of the machine's speed is
    # taken off with it.
    timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/empty$n")" "$bin/corvsetup" --prefix "$dir/prefix" \
      --unattended --group no --dest 'c:\none' "$dir/empty"
    timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/install$n")" "$bin/corvsetup" --prefix "$dir/prefix" \
      --unattended --group no --dest 'c:\bench' "$dir/dist/disk1"
    cmp -s "$dir/product/f00000.dat" "$dir/prefix/drive_c/bench/f00000.dat" \
      || { echo "install_scale: the install of $n files on $fs gave wrong output" >&2; exit 1; }
    sync -f "$dir"
    timed_copy "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/copy$n")" "$dir/product" "$dir/copy"
    rm -rf "$dir/prefix/drive_c/bench" "$dir/prefix/installations"
    sync -f "$dir"
    CORVANE_NO_RECORD=1 timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/norecord$n")" "$bin/corvsetup" \
      --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench' "$dir/dist/disk1"
    rm -rf "$dir/prefix/installations"
  done
  if [ "$fs" = tmpfs ] && [ "$n" = "$strace_files" ]; then
    rm -rf "$dir/prefix/drive_c/bench"
    strace -f -c -o "$out/strace$n" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no \
      --dest 'c:\bench' "$dir/dist/disk1" </dev/null >/dev/null 2>&1
  fi
  stop_started
  rm -rf "$dir"
}

# Start-up: corvsetup of a distribution with no file, from its start to its
# end, with no Program Manager running, so that the launcher starts one
# ("first"), and then with the one it started ("warm").
measure_startup() {
  local fs=$1 dir=$2/startup out=$results/$1
  mkdir -p "$dir/disk"
  printf '[Def]\r\ndefdir=bench\r\n[Files]\r\n' > "$dir/disk/install.inf"
  for ((r = 0; r < runs + 1; r++)); do
    rm -rf "$dir/prefix"
    timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/first")" "$bin/corvsetup" --prefix "$dir/prefix" \
      --unattended --group no --dest 'c:\bench' "$dir/disk"
    timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/warm")" "$bin/corvsetup" --prefix "$dir/prefix" \
      --unattended --group no --dest 'c:\bench2' "$dir/disk"
    # The floor: a Qt Core program (the launcher's part), then a Qt Widgets
    # one showing a label (the setup program's), as the two processes start.
    timed "$([ "$r" -eq 0 ] && echo /dev/null || echo "$out/floor")" sh -c \
      "'$benchbin/qt_floor_core' && '$benchbin/qt_floor_widgets'"
    if [ "$fs" = tmpfs ] && [ "$r" -eq "$runs" ] && [ "$strace_files" -gt 0 ]; then
      strace -f -c -o "$out/strace0" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no \
        --dest 'c:\bench3' "$dir/disk" </dev/null >/dev/null 2>&1
      strace -f -c -o "$out/stracefloor" sh -c "'$benchbin/qt_floor_core' && '$benchbin/qt_floor_widgets'" \
        </dev/null >/dev/null 2>&1
    fi
    for pid in $(progman_of "$dir/prefix"); do kill "$pid"; done
  done
  rm -rf "$dir"
}

fs_type() { stat -f -c %T "$1"; }
for fs in $only; do
  base=$([ "$fs" = tmpfs ] && echo "$tmpfs_dir" || echo "$disk_dir")
  type=$(fs_type "$base")
  if [ "$fs" = tmpfs ] && [ "$type" != tmpfs ]; then echo "install_scale: $base is $type, not tmpfs" >&2; exit 2; fi
  if [ "$fs" = disk ] && [ "$type" = tmpfs ]; then echo "install_scale: $base is a tmpfs, not a disk" >&2; exit 2; fi
  work=$(mktemp -d "$base/install-scale.XXXXXX")
  works+=("$work")
  mkdir -p "$results/$fs"
  echo "$fs: $base ($type)" >> "$results/where"
  measure_startup "$fs" "$work"
  for n in $sizes; do measure_size "$fs" "$work" "$n"; done
done

CORV_BENCH_MACHINE=$(python3 bench/machine.py) python3 - "$results" "$sizes" "$runs" "$strace_files" "$only" <<'PY'
import os, re, statistics, sys
results, sizes, runs, traced, systems = sys.argv[1], [int(s) for s in sys.argv[2].split()], sys.argv[3], \
    int(sys.argv[4]), sys.argv[5].split()

def rows(path):
    return [tuple(int(v) for v in line.split()) for line in open(path)]
def mr(values, fmt):
    return f"{fmt(statistics.median(values))} [{fmt(min(values))}–{fmt(max(values))}]"
rat = lambda v: f"{v:.2f}"
ms = lambda v: f"{v:.1f}"

def machine():
    return os.environ["CORV_BENCH_MACHINE"]  # bench/machine.py, read before the runs

def calls(path):
    total = [l for l in open(path) if l.strip().endswith("total")]
    return int(total[-1].split()[3]) if total else None

print(f"Machine: {machine()}")
print(open(f"{results}/where").read().rstrip())
print("Commands (offscreen; Program Manager already running unless said):")
print("  install:  corvsetup --prefix PREFIX --unattended --group no --dest 'c:\\bench' DIST/disk1")
print("  peer:     cp -r PRODUCT COPY && sync -f COPY")
print("  start-up: the install of a distribution with no file, Program Manager running")
print("  first run: the same in a fresh prefix, where the launcher starts Program Manager")
print(f"  N files of 4 KiB, N = {', '.join(map(str, sizes))}; each pair is one install and one peer, in turn")
print(f"Pairs: {runs} counted after one warm-up pair; figures are median [min–max] over the pairs;")
print("  each pair also times the install of no file in the same prefix: its start-up, taken off that pair's install")
print(f"Load average (1, 5, 15 min) at the start: {open(f'{results}/load').read().strip()}; at the end: "
      f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
print()

goal = []  # (figure, {fs: text}, goal text, {fs: met})
for n in sizes:
    text, met = {}, {}
    for fs in systems:
        inst, cp, empty = rows(f"{results}/{fs}/install{n}"), rows(f"{results}/{fs}/copy{n}"), rows(f"{results}/{fs}/empty{n}")
        r = [(i[0] - e[0]) / c[0] for i, c, e in zip(inst, cp, empty)]
        text[fs] = mr(r, rat)
        met[fs] = statistics.median(r) <= 2.0
    goal.append((f"(install − start-up) / (cp -r; sync -f), {n} files", text, "≤ 2.0", met))

def per_file(fs, n):
    inst, empty = rows(f"{results}/{fs}/install{n}"), rows(f"{results}/{fs}/empty{n}")
    return [(i[0] - e[0]) / 1e9 / n for i, e in zip(inst, empty)]
if 500 in sizes and 20000 in sizes:
    text, met = {}, {}
    for fs in systems:
        low, high = per_file(fs, 500), per_file(fs, 20000)
        r = [h / l for h, l in zip(high, low)]
        text[fs] = mr(r, rat) + f" ({statistics.median(low) * 1e6:.1f} → {statistics.median(high) * 1e6:.1f} µs)"
        met[fs] = statistics.median(r) <= 1.05
    goal.append(("cost per file net of start-up, 20,000 / 500 files", text, "≤ 1.05", met))

if traced and "tmpfs" in systems and os.path.exists(f"{results}/tmpfs/strace{traced}"):
    empty, full = calls(f"{results}/tmpfs/strace0"), calls(f"{results}/tmpfs/strace{traced}")
    per = (full - empty) / traced
    goal.append((f"system calls per installed file (strace -f -c, {traced} files net of none)",
                 {"tmpfs": f"{per:.1f}"}, "≤ 14", {"tmpfs": per <= 14}))
    goal.append(("system calls of the start-up (strace -f -c)", {"tmpfs": f"{empty}"}, "≤ 1,000",
                 {"tmpfs": empty <= 1000}))
    if os.path.exists(f"{results}/tmpfs/stracefloor"):
        goal.append(("  for scale: system calls of Qt's floor (qt_floor_core, then qt_floor_widgets)",
                     {"tmpfs": f"{calls(f'{results}/tmpfs/stracefloor')}"}, "", {}))

text, met = {}, {}
for fs in systems:
    warm = [w[0] / 1e6 for w in rows(f"{results}/{fs}/warm")]
    text[fs] = mr(warm, ms) + " ms"
    met[fs] = statistics.median(warm) <= 15 if fs == "tmpfs" else None
goal.append(("start-up, Program Manager running", text, "≤ 15 ms (tmpfs)", met))
text = {fs: mr([f[0] / 1e6 for f in rows(f"{results}/{fs}/floor")], ms) + " ms" for fs in systems}
goal.append(("  for scale: Qt's floor (qt_floor_core, then qt_floor_widgets, in sh -c)", text, "", {}))
text = {fs: mr([w[0] / f[0] for w, f in zip(rows(f"{results}/{fs}/warm"), rows(f"{results}/{fs}/floor"))], rat)
        for fs in systems}
goal.append(("  start-up / Qt's floor", text, "", {}))

text, met = {}, {}
for fs in systems:
    r = [f[0] / w[0] for f, w in zip(rows(f"{results}/{fs}/first"), rows(f"{results}/{fs}/warm"))]
    text[fs] = mr(r, rat)
    met[fs] = statistics.median(r) <= 1.3
goal.append(("first run / run with Program Manager running", text, "≤ 1.3", met))

if 500 in sizes and 20000 in sizes:
    text, met = {}, {}
    for fs in systems:
        low, high = rows(f"{results}/{fs}/install500"), rows(f"{results}/{fs}/install20000")
        growth = [(h[1] - l[1]) / 1024 for h, l in zip(high, low)]
        text[fs] = mr(growth, lambda v: f"{v:.1f}") + \
            f" MiB ({statistics.median(l[1] for l in low) / 1024:.1f} → {statistics.median(h[1] for h in high) / 1024:.1f})"
        met[fs] = statistics.median(growth) <= 4
    goal.append(("peak memory growth, 500 → 20,000 files", text, "≤ 4 MiB", met))

for n in sizes:
    text, met = {}, {}
    for fs in systems:
        inst, bare = rows(f"{results}/{fs}/install{n}"), rows(f"{results}/{fs}/norecord{n}")
        r = [(i[0] - b[0]) / i[0] for i, b in zip(inst, bare)]
        cost = statistics.median((i[0] - b[0]) / 1e3 / n for i, b in zip(inst, bare))
        text[fs] = mr(r, lambda v: f"{100 * v:.1f} %") + f" ({cost:.1f} µs a file)"
        met[fs] = statistics.median(r) <= 0.10
    goal.append((f"the installation record's share of the install, {n} files", text, "≤ 10 %", met))

print("| figure | " + " | ".join(systems) + " | goal | met |")
print("|---|" + "---:|" * len(systems) + "---|---|")
for figure, text, target, met in goal:
    verdict = ", ".join(f"{fs}: {'met' if met[fs] else 'missed'}" for fs in systems if met.get(fs) is not None)
    print(f"| {figure} | " + " | ".join(text.get(fs, "") for fs in systems) + f" | {target} | {verdict} |")

print()
print("Seconds, median [min–max]:")
print("| file system | files | install s | cp -r; sync -f s | install / peer | peak RSS MiB |")
print("|---|---:|---:|---:|---:|---:|")
for fs in systems:
    warm, first = rows(f"{results}/{fs}/warm"), rows(f"{results}/{fs}/first")
    print(f"| {fs} | 0 | {mr([w[0] / 1e9 for w in warm], lambda v: f'{v:.3f}')} | | | "
          f"{mr([w[1] / 1024 for w in warm], lambda v: f'{v:.1f}')} |")
    for n in sizes:
        inst, cp = rows(f"{results}/{fs}/install{n}"), rows(f"{results}/{fs}/copy{n}")
        print(f"| {fs} | {n} | {mr([i[0] / 1e9 for i in inst], lambda v: f'{v:.3f}')} "
              f"| {mr([c[0] / 1e9 for c in cp], lambda v: f'{v:.3f}')} "
              f"| {mr([i[0] / c[0] for i, c in zip(inst, cp)], rat)} "
              f"| {mr([i[1] / 1024 for i in inst], lambda v: f'{v:.1f}')} |")
PY
