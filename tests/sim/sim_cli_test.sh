#!/usr/bin/env bash
# `threecard sim` as an operator runs it: usage errors, the JSON lines and the exit status.
bin="$1"
. "$(dirname "$0")/../support/check.sh"
err=$(mktemp)
trap 'rm -f "$err"' EXIT

for args in "--deals 3" "--seats 7 --deals 3" "--seats 1 --deals 3" "--seats 2 --deals 0" \
            "--seats 2 --deals 3 --depart-rate 1.5" "--seats 2 --deals 3 --jitter-ms -1" \
            "--seats two --deals 3" "--seats 2 --deals 3 --bogus" \
            "--seats 2 --deals 3 --stake 100 --chips 150"; do
  # shellcheck disable=SC2086
  "$bin" sim $args >/dev/null 2>"$err"; rc=$?
  check "usage error rc for: $args" 2 "$rc"
  check "usage error names the problem for: $args" 1 "$([ -s "$err" ] && echo 1 || echo 0)"
done

out=$("$bin" sim --seats 3 --deals 4 --seed 9 --latency-ms 20 --jitter-ms 30 2>"$err"); rc=$?
check "sim rc" 0 "$rc"
check "one line per deal and a summary" 5 "$(printf '%s\n' "$out" | wc -l | tr -d ' ')"
printf '%s\n' "$out" | python3 -c '
import json, sys
lines = [json.loads(l) for l in sys.stdin]
deals, summary = lines[:-1], lines[-1]
assert [d["deal"] for d in deals] == [1, 2, 3, 4], deals
for d in deals:
    assert list(d)[:9] == ["deal", "seats", "hands", "pot", "cut", "paid", "winner", "end"] + \
        (["show"] if d["end"] == "show" else ["chips"]), list(d)
    assert d["end"] in ("show", "last-standing"), d
    assert d["paid"] + d["cut"] == d["pot"], d
    assert sorted(map(int, d["hands"])) == d["seats"], d
    assert all(len(h.split()) == 3 for h in d["hands"].values()), d
    assert d["winner"] in d["seats"], d
assert summary["summary"] is True and summary["deals"] == 4, summary
assert summary["conserved"] is True and summary["divergences"] == 0 and summary["stalls"] == 0
assert summary["initial_total"] == summary["final_balances_total"] + summary["cuts_total"] + \
    summary["unpaid_reported"] + summary["abandoned"], summary
assert summary["lost"] == 0, summary
' || { echo "FAIL: JSON lines"; printf '%s\n' "$out"; cat "$err"; fails=$((fails + 1)); }

# Same seed, same table.
again=$("$bin" sim --seats 3 --deals 4 --seed 9 --latency-ms 20 --jitter-ms 30 2>/dev/null)
check "a seed replays the same deals" "$(printf '%s\n' "$out" | head -4)" \
  "$(printf '%s\n' "$again" | head -4)"

# Interrupted: the summary line still comes, last, and the run fails.
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
"$bin" sim --seats 2 --deals 100000000 >"$out" 2>"$err" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"; rc=$?
check "interrupted rc" 1 "$rc"
tail -n 1 "$out" | python3 -c '
import json, sys
s = json.loads(sys.stdin.read())
assert s["summary"] is True and s["interrupted"] is True, s
assert 0 <= s["deals"] < 100000000, s
assert s["lost"] == 0 and s["conserved"] is True, s
' || { echo "FAIL: summary on interrupt"; tail -n 3 "$out"; cat "$err"; fails=$((fails + 1)); }

check "help" 0 "$("$bin" sim --help >/dev/null 2>&1; echo $?)"
exit "$fails"
