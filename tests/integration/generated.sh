#!/usr/bin/env bash
# Compiling the generated file: README's pragma block, and the file under
# every warning a strict host may turn on.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

strict=(-Wall -Wextra -Werror -Wconversion -pedantic)
tables=$(dirname "$native_table")

# without_pragmas FILE: the example's source without its pragma block's
# pragmas, written to FILE.
without_pragmas() {
  sed '/^#pragma GCC diagnostic/d' examples/consumer/show_tables.c > "$1"
}

# README's pragma block is the example's.
readme_pragmas_are_the_example_s() {
  diff -u <(readme_block c-pragmas) \
    <(sed -n '/^#pragma GCC diagnostic push$/,/^#pragma GCC diagnostic pop$/p' examples/consumer/show_tables.c) ||
    fail "README's pragma block and the example's differ"
}

# Without the pragmas the file raises a warning: they are needed.
warns_without_pragmas() {
  local dir
  dir=$(fresh_dir generated-warns)
  without_pragmas "$dir/no-pragmas.c"
  ! gcc -std=c99 "${strict[@]}" -I "$tables" -c "$dir/no-pragmas.c" -o /dev/null 2>/dev/null ||
    fail "the generated file raised no warning without the pragmas"
}

# strict_in_every_dialect COMPILER: the example's pragma block lets the
# file in under the strict warnings in every dialect, with one table unused
# too; README's documented options do the same without the pragmas.
strict_in_every_dialect() {
  local compiler=$1 dir options standards standard spikes_only language=() define want
  need "$compiler"
  dir=$(fresh_dir "generated-$compiler")
  without_pragmas "$dir/no-pragmas.c"
  grep -v '^delay' "$expected" > "$dir/spikes-only.txt"
  options=$(readme_block cmake-compile-options | sed -n 's/.*"\(-Wno-[^"]*\)").*/\1/p' | tr ';' ' ')
  [ -n "$options" ] || fail "no options in README's set_source_files_properties"
  case $compiler in
    *++) standards="c++98 c++03 c++11 c++14 c++17 c++20"; language=(-x c++) ;;
    *) standards="c89 c99 c11 c17" ;;
  esac
  for standard in $standards; do
    for spikes_only in no yes; do
      define=()
      want=$expected
      if [ $spikes_only = yes ]; then
        define=(-DSHOW_TABLES_SPIKES_ONLY)
        want=$dir/spikes-only.txt
      fi
      "$compiler" "${language[@]}" -std="$standard" "${strict[@]}" "${define[@]}" -I "$tables" \
        examples/consumer/show_tables.c -o "$dir/strict"
      "$dir/strict" | diff -u "$want" -
      # shellcheck disable=SC2086
      "$compiler" "${language[@]}" -std="$standard" "${strict[@]}" $options "${define[@]}" \
        -I "$tables" -c "$dir/no-pragmas.c" -o /dev/null
    done
  done
}

run_check "$@"
