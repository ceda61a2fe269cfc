#!/usr/bin/env bash
# Builds tonescan and runs the whole test suite in three builds: gcc, clang, and clang with
# AddressSanitizer and UndefinedBehaviorSanitizer (halting on the first report); in between, the
# Debian package's checks, a short run of every fuzz target and the aarch64 build with the whole
# suite under qemu-user (where this machine can run it). Every part runs even when one fails; the
# last line is the verdict for all of them together: "N passed, N failed".
# TONESCAN_JOBS: build and test jobs (default: the cores there are).
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh
bash tools/setup.sh test || exit 1
passed=0
failed=0

# Counts one build's tests from ctest's closing line; a build that fails counts as one failure.
run_suite() {
  local dir=$1; shift
  if ! cmake -S . -B "$dir" -DTONESCAN_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
    echo "== $dir: the build failed"
    failed=$((failed + 1))
    return
  fi
  local log=$dir/ctest.log
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  local summary
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    echo "== $dir: ctest gave no result"
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

echo "== gcc build"
CC=gcc CXX=g++ run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Counts the lines of a part that checks things one by one: "NAME ok" or "NAME FAILED"; a part
# that fails without naming a check counts as one failure.
count_checks() {
  local log=$1 status=$2
  local ok bad
  ok=$(grep -cE ' ok$' "$log")
  bad=$(grep -cE 'FAILED' "$log")
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
}

mkdir -p build
echo "== the Debian package (tools/package.sh), its files, metadata and packaged program"
package_log=build/package-test.log
bash tests/package/package_test.sh 2>&1 | tee "$package_log"
count_checks "$package_log" "${PIPESTATUS[0]}"
echo "== clang build"
CC=clang CXX=clang++ run_suite build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONESCAN_BENCH=OFF
echo "== fuzz targets, a short run each (tools/fuzz.sh runs them longer)"
fuzz_log=build/fuzz.log
FUZZ_SECONDS=${FUZZ_SECONDS:-10} bash tools/fuzz.sh build/fuzz 2>&1 | tee "$fuzz_log"
count_checks "$fuzz_log" "${PIPESTATUS[0]}"
echo "== aarch64: the cross build and the whole suite under qemu-user (tools/test-arm64.sh)"
arm_log=build/arm64.log
bash tools/test-arm64.sh 2>&1 | tee "$arm_log"
arm_status=${PIPESTATUS[0]}
if [ "$arm_status" -eq 77 ]; then
  echo "== aarch64: cannot run on this machine (above), not counted"
else
  arm_summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$arm_log" | tail -1)
  if [ -z "$arm_summary" ]; then
    failed=$((failed + 1))
  else
    passed=$((passed + ${arm_summary%% passed*}))
    arm_bad=${arm_summary##*, }
    failed=$((failed + ${arm_bad%% failed}))
  fi
fi
echo "== clang sanitizer build (address, undefined, float-cast-overflow)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
CC=clang CXX=clang++ run_suite build/sanitize-clang -DCMAKE_BUILD_TYPE=Debug -DTONESCAN_SANITIZE=ON -DTONESCAN_BENCH=OFF

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
