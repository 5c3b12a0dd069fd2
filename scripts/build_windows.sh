#!/usr/bin/env bash
# Cross-builds the Windows program (quelt_zalb.exe, linked statically against
# the prefix made by scripts/windows_toolchain.sh) and the core tests that run
# under Wine, then makes the portable folder and its zip:
#   <build>/QUELT ZALB/            quelt_zalb.exe, heif\, licences\, README.txt
#   <build>/QUELT ZALB-<version>-win64.zip
# Usage: scripts/build_windows.sh [build folder]     (default build-windows)
# Environment: QZ_WINDOWS_TOOLCHAIN  the prefix (default /var/cache/quelt-zalb/windows-toolchain)
#              QZ_TESTS=0            build the program only
set -euo pipefail
started=$SECONDS
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
mkdir -p "$build" && build="$(cd "$build" && pwd)"
prefix="${QZ_WINDOWS_TOOLCHAIN:-/var/cache/quelt-zalb/windows-toolchain}"
if [[ ! -f $prefix/lib/cmake/Qt6/Qt6Config.cmake ]]; then
  echo "no Windows toolchain in $prefix: run scripts/windows_toolchain.sh $prefix" >&2
  exit 2
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
targets=(quelt_zalb)
[[ ${QZ_TESTS:-1} == 0 ]] || targets+=(windows_tests)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-qt.cmake" -DQZ_WINDOWS_TOOLCHAIN="$prefix" \
  -DQZ_BENCHMARKS=OFF "${launcher[@]}" > "$build-configure.log" 2>&1 || { cat "$build-configure.log" >&2; exit 1; }
mv "$build-configure.log" "$build/configure.log"
nice -n 10 cmake --build "$build" -j"${QZ_JOBS:-2}" --target "${targets[@]}"

exe="$build/bin/quelt_zalb.exe"
version=$(sed -n 's/^project(QueltZalb VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
portable="$build/QUELT ZALB"
zip="$build/QUELT ZALB-$version-win64.zip"
rm -rf "$portable" "$zip"
mkdir -p "$portable/licences"
x86_64-w64-mingw32-strip -o "$portable/quelt_zalb.exe" "$exe"
if [[ -x $prefix/heif/heif-dec.exe || -f $prefix/heif/heif-dec.exe ]]; then
  cp -r "$prefix/heif" "$portable/heif"
  mv "$portable/heif/licenses" "$portable/licences/heif"
else
  echo "note: $prefix/heif is missing: the folder has no heif\\ (HEIC and AVIF go to Windows' own codecs)" >&2
fi
cp -r "$prefix/licenses/." "$portable/licences/"
# Qt (LGPL-3, linked statically) and what it bundles: Debian's copyright
# files of the same Qt 6.4.2 sources, and the licence texts they name.
mkdir -p "$portable/licences/qt"
for package in libqt6core6 libqt6svg6 qt6-image-formats-plugins; do
  if [[ -f /usr/share/doc/$package/copyright ]]; then
    cp "/usr/share/doc/$package/copyright" "$portable/licences/qt/$package-copyright.txt"
  fi
done
# The mingw-w64 runtime and winpthreads linked into every program.
mkdir -p "$portable/licences/mingw-w64"
for package in mingw-w64-common gcc-mingw-w64-base; do
  if [[ -f /usr/share/doc/$package/copyright ]]; then
    cp "/usr/share/doc/$package/copyright" "$portable/licences/mingw-w64/$package-copyright.txt"
  fi
done
for text in LGPL-3 GPL-3 GPL-2; do
  if [[ -f /usr/share/common-licenses/$text ]]; then cp "/usr/share/common-licenses/$text" "$portable/licences/qt/$text.txt"; fi
done
sed 's/$/\r/' "$root/packaging/windows/README.txt" > "$portable/README.txt"
(cd "$build" && rm -f "$zip" && python3 - "$zip" "QUELT ZALB" <<'PY'
import os, sys, zipfile
zip_path, folder = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            z.write(path, path)
PY
)
echo "Windows program: $exe"
echo "portable folder: $portable ($(du -sh "$portable" | cut -f1))"
echo "zip: $zip ($(du -h "$zip" | cut -f1)) in $((SECONDS - started)) s"
