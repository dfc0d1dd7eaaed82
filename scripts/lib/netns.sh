# shellcheck shell=bash
# Network namespaces for the fault and link scripts: hosts joined by a bridge, each link plain
# or delayed, links cut and healed, and everything made here removed at exit, whatever happens.
# Sourced, not run:
#
#   source scripts/lib/netns.sh
#   netns_begin tcf                  # namespaces tcf<random>-*, a work folder, clean-up at exit
#   netns_host relay 10.231.0.1      # a host on the bridge
#   netns_host p1 10.231.0.2 40 15   # a host whose link is delayed 40 ± 15 ms each way
#   netns_neighbours                 # static neighbours between every pair of hosts
#   netns_on p1 ping -c 1 10.231.0.1
#   netns_track $!                   # a process to stop at exit
#   netns_cut p1; ...; netns_heal p1
#
# A delayed link goes through vde_switch and wirefilter (the kernel here has no netem): the
# host's veth ends on a bridge of its own with tap a<N>, which vde_switch serves; wirefilter
# carries frames between that switch and tap b<N> on the shared bridge, delayed both ways.
# Needs root, iproute2, and for delays vde-switch and vde-wirefilter, for cuts nftables.

NETNS_TAG=""        # prefix of every namespace made here
NETNS_WORK=""       # a folder removed at exit (unless NETNS_KEEP is set)
NETNS_HOSTS=()      # in the order made
NETNS_PIDS=()       # stopped at exit
declare -A NETNS_ADDR=()
_netns_links=0

# Installs any of the Debian packages named that is missing.
netns_need() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >&2
  done
}

# netns_begin PREFIX: the shared bridge (in a namespace of its own), a work folder, and the
# clean-up on exit, interrupt and termination. The namespaces are named PREFIX and a random
# suffix: a process number is not unique where several machines' runs (containers with process
# numbers of their own) share one set of namespaces.
netns_begin() {
  trap netns_cleanup EXIT
  trap 'exit 1' INT TERM
  NETNS_WORK=$(mktemp -d)
  local _
  for _ in 1 2 3 4 5 6 7 8; do
    NETNS_TAG=$1$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
    ip netns add "$NETNS_TAG-net" 2>/dev/null && break
    NETNS_TAG=""
  done
  [ -n "$NETNS_TAG" ] || { echo "netns: cannot make a network namespace" >&2; return 1; }
  netns_on net ip link add br0 type bridge
  netns_on net ip link set br0 up
  netns_on net ip link set lo up
}

netns_track() { NETNS_PIDS+=("$@"); }

# netns_on HOST COMMAND...: runs COMMAND inside HOST's namespace ("net" is the bridge's).
netns_on() {
  local ns=$NETNS_TAG-$1
  shift
  ip netns exec "$ns" "$@"
}

# netns_host NAME ADDRESS [DELAY_MS [JITTER_MS]]: a namespace with eth0 at ADDRESS/24 on the
# shared bridge, its link delayed DELAY ± JITTER ms each way when DELAY is given.
netns_host() {
  local h=$1 addr=$2 delay=${3:-} jitter=${4:-0}
  local i=$((++_netns_links))
  ip netns add "$NETNS_TAG-$h"
  NETNS_HOSTS+=("$h")
  NETNS_ADDR[$h]=$addr
  netns_on "$h" ip link set lo up
  ip link add "v$i$NETNS_TAG" netns "$NETNS_TAG-$h" type veth peer name "w$i" netns "$NETNS_TAG-net"
  netns_on "$h" ip link set "v$i$NETNS_TAG" name eth0
  netns_on "$h" ip addr add "$addr/24" dev eth0
  netns_on "$h" ip link set eth0 up
  if [ -z "$delay" ]; then
    netns_on net ip link set "w$i" master br0
  else
    netns_on net ip link add "bp$i" type bridge
    netns_on net ip tuntap add dev "a$i" mode tap
    netns_on net ip tuntap add dev "b$i" mode tap
    netns_on net ip link set "w$i" master "bp$i"
    netns_on net ip link set "a$i" master "bp$i"
    netns_on net ip link set "b$i" master br0
    local d
    for d in "bp$i" "a$i" "b$i"; do netns_on net ip link set "$d" up; done
    mkdir -p "$NETNS_WORK/vde$i"
    netns_on net vde_switch --daemon --hub --tap "a$i" --sock "$NETNS_WORK/vde$i" </dev/null \
      >"$NETNS_WORK/vde$i.log" 2>&1
    netns_on net setsid -f sh -c \
      "sleep infinity | wirefilter -v $NETNS_WORK/vde$i:tap://b$i -d $delay+$jitter" \
      </dev/null >"$NETNS_WORK/wf$i.log" 2>&1
  fi
  netns_on net ip link set "w$i" up
}

# Static neighbours between every pair of hosts: no address resolution over delayed links.
netns_neighbours() {
  local a b mac
  for b in "${NETNS_HOSTS[@]}"; do
    mac=$(netns_on "$b" cat /sys/class/net/eth0/address)
    for a in "${NETNS_HOSTS[@]}"; do
      [ "$a" = "$b" ] && continue
      netns_on "$a" ip neigh replace "${NETNS_ADDR[$b]}" lladdr "$mac" dev eth0 nud permanent
    done
  done
}

# netns_rtt HOST ADDRESS: ping's "min/avg/max/mdev" round trip in ms, over ten pings.
netns_rtt() {
  netns_on "$1" ping -q -c 10 -i 0.2 -W 2 "$2" | awk -F'[/ =]+' '/rtt/{print $6"/"$7"/"$8"/"$9}'
}

# netns_cut HOST [reset]: every packet into and out of HOST dropped, as a link that is gone;
# the host's sockets hear nothing. With "reset", what HOST sends is answered at once by a reset
# instead, as a phone's stack does when the network under it goes: its connections fail and a
# new one is refused until the link is back; the far end still hears nothing. (The resets go
# to the host itself, over its own loopback, which a cut leaves alone.)
netns_cut() {
  local out=drop
  [ "${2:-}" = reset ] && out="tcp flags rst fib daddr type local accept; meta l4proto tcp reject with tcp reset; drop"
  netns_on "$1" nft -f - <<EOF
table inet netnscut {
  chain in { type filter hook input priority 0; policy drop; iif lo accept; }
  chain out { type filter hook output priority 0; policy accept; $out; }
}
EOF
}

netns_heal() { netns_on "$1" nft delete table inet netnscut; }

netns_cleanup() {
  set +e
  local p h ns
  for p in "${NETNS_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  # Everything started inside a namespace, and every rule made there, goes with it.
  [ -n "$NETNS_TAG" ] || NETNS_HOSTS=()
  for h in "${NETNS_HOSTS[@]}" net; do
    [ -n "$NETNS_TAG" ] || break  # nothing was made
    ns=$NETNS_TAG-$h
    if ip netns list | grep -q "^$ns\b"; then
      for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
      ip netns del "$ns"
    fi
  done
  if [ -n "${NETNS_KEEP:-}" ]; then
    echo "files kept in $NETNS_WORK" >&2
  elif [ -n "$NETNS_WORK" ]; then
    rm -rf "$NETNS_WORK"
  fi
}
