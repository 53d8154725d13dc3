#!/usr/bin/env bash
# Cross builds: a project built for another processor (here aarch64, with
# Debian's cross compiler) runs a quorvelin of the build machine, or the
# target's through an emulator, and gets the same bytes as a native build.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

need aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ qemu-aarch64 file
emulator="qemu-aarch64;-L;/usr/aarch64-linux-gnu"

# A quorvelin installed on this machine would be taken before the emulator:
# the checks of the emulator and of no way at all look past it.
no_installed=()
installed_dirs=$({ type -ap quorvelin || true; } | xargs -r -n1 dirname | sort -u | paste -sd';')
[ -z "$installed_dirs" ] || no_installed=(-DCMAKE_IGNORE_PATH="$installed_dirs")

# cross_dir NAME: the check's directory, with the example and the toolchain.
cross_dir() {
  local dir
  dir=$(fresh_dir "$1")
  consumer_copy "$dir"
  cat > "$dir/aarch64.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
  echo "$dir"
}

# cross_build NAME CMAKE-ARGS...: the example cross-built in NAME's
# directory is for aarch64, its table is the native one and it prints the
# expected values under the emulator.
cross_build() {
  local dir
  dir=$(cross_dir "$1")
  shift
  quietly cmake -S "$dir/consumer" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$dir/aarch64.cmake" "$@"
  quietly cmake --build "$dir/build" -j 2
  file "$dir/build/show_tables" | grep -q aarch64 || fail "show_tables is not for aarch64"
  cmp "$native_table" "$dir/build/generated/spiketbl.c"
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/build/show_tables" | diff -u "$expected" -
}

# With the installed quorvelin of the build machine.
installed_quorvelin_gives_native_bytes() {
  cross_build cross-installed -Dquorvelin_DIR="$prefix/share/cmake/quorvelin"
}

# With add_subdirectory, through the emulator, which runs the target's
# quorvelin: it is built.
emulated_quorvelin_gives_native_bytes() {
  cross_build cross-emulated -DQUORVELIN_SOURCE_DIR="$root" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    "${no_installed[@]}"
  [ -e "$work/cross-emulated/build/quorvelin/quorvelin" ] ||
    fail "the target's quorvelin was not built where the emulator runs it"
}

# With add_subdirectory and QUORVELIN_EXECUTABLE: nothing runs the target's
# quorvelin there, so it is not built.
named_quorvelin_gives_native_bytes() {
  cross_build cross-named -DQUORVELIN_SOURCE_DIR="$root" -DQUORVELIN_EXECUTABLE="$prefix/bin/quorvelin"
  [ ! -e "$work/cross-named/build/quorvelin/quorvelin" ] ||
    fail "a cross build built the target's quorvelin where nothing runs it"
}

# Without a way to run quorvelin: a configure error naming the ways.
no_way_to_run_quorvelin_fails_to_configure() {
  local dir
  dir=$(cross_dir cross-none)
  if cmake -S "$dir/consumer" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$dir/aarch64.cmake" "${no_installed[@]}" \
       -DQUORVELIN_SOURCE_DIR="$root" >"$dir/configure.log" 2>&1; then
    fail "a cross build with no quorvelin to run configured"
  fi
  grep -q "QUORVELIN_EXECUTABLE" "$dir/configure.log" || { cat "$dir/configure.log"; exit 1; }
}

# A host that installs quorvelin's files too (QUORVELIN_INSTALL=ON) gets the
# target's program.
installing_host_installs_target_s_quorvelin() {
  cross_build cross-installing -DQUORVELIN_SOURCE_DIR="$root" -DQUORVELIN_EXECUTABLE="$prefix/bin/quorvelin" \
    -DQUORVELIN_INSTALL=ON
  quietly cmake --install "$work/cross-installing/build" --prefix "$work/cross-installing/prefix"
  file "$work/cross-installing/prefix/bin/quorvelin" | grep -q aarch64 ||
    fail "a cross build with QUORVELIN_INSTALL=ON installed no aarch64 quorvelin"
}

run_check "$@"
