#!/usr/bin/env bash
# The load drivers' command lines follow the same conventions as every other executable:
# --version, status 2 with the reason on the first line of standard error, nothing started.
set -u
away="$1"
phones="$2"
. "$(dirname "$0")/../support/check.sh"
err=$(mktemp)
trap 'rm -f "$err"' EXIT

for bin in "$away" "$phones"; do
  name=$(basename "$bin")
  out=$("$bin" --version 2>"$err"); rc=$?
  check "$name --version rc" 0 "$rc"
  case "$out" in "$name "[0-9]*.[0-9]*.[0-9]*) ;; *) check "$name version form" "$name X.Y.Z" "$out" ;; esac
  check "$name --help rc" 0 "$("$bin" --help >/dev/null 2>&1; echo $?)"
done

# No relay listens at port 1: a command line let through would fail its job (status 1), not 2.
while IFS='|' read -r want bin args; do
  read -r -a argv <<<"$args"
  exe=$away
  [ "$bin" = phones ] && exe=$phones
  out=$(timeout 20 "$exe" "${argv[@]}" 2>"$err" </dev/null); rc=$?
  check "$bin $args: rc" 2 "$rc"
  check "$bin $args: stderr" "$want" "$(head -n1 "$err")"
  check "$bin $args: stdout" "" "$out"
done <<'CASES'
error: --url is required|away|
error: The following argument was not expected: --bogus|away|--url ws://127.0.0.1:1 --cut-at 1 --resume-at 2 --bogus
error: --url: not a relay address: ws://|away|--url ws:// --cut-at 1 --resume-at 2
error: --url: the host must be an IP address: ws://localhost:1|away|--url ws://localhost:1 --cut-at 1 --resume-at 2
error: --url: the drivers speak ws:// only: wss://127.0.0.1:1|away|--url wss://127.0.0.1:1 --cut-at 1 --resume-at 2
error: --resume-at must come after --cut-at|away|--url ws://127.0.0.1:1 --cut-at 2 --resume-at 2
error: --seats: Value 0 not in range 1 to 32|away|--url ws://127.0.0.1:1 --cut-at 1 --resume-at 2 --seats 0
error: --urls is required|phones|
error: The following argument was not expected: --bogus|phones|--urls ws://127.0.0.1:1 --bogus
error: --urls: not a relay address: ws://|phones|--urls ws://
error: --urls names no node|phones|--urls ,
error: --first-seat and --phones must name seats of the table (at most --seats)|phones|--urls ws://127.0.0.1:1 --seats 2 --first-seat 1 --phones 2
CASES

[ "$fails" -eq 0 ] && echo "all driver CLI checks passed"
exit "$fails"
