#!/usr/bin/env bash
# The CPU the running player takes while a song plays: its user and system
# time over a stretch of wall-clock time, as a share of one core. The song is
# a tone of the test input driver, so nearly all of it is the window's own
# 30 frames a second and the driver's polling.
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

# Per thread too: the window's (the process's first), the driver's playback
# thread and the sound device's, whose 3 ms polls and callbacks the program
# cannot change. Threads that come or go in between are left out of both.
ticks() { for t in /proc/$pid/task/*; do echo "${t##*/} $(cat "$t/comm") $(awk '{print $14 + $15}' "$t/stat")"; done | sort; }
hz=$(getconf CLK_TCK)
a=$(ticks); w0=$(date +%s.%N)
sleep "$seconds"
b=$(ticks); w1=$(date +%s.%N)
join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v hz="$hz" -v w0="$w0" -v w1="$w1" '
  { t = $5 - $3; total += t; name = $1 == pid ? "window thread" : $2; share[name] += t }
  END {
    printf "tunelark: %.1f %% of one core over %.1f s while a song plays\n", 100 * total / hz / (w1 - w0), w1 - w0
    for (n in share) printf "  %-14s %.2f %%\n", n, 100 * share[n] / hz / (w1 - w0)
  }'
