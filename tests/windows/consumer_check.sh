#!/usr/bin/env bash
# consumer_check.sh CMAKE WINE SOURCE WORK TOOLCHAIN [HOST-QUORVELIN]: a
# consumer cross-built for Windows brings quorvelin in with
# add_subdirectory and generates its tables with this machine's program.
# Exits 77, a skip, without that program.
set -euo pipefail
cmake=$1 wine=$2 source=$3 work=$4 toolchain=$5 host=${6:-}
[ -n "$host" ] ||
  { echo "skipped: no program of this machine to generate with (QUORVELIN_HOST_EXECUTABLE)"; exit 77; }
rm -rf "$work"
"$cmake" -S "$source/examples/consumer" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQUORVELIN_SOURCE_DIR="$source" -DQUORVELIN_EXECUTABLE="$host" >/dev/null
"$cmake" --build "$work" -j 2 >/dev/null
[ ! -e "$work/quorvelin/quorvelin.exe" ] ||
  { echo "the Windows consumer built quorvelin.exe, which nothing runs"; exit 1; }
"$wine" "$work/show_tables.exe" | tr -d '\r' | diff -u "$source/examples/consumer/expected.txt" -
