#!/usr/bin/env bash
# Fault campaign on a relay cluster across network namespaces made here: three NATS servers
# (one JetStream cluster, claims with three replicas) and three relay nodes, each in a namespace
# of its own, and one namespace of phones (bench/cluster_phones: TABLES tables of three phones,
# each phone on a node picked at random, so most tables are reached through a redirect), all
# joined by a bridge.
#
# ROUNDS rounds. In each, the phones play for ROUND seconds and, at a random moment, one fault
# hits one node picked at random:
#   relay-kill   kill -9 of a relay; it is started again a second later
#   relay-part   a relay cut off from every NATS server (nftables) for RELAY_PART seconds
#                (its lease and 3 s: other nodes take its tables over); phones still reach it
#   nats-kill    kill -9 of a NATS server; started again two seconds later
#   nats-part    a NATS server cut off from everything for PART seconds
# After each round it checks:
#   - no room was served by two nodes at once: from the relays' logs (when each node claimed a
#     room and when it stopped serving it: ended, lost, fenced, let go or killed), and from the
#     phones (the phones of one sitting were all served by one node);
#   - every table that did not end has every phone's books equal, nothing missing, chips summed
#     to zero;
#   - the other tables never notice: a table ends only if it was on the relay that failed, and
#     no seated table ends for a NATS fault;
#   - a relay cut off from NATS stops serving its rooms within its lease.
# Prints one JSON line a round and a summary; exits 1 if any round failed.
#
# Needs root. Every loop is bounded; every namespace, process and folder it made goes at the end.
# Each round starts from a settled NATS cluster (the bucket has a leader and both of its other
# copies are current, for at most SETTLE seconds), so every round tests one fault: a fault that
# comes while the last one's server is still catching up is a second server down at once.
#   scripts/cluster-fault.sh     # ROUNDS=100 ROUND=14 PART=10 LEASE_MS=30000 TABLES=9 SETTLE=60 FAULTS=...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/default}
rounds=${ROUNDS:-100} round_s=${ROUND:-14} part=${PART:-10} lease=${LEASE_MS:-30000}
# A relay stays cut off until its claims have expired and other nodes have taken its tables.
relay_part=${RELAY_PART:-$((lease / 1000 + 3))}
tables=${TABLES:-9} seed=${SEED:-$$} settle=${SETTLE:-60}
faults=${FAULTS:-relay-kill relay-part nats-kill nats-part}
[ "$(id -u)" -eq 0 ] || { echo "cluster-fault: needs root (network namespaces)" >&2; exit 1; }
source scripts/lib/netns.sh
netns_need iproute2 nftables nats-server
for b in servers/relay/threecard-relay bench/cluster_phones; do
  [ -x "$build/$b" ] || { echo "cluster-fault: build $b first" >&2; exit 1; }
done

hosts=(s1 s2 s3 r1 r2 r3 ph)
declare -A ip=([s1]=10.232.0.1 [s2]=10.232.0.2 [s3]=10.232.0.3 [r1]=10.232.0.11
  [r2]=10.232.0.12 [r3]=10.232.0.13 [ph]=10.232.0.21)
declare -A pid
# Namespaces tcc<random>-*, removed at exit with everything started in them (NETNS_KEEP=1 keeps
# the files).
netns_begin tcc
tag=$NETNS_TAG work=$NETNS_WORK
on() { netns_on "$@"; }
# A hard bound on the whole campaign.
limit=$((rounds * (round_s + relay_part + settle + 20) + 120))
( sleep "$limit"; echo "cluster-fault: time limit reached" >&2; kill -TERM $$ ) &
watchdog=$!
netns_track "$watchdog"
for h in "${hosts[@]}"; do netns_host "$h" "${ip[$h]}"; done

# Log lines from a process, each behind the wall-clock time it was read at (seconds).
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }

nats_urls="nats://${ip[s1]}:4222,nats://${ip[s2]}:4222,nats://${ip[s3]}:4222"
start_nats() {
  local n=$1 h=s$1 routes=""
  for k in 1 2 3; do [ "$k" = "$n" ] || routes="$routes${routes:+, }nats-route://${ip[s$k]}:6222"; done
  cat >"$work/$h.conf" <<EOF
server_name: $h
listen: ${ip[$h]}:4222
jetstream { store_dir: "$work/$h-store" }
http: ${ip[$h]}:8222
cluster { name: threecard, listen: ${ip[$h]}:6222, routes: [$routes] }
EOF
  # Not through on(): a function in the background is a subshell, and its pid is not the
  # server's. ip netns exec becomes the command, so this pid is the server's own.
  ip netns exec "$tag-$h" nats-server -c "$work/$h.conf" >>"$work/$h.log" 2>&1 &
  pid[$h]=$!
}
start_relay() {
  local h=r$1
  : >"$work/$h.out"
  ip netns exec "$tag-$h" "$root/$build/servers/relay/threecard-relay" --host "${ip[$h]}" --port 7000 \
    --nats "$nats_urls" --node-id "$h" --advertise "ws://${ip[$h]}:7000" --nats-replicas 3 \
    --lease-ms "$lease" >"$work/$h.out" 2> >(stamp >>"$work/$h.log") &
  pid[$h]=$!
}
relay_up() { kill -0 "${pid[r$1]}" 2>/dev/null && grep -q '"listening"' "$work/r$1.out" 2>/dev/null; }
for n in 1 2 3; do start_nats "$n"; done
# The JetStream cluster needs a leader before the first relay can make its bucket.
for n in 1 2 3; do
  for _ in $(seq 40); do
    start_relay "$n"
    for _ in $(seq 30); do relay_up "$n" && break; kill -0 "${pid[r$n]}" 2>/dev/null || break; sleep 0.1; done
    relay_up "$n" && break
    kill -9 "${pid[r$n]}" 2>/dev/null || true
    sleep 0.5
  done
  relay_up "$n" || { echo "cluster-fault: relay r$n did not start" >&2; tail -3 "$work/r$n.log" >&2; exit 1; }
done
echo "{\"step\":\"cluster up\",\"nats\":\"$(nats-server --version)\",\"lease_ms\":$lease}" >&2
urls="ws://${ip[r1]}:7000,ws://${ip[r2]}:7000,ws://${ip[r3]}:7000"

cut() {  # cut HOST FROM...: HOST's traffic with the addresses given (all, without any) dropped
  local h=$1
  shift
  local set=""
  [ $# -gt 0 ] && set="ip daddr { $(IFS=,; echo "$*") }"
  local back=""
  [ $# -gt 0 ] && back="ip saddr { $(IFS=,; echo "$*") }"
  on "$h" nft -f - <<EOF
table inet ccut {
  chain in { type filter hook input priority 0; policy accept; $back drop; }
  chain out { type filter hook output priority 0; policy accept; $set drop; }
}
EOF
}
heal() { on "$1" nft delete table inet ccut 2>/dev/null || true; }

# Seconds until the claims' stream has a leader and its other copies are current, asked of
# every NATS server in turn; -1 when it does not settle within SETTLE seconds.
settled() {
  local begin=$EPOCHREALTIME
  for _ in $(seq $((settle * 2))); do
    for k in 1 2 3; do
      if on "s$k" python3 - "${ip[s$k]}" <<'PY' 2>/dev/null; then
import json, sys, urllib.request
url = f"http://{sys.argv[1]}:8222/jsz?accounts=true&streams=true"
j = json.load(urllib.request.urlopen(url, timeout=1))
for a in j.get("account_details", []):
    for s in a.get("stream_detail", []):
        c = s.get("cluster", {})
        if s["name"].startswith("KV_") and c.get("leader") and len(c.get("replicas", [])) == 2 \
                and all(r.get("current") for r in c["replicas"]):
            sys.exit(0)
sys.exit(1)
PY
        awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.1f", b - a}'
        return
      fi
    done
    sleep 0.5
  done
  echo -1
}

RANDOM=$seed
failed=0
for r in $(seq 1 "$rounds"); do
  read -ra kinds <<<"$faults"
  kind=${kinds[$((RANDOM % ${#kinds[@]}))]}
  target=$((RANDOM % 3 + 1))
  at=$(awk -v x=$RANDOM 'BEGIN{printf "%.2f", 2.5 + (x % 300) / 100}')
  for n in 1 2 3; do : >"$work/r$n.round"; done
  settle_s=$(settled)
  mark=$EPOCHREALTIME
  seconds=$round_s
  [ "$kind" = relay-part ] && seconds=$((relay_part + 8))
  ip netns exec "$tag-ph" "$root/$build/bench/cluster_phones" --urls "$urls" --tables "$tables" --seats 3 \
    --seconds "$seconds" --rate 4 --prefix "c$r-" --seed "$r$seed" >"$work/phones.out" \
    2>"$work/phones.err" &
  phones=$!
  sleep "$at"
  fault_at=$EPOCHREALTIME
  case $kind in
    relay-kill)
      kill -9 "${pid[r$target]}"
      killed_at=$EPOCHREALTIME
      sleep 1
      start_relay "$target"
      for _ in $(seq 50); do relay_up "$target" && break; sleep 0.1; done
      ;;
    relay-part)
      cut "r$target" "${ip[s1]}" "${ip[s2]}" "${ip[s3]}"
      sleep "$relay_part"
      heal "r$target"
      ;;
    nats-kill)
      kill -9 "${pid[s$target]}"
      sleep 2
      start_nats "$target"
      ;;
    nats-part)
      cut "s$target"
      sleep "$part"
      heal "s$target"
      ;;
  esac
  # Bounded: the phones stop by themselves after ROUND seconds and a drain.
  for _ in $(seq $(((seconds + 10) * 10))); do kill -0 "$phones" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$phones" 2>/dev/null || true
  wait "$phones" 2>/dev/null || true
  # A relay that was killed has its claims taken only after its lease: let the next round start
  # from a quiet cluster.
  for n in 1 2 3; do relay_up "$n" || { start_relay "$n"; sleep 1; }; done
  line=$(python3 - "$work" "$r" "$kind" "$target" "$mark" "$fault_at" "${killed_at:-0}" "$lease" \
    "$part" "${ip[r1]}" "${ip[r2]}" "${ip[r3]}" <<'PY'
import json, sys
work, rnd, kind, target = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
mark, fault_at, killed_at = float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
lease, part = int(sys.argv[8]) / 1000, float(sys.argv[9])
relay_ip = {f"r{k}": sys.argv[9 + k] for k in (1, 2, 3)}
prefix = f"c{rnd}-"
problems = []
# Serving intervals per (room, node) from the relays' logs.
events = []
for k in (1, 2, 3):
    node = f"r{k}"
    for raw in open(f"{work}/{node}.log", errors="replace"):
        t, _, rest = raw.partition(" ")
        try:
            t = float(t)
            j = json.loads(rest)
        except Exception:
            continue
        if t < mark - 1:
            continue
        room = j.get("room", "")
        if not room.startswith(prefix):
            continue
        ev = j.get("event")
        if ev == "claimed":
            events.append((t, node, room, "start"))
        elif ev in ("claim_fenced", "claim_lost", "released", "room_ended"):
            events.append((t, node, room, "end"))
# A killed relay stopped serving everything when it died.
if kind == "relay-kill":
    events.append((killed_at, f"r{target}", "*", "killed"))
events.sort()
serving = {}  # room -> {node: since}
overlaps, worst = 0, 0.0
spans = []
for t, node, room, what in events:
    if what == "killed":
        for room_, held_ in serving.items():
            if node in held_:
                spans.append((room_, node, held_.pop(node), t))
        continue
    held = serving.setdefault(room, {})
    if what == "start":
        for other, since in held.items():
            if other != node:
                overlaps += 1
                problems.append(f"{room} claimed by {node} while {other} served it since {since:.3f}")
        held[node] = t
    else:
        if node in held:
            spans.append((room, node, held.pop(node), t))
# Phones.
sittings, summary = [], {}
for raw in open(f"{work}/phones.out"):
    try:
        j = json.loads(raw)
    except Exception:
        continue
    if j.get("summary"):
        summary = j
    else:
        sittings.append(j)
if not summary:
    problems.append("the phones gave no summary")
for key in ("split_sittings", "books_disagree", "missing", "unbalanced", "stale_refusals"):
    if summary.get(key, 0):
        problems.append(f"phones: {key} {summary[key]}")
faulted_url = f"ws://{relay_ip.get(f'r{target}', '')}:7000"
noticed = 0
for s in sittings:
    # The tables that were playing when the fault came; the ones that sat down after it may
    # come and go while a node is away.
    if not s["ended"] or not s["seated_all"] or s["seated_ms"] / 1000 > fault_at:
        continue
    if s["ended_ms"] / 1000 < fault_at - 0.05:
        noticed += 1  # ended before any fault
    elif kind.startswith("relay") and faulted_url not in s["nodes"]:
        noticed += 1
    elif kind.startswith("nats"):
        noticed += 1
if noticed:
    problems.append(f"{noticed} sittings ended that the fault should not have touched")
# A relay cut off from NATS stops serving within its lease.
late = 0
slowest = 0.0
if kind == "relay-part":
    node = f"r{target}"
    for room, n, since, until in spans:
        if n == node and since < fault_at < until:
            slowest = max(slowest, until - fault_at)
            late += until - fault_at > lease
    for room, held in serving.items():
        if node in held and held[node] < fault_at:
            late += 1
            problems.append(f"{room} still served by {node} after the cut")
    if late:
        problems.append(f"{late} rooms served past the lease after the cut")
ended = sum(1 for s in sittings if s["ended"])
print(json.dumps({"round": int(rnd), "fault": kind, "node": target,
                  "fault_at_s": round(fault_at - mark, 2), "two_owners": overlaps,
                  "claims": sum(1 for e in events if e[3] == "start"),
                  "sittings": len(sittings), "ended": ended,
                  "transfers": summary.get("transfers", 0),
                  "tables_checked": sum(1 for s in sittings if "books_agree" in s),
                  "fenced_within_s": round(slowest, 2) if kind == "relay-part" else None,
                  "problems": problems[:5], "ok": not problems}))
PY
  )
  line="${line%\}}, \"nats_settled_s\": $settle_s}"
  echo "$line"
  echo "$line" >>"$work/rounds.jsonl"
  cp "$work/phones.out" "$work/phones.$r.out"
  echo "$line" | grep -q '"ok": true' || failed=$((failed + 1))
  unset killed_at
done
kill "$watchdog" 2>/dev/null || true
python3 - "$work/rounds.jsonl" <<'PY'
import json, sys, collections
rows = [json.loads(l) for l in open(sys.argv[1])]
by = collections.Counter(r["fault"] for r in rows)
fenced = [r["fenced_within_s"] for r in rows if r["fenced_within_s"]]
print(json.dumps({"rounds": len(rows), "faults": by, "failed_rounds": sum(not r["ok"] for r in rows),
                  "rooms_with_two_owners": sum(r["two_owners"] for r in rows),
                  "claims": sum(r["claims"] for r in rows),
                  "sittings": sum(r["sittings"] for r in rows),
                  "sittings_ended": sum(r["ended"] for r in rows),
                  "tables_books_checked": sum(r["tables_checked"] for r in rows),
                  # rounds in which no table could sit down at all (no claim could be made)
                  "rounds_without_play": sum(r["tables_checked"] == 0 for r in rows),
                  "transfers": sum(r["transfers"] for r in rows),
                  "partitioned_relay_stopped_within_s_max": max(fenced) if fenced else None}))
PY
[ "$failed" = 0 ]
