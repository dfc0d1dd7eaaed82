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

# The two left play on, one of them now the host, until they have seen their deals.
for i in 1 2 3 4; do
  [ "${bot_pid[$i]}" = 0 ] && continue
  remaining=$(left)
  [ "$remaining" -gt 0 ] || fail "out of time"
  # `wait` cannot time out: poll the process instead.
  wait_for "$remaining" bash -c "! kill -0 ${bot_pid[$i]} 2>/dev/null" || fail "bot $i still playing"
  wait "${bot_pid[$i]}"
  rc=$?
  [ "$rc" -eq 0 ] || fail "bot $i exited $rc"
  survivors="${survivors:-} $i"
done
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
python3 - "$initial" "$deals" "$dir" $survivors <<'EOF' || fail "the books"
import json, sys, glob
initial, deals, folder, survivors = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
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
    assert summary["summary"] and summary["deals"] >= deals, summary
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
