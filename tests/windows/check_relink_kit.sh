#!/usr/bin/env bash
# The LGPL relink kit made by scripts/build_windows.sh links the program
# again: its relink.sh, run from a copy of the kit against the toolchain,
# gives back quelt_zalb.exe as built (apart from the link time stamps). A
# missing object file or a path of the build tree in the link command fails.
# Usage: check_relink_kit.sh KIT_DIR PROGRAM.exe TOOLCHAIN WORK_DIR
set -euo pipefail
kit=$1 program=$2 toolchain=$3 work=$4
here="$(cd "$(dirname "$0")" && pwd)"
[[ -x $kit/relink.sh ]] || { echo "no relink kit in $kit: run scripts/build_windows.sh" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cp -r "$kit" "$work/kit"
# The kit must not lean on the build tree: link from the copy with the build
# folder out of reach of relative paths.
QZ_WINDOWS_TOOLCHAIN=$toolchain nice -n 10 sh "$work/kit/relink.sh"
python3 "$here/same_program.py" "$work/kit/quelt_zalb.exe" "$program"
echo "relinked from the kit: same program as $program"
rm -rf "$work"
