#!/usr/bin/env bash
# Measures the DTMF receivers on recordings made here: the conditions of 64 digits, white noise,
# a simulated FM channel, and over half an hour of synthetic speech in several voices and speeds.
#
#   eval/dtmf_eval.sh BUILD_FOLDER WORK_FOLDER
#
# BUILD_FOLDER is a build configured with -DTONESCAN_EVAL=ON (its dtmf_recordings,
# dtmf_receivers and tonescan); WORK_FOLDER receives the recordings and the results. Needs
# espeak-ng, sox and SpanDSP (tools/setup.sh installs them).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/recordings" "$work/speech"
cd "$work"

# Speech: the talk in sixteen voices, each at three speeds, about 35 minutes.
speak() {  # TEXT_FILE OUT VOICE...
  local text=$1 out=$2
  shift 2
  local parts=()
  for voice in "$@"; do
    for speed in 130 175 220; do
      local part="speech/part-${voice//[+]/_}-$speed.wav"
      [ -s "$part" ] || espeak-ng -v "$voice" -s "$speed" -f "$text" -w "$part"
      parts+=("$part")
    done
  done
  sox "${parts[@]}" -r 22050 -c 1 "$out" norm -1
}
[ -s recordings/speech.wav ] || speak "$here/talk.txt" recordings/speech.wav \
  en-us en-gb+m3 en-gb-scotland+f2 en-029+m5 en-us+f4 en-gb-x-rp+m7 de+f1 fr+m2 es+f3 nl+m4 it+f5 \
  en-us+klatt en-gb+klatt2 pl+m1 sv+f2 pt+m6
: > recordings/speech.expect
[ -s speech/fm.wav ] || speak "$here/talk_fm.txt" speech/fm.wav en-us+m1 en-gb+f3
[ -s recordings/fm_cnr_12.wav ] || "$build/dtmf_recordings" recordings speech/fm.wav

"$build/dtmf_receivers" recordings/*.wav > receivers.tsv
python3 "$here/dtmf_score.py" recordings receivers.tsv > receivers.txt

rm -f report.csv report.csv.journal
"$build/tonescan" batch --mode dtmf -o report.csv recordings > batch.txt
python3 "$here/dtmf_score.py" recordings report.csv > batch-score.txt
cat receivers.txt batch-score.txt
