#!/usr/bin/env bash
# The heavy-drop soak of session resume: TABLES six-phone tables play side by side against
# RELAYS relays on loopback, each `threecard sim --relay` with its own seed and its own sandbox, while
# every phone's link is cut at random (its socket closed under it, or its traffic held) for up
# to DROP_SECONDS. Each
# table plays for MINUTES, then is interrupted (SIGINT): it winds down, sends its phones home
# and prints its summary line. The figures of all tables are added up:
# - drops, resumed, not_resumed, left_while_away, replayed: every drop must have resumed, save
#   those still in progress when their table was interrupted and its phones sent home: a phone
#   that leaves while its link is down gives up at once, and counts the drop as left_while_away.
#   drops == resumed + not_resumed + left_while_away with not_resumed 0: any other end of a drop
#   (a phone that gave up on the window, say) breaks the sum;
# - the books: every table's starting balances against its sandbox's balances, house cuts,
#   filed unpaid wins and abandoned pots; lost must be 0 and every table conserved;
# - sequence_duplicates and sequence_gaps: each phone's transport checks every number the relay
#   sends it against the last one it holds; a number already held is a duplicate, one that skips
#   ahead is a gap (a loss or a reordering); both must be 0. At the game level the books catch a
#   message applied twice (a stake counted twice breaks the pot every device shows);
# - the p99 from a reconnect to the last replayed message, over every resume of every table
#   (goal: 300 ms on loopback);
# - stall reports (a table that closed no deal for STALL_SECONDS) and deals played.
# Each relay's own counters line (resumes, failed resumes by reason, replayed) is kept beside,
# and their figures added up. The relays' resume_expired is reconciled with the phones: a phone
# that left while away had no link to say so, so its relay kept the session until its window
# ended (resume_expired) or the relay stopped first (still "away" in its last line). Every such
# session must be a phone's left_while_away or not_resumed: relay_let_go (resume_expired + away)
# over that sum is a session the relay gave up on that no phone accounts for. It may be under
# it: a phone that leaves while its resume is being answered has a link to say goodbye on.
#
# The phones find their tables through the relay's lobby, so phones of two runs at one stake
# would sit at one table and move chips between two sandboxes: each table has a stake of its own
# on its relay, one of the main menu's five, so at most five tables share a relay. Tables are
# dealt to the relays in turn, and every relay starts before the first table.
#
# With THREECARD_RESUME_TRACE set (TRACE=1), every phone writes a line to its table's .err for
# each drop, resume written, answer and give-up, with how long since its first drop, its window's
# start and its last resume written: the JSON line then counts the give-ups by kind.
#
# Prints one JSON line; exits 0 only when every check holds. Runs from a default build:
#   taskset -c 2-14 scripts/resume-soak.sh
# Settings (environment): RELAYS (1), TABLES (5, at most five a relay), MINUTES (5), SEATS (6), DROP_RATE (0.03 per phone and
# second), DROP_SECONDS (14), SEED (first table's seed, 1), STALL_SECONDS (200: a deal of six
# calling bots can take well over a minute), BUILD (build/default), KEEP (a folder to keep
# every table's lines in; default: a temporary one), TRACE (unset).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/default}
relays=${RELAYS:-1} tables=${TABLES:-5} minutes=${MINUTES:-5} seats=${SEATS:-6}
rate=${DROP_RATE:-0.03} longest=${DROP_SECONDS:-14} seed=${SEED:-1} stall=${STALL_SECONDS:-200}
sim=$build/app/threecard
relay=$build/servers/relay/threecard-relay
for b in "$sim" "$relay"; do
  [ -x "$b" ] || { echo "resume-soak: $b is not built" >&2; exit 2; }
done
for n in "$relays" "$tables" "$seats" "$seed"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "resume-soak: not a whole number: $n" >&2; exit 2; }
done
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "resume-soak: MINUTES: $minutes" >&2; exit 2; }
stakes=(10 50 100 500 1000)
if [ "$relays" -lt 1 ]; then
  echo "resume-soak: RELAYS must be 1 or more" >&2
  exit 2
fi
if [ "$tables" -lt 1 ] || [ "$tables" -gt $((${#stakes[@]} * relays)) ]; then
  echo "resume-soak: TABLES must be 1 to $((${#stakes[@]} * relays)) (one stake each on a relay)" >&2
  exit 2
fi
[ -n "${TRACE:-}" ] && export THREECARD_RESUME_TRACE=1

if [ -n "${KEEP:-}" ]; then
  work=$KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
fi
pids=()
relay_pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null; done
  for p in "${relay_pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  [ -z "${KEEP:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for r in $(seq "$relays"); do
  "$relay" --port 0 >"$work/relay-$r.out" 2>"$work/relay-$r.err" &
  relay_pids+=($!)
done
urls=()
for r in $(seq "$relays"); do
  for _ in $(seq 100); do
    [ -s "$work/relay-$r.out" ] && break
    sleep 0.1
  done
  url=$(head -n 1 "$work/relay-$r.out" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["listening"])') ||
    { echo "resume-soak: relay $r did not start" >&2; exit 1; }
  urls+=("$url")
done
echo "resume-soak: relays at ${urls[*]}; $tables tables of $seats for $minutes min," \
  "drops $rate/s up to ${longest} s" >&2

seconds=$(python3 -c "print(int(float('$minutes') * 60))")
for i in $(seq "$tables"); do
  s=$((seed + i - 1))
  # The table is interrupted at its time; a table that does not stop within its wind-down and a
  # minute more is killed (it then has no summary line, which fails the soak).
  # Chips enough for an hour at the highest stake: a bot that runs out leaves the table.
  r=$(((i - 1) % relays))
  timeout -s INT -k 90 "$seconds" "$sim" sim --relay "${urls[$r]}" --seats "$seats" \
    --deals 100000000 --stake "${stakes[$(((i - 1) / relays))]}" --chips 20000000 \
    --drop-rate "$rate" --drop-seconds "$longest" --seed "$s" --stall-seconds "$stall" \
    >"$work/table-$s.jsonl" 2>"$work/table-$s.err" &
  pids+=($!)
  sleep 0.5  # tables open a little apart, as they would
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
for p in "${relay_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
for p in "${relay_pids[@]}"; do wait "$p" 2>/dev/null || true; done
relay_pids=()

python3 - "$work" "$tables" "$seed" "$relays" <<'EOF'
import glob, json, math, os, sys
work, tables, seed, relays = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
sums = dict(deals=0, drops=0, resumed=0, not_resumed=0, left_while_away=0, replayed=0, sequence_duplicates=0,
            sequence_gaps=0, initial_total=0, final_balances_total=0, cuts_total=0,
            unpaid_reported=0, abandoned=0, lost=0, divergences=0, stalls=0)
catch_up, stall_reports, faults = [], 0, []
gave_up = {}  # from the phones' traces, when asked for: give-ups by kind
for err in glob.glob(os.path.join(work, "table-*.err")):
    with open(err, errors="replace") as f:
        for line in f:
            if not line.startswith('{"resume_trace":"gave_up'):
                continue
            try:
                t = json.loads(line)
            except ValueError:
                continue
            kind = t["resume_trace"]
            # A resume written after the drop restarts what the relay counts the window from.
            if t["since_resume_written_ms"] < t["since_drop_ms"]:
                kind += "_after_a_resume_written"
            gave_up[kind] = gave_up.get(kind, 0) + 1
for i in range(tables):
    path = os.path.join(work, "table-%d.jsonl" % (seed + i))
    summary = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                j = json.loads(line)
            except ValueError:
                faults.append("%s: not JSON: %s" % (path, line[:80]))
                continue
            if "stall" in j:
                stall_reports += 1
            if j.get("summary") is True:
                summary = j
    if summary is None:
        faults.append("table %d printed no summary" % (seed + i))
        continue
    for k in sums:
        sums[k] += summary.get(k, 0)
    if not summary.get("conserved"):
        faults.append("table %d: books do not balance" % (seed + i))
    catch_up += summary.get("catch_up_ms", [])
relay_lines = []
for r in range(1, relays + 1):
    last = None
    try:
        with open(os.path.join(work, "relay-%d.err" % r)) as f:
            for line in f:
                if '"counters"' in line or '"resumes"' in line:
                    try:
                        last = json.loads(line)
                    except ValueError:
                        pass
    except OSError:
        pass
    if last is None:
        faults.append("relay %d printed no counters" % r)
    relay_lines.append(last)
# The relays' figures added up, field by field (nested groups too, as resume_failed by reason);
# each relay's own line is kept beside.
def add(into, line):
    for k, v in line.items():
        if isinstance(v, dict):
            add(into.setdefault(k, {}), v)
        elif isinstance(v, (int, float)) and not isinstance(v, bool):
            into[k] = into.get(k, 0) + v
relay = {}
for line in relay_lines:
    if line:
        add(relay, line.get("counters", line))
catch_up.sort()
p99 = catch_up[min(len(catch_up) - 1, len(catch_up) * 99 // 100)] if catch_up else None
ended = sums["resumed"] + sums["not_resumed"] + sums["left_while_away"]
if ended != sums["drops"] or sums["not_resumed"] != 0:
    faults.append("%d drops, %d resumed, %d not resumed, %d left while away, %d neither" %
                  (sums["drops"], sums["resumed"], sums["not_resumed"], sums["left_while_away"],
                   sums["drops"] - ended))
relay_let_go = relay.get("resume_expired", 0) + relay.get("away", 0)
if relay_let_go > sums["left_while_away"] + sums["not_resumed"]:
    faults.append("the relays let %d sessions go (expired or still away); the phones account "
                  "for %d (left while away or not resumed)" %
                  (relay_let_go, sums["left_while_away"] + sums["not_resumed"]))
for k in ("lost", "divergences", "stalls", "sequence_duplicates", "sequence_gaps"):
    if sums[k] != 0:
        faults.append("%s: %s" % (k, sums[k]))
if stall_reports:
    faults.append("%d stall reports" % stall_reports)
if p99 is not None and p99 > 300:
    faults.append("catch-up p99 %.1f ms over 300 ms" % p99)
out = dict(soak=True, relays=relays, tables=tables, **sums, relay_let_go=relay_let_go, gave_up=gave_up, stall_reports=stall_reports,
           catch_up_samples=len(catch_up), catch_up_p50_ms=catch_up[len(catch_up) // 2] if catch_up else None,
           catch_up_p99_ms=p99, catch_up_max_ms=catch_up[-1] if catch_up else None,
           relay_counters=relay, relay_lines=relay_lines, ok=not faults, faults=faults)
print(json.dumps(out))
sys.exit(0 if not faults else 1)
EOF
