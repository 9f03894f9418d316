#!/usr/bin/env bash
# The player in a real X session: keys through xdotool, a second copy handing
# its path over, Esc to quit, the settings written at exit. The test input
# driver and DSP plug-ins log every call into one file.
#   player_gui_test.sh TUNELARK DECK
set -euo pipefail
bin=$1 deck=$2

if [ -z "${DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool missing"
      [ "${CI:-}" = true ] && exit 1 || exit 77
    fi
  done
  exec xvfb-run -a -n $((100 + $$ % 5000)) "$0" "$@"
fi

T=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$T/config TMPDIR=$T GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
export SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1
export TUNELARK_TESTDRIVER_LOG=$T/calls.log TUNELARK_TESTDSP_LOG=$T/calls.log
: > "$T/calls.log"
printf 'One|100|440\nTwo|100|550\nThree|100|660\n' > "$T/songs.tst"
printf 'Other|0|330\n' > "$T/other.tst"

fail() { echo "FAIL: $*"; echo "--- calls:"; cat "$T/calls.log"; exit 1; }
calls() { grep -E '^(Stop|Play [0-9]+|AddToPlaylist .*|NewSong .*)$' "$T/calls.log" || true; }
mark=0
# expect LINE... : waits until exactly these calls follow the mark.
expect() {
  local want got
  want=$(printf '%s\n' "$@")
  for _ in $(seq "${wait_steps:-100}"); do
    got=$(calls | tail -n +$((mark + 1)))
    [ "$got" = "$want" ] && break
    sleep 0.05
  done
  [ "$got" = "$want" ] || fail "expected [$want] got [$got]"
  mark=$(calls | wc -l)
}
nothing_more() {
  sleep 0.5
  [ "$(calls | wc -l)" -eq "$mark" ] || fail "unexpected calls after $1"
}
key() { xdotool key --window "$wid" "$1"; }
# A window just mapped may not take the focus yet: try again for a while.
focus() {
  for _ in $(seq 50); do
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "cannot focus window $1"
}
# Esc ends the program on the press, so its release must not name the window.
quit_key() { focus "$wid"; xdotool key Escape; }

cd "$deck"
"$bin" "$T/songs.tst" &
pid=$!
wid=$(timeout 10 xdotool search --sync --onlyvisible --classname TunelarkPlayerWnd | head -1)
[ -n "$wid" ] || fail "no window"
expect "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
[ "$(xdotool getwindowname "$wid")" = "Tunelark Deck" ] || fail "title"
xdotool getwindowgeometry "$wid" | grep -q 'Geometry: 300x250' || fail "size"
focus "$wid"

key n; expect Stop "Play 1"
key v; expect Stop "Play 0"
key s; expect Stop
key p; expect Stop "Play 0"
key a; nothing_more "A"
key p; nothing_more "P while paused"   # resumes without the driver
key p; expect Stop "Play 0"             # playing: restarts
key KP_2; key Return; expect Stop "Play 1"

# A second copy with a path: the first opens it, the second exits at once.
timeout 5 "$bin" "$T/other.tst" || fail "second copy did not exit 0"
expect Stop "AddToPlaylist $T/other.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
# Without a path it only raises the first copy.
timeout 5 "$bin" || fail "second copy without a path did not exit 0"
nothing_more "a second copy without a path"
[ "$(xdotool search --classname TunelarkPlayerWnd | wc -l)" -eq 1 ] || fail "a second window"

# L opens the file dialog; typing a path and Enter opens that file.
focus "$wid"
key l
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open$' | head -1)
[ -n "$dialog" ] || fail "no open-file dialog"
focus "$dialog"
sleep 1
xdotool key ctrl+l   # the location entry, rather than typing into the file list
sleep 0.5
xdotool type --delay 30 "$T/songs.tst"
sleep 0.5
xdotool key Return
wait_steps=400 expect Stop "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"

quit_key
timeout 10 tail --pid="$pid" -f /dev/null || fail "Esc did not end the program"
wait "$pid" || fail "exit code"
pid=""
expect Stop
for value in WorkingDirectory SkinName Top WindowX WindowY Volume Visualization MiniMode; do
  grep -q "^$value=" "$T/config/tunelark-deck/settings.ini" || fail "settings lack $value"
done
# The dialog's folder, with its trailing separator, is where it starts next time.
grep -qx "WorkingDirectory=$T/" "$T/config/tunelark-deck/settings.ini" || fail "WorkingDirectory"
# Started in mini mode, at the saved place, the window is the 300 x 15 bar.
ini=$T/config/tunelark-deck/settings.ini
sed -i 's/^MiniMode=.*/MiniMode=hex:01,00,00,00/; s/^WindowX=.*/WindowX=hex:28,00,00,00/' "$ini"
"$bin" &
pid=$!
wid=$(timeout 10 xdotool search --sync --onlyvisible --classname TunelarkPlayerWnd | head -1)
[ -n "$wid" ] || fail "no mini window"
for _ in $(seq 50); do
  xdotool getwindowgeometry "$wid" | grep -q 'Position: 40,0' && break
  sleep 0.05
done
xdotool getwindowgeometry "$wid" | grep -q 'Geometry: 300x15' || fail "mini size"
xdotool getwindowgeometry "$wid" | grep -q 'Position: 40,0' || fail "saved position"
# SIGTERM (a session ending) closes the window the normal way.
kill -TERM "$pid"
wait "$pid" || fail "SIGTERM did not end the program cleanly"
pid=""
echo "player GUI: all steps passed"
