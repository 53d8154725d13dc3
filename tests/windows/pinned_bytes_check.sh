#!/usr/bin/env bash
# pinned_bytes_check.sh WINE PROGRAM PINNED: the Windows program writes the
# pinned bytes.
set -euo pipefail
wine=$1 program=$2 pinned=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$wine" "$program" windows.c
cmp "$pinned" windows.c
