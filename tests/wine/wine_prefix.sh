#!/bin/sh
# ctest fixture: makes the Wine prefix named by WINEPREFIX (null display
# driver, so windows can be created without an X display) and keeps one
# wineserver running for all the tests; "remove" stops it and deletes the prefix.
# The server's output goes to /dev/null: a server started inside a test would
# hold ctest's output pipe open and make every test wait for it to exit.
set -eu
: "${WINEPREFIX:?WINEPREFIX must be set}"
case "$1" in
create)
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -k || true
  wineserver -w || true
  # A persistent server and Wine's services, detached from ctest's pipes.
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1
  ;;
remove)
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  case "$WINEPREFIX" in
  /tmp/quelt-zalb-wine-*) rm -rf "$WINEPREFIX" ;;
  esac
  ;;
*)
  echo "usage: $0 create|remove" >&2
  exit 2
  ;;
esac
