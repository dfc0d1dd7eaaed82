#!/usr/bin/env bash
# `threecard sim --full-flow`, `threecard sim --relay` and `threecard bot` as an operator runs
# them: usage errors, the JSON lines, the books and the exit status. The relay and the sandbox
# are started here, on loopback, and stopped whatever happens.
# Usage: full_flow_cli_test.sh THREECARD THREECARD-RELAY THREECARD-SANDBOX
set -u
bin="$1"
relay_bin="$2"
sandbox_bin="$3"
. "$(dirname "$0")/../support/check.sh"
. "$(dirname "$0")/../support/processes.sh"
err="$dir/err"
listening() { grep -o '"listening":"[^"]*"' "$1" 2>/dev/null | head -n1 | cut -d'"' -f4; }
wait_listening() {
  for _ in $(seq 100); do
    [ -n "$(listening "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
# The deal lines and the summary of a run: the books balance and every deal adds up.
check_lines() {  # name, deals asked for, output
  printf '%s\n' "$3" | python3 -c '
import json, sys
want = int(sys.argv[1])
lines = [json.loads(l) for l in sys.stdin if l.strip()]
deals, summary = lines[:-1], lines[-1]
assert len(deals) >= want, deals
assert [d["deal"] for d in deals] == list(range(1, len(deals) + 1)), deals
for d in deals:
    assert d["end"] in ("show", "last-standing"), d
    assert d["paid"] + d["cut"] == d["pot"], d
    assert sorted(map(int, d["hands"])) == d["seats"], d
    assert d["stake"] == 10 and d["table"].startswith("MyRoom "), d
assert summary["summary"] is True and summary["deals"] == len(deals), summary
assert summary["conserved"] is True and summary["divergences"] == 0 and summary["stalls"] == 0
assert summary["initial_total"] == summary["final_balances_total"] + summary["cuts_total"] + \
    summary["unpaid_reported"] + summary["abandoned"], summary
assert summary["lost"] == 0, summary
' "$2" || { echo "FAIL: $1: JSON lines"; printf '%s\n' "$3"; cat "$err"; fails=$((fails + 1)); }
}

# Options that do not apply to the run asked for are usage errors, with the reason.
printf 'bot-secret\n' >"$dir/password"
for args in "sim --full-flow --seats 2 --deals 2 --stake 7" \
            "sim --relay http://127.0.0.1:1 --seats 2 --deals 2" \
            "sim --relay ws://127.0.0.1:1 --latency-ms 5 --seats 2 --deals 2" \
            "bot --api-base-url http://127.0.0.1:1 --count 1 --phone-start 01710000001 --password-file $dir/password" \
            "bot --relay ws://127.0.0.1:1 --api-base-url ftp://x --count 1 --phone-start 01710000001 --password-file $dir/password" \
            "bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 1 --phone-start 0171 --password-file $dir/password" \
            "bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 2 --phone-start 01999999999 --password-file $dir/password" \
            "bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 1 --phone-start 01710000001 --password-file $dir/missing" \
            "bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 1 --phone-start 01710000001 --password-file $dir/password --stake 7" \
            "bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 0 --phone-start 01710000001 --password-file $dir/password" \
            "play --relay http://127.0.0.1:1"; do
  # shellcheck disable=SC2086
  timeout 20 "$bin" $args >/dev/null 2>"$err" </dev/null; rc=$?
  check "usage error rc for: $args" 2 "$rc"
  check "usage error names the problem for: $args" 1 "$(grep -q '^error: ' "$err" && echo 1 || echo 0)"
done
check "bot help" 0 "$("$bin" bot --help >/dev/null 2>&1; echo $?)"

# The whole app on the loopback hub and a virtual clock, against an in-process sandbox.
out=$(timeout 60 "$bin" sim --full-flow --seats 3 --deals 3 --seed 4 2>"$err"); rc=$?
check "full-flow rc" 0 "$rc"
check_lines "full-flow" 3 "$out"

# The same on a real relay: every phone has its own connection, and the run keeps wall time.
"$relay_bin" --port 0 >"$dir/relay.out" 2>"$dir/relay.err" &
pids+=($!)
wait_listening "$dir/relay.out" || { echo "FAIL: the relay did not start"; exit 1; }
relay_url=$(listening "$dir/relay.out")
out=$(timeout 150 "$bin" sim --relay "$relay_url" --seats 2 --deals 2 --seed 5 2>"$err"); rc=$?
check "relay sim rc" 0 "$rc"
check_lines "relay sim" 2 "$out"
printf '%s\n' "$out" | tail -n1 | python3 -c '
import json, sys
s = json.loads(sys.stdin.read())
# Paced to the wall clock: the virtual time may trail the wall time, never run ahead of it.
assert s["wall_seconds"] + 0.5 >= s["virtual_seconds"] > 10, s
' || { echo "FAIL: relay sim keeps wall time"; fails=$((fails + 1)); }
# One connection asks whether a relay answers there before the run starts, then one per phone.
grep -q '"accepted":3' "$dir/relay.err" || { echo "FAIL: two phones on the relay"; fails=$((fails + 1)); }

# A bot whose account the backend refuses gives up and says the job failed.
db="$dir/sandbox.db"
"$sandbox_bin" serve --port 0 --db "$db" >"$dir/sandbox.out" 2>"$dir/sandbox.err" &
pids+=($!)
wait_listening "$dir/sandbox.out" || { echo "FAIL: the sandbox did not start"; exit 1; }
api_url=$(listening "$dir/sandbox.out")
out=$(timeout 90 "$bin" bot --relay "$relay_url" --api-base-url "$api_url" --count 1 \
  --phone-start 01710000009 --password-file "$dir/password" 2>"$err"); rc=$?
check "bot without an account rc" 1 "$rc"
check "bot without an account says so" 1 "$(grep -q 'no bot could sign in' "$err" && echo 1 || echo 0)"
check "bot without an account reports its stage" 1 \
  "$(printf '%s\n' "$out" | grep -q '"stage":"failed"' && echo 1 || echo 0)"

[ "$fails" -eq 0 ] && echo "all full-flow CLI checks passed"
exit "$fails"
