#!/usr/bin/env bash
# Builds, then installs the sample distribution (build/examples/disk1 and
# disk2) into the default prefix with the setup program's windows on screen.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-sample: the setup program needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  echo "            Run it on a desktop, or under Xvfb: xvfb-run -a scripts/run-sample.sh" >&2
  exit 1
fi
scripts/build.sh
exec build/bin/corvsetup "$@" build/examples/disk1 build/examples/disk2
