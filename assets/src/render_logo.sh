#!/usr/bin/env bash
# Renders the logo's source (assets/src/logo.svg) into the pictures the
# program and the desktop use. The results are committed, so building never
# needs the renderer; run this again after editing the source.
#   assets/logo.png                        512 x 512, compiled into the program
#   packaging/icons/hicolor/<n>x<n>/apps/  16 to 256, installed for the desktop
#   packaging/icons/hicolor/scalable/apps/ the source itself
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../.."
source=assets/src/logo.svg
name=fr.quelt.zalb
command -v rsvg-convert >/dev/null || {
  echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
  exit 1
}
rsvg-convert -w 512 -h 512 "$source" -o assets/logo.png
for size in 16 22 24 32 48 64 128 256; do
  folder="packaging/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  rsvg-convert -w "$size" -h "$size" "$source" -o "$folder/$name.png"
done
mkdir -p packaging/icons/hicolor/scalable/apps
cp "$source" "packaging/icons/hicolor/scalable/apps/$name.svg"
