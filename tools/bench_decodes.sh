#!/usr/bin/env bash
# For a change to the rate conversion, which changes the samples: checks that two tonescan
# binaries decode the same digits and squelch tones at the same times. Both drivers, DTMF mode on
# the benchmark recording and CTCSS mode on it and on a recording of ten tones, each at 22050,
# 44100 and 48000 Hz; the logs are compared byte for byte.
#   bash tools/bench_decodes.sh OLD_BINARY NEW_BINARY [KEEP_DIR]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY [KEEP_DIR]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
source "$root/tools/bench_recording.sh"

make_recording "$work"
make_rates "$work"
cp "$work/recording.wav" "$work/recording22050.wav"
for rate in 22050 44100 48000; do make_ctcss_recording "$work" "$rate"; done

decode() {  # binary out-dir input keys driver
  mkdir -p "$2"
  (cd "$2" && env TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none TONESCAN_CLOCK=2026-01-01T00:00:00 \
    TONESCAN_INPUT="file:$3" TONESCAN_KEYS="$4" "$1" "$5" >stdout.txt 2>stderr.txt </dev/null || true)
}

failed=0
runs=0
for rate in 22050 44100 48000; do
  for driver in -C0 -C1; do
    for run in "dtmf|recording$rate.wav|D G" "ctcss|recording$rate.wav|T G" "tones|ctcss-$rate.wav|T G"; do
      IFS='|' read -r name input keys <<<"$run"
      dir=$name-$rate$driver
      decode "$old" "$work/old/$dir" "$work/$input" "$keys" "$driver"
      decode "$new" "$work/new/$dir" "$work/$input" "$keys" "$driver"
      runs=$((runs + 1))
      if ! cmp -s "$work/old/$dir/tonescan.log" "$work/new/$dir/tonescan.log"; then
        echo "DIFFERENT: $dir" >&2
        failed=1
      fi
    done
  done
done
[ "$failed" = 0 ] && echo "same: $runs logs of digits and tones identical ($work)"
exit "$failed"
