#!/usr/bin/env bash
# `threecard demo` as a new user runs it: usage errors, the transcript, the summary line, a kept
# database, and the exit status.
bin="$1"
. "$(dirname "$0")/../support/check.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$bin" demo --help >"$dir/help" 2>&1; check "--help rc" 0 $?
check "--help names --deals" 1 "$(grep -c -- '--deals' "$dir/help")"
check "--version" "$("$bin" --version)" "$("$bin" demo --version 2>/dev/null || "$bin" --version)"

for args in "--stake 7" "--bots 0" "--bots 6" "--deals 0" "--deals x" "--bogus"; do
  # shellcheck disable=SC2086
  "$bin" demo $args >/dev/null 2>"$dir/err"; rc=$?
  check "usage error rc for: $args" 2 "$rc"
  check "usage error names the problem for: $args" 1 "$([ -s "$dir/err" ] && echo 1 || echo 0)"
done
"$bin" demo --stake 7 >/dev/null 2>"$dir/err"
check "a stake off the menu is named" 1 "$(grep -c 'stake 7' "$dir/err")"

out=$("$bin" demo --bots 2 --deals 3 --seed 4 --db "$dir/sandbox.db" 2>"$dir/err"); rc=$?
check "demo rc" 0 "$rc"
printf '%s\n' "$out" | grep -q '^Demo Player sat down at MyRoom ' ||
  { echo "FAIL: the demo account's phone sits down"; fails=$((fails + 1)); }
check "every player sits down" 3 "$(printf '%s\n' "$out" | grep -c ' sat down at ')"
check "three deals are told" 3 "$(printf '%s\n' "$out" | grep -c '^Deal [0-9]* at ')"
check "each with its winner" 3 "$(printf '%s\n' "$out" | grep -Ec ' wins the pot of [0-9]+: [0-9]+ paid, [0-9]+ house cut$')"
printf '%s\n' "$out" | tail -1 | python3 -c '
import json, sys
s = json.loads(sys.stdin.read())
assert s["summary"] is True and s["deals"] == 3, s
assert s["conserved"] is True and s["divergences"] == 0 and s["stalls"] == 0, s
assert s["initial_total"] == s["final_balances_total"] + s["cuts_total"] + s["unpaid_reported"] + s["abandoned"], s
assert s["lost"] == 0, s
assert s["initial_total"] == 30000, s
' || { echo "FAIL: summary line"; printf '%s\n' "$out" | tail -3; cat "$dir/err"; fails=$((fails + 1)); }
check "the database is kept" 1 "$([ -s "$dir/sandbox.db" ] && echo 1 || echo 0)"

# The kept database carries the accounts, with what the first run left them, into the next one.
left=$(printf '%s\n' "$out" | tail -1 | python3 -c 'import json,sys; print(json.load(sys.stdin)["final_balances_total"])')
again=$("$bin" demo --bots 2 --deals 2 --seed 5 --db "$dir/sandbox.db" 2>/dev/null); rc=$?
check "second run rc" 0 "$rc"
check "the second run starts from what the first left" "$left" \
  "$(printf '%s\n' "$again" | tail -1 | python3 -c 'import json,sys; print(json.load(sys.stdin)["initial_total"])')"

"$bin" demo --deals 1 --db "$dir/no/such/folder/sandbox.db" >/dev/null 2>"$dir/err"; rc=$?
check "an unusable database is a failed job" 1 "$rc"
check "and says so" 1 "$(grep -c 'cannot open the sandbox' "$dir/err")"

[ "$fails" -eq 0 ] && echo "demo_cli: all checks passed"
exit $((fails > 0))
