#!/usr/bin/env bash
# Runs the relay and the nats-server peer on the same traffic pattern, one after the other on
# this machine, at each rate of a list, and prints one JSON line for each run. Needs a default
# build (relay_load and threecard-relay); installs nats-server and libnats-dev for the peer if
# they are missing. Both drivers use the same number of threads (the peer's 8).
#
# Both count a call as delivered once to each of the other SEATS-1 devices of its room (the peer
# asks its server not to echo a message back to its sender), and both report p50/p99 in
# microseconds and what was lost; the relay's lines add its peak memory and what it dropped.
# The relay runs with a message rate limit of twice the step, since the peer has none.
#   scripts/relay-compare.sh [ROOMS SEATS "RATES" SECONDS PAYLOAD]
#   e.g. scripts/relay-compare.sh 100 6 "300 600 1000 1500" 10 64
# RELAY_BIN runs another relay binary (a copy of an earlier build, to compare), RELAY_ARGS adds
# options to the relay's command line. SERVER_CPUS and DRIVER_CPUS (taskset lists, e.g. 8-14 and
# 2-7) pin both servers and both drivers to the same cores, so the two sides compete for the same
# share of a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
rooms=${1:-100} seats=${2:-6} rates=${3:-"300 600 1000 1500"} seconds=${4:-10} payload=${5:-64}
threads=8
server_pin=() driver_pin=()
[ -n "${SERVER_CPUS:-}" ] && server_pin=(taskset -c "$SERVER_CPUS")
[ -n "${DRIVER_CPUS:-}" ] && driver_pin=(taskset -c "$DRIVER_CPUS")
build=build/default
source scripts/lib/work.sh
work_begin

for p in nats-server libnats-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$p" >&2
  fi
done
peer_src=${NATS_PEER:-../shared/peers/nats_rooms.c}
[ -f "$peer_src" ] || peer_src=/work/shared/peers/nats_rooms.c
cc -O2 -o "$work/nats_rooms" "$peer_src" -lnats -lpthread

# One relay run at rate $1: the driver's line, then the relay's peak memory and counters.
relay_run() {
  : >"$work/relay.out"
  # shellcheck disable=SC2086
  "${server_pin[@]}" "${RELAY_BIN:-$build/servers/relay/threecard-relay}" --port 0 \
    --max-rate "$(awk -v r="$1" 'BEGIN { printf "%d", r * 2 }')" ${RELAY_ARGS:-} \
    >"$work/relay.out" 2>"$work/relay.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
  local url
  url=$(head -1 "$work/relay.out" | sed 's/.*"listening":"\([^"]*\)".*/\1/')
  "${driver_pin[@]}" timeout 120 "$build/bench/relay_load" --url "$url" --rooms "$rooms" --seats "$seats" \
    --rate "$1" --seconds "$seconds" --payload "$payload" --threads "$threads"
  echo "{\"relay_peak_rss_kb\":$(awk '/VmHWM/{print $2}' /proc/$pid/status)}"
  kill -TERM "$pid"
  wait "$pid" || true
  # What the relay itself dropped, and why, from its last counters line.
  grep '"counters"' "$work/relay.err" | tail -1 |
    sed 's/.*"dropped":\({[^}]*}\).*/{"relay_dropped":\1}/'
}

peer_run() {
  # Below the ephemeral range, where the drivers' own connections (and their TIME_WAIT) live.
  local port=$((20000 + RANDOM % 12000))
  "${server_pin[@]}" nats-server -a 127.0.0.1 -p "$port" >"$work/nats.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  "${driver_pin[@]}" timeout 120 "$work/nats_rooms" --url "nats://127.0.0.1:$port" --rooms "$rooms" \
    --seats "$seats" --rate "$1" --seconds "$seconds" --payload "$payload" --threads "$threads"
  kill -TERM "$pid"
  wait "$pid" || true
}

for rate in $rates; do
  echo "{\"step\":$rate}"
  relay_run "$rate"
  peer_run "$rate"
done
