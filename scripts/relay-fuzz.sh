#!/usr/bin/env bash
# Builds the relay's libFuzzer target with clang (-fsanitize=fuzzer,address,undefined) and runs
# it for SECONDS (default 60) over a copy of the committed corpus. Exits non-zero on a finding;
# the crashing input is left in the work folder it names.
#   scripts/relay-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${FUZZ_OUT:-build/fuzz}
mkdir -p "$out"
# The room service with its dealer of private tables, which shuffles and judges hands with the
# cards library (which logs through the engine's device log) and signs with libsodium.
sources=(platform/net/RoomCodec.cpp platform/net/RoomCore.cpp platform/net/RoomMessages.cpp
         platform/net/RelayProtocol.cpp platform/net/PrivateDealer.cpp platform/net/PrivateDealKey.cpp
         platform/net/PrivateDealText.cpp platform/net/PrivateDealClient.cpp cards/Card.cpp
         cards/DealShuffle.cpp cards/DealRecord.cpp cards/HandEvaluator.cpp cards/HandText.cpp
         cards/EnumNames.cpp platform/engine/DeviceLog.cpp)
flags=(-std=c++20 -g -O1 -I. -Wall -Wextra -Werror)
# Each source on its own, side by side (one compiler for all of them takes minutes on a small
# machine), then one link.
sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
rm -rf "$out/obj" && mkdir -p "$out/obj"
printf '%s\n' tests/fuzz/RelayFuzz.cpp "${sources[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'clang++ "$@" -c {} -o "'"$out"'/obj/$(echo {} | tr / _).o"' _ \
    "${flags[@]}" "${sanitize[@]}"
clang++ -fsanitize=fuzzer,address,undefined -o "$out/relay_fuzz" "$out"/obj/*.o -lsodium
rm -rf "$out/corpus"
mkdir -p "$out/corpus"
cp tests/fuzz/corpus/* "$out/corpus/"
cd "$out"
./relay_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus
