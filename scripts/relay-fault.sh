#!/usr/bin/env bash
# Fault test across real network hops: a relay host and four phone hosts, each in a network
# namespace made here, joined by a bridge. Each phone's link is delayed DELAY ± JITTER ms per
# direction by vde_switch and wirefilter (the kernel has no netem), so a phone's round trip to
# the relay is about 2×DELAY (80 ± 30 ms by default). The round trip is measured by ping.
#
# Every phone runs a load client of a room of its own (two devices) and one device at a shared
# table whose calls are chip transfers (relay_load --ledger); p2 opens the table, so it is the
# host. Then p1's link is cut by nftables for CUT seconds: the relay must drop p1's devices for
# silence while the others go on; then the host's link (p2) is cut the same way: the relay drops
# it, the table gets a new host and goes on. At the end the two phones that stayed must have
# lost nothing in their own rooms, hold the same view of every player's chips at the table, with
# the chips adding up, and have seen the host change.
#
# Needs root. Bounded in time (about 75 s); removes every namespace, process and folder it
# made, whatever happens. Run from a default build:
#   scripts/relay-fault.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/default}
delay=${DELAY:-40} jitter=${JITTER:-15} cut=${CUT:-20} run=${RUN:-55}
[ "$(id -u)" -eq 0 ] || { echo "relay-fault: needs root (network namespaces)" >&2; exit 1; }
for p in iproute2 nftables vde-switch vde-wirefilter iputils-ping; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >&2
done

tag=tcf$$
net=$tag-net
hosts=(relay p1 p2 p3 p4)
work=$(mktemp -d)
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # Everything started inside a namespace goes with it.
  for h in "${hosts[@]}" net; do
    ns=$tag-$h
    if ip netns list | grep -q "^$ns\b"; then
      for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
      # Rules made inside the namespace go with it.
      ip netns del "$ns"
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
on() { local ns=$tag-$1; shift; ip netns exec "$ns" "$@"; }
# A hard bound on the whole test.
( sleep $((run + 60)); echo "relay-fault: time limit reached" >&2; kill -TERM $$ ) &
pids+=($!)

ip netns add "$net"
on net ip link add br0 type bridge
on net ip link set br0 up
on net ip link set lo up
i=0
for h in "${hosts[@]}"; do
  i=$((i + 1))
  ip netns add "$tag-$h"
  on "$h" ip link set lo up
  ip link add "v$i$tag" netns "$tag-$h" type veth peer name "w$i" netns "$net"
  on "$h" ip link set "v$i$tag" name eth0
  on "$h" ip addr add "10.231.0.$i/24" dev eth0
  on "$h" ip link set eth0 up
  if [ "$h" = relay ]; then
    on net ip link set "w$i" master br0
  else
    # The phone's link: its own bridge with tap a$i, which vde_switch serves; wirefilter carries
    # frames between that switch and tap b$i on the shared bridge, delayed both ways.
    on net ip link add "bp$i" type bridge
    on net ip tuntap add dev "a$i" mode tap
    on net ip tuntap add dev "b$i" mode tap
    on net ip link set "w$i" master "bp$i"
    on net ip link set "a$i" master "bp$i"
    on net ip link set "b$i" master br0
    for d in "bp$i" "a$i" "b$i"; do on net ip link set "$d" up; done
    mkdir -p "$work/vde$i"
    on net vde_switch --daemon --hub --tap "a$i" --sock "$work/vde$i" </dev/null >"$work/vde$i.log" 2>&1
    on net setsid -f sh -c "sleep infinity | wirefilter -v $work/vde$i:tap://b$i -d $delay+$jitter" \
      </dev/null >"$work/wf$i.log" 2>&1
  fi
  on net ip link set "w$i" up
done
# Static neighbours: five hosts need no address resolution over delayed links.
for a in $(seq 1 5); do
  for b in $(seq 1 5); do
    [ "$a" = "$b" ] && continue
    mac=$(on "${hosts[$((b - 1))]}" cat /sys/class/net/eth0/address)
    on "${hosts[$((a - 1))]}" ip neigh replace "10.231.0.$b" lladdr "$mac" dev eth0 nud permanent
  done
done

echo "{\"step\":\"links\",\"delay_ms\":$delay,\"jitter_ms\":$jitter}" >&2
sleep 1
for n in 2 3 4 5; do
  rtt=$(on "${hosts[$((n - 1))]}" ping -q -c 10 -i 0.2 -W 2 10.231.0.1 | awk -F'[/ =]+' '/rtt/{print $6"/"$7"/"$8"/"$9}')
  echo "{\"rtt_ms_min_avg_max_mdev\":\"$rtt\",\"phone\":\"p$((n - 1))\"}"
done

# The relay, and one load client of a room of two devices per phone.
on relay "$root/$build/servers/relay/threecard-relay" --host 10.231.0.1 --port 7000 \
  >"$work/relay.out" 2>"$work/relay.err" &
relay_pid=$!
pids+=($relay_pid)
for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
head -1 "$work/relay.out" >&2
for n in 1 2 3 4; do
  on "p$n" "$root/$build/bench/relay_load" --url ws://10.231.0.1:7000 --rooms 1 --seats 2 \
    --rate 5 --seconds "$run" --payload 64 --threads 1 --room-prefix "p$n-" \
    >"$work/load$n.out" 2>"$work/load$n.err" &
  pids+=($!)
  loads[$n]=$!
done
# The table: p2 opens it, the others join a moment later.
table() {
  local n=$1
  shift
  on "p$n" "$root/$build/bench/relay_load" --url ws://10.231.0.1:7000 --rooms 1 --seats 1 \
    --rate 2 --seconds "$run" --threads 1 --room-prefix table- --ledger --drain 4 "$@" \
    >"$work/table$n.out" 2>"$work/table$n.err" &
  pids+=($!)
  tables[$n]=$!
}
table 2 --max-players 4
sleep 1
for n in 1 3 4; do table "$n" --join-only; done
cut_link() {
  echo "{\"step\":\"cut\",\"phone\":\"p$1\",\"seconds\":$cut}" >&2
  on "p$1" nft -f - <<'NFT'
table inet tcfault {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
NFT
  sleep "$cut"
  on "p$1" nft delete table inet tcfault
  echo "{\"step\":\"healed\",\"phone\":\"p$1\"}" >&2
}
sleep 4
cut_link 1
sleep 2
cut_link 2
for n in 1 2 3 4; do wait "${loads[$n]}" || true; done
for n in 1 2 3 4; do wait "${tables[$n]}" || true; done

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
echo "{\"relay_fault\":$([ $status = 0 ] && echo '"passed"' || echo '"failed"')}"
exit $status
