#!/usr/bin/env bash
# Writes the analyser's screen in DTMF mode, decoding a dialled number with the log on, as a PNG:
# the README's picture and the source of the package's icon.
# Usage: tools/screenshot.sh BINARY OUT.png
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BINARY OUT.png" >&2
  exit 2
fi
binary=$(realpath "$1")
out=$(realpath -m "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# The screen is taken 70 ms into the seventh digit's tone (each lasts 150 ms, then 150 ms of silence).
TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none TONESCAN_CLOCK=2026-03-05T09:05:07 \
  TONESCAN_INPUT='gen:dtmf:5551234@-12/150/150+noise:-40' TONESCAN_SCREENSHOT="$out" \
  TONESCAN_KEYS='D G +1820ms <Esc>' "$binary" </dev/null >/dev/null
