#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a fixed time, growing a corpus in the build folder.
# Usage: tools/fuzz.sh [BUILD_DIR]   FUZZ_SECONDS per target (default 30); FUZZ_TARGETS to pick some.
# A long run: FUZZ_SECONDS=3600 tools/fuzz.sh, or one target on all cores (absolute paths: each
# target works in a scratch folder of its own):
#   $PWD/BUILD_DIR/audio_input_fuzz -fork=$(nproc) -max_total_time=36000 $PWD/BUILD_DIR/corpus/audio_input_fuzz
# A crash leaves its input in BUILD_DIR/artifacts; run the target on that file (by its absolute
# path) to reproduce it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/fuzz}")
seconds=${FUZZ_SECONDS:-30}
targets=${FUZZ_TARGETS:-$(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')}

bash "$root/tools/setup.sh"
# Coverage feedback comes from the program (and the DOS runtime it reads files through), not from
# the emulated devices: see fuzz/coverage_ignore.txt.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONESCAN_FUZZ=ON \
  -DTONESCAN_SANITIZE=ON -DTONESCAN_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignore.txt" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${TONESCAN_JOBS:-$(nproc)}" --target $targets >/dev/null

# Starting points: a settings file as the program writes it and a hand-edited one; command lines
# with the BLASTER forms users write; key storms that reach the modes, freeze and the dialogs.
seed() {  # target name bytes
  mkdir -p "$build/corpus/$1"
  printf "$3" >"$build/corpus/$1/seed-$2"
}
seed ini_file_fuzz written 'Soundcard: 0\r\nSample rate: 20000\r\nFFT length: 1024\r\nLog freq scale: 0\r\nMax amp: 0.1\r\nBase frequency: 0\r\nFrequency factor: 1\r\nDTMF & CTCSS threshold level: 0.05\r\nDTMF delay (100 - 1000 ms): 240\r\nCTCSS active: 0xABFFFFFD, 0x0001DD2A\r\nBackground color: 0,0,20\r\nText color: 63,63,0\r\n'
seed ini_file_fuzz edited 'sample RATE:44100\nSoundcard: sb16\nCTCSS active: FFFFFFFF,3FFFF\nText color: 10,20\nDTMF delay (100 - 1000 ms): 250\n'
seed command_line_fuzz sb16 'BLASTER=A220 I5 D1 H5 T6\n-C1 -S44100 -F1000 -M5 -L'
seed command_line_fuzz sb8 'blaster=a240 i7 d3\n-Csb8 -x stray /S8000 -F65544'
seed command_line_fuzz help 'BLASTER=A0x220  I10 D5\n-Mx -h'
# Key storms: \360 queues the next key, \362 lets blocks run, \204 \205 are Left and Right.
seed key_storm_fuzz modes '\000DG\362P\362T\362G\362 \362\362'
seed key_storm_fuzz freeze '\001 \204\204\205\r\362\r'
seed key_storm_fuzz dialogs '\002\360R\3608\3600\3600\3600\r\360I\3601\3602\3603\r\t\360A\360\205\360\205\r'
# \363 N: the host asks to quit N x 20 ms later (in the chooser; while dialling).
seed key_storm_fuzz quit_in_chooser '\001\363\020A'
seed key_storm_fuzz quit_while_dialling '\000\360I\3601\3602\3603\r\363\002\t'

# Recordings in every format libsndfile reads, a 20 ms tone each, made here (sox for the tone,
# libsndfile's own converter for the formats): the first byte picks the card, its rate and how the
# file is read (see fuzz/audio_input_fuzz.cpp), spread over the seeds.
if [[ " $targets " == *" audio_input_fuzz "* ]]; then
  tones=$(mktemp -d)
  sox -n -r 8000 -c 1 -b 16 "$tones/tone.raw.wav" synth 0.02 sine 1000
  sox -n -r 44100 -c 2 -e float -b 32 "$tones/stereo-float.wav" synth 0.005 sine 440 sine 3000
  sox -n -r 8000 -c 1 -e u-law "$tones/ulaw.wav" synth 0.02 sine 1000
  for format in wav wavex rf64 w64 aiff au caf flac ogg opus mp3 paf svx nist voc ircam mat4 mat5 pvf xi htk sds avr \
    sd2 mpc2k; do
    sndfile-convert "$tones/tone.raw.wav" "$tones/tone.$format" >/dev/null
  done
  sndfile-convert -pcm24 "$tones/stereo-float.wav" "$tones/stereo-24.aiff" >/dev/null
  rm "$tones/tone.raw.wav"
  mkdir -p "$build/corpus/audio_input_fuzz"
  i=0
  for f in "$tones"/*; do
    name=$(basename "$f")
    { printf "\\$(printf %03o $((i * 7 % 36)))"; cat "$f"; } >"$build/corpus/audio_input_fuzz/seed-${name//./-}"
    i=$((i + 1))
  done
  rm -rf "$tones"
fi

mkdir -p "$build/artifacts" "$build/scratch"
failed=0
printf '%-20s %12s %10s %s\n' target executions exec/s result
for t in $targets; do
  log=$build/$t.log
  status=ok
  TMPDIR=$build/scratch "$build/$t" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" >"$log" 2>&1 || status="FAILED (see $log)"
  [ "$status" = ok ] || failed=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-20s %12s %10s %s\n' "$t" "${runs:-?}" "${rate:-?}" "$status"
done
rm -rf "$build/scratch"
exit $failed
