#!/usr/bin/env bash
# The popup menu and both dialogs of the real program in an X session,
# driven through xdotool: the menu on a right-button release and from the
# menu button, its items by keys, Pause Song doing what A does, dismissing
# doing nothing, Preferences and About from the menu and the keys, the
# window taking no input but playing and repainting while a dialog is open,
# and Exit. Screenshots of the menu and both dialogs are kept as artifacts.
#   prefs_gui_test.sh TUNELARK TESTDECK SKINS SCREENSHOT ARTIFACTS
set -euo pipefail
bin=$1 testdeck=$2 skins=$3 shot=$4 artifacts=$5

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
export TUNELARK_TESTDRIVER_LOG=$T/calls.log TUNELARK_TESTDSP_LOG=$T/calls.log
gui_evidence=("$T/calls.log")
screenshot_tool=$shot
: > "$T/calls.log"
mkdir -p "$artifacts"

deck=$T/deck
mkdir -p "$deck/Skins"
ln -s "$testdeck/Input" "$deck/Input"
ln -s "$testdeck/DSP" "$deck/DSP"
cp "$skins"/*.bmp "$deck/Skins/"
printf 'First Light|100|440\nSecond Wind|100|550\nThird Rail|100|660\n' > "$T/songs.tst"

calls_pattern='^(Stop|Play [0-9]+|AddToPlaylist .*|NewSong .*|Configure .*|About .*|ToggleEnabled .*)$'
key() { xdotool key --window "$wid" "$1"; }
# The menu is the window of the program's default class that is none of
# its titled dialogs.
menu_window() {
  local w
  for w in $(x_search --onlyvisible --classname '^tunelark$'); do
    viewable "$w" || continue
    case "$(window_name "$w")" in
      "Tunelark Deck"* | "About Tunelark Deck") ;;
      *) echo "$w"; return ;;
    esac
  done
  return 0
}
wait_menu() {
  local deadline=$((SECONDS + 20))
  until [ -n "$(menu_window)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no menu after $1"
    sleep 0.05
  done
}
wait_no_menu() {
  local deadline=$((SECONDS + 20))
  while [ -n "$(menu_window)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the menu stayed up after $1"
    sleep 0.05
  done
}
right_click() { xdotool mousemove --window "$wid" "$1" "$2" click 3; }
wait_dialog() { wait_window "'$1'" --name "^$1\$"; }
dialog_gone() { wait_gone "'$1'" --name "^$1\$"; }
root=$(x_search --maxdepth 0 --name '' | head -1)

cd "$deck"
"$bin" "$T/songs.tst" &
pid=$!
wid=$(wait_player)
expect "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
focus "$wid"
sleep 1.5   # output runs: the picture under the menu shows time and scope

# A right-button release anywhere opens the menu at the cursor.
right_click 150 200
wait_menu "a right click"
frames
screenshot "$root" "$artifacts/menu.png"
# Pause Song, fifth of the items, by the arrow keys: it pauses as A does,
# so P then resumes without the driver and a second P plays anew.
xdotool key Down Down Down Down Down Return
wait_no_menu "Pause Song"
nothing_more "Pause Song"
key p; nothing_more "P while paused"
key p; expect Stop "Play 0"

# Items by their mnemonics; a dismissed menu does nothing.
right_click 60 160
wait_menu "a right click on the playlist"
xdotool key n
expect Stop "Play 1"
right_click 250 30
wait_menu "a right click on the display"
xdotool key Escape
wait_no_menu "Escape"
nothing_more "a dismissed menu"
key v; expect Stop "Play 0"   # the window has its keys back

# Preferences by R, centred at the mouse, away from the window. While it is
# open the window takes neither clicks, keys nor right clicks, but the song
# plays on and the window repaints: its time moves.
xdotool mousemove 700 450
key r
prefs=$(wait_dialog "Tunelark Deck Preferences")
frames
screenshot "$prefs" "$artifacts/preferences.png"
screenshot "$wid" "$T/before.png"
xdotool mousemove --window "$wid" 183 92 click 1   # next
xdotool mousemove --window "$wid" 160 92 click 1   # stop
key n
right_click 150 200
sleep 0.3
[ -z "$(menu_window)" ] || fail "a menu over the open preferences"
xdotool mousemove 700 450
deadline=$((SECONDS + 20))
while screenshot "$wid" "$T/after.png"; cmp -s "$T/before.png" "$T/after.png"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the window did not repaint while the preferences were open"
  sleep 0.2
done
nothing_more "input to the window behind the preferences"
focus "$prefs"
xdotool key Escape
dialog_gone "Tunelark Deck Preferences"
nothing_more "closing the preferences"

# About from the menu; closing it ends it.
focus "$wid"
xdotool mousemove 700 450
right_click 150 200
wait_menu "a right click for About"
xdotool key a
about=$(wait_dialog "About Tunelark Deck")
frames
screenshot "$about" "$artifacts/about.png"
focus "$about"
xdotool key Escape
dialog_gone "About Tunelark Deck"

# Preferences from the menu too.
right_click 150 200
wait_menu "a right click for Preferences"
xdotool key r
prefs=$(wait_dialog "Tunelark Deck Preferences")
focus "$prefs"
xdotool key Escape
dialog_gone "Tunelark Deck Preferences"

# The menu button opens the same menu; Exit ends the program.
focus "$wid"
xdotool mousemove --window "$wid" 10 6 click 1
wait_menu "the menu button"
xdotool key e
wait_exit "$pid" "Exit"
pid=""
expect Stop
echo "prefs GUI: all steps passed; screenshots in $artifacts"
