#!/usr/bin/env bash
# Transport stress on the real window: started from its program folder with
# a GBS module, it receives next, previous, play, stop and pause keys from
# xdotool as fast as it takes them, first alone, then while files are
# dropped on it from a drag source of our own (xdotool moves the pointer;
# it cannot drop). pocketchip traces every Play that starts a thread, the
# thread's end and every Stop with its duration (TUNELARK_PLAYBACK_TRACE).
#
#   transport_stress.sh SECONDS DECK DRAG_SOURCE FILE...
#
# SECONDS per phase; DECK the program folder; FILE... absolute paths of GBS
# modules, the first played at start, all of them dropped in turn. Fails on
# a crash, a window that stops taking keys, two playback threads at once, a
# Stop that returns before its thread has ended, threads left over after
# the last Stop, or an Esc that does not end the program.
set -euo pipefail

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"

seconds=$1 deck=$2 dragsource=$3
shift 3
files=("$@")

gui_scratch
dragpid=""
export TUNELARK_PLAYBACK_TRACE=$T/trace.log
: > "$T/trace.log"

gui_evidence=("$T/trace.log")
# A window that stops taking keys shows where its threads are.
threads_fail() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && command -v gdb >/dev/null; then
    echo "--- the program's threads:" >&2
    gdb -p "$pid" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)' | head -80 >&2
  fi
  fail "$@"
}
alive() { kill -0 "$pid" 2>/dev/null || fail "the program is gone ($1)"; }
count() { grep -c "^$1" "$T/trace.log" || true; }
# wait_plays N WHAT: until the trace holds N plays.
wait_plays() {
  local deadline=$((SECONDS + 20))
  while [ "$(count play)" -lt "$1" ]; do
    alive "$2"
    [ "$SECONDS" -lt "$deadline" ] || threads_fail "the window took no more keys for 20 s ($2)"
    sleep 0.005
  done
}
threads() { ls "/proc/$pid/task" | wc -l; }
thread_names() { cat /proc/"$pid"/task/*/comm 2>/dev/null | sort | uniq -c | tr -s ' ' | paste -sd, -; }

cd "$deck"
./tunelark "${files[0]}" 2>"$T/stderr.log" &
pid=$!
wid=$(wait_player)
wait_plays 1 "start"
focus "$wid"
xdotool key --window "$wid" s
while [ "$(count stop)" -lt 1 ]; do alive "first stop"; sleep 0.01; done
sleep 0.5
base_threads=$(threads) base_names=$(thread_names)

keys=(n v p s a)
# A batch of random keys ending in "s p", sent at once. n, v and the last p
# each start a song: once the trace holds that many more plays, the window
# has worked through nearly all of the batch, so keys never pile up by more
# than a batch, and a window that stops taking them shows within 20 s.
batch_want=0
send_batch() {  # size
  local batch=() k
  batch_want=$(count play)
  for _ in $(seq $(($1 - 2))); do
    k=${keys[RANDOM % 5]}
    batch+=("$k")
    case $k in n | v) batch_want=$((batch_want + 1)) ;; esac
  done
  batch+=(s p)
  batch_want=$((batch_want + 1))
  xdotool key --window "$wid" --delay 0 "${batch[@]}"
}

# One drag from the source window onto the player's middle. The window
# answers a drag only between keys, so the button is let go once it has
# said it takes the drag (after 5 s without that, the drop is cancelled).
press_and_drag() {
  local overs
  overs=$(grep -c '^over' "$T/drops.log" || true)
  timeout 5 xdotool mousemove --sync 460 60 mousedown 1 mousemove --sync 475 75 \
    mousemove --sync 150 120 sleep 0.02 mousemove --sync 152 122 2>/dev/null || true
  for _ in $(seq 250); do
    [ "$(grep -c '^over' "$T/drops.log" || true)" -gt "$overs" ] && break
    sleep 0.02
  done
}
# A press before the source has heard the end of the last drag is lost.
wait_drag_end() {  # ends seen before
  for _ in $(seq 250); do
    [ "$(grep -c '^done' "$T/drops.log" || true)" -gt "$1" ] && break
    sleep 0.02
  done
}

run_keys() {  # seconds -> keys sent
  local until=$((SECONDS + $1)) sent=0
  while [ "$SECONDS" -lt "$until" ]; do
    send_batch 25
    sent=$((sent + 25))
    wait_plays "$batch_want" "keys"
  done
  echo "$sent"
}

# Each turn drops a file and, right as the button is let go, sends a batch
# of keys: the drop's data, its file's opening and the keys meet in the
# window's queue.
run_drops() {  # seconds -> keys sent
  local until=$((SECONDS + $1)) sent=0 dones
  while [ "$SECONDS" -lt "$until" ]; do
    dones=$(grep -c '^done' "$T/drops.log" || true)
    press_and_drag
    timeout 5 xdotool mouseup 1 2>/dev/null || true
    send_batch 6
    sent=$((sent + 6))
    wait_drag_end "$dones"
    wait_plays "$batch_want" "keys and drops"
  done
  echo "$sent"
}

# Stop lines of one phase: how many, how many joined a thread, the longest.
stops() {  # first-line
  tail -n +"$1" "$T/trace.log" | awk '
    /^stop/ { n++; if ($3 == "joined") j++; if ($2 > m) m = $2; if ($4 > mj) mj = $4 }
    END { printf "%d stops (%d joined a playback thread), longest %.1f ms (its join at most %.1f ms)", n, j, m / 1000, mj / 1000 }'
}

report() {  # phase, keys, first trace line, extra
  local plays
  plays=$(tail -n +"$3" "$T/trace.log" | grep -c '^play' || true)
  echo "$1: $2 keys in $seconds s, $plays songs started, $(stops "$3")$4"
}

first=$(($(wc -l < "$T/trace.log") + 1))
sent=$(run_keys "$seconds" 25 0)
report "keys" "$sent" "$first" ""

"$dragsource" 440 40 "${files[@]}" > "$T/drops.log" 2>"$T/drag-stderr.log" &
dragpid=$!
gui_pids+=("$dragpid")
for _ in $(seq 100); do grep -q ready "$T/drops.log" && break; sleep 0.05; done
sleep 0.3
first=$(($(wc -l < "$T/trace.log") + 1))
sent=$(run_drops "$seconds")
drops=$(grep -c '^drop' "$T/drops.log" || true)
report "keys and drops" "$sent" "$first" ", $drops files dropped"
[ "$drops" -gt 0 ] || fail "no file was dropped"
kill "$dragpid" 2>/dev/null
wait "$dragpid" 2>/dev/null || true
dragpid=""

# The trace in order: at most one thread at a time, and every Stop that
# found one returned only after the thread had ended.
awk '
  /^play/ { if (running) { print "a second thread started at line " NR; bad = 1; exit } running = 1 }
  /^end/  { if (!running) { print "a thread ended that never started, line " NR; bad = 1; exit } running = 0 }
  /^stop/ { if (running) { print "Stop returned while its thread ran, line " NR; bad = 1; exit } }
  END { exit bad }' "$T/trace.log" || fail "playback order"

# The last key is a stop: once the trace has been still for a second and a
# half, the keys still queued are done and the last line is that Stop.
xdotool key --window "$wid" s
lines=-1 still=0
for _ in $(seq 400); do
  alive "the last stop"
  now=$(wc -l < "$T/trace.log")
  if [ "$now" = "$lines" ]; then still=$((still + 1)); else still=0 lines=$now; fi
  [ "$still" -ge 30 ] && break
  sleep 0.05
done
[ "$still" -ge 30 ] || threads_fail "the window was still busy 20 s after the last key"
[ "$(tail -n 1 "$T/trace.log" | cut -d' ' -f1)" = stop ] || fail "the last Stop did not return"
now_threads=$(threads) now_names=$(thread_names)
echo "threads after the last Stop: $now_threads ($now_names); after the first: $base_threads ($base_names)"
[ "$now_threads" -le "$base_threads" ] || fail "threads left behind"

focus "$wid"
t0=$(date +%s%N)
xdotool key Escape
for _ in $(seq 1000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end the program within 10 s"
wait "$pid" || fail "exit code"
pid=""
echo "exit after Esc: $(( ($(date +%s%N) - t0) / 1000000 )) ms"
echo "transport stress: passed"
