#!/usr/bin/env bash
# The squelch-tone evaluation: makes the recordings (eval/ctcss_recordings.py: the 50 tones at
# several levels, off nominal, under speech and noise, in other timings; speech, music and noise
# without a tone), decodes them with `tonescan batch --mode ctcss` and scores the report against
# the recordings' truth (eval/ctcss_score.py). Further arguments go to the batch (`--ctcss program`).
# Usage: eval/ctcss_eval.sh TONESCAN [BATCH_ARGS...]   RECORDINGS=DIR keeps (and reuses) the
# recordings there; SEED sets their tone orders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tonescan=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recordings=${RECORDINGS:-$work/recordings}
if [ ! -f "$recordings/tones10.wav" ]; then
  python3 "$root/eval/ctcss_recordings.py" "$recordings" "${SEED:-38}"
fi
"$tonescan" batch --mode ctcss -o "$work/report.csv" "$@" "$recordings" >/dev/null
python3 "$root/eval/ctcss_score.py" "$work/report.csv" "$recordings"
