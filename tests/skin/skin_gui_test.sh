#!/usr/bin/env bash
# The skinned window in a real X session, driven by the mouse through
# xdotool: transport clicks, a row, the volume bar, dragging the title strip,
# the mini-mode switch there and back, and the second skin. Screenshots of
# the full window, the mini bar and the second skin are kept as artifacts.
#   skin_gui_test.sh TUNELARK TESTDECK SKINS SCREENSHOT ARTIFACTS
set -euo pipefail
bin=$1 testdeck=$2 skins=$3 shot=$4 artifacts=$5

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
export TUNELARK_TESTDRIVER_LOG=$T/calls.log
gui_evidence=("$T/calls.log")
screenshot_tool=$shot
: > "$T/calls.log"
ini=$T/config/tunelark-deck/settings.ini
mkdir -p "$artifacts"

# A program folder of its own: the test driver and the shipped skins.
deck=$T/deck
mkdir -p "$deck/Skins"
ln -s "$testdeck/Input" "$deck/Input"
cp "$skins"/*.bmp "$deck/Skins/"
printf 'Green Hill Morning|100|440\nBoss Theme|100|550\nCredits Roll|100|660\nA Very Long Title For The Last Song|0|330\n' > "$T/songs.tst"

calls_pattern='^(Stop|Play [0-9]+)$'
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
setting() { grep "^$1=" "$ini" | cut -d= -f2-; }
start() {
  (cd "$deck" && exec "$bin" "$@") &
  pid=$!
  wid=$(wait_player)
}
quit() {
  quit_player "$wid" "$pid"
  pid=""
}

start "$T/songs.tst"
expect "Play 0"
wait_geometry "$wid" 'Geometry: 300x250'
focus "$wid"

# Transport buttons, a row and the volume bar, by the mouse alone.
click 118 92; expect Stop "Play 0"     # play
click 160 92; expect Stop              # stop
click 183 92; expect Stop "Play 1"     # next
click 95 92; expect Stop "Play 0"      # previous
click 118 92
xdotool mousemove --window "$wid" 118 92 mousedown 1 mousemove --window "$wid" 118 130 mouseup 1
expect Stop "Play 0"                   # only the first: slid off, the second did nothing
click 60 157; expect Stop "Play 2"     # row 2
xdotool mousemove --window "$wid" 60 167 mousedown 1 mousemove --window "$wid" 250 240 mouseup 1
expect Stop "Play 3"                   # a row plays wherever the release is
click 170 107                          # volume 70
xdotool mousemove --window "$wid" 150 107 mousedown 1 mousemove --window "$wid" 175 120 \
  mousemove --window "$wid" 185 120 mouseup 1   # dragged to 85
click 60 157; expect Stop "Play 2"
sleep 1.5                              # output runs: time and scope show
xdotool mousemove 600 600              # keep the pointer out of the picture
frames
screenshot "$wid" "$artifacts/full.png"
# Held down, the button shows its pressed image; slid off, it lets go.
xdotool mousemove --window "$wid" 183 92 mousedown 1
frames
screenshot "$wid" "$artifacts/pressed.png"
xdotool mousemove --window "$wid" 183 60 mouseup 1
nothing_more "a press slid off next"

# The title strip drags the window.
wait_geometry "$wid" 'Position: 0,0'
xdotool mousemove --window "$wid" 60 6 mousedown 1
sleep 0.1
xdotool mousemove 80 20
sleep 0.1
xdotool mousemove 100 36
sleep 0.1
xdotool mouseup 1
wait_geometry "$wid" 'Position: 40,30'

# The mini switch: 300 x 15 at the same place, and back.
click 270 5
wait_geometry "$wid" 'Geometry: 300x15'
wait_geometry "$wid" 'Position: 40,30'
xdotool mousemove 600 600
frames
screenshot "$wid" "$artifacts/mini.png"
click 163 7; expect Stop "Play 1"      # mini previous
click 270 5
wait_geometry "$wid" 'Geometry: 300x250'
wait_geometry "$wid" 'Position: 40,30'
click 160 92; expect Stop              # full-mode buttons work again

quit
expect Stop
[ "$(setting Volume)" = "hex:55,00,00,00" ] || fail "Volume $(setting Volume)"
[ "$(setting WindowX)" = "hex:28,00,00,00" ] || fail "WindowX $(setting WindowX)"
[ "$(setting WindowY)" = "hex:1e,00,00,00" ] || fail "WindowY $(setting WindowY)"
[ "$(setting MiniMode)" = "hex:00,00,00,00" ] || fail "MiniMode $(setting MiniMode)"

# The second skin, chosen by name in any case, at the saved place.
sed -i 's/^SkinName=.*/SkinName=ember.BMP/' "$ini"
start "$T/songs.tst"
expect "Play 0"
wait_geometry "$wid" 'Position: 40,30'
focus "$wid"
click 50 147                           # row 1, highlighted
expect Stop "Play 1"
sleep 1.5
xdotool mousemove 600 600
frames
screenshot "$wid" "$artifacts/ember.png"
click 270 5
wait_geometry "$wid" 'Geometry: 300x15'
xdotool mousemove 600 600
frames
screenshot "$wid" "$artifacts/ember-mini.png"
quit
[ "$(setting MiniMode)" = "hex:01,00,00,00" ] || fail "MiniMode after the switch"

# Started in mini mode it comes up as the bar, and its switch gives the
# full window back.
start
wait_geometry "$wid" 'Geometry: 300x15'
click 270 5
wait_geometry "$wid" 'Geometry: 300x250'
quit
echo "skin GUI: all steps passed; screenshots in $artifacts"
