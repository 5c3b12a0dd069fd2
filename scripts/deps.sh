#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, skipping
# those already present. Usage: scripts/deps.sh [build|test|run]
set -euo pipefail
mode="${1:-build}"

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins
  libheif-dev libheif-examples heif-thumbnailer libraw-dev libjxr-dev liblcms2-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libgif-dev libwebp-dev zlib1g-dev libdeflate-dev libisal-dev libexiv2-dev libtiff-dev libxcb1-dev
  fonts-dejavu-core
)
case "$mode" in
  test) packages+=(libjxr-tools libtiff-tools xvfb xauth dbus xdotool desktop-file-utils appstream) ;;
  run) packages+=(xvfb xauth openbox xdotool imagemagick) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
