#!/usr/bin/env bash
# CPU time per hour of audio of `tonescan batch`, today's binary against this one: an archive
# of 24 files (the benchmark recording, 10 minutes at 22050 Hz with DTMF digits, a squelch tone
# and noise, cut to 2.5, 5 and 10 minutes) and the evaluation's speech, each batch run with -j 4
# in --mode dtmf and --mode both, with each DTMF decoder. CPU is the batch's own and its
# workers' (wait4 on its pid), the fastest of REPEATS (3) runs. DECODER=ctcss measures --mode
# ctcss and --mode both with each --ctcss instead.
#
#   eval/dtmf_cpu.sh OLD_TONESCAN NEW_TONESCAN [SPEECH_WAV]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
speech=${3:+$(realpath "$3")}
repeats=${REPEATS:-3}
decoder=${DECODER:-dtmf}  # or ctcss: the squelch-tone receiver against the program's runs
source "$root/tools/bench_recording.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_recording "$work"
mkdir -p "$work/archive"
for k in $(seq 8); do
  sox "$work/recording.wav" "$work/archive/quarter$k.wav" trim 0 150
  sox "$work/recording.wav" "$work/archive/half$k.flac" trim 0 300
  cp "$work/recording.wav" "$work/archive/whole$k.wav"
done
[ -z "$speech" ] || ln -s "$speech" "$work/archive/speech.wav"
hours=$(python3 - "$work/archive" <<'PY'
import subprocess, sys, os
total = sum(float(subprocess.check_output(["soxi", "-D", os.path.join(sys.argv[1], f)])) for f in os.listdir(sys.argv[1]))
print(total / 3600)
PY
)

cpu() {  # BINARY ARGS...: the lowest CPU seconds of the runs
  local best=""
  for _ in $(seq "$repeats"); do
    rm -f "$work/report.csv" "$work/report.csv.journal"
    local line
    line=$(python3 "$root/tools/bench_measure.py" run --cwd "$work" -- "$@" -o "$work/report.csv" -j 4 "$work/archive")
    local c
    c=$(sed -n 's/.* cpu=\([^ ]*\).*/\1/p' <<<" $line")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $c < $best else 1)"; then best=$c; fi
  done
  echo "$best"
}

printf 'Archive: %.2f h of audio in %d files, -j 4, on %s (%s cores)\n' "$hours" "$(ls "$work/archive" | wc -l)" \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)" "$(nproc)"
printf '| batch | CPU s | CPU s per hour of audio | against today |\n|---|---|---|---|\n'
for mode in $decoder both; do
  base=$(cpu "$old" batch --mode "$mode")
  printf '| today, --mode %s | %.2f | %.3f | 1.00 |\n' "$mode" "$base" "$(python3 -c "print($base / $hours)")"
  for choice in receiver program; do
    c=$(cpu "$new" batch --mode "$mode" --"$decoder" "$choice")
    printf '| --mode %s --%s %s | %.2f | %.3f | %.2f |\n' "$mode" "$decoder" "$choice" "$c" \
      "$(python3 -c "print($c / $hours)")" "$(python3 -c "print($c / $base)")"
  done
done
