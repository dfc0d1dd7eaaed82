#!/usr/bin/env bash
# The threecard executable's command line: usage errors, --help and --version.
set -u
bin="$1"
err=/tmp/threecard-app-cli-err.$$
. "$(dirname "$0")/../support/check.sh"

out=$("$bin" 2>"$err"); rc=$?
check "no subcommand rc" 2 "$rc"
# The list of subcommands grows; the line names them after this.
check "no subcommand stderr" "error: a subcommand is required: " "$(head -n1 "$err" | cut -c1-33)"
check "no subcommand stdout" "" "$out"

out=$("$bin" bogus 2>"$err"); rc=$?
check "unknown subcommand rc" 2 "$rc"
check "unknown subcommand stderr" "error: unknown subcommand: bogus" "$(head -n1 "$err")"

out=$("$bin" --version 2>"$err"); rc=$?
check "version rc" 0 "$rc"
case "$out" in threecard\ [0-9]*.[0-9]*.[0-9]*) ;; *) check "version form" "threecard X.Y.Z" "$out" ;; esac

out=$("$bin" --help 2>"$err"); rc=$?
check "help rc" 0 "$rc"
case "$out" in *rank*compare*|*compare*rank*) ;; *) check "help lists the subcommands" "rank, compare" "$out" ;; esac

# Bad usage of the subcommands: status 2 and the first line of standard error, before any of
# them starts its job (no backend or relay runs here; none is reached).
while IFS='|' read -r want args; do
  read -r -a argv <<<"$args"
  out=$("$bin" "${argv[@]}" 2>"$err" </dev/null); rc=$?
  check "$args: rc" 2 "$rc"
  check "$args: stderr" "$want" "$(head -n1 "$err")"
done <<'CASES'
error: --seats: Value 1 not in range 2 to 6|sim --seats 1 --deals 1
error: The following argument was not expected: --bogus|sim --bogus
error: The following arguments were not expected: 2 --seat|sim --seat 2 --deals 1
error: --seed: -1 is not a whole number from 0 to 18446744073709551615|sim --seats 2 --deals 1 --seed -1
error: --seed: -1 is not a whole number from 0 to 18446744073709551615|demo --headless --seed -1
error: --relay: the relay address must start with ws:// or wss://: nope|sim --seats 2 --deals 1 --relay nope
error: --count: 1 required INT:INT in [1 - 64] missing|bot --count
error: --seed: -1 is not a whole number from 0 to 18446744073709551615|bot --relay ws://127.0.0.1:1 --api-base-url http://127.0.0.1:1 --count 1 --seed -1 --phone-start 01700000001 --password-file -
error: --api-base-url must start with http:// or https://: nope|signin --api-base-url nope --phone 01700000001 --password abcd
error: --api-base-url must start with http:// or https://: nope|play --api-base-url nope
error: --width: Value 100 not in range 400 to 7680|play --width 100
error: --size: expected WxH, e.g. 1600x900|shots --out /nonexistent --size 800x
error: expected 3 cards, got 2|rank KH KD
CASES

# Nothing listens at port 1: the run fails at once, naming the address, instead of phones
# looking for a table until the deal limit passes.
SECONDS=0
out=$(timeout 60 "$bin" sim --seats 2 --deals 1 --relay ws://127.0.0.1:1 2>"$err"); rc=$?
check "unreachable relay rc" 1 "$rc"
check "unreachable relay stderr" "error: --relay ws://127.0.0.1:1: no relay answers there" \
  "$(head -n1 "$err" | sed "s/ there: .*/ there/")"
check "unreachable relay fails within seconds" 1 "$([ "$SECONDS" -le 10 ] && echo 1 || echo 0)"
check "unreachable relay stdout" "" "$out"

# A backend that takes the connection and never answers: --max-seconds still ends the run, as a
# failure that says why.
hole=$(mktemp)
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$hole" &
holder=$!
for _ in $(seq 50); do [ -s "$hole" ] && break; sleep 0.1; done
backend="http://127.0.0.1:$(cat "$hole")"
SECONDS=0
out=$(echo secret | timeout 60 "$bin" bot --relay ws://127.0.0.1:1 --api-base-url "$backend" \
  --count 1 --phone-start 01700000001 --password-file - --seed 1 --max-seconds 1 2>"$err"); rc=$?
check "silent backend rc" 1 "$rc"
check "silent backend stderr" \
  "error: --max-seconds 1 passed with Bot 1 still signing in: is the backend at $backend answering?" \
  "$(head -n1 "$err")"
check "silent backend stops at its limit" 1 "$([ "$SECONDS" -le 10 ] && echo 1 || echo 0)"
kill "$holder" 2>/dev/null
rm -f "$hole"

rm -f "$err"
[ "$fails" -eq 0 ] && echo "all app CLI checks passed"
exit "$fails"
