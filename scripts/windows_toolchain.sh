#!/usr/bin/env bash
# Builds, once, everything the Windows program links, for 64-bit Windows with
# Debian's mingw-w64 (posix threads), into PREFIX:
#   - Qt 6.4.2 (qtbase, qtsvg, qtimageformats), static: unpacked from a
#     prebuilt archive when one is found, otherwise built from Debian's
#     sources (over an hour on two cores);
#   - the libraries lib/ calls directly (libjpeg-turbo, giflib, libwebp),
#     static, from their Debian source packages;
#   - heif/: libheif's decoder program (heif-convert, shipped as heif-dec.exe)
#     and its thumbnailer (heif-thumbnailer.exe), with libheif and libde265
#     as DLLs (LGPL: a user can replace them) and dav1d for AVIF, from their
#     Debian source packages.
# Every part leaves a stamp in PREFIX/stamps: a second run does nothing.
# Sources come from `apt-get source` with a private deb-src list made from
# the machine's own apt sources; nothing is installed into the system but
# the build tools below.
#
# Usage: scripts/windows_toolchain.sh [PREFIX]   (default /var/cache/quelt-zalb/windows-toolchain)
# Environment: QZ_QT_ARCHIVE  the prebuilt Qt archive (qt-6.4.2-mingw-w64-static.tar.xz);
#                             default ../shared/windows-toolchain/ beside the checkout
#              QZ_QT_BUILD=0  fail instead of building Qt when no archive is found
#              QZ_WITH_HEIF=0 leave out heif/ (only the program's libraries)
set -euo pipefail
started=$SECONDS
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-/var/cache/quelt-zalb/windows-toolchain}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="$prefix/.work"              # sources, build trees and logs; safe to delete
stamps="$prefix/stamps"
mkdir -p "$work" "$stamps"
jobs="${QZ_JOBS:-2}"
triplet=x86_64-w64-mingw32
log() { echo "[windows toolchain] $*"; }

# --- build tools -------------------------------------------------------------
need=()
command -v $triplet-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
command -v nasm >/dev/null || need+=(nasm)
command -v meson >/dev/null || need+=(meson)
command -v ninja >/dev/null || need+=(ninja-build)
command -v cmake >/dev/null || need+=(cmake)
command -v pkg-config >/dev/null || need+=(pkgconf)
command -v xz >/dev/null || need+=(xz-utils)
[[ -x /usr/lib/qt6/libexec/moc ]] || need+=(qt6-base-dev qt6-base-dev-tools)
if ((${#need[@]})); then
  log "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo=(); ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${need[@]}"
fi

# --- toolchain files ---------------------------------------------------------
# One file for every build below: the -posix compilers, find paths into
# PREFIX and the mingw sysroot. (The program's own build uses
# cmake/windows-qt.cmake from the checkout.)
tc="$work/mingw.cmake"
cat > "$tc" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
cross="$work/meson-cross.txt"
cat > "$cross" <<CROSS
[binaries]
c = '$triplet-gcc-posix'
cpp = '$triplet-g++-posix'
ar = '$triplet-ar'
strip = '$triplet-strip'
windres = '$triplet-windres'
pkg-config = 'pkg-config'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_LIBDIR=lib)

# --- Debian sources ----------------------------------------------------------
# deb-src lines from the URIs, suites and keys of the machine's apt sources
# (deb822 files and one-line lists), in a private list: the machine's own apt
# configuration is not touched.
apt_dir="$work/apt"
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
apt_ready="$apt_dir/updated.$$" # once per run of this script (fetch runs in subshells)
prepare_apt() {
  [[ -e $apt_ready ]] && return
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  {
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.sources; do
      awk '
        function flush() { if (uri != "" && types ~ /deb/) { n = split(suites, s, " ");
          for (i = 1; i <= n; i++) print "deb-src" (key != "" ? " [signed-by=" key "]" : "") " " uri " " s[i] " " comps }
          uri = ""; key = ""; suites = ""; comps = ""; types = "" }
        /^Types:/ { types = $0 }
        /^URIs:/ { uri = $2 }
        /^Signed-By:/ { key = $2 }
        /^Suites:/ { $1 = ""; suites = $0 }
        /^Components:/ { $1 = ""; comps = $0 }
        /^[[:space:]]*$/ { flush() }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $f ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    done
  } | sort -u > "$apt_dir/sources.list"
  rm -f "$apt_dir"/updated.*
  apt-get "${apt_opts[@]}" update -q > "$work/apt-update.log" 2>&1
  touch "$apt_ready"
}

# fetch PACKAGE: unpacks the newest version of a Debian source package that
# the mirror actually serves (a security suite's index can name a version
# whose files are gone) into $work/src and prints its folder.
fetch() {
  local package=$1 version upstream
  prepare_apt
  mkdir -p "$work/src"
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -r -V -u); do
    upstream=${version#*:}; upstream=${upstream%-*}
    if ls -d "$work/src/$package"*"-$upstream"/debian >/dev/null 2>&1; then
      ls -d "$work/src/$package"*"-$upstream" | head -1
      return
    fi
    if (cd "$work/src" && apt-get "${apt_opts[@]}" source -q "$package=$version") >> "$work/apt-source.log" 2>&1; then
      ls -d "$work/src/$package"*"-$upstream" | head -1
      return
    fi
  done
  echo "cannot fetch the Debian source of $package" >&2
  return 1
}

done_stamp() { [[ -e $stamps/$1 ]]; }
stamp() { touch "$stamps/$1"; }
run() { # run LOGNAME COMMAND...: quiet unless it fails
  local name=$1; shift
  if ! nice -n 10 "$@" > "$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    echo "failed: $* (log: $work/$name.log)" >&2
    return 1
  fi
}
cmake_project() { # cmake_project NAME SOURCE OPTIONS...
  local name=$1 source=$2; shift 2
  rm -rf "$work/build/$name"
  run "$name.configure" cmake -S "$source" -B "$work/build/$name" "${cmake_common[@]}" "$@"
  run "$name.build" cmake --build "$work/build/$name" -j"$jobs"
  run "$name.install" cmake --install "$work/build/$name"
}

# --- Qt ----------------------------------------------------------------------
qt_archive="${QZ_QT_ARCHIVE:-}"
if [[ -z $qt_archive ]]; then
  for candidate in "$root/../shared/windows-toolchain/qt-6.4.2-mingw-w64-static.tar.xz" \
                   /work/shared/windows-toolchain/qt-6.4.2-mingw-w64-static.tar.xz; do
    [[ -f $candidate ]] && { qt_archive=$candidate; break; }
  done
fi

build_qt() {
  # qtbase and qtimageformats from Debian; qtsvg 6.4.2 from Debian when the
  # mirror has its tarball, else QZ_QTSVG_SOURCE (a qtsvg-everywhere-src-6.4.2.tar.xz).
  local base images svg
  base=$(fetch qt6-base); images=$(fetch qt6-imageformats)
  if ! svg=$(fetch qt6-svg); then
    [[ -f ${QZ_QTSVG_SOURCE:-} ]] || { echo "no qtsvg source: set QZ_QTSVG_SOURCE" >&2; return 1; }
    tar -xf "$QZ_QTSVG_SOURCE" -C "$work/src"; svg=$(ls -d "$work/src"/qtsvg-everywhere-src-6.4.2)
  fi
  # The windows plugin of 6.4.2 uses OpenGL classes under dynamicgl alone.
  sed -i '/isSoftwareGl()$/,/#endif/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$base/src/plugins/platforms/windows/qwindowswindow.cpp"
  local host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=OFF)
  cmake_project qtbase "$base" "${host[@]}" \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_icu=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_fontconfig=OFF -DFEATURE_glib=OFF \
    -DFEATURE_tabletevent=OFF # Debian's +dfsg source has no src/3rdparty/wintab
  local module
  for module in "$svg" "$images"; do
    cmake_project "$(basename "$module")" "$module" "${host[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
  done
  # A toolchain file inside the prefix, and Qt's own pointed at it, so the folder can move.
  sed -e "s|\"$prefix\"|\"\${_qz_qt_prefix}\"|" "$tc" > "$prefix/mingw-w64-posix.cmake"
  sed -i '1a get_filename_component(_qz_qt_prefix "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)' "$prefix/mingw-w64-posix.cmake"
  sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../mingw-w64-posix.cmake")|' \
    "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
}

if ! done_stamp qt-6.4.2; then
  if [[ -n $qt_archive ]]; then
    log "Qt: unpacking $qt_archive"
    tar -xf "$qt_archive" -C "$prefix" --strip-components=1
  elif [[ ${QZ_QT_BUILD:-1} == 0 ]]; then
    echo "no prebuilt Qt archive found and QZ_QT_BUILD=0" >&2
    exit 2
  else
    log "Qt: no prebuilt archive, building Qt from Debian's sources (over an hour)"
    build_qt
  fi
  stamp qt-6.4.2
fi

# --- libraries of lib/ -------------------------------------------------------
if ! done_stamp libjpeg-turbo; then
  log "libjpeg-turbo"
  src=$(fetch libjpeg-turbo)
  # (Its own install-folder logic takes a relative libdir from the working folder.)
  cmake_project libjpeg-turbo "$src" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_JPEG8=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  stamp libjpeg-turbo
fi

if ! done_stamp giflib; then
  # giflib has a plain Makefile for Unix; its library is eight C files.
  log "giflib"
  src=$(fetch giflib)
  out="$work/build/giflib"; rm -rf "$out"; mkdir -p "$out"
  objects=()
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    run giflib.$c nice -n 10 $triplet-gcc-posix -O2 -Wall -c "$src/$c.c" -o "$out/$c.o"
    objects+=("$out/$c.o")
  done
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/share/licenses/giflib"
  rm -f "$prefix/lib/libgif.a"
  $triplet-ar rcs "$prefix/lib/libgif.a" "${objects[@]}"
  cp "$src/gif_lib.h" "$prefix/include/"
  version=$(sed -n 's/^#define GIFLIB_\(MAJOR\|MINOR\|RELEASE\) *\([0-9]*\).*/\2/p' "$src/gif_lib.h" | paste -sd.)
  cat > "$prefix/lib/pkgconfig/libgif.pc" <<PC
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libgif
Description: Loads and saves GIF files
Version: $version
Libs: -L\${libdir} -lgif
Cflags: -I\${includedir}
PC
  stamp giflib
fi

if ! done_stamp libwebp; then
  log "libwebp"
  src=$(fetch libwebp)
  cmake_project libwebp "$src" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF
  stamp libwebp
fi

# --- Qt's own copies of libjpeg and libwebp, made private ------------------------
# Qt's JPEG and WebP plugins carry their own libjpeg-turbo and libwebp, and the
# program links Debian's beside them into one static executable. The linker
# takes each C function from whichever library it meets first, so Qt's JPEG
# plugin ended up calling our jpeg_CreateDecompress, built for another
# interface version and struct size, which failed and longjmp'ed through a
# buffer never set. Renaming every C symbol of Qt's copies (with the
# ".refptr." entries mingw makes for data) keeps each plugin on its own copy.
privatise() { # privatise MAP_FROM_ARCHIVE ARCHIVE...: renames the first archive's C symbols in all of them
  local map="$work/privatise.map"
  $triplet-nm --defined-only -g "$1" 2>/dev/null | awk 'NF == 3 && $2 ~ /[TDBRC]/ {print $3}' |
    grep -v -E '^(_Z|qt_|\.|__)' | sort -u |
    awk '{print $1, "qtbundled_" $1; print ".refptr." $1, ".refptr.qtbundled_" $1}' > "$map"
  shift
  local archive
  for archive in "$@"; do
    $triplet-objcopy --redefine-syms="$map" "$archive"
    $triplet-ranlib "$archive"
  done
}
if ! done_stamp qt-private-codecs; then
  log "Qt: its own libjpeg and libwebp made private"
  privatise "$prefix/lib/libQt6BundledLibjpeg.a" "$prefix/lib/libQt6BundledLibjpeg.a" \
    "$prefix/plugins/imageformats/libqjpeg.a"
  privatise "$prefix/plugins/imageformats/libqwebp.a" "$prefix/plugins/imageformats/libqwebp.a"
  stamp qt-private-codecs
fi

# --- heif/: the HEIF decoder program and its DLLs ------------------------------
# Built into $prefix/heif-build, the folder heif/ is $prefix/heif (the
# program's package copies it beside quelt_zalb.exe).
if [[ ${QZ_WITH_HEIF:-1} != 0 ]]; then
  hprefix="$prefix/heif-build"
  hcommon=(-DCMAKE_INSTALL_PREFIX="$hprefix" -DCMAKE_PREFIX_PATH="$hprefix")
  # The DLLs and the program carry their own copy of the GCC runtime
  # (libstdc++, libgcc, winpthread): nothing else to ship.
  # (--exclude-libs: a DLL that exports all its symbols would also export
  # the static winpthread it holds, clashing with the next link.)
  static_runtime=(-DCMAKE_SHARED_LINKER_FLAGS="-static -Wl,--exclude-libs,ALL" -DCMAKE_EXE_LINKER_FLAGS=-static)
  hpc="$hprefix/lib/pkgconfig"
  if ! done_stamp heif-zlib; then
    log "heif: zlib"
    src=$(fetch zlib)
    # Only the static library: Debian's +dfsg source has no win32/ (the DLL's resources).
    out="$work/build/heif-zlib"; rm -rf "$out"
    run heif-zlib.configure cmake -S "$src" -B "$out" "${cmake_common[@]}" "${hcommon[@]}"
    run heif-zlib.build cmake --build "$out" -j"$jobs" --target zlibstatic
    mkdir -p "$hprefix/lib" "$hprefix/include"
    cp "$out/libzlibstatic.a" "$hprefix/lib/libz.a"
    cp "$src/zlib.h" "$out/zconf.h" "$hprefix/include/"
    stamp heif-zlib
  fi
  if ! done_stamp heif-libpng; then
    log "heif: libpng"
    src=$(fetch libpng1.6)
    PKG_CONFIG_LIBDIR=$hpc cmake_project heif-libpng "$src" "${hcommon[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
      -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$hprefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$hprefix/include"
    stamp heif-libpng
  fi
  if ! done_stamp heif-libde265; then
    log "heif: libde265"
    src=$(fetch libde265)
    PKG_CONFIG_LIBDIR=$hpc cmake_project heif-libde265 "$src" "${hcommon[@]}" "${static_runtime[@]}" \
      -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
    stamp heif-libde265
  fi
  if ! done_stamp heif-dav1d; then
    log "heif: dav1d"
    src=$(fetch dav1d)
    rm -rf "$work/build/heif-dav1d"
    run heif-dav1d.configure meson setup "$work/build/heif-dav1d" "$src" --cross-file "$cross" \
      --prefix "$hprefix" --libdir lib --buildtype release --default-library static \
      -Denable_tools=false -Denable_tests=false -Denable_examples=false
    run heif-dav1d.build ninja -C "$work/build/heif-dav1d" -j"$jobs"
    run heif-dav1d.install ninja -C "$work/build/heif-dav1d" install
    stamp heif-dav1d
  fi
  if ! done_stamp heif-libheif; then
    log "heif: libheif"
    src=$(fetch libheif)
    PKG_CONFIG_LIBDIR=$hpc cmake_project heif-libheif "$src" "${hcommon[@]}" "${static_runtime[@]}" \
      -DBUILD_SHARED_LIBS=ON -DWITH_EXAMPLES=ON -DENABLE_PLUGIN_LOADING=OFF \
      -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
      -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_GDK_PIXBUF=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
      -DPNG_PNG_INCLUDE_DIR="$hprefix/include" -DPNG_LIBRARY="$hprefix/lib/libpng.a" \
      -DZLIB_LIBRARY="$hprefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$hprefix/include"
    stamp heif-libheif
  fi
  if ! done_stamp heif-folder; then
    log "heif: folder"
    rm -rf "$prefix/heif"; mkdir -p "$prefix/heif"
    cp "$hprefix/bin/heif-convert.exe" "$prefix/heif/heif-dec.exe"
    cp "$hprefix"/bin/libheif.dll "$hprefix"/bin/libde265.dll "$prefix/heif/"
    $triplet-strip "$prefix"/heif/*.exe "$prefix"/heif/*.dll
    lic="$prefix/heif/licenses"; mkdir -p "$lic"
    for pair in libheif:COPYING libde265:COPYING dav1d:COPYING zlib:LICENSE libpng1.6:LICENSE; do
      name=${pair%%:*}; file=${pair#*:}
      src=$(fetch "$name")
      mkdir -p "$lic/$name"
      cp "$src/$file" "$lic/$name/" 2>/dev/null || cp "$src"/{COPYING,LICENSE}* "$lic/$name/" 2>/dev/null || true
      if [[ -f $src/debian/copyright ]]; then cp "$src/debian/copyright" "$lic/$name/debian-copyright"; fi
    done
    stamp heif-folder
  fi
  # The strip's thumbnails of HEIF files: the file's own embedded thumbnail,
  # or its picture scaled down, instead of a full conversion. A stamp of its
  # own, so that a toolchain made before it gains the program too.
  if ! done_stamp heif-thumbnailer; then
    log "heif: thumbnailer"
    cp "$hprefix/bin/heif-thumbnailer.exe" "$prefix/heif/heif-thumbnailer.exe"
    $triplet-strip "$prefix/heif/heif-thumbnailer.exe"
    stamp heif-thumbnailer
  fi
fi

# --- licences of what the program links ----------------------------------------
if ! done_stamp licenses; then
  mkdir -p "$prefix/licenses"
  for name in libjpeg-turbo giflib libwebp; do
    src=$(fetch "$name")
    mkdir -p "$prefix/licenses/$name"
    for f in LICENSE.md LICENSE COPYING README.ijg; do
      if [[ -f $src/$f ]]; then cp "$src/$f" "$prefix/licenses/$name/"; fi
    done
    if [[ -f $src/debian/copyright ]]; then cp "$src/debian/copyright" "$prefix/licenses/$name/debian-copyright"; fi
  done
  stamp licenses
fi

log "ready in $prefix ($(du -sh --exclude=.work "$prefix" | cut -f1), work files $(du -sh "$work" | cut -f1)) after $((SECONDS - started)) s"
