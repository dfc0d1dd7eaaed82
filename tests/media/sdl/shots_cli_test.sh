#!/usr/bin/env bash
# `threecard shots` as a whole process: one 1280 x 720 PNG per screen state, named after it, one
# JSON line each, the table's states among them; --layout describes what each holds; --size draws
# them at another size; --only draws one; an unknown state is bad usage.
bin="$1"
. "$(dirname "$0")/../../support/check.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-dbus.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$bin" shots --out "$dir/all" >"$dir/out" 2>"$dir/err"
check "rc" 0 $?
printf '%s\n' "$dir" | python3 -c '
import json, struct, sys
d = sys.stdin.read().strip()
lines = [json.loads(l) for l in open(d + "/out")]
states = [l["state"] for l in lines]
table = ["menu", "matchmaking", "deal", "turn-timer-half", "timer-8s", "timer-5s", "timer-2s",
         "show-asked", "side-show-result", "show-result", "last-standing-result", "payout",
         "exit-confirm", "private-deal", "private-deal-failed", "private-show-result",
         "left-table", "resume-failed", "deposit", "withdraw"]
missing = [s for s in table + ["signin", "menu-empty", "quit-confirm"] if s not in states]
assert not missing, ("missing states", missing)
assert len(set(states)) == len(states), states
for l in lines:
    assert l["file"] == d + "/all/" + l["state"] + ".png", l
    assert (l["width"], l["height"]) == (1280, 720), l
    head = open(l["file"], "rb").read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", l["file"]
    assert struct.unpack(">II", head[16:24]) == (1280, 720), l["file"]
' || { echo "FAIL: the pictures and their lines"; cat "$dir/err"; fails=$((fails + 1)); }

# --layout: what each picture holds, checked as a player would look: the seats on their fixed
# places round the table (the own one at the bottom middle, a place never moving between states),
# no two texts over one another, no developer's names, every button on the canvas, the table's own
# buttons saying what they cost.
"$bin" shots --out "$dir/lay" --layout >"$dir/out" 2>"$dir/err"
check "--layout rc" 0 $?
printf '%s\n' "$dir" 1280 720 | python3 "$(dirname "$0")/shots_layout_check.py" \
  || { echo "FAIL: the layout lines"; cat "$dir/err"; fails=$((fails + 1)); }

# --size: the same screens drawn smaller and larger, the layout lines in the picture's pixels.
# Every state at the largest; the table at its busiest at the others (the tour takes a while).
for size in 800x450:payout 1600x900:payout 1920x1080:; do
  only=${size#*:} size=${size%:*}
  "$bin" shots --out "$dir/$size" --size "$size" --layout ${only:+--only "$only"} >"$dir/out" \
    2>"$dir/err"
  check "--size $size rc" 0 $?
  printf '%s\n' "$dir" "${size%x*}" "${size#*x}" | python3 "$(dirname "$0")/shots_layout_check.py" \
    || { echo "FAIL: the layout lines at $size"; cat "$dir/err"; fails=$((fails + 1)); }
done
"$bin" shots --out "$dir/bad" --size 800by450 >/dev/null 2>"$dir/err"
check "bad --size rc" 2 $?

"$bin" shots --out "$dir/one" --only deposit >"$dir/out" 2>"$dir/err"
check "--only rc" 0 $?
check "--only draws one" "deposit.png" "$(ls "$dir/one")"
"$bin" shots --out "$dir/none" --only nosuch >/dev/null 2>"$dir/err"
check "unknown state rc" 2 $?
check "unknown state is named" 1 "$(grep -c 'no state named nosuch' "$dir/err")"

[ "$fails" -eq 0 ] && echo "shots_cli: all checks passed"
exit $((fails > 0))
