#!/usr/bin/env bash
# Runs the relay and the nats-server peer on the same traffic pattern, one after the other on
# this machine, and prints one JSON line for each. Needs a default build (relay_load and
# threecard-relay); installs nats-server and libnats-dev for the peer if they are missing.
#
# The peer hands every message back to its sender too (SEATS copies), while the relay does not
# (the sender ran its own call inside the send: SEATS-1 copies). So at the same rate the peer
# counts more deliveries for the same messages; a last relay run sends at RATE*SEATS/(SEATS-1),
# which makes as many deliveries a second as the peer's run.
#   scripts/relay-compare.sh [ROOMS SEATS RATE SECONDS PAYLOAD]
set -euo pipefail
cd "$(dirname "$0")/.."
rooms=${1:-100} seats=${2:-6} rate=${3:-300} seconds=${4:-10} payload=${5:-64}
build=build/default
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for p in nats-server libnats-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$p" >&2
  fi
done
peer_src=${NATS_PEER:-../shared/peers/nats_rooms.c}
[ -f "$peer_src" ] || peer_src=/work/shared/peers/nats_rooms.c
cc -O2 -o "$work/nats_rooms" "$peer_src" -lnats -lpthread

# The relay.
"$build/servers/relay/threecard-relay" --port 0 >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
relay_pid=$!
for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
url=$(head -1 "$work/relay.out" | sed 's/.*"listening":"\([^"]*\)".*/\1/')
timeout 120 "$build/bench/relay_load" --url "$url" --rooms "$rooms" --seats "$seats" \
  --rate "$rate" --seconds "$seconds" --payload "$payload" --threads 8
echo "{\"relay_peak_rss_kb\":$(awk '/VmHWM/{print $2}' /proc/$relay_pid/status)}"
kill -TERM "$relay_pid"
wait "$relay_pid" || true

# The peer.
port=$((20000 + RANDOM % 20000))
nats-server -a 127.0.0.1 -p "$port" >"$work/nats.log" 2>&1 &
pids+=($!)
sleep 0.5
timeout 120 "$work/nats_rooms" --url "nats://127.0.0.1:$port" --rooms "$rooms" --seats "$seats" \
  --rate "$rate" --seconds "$seconds" --payload "$payload" --threads 8
kill -TERM "${pids[-1]}"

# The relay again, at the rate that makes as many deliveries a second as the peer's pattern.
equal=$(awk -v r="$rate" -v s="$seats" 'BEGIN { printf "%g", (s > 1) ? r * s / (s - 1) : r }')
: >"$work/relay.out"
"$build/servers/relay/threecard-relay" --port 0 >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
url=$(head -1 "$work/relay.out" | sed 's/.*"listening":"\([^"]*\)".*/\1/')
timeout 120 "$build/bench/relay_load" --url "$url" --rooms "$rooms" --seats "$seats" \
  --rate "$equal" --seconds "$seconds" --payload "$payload" --threads 8
