#!/usr/bin/env bash
# Whole-program measurements, printed as one table with each figure beside its target:
#   - throughput (seconds of audio per CPU second) on a 10-minute recording with DTMF digits, a
#     CTCSS tone and noise, at 22050 Hz and converted to 44100 and 48000 Hz: tonescan in DTMF
#     mode, at the default settings and in CTCSS mode on both drivers (-C0, -C1), against
#     multimon-ng's DTMF decoder on the same samples (raw 16-bit words at 22050 Hz);
#   - `tonescan batch --mode dtmf -j 1` on the 22050 Hz recording (1920 digits) against the
#     single DTMF run of the same file, workers' CPU included, with the program's runs
#     (`--dtmf program`) and with the host's receiver (the default);
#   - 8 points at 44100 Hz on both drivers: speed in fast mode, CPU share in realtime mode;
#   - CPU share of the idle analyser in realtime mode with a window (under Xvfb), peak memory;
#   - the transform against FFTW's and KissFFT's float real transforms, and the file input's
#     polyphase filter, and the halvings before it an octave or more down, against libsoxr's
#     converter (tonescan_bench).
# Every CPU figure is the measured process's own (wait4 on its pid), never a harness's.
# Usage: tools/bench.sh [BUILD_DIR]   (default build/bench). IDLE_SECONDS (30) sets each realtime
# window, REPEATS (3) how often each fast run is made; the fastest counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
idle_seconds=${IDLE_SECONDS:-30}
repeats=${REPEATS:-3}
measure="python3 $root/tools/bench_measure.py"
source "$root/tools/bench_recording.sh"

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${TONESCAN_JOBS:-6}" --target tonescan tonescan_bench >/dev/null
tonescan=$build/tonescan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

fast_run() {  # name input keys [args...]
  local name=$1 input=$2 keys=$3 dir=$work/$1 i
  shift 3
  for i in $(seq "$repeats"); do
    rm -rf "$dir" && mkdir -p "$dir"
    keep "$name" "$($measure run --cwd "$dir" --stdout "$dir/out.txt" \
      --env TONESCAN_SPEED=fast --env TONESCAN_DISPLAY=none --env TONESCAN_OUTPUT=none \
      --env "TONESCAN_INPUT=$input" --env "TONESCAN_KEYS=$keys" -- "$tonescan" "$@")"
  done
}

realtime_run() {  # name display [args...]: the CPU share over the window, after a warm-up
  local name=$1 display=$2 dir=$work/$1 wrap=()
  shift 2
  mkdir -p "$dir"
  [ "$display" = window ] && wrap=(xvfb-run -a -s '-screen 0 1280x1024x24')
  keep "$name" "$("${wrap[@]}" $measure idle --warmup 5 --window "$idle_seconds" --cwd "$dir" \
    --env TONESCAN_SPEED=realtime --env "TONESCAN_DISPLAY=$display" --env TONESCAN_OUTPUT=none \
    --env TONESCAN_INPUT=gen:demo --env "TONESCAN_KEYS=+$((idle_seconds + 8))s <Esc>" -- "$tonescan" "$@")"
}

# Digits in the log's DTMF records: the characters between the quotes.
logged_digits() { [ -f "$1" ] && tr -d '\r' <"$1" | sed -n "s/.* - '\([^']*\)'\?$/\1/p" | tr -d '\n' | wc -c || echo 0; }
logged_tones() { [ -f "$1" ] && grep -c ' Hz' "$1" || echo 0; }

echo "making the 10-minute recording..." >&2
make_recording "$work"
audio_seconds=$(soxi -D "$work/recording.wav")
recording=file:$work/recording.wav
small_seconds=60

echo "multimon-ng, DTMF..." >&2
for i in $(seq "$repeats"); do
  keep multimon "$($measure run --stdout "$work/multimon.txt" -- multimon-ng -q -t raw -a DTMF "$work/recording.raw")"
done
echo "tonescan, DTMF mode, CTCSS mode, default settings..." >&2
make_rates "$work"
cp "$work/recording.wav" "$work/recording22050.wav"
rates=(22050 44100 48000)
drivers=(C0 C1)
modes=("dtmf|D G" "default|" "ctcss|T G")
for rate in "${rates[@]}"; do
  for driver in "${drivers[@]}"; do
    for mode in "${modes[@]}"; do
      fast_run "${mode%%|*}-$rate-$driver" "file:$work/recording$rate.wav" "${mode#*|}" "-$driver"
    done
  done
done
echo "tonescan batch --mode dtmf -j 1, the program's runs and the host's receiver..." >&2
for i in $(seq "$repeats"); do
  for decoder in program receiver; do
    rm -rf "$work/batch-$decoder" && mkdir -p "$work/batch-$decoder"
    keep "batch-$decoder" "$($measure run --cwd "$work/batch-$decoder" -- "$tonescan" batch --mode dtmf --dtmf "$decoder" \
      -j 1 -o "$work/batch-$decoder/report.csv" "$work/recording.wav")"
  done
done
fast_run single "file:$work/recording.wav" "D G"
echo "tonescan, 8 points at 44100 Hz, fast mode..." >&2
fast_run small8 gen:demo "+${small_seconds}s <Esc>" -C0 -S44100 -F8
fast_run small16 gen:demo "+${small_seconds}s <Esc>" -C1 -S44100 -F8
echo "tonescan, realtime mode, ${idle_seconds} s each: 8 points at 44100 Hz, idle with a window..." >&2
realtime_run rt8 none -C0 -S44100 -F8
realtime_run rt16 none -C1 -S44100 -F8
realtime_run rt8win window -C0 -S44100 -F8
realtime_run idle window
echo "transforms..." >&2
"$build/tonescan_bench" --benchmark_filter='^(real_fft|fftw_float|kissfft_float)/' --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.1 \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/fft.json" 2>/dev/null
echo "rate conversion..." >&2
"$build/tonescan_bench" --benchmark_filter='^(polyphase_filter|soxr_hq|rate_converter|soxr_hq_deep)/' --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.1 \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/conversion.json" 2>/dev/null

# --- The table.
py() { python3 -c "print($1)"; }
mm_rate=$(py "$audio_seconds / $(field multimon cpu)")
ratio_cell() {  # name: the ratio to multimon-ng and the CPU seconds
  local cpu status note=""
  cpu=$(field "$1" cpu)
  status=$(field "$1" status)
  [ "$status" = 0 ] || note=" (exit status $status)"
  printf '%s (%s s)%s' "$(py "f'{$audio_seconds / $cpu / $mm_rate:.2f}'")" "$cpu" "$note"
}
small_row() {  # label fast-name realtime-name
  printf '| %s | %s s | %sx (>= 32x) | %s%% (<= 3%%) |\n' "$1" "$(field "$2" cpu)" \
    "$(py "f'{$small_seconds / $(field "$2" cpu):.0f}'")" "$(field "$3" idle_cpu_percent)"
}

echo
printf 'Audio: %.0f s, 16-bit mono; 1920 DTMF digits, CTCSS 100.0 Hz throughout. multimon-ng -a DTMF on the\n' "$audio_seconds"
printf 'raw samples at 22050 Hz: %s s (%sx real time), %s digits. Each cell: tonescan'"'"'s audio per CPU second as a\n' \
  "$(field multimon cpu)" "$(py "f'{$mm_rate:.0f}'")" "$(grep -c '^DTMF:' "$work/multimon.txt" || true)"
printf 'ratio to multimon-ng'"'"'s (its CPU time).\n\n'
echo "| input | DTMF -C0 | default -C0 | CTCSS -C0 | DTMF -C1 | default -C1 | CTCSS -C1 | target | digits, tone records |"
echo "|---|---|---|---|---|---|---|---|---|"
for rate in "${rates[@]}"; do
  cells="" found=""
  for driver in "${drivers[@]}"; do
    for mode in "${modes[@]}"; do cells+=" $(ratio_cell "${mode%%|*}-$rate-$driver") |"; done
    found+="$(logged_digits "$work/dtmf-$rate-$driver/tonescan.log"), $(logged_tones "$work/ctcss-$rate-$driver/tonescan.log") / "
  done
  target=1.00
  [ "$rate" = 22050 ] && target=1.50
  printf '| %s Hz |%s >= %s | %s |\n' "$rate" "$cells" "$target" "${found% / }"
done
echo
echo "| tonescan batch --mode dtmf -j 1, 22050 Hz | rows | CPU (workers included) | single DTMF run | batch / single | target |"
echo "|---|---|---|---|---|---|"
for decoder in program receiver; do
  target="<= 1.10"
  [ "$decoder" = receiver ] && target="(another decoder)"
  printf '| --dtmf %s | %s | %s s | %s s | %s | %s |\n' "$decoder" "$(($(wc -l <"$work/batch-$decoder/report.csv") - 1))" \
    "$(field "batch-$decoder" cpu)" "$(field single cpu)" "$(py "f'{$(field "batch-$decoder" cpu) / $(field single cpu):.2f}'")" "$target"
done
echo
echo "| 8 points at 44100 Hz, ${small_seconds} s of demo signal | CPU, fast | real time (target) | realtime, share of a core (target) |"
echo "|---|---|---|---|"
small_row "8-bit driver (-C0), no window" small8 rt8
small_row "16-bit driver (-C1), no window" small16 rt16
printf '| 8-bit driver (-C0), window | | | %s%% (<= 3%%) |\n' "$(field rt8win idle_cpu_percent)"
echo
echo "| idle analyser, realtime | figure | target |"
echo "|---|---|---|"
printf '| default settings, window: share of a core | %s%% | <= 1%% |\n' "$(field idle idle_cpu_percent)"
printf '| peak memory, idle run (max RSS) | %s MB | <= 64 MB |\n' "$(( $(field idle maxrss_kb) / 1024 ))"
printf '| peak memory, DTMF run (max RSS) | %s MB | |\n' "$(( $(field dtmf-22050-C0 maxrss_kb) / 1024 ))"
echo
python3 - "$work/fft.json" <<'PY'
import json, sys
times = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, n = b["run_name"].split("/")
    times[(name, int(n))] = b["cpu_time"] if b["time_unit"] == "ns" else b["cpu_time"] * 1000
print("| N | real_fft ns | fftw_float ns | kissfft_float ns | real_fft / peer | target |")
print("|---|---|---|---|---|---|")
for n in sorted({n for _, n in times}):
    ours, fftw, kiss = times[("real_fft", n)], times[("fftw_float", n)], times[("kissfft_float", n)]
    peer, label = (fftw, "FFTW") if n >= 64 else (kiss, "KissFFT")
    print(f"| {n} | {ours:.1f} | {fftw:.1f} | {kiss:.1f} | {ours / peer:.2f} ({label}) | <= 1.00 |")
PY
echo
python3 - "$work/conversion.json" <<'PY'
import json, sys
times, labels = {}, {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, case = b["run_name"].split("/")
    times[(name, case)] = b["cpu_time"]
    labels[(name, case)] = b.get("label", case)
for ours_name, soxr_name, what in (("polyphase_filter", "soxr_hq", "polyphase filter"),
                                   ("rate_converter", "soxr_hq_deep", "halvings and filter")):
    cases = sorted(case for name, case in times if name == ours_name)
    print(f"| one second of audio converted | {what} us | soxr HQ us | ours / soxr | target |")
    print("|---|---|---|---|---|")
    for case in cases:
        ours, soxr = times[(ours_name, case)], times[(soxr_name, case)]
        print(f"| {labels[(ours_name, case)]} | {ours:.1f} | {soxr:.1f} | {ours / soxr:.2f} | < 1.00 |")
    print()
PY
