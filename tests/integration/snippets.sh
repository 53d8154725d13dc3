#!/usr/bin/env bash
# README's CMake snippets: a project of one way of bringing quorvelin in,
# then the generation for a target, whose program is the example's; and the
# package's components.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# snippet_project DIR BLOCK-NAME: writes into DIR/source the project of
# README's block BLOCK-NAME.
snippet_project() {
  mkdir -p "$1/source"
  { echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(sim LANGUAGES C)"
    readme_block "$2"
    readme_block cmake-generate
  } > "$1/source/CMakeLists.txt"
  cp examples/consumer/show_tables.c "$1/source/sim.c"
}

# README's find_package(quorvelin) finds the installed package.
find_package_prints_expected() {
  local dir
  dir=$(fresh_dir snippet-installed)
  snippet_project "$dir" cmake-find-package
  check_project "$dir/build" "$dir/source" -DCMAKE_PREFIX_PATH="$prefix"
}

# The same snippet spelt find_package(Quorvelin).
find_package_capitalised_prints_expected() {
  local dir
  dir=$(fresh_dir snippet-installed-capital)
  snippet_project "$dir" cmake-find-package
  sed -i 's/find_package(quorvelin /find_package(Quorvelin /' "$dir/source/CMakeLists.txt"
  grep -q "find_package(Quorvelin " "$dir/source/CMakeLists.txt"
  check_project "$dir/build" "$dir/source" -DCMAKE_PREFIX_PATH="$prefix"
}

# README's FetchContent, from a local clone.
fetch_content_prints_expected() {
  local dir
  dir=$(fresh_dir snippet-fetched)
  snippet_project "$dir" cmake-fetch-content
  sed -i "s|/path/to/quorvelin|file://$fresh|" "$dir/source/CMakeLists.txt"
  grep -q "file://" "$dir/source/CMakeLists.txt"
  check_project "$dir/build" "$dir/source"
}

# README's add_subdirectory, of a copy of the sources without a build.
add_subdirectory_prints_expected() {
  local dir
  dir=$(fresh_dir snippet-subdir)
  snippet_project "$dir" cmake-add-subdirectory
  mkdir "$dir/source/quorvelin"
  tar -C "$fresh" --exclude=./build -c . | tar -C "$dir/source/quorvelin" -x
  check_project "$dir/build" "$dir/source"
}

# find_package(NAME 1.0 COMPONENTS tables) fails: the package has no
# components, under either spelling of its name.
missing_component_fails() {
  local name=$1 dir
  dir=$(fresh_dir "component-$name")
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(component NONE)\nfind_package(%s 1.0 REQUIRED COMPONENTS tables)\n' \
    "$name" > "$dir/CMakeLists.txt"
  if cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" >"$dir/configure.log" 2>&1; then
    fail "find_package($name COMPONENTS tables) found a component the package lacks"
  fi
  grep -q "set ${name}_FOUND to FALSE" "$dir/configure.log" || { cat "$dir/configure.log"; exit 1; }
}

run_check "$@"
