#!/usr/bin/env bash
# Without GoogleTest: where no test framework is installed the program builds
# and runs, and README's test command fails instead of passing by running
# nothing.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

clone=$work/no-gtest

# Fixture no_gtest: configuring a clone without GoogleTest leaves the tests
# out with a note.
tests_left_out_with_a_note() {
  rm -rf --one-file-system "$clone"
  git clone -q "$root" "$clone"
  cmake -S "$clone" -B "$clone/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$clone.configure.log" 2>&1 ||
    { cat "$clone.configure.log"; exit 1; }
  grep -q "Tests left out: GoogleTest" "$clone.configure.log" || { cat "$clone.configure.log"; exit 1; }
}

# README's test command then fails, finding no tests.
readme_test_command_fails() {
  cd "$clone"
  if eval "$(readme_block test-command)" >"$clone.test.log" 2>&1; then
    fail "the test command passed without GoogleTest"
  fi
  grep -q "No tests were found" "$clone.test.log" || { cat "$clone.test.log"; exit 1; }
}

# The program builds and writes the pinned bytes.
program_writes_pinned_bytes() {
  cd "$clone"
  quietly cmake --build build -j 2 --target quorvelin
  ./build/quorvelin
  cmp "$pinned" spiketbl.c
}

run_check "$@"
