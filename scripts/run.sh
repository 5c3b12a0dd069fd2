#!/usr/bin/env bash
# Installs what is missing, builds (Release) and opens the viewer on an
# optional file or folder. Without a display, the viewer runs on a virtual
# display (Xvfb) and a screenshot of its window is saved once it has drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh
app="$PWD/build/bin/quelt_zalb"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi

shot="$PWD/build/screenshot.png"
app_pid="" wm=""
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app_pid $wm $xvfb 2>/dev/null || true' EXIT
export DISPLAY="$display"
sleep 1 # let the virtual display come up
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
"$app" "$@" &
app_pid=$!
if ! timeout 20 xdotool search --sync --onlyvisible --name "QUELT ZALB" >/dev/null; then
  echo "The viewer's window did not appear." >&2
  exit 1
fi
sleep 1.5 # let it finish drawing and maximising
import -window root "$shot"
echo "No display here: the viewer ran on a virtual display. Screenshot: $shot"
