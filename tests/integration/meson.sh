#!/usr/bin/env bash
# README's Meson snippets: the installed quorvelin, and quorvelin built as a
# subproject through Meson's CMake module.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

need meson ninja

# meson_project DIR PATH: builds the project in DIR with PATH as the path;
# its program prints the expected values and its header is the native table.
meson_project() {
  local dir=$1 path=$2
  sed 's/"spiketbl.c"/"spiketbl.h"/' examples/consumer/show_tables.c > "$dir/sim.c"
  PATH=$path quietly meson setup "$dir/build" "$dir"
  PATH=$path quietly ninja -C "$dir/build"
  "$dir/build/sim" | diff -u "$expected" -
  cmp "$native_table" "$dir/build/spiketbl.h"
}

# The installed quorvelin, found on the path.
installed_quorvelin_prints_expected() {
  local dir
  dir=$(fresh_dir meson)
  { echo "project('sim', 'c')"
    readme_block meson-installed
  } > "$dir/meson.build"
  meson_project "$dir" "$prefix/bin:$PATH"
}

# The subproject, where no quorvelin is on the path: it builds its own.
subproject_builds_quorvelin_and_prints_expected() {
  local dir
  dir=$(fresh_dir meson-subproject)
  mkdir "$dir/subprojects"
  readme_block meson-subproject > "$dir/meson.build"
  ln -s "$fresh" "$dir/subprojects/quorvelin"
  meson_project "$dir" "$PATH"
  [ -n "$(find "$dir/build/subprojects" -name quorvelin -type f -executable)" ] ||
    fail "the Meson subproject did not build quorvelin itself"
}

run_check "$@"
