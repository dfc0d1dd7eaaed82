#!/usr/bin/env bash
# The rank and compare commands as operators use them: outputs, error lines and exit codes.
set -u
bin="$1"
. "$(dirname "$0")/../support/check.sh"

out=$("$bin" rank KH KD 5S); rc=$?
check "rank args" "Rank: Pair, Top: King, Kicker: King, Flop: Five" "$out"
check "rank args rc" 0 "$rc"

out=$("$bin" rank KH KD 2>/tmp/threecard-cli-err.$$); rc=$?
check "rank bad args stdout" "" "$out"
check "rank bad args stderr" "error: expected 3 cards, got 2" "$(cat /tmp/threecard-cli-err.$$)"
check "rank bad args rc" 2 "$rc"

out=$(printf 'KH KD 5S\nAH 2D 3C\nKH KH 5S\nQS KS AS\r\n' | "$bin" rank 2>/tmp/threecard-cli-err.$$); rc=$?
check "rank stdin stderr" "" "$(cat /tmp/threecard-cli-err.$$)"
check "rank stdin" "Rank: Pair, Top: King, Kicker: King, Flop: Five
Rank: Sequence, Top: Ace, Kicker: Three, Flop: Two
error: card KH appears twice
Rank: PureSequence, Top: Ace, Kicker: King, Flop: Queen" "$out"
check "rank stdin rc" 1 "$rc"

out=$(printf '3H 6D 9S\n7H 7D 7C' | "$bin" rank); rc=$?
check "rank stdin clean" "Rank: SpecialCombination, Top: Nine, Kicker: Six, Flop: Three
Rank: Trail, Top: Seven, Kicker: Seven, Flop: Seven" "$out"
check "rank stdin clean rc" 0 "$rc"

out=$("$bin" compare "KH KD 5S" "KC KS 7D"); rc=$?
check "compare args" "-1" "$out"
check "compare args rc" 0 "$rc"

out=$("$bin" compare "KH KD 5S" "KH QS 7D" 2>/tmp/threecard-cli-err.$$); rc=$?
check "compare shared card" "error: the same card is in both hands" "$(cat /tmp/threecard-cli-err.$$)"
check "compare shared card rc" 2 "$rc"

out=$(printf 'KH KD 5S vs KC KS 7D\n5H 5D KS vs 5C 5S QD\nAH 2D 3C vs 2H 3S 4C\nKH KD vs 2H 3S 4C\nnonsense\n' | "$bin" compare); rc=$?
check "compare stdin" "-1
1
1
error: first hand: expected 3 cards, got 2
error: expected HAND vs HAND" "$out"
check "compare stdin rc" 1 "$rc"

# A saved deal record checked offline: as signed, with a card changed, and against another key.
record="$(dirname "$0")/data/deal-record.json"
key=$(sed 's/.*"public_key":"\([0-9a-f]*\)".*/\1/' "$record")
out=$("$bin" verify-deal "$record" --key "$key"); rc=$?
check "verify-deal honest" '{"verified":true,"room":"table-7","deal":12,"seats":2,"key":"'"$key"'"}' "$out"
check "verify-deal honest rc" 0 "$rc"
sed 's/"JC"/"AC"/' "$record" > /tmp/threecard-deal.$$
out=$("$bin" verify-deal /tmp/threecard-deal.$$); rc=$?
check "verify-deal tampered" '{"verified":false,"reason":"the signature does not match the record","room":"table-7","deal":12,"seats":2,"key":"'"$key"'"}' "$out"
check "verify-deal tampered rc" 1 "$rc"
out=$("$bin" verify-deal "$record" --key "$(printf '%064d' 0)"); rc=$?
check "verify-deal other key rc" 1 "$rc"
"$bin" verify-deal "$record" --key abc 2>/tmp/threecard-cli-err.$$; rc=$?
check "verify-deal bad key" "error: --key must be 64 hex digits (the dealer's public key)" "$(cat /tmp/threecard-cli-err.$$)"
check "verify-deal bad key rc" 2 "$rc"
"$bin" verify-deal /nonexistent/record.json 2>/tmp/threecard-cli-err.$$; rc=$?
check "verify-deal missing file" "error: cannot read /nonexistent/record.json" "$(cat /tmp/threecard-cli-err.$$)"
check "verify-deal missing file rc" 1 "$rc"
rm -f /tmp/threecard-deal.$$

rm -f /tmp/threecard-cli-err.$$
[ "$fails" -eq 0 ] && echo "all CLI checks passed"
exit "$fails"
