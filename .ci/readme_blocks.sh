# Sourced by .ci/run and the integration checks (tests/integration).
# readme_block NAME: the fenced block of README.md in the current directory
# that the line `<!-- ci: NAME -->` just before it marks. Blocks are found by
# name, so a block added to the README moves no other.
readme_block() {
  awk -v marker="<!-- ci: $1 -->" '
    fenced { if ($0 == "```") { closed = 1; exit } print; next }
    marked { if ($0 ~ /^```/) { fenced = 1; next } exit }
    $0 == marker { marked = 1 }
    END {
      if (!closed) { print "README.md: no fenced block after " marker > "/dev/stderr"; exit 1 }
    }' README.md
}
