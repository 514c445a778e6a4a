#!/usr/bin/env bash
# Whole-process timings of unattended installations of generated
# distributions of N small compressed files (4 KiB each), each run paired
# with `cp -r` of the expanded files on the same file system and with the
# same install without its installation record (CORVANE_NO_RECORD=1), and of
# the launcher's start-up with and without a running Program Manager.
#
# Usage: bench/install_scale.sh [BUILD_DIR]        (default: build)
#   SIZES="500 2000 5000 10000 20000"  RUNS=5  WORK=DIR (default: a mktemp -d folder)
# Prints, for each size: the install, `cp -r` and their ratio pair by pair, as
# median [min-max]; the ratio once the start-up (an install of no file) is
# taken off; the peak memory; and the marginal cost per file from 500 to
# 2,000 and from 10,000 to 20,000 files; the record's share of the install
# and its cost per file.
#
# It stops only the Program Managers it started itself, by their ids.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
sizes=${SIZES:-500 2000 5000 10000 20000}
runs=${RUNS:-5}
work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/install-scale.XXXXXX")
export QT_QPA_PLATFORM=offscreen
unset CORVANE_PREFIX CORVANE_LOG

started=()
stop_started() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  started=()
}
trap 'stop_started; rm -rf "$work"' EXIT

# progman_of PREFIX: the ids of the Program Managers serving that prefix (the
# launcher starts one detached; the prefix is a folder of our own).
progman_of() { pgrep -x -f "$bin/progman --prefix $1" || true; }

# start_progman PREFIX: one of our own, waited for until it answers.
start_progman() {
  "$bin/progman" --prefix "$1" </dev/null >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 200); do [ -S "$1/progman.sock" ] && return; sleep 0.01; done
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

# timed OUT CMD...: appends "seconds peak-KiB" of the whole command to OUT.
timed() {
  local out=$1; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" </dev/null >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( end - start )) $(cat "$work/rss")" >> "$out"
}

# One size: RUNS pairs of (fresh install, cp -r), Program Manager already running.
measure_size() {
  local n=$1 dir=$work/n$n
  make_product "$dir/product" "$n" 4096
  make_script "$dir/install.inf" "$n"
  "$bin/mkdist" "$dir/product" "$dir/install.inf" "$dir/dist" >/dev/null
  mkdir -m 700 "$dir/prefix"
  start_progman "$dir/prefix"
  for ((r = 0; r < runs + 1; r++)); do # the first pair warms up and is not counted
    rm -rf "$dir/prefix/drive_c/bench" "$dir/copy"
    [ "$r" -eq 0 ] && out=/dev/null || out=$dir/install.txt
    timed "$out" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench' "$dir/dist/disk1"
    cmp -s "$dir/product/f00000.dat" "$dir/prefix/drive_c/bench/f00000.dat"
    [ "$r" -eq 0 ] && out=/dev/null || out=$dir/copy.txt
    timed "$out" cp -r "$dir/product" "$dir/copy"
    rm -rf "$dir/prefix/drive_c/bench" "$dir/prefix/installations"
    [ "$r" -eq 0 ] && out=/dev/null || out=$dir/norecord.txt
    CORVANE_NO_RECORD=1 timed "$out" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench' "$dir/dist/disk1"
    rm -rf "$dir/prefix/installations"
  done
  stop_started
  rm -rf "$dir/product" "$dir/dist" "$dir/copy" "$dir/prefix"
}

# Start-up: corvsetup of a distribution with no file, from its start to its
# end, with a Program Manager already running ("warm") and with none, so
# that the launcher starts one ("first").
measure_startup() {
  local dir=$work/startup
  mkdir -p "$dir/disk"
  printf '[Def]\r\ndefdir=bench\r\n[Files]\r\n' > "$dir/disk/install.inf"
  for ((r = 0; r < runs + 1; r++)); do
    rm -rf "$dir/prefix"
    [ "$r" -eq 0 ] && out=/dev/null || out=$dir/first.txt
    timed "$out" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench' "$dir/disk"
    [ "$r" -eq 0 ] && out=/dev/null || out=$dir/warm.txt
    timed "$out" "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench2' "$dir/disk"
    for pid in $(progman_of "$dir/prefix"); do kill "$pid"; done
  done
}

measure_startup
for n in $sizes; do measure_size "$n"; done

python3 - "$work" "$sizes" <<'PY'
import statistics, sys
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split()]
def rows(path):
    return [tuple(int(v) for v in line.split()) for line in open(path)]
def mr(values, fmt):
    return f"{fmt(statistics.median(values))} [{fmt(min(values))}–{fmt(max(values))}]"
sec = lambda v: f"{v:.3f}"
rat = lambda v: f"{v:.2f}"
first, warm = rows(f"{work}/startup/first.txt"), rows(f"{work}/startup/warm.txt")
startup = statistics.median(w[0] for w in warm) / 1e9
print("Start-up, a distribution of no file (seconds, median [min–max]):")
print(f"  Program Manager running:  {mr([w[0] / 1e9 for w in warm], sec)}")
print(f"  none running (first run): {mr([f[0] / 1e9 for f in first], sec)}")
print(f"  ratio first/running:      {mr([f[0] / w[0] for f, w in zip(first, warm)], rat)}")
print()
print("| files | install s | cp -r s | install / cp -r | (install − start-up) / cp -r | ms per file | peak RSS MiB |")
print("|---:|---:|---:|---:|---:|---:|---:|")
medians = {}
for n in sizes:
    inst, cp = rows(f"{work}/n{n}/install.txt"), rows(f"{work}/n{n}/copy.txt")
    it, ct = [i[0] / 1e9 for i in inst], [c[0] / 1e9 for c in cp]
    medians[n] = statistics.median(it)
    print(f"| {n} | {mr(it, sec)} | {mr(ct, sec)} | {mr([i / c for i, c in zip(it, ct)], rat)} "
          f"| {mr([(i - startup) / c for i, c in zip(it, ct)], rat)} | {mr([1000 * i / n for i in it], sec)} "
          f"| {mr([i[1] / 1024 for i in inst], lambda v: f'{v:.1f}')} |")
print()
print("| files | install s | without the record s | record's share of the install | record µs per file |")
print("|---:|---:|---:|---:|---:|")
for n in sizes:
    inst, bare = rows(f"{work}/n{n}/install.txt"), rows(f"{work}/n{n}/norecord.txt")
    it, bt = [i[0] / 1e9 for i in inst], [b[0] / 1e9 for b in bare]
    print(f"| {n} | {mr(it, sec)} | {mr(bt, sec)} | {mr([(i - b) / i for i, b in zip(it, bt)], lambda v: f'{100 * v:.1f} %')} "
          f"| {mr([1e6 * (i - b) / n for i, b in zip(it, bt)], lambda v: f'{v:.1f}')} |")
def marginal(a, b):
    return 1e6 * (medians[b] - medians[a]) / (b - a)
if {500, 2000, 10000, 20000} <= set(sizes):
    low, high = marginal(500, 2000), marginal(10000, 20000)
    print()
    print(f"Marginal cost per file: {low:.1f} µs from 500 to 2,000 files, {high:.1f} µs from 10,000 to 20,000 "
          f"(ratio {high / low:.2f})")
PY
