# Sourced by the command-line tests. `check NAME EXPECTED ACTUAL` counts a mismatch in `fails`
# and prints both sides quoted, so a stray space or newline shows.
fails=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    echo "  expected: $(printf '%q' "$2")"
    echo "  actual:   $(printf '%q' "$3")"
    fails=$((fails + 1))
  fi
}
