#!/usr/bin/env bash
# Builds the Debian package (Release, Debian's hardening flags, prefix /usr)
# into build-package/ and checks it with lintian.
# Usage: scripts/package.sh [build folder]   -> <build folder>/quelt-zalb_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
scripts/deps.sh build
for tool in dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null && continue
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends dpkg-dev lintian >/dev/null
  break
done

# The flags Debian builds its own packages with (stack protector, fortified
# functions, read-only relocations).
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS CFLAGS LDFLAGS
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >/dev/null
# Only what the package holds (CPack builds no more, as the install is told
# not to depend on "all"); the tests are built by scripts/test.sh.
cmake --build "$build" -j"$(nproc)" --target quelt_zalb quelt_zalb_worker
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/quelt-zalb_*.deb | head -1)
echo "Package: $deb ($(du -h "$deb" | cut -f1))"
lintian --info "$deb" || true # its findings are listed, not fatal
