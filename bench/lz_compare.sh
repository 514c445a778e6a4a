#!/usr/bin/env bash
# Whole-process timings of SZDD expansion of a mixed sample compressed by
# Debian's mscompress: `szdd expand` against `cp` of the uncompressed file,
# libmspack (bench/mspack_expand) and Debian's msexpand, in paired runs
# (ours, then the peer, RUNS times after one warm-up pair), each output
# checked byte for byte. msexpand reads and writes a byte per system call, so
# it runs on a smaller sample (MSEXPAND_MIB) and its time is scaled up to the
# size of the others, and said so.
#
# usage: bench/lz_compare.sh [BUILD_DIR]      (default: build)
#   RUNS=N  SIZE_MIB=N (default 64)  MSEXPAND_MIB=N (default 1; 0 leaves it out)
#   WORK=DIR  where the files go (default: a mktemp -d folder; /dev/shm for tmpfs)
set -euo pipefail

build=${1:-build}
bin="$build/bin"
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-64}
msexpand_mib=${MSEXPAND_MIB:-1}

for program in szdd lz_sample mspack_expand; do
  [ -x "$bin/$program" ] || { echo "lz_compare: $bin/$program is missing: build first" >&2; exit 2; }
done
for tool in mscompress msexpand; do
  command -v $tool >/dev/null || { echo "lz_compare: $tool is missing (package mscompress)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "lz_compare: /usr/bin/time is missing (package time)" >&2; exit 2; }

work=$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/lz-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# sample NAME MIB: NAME.bin and its mscompress form NAME.bin_
sample() {
  "$bin/lz_sample" "$work/$1.bin" "$2"
  (cd "$work" && mscompress "$1.bin" >/dev/null)
}

# timed FILE EXPECTED COMMAND...: appends "nanoseconds peak-KiB"; checks $work/out.
timed() {
  local file=$1 expected=$2
  shift 2
  rm -f "$work/out"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@"
  end=$(date +%s%N)
  cmp -s "$expected" "$work/out" || { echo "lz_compare: $* gave wrong output" >&2; exit 1; }
  echo "$((end - start)) $(tail -n 1 "$work/rss")" >> "$file"
}

# pair NAME EXPECTED PEER_COMMAND: ours and the peer in turn.
pair() {
  local name=$1 expected=$2 input=${2}_
  shift 2
  for ((r = 0; r <= runs; r++)); do
    local ours=$work/$name.ours peer=$work/$name.peer
    [ "$r" -eq 0 ] && ours=/dev/null peer=/dev/null
    timed "$ours" "$expected" "$bin/szdd" expand "$input" "$work/out"
    timed "$peer" "$expected" "$@"
  done
}

sample big "$size_mib"
pair cp "$work/big.bin" cp "$work/big.bin" "$work/out"
pair libmspack "$work/big.bin" "$bin/mspack_expand" "$work/big.bin_" "$work/out"
if [ "$msexpand_mib" -gt 0 ]; then
  sample small "$msexpand_mib"
  runs_saved=$runs
  runs=$(( runs < 3 ? runs : 3 ))
  pair msexpand "$work/small.bin" sh -c 'exec msexpand < "$1" > "$2"' sh "$work/small.bin_" "$work/out"
  runs=$runs_saved
fi

python3 - "$work" "$size_mib" "$msexpand_mib" "$(stat -c %s "$work/big.bin_")" <<'PY'
import os, statistics, sys
work, size, small, packed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def rows(name):
    return [tuple(int(v) for v in line.split()) for line in open(f"{work}/{name}")]
def mr(values, fmt="{:.3f}"):
    return f"{fmt.format(statistics.median(values))} [{fmt.format(min(values))}–{fmt.format(max(values))}]"
print(f"Sample: {size} MiB mixed, compressed by mscompress to {packed} bytes; seconds and ratios as median [min–max]")
print()
print("| peer | ours s | peer s | ours / peer | ours peak MiB | peer peak MiB |")
print("|---|---:|---:|---:|---:|---:|")
for name, label in (("cp", "`cp` of the uncompressed file"), ("libmspack", "libmspack (`mspack_expand`)"),
                    ("msexpand", f"Debian `msexpand` (both on a {small} MiB sample)")):
    if not os.path.exists(f"{work}/{name}.ours"):
        continue
    ours, peer = rows(f"{name}.ours"), rows(f"{name}.peer")
    print(f"| {label} | {mr([o[0] / 1e9 for o in ours])} | {mr([p[0] / 1e9 for p in peer])} "
          f"| {mr([o[0] / p[0] for o, p in zip(ours, peer)], '{:.4g}')} "
          f"| {mr([o[1] / 1024 for o in ours], '{:.1f}')} | {mr([p[1] / 1024 for p in peer], '{:.1f}')} |")
if os.path.exists(f"{work}/msexpand.peer"):
    scaled = statistics.median(p[0] for p in rows("msexpand.peer")) / 1e9 * size / small
    print()
    print(f"msexpand scaled from {small} to {size} MiB (its time grows with the bytes): about {scaled:.0f} s")
PY
