#!/usr/bin/env bash
# wine_prefix.sh start|stop|run WINE WINESERVER [PROGRAM ARGUMENT...]: the
# Wine prefix that the build's tests share (WINEPREFIX, from the tests'
# environment) and the one server they all use, started before the first
# test and stopped after the last: each start of a server costs a third of
# a second, and a fresh prefix much more. "run" runs a program in the
# prefix, made first if missing, as the discovery of the tests needs before
# any test.
set -euo pipefail
action=$1 wine=$2 wineserver=$3
shift 3
# Wine's own words on making a prefix are no test's output.
make_prefix() {
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
}
case $action in
  start)
    # A second server cannot start beside one that the discovery left.
    "$wineserver" -k 2>/dev/null || true
    mkdir -p "$WINEPREFIX"
    # The server leaves this test's output, which ctest would wait on.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    make_prefix ;;
  stop) "$wineserver" -k ;;
  run)
    [ -e "$WINEPREFIX/system.reg" ] || make_prefix
    exec "$wine" "$@" ;;
esac
