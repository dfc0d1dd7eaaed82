#!/usr/bin/env bash
# Four `threecard bot` processes at one table on a real relay and a real sandbox backend. One bot
# is stopped mid-deal (SIGTERM: it leaves the table), then the host's process is killed outright
# (SIGKILL: its connection just drops); the others play on to the end. Then the sandbox's books
# must balance: the starting balances are the final balances, plus the stored house cuts, plus
# the wins filed as unpaid (a winner that had gone, or whose link was down, and never took its
# pot), plus the pots of deals that everyone left before there was a result.
# Usage: bot_relay_test.sh THREECARD THREECARD-RELAY THREECARD-SANDBOX
set -u
bin="$1"
relay_bin="$2"
sandbox_bin="$3"
deals=${BOT_TEST_DEALS:-12}
limit=${BOT_TEST_SECONDS:-540}  # the whole test, wall time
# Seconds the last bot comes after the others (say, 20 to have it sit down during a deal).
late=${BOT_TEST_LATE_SECONDS:-0}
# Extra relay flags (say, --no-resume to see the table without resumed sessions).
read -r -a relay_args <<<"${BOT_TEST_RELAY_ARGS:-}"
started=$(date +%s)

. "$(dirname "$0")/../support/processes.sh"

fail() {
  echo "FAIL: $*"
  for f in "$dir"/*.out "$dir"/*.err; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  # A failed run's files, kept for whoever looks into it.
  [ -n "${BOT_TEST_KEEP:-}" ] && mkdir -p "$BOT_TEST_KEEP" && cp -r "$dir"/. "$BOT_TEST_KEEP"/
  exit 1
}
left() { echo $((limit - ($(date +%s) - started))); }
# Waits until the command succeeds, at most $1 seconds (and never past the test's limit).
wait_for() {
  local seconds=$1
  shift
  local until=$(($(date +%s) + seconds))
  while ! "$@"; do
    [ "$(date +%s)" -ge "$until" ] && return 1
    [ "$(left)" -le 0 ] && return 1
    sleep 0.2
  done
}
listening() { grep -o '"listening":"[^"]*"' "$1" 2>/dev/null | head -n1 | cut -d'"' -f4; }
has_listening() { [ -n "$(listening "$1")" ]; }
deal_lines() { grep -c '"deal":' "$1" 2>/dev/null || true; }

# Accounts, made by the operator's own tool before the backend starts.
db="$dir/sandbox.db"
printf 'bot-secret-1\n' >"$dir/password"
initial=0
for i in 1 2 3 4; do
  "$sandbox_bin" create-user --db "$db" --phone "0171000000$i" --password - --name "Bot $i" \
    --balance 5000 --pwhash-ops 1 --pwhash-mem-kib 8 <"$dir/password" >/dev/null ||
    fail "create-user $i"
  initial=$((initial + 5000))
done

"$relay_bin" --port 0 "${relay_args[@]}" >"$dir/relay.out" 2>"$dir/relay.err" &
pids+=($!)
"$sandbox_bin" serve --port 0 --db "$db" >"$dir/sandbox.out" 2>"$dir/sandbox.err" &
sandbox_pid=$!
pids+=($sandbox_pid)
wait_for 20 has_listening "$dir/relay.out" || fail "the relay did not start"
wait_for 20 has_listening "$dir/sandbox.out" || fail "the sandbox did not start"
relay_url=$(listening "$dir/relay.out")
api_url=$(listening "$dir/sandbox.out")

bot_pid=()
for i in 1 2 3 4; do
  [ "$i" = 4 ] && sleep "$late"
  "$bin" bot --relay "$relay_url" --api-base-url "$api_url" --count 1 --stake 10 \
    --deals "$deals" --seed "$i" --phone-start "0171000000$i" --password-file "$dir/password" \
    --name-prefix "P$i" --max-seconds "$limit" >"$dir/bot$i.out" 2>"$dir/bot$i.err" &
  bot_pid[$i]=$!
  pids+=($!)
  # People arrive a few seconds apart; bots that all look at once would each open a table.
  wait_for 20 grep -q '"event":"seated"' "$dir/bot$i.out" || fail "bot $i found no table"
done
tables=$(grep -ho '"event":"seated"[^}]*"table":"[^"]*"' "$dir"/bot?.out | grep -o '"table":"[^"]*"' |
  sort -u | wc -l)
[ "$tables" -eq 1 ] || fail "the bots sat at $tables tables"

# The host: the last process to have announced it is host.
host_of() {
  local best="" at=0 i n
  for i in 1 2 3 4; do
    n=$(grep -n '"event":"host"' "$dir/bot$i.out" | tail -n1 | cut -d: -f1)
    [ -n "$n" ] && [ "${bot_pid[$i]}" != 0 ] && best="$best $i"
  done
  echo "$best"
}
# Mid-deal: a deal has closed (its line is out) and the next one's cards are out a few seconds on.
more_deals() { [ "$(deal_lines "$1")" -gt "$2" ]; }
mid_deal() {
  local before
  before=$(deal_lines "$dir/bot$1.out")
  wait_for 120 more_deals "$dir/bot$1.out" "$before" || return 1
  sleep 7
}

hosts=$(host_of)
[ "$(echo "$hosts" | wc -w)" -eq 1 ] || fail "expected one host, saw processes:$hosts"
host=$(echo "$hosts" | tr -d ' ')
quitter=1
[ "$host" = 1 ] && quitter=2
mid_deal "$host" || fail "no deal ended before the first departure"
kill -TERM "${bot_pid[$quitter]}"
wait "${bot_pid[$quitter]}"
rc=$?
[ "$rc" -eq 0 ] || fail "bot $quitter exited $rc on SIGTERM"
grep -q '"stopped":true' "$dir/bot$quitter.out" || fail "bot $quitter did not say it stopped"
grep -q '"left":true' "$dir/bot$quitter.out" || fail "bot $quitter did not get back to the menu"
bot_pid[$quitter]=0

mid_deal "$host" || fail "no deal ended after the first departure"
kill -KILL "${bot_pid[$host]}"
wait "${bot_pid[$host]}" 2>/dev/null
bot_pid[$host]=0

# The two left play on, one of them now the host, until they have been dealt their deals. A
# player counts only the deals it was dealt into, so two that sat down a deal apart are a deal
# apart to the end: the first to reach its count leaves, and the other is alone at a table that
# can no longer deal. That one is stopped, and then only if it is behind by exactly the deals the
# other was dealt before it came.
running() { kill -0 "${bot_pid[$1]}" 2>/dev/null; }
any_gone() {
  local i
  for i in "$@"; do running "$i" || return 0; done
  return 1
}
left_two=""
for i in 1 2 3 4; do [ "${bot_pid[$i]}" != 0 ] && left_two="$left_two $i"; done
# shellcheck disable=SC2086
wait_for "$(left)" any_gone $left_two || fail "bots$left_two still playing"
# Deals the first file's seat was dealt before the second file's seat was first dealt in.
ahead_by() {
  python3 - "$1" "$2" <<'EOF2'
import json, sys
def lines(name):
    return [json.loads(l) for l in open(name) if l.strip()]
def seat(ls):
    return [d["seat"] for d in ls if d.get("event") == "seated"][-1]
first, second = lines(sys.argv[1]), lines(sys.argv[2])
mine, theirs = seat(first), seat(second)
ahead = 0
for d in first:
    if "deal" in d and "summary" not in d and mine in d["seats"]:
        if theirs in d["seats"]:
            break
        ahead += 1
print(ahead)
EOF2
}
summary_of() { tail -n1 "$dir/bot$1.out"; }
played_of() { summary_of "$1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["played"])'; }
first_done=""
for i in $left_two; do running "$i" || first_done=$i; done
wait "${bot_pid[$first_done]}"
rc=$?
[ "$rc" -eq 0 ] || fail "bot $first_done exited $rc"
lagger=""
behind=0
for i in $left_two; do
  [ "$i" = "$first_done" ] && continue
  behind=$(ahead_by "$dir/bot$first_done.out" "$dir/bot$i.out") || fail "reading bot $first_done's deals"
  if [ "$behind" -eq 0 ]; then
    wait_for "$(left)" bash -c "! kill -0 ${bot_pid[$i]} 2>/dev/null" || fail "bot $i still playing"
    wait "${bot_pid[$i]}"
    rc=$?
    [ "$rc" -eq 0 ] || fail "bot $i exited $rc"
  else
    # Alone now: it cannot have ended by itself, and must leave cleanly when stopped.
    kill -TERM "${bot_pid[$i]}"
    wait "${bot_pid[$i]}"
    rc=$?
    [ "$rc" -eq 0 ] || fail "bot $i exited $rc on SIGTERM, alone at the table"
    grep -q '"left":true' "$dir/bot$i.out" || fail "bot $i did not get back to the menu"
    [ $(($(played_of "$i") + behind)) -eq "$(played_of "$first_done")" ] ||
      fail "bot $i was dealt $(played_of "$i") deals, bot $first_done $(played_of "$first_done") of which $behind before bot $i came"
    lagger=$i
  fi
done
survivors=$left_two
new_hosts=0
for i in $survivors; do
  grep -q '"event":"host"' "$dir/bot$i.out" && new_hosts=$((new_hosts + 1))
done
[ "$new_hosts" -ge 1 ] || fail "no survivor became the host"
kill -TERM "$sandbox_pid"
wait "$sandbox_pid" 2>/dev/null

"$sandbox_bin" users --db "$db" >"$dir/users.json" || fail "users"
"$sandbox_bin" reports --db "$db" >"$dir/reports.json" || fail "reports"
"$sandbox_bin" unpaid --db "$db" >"$dir/unpaid.json" || fail "unpaid"
python3 - "$initial" "$deals" "$dir" "${lagger:-0}" "$behind" $survivors <<'EOF' || fail "the books"
import json, sys, glob
initial, deals, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lagger, behind, survivors = sys.argv[4], int(sys.argv[5]), sys.argv[6:]
users = [json.loads(l) for l in open(folder + "/users.json") if l.strip()]
reports = [json.loads(l) for l in open(folder + "/reports.json") if l.strip()]
filed = sum(int(u["amount"]) for u in (json.loads(l) for l in open(folder + "/unpaid.json")
                                        if l.strip()))
balances = sum(u["balance"] for u in users)
cuts = sum(float(r["amount"]) for r in reports if r.get("kind") == "house_cut")
# Every process books the deals it saw; one deal is the same table and the same hands.
seen = {}
for name in glob.glob(folder + "/bot?.out"):
    for line in open(name):
        d = json.loads(line)
        if "deal" in d and "summary" not in d:
            seen[(d["table"], json.dumps(d["hands"], sort_keys=True))] = d
# A pot the players saw go to a winner who had left is on the backend's record of unpaid wins
# (so is one paid to a seat whose link was down and that never came back: to the others it
# looked paid). Only a deal without a result has nobody to file it.
abandoned = sum(d.get("unpaid", 0) for d in seen.values() if d["end"] == "none")
gone = sum(d.get("unpaid", 0) for d in seen.values() if d["end"] != "none")
assert filed >= gone, f"{gone} chips went with departed winners, {filed} filed"
lost = filed + abandoned
for s in survivors:
    summary = json.loads(open(f"{folder}/bot{s}.out").read().splitlines()[-1])
    # A survivor that sat down later is short by the deals dealt before it came, no more.
    want = deals - behind if s == lagger else deals
    assert summary["summary"] and summary["played"] >= want, summary
    assert summary["divergences"] == 0 and summary["stalls"] == 0, summary
played = [d for d in seen.values() if d["end"] != "none"]
assert len(played) >= deals, f"{len(played)} deals played"
assert all(d["paid"] + d["cut"] == d["pot"] for d in played if d["paid"]), played
print(json.dumps({"initial": initial, "balances": balances, "cuts": cuts, "unpaid_filed": filed,
                  "abandoned": abandoned, "deals": len(seen)}))
assert initial == balances + round(cuts) + lost, (initial, balances, cuts, filed, abandoned)
EOF
[ -n "${BOT_TEST_KEEP:-}" ] && mkdir -p "$BOT_TEST_KEEP" && cp -r "$dir"/. "$BOT_TEST_KEEP"/
exit 0
