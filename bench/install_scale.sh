#!/usr/bin/env bash
# Whole-process timings of unattended installations of generated
# distributions, against `cp -r` of the expanded files as the floor:
#   - N small files (a few KiB each) for several N, to show that the time per
#     file stays flat as the script grows;
#   - 50 large files (4 MiB each).
# Usage: bench/install_scale.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
work=$(mktemp -d)
trap 'pkill -f "$bin/progman" 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# make_product DIR COUNT SIZE: COUNT files of SIZE bytes, text-like so they compress.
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

# make_script FILE COUNT: every entry compressed, all on disk 1, no group.
make_script() {
  {
    printf '[Def]\r\ndefdir=bench\r\n[Files]\r\n'
    for ((i = 0; i < $2; i++)); do printf 'file %d=f%05d.da_,f%05d.dat,1\r\n' $((i + 1)) "$i" "$i"; done
  } > "$1"
}

seconds() { python3 -c 'import sys,time; print(f"{float(sys.argv[1]):.3f}")' "$1"; }

run_case() {
  local name=$1 count=$2 size=$3
  local dir=$work/$name
  make_product "$dir/product" "$count" "$size"
  make_script "$dir/install.inf" "$count"
  "$bin/mkdist" "$dir/product" "$dir/install.inf" "$dir/dist" >/dev/null

  local start end install copy
  start=$(date +%s.%N)
  "$bin/corvsetup" --prefix "$dir/prefix" --unattended --group no --dest 'c:\bench' "$dir/dist/disk1" >/dev/null 2>&1
  end=$(date +%s.%N)
  install=$(python3 -c "print($end - $start)")
  cmp -s "$dir/product/f00000.dat" "$dir/prefix/drive_c/bench/f00000.dat"

  start=$(date +%s.%N)
  cp -r "$dir/product" "$dir/copy"
  end=$(date +%s.%N)
  copy=$(python3 -c "print($end - $start)")
  printf '| %s | %d | %d | %s s | %s s | %s ms |\n' "$name" "$count" "$size" "$(seconds "$install")" \
    "$(seconds "$copy")" "$(python3 -c "print(f'{1000 * $install / $count:.3f}')")"
  rm -rf "$dir"
}

echo "| case | files | bytes each | unattended install | cp -r | install per file |"
echo "|---|---|---|---|---|---|"
run_case small-1000 1000 4096
run_case small-2500 2500 4096
run_case small-5000 5000 4096
run_case large-50 50 $((4 * 1024 * 1024))
