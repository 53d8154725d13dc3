#!/usr/bin/env bash
# sync_check.sh WINE PROGRAM PINNED: a replaced file's text is forced to
# disk before the rename, since NTFS writes data apart from names: the sync
# is seen while the file still has its own name (strace -y names a
# descriptor's file). Exits 77, a skip, where strace is missing or may not
# trace.
set -euo pipefail
wine=$1 program=$2 pinned=$3
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "skipped: strace may not trace here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo old > out.c
strace -f -y -qq -e trace=fsync,fdatasync -o "$work/trace" "$wine" "$program" out.c
cmp "$pinned" out.c
grep -Eq "(fsync|fdatasync)\([0-9]+<$work/\.out\.c\.[A-Za-z0-9]{6}>\) = 0" trace ||
  { echo "the new file was not synced before its rename:"; cat trace; exit 1; }
