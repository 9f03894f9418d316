#!/usr/bin/env bash
# The CPU the running player takes while a song plays: its user and system
# time over a stretch of wall-clock time, as a share of one core. The song is
# a tone of the test input driver, so nearly all of it is the window's own
# 30 frames a second.
#   window_cpu_share.sh TUNELARK TESTDECK SECONDS
set -euo pipefail
bin=$1 deck=$2 seconds=${3:-10}

source "$(dirname "$0")/../../tests/common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
printf 'A Long Tone|600|440\n' > "$T/song.tst"

cd "$deck"
"$bin" "$T/song.tst" &
pid=$!
wait_player >/dev/null
sleep 2  # past start-up and prebuffering

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); w0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); w1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$hz" -v w0="$w0" -v w1="$w1" \
  'BEGIN { printf "tunelark: %.1f %% of one core over %.1f s while a song plays\n", 100 * t / hz / (w1 - w0), w1 - w0 }'
