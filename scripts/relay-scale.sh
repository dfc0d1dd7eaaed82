#!/usr/bin/env bash
# Many tables at once on this machine: ROOMS rooms of SEATS devices, each device on its own
# connection sending RATE calls a second for SECONDS. Every connection is a descriptor on both
# ends, so where one process may not hold them all (the hard open-file limit, `ulimit -Hn`),
# the rooms are split over as many relays as needed, one relay_load each, with their own
# loopback source addresses. Prints one JSON line per driver and per relay, then a summary:
# the worst p99 of all drivers, the relays' peak memory added up, and what was lost.
#   scripts/relay-scale.sh [ROOMS SEATS RATE SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rooms=${1:-10000} seats=${2:-6} rate=${3:-1} seconds=${4:-10}
build=${BUILD:-build/default}
source scripts/lib/work.sh
work_begin

hard=$(ulimit -Hn)
[ "$hard" = unlimited ] && hard=1048576
per=$(((hard - 2000) / seats))  # rooms one process can hold
[ "$per" -ge 1 ] || { echo "relay-scale: the open-file limit $hard is too low" >&2; exit 1; }
parts=$(((rooms + per - 1) / per))
echo "{\"open_file_limit\":$hard,\"relays\":$parts,\"rooms_per_relay\":$(((rooms + parts - 1) / parts))}"

# The cores are shared out between the relays and their drivers, the relays' network threads
# one more than their share (the first only accepts), the drivers' at least two.
cores=$(nproc)
relay_threads=${RELAY_THREADS:-$((cores / parts + 1))}
load_threads=${LOAD_THREADS:-$((cores / parts > 2 ? cores / parts : 2))}

relays=() urls=()
for k in $(seq 0 $((parts - 1))); do
  "$build/servers/relay/threecard-relay" --port 0 --threads "$relay_threads" >"$work/relay$k.out" \
    2>"$work/relay$k.err" &
  pids+=($!)
  relays+=($!)
done
for k in $(seq 0 $((parts - 1))); do
  for _ in $(seq 100); do [ -s "$work/relay$k.out" ] && break; sleep 0.1; done
  urls+=("$(head -1 "$work/relay$k.out" | sed 's/.*"listening":"\([^"]*\)".*/\1/')")
done
drivers=()
left=$rooms
for k in $(seq 0 $((parts - 1))); do
  n=$(((left + parts - k - 1) / (parts - k)))
  left=$((left - n))
  timeout $((seconds + 300)) "$build/bench/relay_load" --url "${urls[$k]}" --rooms "$n" \
    --seats "$seats" --rate "$rate" --seconds "$seconds" --payload 64 --threads "$load_threads" \
    --room-prefix "r$k-" --source-base $((1 + k * 10)) >"$work/load$k.out" 2>"$work/load$k.err" &
  drivers+=($!)
done
status=0
for k in $(seq 0 $((parts - 1))); do
  wait "${drivers[$k]}" || { status=1; echo "relay-scale: driver $k failed" >&2; cat "$work/load$k.err" >&2; }
done
rss=0 p99=0 lost=0 delivered=0
for k in $(seq 0 $((parts - 1))); do
  line=$(cat "$work/load$k.out")
  echo "$line"
  kb=$(awk '/VmHWM/{print $2}' "/proc/${relays[$k]}/status")
  echo "{\"relay\":$k,\"peak_rss_kb\":$kb}"
  rss=$((rss + kb))
  v=$(echo "$line" | sed -n 's/.*"p99_us":\([0-9.]*\).*/\1/p')
  p99=$(awk -v a="$p99" -v b="${v:-999999}" 'BEGIN{print (b > a) ? b : a}')
  lost=$((lost + $(echo "$line" | sed -n 's/.*"lost":\([0-9]*\).*/\1/p')))
  delivered=$((delivered + $(echo "$line" | sed -n 's/.*"delivered":\([0-9]*\).*/\1/p')))
done
echo "{\"rooms\":$rooms,\"connections\":$((rooms * seats)),\"relays\":$parts,\"worst_p99_us\":$p99,\"delivered\":$delivered,\"lost\":$lost,\"relays_peak_rss_kb\":$rss}"
[ "$lost" -eq 0 ] || status=1
exit $status
