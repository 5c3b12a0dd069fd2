#!/usr/bin/env bash
# Builds the test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ and runs it headless; the first report fails the test
# that made it. Usage: scripts/test_sanitized.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 with line tables only: quick to build, readable reports. No benchmarks.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DQZ_SANITIZE=ON \
  -DQZ_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Leaks are not checked: Qt and fontconfig keep caches for the whole process.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j"$(nproc)" "$@"
