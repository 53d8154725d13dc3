# shellcheck shell=bash
# Sourced by every integration check: bash GROUP.sh CHECK [ARG...] runs the
# function CHECK of GROUP.sh, in the source tree, with these helpers.
set -euo pipefail
# shellcheck disable=SC2034 # each is used by some of the groups
{
root=${INTEGRATION_SOURCE_DIR:?}
main_build=${INTEGRATION_MAIN_BUILD:?}
work=${INTEGRATION_WORK:?}
}
cd "$root"
# shellcheck source=../../.ci/readme_blocks.sh
. "$root/.ci/readme_blocks.sh"

# What the fixtures leave for the checks that require them.
# shellcheck disable=SC2034
{
fresh=$work/fresh               # fixture fresh: a clone built by README's command
prefix=$work/prefix             # fixture prefix: the fresh clone installed
usr_root=$work/usr-root         # fixture usr_root: installed for /usr under DESTDIR
native_table=$work/example-installed/build/generated/spiketbl.c  # fixture installed_example
expected=$root/examples/consumer/expected.txt
pinned=$root/tests/expected/spiketbl.c
}

# The code by which ctest counts a check as skipped.
skip_code=77
skip() { echo "skipped: $*"; exit $skip_code; }
fail() { printf "%s\n" "$@"; exit 1; }
# need COMMAND...: skips the check where one of the commands is missing.
need() {
  local command
  for command; do
    command -v "$command" >/dev/null || skip "$command is not installed"
  done
}

# fresh_dir NAME: an empty directory of the check's own, made anew each run.
fresh_dir() {
  rm -rf --one-file-system "${work:?}/$1"
  mkdir -p "$work/$1"
  echo "$work/$1"
}

# quietly COMMAND...: runs the command with its output kept in a log, shown
# only when it fails.
quietly() {
  local log
  log=$(mktemp "$work/.log.XXXXXX")
  "$@" >"$log" 2>&1 || { local status=$?; tail -n 60 "$log"; rm -f "$log"; return $status; }
  rm -f "$log"
}

# built_programs DIR: the programs built in the build directory DIR.
built_programs() {
  (cd "$1" && find . -type f -executable ! -path '*/CMakeFiles/*' ! -path './_CPack_Packages/*' | sort)
}

# consumer_copy DIR: a copy of the example project in DIR/consumer.
consumer_copy() {
  cp -r "$root/examples/consumer" "$1/consumer"
}

# build_project BUILD-DIR SOURCE-DIR CMAKE-ARGS...: configures and builds
# the project; prints the path of its program (sim or show_tables).
build_project() {
  local build=$1 source=$2 program
  shift 2
  quietly cmake -S "$source" -B "$build" "$@" >&2
  quietly cmake --build "$build" -j 2 >&2
  program=$(find "$build" -maxdepth 1 -type f -executable \( -name sim -o -name show_tables \))
  [ -n "$program" ] || fail "$build: no program sim or show_tables" >&2
  echo "$program"
}

# check_project BUILD-DIR SOURCE-DIR CMAKE-ARGS...: configures, builds and
# runs the project, whose program must print the example's expected values.
check_project() {
  local program
  program=$(build_project "$@")
  "$program" | diff -u "$expected" -
}

# run_check CHECK [ARG...]: runs the check that the test's command names.
run_check() {
  local check=$1
  shift
  "$check" "$@"
}
