#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (GCC), then the sanitizer build, which
# uses clang, so the tree is built and tested with both compilers without a third full build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Each phase is stamped with the wall time and the seconds since the start, so a slow run shows
# which phase grew.
phase() { echo "== $1 ($(date -u +%H:%M:%S), ${SECONDS} s in)"; }
for preset in default asan; do
  phase "$preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  phase "$preset tests"
  ctest --preset "$preset" -j "$jobs"
done
# The relay's libFuzzer target, in its own build folder (build/fuzz), for a minute over the
# committed corpus; a crash, leak or sanitizer finding fails the run.
phase "relay fuzz (60 s)"
bash scripts/relay-fuzz.sh 60
# The relay across delayed and cut network links, in network namespaces made for the purpose
# (about 75 s). Machines that cannot make namespaces skip it, saying so.
phase "relay fault test"
if [ "$(id -u)" -eq 0 ] && ip netns add "tcprobe$$" 2>/dev/null; then
  ip netns del "tcprobe$$"
  bash scripts/relay-fault.sh
else
  echo "relay fault test SKIPPED: this machine cannot make network namespaces (needs root)"
fi
phase "done"
