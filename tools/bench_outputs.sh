#!/usr/bin/env bash
# What the benchmark runs leave for a user to see, for a before/after check of a change that must
# not change it: each run's exit screenshot, detection log and console output, and for the short
# runs the port trace. Fast mode, so every file is the same from run to run.
# Usage: tools/bench_outputs.sh OUT_DIR [BUILD_DIR] [REFERENCE_DIR]
#   With REFERENCE_DIR, compares OUT_DIR with it byte for byte and fails on any difference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
build=$(realpath -m "${2:-$root/build/bench}")
reference=${3:+$(realpath -m "$3")}
source "$root/tools/bench_recording.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${TONESCAN_JOBS:-6}" --target tonescan >/dev/null
tonescan=$build/tonescan

rm -rf "$out" && mkdir -p "$out/recording"
make_recording "$out/recording"

run() {  # name input keys [extra env...] -- args...
  local name=$1 input=$2 keys=$3 dir=$out/$1
  shift 3
  local env=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  mkdir -p "$dir"
  (cd "$dir" && env TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none \
    TONESCAN_CLOCK=2026-01-01T00:00:00 TONESCAN_INPUT="$input" TONESCAN_KEYS="$keys" \
    TONESCAN_SCREENSHOT="$dir/exit.png" "${env[@]}" "$tonescan" "$@" >stdout.txt 2>stderr.txt </dev/null \
    && echo 0 >status.txt || echo $? >status.txt)
}

file=file:../recording/recording.wav  # relative, so the console output is the same in any folder
run dtmf "$file" "D G"
run ctcss "$file" "T G"
run default "$file" ""
run sb8-8-points "gen:demo" "+20s <Esc>" -- -C0 -S44100 -F8
run sb16-8-points "gen:demo" "+20s <Esc>" -- -C1 -S44100 -F8
run sb8-8-points-traced "gen:demo" "+2s <Esc>" TONESCAN_TRACE=trace.txt -- -C0 -S44100 -F8
run sb16-8-points-traced "gen:demo" "+2s <Esc>" TONESCAN_TRACE=trace.txt -- -C1 -S44100 -F8
run dtmf-traced "gen:demo" "D G +3s <Esc>" TONESCAN_TRACE=trace.txt


[ -z "$reference" ] && exit 0
if diff -r -q -x recording "$reference" "$out"; then
  echo "identical to $reference"
else
  echo "DIFFERENT from $reference" >&2
  exit 1
fi
