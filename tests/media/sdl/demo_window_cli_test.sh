#!/usr/bin/env bash
# `threecard demo` without a window to open: it says why on standard error and plays headless,
# the transcript and summary as before; --headless asks for that without trying.
bin="$1"
# Sanitizer builds: SDL's session-bus buffer is libdbus's to free, not ours (see the file).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-dbus.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
. "$(dirname "$0")/../../support/check.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY "$bin" demo --bots 1 --deals 1 >"$dir/out" 2>"$dir/err"
check "no display: rc" 0 $?
check "no display: says why" 1 \
  "$(grep -c '^demo: no window (neither DISPLAY nor WAYLAND_DISPLAY is set); playing headless' "$dir/err")"
check "no display: the deal is told" 1 "$(grep -c '^Deal 1 at ' "$dir/out")"
check "no display: summary last" 1 "$(tail -1 "$dir/out" | grep -c '"conserved":true')"

# A display named, but SDL can only draw off-screen: nobody would see a window.
DISPLAY=:0 SDL_VIDEODRIVER=offscreen "$bin" demo --bots 1 --deals 1 >"$dir/out" 2>"$dir/err"
check "no usable display: rc" 0 $?
check "no usable display: says why" 1 "$(grep -c '^demo: no window (no display: ' "$dir/err")"
check "no usable display: summary last" 1 "$(tail -1 "$dir/out" | grep -c '"conserved":true')"

DISPLAY=:0 SDL_VIDEODRIVER=offscreen "$bin" demo --bots 1 --deals 1 --headless >"$dir/out" \
  2>"$dir/err"
check "--headless: rc" 0 $?
check "--headless: no window is tried" 0 "$(grep -c 'no window' "$dir/err")"
check "--headless: summary last" 1 "$(tail -1 "$dir/out" | grep -c '"conserved":true')"

[ "$fails" -eq 0 ] && echo "demo_window_cli: all checks passed"
exit $((fails > 0))
