#!/usr/bin/env bash
# The expansion goals, on a tmpfs and on a disk file system: whole-process
# timings of `szdd expand` of a half-text, half-random sample compressed by
# Debian's mscompress, paired (ours, then the peer, RUNS times after one
# warm-up pair) with `cp` of the uncompressed file and with libmspack
# (bench/mspack_expand), each output checked byte for byte; the peak memory at
# two sample sizes, to show it flat. szdd fsyncs its output before naming it:
# on a disk each peer is followed by `sync OUT` (an fsync) inside its timing. Debian's msexpand reads and writes a
# byte per system call, so it is paired on a small sample (MSEXPAND_MIB) and
# shown for scale, not as a goal.
#
# usage: bench/lz_compare.sh [BUILD_DIR]      (default: build)
#   RUNS=N (default 5)  SIZE_MIB=N (default 64)  SMALL_MIB=N (default 8: the memory check)
#   MSEXPAND_MIB=N (default 1; 0 leaves it out)
#   TMPFS_DIR=DIR (default /dev/shm)  DISK_DIR=DIR (default BUILD_DIR)  ONLY="tmpfs disk"
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
benchbin=$(cd "$build/bench/bin" && pwd)
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-64}
small_mib=${SMALL_MIB:-8}
msexpand_mib=${MSEXPAND_MIB:-1}
only=${ONLY:-tmpfs disk}
tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-$build}

[ -x "$bin/szdd" ] || { echo "lz_compare: $bin/szdd is missing: build first" >&2; exit 2; }
for program in lz_sample mspack_expand; do
  [ -x "$benchbin/$program" ] || { echo "lz_compare: $benchbin/$program is missing: build first" >&2; exit 2; }
done
for tool in mscompress msexpand; do
  command -v $tool >/dev/null || { echo "lz_compare: $tool is missing (package mscompress)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "lz_compare: /usr/bin/time is missing (package time)" >&2; exit 2; }

results=$(mktemp -d)
cut -d' ' -f1-3 /proc/loadavg > "$results/load"
works=()
trap 'rm -rf "$results" "${works[@]}"' EXIT

# sample WORK NAME MIB: NAME.bin and its mscompress form NAME.bin_
sample() {
  "$benchbin/lz_sample" "$1/$2.bin" "$3" half
  (cd "$1" && mscompress "$2.bin" >/dev/null)
}

# timed RESULT EXPECTED OUT SYNC COMMAND...: appends "nanoseconds peak-KiB";
# checks OUT. SYNC=yes: the command is followed by `sync OUT` (an fsync of
# the file) inside the timing.
timed() {
  local result=$1 expected=$2 out=$3 then_sync=$4
  shift 4
  rm -f "$out"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$results/rss" "$@"
  [ "$then_sync" = yes ] && sync "$out"
  end=$(date +%s%N)
  cmp -s "$expected" "$out" || { echo "lz_compare: $* gave wrong output" >&2; exit 1; }
  echo "$((end - start)) $(tail -n 1 "$results/rss")" >> "$result"
}

# pair FS NAME WORK SAMPLE PEER_COMMAND...: ours and the peer in turn. `szdd`
# puts its output on disk before it names it (fsync), as every file the
# program writes; on a disk the peer is followed by an fsync of its output
# too (on a tmpfs an fsync does nothing, and the peer runs alone).
pair() {
  local fs=$1 name=$2 work=$3 expected=$3/$4.bin
  shift 4
  local peer_sync=no
  [ "$fs" = disk ] && peer_sync=yes
  for ((r = 0; r <= runs; r++)); do
    local ours=$results/$fs.$name.ours peer=$results/$fs.$name.peer
    [ "$r" -eq 0 ] && ours=/dev/null peer=/dev/null
    timed "$ours" "$expected" "$work/out" no "$bin/szdd" expand "${expected}_" "$work/out"
    timed "$peer" "$expected" "$work/out" "$peer_sync" "$@"
  done
}

for fs in $only; do
  base=$([ "$fs" = tmpfs ] && echo "$tmpfs_dir" || echo "$disk_dir")
  type=$(stat -f -c %T "$base")
  if [ "$fs" = tmpfs ] && [ "$type" != tmpfs ]; then echo "lz_compare: $base is $type, not tmpfs" >&2; exit 2; fi
  if [ "$fs" = disk ] && [ "$type" = tmpfs ]; then echo "lz_compare: $base is a tmpfs, not a disk" >&2; exit 2; fi
  work=$(mktemp -d "$base/lz-compare.XXXXXX")
  works+=("$work")
  echo "$fs: $base ($type)" >> "$results/where"
  sample "$work" big "$size_mib"
  stat -c %s "$work/big.bin_" > "$results/packed"
  pair "$fs" cp "$work" big cp "$work/big.bin" "$work/out"
  pair "$fs" libmspack "$work" big "$benchbin/mspack_expand" "$work/big.bin_" "$work/out"
  sample "$work" small "$small_mib"
  for ((r = 0; r <= runs; r++)); do
    timed "$results/$fs.small" "$work/small.bin" "$work/out" no "$bin/szdd" expand "$work/small.bin_" "$work/out"
  done
  if [ "$msexpand_mib" -gt 0 ]; then
    sample "$work" tiny "$msexpand_mib"
    runs_saved=$runs
    runs=$(( runs < 3 ? runs : 3 ))
    pair "$fs" msexpand "$work" tiny sh -c 'exec msexpand < "$1" > "$2"' sh "$work/tiny.bin_" "$work/out"
    runs=$runs_saved
  fi
  rm -rf "$work"
done

CORV_BENCH_MACHINE=$(python3 "$(dirname "$0")/machine.py") python3 - "$results" "$size_mib" "$small_mib" "$msexpand_mib" "$runs" "$only" <<'PY'
import os, statistics, sys
results, size, small, tiny, runs, systems = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
    sys.argv[5], sys.argv[6].split()
def rows(name):
    return [tuple(int(v) for v in line.split()) for line in open(f"{results}/{name}")]
def mr(values, fmt="{:.3f}"):
    return f"{fmt.format(statistics.median(values))} [{fmt.format(min(values))}–{fmt.format(max(values))}]"
def machine():
    return os.environ["CORV_BENCH_MACHINE"]  # bench/machine.py, read before the runs
packed = int(open(f"{results}/packed").read())
print(f"Machine: {machine()}")
print(open(f"{results}/where").read().rstrip())
print(f"Sample: {size} MiB, half text and half random bytes in 64 KiB blocks, compressed by mscompress "
      f"to {packed} bytes")
print("Commands: ours  szdd expand big.bin_ out   (it fsyncs its output before naming it)")
print("          peers cp big.bin out;  mspack_expand big.bin_ out (libmspack);  "
      f"msexpand < tiny.bin_ > out ({tiny} MiB sample)")
print("          on disk each peer is followed by `sync out` (an fsync of its output) inside its timing")
print(f"Pairs: {runs} counted after one warm-up pair (msexpand: at most 3); median [min–max] over the pairs")
print(f"Load average (1, 5, 15 min) at the start: {open(f'{results}/load').read().strip()}; at the end: "
      f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
print()
goals = {"cp": {"tmpfs": 1.3, "disk": 2.0}, "libmspack": {"tmpfs": 0.05, "disk": 0.05}}
print("| figure | " + " | ".join(systems) + " | goal | met |")
print("|---|" + "---:|" * len(systems) + "---|---|")
for name, label in (("cp", "expansion, ours / `cp`"), ("libmspack", "expansion, ours / libmspack")):
    text, verdict = [], []
    for fs in systems:
        ratios = [o[0] / p[0] for o, p in zip(rows(f"{fs}.{name}.ours"), rows(f"{fs}.{name}.peer"))]
        text.append(mr(ratios, "{:.3g}"))
        verdict.append(f"{fs}: {'met' if statistics.median(ratios) <= goals[name][fs] else 'missed'}")
    target = ", ".join(f"≤ {goals[name][fs]} {fs}" for fs in systems)
    print(f"| {label} | " + " | ".join(text) + f" | {target} | {', '.join(verdict)} |")
text, verdict = [], []
for fs in systems:
    big = statistics.median(o[1] for o in rows(f"{fs}.cp.ours")) / 1024
    little = statistics.median(o[1] for o in rows(f"{fs}.small")) / 1024
    text.append(f"{big - little:+.1f} MiB ({little:.1f} at {small} MiB, {big:.1f} at {size} MiB)")
    verdict.append(f"{fs}: {'met' if big - little <= 0.5 else 'missed'}")
print(f"| peak memory, {size} MiB against {small} MiB | " + " | ".join(text) + " | flat (≤ 0.5 MiB more) | "
      + ", ".join(verdict) + " |")
print()
print("Seconds and peak memory, median [min–max]:")
print("| file system | peer | ours s | peer s | ours / peer | ours peak MiB | peer peak MiB |")
print("|---|---|---:|---:|---:|---:|---:|")
for fs in systems:
    for name, label in (("cp", "`cp`"), ("libmspack", "libmspack"), ("msexpand", f"msexpand ({tiny} MiB)")):
        if not os.path.exists(f"{results}/{fs}.{name}.ours"):
            continue
        ours, peer = rows(f"{fs}.{name}.ours"), rows(f"{fs}.{name}.peer")
        print(f"| {fs} | {label} | {mr([o[0] / 1e9 for o in ours])} | {mr([p[0] / 1e9 for p in peer])} "
              f"| {mr([o[0] / p[0] for o, p in zip(ours, peer)], '{:.4g}')} "
              f"| {mr([o[1] / 1024 for o in ours], '{:.1f}')} | {mr([p[1] / 1024 for p in peer], '{:.1f}')} |")
PY
