# Sourced by .ci/run and .ci/integration.
# readme_block LANGUAGE N: the Nth fenced block of README.md in LANGUAGE.
readme_block() {
  awk -v fence="\`\`\`$1" -v n="$2" '
    $0 == fence { inside = 1; count++; next }
    inside && $0 == "```" { inside = 0; if (count == n) exit; next }
    inside && count == n { print }' README.md
}
