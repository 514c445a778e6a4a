#!/usr/bin/env bash
# Whole-process timings of SZDD expansion of a 64 MiB mixed file:
# `szdd expand` against Debian's msexpand, libmspack (bench/mspack_expand) and
# a plain `cp` of the uncompressed file, with each one's peak memory.
#
# usage: bench/lz_compare.sh [BUILD_DIR]      (default: build)
#   RUNS=N           runs of each program, the median is shown (default 5)
#   MSEXPAND_RUNS=N  runs of msexpand, which reads byte by byte (default 1; 0 skips it)
#   SIZE_MIB=N       size of the sample (default 64)
set -euo pipefail

build=${1:-build}
bin="$build/bin"
runs=${RUNS:-5}
msexpand_runs=${MSEXPAND_RUNS:-1}
size_mib=${SIZE_MIB:-64}

for program in szdd lz_sample mspack_expand; do
  [ -x "$bin/$program" ] || { echo "lz_compare: $bin/$program is missing: build first" >&2; exit 2; }
done
command -v msexpand >/dev/null || { echo "lz_compare: msexpand is missing (package mscompress)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "lz_compare: /usr/bin/time is missing (package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/lz_sample" "$work/sample.bin" "$size_mib"
"$bin/szdd" compress "$work/sample.bin" "$work/sample.bi_"

# measure NAME RUNS COMMAND...: the command writes $work/out; prints
# "NAME | median seconds | MiB/s | peak RSS MiB".
measure() {
  local name=$1 count=$2
  shift 2
  local times=() peak=0
  for ((i = 0; i < count; i++)); do
    rm -f "$work/out"
    local start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$@"
    local end=$EPOCHREALTIME
    cmp -s "$work/sample.bin" "$work/out" || { echo "lz_compare: $name gave wrong output" >&2; exit 1; }
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
    local rss
    rss=$(tail -n 1 "$work/rss")
    ((rss > peak)) && peak=$rss
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  awk -v n="$name" -v t="$median" -v s="$size_mib" -v p="$peak" \
    'BEGIN { printf "| %-22s | %9.3f | %8.0f | %8.1f |\n", n, t, s / t, p / 1024 }'
}

echo "Sample: $size_mib MiB mixed, compressed to $(stat -c %s "$work/sample.bi_") bytes; median of $runs runs (msexpand: $msexpand_runs)"
echo
echo "| program                | seconds   | MiB/s    | peak MiB |"
echo "|------------------------|-----------|----------|----------|"
measure "szdd expand" "$runs" "$bin/szdd" expand "$work/sample.bi_" "$work/out"
measure "libmspack" "$runs" "$bin/mspack_expand" "$work/sample.bi_" "$work/out"
((msexpand_runs == 0)) || measure "msexpand" "$msexpand_runs" sh -c 'exec msexpand < "$1" > "$2"' sh "$work/sample.bi_" "$work/out"
measure "cp (uncompressed)" "$runs" cp "$work/sample.bin" "$work/out"
