#!/usr/bin/env bash
# Load on a relay cluster on this machine: NODES relay nodes joined through one local
# nats-server (claims with one replica), each with its own relay_load driver holding ROOMS rooms
# of SEATS devices that each send RATE calls a second for SECONDS. Then the same drivers against
# as many single relays without NATS, in the same run, for the ratio of deliveries. Prints each
# driver's JSON line, each node's claim and lobby figures from /metrics, and a summary.
# THREADS: network threads of each relay and each driver (default: half the cores over NODES).
# RELAY_ARGS: more options for every relay (e.g. "--gather-us 0").
#   scripts/cluster-load.sh [NODES ROOMS SEATS RATE SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
nodes=${1:-3} rooms=${2:-1000} seats=${3:-6} rate=${4:-1} seconds=${5:-15}
build=${BUILD:-build/default}
source scripts/lib/work.sh
work_begin
# Every relay and every driver holds one descriptor a connection.
ulimit -n "$(ulimit -Hn)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nats_port=$(free_port)
nats-server -js -a 127.0.0.1 -p "$nats_port" -sd "$work/nats" >"$work/nats.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$nats_port") 2>/dev/null && break; sleep 0.1; done

threads=${THREADS:-$(($(nproc) / (2 * nodes) > 1 ? $(nproc) / (2 * nodes) : 1))}
run() {  # run MODE: start the relays, one driver each, wait for the drivers
  local mode=$1 k urls=() metrics=() drivers=() relays=()
  for k in $(seq 0 $((nodes - 1))); do
    local port mport
    port=$(free_port) mport=$(free_port)
    # shellcheck disable=SC2206
    local args=(--port "$port" --metrics-port "$mport" --threads "$threads" ${RELAY_ARGS:-})
    [ "$mode" = cluster ] && args+=(--nats "nats://127.0.0.1:$nats_port" --node-id "n$k"
      --advertise "ws://127.0.0.1:$port" --nats-replicas 1)
    "$build/servers/relay/threecard-relay" "${args[@]}" >"$work/$mode$k.out" 2>"$work/$mode$k.err" &
    pids+=($!)
    relays+=($!)
    urls+=("ws://127.0.0.1:$port") metrics+=("$mport")
  done
  sleep 1
  for k in $(seq 0 $((nodes - 1))); do
    "$build/bench/relay_load" --url "${urls[$k]}" --rooms "$rooms" --seats "$seats" --rate "$rate" \
      --seconds "$seconds" --threads "$threads" --room-prefix "$mode-n$k-" \
      --source-base $((1 + 10 * k)) >"$work/$mode-load$k.json" 2>/dev/null &
    drivers+=($!)
  done
  # Halfway through, each node's figures.
  sleep $((seconds / 2 + 3))
  for k in $(seq 0 $((nodes - 1))); do
    curl -s "http://127.0.0.1:${metrics[$k]}/metrics" >"$work/$mode$k.metrics" || true
    grep -E "^threecard_relay_(connections|rooms|claims|claims_ended_total.*|claim_renewal_failures_total|rooms_ended_total) " \
      "$work/$mode$k.metrics" | sed "s/^/$mode n$k /" || true
    # Resident memory over the connections it holds (the drivers' included in neither).
    echo "$mode n$k rss_kib $(ps -o rss= -p "${relays[$k]}") connections $(awk \
      '$1 == "threecard_relay_connections" {print $2}' "$work/$mode$k.metrics")" |
      tee -a "$work/$mode-rss"
  done
  for d in "${drivers[@]}"; do wait "$d" || true; done
  for r in "${relays[@]}"; do kill "$r" 2>/dev/null || true; done
  for k in $(seq 0 $((nodes - 1))); do echo "$mode driver n$k: $(cat "$work/$mode-load$k.json")"; done
}
run cluster
run single
python3 - "$work" "$nodes" <<'PY'
import json, sys, glob
work, nodes = sys.argv[1], int(sys.argv[2])
def load(mode):
    out = []
    for k in range(nodes):
        try:
            out.append(json.loads(open(f"{work}/{mode}-load{k}.json").read().strip().splitlines()[-1]))
        except Exception:
            out.append({})
    return out
summary = {}
for mode in ("cluster", "single"):
    runs = load(mode)
    summary[mode] = {k: [r.get(k) for r in runs] for k in sorted(set().union(*runs)) if k in
                     ("deliveries_per_s", "p99_us", "lost", "sent", "delivered", "expected", "refused")}
c, s1 = summary["cluster"], summary["single"]
summary["ratio_cluster_to_singles"] = round(sum(c["deliveries_per_s"]) / max(1, sum(s1["deliveries_per_s"])), 3)
summary["worst_p99_us"] = {"cluster": max(c["p99_us"]), "single": max(s1["p99_us"])}
# Resident memory per device connection, halfway through (what each node holds over its phones).
for mode in ("cluster", "single"):
    try:
        rows = [l.split() for l in open(f"{work}/{mode}-rss")]
        rss = [int(r[3]) for r in rows]
        phones = [int(r[5]) if len(r) > 5 else 0 for r in rows]
        summary[f"{mode}_rss_kib"] = rss
        summary[f"{mode}_connections_then"] = phones
        if all(phones):
            summary[f"{mode}_kib_per_connection"] = [round(a / b, 2) for a, b in zip(rss, phones)]
    except Exception:
        pass
print(json.dumps(summary))
PY
