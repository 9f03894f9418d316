#!/usr/bin/env bash
# The player in a real X session: keys through xdotool, a second copy handing
# its path over, Esc to quit, the settings written at exit. The test input
# driver and DSP plug-ins log every call into one file.
#   player_gui_test.sh TUNELARK DECK
set -euo pipefail
bin=$1 deck=$2

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
export TUNELARK_TESTDRIVER_LOG=$T/calls.log TUNELARK_TESTDSP_LOG=$T/calls.log
gui_evidence=("$T/calls.log")
: > "$T/calls.log"
printf 'One|100|440\nTwo|100|550\nThree|100|660\n' > "$T/songs.tst"
printf 'Other|0|330\n' > "$T/other.tst"
ini=$T/config/tunelark-deck/settings.ini
mkdir -p "$T/music" "$(dirname "$ini")"
cp "$T/songs.tst" "$T/music/"
printf '[Software\\Tunelark Deck]\nWorkingDirectory=%s\n' "$T/music" > "$ini"

key() { xdotool key --window "$wid" "$1"; }
settings_saved() {
  local value
  for value in WorkingDirectory SkinName Top WindowX WindowY Volume Visualization MiniMode; do
    grep -q "^$value=" "$ini" || fail "settings lack $value ($1)"
  done
}

cd "$deck"
"$bin" "$T/songs.tst" &
pid=$!
wid=$(wait_player)
expect "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
[ "$(window_name "$wid")" = "Tunelark Deck" ] || fail "title"
geometry "$wid" | grep -q 'Geometry: 300x250' || fail "size"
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
[ "$(x_search --classname '^TunelarkPlayerWnd$' | wc -l)" -eq 1 ] || fail "a second window"

# L opens the file dialog; Ctrl+L and Esc there (the location entry, then
# Cancel) open nothing.
focus "$wid"
key l
dialog=$(wait_window "the open-file dialog" --name '^Open$')
focus "$dialog"
xdotool key ctrl+l
# dialog_key KEY: to the dialog alone, again and again until it has closed;
# a key that comes while the location entry is being shown is dropped.
dialog_key() {
  local deadline=$((SECONDS + 30))
  while viewable "$dialog"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the open-file dialog did not take $1"
    xdotool key --window "$dialog" "$@" 2>/dev/null || true
    sleep 0.5
  done
}
dialog_key Escape
nothing_more "a cancelled open-file dialog"
# It starts in WorkingDirectory, whose one file Home picks once the folder
# has been read; Return opens it, and the file's folder, with its trailing
# separator, is where the dialog starts next time.
focus "$wid"
key l
dialog=$(wait_window "the open-file dialog" --name '^Open$')
focus "$dialog"
dialog_key Home Return
expect Stop "AddToPlaylist $T/music/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"

quit_player "$wid" "$pid"
pid=""
expect Stop
settings_saved "Esc"
grep -qx "WorkingDirectory=$T/music/" "$ini" || fail "WorkingDirectory $(grep WorkingDirectory "$ini")"
# Started in mini mode, at the saved place, the window is the 300 x 15 bar.
sed -i 's/^MiniMode=.*/MiniMode=hex:01,00,00,00/; s/^WindowX=.*/WindowX=hex:28,00,00,00/' "$ini"
"$bin" &
pid=$!
wid=$(wait_player)
wait_geometry "$wid" 'Position: 40,0'
geometry "$wid" | grep -q 'Geometry: 300x15' || fail "mini size"
# A session ending (SIGTERM), Ctrl+C (SIGINT) and the terminal closing
# (SIGHUP) close the window the normal way: Stop, settings saved, status 0;
# the last while the preferences are open.
for signal in TERM INT HUP; do
  if [ -z "$pid" ]; then
    mark=$(calls | wc -l)
    "$bin" "$T/songs.tst" &
    pid=$!
    wid=$(wait_player)
    expect "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
    playing=1
  fi
  if [ "$signal" = HUP ]; then
    focus "$wid"
    key r
    wait_window "the preferences" --name '^Tunelark Deck Preferences$' >/dev/null
  fi
  rm -f "$ini"
  kill -"$signal" "$pid"
  wait_exit "$pid" "SIG$signal"
  pid=""
  [ -n "${playing:-}" ] && expect Stop
  settings_saved "SIG$signal"
done
echo "player GUI: all steps passed"
