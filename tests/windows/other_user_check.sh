#!/usr/bin/env bash
# other_user_check.sh WINE WINESERVER PROGRAM PINNED: as another user
# (nobody), in a directory that user may not write, a file it may write is
# written in place (the same inode, the new text), and a new name cannot be
# made. Exits 77, a skip, unless run as root.
set -euo pipefail
wine=$1 wineserver=$2 program=$3 pinned=$4
[ "$(id -u)" = 0 ] || { echo "skipped: running as user nobody needs root"; exit 77; }
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
chmod 755 "$other"
setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$other" ||
  { echo "cannot run $other as nobody: a directory above it is closed to other users"; exit 1; }
cp "$program" "$other/quorvelin.exe"
mkdir "$other/closed" "$other/home"
chown nobody "$other/home"
echo old > "$other/closed/out.c"
chmod 666 "$other/closed/out.c"
inode=$(stat -c %i "$other/closed/out.c")
# A prefix and a server of that user's own, ended with the run.
# shellcheck disable=SC2016
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$other/home" WINEPREFIX="$other/home/wine" sh -c '
    cd "$1/closed" && "$2" "$1/quorvelin.exe" out.c && echo "out.c: $?" &&
    { "$2" "$1/quorvelin.exe" new.c 2>&1; echo "new.c: $?"; }
    "$3" -k' sh "$other" "$wine" "$wineserver" > "$other/runs.txt" 2>&1 || true
printf '%s\n' "out.c: 0" "can not open \`new.c'" "new.c: 1" | diff -u - <(grep -v '^wine' "$other/runs.txt")
[ "$(stat -c %i "$other/closed/out.c")" = "$inode" ] || { echo "out.c was replaced, not written in place"; exit 1; }
cmp "$pinned" "$other/closed/out.c"
[ "$(ls "$other/closed")" = out.c ] || { echo "stray files: $(ls "$other/closed")"; exit 1; }
