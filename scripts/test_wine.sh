#!/usr/bin/env bash
# Builds the plain Win32 code of the Windows host with mingw-w64 and runs its
# tests through Wine (tests/wine). Installs the cross compiler and Wine when
# missing (Debian 12, as root). Usage: scripts/test_wine.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-wine}"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root/tests/wine" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake"
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure --no-tests=error
