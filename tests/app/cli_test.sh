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

rm -f "$err"
[ "$fails" -eq 0 ] && echo "all app CLI checks passed"
exit "$fails"
