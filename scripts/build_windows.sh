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

# make_zip ZIP FOLDER: FOLDER (inside the build folder) into ZIP, names sorted.
make_zip() {
  (cd "$build" && rm -f "$1" && python3 - "$1" "$2" <<'PY'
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
}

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
sed 's/$/\r/' "$root/packaging/windows/LGPL-NOTICE.txt" > "$portable/licences/qt/LGPL-NOTICE.txt"
sed 's/$/\r/' "$root/packaging/windows/README.txt" > "$portable/README.txt"
make_zip "$zip" "QUELT ZALB"
# The relink kit (LGPL-3 4(d)(0)): the program's own objects, the exact link
# command and the toolchain's recipe, so that a user can link the program
# against a changed Qt. tests/windows checks that it links this program again.
kit="$build/QUELT ZALB-relink-kit"
kit_zip="$build/QUELT ZALB-$version-win64-relink.zip"
rm -rf "$kit" "$kit_zip"
python3 "$root/scripts/windows_relink_kit.py" "$build" "$prefix" "$kit"
cp "$root/scripts/windows_toolchain.sh" "$kit/windows_toolchain.sh"
cp "$root/packaging/windows/LGPL-NOTICE.txt" "$kit/README.txt"
make_zip "$kit_zip" "$(basename "$kit")"
echo "Windows program: $exe"
echo "portable folder: $portable ($(du -sh "$portable" | cut -f1))"
echo "relink kit: $kit_zip ($(du -h "$kit_zip" | cut -f1))"
echo "zip: $zip ($(du -h "$zip" | cut -f1)) in $((SECONDS - started)) s"
