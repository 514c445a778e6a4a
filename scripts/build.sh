#!/usr/bin/env bash
# Installs what is missing and builds into build/ (binaries in build/bin/).
# Arguments go to cmake's configure (scripts/test.sh: -DCORV_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
