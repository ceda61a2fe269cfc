#!/usr/bin/env bash
# Cross-builds tonescan for 64-bit ARM (aarch64) with Debian's cross toolchain and runs the whole
# test suite under qemu-user, as a Raspberry Pi 4 or 5 on 64-bit Debian would run it. The last
# line is the verdict: "N passed, N failed".
# Needs root once: it adds the arm64 architecture to dpkg, installs the cross compiler, the
# :arm64 development libraries and qemu-user-static, and registers qemu for aarch64 programs
# with the kernel (binfmt_misc), so that the tests can start the ARM binary as they start the
# native one.
# Exit status 77: this machine cannot run it (not root with packages missing, no binfmt_misc).
# TONESCAN_JOBS: build and test jobs (default: the cores there are).
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh

libraries=(libsdl2-dev libx11-dev libsndfile1-dev libsoxr-dev libpng-dev libgtest-dev libgmock-dev)
packages=(crossbuild-essential-arm64 qemu-user-static binfmt-support cmake pkg-config console-data python3)
for library in "${libraries[@]}"; do packages+=("$library:arm64"); done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "the ARM build needs these Debian packages; run as root:" >&2
    echo "  dpkg --add-architecture arm64 && apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 77
  fi
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture arm64
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || exit 1
fi

# The tests start the program's binary themselves, so the kernel must hand ARM programs to qemu.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null
  update-binfmts --enable qemu-aarch64 >/dev/null 2>&1
fi
if ! grep -q '^enabled' "$binfmt/qemu-aarch64" 2>/dev/null; then
  echo "qemu cannot be registered for aarch64 programs (binfmt_misc); run as root on a kernel that has it" >&2
  exit 77
fi

dir=build/arm64
if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=tools/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTONESCAN_WERROR=ON -DTONESCAN_BENCH=OFF -DBUILD_TESTING=ON >/dev/null ||
   ! cmake --build "$dir" -j "$jobs"; then
  echo "== $dir: the build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
log=$dir/ctest.log
# Under emulation a test takes ten to thirty times as long as it does natively.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 2>&1 | tee "$log"
summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
if [ -z "$summary" ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
echo "$((total - bad)) passed, $bad failed"
[ "$bad" -eq 0 ]
