#!/usr/bin/env bash
# The example project (examples/consumer) each way of bringing quorvelin in,
# and the consumers that take the package from another processor's view.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Fixture installed_example: the example with find_package of the installed
# package; its generated file is the native table the other checks compare.
find_package_prints_expected() {
  local dir
  dir=$(fresh_dir example-installed)
  consumer_copy "$dir"
  check_project "$dir/build" "$dir/consumer" -DCMAKE_PREFIX_PATH="$prefix"
}

# The example is as strict as a host may be, with clang as with gcc.
find_package_with_clang_prints_expected() {
  need clang
  local dir
  dir=$(fresh_dir example-installed-clang)
  consumer_copy "$dir"
  CC=clang check_project "$dir/build" "$dir/consumer" -DCMAKE_PREFIX_PATH="$prefix"
}

# A relative source directory is taken from where cmake runs.
add_subdirectory_of_relative_path_prints_expected() {
  local dir
  dir=$(fresh_dir example-subdir)
  consumer_copy "$dir"
  cd "$dir"
  check_project "$dir/build" "$dir/consumer" -DQUORVELIN_SOURCE_DIR="$(realpath --relative-to="$dir" "$root")"
}

# FetchContent of this repository's commit.
fetch_content_prints_expected() {
  local dir
  dir=$(fresh_dir example-fetched)
  consumer_copy "$dir"
  check_project "$dir/build" "$dir/consumer" \
    -DQUORVELIN_GIT_REPOSITORY="file://$root" -DQUORVELIN_GIT_TAG="$(git -C "$root" rev-parse HEAD)"
}

# The package holds nothing that depends on the processor, so the example
# built with -m32 takes it, and is 32-bit. It is built wherever gcc links a
# 32-bit program, and run where the kernel runs one (some run none at all).
m32_find_package_prints_expected() {
  local dir program
  dir=$(fresh_dir example-m32)
  echo 'int main(void) { return 0; }' | gcc -m32 -x c - -o "$dir/probe" 2>/dev/null ||
    skip "gcc -m32 links no program: the 32-bit C library or GCC's 32-bit support files are missing"
  consumer_copy "$dir"
  program=$(CFLAGS=-m32 build_project "$dir/build" "$dir/consumer" -DCMAKE_PREFIX_PATH="$prefix")
  readelf -h "$program" | grep -Eq "Class: +ELF32" || fail "the -m32 example is not 32-bit"
  "$dir/probe" 2>/dev/null || skip "this kernel runs no 32-bit programs"
  "$program" | diff -u "$expected" -
}

# consumer_32 NAME EXPECTED-DIR CMAKE-ARGS...: a consumer that says its
# pointers are 4 bytes finds the package in EXPECTED-DIR.
consumer_32() {
  local name=$1 found=$2 dir
  shift 2
  dir=$(fresh_dir "$name")
  cat > "$dir/CMakeLists.txt" <<'CONSUMER'
cmake_minimum_required(VERSION 3.25)
project(consumer NONE)
find_package(quorvelin 1.0 REQUIRED)
message(STATUS "quorvelin found in ${quorvelin_DIR}")
CONSUMER
  cmake -S "$dir" -B "$dir/build" -DCMAKE_SIZEOF_VOID_P=4 "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  grep -qxF -- "-- quorvelin found in $found" "$dir/configure.log" || { cat "$dir/configure.log"; exit 1; }
}

# 4-byte pointers find the installed package.
four_byte_pointers_find_the_package() {
  consumer_32 consumer-32-prefix "$prefix/share/cmake/quorvelin" -DCMAKE_PREFIX_PATH="$prefix"
}

# So does i386-linux-gnu, in a /usr laid out as Debian lays out a 64-bit
# install, whose libdir is lib/<this machine's multiarch>.
i386_finds_the_package_in_usr() {
  consumer_32 consumer-i386 "$usr_root/usr/share/cmake/quorvelin" -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
    -DCMAKE_FIND_ROOT_PATH="$usr_root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
}

# Three programs link to one generated file's library; a parallel Makefiles
# build runs quorvelin once for them, through a quorvelin that counts its
# runs and takes long enough for racing runs to overlap.
three_consumers_run_quorvelin_once() {
  local dir runs program
  dir=$(fresh_dir three-consumers)
  cat > "$dir/counting-quorvelin" <<COUNTING
#!/bin/sh
echo run >> "$dir/quorvelin-runs"
sleep 1
exec "$prefix/bin/quorvelin" "\$@"
COUNTING
  chmod +x "$dir/counting-quorvelin"
  quietly cmake -S tests/three_consumers -B "$dir/build" -G "Unix Makefiles" \
    -DCMAKE_PREFIX_PATH="$prefix" -DQUORVELIN_EXECUTABLE="$dir/counting-quorvelin"
  quietly cmake --build "$dir/build" -j 16
  runs=$(wc -l < "$dir/quorvelin-runs")
  [ "$runs" -eq 1 ] || fail "three consumers ran quorvelin $runs times"
  for program in first second third; do
    "$dir/build/$program" | diff -u "$expected" -
  done
}

run_check "$@"
