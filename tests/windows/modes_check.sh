#!/usr/bin/env bash
# modes_check.sh WINE PROGRAM PINNED: who may read or write a file never
# widens: under Wine a file's access is its mode, and one the new file would
# not match (600, 640 under umask 022) is written in place, one it matches
# (644) is replaced.
set -euo pipefail
wine=$1 program=$2 pinned=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
umask 022
for mode in 600 640 644; do
  echo old > "f$mode.c"
  chmod $mode "f$mode.c"
  before=$(stat -c %i "f$mode.c")
  "$wine" "$program" "f$mode.c"
  cmp "$pinned" "f$mode.c"
  kept=replaced
  [ "$(stat -c %i "f$mode.c")" != "$before" ] || kept="in place"
  echo "$mode $(stat -c %a "f$mode.c") $kept"
done > seen.txt
printf '%s\n' "600 600 in place" "640 640 in place" "644 644 replaced" | diff -u - seen.txt
