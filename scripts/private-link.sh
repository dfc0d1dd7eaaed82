#!/usr/bin/env bash
# What dealing on the relay costs a table, measured side by side with a table its host deals.
# A relay host and a phone host, each in a network namespace made here, joined by a bridge; the
# phone's link is delayed DELAY ± JITTER ms per direction by vde_switch and wirefilter (the
# kernel has no netem), so its round trip to the relay is about 2×DELAY (80 ms by default),
# measured by ping.
#
# Two phases, each running `threecard sim --relay` twice at once against the same relay, one
# table dealt by its host and one private table, DEALS deals each:
#   loopback: both simulations inside the relay's own namespace, so no link delay;
#   link:     both inside the phone's namespace, every phone's traffic over the delayed link.
# For each run it prints the simulation's summary and a line with the deals per second, the ratio
# private / host-dealt, and the devices' waits on the dealer per private deal (dealer_wait_ms:
# the start-to-cards, comparison and final-check round trips a host-dealt table does without).
# Fails when a run does not conserve chips, diverges, stalls or fails a check.
#
# Needs root. Bounded in time; removes every namespace, process and folder it made, whatever
# happens. Run from a default build:
#   scripts/private-link.sh            (DEALS=10 DELAY=40 JITTER=0 SEATS=3 PHASES="loopback link")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/default}
delay=${DELAY:-40} jitter=${JITTER:-0} deals=${DEALS:-10} seats=${SEATS:-3}
phases=${PHASES:-loopback link}
[ "$(id -u)" -eq 0 ] || { echo "private-link: needs root (network namespaces)" >&2; exit 1; }
source scripts/lib/netns.sh
netns_need iproute2 vde-switch vde-wirefilter iputils-ping

netns_begin tpl
work=$NETNS_WORK
on() { netns_on "$@"; }
# A hard bound: a deal of bots takes about 25 s; twice that each, and a minute to spare.
limit=$((deals * 50 * $(echo "$phases" | wc -w) + 60))
( sleep "$limit"; echo "private-link: time limit reached" >&2; kill -TERM $$ ) &
netns_track $!

netns_host relay 10.232.0.1
netns_host p1 10.232.0.2 "$delay" "$jitter"
netns_neighbours
sleep 1
rtt=$(netns_rtt p1 10.232.0.1)
echo "{\"delay_ms\":$delay,\"jitter_ms\":$jitter,\"rtt_ms_min_avg_max_mdev\":\"$rtt\"}"

on relay "$root/$build/servers/relay/threecard-relay" --host 10.232.0.1 --port 7000 \
  --deal-key "$work/relay-deal.key" >"$work/relay.out" 2>"$work/relay.err" &
netns_track $!
for _ in $(seq 50); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
[ -s "$work/relay.out" ] || { echo "private-link: the relay did not start" >&2; exit 1; }

field() { sed -n "s/.*\"$2\":\([-0-9.a-z]*\).*/\1/p" <<<"$1"; }
# A run holds when it played every deal, conserved the chips, and nothing diverged, stalled or
# failed its check (a private run must have checked its deals).
held() {
  local s=$1 mode=$2
  [ -n "$s" ] && [ "$(field "$s" deals)" = "$deals" ] && [ "$(field "$s" conserved)" = true ] &&
    [ "$(field "$s" divergences)" = 0 ] && [ "$(field "$s" stalls)" = 0 ] || return 1
  [ "$mode" = hostdealt ] || { [ "$(field "$s" failed_checks)" = 0 ] && [ -n "$(field "$s" verified_checks)" ]; }
}
status=0
run=()
for phase in $phases; do
  where=$([ "$phase" = loopback ] && echo relay || echo p1)
  for mode in hostdealt private; do
    flag=$([ "$mode" = private ] && echo --private || true)
    on "$where" "$root/$build/app/threecard" sim --relay ws://10.232.0.1:7000 --seats "$seats" \
      --deals "$deals" --seed 3 $flag >"$work/$phase-$mode.out" 2>"$work/$phase-$mode.err" &
    netns_track $!
    run[${#run[@]}]=$!
  done
  for p in "${run[@]}"; do wait "$p" || true; done
  run=()
  declare -A rate=()
  for mode in hostdealt private; do
    summary=$(grep '"summary"' "$work/$phase-$mode.out" | tail -1 || true)
    echo "{\"phase\":\"$phase\",\"mode\":\"$mode\",\"summary\":${summary:-null}}"
    done_deals=$(field "$summary" deals)
    wall=$(field "$summary" wall_seconds)
    if ! held "$summary" "$mode"; then
      echo "private-link: the $phase $mode run did not hold (see its summary)" >&2
      tail -5 "$work/$phase-$mode.err" >&2
      status=1
    fi
    rate[$mode]=$(awk -v d="${done_deals:-0}" -v w="${wall:-0}" 'BEGIN{printf "%.5f", (w > 0 ? d / w : 0)}')
  done
  wait_ms=$(field "$(grep '"summary"' "$work/$phase-private.out" | tail -1)" dealer_wait_ms_per_deal)
  ratio=$(awk -v p="${rate[private]}" -v s="${rate[hostdealt]}" 'BEGIN{printf "%.3f", (s > 0 ? p / s : 0)}')
  echo "{\"phase\":\"$phase\",\"deals_per_second_host_dealt\":${rate[hostdealt]},\"deals_per_second_private\":${rate[private]},\"private_over_host_dealt\":$ratio,\"dealer_wait_ms_per_deal\":${wait_ms:-null}}"
done
echo "{\"private_link\":$([ $status = 0 ] && echo '"passed"' || echo '"failed"')}"
exit $status
