#!/usr/bin/env bash
# Makes the user guide's pictures, docs/screenshots/<window>.png, from real
# runs of the sample distribution on a desktop of its own (Xvfb with the
# openbox window manager, so each window has its title bar): the setup
# program answered by a driver script (unattended/driver.h) that grabs every
# window and box it answers (CORVANE_SCREENSHOTS), in a temporary machine
# with its own Program Manager.
#
#   scripts/screenshots.sh          BUILD_DIR=DIR scripts/screenshots.sh
#
# The first run installs the sample (disclaimer, readme, start-up window,
# install window, disk prompt, final message); the second runs over it and
# meets the overwrite window. Program Manager's window comes last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}

# Bring the build up to date (or make it) so the pictures show today's code.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j"$(nproc)" --target corv_ins progman sample_distribution
elif [ "$build" = build ]; then
  scripts/build.sh
else
  scripts/install-deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target corv_ins progman sample_distribution
fi
bin=$root/$build/bin
disk1=$root/$build/examples/disk1
disk2=$root/$build/examples/disk2

work=$(mktemp -d "${TMPDIR:-/tmp}/corv-screenshots.XXXXXX")
prefix=$work/prefix
progman_pid="" xvfb_pid="" openbox_pid=""
cleanup() {
  for pid in $progman_pid $openbox_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$prefix/drive_c" "$work/run1" "$work/run2"
chmod 700 "$prefix"
printf '[Drives]\na=%s;%s\n' "$disk1" "$disk2" >"$prefix/drives.ini"

# The desktop: Xvfb picks a free display (-displayfd) and says which.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb does not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

export QT_QPA_PLATFORM=offscreen
"$bin/progman" --prefix "$prefix" --offscreen 2>/dev/null &
progman_pid=$!
for _ in $(seq 100); do [ -S "$prefix/progman.sock" ] && break; sleep 0.05; done

# run NAME: corv_ins from the first disk, as the launcher starts it, with the
# driver script on standard input and the pictures in $work/NAME.
run() {
  cat >"$work/$1.answers"
  (cd "$disk1" &&
    QT_QPA_PLATFORM=xcb CORVANE_PREFIX=$prefix CORVANE_DRIVER=$work/$1.answers CORVANE_SCREENSHOTS=$work/$1 \
      CORVANE_LOG=$work/$1.log "$bin/corv_ins" 'A:\') ||
    { echo "screenshots: run $1 ended with status $?; its log: $work/$1.log" >&2; cat "$work/$1.log" >&2; exit 1; }
}

run run1 <<'EOF'
msgbox QUOL Disclaimer -> Yes
form Form1 click Command1
form Install shot Wait
form Install click Option1
form Install click Cmd_Start
always msgbox * -> OK
EOF

run run2 <<'EOF'
msgbox QUOL Disclaimer -> Yes
form Form1 click Command1
form Install click Option1
form Install click Cmd_Start
always form Warn click Cmd_Warn(1)
always msgbox * -> OK
EOF

out=$root/docs/screenshots
mkdir -p "$out"
# keep RUN GRAB NAME: the first picture the driver named GRAB, as NAME.png.
keep() {
  local found
  found=$(find "$work/$1" -name "[0-9][0-9]-$2.png" | sort | head -n 1)
  [ -n "$found" ] || { echo "screenshots: run $1 grabbed no \"$2\"" >&2; exit 1; }
  cp "$found" "$out/$3.png"
  echo "docs/screenshots/$3.png"
}
keep run1 "QUOL Disclaimer" disclaimer
keep run1 Form1 readme
keep run1 Wait startup
keep run1 Install install
keep run1 "Another disk required!" disk-prompt
keep run1 Corvane finished
keep run2 Warn overwrite
"$bin/progman" --prefix "$prefix" --screenshot "$out/progman.png" 2>/dev/null
echo "docs/screenshots/progman.png"
