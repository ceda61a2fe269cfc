#!/usr/bin/env bash
# How `tonescan batch` scales with worker processes: an archive of 15 recordings (five each of
# 10, 20 and 30 minutes, the benchmark recording repeated; FLAC at 22050 Hz with DTMF digits, a
# squelch tone and noise) decoded in both modes with -j 1, 2, 4, 8 and 15, beside the longest
# file decoded alone. Wall time is the batch process's own; CPU is its own plus its workers'
# (wait4 on its pid).
# Usage: tools/bench_batch.sh [BUILD_DIR]   (default build/bench). JOBS="1 2 4 8 15" sets the -j
# values, REPEATS (1) how often each is run; the fastest counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
jobs=${JOBS:-1 2 4 8 15}
repeats=${REPEATS:-1}
measure="python3 $root/tools/bench_measure.py"
source "$root/tools/bench_recording.sh"

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${TONESCAN_JOBS:-6}" --target tonescan >/dev/null
tonescan=$build/tonescan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_recording "$work"
mkdir -p "$work/archive"
for n in 1 2 3; do
  sox "$work/recording.wav" "$work/long$n.flac" repeat $((n - 1))
  for k in 1 2 3 4 5; do ln -s "../long$n.flac" "$work/archive/take$n-$k.flac"; done
done

best() {  # run the batch REPEATS times, print the line of the fastest
  local line fastest=""
  for _ in $(seq "$repeats"); do
    line=$($measure run --cwd "$work" -- "$tonescan" batch -o "$work/report.csv" "$@")
    if [ -z "$fastest" ] || python3 -c "import sys; sys.exit(0 if ${line##*wall=} < ${fastest##*wall=} else 1)" 2>/dev/null; then
      fastest=$line
    fi
  done
  echo "$fastest"
}
value() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

alone=$(best -j 1 "$work/long3.flac")
alone_wall=$(value "$alone" wall)
audio_hours=$(python3 -c "print(f'{15 * 20 / 60:.2f}')")
echo "tonescan batch, 15 files ($audio_hours h of audio), --mode both, on $(nproc) cores"
echo "longest file (30 min) alone: ${alone_wall} s"
printf '| -j | wall s | CPU s | speed-up | x real time |\n|---|---|---|---|---|\n'
first=""
for j in $jobs; do
  line=$(best -j "$j" "$work/archive")
  wall=$(value "$line" wall)
  cpu=$(value "$line" cpu)
  [ -n "$first" ] || first=$wall
  python3 -c "print(f'| $j | {$wall:.2f} | {$cpu:.2f} | {$first / $wall:.1f} | {15 * 20 * 60 / $wall:.0f} |')"
done
