# Sourced by the tests that start servers of their own: a scratch folder `dir`, and `pids`, the
# processes to kill when the test ends, however it ends.
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 3' INT TERM
