#!/usr/bin/env bash
# Every device away at once: ROOMS rooms of SEATS devices (15,000 by default) and LIVE more per
# room that stay, each sending RATE calls a second. All SEATS devices of every room have their
# sockets closed under them at the same moment, stay away AWAY seconds while the others go on,
# then all come back at once. The rooms are split over DRIVERS relay_away processes (a process
# may hold 20,000 descriptors at most), each on its own loopback source address.
#
# Prints the relay's resident memory before the cut, while everyone is away (its peak too) and
# after the resume, the bound the replay buffer limits put on it (the memory of the connected
# relay plus every session's buffer full, twice: a replay queues a copy for the new connection),
# what the relay counted, and one JSON line per driver.
# Exits non-zero when a device was not resumed, saw a number twice or out of order, or the
# memory went over the bound.
#   scripts/relay-away.sh [ROOMS SEATS LIVE RATE AWAY]
# AWAY is 10 s by default: 15,000 connections at once overflow the listen queue, and a device
# whose connect is dropped tries again after 1 s and then 2 s more, so the window's last 5 s
# are left for that. It is also long enough for one of the relay's periodic counters lines
# (every 10 s) to fall while everyone is away. The listen queue's overflows (system-wide) are
# in the summary.
# Environment: BUILD (build/default), DRIVERS (5), RELAY_THREADS (4), CPUS (2-14), PAYLOAD (bytes
#   per call, 64),
#   RELAY_ARGS (more options for the relay, e.g. --replay-bytes 65536).
set -euo pipefail
cd "$(dirname "$0")/.."
rooms=${1:-2500} seats=${2:-6} live=${3:-1} rate=${4:-1} away=${5:-10}
build=${BUILD:-build/default}
drivers=${DRIVERS:-5}
relay_threads=${RELAY_THREADS:-4}
cpus=${CPUS:-2-14}
for bin in servers/relay/threecard-relay bench/relay_away; do
  [ -x "$build/$bin" ] || { echo "relay-away: $build/$bin is not built" >&2; exit 1; }
done
source scripts/lib/work.sh
work_begin

# shellcheck disable=SC2086
taskset -c "$cpus" "$build/servers/relay/threecard-relay" --port 0 --threads "$relay_threads" \
  --metrics-port 0 --deal-key "$work/deal.key" ${RELAY_ARGS:-} >"$work/relay.out" \
  2>"$work/relay.err" &
relay=$!
pids+=("$relay")
for _ in $(seq 100); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
url=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["listening"])' \
  "$work/relay.out")
metrics=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["metrics"])' \
  "$work/relay.out")

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$relay/status"; }
metric() { curl -fsS "$metrics/metrics" | awk -v m="$1" '$1 == m {printf "%d\n", $2}'; }
# shellcheck disable=SC2086
replay_bytes=$(python3 - "$build" ${RELAY_ARGS:-} <<'EOF'
import sys
args = sys.argv[2:]
print(int(args[args.index("--replay-bytes") + 1]) if "--replay-bytes" in args else 384 * 1024)
EOF
)

# Setup takes a few seconds for 17,500 connections; the cut is at a fixed moment after it.
per=$(((rooms + drivers - 1) / drivers))
setup_ms=$((4000 + rooms * (seats + live) / 2))
now=$(date +%s%3N)
cut_at=$((now + setup_ms))
resume_at=$((cut_at + away * 1000))
left=$rooms
for k in $(seq 0 $((drivers - 1))); do
  n=$((left < per ? left : per))
  [ "$n" -gt 0 ] || break
  left=$((left - n))
  taskset -c "$cpus" "$build/bench/relay_away" --url "$url" --rooms "$n" --seats "$seats" \
    --live "$live" --rate "$rate" --payload "${PAYLOAD:-64}" --cut-at "$cut_at" \
    --resume-at "$resume_at" --after 3 --room-prefix "away$k-" --source-base $((k + 2)) \
    --threads 2 >"$work/driver$k.out" 2>"$work/driver$k.err" &
  pids+=($!)
done

sleep_until() { local d=$(($1 - $(date +%s%3N))); [ "$d" -gt 0 ] && sleep "$(echo "$d/1000" | bc -l)"; true; }
# The relay's resident memory every 100 ms, with the high-water mark the kernel keeps (which it
# only brings up to date now and then, so both are read).
(while kill -0 "$relay" 2>/dev/null; do
  echo "$(date +%s%3N) $(kib VmRSS) $(kib VmHWM)" >>"$work/rss" || true
  sleep 0.1
done) &
pids+=($!)
overflows() { nstat -az TcpExtListenOverflows 2>/dev/null | awk '$1 == "TcpExtListenOverflows" {print $2}'; }
overflows_before=$(overflows || echo 0)
sleep_until $((cut_at - 500))
sessions=$(metric threecard_relay_connections || echo 0)
status=0
for k in $(seq 0 $((drivers - 1))); do
  [ -e "$work/driver$k.out" ] || continue
  wait "${pids[$((k + 1))]}" || status=1
  cat "$work/driver$k.out"
  head -c 600 "$work/driver$k.err"
done
sleep 1
kill "$relay"
wait "$relay" || status=1
pids=()
overflows_after=$(overflows || echo 0)
python3 - "$cut_at" "$resume_at" "$sessions" "$replay_bytes" "$work" \
  "$((${overflows_after:-0} - ${overflows_before:-0}))" <<'EOF' || status=1
import glob, json, sys
cut, resume, sessions, rb = map(int, sys.argv[1:5])
work = sys.argv[5]
listen_overflows = int(sys.argv[6])
rss = [tuple(map(int, l.split())) for l in open(work + "/rss") if len(l.split()) == 3]
def rss_in(a, b):
    return [r for t, r, h in rss if a <= t < b]
before = max(rss_in(cut - 1000, cut))
away = max(rss_in(cut + 500, resume))
hwm_away = max([h for t, r, h in rss if t < resume] + [away])
hwm = max(max(h for t, r, h in rss), max(r for t, r, h in rss))
after = rss_in(resume + 3000, resume + 3600)[0] if rss_in(resume + 3000, resume + 3600) else rss[-1][1]
# Memory of the connected relay, plus every session's buffer at its byte limit, and as much again
# for the copy of it a replay queues on the new connection.
bound = before + 2 * sessions * rb // 1024
# The relay's periodic counters lines (every 10 s): the most it held away at once.
lines = [json.loads(l)["counters"] for l in open(work + "/relay.err") if l.startswith('{"counters"')]
counters = lines[-1]
away_n = max(c["away"] for c in lines)
away_bytes = max(c["replay_buffer_bytes"] for c in lines)
if away_n == 0:
    away_n = away_bytes = None  # no periodic line fell while they were away
drivers = [json.loads(open(f).readline()) for f in sorted(glob.glob(work + "/driver*.out"))
           if open(f).readline().strip()]
p99 = max((d["catch_up_ms"]["p99"] for d in drivers), default=-1)
summary = {
    "sessions": sessions, "away": away_n, "replay_bytes_limit": rb,
    "rss_kib": {"connected": before, "away_max": away, "peak_while_away": hwm_away,
                "peak": hwm, "after_resume": after},
    "bound_kib": bound, "replay_buffer_bytes_away": away_bytes,
    "cut": sum(d["cut"] for d in drivers), "resumed": sum(d["resumed"] for d in drivers),
    "caught_up": sum(d["caught_up"] for d in drivers),
    "not_resumed": sum(d["not_resumed"] for d in drivers),
    "replayed": sum(d["replayed"] for d in drivers), "catch_up_p99_ms_worst_driver": p99,
    "seq_errors": sum(d["seq_errors"] for d in drivers),
    "left_seen": sum(d["left_seen"] for d in drivers),
    "listen_overflows_system_wide": listen_overflows,
    "relay": {k: counters[k] for k in ("resumes", "resume_failed", "resume_expired", "replayed")},
}
print(json.dumps({"summary": summary}))
ok = (hwm <= bound and summary["cut"] > 0 and summary["caught_up"] == summary["cut"]
      and summary["not_resumed"] == 0 and summary["seq_errors"] == 0)
sys.exit(0 if ok else 1)
EOF
exit $status
