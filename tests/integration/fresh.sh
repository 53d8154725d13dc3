#!/usr/bin/env bash
# The program alone, from a fresh clone: README's build-and-run command, the
# install it allows and the Debian package after it.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Fixture fresh: README's build-and-run command in a fresh clone writes the
# pinned bytes.
build_and_run_writes_pinned_bytes() {
  rm -rf --one-file-system "$fresh"
  git clone -q "$root" "$fresh"
  cd "$fresh"
  quietly eval "$(readme_block build-and-run)"
  cmp "$pinned" spiketbl.c
}

# It builds the program and nothing else.
build_and_run_builds_the_program_alone() {
  [ "$(built_programs "$fresh/build")" = ./quorvelin ] ||
    fail "the build-and-run command built:" "$(built_programs "$fresh/build")"
}

# Fixture prefix: installing builds the program first where it is out of date.
install_builds_an_out_of_date_program() {
  rm -rf --one-file-system "$prefix"
  touch "$fresh/src/main.cc"
  quietly cmake --install "$fresh/build" --prefix "$prefix"
  [ "$fresh/build/quorvelin" -nt "$fresh/src/main.cc" ] || fail "installing left the program out of date"
}

# Installing gives every file, the compressed man page and the package included.
install_gives_every_file() {
  local file
  for file in bin/quorvelin share/man/man1/quorvelin.1.gz \
              share/doc/quorvelin/changelog.gz share/doc/quorvelin/copyright \
              share/doc/quorvelin/README.md share/doc/quorvelin/docs/output-file.md \
              share/cmake/quorvelin/quorvelin-config.cmake \
              share/cmake/quorvelin/quorvelin-config-version.cmake; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
  done
}

# The installed man page is the source's, compressed.
installed_man_page_is_the_source() {
  cmp <(gzip -dc "$prefix/share/man/man1/quorvelin.1.gz") man/quorvelin.1
}

# Fixture fresh_deb: README's Debian package after the program alone.
cpack_deb_makes_a_package() {
  rm -f "$fresh"/build/quorvelin_*.deb
  (cd "$fresh/build" && quietly cpack -G DEB)
  [ -n "$(find "$fresh/build" -maxdepth 1 -name 'quorvelin_*.deb')" ] || fail "cpack -G DEB made no package"
}

# Making it builds nothing more than the program.
cpack_deb_builds_nothing_more() {
  [ "$(built_programs "$fresh/build")" = ./quorvelin ] ||
    fail "cpack -G DEB after the program alone built:" "$(built_programs "$fresh/build")"
}

# Fixture usr_root: configured for the prefix /usr, the libdir is Debian's
# lib/<multiarch>; the install under DESTDIR is what 32-bit consumers search.
usr_prefix_gives_multiarch_libdir() {
  local libdir
  rm -rf --one-file-system "$usr_root"
  quietly cmake -S "$fresh" -B "$fresh/build" -DCMAKE_INSTALL_PREFIX=/usr
  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$fresh/build/CMakeCache.txt")
  [ "$libdir" = "lib/$(gcc -print-multiarch)" ] || fail "prefix /usr gave the libdir $libdir"
  DESTDIR=$usr_root quietly cmake --install "$fresh/build"
}

# The man page renders without a single warning.
man_page_renders_without_warnings() {
  need groff
  local warnings
  warnings=$(groff -man -ww -z man/quorvelin.1 2>&1)
  [ -z "$warnings" ] || fail "man page warnings:" "$warnings"
}

run_check "$@"
