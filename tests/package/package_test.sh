#!/usr/bin/env bash
# Builds the Debian package with tools/package.sh and checks it as a user would meet it: its
# files, its metadata against the checkers Debian uses, and the packaged program, run from an
# unpacked copy, decoding a recording. One line per check: "NAME ok" or "NAME FAILED".
set -uo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

check() {
  local name=$1; shift
  local out
  if out=$("$@" 2>&1); then
    echo "$name ok"
  else
    printf '%s\n' "$out" | tail -20
    echo "$name FAILED"
    failed=$((failed + 1))
  fi
}

if ! deb=$(bash tools/package.sh 2>"$scratch/package.log" | tail -1) || [ ! -f "$deb" ]; then
  cat "$scratch/package.log"
  echo "package_build FAILED"
  exit 1
fi
echo "package_build ok"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

# The package's build is the program alone: none of the test, benchmark or fuzzing libraries.
program_alone() {
  ! grep -iE '^(GTest|benchmark|FFTW3F|KISSFFT)_(DIR|FOUND)' build/package/CMakeCache.txt
}

contents() {
  local listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  local size path
  for path in ./usr/bin/tonescan ./usr/share/man/man1/tonescan.1.gz \
    ./usr/share/applications/tonescan.desktop ./usr/share/bash-completion/completions/tonescan \
    ./etc/bash_completion.d/tonescan ./usr/share/doc/tonescan/copyright \
    ./usr/share/doc/tonescan/changelog.gz; do
    grep -qx "$path" <<<"$listing" || { echo "missing $path"; return 1; }
  done
  grep -qE '^\./usr/share/metainfo/.+\.metainfo\.xml$' <<<"$listing" || { echo "no AppStream metainfo"; return 1; }
  for size in 16 24 32 48 64 128 256; do
    local icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tonescan.png
    file "$icon" | grep -q "PNG image data, $size x $size" || { echo "no ${size}px icon: $(file "$icon")"; return 1; }
  done
  file "$root/usr/bin/tonescan" | grep -q ', stripped' || { echo "the binary is not stripped"; return 1; }
  dpkg-deb -I "$deb" conffiles | grep -qx /etc/bash_completion.d/tonescan || { echo "the /etc file is no conffile"; return 1; }
}

# Every library the binary links or loads at run time belongs to a package that Depends names.
depends() {
  local deps lib package multiarch
  deps=$(dpkg-deb -f "$deb" Depends)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  for lib in $(readelf -d "$root/usr/bin/tonescan" | sed -nE 's/.*NEEDED.*\[(.*)\]/\1/p') \
    $(strings "$root/usr/bin/tonescan" | grep -E '^lib[A-Za-z0-9_+-]+[.0-9-]*\.so\.[0-9]+$'); do
    package=$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$package" ] || { echo "no installed package holds $lib"; return 1; }
    sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$deps" | grep -qxF "$package" ||
      { echo "$lib ($package) is not in Depends: $deps"; return 1; }
  done
  grep -q libSDL2 <(strings "$root/usr/bin/tonescan") || { echo "the SDL2 library name was not found"; return 1; }
}

licence() {
  grep -q '^License: MIT$' "$root/usr/share/doc/tonescan/copyright" &&
    grep -q 'The tonescan developers' "$root/usr/share/doc/tonescan/copyright" &&
    grep -q '^MIT License$' LICENSE && grep -q 'Copyright (c) .* The tonescan developers' LICENSE
}

lintian_errors() {
  local report
  report=$(lintian --allow-root "$deb" 2>&1)
  ! grep -E '^E: ' <<<"$report"
}

desktop_entry() {
  local entry=$root/usr/share/applications/tonescan.desktop
  desktop-file-validate "$entry" || return 1
  grep -qx 'Exec=tonescan' "$entry" && grep -qE '^Categories=.*Audio;.*HamRadio;' "$entry" &&
    grep -qx 'Icon=tonescan' "$entry"
}

# The release the metadata names is the changelog's latest, on the same day.
metainfo() {
  local file released
  file=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --no-net "$file" || return 1
  released=$(date -u -d "$(zcat "$root/usr/share/doc/tonescan/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -1)" +%F)
  grep -q "<release version=\"$version\" date=\"$released\">" "$file" || { grep '<release ' "$file"; return 1; }
  grep -q '<screenshot type="default">' "$file" &&
    grep -q '<launchable type="desktop-id">tonescan.desktop</launchable>' "$file"
}

manual() {
  MANWIDTH=80 man -l "$root/usr/share/man/man1/tonescan.1.gz" | grep -q '^NAME' &&
    zcat "$root/usr/share/doc/tonescan/changelog.gz" | head -1 | grep -q "^tonescan ($version)"
}

# The digits 5551234 as a phone dials them (100 ms tones at -10 dBFS each, 100 ms gaps), 22050 Hz.
write_recording() {
  python3 - "$1" <<'EOF'
import math, struct, sys, wave
rows = {'1': 697, '2': 697, '3': 697, '4': 770, '5': 770}
cols = {'1': 1209, '2': 1336, '3': 1477, '4': 1209, '5': 1336}
rate, amp = 22050, 32767 * 10 ** (-10 / 20)
samples = [0] * (rate // 5)
for d in '5551234':
    samples += [int(amp * (math.sin(2 * math.pi * rows[d] * n / rate) + math.sin(2 * math.pi * cols[d] * n / rate)))
                for n in range(rate // 10)] + [0] * (rate // 10)
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(struct.pack('<%dh' % len(samples), *samples))
EOF
}

packaged_binary_decodes() {
  local bin=$root/usr/bin/tonescan
  [ "$("$bin" --version)" = "tonescan $version" ] || { echo "version: $("$bin" --version)"; return 1; }
  mkdir -p "$scratch/run" && cd "$scratch/run" || return 1
  write_recording call.wav
  TONESCAN_SPEED=fast TONESCAN_DISPLAY=none TONESCAN_OUTPUT=none TONESCAN_INPUT=file:call.wav \
    TONESCAN_CLOCK=2026-03-05T09:05:07 TONESCAN_KEYS='D G' "$bin" </dev/null >/dev/null || return 1
  local digits
  digits=$(sed -nE "s/.* - '(.*)'\r?$/\1/p" tonescan.log | tr -d '\n')
  [ "$digits" = 5551234 ] || { echo "the log holds '$digits'"; cat tonescan.log; return 1; }
  "$bin" batch --mode dtmf -j 2 -o report.csv call.wav >/dev/null 2>&1 || return 1
  [ "$(cut -d, -f5 report.csv | tail -n +2 | tr -d '\n')" = 5551234 ] || { cat report.csv; return 1; }
}

# Calls the installed completion as bash does, from a shell with bash-completion loaded.
complete_words() {
  local cword=$1; shift
  PATH="$root/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"/usr/share/bash-completion/completions/tonescan
    cword=$2; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$cword; COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    if [ "$1" = tonescan ]; then _tonescan tonescan "${COMP_WORDS[cword]}" "${COMP_WORDS[cword-1]}"
    else _tonescan_initial_word; fi 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$root" "$cword" "$@"
}

completion() {
  local cases=(
    "1|tonescan -C|-C0 -C1 -Csb16 -Csb8 "
    "2|tonescan batch --m|--merge --mode --mtime-start "
    "3|tonescan batch --mode |both ctcss dtmf "
    "3|tonescan batch --format j|jsonl "
    "0|TONESCAN_SPEED|TONESCAN_SPEED TONESCAN_SPEED=fast TONESCAN_SPEED=realtime "
    "0|TONESCAN_TR|TONESCAN_TRACE= "
    "0|TONESCAN_VEC|TONESCAN_VECTOR TONESCAN_VECTOR=avx2 TONESCAN_VECTOR=avx512 TONESCAN_VECTOR=neon TONESCAN_VECTOR=plain "
  )
  local c cword line want got words
  for c in "${cases[@]}"; do
    IFS='|' read -r cword line want <<<"$c"
    read -ra words <<<"$line"
    [[ $line == *' ' ]] && words+=("")
    got=$(complete_words "$cword" "${words[@]}")
    [ "$got" = "$want" ] || { echo "'$line': got '$got', want '$want'"; return 1; }
  done
}

check package_build_program_alone program_alone
check package_contents contents
check package_depends depends
check package_licence licence
check package_lintian lintian_errors
check package_desktop_entry desktop_entry
check package_metainfo metainfo
check package_manual manual
check package_binary_decodes packaged_binary_decodes
check package_completion completion
[ "$failed" -eq 0 ]
