#!/usr/bin/env bash
# Builds tonescan and runs every test twice: in the normal build and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (halting on the first report); in between, a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DTONESCAN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== normal build"
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz targets, a short run each (tools/fuzz.sh runs them longer)"
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} bash tools/fuzz.sh build/fuzz
fi
echo "== sanitizer build (address, undefined)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTONESCAN_SANITIZE=ON -DTONESCAN_BENCH=OFF
