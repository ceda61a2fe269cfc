#!/usr/bin/env bash
# The soak test: one hour of virtual time on the whole program (random keys, a changing input,
# the screen tables checked after every pass, flat memory, normal shutdown) in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the default test run.
# Usage: tools/soak.sh [BUILD_DIR]   SOAK_SECONDS (default 3600) and SOAK_SEED (default 1) vary it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/soak}")
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONESCAN_SANITIZE=ON -DTONESCAN_BENCH=OFF >/dev/null
cmake --build "$build" -j "${TONESCAN_JOBS:-$(nproc)}" --target tonescan_tests >/dev/null
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$build/tonescan_tests" --gtest_also_run_disabled_tests --gtest_filter='Soak.*'
