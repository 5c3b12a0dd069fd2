#!/usr/bin/env bash
# CI's Windows stage: cross-builds the Windows program and its tests
# (scripts/build_windows.sh, which also makes the portable zip) and runs them
# under Wine (ctest in build-windows).
#
# The toolchain (static Qt for Windows and the libraries) comes from, in order:
#   1. $QZ_WINDOWS_TOOLCHAIN when set;
#   2. /var/cache/quelt-zalb/windows-toolchain, when scripts/windows_toolchain.sh
#      finished there;
#   3. scripts/windows_toolchain.sh into that folder, when the prebuilt Qt
#      archive is in ../shared/windows-toolchain/ beside the checkout and
#      QZ_WINDOWS_BUILD_TOOLCHAIN=1 asks for it: the libraries and heif-dec
#      take about 20 minutes on 2 cores, more than the stage's 15-minute
#      budget, so a plain CI run does not start it (Qt itself is never built
#      here: it takes over an hour).
# Otherwise the stage prints one line saying why it was skipped, and succeeds.
# Usage: scripts/test_windows.sh [build folder]     (default build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
cache=/var/cache/quelt-zalb/windows-toolchain
archive="$root/../shared/windows-toolchain/qt-6.4.2-mingw-w64-static.tar.xz"
skip() {
  echo "Windows stage skipped: $*"
  exit 0
}
ready() { # the parts the program needs are all there
  local stamp
  for stamp in qt-6.4.2 qt-private-codecs libjpeg-turbo giflib libwebp; do
    [[ -e $1/stamps/$stamp ]] || return 1
  done
}

if [[ -n ${QZ_WINDOWS_TOOLCHAIN:-} ]]; then
  prefix=$QZ_WINDOWS_TOOLCHAIN
  [[ -f $prefix/lib/cmake/Qt6/Qt6Config.cmake ]] || skip "QZ_WINDOWS_TOOLCHAIN=$prefix holds no Qt for Windows"
elif ready "$cache"; then
  prefix=$cache
elif [[ -f $archive && ${QZ_WINDOWS_BUILD_TOOLCHAIN:-0} != 1 ]]; then
  skip "no Windows toolchain built in $cache; making it from ../shared/windows-toolchain/ takes about 20 min, over the stage's budget (run scripts/windows_toolchain.sh once, or set QZ_WINDOWS_BUILD_TOOLCHAIN=1)"
elif [[ -f $archive ]]; then
  echo "Windows toolchain: building $cache from $archive"
  if ! (mkdir -p "$cache" && [[ -w $cache ]]); then
    skip "no Windows toolchain, and $cache cannot be written"
  fi
  QZ_QT_ARCHIVE="$archive" QZ_QT_BUILD=0 bash "$root/scripts/windows_toolchain.sh" "$cache"
  prefix=$cache
else
  skip "no Windows toolchain (QZ_WINDOWS_TOOLCHAIN unset, $cache not built, no prebuilt Qt archive in ../shared/windows-toolchain/)"
fi
export QZ_WINDOWS_TOOLCHAIN=$prefix

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
command -v xvfb-run >/dev/null || missing+=(xvfb xauth)
command -v ninja >/dev/null || missing+=(ninja-build)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo=(); ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

start=$SECONDS
bash "$root/scripts/build_windows.sh" "$build"
echo "Windows build: $((SECONDS - start)) s"
start=$SECONDS
ctest --test-dir "$build" --no-tests=error --output-on-failure -j2
echo "Windows tests under Wine: $((SECONDS - start)) s"
