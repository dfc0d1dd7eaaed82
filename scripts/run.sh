#!/usr/bin/env bash
# Builds the client and runs its main job on embedded defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target threecard
echo "Ranking a sample deal:"
printf '%s\n' "KH KD 5S" "3C 6D 9H" "QS KS AS" "2H 7D JC" | ./build/default/app/threecard rank
