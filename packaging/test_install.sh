#!/usr/bin/env bash
# The installed copy, tried for real: `cmake --install` into a temporary
# DESTDIR, the desktop entry and the AppStream file validated, then the
# installed command run by an ordinary user on a virtual display:
#   - a HEIC and a TIFF are converted by the installed helpers (the running
#     converter is the staged one);
#   - with a helper removed, its formats fail and the program keeps running;
#     a PNG still opens;
#   - nothing is ever written into the install folder; the cache lands in the
#     user's own cache folder.
# Usage: packaging/test_install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
app_id=fr.quelt.zalb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in Xvfb xdotool desktop-file-validate appstreamcli heif-enc ppm2tiff; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (Debian: xvfb xdotool desktop-file-utils appstream libheif-examples libtiff-tools)"
done

work=$(mktemp -d /tmp/qz-installed.XXXXXX)
chmod 755 "$work" # the ordinary user reads the fixtures and runs the copy
app_pid="" xvfb_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- Install -----------------------------------------------------------------
stage=$work/stage
# Stripped as in the package: debug sections name the build folder by design.
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
usr=$stage/usr
app_dir=$usr/lib/quelt-zalb
command=$usr/bin/quelt-zalb

[ -L "$command" ] || fail "bin/quelt-zalb is not a link"
case "$(readlink "$command")" in /*) fail "bin/quelt-zalb is an absolute link" ;; esac
[ "$(readlink -f "$command")" = "$app_dir/quelt_zalb" ] || fail "bin/quelt-zalb does not reach the program"
for program in quelt_zalb quelt_zalb_worker heif/heif-dec; do
  [ -f "$app_dir/$program" ] && [ -x "$app_dir/$program" ] || fail "$program is not installed as a program"
done
if grep -rlF "$build" "$stage"; then
  fail "installed files name the build folder"
fi

# --- Desktop entry, metadata, icons -------------------------------------------
desktop=$usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop entry rejected"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "AppStream metadata rejected"
[ -f "$usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "no ${size}px icon"
done

# Every image extension that the system's MIME database knows must be offered.
mime_types=";$(sed -n 's/^MimeType=//p' "$desktop")"
for ext in png jpg jpeg webp bmp gif ico heic heif hif avif tif tiff jfif jxr wdp dng cr2 cr3 nef arw orf rw2 raf srw pef; do
  type=$(grep -i -m1 ":\*\.$ext\$" /usr/share/mime/globs2 | cut -d: -f2 || true)
  if [ -z "$type" ]; then
    echo "no registered MIME type for .$ext"
  elif [[ $mime_types != *";$type;"* ]]; then
    fail ".$ext ($type) is missing from the desktop entry's MimeType"
  fi
done

# --- Pictures -------------------------------------------------------------------
pictures=$work/pictures
mkdir "$pictures"
cp "$usr/share/icons/hicolor/64x64/apps/$app_id.png" "$pictures/picture.png"
heif-enc -q 50 -o "$pictures/photo.heic" "$pictures/picture.png" >/dev/null
{
  printf 'P6\n48 32\n255\n'
  head -c $((48 * 32 * 3)) /dev/zero | tr '\0' '\140'
} >"$work/scan.ppm"
ppm2tiff "$work/scan.ppm" "$pictures/scan.tiff"

# --- Ordinary user on a virtual display ---------------------------------------
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" # for xdotool
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

snapshot() { find "$stage" -printf '%p %s %T@ %m\n' | sort; }

# Starts the installed command on one picture with fresh user folders.
start_viewer() {
  home=$work/home-$RANDOM
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  [ ${#run_as[@]} -gt 0 ] && chown -R nobody:nogroup "$home"
  env -i PATH=/usr/bin:/bin DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    "${run_as[@]}" "$command" "$1" >"$home/output.txt" 2>&1 &
  app_pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name "QUELT ZALB" >/dev/null ||
    fail "no window for $(basename "$1") (output: $(cat "$home/output.txt"))"
}

stop_viewer() {
  kill -0 "$app_pid" 2>/dev/null || fail "the viewer ended on its own (output: $(cat "$home/output.txt"))"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

converted_count() { find "$home/cache" -name '*.png' -type f 2>/dev/null | wc -l; }

expect_converted() {
  for _ in $(seq 300); do
    [ "$(converted_count)" -gt 0 ] && return 0
    sleep 0.1
  done
  fail "$1 was not converted into the user's cache"
}

expect_not_converted() {
  sleep 6 # long enough for a conversion that works (well under a second here)
  [ "$(converted_count)" -eq 0 ] || fail "$1 was converted without its helper"
}

# The running converter must be the installed one.
expect_installed_worker() {
  for child in $(pgrep -P "$app_pid"); do
    [ "$(readlink "/proc/$child/exe")" = "$app_dir/quelt_zalb_worker" ] && return 0
  done
  fail "no converter from the install folder runs under the viewer"
}

before=$(snapshot)

start_viewer "$pictures/photo.heic"
expect_converted photo.heic
stop_viewer
start_viewer "$pictures/scan.tiff"
expect_converted scan.tiff
expect_installed_worker
stop_viewer
[ "$(snapshot)" = "$before" ] || fail "the viewer wrote into the install folder"
echo "installed copy converts HEIC and TIFF through its own helpers"

# Without its converter the conversion service cannot start, so no format
# is converted, not even those heif-dec would take.
rm "$app_dir/quelt_zalb_worker"
before=$(snapshot)
start_viewer "$pictures/photo.heic"
expect_not_converted "photo.heic without the converter"
stop_viewer
start_viewer "$pictures/scan.tiff"
expect_not_converted scan.tiff
stop_viewer

[ "$(snapshot)" = "$before" ] || fail "the viewer wrote into the install folder"
rm "$app_dir/heif/heif-dec"
before=$(snapshot)
start_viewer "$pictures/photo.heic"
expect_not_converted photo.heic
stop_viewer
start_viewer "$pictures/picture.png"
stop_viewer
[ "$(snapshot)" = "$before" ] || fail "the viewer wrote into the install folder"
echo "without its helpers the installed copy still runs; converted formats fail"
