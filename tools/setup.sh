#!/usr/bin/env bash
# Installs the Debian packages tonescan needs, for one of three purposes:
#   run      building and running the program (tools/run.sh)
#   package  that, and making its Debian package (tools/package.sh)
#   test     all of that, and the tests, benchmarks and fuzzing (the default; tools/test.sh)
# Idempotent: does nothing (quickly) when everything is already there.
set -euo pipefail

purpose=${1:-test}
run=(
  build-essential cmake pkg-config python3
  libsdl2-dev libx11-dev libsndfile1-dev libsoxr-dev libpng-dev
  console-data
)
package=(dpkg-dev fakeroot file imagemagick)
# lintian, desktop-file-utils and appstream check the package; bash-completion runs its completion;
# strace and valgrind stand for a kill at a chosen call and count what the batch leaks; espeak-ng
# and SpanDSP serve the DTMF receivers' measurement (eval/).
test=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libkissfft-dev
  clang
  xvfb xauth multimon-ng sox sndfile-programs
  espeak-ng libspandsp-dev
  parallel strace valgrind
  lintian desktop-file-utils appstream bash-completion man-db
)
case $purpose in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "tonescan needs these Debian packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
