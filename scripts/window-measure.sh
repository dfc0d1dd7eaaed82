#!/usr/bin/env bash
# What the window costs, measured under a virtual display (Xvfb): the time to the first frame,
# and memory and CPU idle on the sign-in screen and at a demo table in play (a bot plays the
# window's seat, so chips fly and hands are dealt as for a person). The demo's process also runs
# the sandbox and the bots' phones: its figures bound the window's from above.
#   scripts/window-measure.sh [path/to/threecard] [seconds per sample, default 20]
set -u
bin=${1:-build/default/app/threecard}
secs=${2:-20}
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 2; }
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
unset WAYLAND_DISPLAY
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
# CPU share of one core over `secs`, then resident and peak memory.
sample() {
  local pid=$1 what=$2 a b
  a=$(cpu_ticks "$pid")
  sleep "$secs"
  b=$(cpu_ticks "$pid")
  printf '{"measure":"%s","cpu_percent":%.2f,"rss_mb":%s,"peak_rss_mb":%s,"seconds":%s}\n' \
    "$what" "$(echo "($b - $a) * 100 / ($tick * $secs)" | bc -l)" "$(rss_mb "$pid")" \
    "$(peak_mb "$pid")" "$secs"
}

for i in 1 2 3 4 5; do
  "$bin" play --data-dir "$work/first$i" --exit-after-first-frame 2>/dev/null
done

"$bin" play --data-dir "$work/idle" >/dev/null 2>&1 &
pids+=($!)
sleep 3
sample "${pids[-1]}" "idle on the sign-in screen"
kill "${pids[-1]}"

"$bin" demo --watch --deals 100000 >/dev/null 2>&1 &
pids+=($!)
sleep 15  # signed in, matched, seated
sample "${pids[-1]}" "demo table in play, window watched"
