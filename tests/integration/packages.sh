#!/usr/bin/env bash
# The packages: the main build's, the package preset's, their reproducibility
# and Debian's package checker.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

need dpkg dpkg-deb
# The version the build gave the packages.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$main_build/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in $main_build/CPackConfig.cmake"
deb_name=quorvelin_${version}_$(dpkg --print-architecture).deb
tgz_name=quorvelin-${version}-Linux.tar.gz
package_build=$root/build-package

# Fixture main_packages: cpack makes the main build's DEB and TGZ.
main_build_makes_deb_and_tgz() {
  rm -f "$main_build/$deb_name" "$main_build/$tgz_name"
  (cd "$main_build" && quietly cpack -G "DEB;TGZ")
  [ -f "$main_build/$deb_name" ] && [ -f "$main_build/$tgz_name" ] || fail "cpack made no $deb_name and $tgz_name"
}

# Both hold the program, the man page and the CMake package.
main_build_packages_hold_every_part() {
  local dir listing file
  dir=$(fresh_dir packages-listed)
  dpkg-deb -c "$main_build/$deb_name" > "$dir/deb.txt"
  tar tzf "$main_build/$tgz_name" > "$dir/tgz.txt"
  for listing in deb tgz; do
    for file in bin/quorvelin share/man/man1/quorvelin.1.gz share/cmake/quorvelin/quorvelin-config.cmake \
                share/doc/quorvelin/README.md share/doc/quorvelin/docs/output-file.md; do
      grep -q "/$file\$" "$dir/$listing.txt" || fail "$listing lacks $file"
    done
  done
}

# The DEB's version is the build's.
main_build_deb_has_the_version() {
  [ "$(dpkg-deb -f "$main_build/$deb_name" Version)" = "$version" ] || fail "deb version is not $version"
}

# Fixture package_preset: the presets make the distribution packages, with
# nothing built that the packages do not hold.
preset_builds_the_program_alone() {
  rm -rf --one-file-system "$package_build"
  quietly cmake --preset package
  quietly cmake --build --preset package
  quietly cpack --preset package
  [ "$(built_programs "$package_build")" = ./quorvelin ] ||
    fail "the package preset built:" "$(built_programs "$package_build")"
}

# It makes a DEB and a TGZ.
preset_makes_deb_and_tgz() {
  [ -f "$package_build/$deb_name" ] && [ -f "$package_build/$tgz_name" ] || fail "the package preset made no DEB and TGZ"
}

# The DEB's program is linked dynamically, as distributions require.
preset_program_is_linked_dynamically() {
  local dir
  dir=$(fresh_dir preset-deb)
  dpkg-deb -x "$package_build/$deb_name" "$dir"
  readelf -d "$dir/usr/bin/quorvelin" | grep -q NEEDED || fail "the package preset's program is not linked dynamically"
}

# Reproducible packages: two clones in two directories, built a moment
# apart, give the same bytes.
two_clones_make_the_same_bytes() {
  local dir clone package
  dir=$(fresh_dir repro)
  for clone in first second; do
    git clone -q "$root" "$dir/$clone/quorvelin"
    (cd "$dir/$clone/quorvelin" &&
     quietly cmake --preset package &&
     quietly cmake --build --preset package &&
     quietly cpack --preset package)
    sleep 1
  done
  for package in "$deb_name" "$tgz_name"; do
    cmp "$dir/first/quorvelin/build-package/$package" "$dir/second/quorvelin/build-package/$package"
  done
}

# Debian's package checker: no error and no warning. One informational tag
# is left: binary-has-unneeded-section .comment, which the C runtime's start
# files bring into every program that is not stripped by Debian's own tools.
lintian_finds_no_error_or_warning() {
  need lintian
  local report
  report=$(lintian --tag-display-limit 0 "$package_build/$deb_name" 2>&1 | grep -v 'running with root privileges' || true)
  if echo "$report" | grep -qE '^[EW]: '; then
    fail "lintian:" "$report"
  fi
}

run_check "$@"
