#!/usr/bin/env bash
# Fault test across real network hops: a relay host and phone hosts, each in a network
# namespace made here (scripts/lib/netns.sh), joined by a bridge. Each phone's link is delayed
# DELAY ± JITTER ms per direction, so a phone's round trip to the relay is about 2×DELAY
# (80 ± 30 ms by default). The round trip is measured by ping.
#
# Four phones p1-p4 each run a load client of a room of its own (two devices) and one device at
# a shared table whose calls are chip transfers (relay_load --ledger, a protocol that does not
# resume); p2 opens the table, so it is the host. Then p1's link is cut by nftables for CUT
# seconds: the relay must drop p1's devices for silence while the others go on; then the host's
# link (p2) is cut the same way: the relay drops it, the table gets a new host and goes on. At
# the end the two phones that stayed must have lost nothing in their own rooms, hold the same
# view of every player's chips at the table, with the chips adding up, and have seen the host
# change.
#
# Meanwhile, one resume table for each figure in CUTS (seconds; "5 14 16" by default): three
# phones on the device's own relay transport (bench/cluster_phones), seat 0 on p3, seat 1 on p4
# and seat 2 alone on a host of its own, sending chip transfers to each other. Seat 2's link is
# cut for that long, its stack resetting what it sends as a phone's does when its network goes.
# A cut shorter than the resume window (15 s) must leave no trace: the phone resumed, nobody saw
# a departure, every phone's books are the same and add up, and every transfer reached every
# other phone once, in order. A longer cut is a departure, as without resume: the phone is told
# the table went on, the others see it leave once and play on, with books that agree and add up.
#
# Needs root. Bounded in time (about 75 s); removes every namespace, process and folder it
# made, whatever happens. Run from a default build:
#   scripts/relay-fault.sh         # DELAY=40 JITTER=15 CUT=20 RUN=55 CUTS="5 14 16"
# RELAY_ARGS adds options to the relay's command line (RELAY_ARGS=--no-resume: the resume
# tables must then fail).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/default}
delay=${DELAY:-40} jitter=${JITTER:-15} cut=${CUT:-20} run=${RUN:-55}
read -ra cuts <<<"${CUTS:-5 14 16}"
[ "$(id -u)" -eq 0 ] || { echo "relay-fault: needs root (network namespaces)" >&2; exit 1; }
source scripts/lib/netns.sh
netns_need iproute2 nftables vde-switch vde-wirefilter iputils-ping

netns_begin tcf
work=$NETNS_WORK
on() { netns_on "$@"; }
# A hard bound on the whole test.
( sleep $((run + 60)); echo "relay-fault: time limit reached" >&2; kill -TERM $$ ) &
netns_track $!

netns_host relay 10.231.0.1
for n in 1 2 3 4; do netns_host "p$n" "10.231.0.$((n + 1))" "$delay" "$jitter"; done
for k in "${!cuts[@]}"; do netns_host "c$k" "10.231.0.$((k + 10))" "$delay" "$jitter"; done
netns_neighbours

echo "{\"step\":\"links\",\"delay_ms\":$delay,\"jitter_ms\":$jitter}" >&2
sleep 1
for n in 1 2 3 4; do
  echo "{\"rtt_ms_min_avg_max_mdev\":\"$(netns_rtt "p$n" 10.231.0.1)\",\"phone\":\"p$n\"}"
done

# The relay, and one load client of a room of two devices per phone.
# Not through on(): a function in the background is a subshell, and its pid is not the relay's.
# shellcheck disable=SC2086 # RELAY_ARGS is a list of options
ip netns exec "$NETNS_TAG-relay" "$root/$build/servers/relay/threecard-relay" --host 10.231.0.1 \
  --port 7000 ${RELAY_ARGS:-} >"$work/relay.out" 2>"$work/relay.err" &
relay_pid=$!
netns_track "$relay_pid"
for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
head -1 "$work/relay.out" >&2
for n in 1 2 3 4; do
  on "p$n" "$root/$build/bench/relay_load" --url ws://10.231.0.1:7000 --rooms 1 --seats 2 \
    --rate 5 --seconds "$run" --payload 64 --threads 1 --room-prefix "p$n-" \
    >"$work/load$n.out" 2>"$work/load$n.err" &
  netns_track $!
  loads[$n]=$!
done
# The table: p2 opens it, the others join a moment later.
table() {
  local n=$1
  shift
  on "p$n" "$root/$build/bench/relay_load" --url ws://10.231.0.1:7000 --rooms 1 --seats 1 \
    --rate 2 --seconds "$run" --threads 1 --room-prefix table- --ledger --drain 4 "$@" \
    >"$work/table$n.out" 2>"$work/table$n.err" &
  netns_track $!
  tables[$n]=$!
}
# The resume tables, one a cut, of three phones on the device's own relay transport: seat 0 on
# p3 opens it, seat 1 on p4 and seat 2, alone on host c<CUT>, join.
resume_phones() {
  local k=$1 seat=$2 h=$3 seconds=$4
  on "$h" "$root/$build/bench/cluster_phones" --urls ws://10.231.0.1:7000 --tables 1 --seats 3 \
    --first-seat "$seat" --phones 1 --prefix "cut$k-" --rate 4 --seconds "$seconds" --drain 4 \
    >"$work/cut$k-$seat.out" 2>"$work/cut$k-$seat.err" &
  netns_track $!
  resumers+=($!)
}
resumers=()
table 2 --max-players 4
for k in "${!cuts[@]}"; do resume_phones "$k" 0 p3 "$run"; done
sleep 1
for n in 1 3 4; do table "$n" --join-only; done
for k in "${!cuts[@]}"; do
  # They stop sending when the opener does.
  resume_phones "$k" 1 p4 $((run - 1))
  resume_phones "$k" 2 "c$k" $((run - 1))
done
cut_link() {
  echo "{\"step\":\"cut\",\"phone\":\"p$1\",\"seconds\":$cut}" >&2
  netns_cut "p$1"
  sleep "$cut"
  netns_heal "p$1"
  echo "{\"step\":\"healed\",\"phone\":\"p$1\"}" >&2
}
# A resume table's seat 2 loses its link as a phone does when its network goes: what it sends
# is reset at once by its own stack (so it knows, and tries again and again), and the relay
# hears nothing until the link is back.
resume_cut() {
  echo "{\"step\":\"cut\",\"phone\":\"c$1\",\"seconds\":$2}" >&2
  netns_cut "c$1" reset
  sleep "$2"
  netns_heal "c$1"
  echo "{\"step\":\"healed\",\"phone\":\"c$1\"}" >&2
}
sleep 4
for k in "${!cuts[@]}"; do
  resume_cut "$k" "${cuts[$k]}" &
  netns_track $!
done
cut_link 1
sleep 2
cut_link 2
for n in 1 2 3 4; do wait "${loads[$n]}" || true; done
for n in 1 2 3 4; do wait "${tables[$n]}" || true; done
for p in "${resumers[@]}"; do wait "$p" || true; done

kill -TERM "$relay_pid" 2>/dev/null || true
for _ in $(seq 50); do grep -q '"counters"' "$work/relay.err" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
counters=$(grep '"counters"' "$work/relay.err" | tail -1)
echo "$counters"
status=0
for n in 1 2 3 4; do
  line=$(cat "$work/load$n.out")
  echo "{\"phone\":\"p$n\",\"load\":${line:-null}}"
  lost=$(echo "$line" | sed -n 's/.*"lost":\([0-9]*\).*/\1/p')
  if [ "$n" -gt 2 ] && [ "${lost:-1}" != 0 ]; then
    echo "relay-fault: phone p$n lost messages" >&2
    status=1
  fi
done
silent=$(echo "$counters" | sed -n 's/.*"silent":\([0-9]*\).*/\1/p')
if [ "${silent:-0}" -lt 6 ]; then
  echo "relay-fault: the cut phones' devices (three each) were not all dropped for silence" >&2
  status=1
fi
# The table, as each phone saw it.
for n in 1 2 3 4; do
  ledger=$(sed -n 's/.*"ledgers":\[\(.*\)\].*/\1/p' "$work/table$n.out")
  echo "{\"phone\":\"p$n\",\"table\":${ledger:-null}}"
  views[$n]=$(echo "$ledger" | sed -n 's/.*"view":"\([^"]*\)".*/\1/p')
  nets[$n]=$(echo "$ledger" | sed -n 's/.*"net":\(-\{0,1\}[0-9]*\).*/\1/p')
  hosts_seen[$n]=$(echo "$ledger" | sed -n 's/.*"host_changes":\([0-9]*\).*/\1/p')
  sent[$n]=$(echo "$ledger" | sed -n 's/.*"transfers_sent":\([0-9]*\).*/\1/p')
  failed[$n]=$(echo "$ledger" | sed -n 's/.*"failed":\([a-z]*\).*/\1/p')
done
for n in 3 4; do
  if [ "${failed[$n]}" != false ] || [ "${nets[$n]:-x}" != 0 ] || [ -z "${views[$n]}" ]; then
    echo "relay-fault: p$n's table broke or its chips do not add up" >&2
    status=1
  fi
  if [ "${hosts_seen[$n]:-0}" -lt 1 ]; then
    echo "relay-fault: p$n never saw the table get a new host" >&2
    status=1
  fi
  # Going on means sending all along: about RUN × 2 transfers, not a handful before a stall.
  if [ "${sent[$n]:-0}" -lt $((run * 3 / 2)) ]; then
    echo "relay-fault: p$n's table stalled" >&2
    status=1
  fi
done
if [ "${views[3]}" != "${views[4]}" ]; then
  echo "relay-fault: the phones that stayed disagree about the chips at the table" >&2
  status=1
fi
# The resume tables, as every phone saw them: a cut within the resume window leaves no trace (the
# cut phone resumed, nobody saw a departure, every phone's books are the same and add up, and
# every transfer sent reached every other phone once, in order); a longer one is a departure
# the others see once, after which they play on with books that agree and add up.
resumes=$(echo "$counters" | sed -n 's/.*"resumes":\([0-9]*\).*/\1/p')
if ! python3 - "$work" "$run" "${resumes:-0}" "${cuts[@]}" <<'PY'; then
import json, sys
work, run, relay_resumes, cuts = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
window = 15
ok_all = True
expected_resumes = 0
for k, cut in enumerate(cuts):
    phones, why = {}, []
    for seat in range(3):
        try:
            for line in open(f"{work}/cut{k}-{seat}.out"):
                j = json.loads(line)
                if "seat" in j:
                    phones[j["seat"]] = j
        except (OSError, ValueError) as e:
            why.append(f"seat {seat}: no report ({e})")
    resumed = float(cut) < window
    expected_resumes += resumed
    if len(phones) == 3:
        away, stayed = phones[2], [phones[0], phones[1]]
        gaps = sum(p["gaps"] for p in phones.values())
        if gaps:
            why.append(f"{gaps} transfers seen twice or out of order")
        for p in stayed:
            if p["state"] != "seated":
                why.append(f"seat {p['seat']} is {p['state']}: {p.get('reason', '')}")
            # Going on means sending all along, not a handful before a stall.
            if p["sent"] < (run - 1) * 2:
                why.append(f"seat {p['seat']} sent only {p['sent']} transfers: the table stalled")
        if resumed:
            agree = list(phones.values())
            if away["state"] != "seated":
                why.append(f"the cut phone is {away['state']}: {away.get('reason', '')}")
            if away["resume"]["drops"] < 1:
                why.append("the cut phone's link was never lost: the cut did not reach it")
            elif away["resume"]["resumed"] < 1:
                why.append("the cut phone did not resume")
            for p in phones.values():
                if p["departed"]:
                    why.append(f"seat {p['seat']} saw players {p['departed']} leave")
        else:
            agree = stayed
            if away["state"] != "gone":
                why.append(f"the cut phone is still {away['state']} after {cut} s away")
            for p in stayed:
                if p["departed"] != [away["actor"]]:
                    why.append(f"seat {p['seat']} saw {p['departed']} leave, not [{away['actor']}]")
            seen = {p["last_from"].get(str(away["actor"]), 0) for p in stayed}
            if len(seen) != 1:
                why.append(f"the phones that stayed saw different transfers from the one that left: {seen}")
        books = [json.dumps(p["book"], sort_keys=True) for p in agree]
        if len(set(books)) != 1:
            why.append(f"books disagree: {books}")
        if sum(agree[0]["book"].values()) != 0:
            why.append(f"the chips add up to {sum(agree[0]['book'].values())}, not 0")
        for p in agree:
            for q in agree:
                got = p["last_from"].get(str(q["actor"]), 0)
                if p is not q and got != q["sent"]:
                    why.append(f"seat {p['seat']} saw {got} of seat {q['seat']}'s {q['sent']} transfers")
    else:
        why.append(f"only seats {sorted(phones)} reported")
    line = {"cut_s": float(cut), "expect": "resumed" if resumed else "departure",
            "phones": [{k: p[k] for k in ("seat", "actor", "state", "sent", "book", "departed", "resume")}
                       for p in phones.values()],
            "held": not why}
    if why:
        line["why"] = why
        ok_all = False
    print(json.dumps(line))
if relay_resumes < expected_resumes:
    print(f"relay-fault: the relay counted {relay_resumes} resumes, not {expected_resumes}", file=sys.stderr)
    ok_all = False
sys.exit(0 if ok_all else 1)
PY
  echo "relay-fault: a resume table did not hold (see its line)" >&2
  status=1
fi
echo "{\"relay_fault\":$([ $status = 0 ] && echo '"passed"' || echo '"failed"')}"
exit $status
