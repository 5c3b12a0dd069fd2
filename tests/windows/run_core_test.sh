#!/usr/bin/env bash
# Runs one core test program under Wine for ctest, leaving out the test
# functions named after it (each with its reason in CMakeLists.txt).
# Output is TAP: QtTest's plain output goes to the debugger channel
# (OutputDebugString) when the process has no console, as under ctest, and
# would never reach the log.
# Usage: run_core_test.sh PROGRAM.exe [FUNCTION_LEFT_OUT...]
set -euo pipefail
program=$1
shift
if (($# == 0)); then
  exec wine "$program" -o -,tap
fi
all=$(wine "$program" -functions | tr -d '\r' | sed -n 's/()$//p')
kept=()
for name in $all; do
  leave=0
  for out in "$@"; do [[ $name == "$out" ]] && leave=1; done
  ((leave)) || kept+=("$name")
done
# A name left out that the program no longer has is a stale list: say so.
for out in "$@"; do
  grep -qxF -- "$out" <<<"$all" || { echo "run_core_test.sh: $program has no test function $out" >&2; exit 2; }
done
echo "# left out under Wine: $*"
exec wine "$program" -o -,tap "${kept[@]}"
