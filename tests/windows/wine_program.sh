#!/usr/bin/env bash
# The Windows program under Wine on a virtual display, driven like a user
# would (program_driver.exe): it starts on a folder of pictures, shows the
# first one titled "a.jpg – QUELT ZALB", steps with Right through a PNG, a
# GIF, a TIFF converted by the PowerShell worker (a stand-in powershell.exe
# that records its command line and answers the line protocol) and a HEIC
# converted by the real heif\heif-dec.exe; a click on the language button
# writes %APPDATA%\QUELT ZALB\settings.json; closing the window ends the
# process within 2 s with exit code 0. The program runs from a copy of the
# portable folder, which must hold nothing new afterwards.
#
# Usage: wine_program.sh PROGRAM_EXE HEIF_FOLDER DRIVER_EXE STAND_IN_EXE PICTURES OUT
#   OUT receives the screenshots (PNG) and the logs.
set -euo pipefail
exe=$1 heif=$2 driver=$3 standin=$4 pictures=$5 out=$6
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work=$(mktemp -d /tmp/quelt-zalb-wine-program-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  [[ -n ${QZ_KEEP_WINE_TEST:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

# The portable folder, as a user unpacks it, and the pictures.
app="$work/QUELT ZALB"
mkdir -p "$app" "$work/pictures" "$work/shots"
cp "$exe" "$app/quelt_zalb.exe"
if [[ -d $heif ]]; then cp -r "$heif" "$app/heif"; fi
cp "$pictures"/* "$work/pictures/"
(cd "$app" && find . | sort) > "$work/app-before.txt"

mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
# powershell.exe of the prefix is Wine's placeholder: the stand-in takes its
# place in system32 (where Windows keeps PowerShell on the PATH), and Wine is
# told to run that native program instead of its own.
cp "$standin" "$WINEPREFIX/drive_c/windows/system32/powershell.exe"
# There is no window manager on the virtual display: Wine's windows are made
# unmanaged, else Wine waits 2 s for a manager at every hide (the close would
# seem to take 2 s) and a maximise is never applied.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
export WINEDLLOVERRIDES="winedbg.exe=d;powershell.exe=n"
export QZ_STAND_IN_LOG="$work/powershell.log"
appdata="$WINEPREFIX/drive_c/users/${USER:-root}/AppData/Roaming"
settings="$appdata/QUELT ZALB/settings.json"

win() { local p=$1; echo "Z:${p//\//\\}"; }
steps=(
  "title=a.jpg – QUELT ZALB" "centre=c81e1e" shot=1-jpeg
  key=right "title=b.png – QUELT ZALB" "centre=00a000" shot=2-png
  key=right "title=c.gif – QUELT ZALB" "centre=1e1ec8" shot=3-gif
  key=right "title=d.tif – QUELT ZALB" "centre=e6c800" shot=4-tif-through-powershell
  key=right "title=e.heic – QUELT ZALB" "centre=c900c8" shot=5-heic-through-heif-dec
)
failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# Run 1: the pictures, then the window is closed before any setting changed.
wine "$driver" "$(win "$app/quelt_zalb.exe")" "$(win "$work/pictures")" "$(win "$work/shots")" \
  "${steps[@]}" close=2000 > "$out/driver-1.log" 2>&1 || true
cat "$out/driver-1.log"
check "run 1: every step" grep -q "^ok closed" "$out/driver-1.log"
check "no settings file while no setting changed" test ! -e "$settings"

# The worker's exact command line (one argument per line, line feeds as \n).
script='Add-Type -AssemblyName PresentationCore\nwhile ($true) {\n  $line = [Console]::In.ReadLine()\n  if ($line -eq $null) { break }\n  $parts = $line -split '"'"'\|'"'"', 2\n  try {\n    $dec = [System.Windows.Media.Imaging.BitmapDecoder]::Create([Uri]$parts[0], [System.Windows.Media.Imaging.BitmapCreateOptions]::None, [System.Windows.Media.Imaging.BitmapCacheOption]::OnLoad)\n    $enc = New-Object System.Windows.Media.Imaging.PngBitmapEncoder\n    $enc.Frames.Add([System.Windows.Media.Imaging.BitmapFrame]::Create($dec.Frames[0]))\n    $fs = [System.IO.File]::Create($parts[1]); $enc.Save($fs); $fs.Close()\n    [Console]::Out.WriteLine('"'"'OK'"'"'); [Console]::Out.Flush()\n  } catch { [Console]::Out.WriteLine('"'"'ERR'"'"'); [Console]::Out.Flush() }\n}\n'
printf '%s\n' START "ARG -NoProfile" "ARG -NonInteractive" "ARG -Command" "ARG $script" > "$work/powershell-expected.txt"
cp "$QZ_STAND_IN_LOG" "$out/powershell.log" 2>/dev/null || true
check "powershell started once with the worker's command line" \
  cmp -s <(head -5 "$QZ_STAND_IN_LOG" 2>/dev/null) "$work/powershell-expected.txt"
check "powershell asked for d.tif only (the HEIC went to heif-dec)" \
  test "$(grep -c '^REQ ' "$QZ_STAND_IN_LOG" 2>/dev/null)" = 1 -a -n "$(grep '^REQ .*d\.tif|.*\.png$' "$QZ_STAND_IN_LOG" 2>/dev/null)"
# The strip's thumbnail of e.heic (640 x 480) is made by heif\heif-thumbnailer.exe,
# which fits it in 256 px, beside heif-dec's full conversion for the screen.
thumbnail_made() {
  find "$WINEPREFIX/drive_c/users" -name '*.png' -exec file {} + 2>/dev/null | grep -q '256 x 192'
}
if [[ -f $app/heif/heif-thumbnailer.exe ]]; then
  check "the HEIC's thumbnail made by heif-thumbnailer.exe" thumbnail_made
fi
# At exit the program ends its worker (it is killed, not left to finish the
# file in hand): no powershell may outlive it.
powershell_gone() { ! pgrep -f 'powershell\.exe' >/dev/null; }
check "powershell ended with the program" powershell_gone

# Run 2: a click on the French flag of the title bar changes the language,
# which writes the settings file.
wine "$driver" "$(win "$app/quelt_zalb.exe")" "$(win "$work/pictures")" "$(win "$work/shots")" \
  "title=a.jpg – QUELT ZALB" "centre=c81e1e" click=-410,20 sleep=1500 shot=6-french close=2000 \
  > "$out/driver-2.log" 2>&1 || true
cat "$out/driver-2.log"
check "run 2: every step" grep -q "^ok closed" "$out/driver-2.log"
check "settings.json under %APPDATA%\\QUELT ZALB" test -f "$settings"
check "settings.json holds the French language" grep -q '"lang":"fr"' "$settings"
cp "$settings" "$out/settings.json" 2>/dev/null || true

(cd "$app" && find . | sort) > "$work/app-after.txt"
check "nothing written beside the program" cmp -s "$work/app-before.txt" "$work/app-after.txt"

for shot in "$work"/shots/*.bmp; do
  [[ -e $shot ]] && python3 "$here/bmp_to_png.py" "$shot" "$out/$(basename "${shot%.bmp}").png"
done
echo "screenshots and logs in $out"
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
