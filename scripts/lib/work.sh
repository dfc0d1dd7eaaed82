# shellcheck shell=bash
# The start every load script shares: a work folder, and at exit, however the script ends
# (done, failed, interrupted), every process it started stopped and the folder removed.
# Sourced, not run, from the repository's top:
#
#   cd "$(dirname "$0")/.."
#   source scripts/lib/work.sh
#   work_begin                  # $work, an empty folder; pids=()
#   some-server >"$work/out" &
#   pids+=($!)                  # stopped at exit

work_end() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

work_begin() {
  work=$(mktemp -d)
  pids=()
  trap work_end EXIT
  # A signal ends the script (and so runs work_end once) instead of running on after it.
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
