#!/usr/bin/env bash
# Builds, then installs the sample distribution (build/examples/disk1 and
# disk2) into the default prefix (or the one given with --prefix DIR).
#   With a display: the setup program's windows on screen, as a user meets them.
#   Without one: the same installation unattended and offscreen, with its log
#   kept as <prefix>/run-sample.log, and a summary on standard output: the
#   files installed, the Program Manager group and its items, and the exit
#   status; after a refusal, that nothing was installed.
# The build says nothing unless it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${CORVANE_PREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/corvane}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --prefix) [ $((i + 1)) -lt ${#args[@]} ] && prefix=${args[i + 1]} ;;
    --prefix=*) prefix=${args[i]#--prefix=} ;;
  esac
done

# The build's own output only when it fails.
build_output=$(mktemp -t run-sample-build.XXXXXX)
trap 'rm -f "$build_output"' EXIT
if ! scripts/build.sh >"$build_output" 2>&1; then
  cat "$build_output" >&2
  echo "run-sample: the build failed" >&2
  exit 1
fi

disks=(build/examples/disk1 build/examples/disk2)
for arg in "$@"; do
  case "$arg" in
    -h|--help|--version) exec build/bin/corvsetup "$@" ;;
  esac
done
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/corvsetup "$@" "${disks[@]}"
fi

echo "run-sample: no display, so the sample is installed unattended and offscreen (the windows need a desktop)."
log=$prefix/run-sample.log
if [ -e "$log" ]; then rm -f "$log"; fi
status=0
QT_QPA_PLATFORM=offscreen build/bin/corvsetup "$@" --log "$log" --unattended --overwrite all "${disks[@]}" \
  </dev/null || status=$?

# The names of the exit statuses, as the README's table and the outcome line give them.
names=("completed" "run-time error" "refused at start-up" "cancelled" "incomplete distribution"
       "completed with errors" "unanswered question" "another installation is running")
name=${names[status]:-unknown}

echo
echo "Prefix: $prefix"
if [ "$status" -ne 0 ] && [ "$status" -ne 4 ] && [ "$status" -ne 5 ]; then
  echo "nothing was installed: status $status ($name)"
  [ -s "$log" ] && echo "The log: $log"
  exit "$status"
fi
if grep -q 'window shown: Warn' "$log"; then
  echo "The files were already there (an earlier run): the overwrite question was answered Yes to All."
fi
echo "Files installed:"
sed -n 's/^.* file installed: .* -> \(.*\), \([0-9]*\) bytes$/  \1  \2 bytes/p' "$log"
sed -n 's/^.* file not installed: \(.*\)$/  not installed: \1/p' "$log"
group=$(sed -n 's/^defgroup *= *\(.*\)\r\{0,1\}$/\1/p' build/examples/disk1/install.inf | tr -d '\r' | head -n 1)
echo "Program Manager group \"$group\":"
build/bin/progman --prefix "$prefix" --list 2>/dev/null | awk -F'\t' -v group="$group" '
  $1 == "Group" { inside = ($2 == group); next }
  inside && $1 == "Item" { printf "  %s  (%s)\n", $3, $2 }'
echo "Exit status: $status ($name; see the README's table); the log: $log"
exit "$status"
