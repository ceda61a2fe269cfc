#!/usr/bin/env bash
# Checks that a change which must not show (a refactoring, a speed-up) shows nothing: runs two
# tonescan binaries through the same scripted sessions in fast mode (the demo, each mode, freeze
# with the cursor, the help pages, the dialogs, both drivers and every card model) and compares
# their exit screenshots, logs, console output, exit codes and port traces byte for byte.
#   bash tools/same_screens.sh OLD_BINARY NEW_BINARY [KEEP_DIR]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY [KEEP_DIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"

# name | card | arguments | input | keys
scenarios=(
  "demo-dtmf|sb16||gen:demo|+500ms D +200ms G +7200ms <Esc>"
  "demo-ctcss|sb16||gen:demo|+500ms T +200ms G +3s <Esc>"
  "default|sb16||gen:demo|+2s <Esc>"
  "default-c1|sb16|-C1|gen:demo|+2s <Esc>"
  "dtmf-c1|sb16|-C1|gen:demo|+300ms D G +3s <PgUp>*3 +500ms <Esc>"
  "ctcss-c0|sb16|-C0|gen:demo|+300ms T G +3s <PgDn> +500ms <Esc>"
  "freeze-cursor|sb16||gen:sine:1000@-6+noise:-50|+1s <Space> <Right>*9 <Left> <End> <Left>*4 +100ms <Esc>"
  "freeze-export|sb16|-C1|gen:sine:440@-12|+1s <Space> <Right>*3 <Enter> \"spectrum.txt\" <Enter> +4s <Esc>"
  "help-1|sb16||gen:demo|+500ms H +300ms <Esc>"
  "help-2|sb16|-C1|gen:demo|+500ms H H +300ms <Esc>"
  "peak-log|sb16||gen:sine:2000@-10|+500ms P L <Up>*2 > > , +1s <Esc>"
  "view-keys|sb16|-C1 -S44100 -F512|gen:demo|+500ms f F F <Down> < . <Home> +500ms <End> +500ms <Esc>"
  "sixteen-points|sb16|-C0 -S44100 -F16|gen:demo|+2s <Esc>"
  "mixer-mono|sb16|-C1|gen:demo|+500ms ( ( ] } C +500ms C V +500ms <Esc>"
  "dial|sb16||gen:demo|+300ms I \"5551234\" <Enter> <Tab> +1s <Esc>"
  "ctcss-tone|sb16|-C1|none|a <Up>*4 <Right>*2 <Enter> +2s <Esc>"
  "save|sb16||gen:demo|+300ms R <Backspace>*5 \"8000\" <Enter> +500ms S <Enter> +500ms <Esc>"
  "sbpro|sbpro||gen:demo|+300ms D +2s ( ) <Esc>"
  "sb20|sb20||gen:demo|+300ms T +2s <Esc>"
  "sb20-c1|sb20|-C1|gen:demo|+1s <Esc>"
)

record() {
  local binary=$1 dir=$2 entry name card args input keys
  for entry in "${scenarios[@]}"; do
    IFS='|' read -r name card args input keys <<<"$entry"
    local run="$dir/$name"
    rm -rf "$run"
    mkdir -p "$run"
    # shellcheck disable=SC2086
    (cd "$run" && env -u BLASTER TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none \
      TONESCAN_CLOCK=2026-01-01T12:00:00 TONESCAN_CARD="$card" TONESCAN_INPUT="$input" \
      TONESCAN_KEYS="$keys" TONESCAN_SCREENSHOT="$run/exit.png" TONESCAN_TRACE="$run/ports.trace" \
      timeout 120 "$binary" $args </dev/null >stdout.txt 2>stderr.txt; echo $? >status.txt) || true
    sha256sum <"$run/ports.trace" >"$run/ports.sha256"
    rm -f "$run/ports.trace"
  done
}

record "$old" "$work/old"
record "$new" "$work/new"
if diff -r -q "$work/old" "$work/new"; then
  echo "same: ${#scenarios[@]} sessions, screenshots, logs, console and port traces identical"
  [ $# -ge 3 ] || rm -rf "$work"
  exit 0
fi
echo "DIFFERENT (kept in $work)" >&2
exit 1
