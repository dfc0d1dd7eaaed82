#!/usr/bin/env bash
# Builds the client and runs its main job on embedded defaults: the sandbox backend with a demo
# account and three bot accounts, and one table where their phones play ten deals, each phone
# going through sign-in, the main menu and matchmaking first. A readable transcript, then a
# summary line with the sandbox's books.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target threecard
./build/default/app/threecard demo
