#!/usr/bin/env bash
# How long one node's listed tables take to appear complete in another node's lobby, and to go
# from it when the node stops: two relay nodes on this machine joined through one local
# nats-server, a lobby phone on each (bench/cluster_phones --lobby-expect), and TABLES listed
# rooms of one device each opened on node A by bench/relay_load. Prints, in milliseconds of the
# wall clock: when A's own lobby phone lists them all, when B's does (the merge lag is the
# difference), and after A is stopped (SIGTERM, or SIGKILL with KILL=1), when B's lists none.
# Before the stop it listens to the lobby subjects for WIRE seconds (default 5) as one more node
# would, and prints what that costs each node on the wire: messages and bytes a second, by kind
# (heartbeats, table changes, list asks).
#   scripts/cluster-lobby.sh [TABLES]      # default 10000
set -euo pipefail
cd "$(dirname "$0")/.."
tables=${1:-10000}
build=${BUILD:-build/default}
for b in servers/relay/threecard-relay bench/cluster_phones bench/relay_load; do
  [ -x "$build/$b" ] || { echo "cluster-lobby: build $b first" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "cluster-lobby: files kept in $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT INT TERM
# A hard bound on the whole run.
( sleep 240; echo "cluster-lobby: time limit reached" >&2; kill -TERM $$ ) &
pids+=($!)
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nats_port=$(free_port)
nats-server -js -a 127.0.0.1 -p "$nats_port" -sd "$work/nats" >"$work/nats.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$nats_port") 2>/dev/null && break; sleep 0.1; done

declare -A port relay watch
for n in a b; do
  port[$n]=$(free_port)
  "$build/servers/relay/threecard-relay" --port "${port[$n]}" --threads 2 \
    --nats "nats://127.0.0.1:$nats_port" --node-id "$n" --advertise "ws://127.0.0.1:${port[$n]}" \
    --nats-replicas 1 >"$work/$n.out" 2>"$work/$n.err" &
  relay[$n]=$!
  pids+=($!)
done
for n in a b; do
  for _ in $(seq 100); do grep -q listening "$work/$n.out" 2>/dev/null && break; sleep 0.1; done
done
for n in a b; do
  "$build/bench/cluster_phones" --urls "ws://127.0.0.1:${port[$n]}" --lobby-expect "$tables" \
    --prefix m- --lobby-timeout 200 >"$work/watch-$n.out" 2>&1 &
  pids+=($!)
  watch[$n]=$!
done
sleep 1
"$build/bench/relay_load" --url "ws://127.0.0.1:${port[a]}" --rooms "$tables" --seats 1 --rate 0.05 \
  --seconds 180 --listed --room-prefix m- --threads 4 >"$work/load.out" 2>"$work/load.err" &
load=$!
pids+=($load)
complete() { grep -q complete_ms "$work/watch-$1.out" 2>/dev/null; }
for _ in $(seq 1200); do complete a && complete b && break; sleep 0.1; done
complete a && complete b || { echo "cluster-lobby: the lobbies never listed $tables tables" >&2; cat "$work"/watch-*.out >&2; exit 1; }
sleep 1
# The lobby's traffic as one node receives it, counted at the protocol level (what a MSG line and
# its payload take on the wire).
python3 - "$nats_port" "${WIRE:-5}" >"$work/wire.out" <<'PY'
import collections, json, socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port))
s.sendall(b'CONNECT {"verbose":false}\r\nSUB threecard.lobby.> 1\r\nPING\r\n')
buf, msgs, octets = b"", collections.Counter(), collections.Counter()
end = time.time() + seconds
s.settimeout(0.2)
while time.time() < end:
    try:
        chunk = s.recv(1 << 16)
    except socket.timeout:
        continue
    if not chunk:
        break
    buf += chunk
    while True:
        eol = buf.find(b"\r\n")
        if eol < 0:
            break
        line = buf[:eol].split()
        if line and line[0] == b"MSG":
            size = int(line[-1])
            if len(buf) < eol + 2 + size + 2:
                break
            kind = line[1].decode()[len("threecard.lobby."):].split(".")[0]
            msgs[kind] += 1
            octets[kind] += eol + 2 + size + 2
            buf = buf[eol + 2 + size + 2:]
        else:
            if line and line[0] == b"PING":
                s.sendall(b"PONG\r\n")
            buf = buf[eol + 2:]
print(json.dumps({"wire_seconds": seconds,
                  "per_second": {k: {"messages": round(msgs[k] / seconds, 1),
                                     "bytes": round(octets[k] / seconds)} for k in sorted(msgs)}}))
PY
stopped=$(date +%s%3N)
sig=TERM
[ -n "${KILL:-}" ] && sig=KILL
kill "-$sig" "${relay[a]}"
for _ in $(seq 600); do grep -q gone_ms "$work/watch-b.out" && break; sleep 0.1; done
python3 - "$work" "$tables" "$stopped" "${KILL:+kill}" <<'PY'
import json, sys
work, tables, stopped, how = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4] or "term"
def read(n):
    out = {}
    for line in open(f"{work}/watch-{n}.out"):
        try:
            out.update(json.loads(line))
        except Exception:
            pass
    return out
a, b = read("a"), read("b")
res = {"tables": tables,
       "own_lobby_complete_ms": a.get("complete_ms"),
       "other_lobby_complete_ms": b.get("complete_ms"),
       "merge_lag_ms": round(b["complete_ms"] - a["complete_ms"], 1)
       if "complete_ms" in a and "complete_ms" in b else None,
       "stop": how,
       "gone_from_other_lobby_after_ms": round(b["gone_ms"] - stopped, 1) if "gone_ms" in b else None}
try:
    res["lobby_wire_per_receiving_node"] = json.load(open(f"{work}/wire.out"))["per_second"]
except Exception:
    res["lobby_wire_per_receiving_node"] = None
print(json.dumps(res))
PY
