#!/usr/bin/env bash
# Builds and runs every test headless: the test suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer for a
# bounded time.
#   scripts/test.sh --quick   the unit and end-to-end tests of build/ only
#                             (and each test program once, shuffled)
set -euo pipefail
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The plain build with the project's warnings as errors.
scripts/build.sh -DCORV_WERROR=ON
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

# Each test program once more, its tests in a random order: a test that
# leans on what an earlier one left fails here. CORV_SHUFFLE_SEED=N runs
# the same orders again. The second local user of the fixture OtherUser is
# made for this stage as ctest makes it.
export CORV_SHUFFLE_SEED=${CORV_SHUFFLE_SEED:-$((RANDOM % 99999 + 1))}
echo "== each test program once in a shuffled order (CORV_SHUFFLE_SEED=$CORV_SHUFFLE_SEED)"
export CORVTEST_OTHER_USER_FILE=$PWD/build/tests/other-user.shuffled
tests/support/other-user.sh create "$CORVTEST_OTHER_USER_FILE"
trap 'tests/support/other-user.sh remove "$CORVTEST_OTHER_USER_FILE"' EXIT
shuffled() { # runs test program $1 shuffled; its whole output only when it fails
  local out
  if out=$(cd build/tests && "$1" --gtest_shuffle --gtest_random_seed="$CORV_SHUFFLE_SEED" --gtest_brief=1 2>&1); then
    echo "passed shuffled: $(basename "$1")"
  else
    printf '%s\nFAILED shuffled: %s\n' "$out" "$(basename "$1")"
    return 1
  fi
}
export -f shuffled
# The programs of the test sources there are now, not whatever an older
# build left in build/tests/bin.
for source in tests/*_test.cpp; do
  printf '%s\n' "$PWD/build/tests/bin/$(basename "$source" .cpp)"
done | xargs -P"$jobs" -I{} bash -c 'shuffled {}'
$quick && exit 0

echo "== the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORV_SANITIZE=ON -DCORV_BENCH=OFF -DCORV_WERROR=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 900)

echo "== fuzzers, ${CORV_FUZZ_SECONDS:-30} seconds each"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCORV_FUZZ=ON \
  -DCORV_BENCH=OFF -DCORV_WERROR=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers
# Each fuzzer grows its corpus in build-fuzz/corpus/NAME and starts from the
# committed seeds in tests/fuzz/seeds/NAME too; libFuzzer writes new inputs
# only into the first folder it is given, so the seeds stay as committed.
for fuzzer in build-fuzz/fuzz/bin/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  echo "-- $name"
  "$fuzzer" -max_total_time="${CORV_FUZZ_SECONDS:-30}" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
done
echo "fuzzers: all ran without a crash"
