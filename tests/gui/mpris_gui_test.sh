#!/usr/bin/env bash
# The desktop's player controls over MPRIS on a private session bus: each
# method does what its key does (against the test driver's call log), the
# properties and the change signals carry what plays, Quit ends the program
# the normal way.
#   mpris_gui_test.sh TUNELARK DECK
set -euo pipefail
bin=$1 deck=$2

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_need dbus-run-session gdbus
# A session bus of this test's own, gone when the test ends.
if [ -z "${TUNELARK_PRIVATE_BUS:-}" ]; then
  exec dbus-run-session -- env TUNELARK_PRIVATE_BUS=1 "$0" "$@"
fi
gui_scratch
export TUNELARK_TESTDRIVER_LOG=$T/calls.log
gui_evidence=("$T/calls.log" "$T/signals.log")
calls_pattern='^(Stop|Play [0-9]+|AddToPlaylist .*)$'
: > "$T/calls.log"
printf 'One|100|440\nTwo|0|550\nThree|100|660\n' > "$T/songs.tst"

player=org.mpris.MediaPlayer2.tunelark_deck
call() { gdbus call --session --dest "$player" --object-path /org/mpris/MediaPlayer2 --method "$@"; }
method() { call "org.mpris.MediaPlayer2.Player.$1" >/dev/null || fail "$1"; }
property() {  # INTERFACE NAME
  call org.freedesktop.DBus.Properties.Get "$1" "$2"
}
status() { property org.mpris.MediaPlayer2.Player PlaybackStatus; }
wait_status() {
  local deadline=$((SECONDS + 20))
  until [ "$(status)" = "(<'$1'>,)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "PlaybackStatus is $(status), not $1"
    sleep 0.05
  done
}

# The bus monitor writes a signal when it gets round to it, after the
# property already reads the new value.
wait_signal() { wait_in "$T/signals.log" "$2" -e "$1"; }

cd "$deck"
"$bin" "$T/songs.tst" &
pid=$!
wid=$(wait_player)
expect "AddToPlaylist $T/songs.tst" "Play 0"
# The name is taken once the program's loop runs.
deadline=$((SECONDS + 20))
until gdbus introspect --session --dest "$player" --object-path /org/mpris/MediaPlayer2 >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the player's name never came on the bus"
  sleep 0.1
done
gdbus monitor --session --dest "$player" > "$T/signals.log" 2>&1 &
gui_pids+=($!)
sleep 0.5

[ "$(property org.mpris.MediaPlayer2 Identity)" = "(<'Tunelark Deck'>,)" ] || fail "Identity"
[ "$(property org.mpris.MediaPlayer2 DesktopEntry)" = "(<'tunelark-deck'>,)" ] || fail "DesktopEntry"
wait_status Playing
meta=$(property org.mpris.MediaPlayer2.Player Metadata)
for want in "'xesam:title': <'One'>" "'xesam:album': <'Test Game'>" "'xesam:artist': <['Test Maker']>" \
            "'mpris:length': <int64 100000000>" "'mpris:trackid': <objectpath '/org/tunelark/deck/entry/0'>"; do
  grep -qF "$want" <<< "$meta" || fail "Metadata lacks $want: $meta"
done

method Next; expect Stop "Play 1"
# The song without a length has none in its metadata; the change was signalled.
wait_signal "xesam:title.*'Two'" "no PropertiesChanged with the new title"
property org.mpris.MediaPlayer2.Player Metadata | grep -q "mpris:length" && fail "a length for a song without one"
method Previous; expect Stop "Play 0"
method Play; nothing_more "Play while playing"
method Pause; nothing_more "Pause"; wait_status Paused
method Pause; nothing_more "Pause while paused"; wait_status Paused
method Play; nothing_more "Play while paused: it resumes"; wait_status Playing
method PlayPause; wait_status Paused
method PlayPause; wait_status Playing; nothing_more "PlayPause"
method Stop; expect Stop; wait_status Stopped
wait_signal "PlaybackStatus.*'Stopped'" "no PropertiesChanged for Stopped"
method PlayPause; expect Stop "Play 0"; wait_status Playing
call org.mpris.MediaPlayer2.Raise >/dev/null || fail "Raise"
call org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit"
wait_exit "$pid" "Quit"
pid=""
expect Stop
grep -q '^Volume=' "$T/config/tunelark-deck/settings.ini" || fail "settings not saved at Quit"
echo "MPRIS: all steps passed"
