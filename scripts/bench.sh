#!/usr/bin/env bash
# Builds (Release) and runs every bench_speed_* benchmark in turn, printing
# their tables; installs the peer viewers some of them compare against
# (gpicview, gthumb) when missing. They drive the real viewer window, so they share one display:
# DISPLAY when set, else a private Xvfb of 1920 x 1080 with openbox, started
# here and stopped at the end. Their photo corpora are made on the first run
# in QZ_BENCH_CORPUS (default /tmp/quelt-bench-corpus) and reused later.
#
# Usage: scripts/bench.sh [name filter, e.g. step]
#   BENCH_BUILD_DIR=<folder>: build and run there (only the benchmarks and the
#   worker they need) instead of the full build into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-}"
scripts/deps.sh run
# The peers some benchmarks compare against (Debian packages, never part of
# the program): gpicview for a large PNG's first frame, gthumb for a held key;
# xset sets the keyboard's repeat for the held key.
peers=()
for p in gpicview gthumb dbus x11-xserver-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || peers+=("$p")
done
if [ ${#peers[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing the benchmarks' peers: ${peers[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${peers[@]}" >/dev/null || echo "Could not install ${peers[*]}: those comparisons are left out"
fi

if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build="$BENCH_BUILD_DIR"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  targets=(quelt_zalb quelt_zalb_worker floor_viewer)
  for source in bench/bench_speed_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
  scripts/build.sh
  build=build
fi

xvfb="" wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 number <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.7 # openbox takes the screen before the first window maps
fi
export QT_QPA_PLATFORM=xcb
echo "Display $DISPLAY ($(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}' || true))"

failed=()
for bench in "$build"/bin/bench_speed_*; do
  [ -x "$bench" ] || continue
  name="$(basename "$bench")"
  [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
  echo
  echo "=== $name"
  "$bench" || failed+=("$name")
done
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "Benchmarks that did not finish: ${failed[*]}"
  exit 1
fi
echo "All bench_speed_* benchmarks ran."
