#!/usr/bin/env bash
# Renders the side column's pictures and the suite's pictures from their SVG
# sources here: assets/side.jpg and side_en.jpg (216-px column at 2x), the
# apps button in both languages and one 128-px icon per suite program.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
out="$src/.."
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for name in side side_en; do
  rsvg-convert "$src/$name.svg" -o "$tmp/$name.png"
  convert "$tmp/$name.png" -strip -quality 88 "$out/$name.jpg"
done
mkdir -p "$out/apps"
for svg in "$src"/apps/*.svg; do
  name="$(basename "$svg" .svg)"
  rsvg-convert "$svg" -o "$tmp/$name.png"
  convert "$tmp/$name.png" -strip "$out/apps/$name.png"
done
