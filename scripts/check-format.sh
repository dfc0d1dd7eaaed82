#!/usr/bin/env bash
# Fails when any tracked C++ file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
[ -n "$files" ] || { echo "no tracked sources"; exit 0; }
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
echo "format ok"
