#!/usr/bin/env bash
# Builds the client and runs its main job on embedded defaults: a table of six bot phones plays
# deals through the phones' own buttons, one JSON line per deal and a summary with the books.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target threecard
echo "Playing 20 deals at a six-seat table:" >&2
./build/default/app/threecard sim --seats 6 --deals 20 --jitter-ms 50 --depart-rate 0.05
