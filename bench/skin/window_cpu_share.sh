#!/usr/bin/env bash
# The CPU the running player takes while a song plays: the time its threads
# ran over a stretch of wall-clock time, as a share of one core.
#   window_cpu_share.sh TUNELARK TESTDECK SECONDS [SONG]
# Without SONG the song is a tone of the test input driver, so nearly all of
# it is the window's own 30 frames a second and the driver's polling; with
# SONG (a module of the deck's own drivers, say) the real driver plays it.
set -euo pipefail
bin=$1 deck=$2 seconds=${3:-10} song=${4:-}

source "$(dirname "$0")/../../tests/common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
if [ -z "$song" ]; then
  song=$T/song.tst
  printf 'A Long Tone|600|440\n' > "$song"
fi

cd "$deck"
"$bin" "$song" &
pid=$!
wait_player >/dev/null
sleep 2  # past start-up and prebuffering

# Per thread too: the window's (the process's first), the driver's playback
# thread and the sound device's. The scheduler's own run time of each thread
# (nanoseconds, where the kernel keeps it) rather than the clock ticks it was
# seen on, which for threads that wake for microseconds hundreds of times a
# second are a coarse sample. Threads that come or go in between are left out.
if [ -r "/proc/$pid/sched" ] && grep -q sum_exec_runtime "/proc/$pid/sched"; then
  unit=ms
  ran() { awk '/se.sum_exec_runtime/ {print $3}' "$1/sched"; }
else
  unit=ticks
  ran() { awk '{print $14 + $15}' "$1/stat"; }
fi
ticks() { for t in /proc/$pid/task/*; do echo "${t##*/} $(cat "$t/comm" | tr ' ' _) $(ran "$t")"; done | sort; }
per_second=$([ "$unit" = ms ] && echo 1000 || getconf CLK_TCK)
a=$(ticks); w0=$(date +%s.%N)
sleep "$seconds"
b=$(ticks); w1=$(date +%s.%N)
join <(echo "$a") <(echo "$b") | awk -v pid="$pid" -v hz="$per_second" -v w0="$w0" -v w1="$w1" -v unit="$unit" '
  { t = $5 - $3; total += t; name = $1 == pid ? "window thread" : $2; share[name] += t }
  END {
    printf "tunelark: %.2f %% of one core over %.1f s while a song plays (run time in %s)\n", 100 * total / hz / (w1 - w0), w1 - w0, unit
    for (n in share) printf "  %-14s %.3f %%\n", n, 100 * share[n] / hz / (w1 - w0)
  }'
