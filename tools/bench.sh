#!/usr/bin/env bash
# Whole-program measurements, printed as one table:
#   - throughput (seconds of audio per CPU second) on a 10-minute 22050 Hz recording with DTMF
#     digits, a CTCSS tone and noise: tonescan in DTMF mode, in CTCSS mode and at the default
#     settings, and multimon-ng's DTMF decoder on the same audio;
#   - CPU use of an idle analyser in realtime mode with a window (under Xvfb), and peak memory.
# Usage: tools/bench.sh [BUILD_DIR]   (default build/bench). IDLE_SECONDS (30) sets the idle window,
# REPEATS (3) how often each throughput run is made; the fastest counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
idle_seconds=${IDLE_SECONDS:-30}
repeats=${REPEATS:-3}
measure="python3 $root/tools/bench_measure.py"

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tonescan >/dev/null
tonescan=$build/tonescan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- The recording: every 5 s the sixteen digits (100 ms tone, 100 ms pause), then 1.8 s of
# quiet, under a 100.0 Hz squelch tone and a noise floor.
make_recording() {
  local rows=(697 697 697 697 770 770 770 770 852 852 852 852 941 941 941 941)
  local cols=(1209 1336 1477 1633 1209 1336 1477 1633 1209 1336 1477 1633 1209 1336 1477 1633)
  local parts=() i
  for i in "${!rows[@]}"; do
    sox -n -r 22050 -b 16 -c 1 "$work/digit$i.wav" synth 0.1 sine "${rows[$i]}" synth 0.1 sine mix "${cols[$i]}" \
      gain -n -9 pad 0 0.1
    parts+=("$work/digit$i.wav")
  done
  sox "${parts[@]}" "$work/block.wav" pad 0 1.8
  sox "$work/block.wav" "$work/digits.wav" repeat 119
  sox -n -r 22050 -b 16 -c 1 "$work/ctcss.wav" synth 600 sine 100 gain -n -20
  sox -n -r 22050 -b 16 -c 1 "$work/noise.wav" synth 600 whitenoise gain -n -46
  sox -m -v 1 "$work/digits.wav" -v 1 "$work/ctcss.wav" -v 1 "$work/noise.wav" -b 16 "$work/recording.wav" trim 0 600
  sox "$work/recording.wav" -t raw -e signed-integer -b 16 -c 1 -r 22050 "$work/recording.raw"
}

# --- One line of key=value pairs per run, kept by name: of repeated runs the one that took the
# least CPU.
declare -A result
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" ${result[$1]:-}"; }
keep() {
  local old
  old=$(field "$1" cpu)
  if [ -z "$old" ] || python3 -c "import sys; sys.exit(0 if $(sed -n 's/.* cpu=\([^ ]*\).*/\1/p' <<<" $2") < $old else 1)"; then
    result[$1]=$2
  fi
}

run_tonescan() {  # name keys
  local dir=$work/$1 i
  for i in $(seq "$repeats"); do
    rm -rf "$dir" && mkdir -p "$dir"
    keep "$1" "$($measure run --cwd "$dir" --stdout "$dir/out.txt" \
      --env TONESCAN_SPEED=fast --env TONESCAN_DISPLAY=none --env TONESCAN_OUTPUT=none \
      --env "TONESCAN_INPUT=file:$work/recording.wav" --env "TONESCAN_KEYS=$2" -- "$tonescan")"
  done
}

# Digits in the log's DTMF records: the characters between the quotes.
logged_digits() { [ -f "$1" ] && tr -d '\r' <"$1" | sed -n "s/.* - '\([^']*\)'\?$/\1/p" | tr -d '\n' | wc -c || echo 0; }
logged_tones() { [ -f "$1" ] && grep -c ' Hz' "$1" || echo 0; }

echo "making the 10-minute recording..." >&2
make_recording
audio_seconds=$(soxi -D "$work/recording.wav")

echo "tonescan, DTMF mode..." >&2
run_tonescan dtmf "D G"
echo "tonescan, CTCSS mode..." >&2
run_tonescan ctcss "T G"
echo "tonescan, default settings..." >&2
run_tonescan default ""
echo "multimon-ng, DTMF..." >&2
for i in $(seq "$repeats"); do
  keep multimon "$($measure run --stdout "$work/multimon.txt" -- multimon-ng -q -t raw -a DTMF "$work/recording.raw")"
done

echo "tonescan, idle in realtime mode for ${idle_seconds} s under Xvfb..." >&2
mkdir -p "$work/idle"
keep idle "$(xvfb-run -a -s '-screen 0 1280x1024x24' $measure idle --warmup 5 --window "$idle_seconds" --cwd "$work/idle" \
  --env TONESCAN_SPEED=realtime --env TONESCAN_DISPLAY=window --env TONESCAN_OUTPUT=none \
  --env TONESCAN_INPUT=gen:demo --env "TONESCAN_KEYS=+$((idle_seconds + 8))s <Esc>" -- "$tonescan")"

# --- The table.
rate() { [ -n "$1" ] && python3 -c "print(f'{$audio_seconds / max($1, 1e-9):.0f}')" || echo "-"; }
ratio() { [ "$1" != - ] && python3 -c "print(f'{$1 / $2:.2f}')" || echo "-"; }
mm_rate=$(rate "$(field multimon cpu)")
row() {  # label name target detected
  local cpu r
  cpu=$(field "$2" cpu)
  r=$(rate "$cpu")
  printf '%-28s %9s %12s %9s %10s  %s\n' "$1" "${cpu:-failed}" "${r}x" "$(ratio "$r" "$mm_rate")" "$4" "$3"
}
status_note() { [ "$(field "$1" status)" = 0 ] || echo " (exit status $(field "$1" status))"; }

echo
printf 'Audio: %.0f s at 22050 Hz, 16-bit mono; 1920 DTMF digits, CTCSS 100.0 Hz throughout.\n' "$audio_seconds"
printf '%-28s %9s %12s %9s %10s  %s\n' "run" "CPU s" "audio/CPU" "vs mm-ng" "detected" "target"
row "multimon-ng -a DTMF" multimon "(peer)" "$(grep -c '^DTMF:' "$work/multimon.txt" || true) digits"
row "tonescan DTMF mode$(status_note dtmf)" dtmf ">= 2x multimon-ng" "$(logged_digits "$work/dtmf/tonescan.log") digits"
row "tonescan CTCSS mode$(status_note ctcss)" ctcss ">= 2000x" "$(logged_tones "$work/ctcss/tonescan.log") records"
row "tonescan default settings$(status_note default)" default ">= 1000x" "-"
printf '%-28s %9s %12s\n' "idle, realtime, window" "$(field idle idle_cpu_percent)%" "of one core  (target <= 3%)"
printf '%-28s %9s %12s\n' "peak memory (idle run)" "$(( $(field idle maxrss_kb) / 1024 )) MB" "max RSS  (target <= 64 MB)"
printf '%-28s %9s %12s\n' "peak memory (DTMF run)" "$(( $(field dtmf maxrss_kb) / 1024 )) MB" "max RSS"
