#!/usr/bin/env bash
# Builds tonescan and runs its main job. On a desktop it opens the analyser's window on the live
# input; on a machine without a display it runs a scripted demonstration that ends by itself and
# leaves its log and screenshots in demo-output/.
# TONESCAN_JOBS: build jobs (default: the cores there are).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh
bash tools/setup.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release -j "$jobs" --target tonescan
binary="$PWD/build/release/tonescan"

if [ -z "${CI:-}" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$binary" "$@"
fi
for arg in "$@"; do
  case $arg in --help | --version) exec "$binary" "$@" ;; esac
done

out="$PWD/demo-output"
mkdir -p "$out"
cd "$out"
rm -f tonescan.log
common=(TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none TONESCAN_INPUT=gen:demo
        TONESCAN_CLOCK=2026-01-01T12:00:00)

echo "tonescan demonstration: the built-in demo signal (a 100 Hz squelch tone, the sixteen DTMF"
echo "digits in turn, a 2 kHz tone and a little noise), decoded without a display."
echo
echo "1. DTMF mode with the log on"
env "${common[@]}" TONESCAN_SCREENSHOT="$out/dtmf-mode.png" \
  TONESCAN_KEYS='+500ms D +200ms G +7200ms <Esc>' "$binary" "$@" </dev/null
echo
echo
echo "2. CTCSS mode with the log on"
env "${common[@]}" TONESCAN_SCREENSHOT="$out/ctcss-mode.png" \
  TONESCAN_KEYS='+500ms T +200ms G +3s <Esc>' "$binary" "$@" </dev/null
echo
echo
echo "The detection log ($out/tonescan.log):"
cat tonescan.log
echo
echo "Screenshots: $out/dtmf-mode.png and $out/ctcss-mode.png"
