#!/usr/bin/env bash
# A guest in another project's build: a host with its own name, install rule
# and package, built with -O3 -ffast-math, brings quorvelin in with
# add_subdirectory.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

host_flags="-O3 -ffast-math"
host=$work/host-RelWithDebInfo

# keeps_build_type TYPE: the host's cache keeps its build type TYPE (or
# none), and its tables are the pinned bytes. The host of RelWithDebInfo is
# the fixture guest_host.
keeps_build_type() {
  local type=$1 dir cached type_option=()
  dir=$(fresh_dir "host-$type")
  [ "$type" = none ] || type_option=(-DCMAKE_BUILD_TYPE="$type")
  quietly cmake -S tests/guest_host -B "$dir" -DQUORVELIN_SOURCE_DIR="$root" "${type_option[@]}" \
    -DCMAKE_C_FLAGS="$host_flags" -DCMAKE_CXX_FLAGS="$host_flags"
  cached=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
  [ "$cached" = "${type_option:+$type}" ] ||
    fail "host's build type became '$cached' instead of '${type_option:+$type}'"
  quietly cmake --build "$dir" -j 2
  cmp "$pinned" "$dir/tables/spiketbl.c"
  [ "$("$dir/tablehost")" = "2.76873e+02 0.005" ] || fail "host program: wrong tables"
}

# The host's install tree holds its own files alone.
install_holds_the_host_s_files_alone() {
  local installed
  rm -rf --one-file-system "$work/host-prefix"
  quietly cmake --install "$host" --prefix "$work/host-prefix"
  installed=$(cd "$work/host-prefix" && find . ! -type d | sort)
  [ "$installed" = "./bin/tablehost" ] || fail "host's install holds:" "$installed"
}

# So does its package, the only one its cpack makes.
package_holds_the_host_s_files_alone() {
  local packages packed
  rm -f "$host"/*.tar.gz "$host"/*.deb "$host"/*.rpm
  (cd "$host" && quietly cpack)
  packages=$(cd "$host" && ls ./*.tar.gz ./*.deb ./*.rpm 2>/dev/null || true)
  [ "$packages" = "./tablehost-2.3.0-Linux.tar.gz" ] || fail "host's cpack made: $packages"
  packed=$(tar tzf "$host/tablehost-2.3.0-Linux.tar.gz" | grep -v '/$')
  [ "$packed" = "tablehost-2.3.0-Linux/bin/tablehost" ] || fail "host's package holds: $packed"
}

run_check "$@"
