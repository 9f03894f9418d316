#!/usr/bin/env bash
# The three real drivers' settings dialogs, reached as a user reaches them:
# the player started in its program folder, R for Preferences, a driver's
# row, Configure, clicks on the boxes, Apply and Ok. The boxes must be
# there, the settings saved, and the sound device (SDL's disk driver, its
# file read back) must fall silent with the channels switched off and sound
# again with them on. Every window carries the program's icon. Screenshots
# of the dialogs are kept as artifacts.
#   driver_dialogs_gui_test.sh DECK EXAMPLES SCREENSHOT PROBE ARTIFACTS
set -euo pipefail
deck=$1 examples=$2 shot=$3 probe=$4 artifacts=$5

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
gui_need xprop
# A program held in a modal dialog outlives SIGTERM; a failed step must not
# leave it, and the script waiting on it, behind.
trap '[ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; gui_cleanup' EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$T/out.raw
screenshot_tool=$shot
gui_evidence=("$T/player.log")
mkdir -p "$artifacts"
cp "$examples/demo.gbs" "$examples/demo.gym" "$T/"
ini=$T/config/tunelark-deck/settings.ini

# ini_value GROUP KEY: a value of the settings file, empty when missing.
ini_value() {
  [ -f "$ini" ] || return 0
  awk -v g="[$1]" -v k="$2" '$0 == g { in_g = 1; next } /^\[/ { in_g = 0 }
    in_g && index($0, k "=") == 1 { print substr($0, length(k) + 2) }' "$ini"
}
wait_value() {
  local deadline=$((SECONDS + 20))
  until [ "$(ini_value "$1" "$2")" = "$3" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1 $2 is '$(ini_value "$1" "$2")', not '$3'"
    sleep 0.05
  done
}

# The sound of what plays next: the device writes its file anew on each
# open, so the old file is removed while nothing plays, and the new one is
# read once it holds 4 s (the first second or so is the ring filling).
quiet_device() {
  focus "$wid"
  xdotool key --window "$wid" s
  local size=-1 deadline=$((SECONDS + 20))
  # Stopped, the device is closed and its file stops growing.
  until [ -f "$T/out.raw" ] && [ "$(stat -c %s "$T/out.raw")" = "$size" ]; do
    size=$(stat -c %s "$T/out.raw" 2>/dev/null || echo -1)
    [ "$SECONDS" -lt "$deadline" ] || fail "the device kept writing after Stop"
    sleep 0.3
  done
  rm -f "$T/out.raw"
}
peak_of_next() {
  local deadline=$((SECONDS + 40))
  until [ -f "$T/out.raw" ] && [ "$(stat -c %s "$T/out.raw")" -ge 705600 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the device got no 4 s of sound ($1)"
    sleep 0.1
  done
  "$probe" peak "$T/out.raw" 0
}
heard() { local p; p=$(peak_of_next "$1"); [ "$p" -gt 100 ] || fail "silent: $1 (peak $p)"; }
silent() { local p; p=$(peak_of_next "$1"); [ "$p" -eq 0 ] || fail "not silent: $1 (peak $p)"; }

# has_icon WID WHAT: the window carries the program's icon, small and large
# (GTK puts the sizes up to 48 on a window; 256 is for the desktop's theme).
has_icon() {
  local icon size
  icon=$(xprop -id "$1" _NET_WM_ICON 2>/dev/null || true)
  for size in 16 32 48; do
    grep -q "Icon ($size x $size)" <<< "$icon" || fail "no $size x $size icon on $2"
  done
}

# The driver list of the preferences holds the three drivers in name order;
# rows and the Configure button where the dialog lays them out.
declare -A row_y=([apubridge.so]=43 [fmchip.so]=64 [pocketchip.so]=83)
open_driver_dialog() {  # DRIVER TITLE: sets prefs and dlg, the windows
  focus "$wid"
  xdotool mousemove 500 380
  xdotool key --window "$wid" r
  prefs=$(wait_window "the preferences" --name '^Tunelark Deck Preferences$')
  focus "$prefs"
  xdotool mousemove --window "$prefs" 265 "${row_y[$1]}" click 1
  frames
  xdotool mousemove --window "$prefs" 290 115 click 1
  dlg=$(wait_window "the $1 dialog '$2'" --name "^$2\$")
}
close_preferences() {
  focus "$prefs"
  xdotool key Escape
  wait_gone "the preferences" --name '^Tunelark Deck Preferences$'
}
# ticked_boxes WID NAME COUNT: the ticked boxes once COUNT of them show (a
# dialog just opened or clicked may still be drawing); the last screenshot
# stays as an artifact.
ticked_boxes() {
  local boxes deadline=$((SECONDS + 20))
  while :; do
    screenshot "$1" "$artifacts/$2.png"
    boxes=$("$probe" ticked "$artifacts/$2.png")
    [ "$(grep -c . <<< "$boxes")" -eq "$3" ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "$2: ticked boxes [$boxes], not $3"
    sleep 0.2
  done
  echo "$boxes"
}
click_boxes() {  # WID then "X Y" lines on stdin
  local x y
  while read -r x y; do xdotool mousemove --window "$1" "$x" "$y" click 1; done
}
# The dialog's buttons follow its boxes in the focus chain: Cancel, Apply,
# Ok; a disabled Apply is passed over. TABS counts from the focused box.
press_after() {  # WID TABS
  local i
  focus "$1"
  for i in $(seq "$2"); do xdotool key Tab; done
  xdotool key Return
}

cd "$deck"
"$deck/tunelark" "$T/demo.gbs" > "$T/player.log" 2>&1 &
pid=$!
wid=$(wait_player)
focus "$wid"
heard "demo.gbs as it starts"
has_icon "$wid" "the main window"

# pocketchip: all four boxes ticked at first; clicked off, then Apply.
open_driver_dialog pocketchip.so "Gameboy Configuration"
gb=$dlg
has_icon "$prefs" "the preferences"
has_icon "$gb" "the Gameboy dialog"
! geometry "$gb" | grep -q 'Geometry: 16x16' || fail "the Gameboy dialog is a bare 16 x 16 window"
gb_boxes=$(ticked_boxes "$gb" gameboy 4)
click_boxes "$gb" <<< "$gb_boxes"
ticked_boxes "$gb" gameboy-cleared 0 >/dev/null
press_after "$gb" 2   # noise box -> Cancel -> Apply
wait_value 'Software\Tunelark Deck\Input\GBS' Toggles 'hex:f0,ff,ff,ff'
viewable "$gb" || fail "Apply closed the Gameboy dialog"
focus "$gb"
xdotool key Escape
wait_gone "the Gameboy dialog" --name '^Gameboy Configuration$'
close_preferences
quiet_device
focus "$wid"
xdotool key --window "$wid" p
silent "demo.gbs with every channel off"

# Back on, with Ok this time: the song is heard again.
open_driver_dialog pocketchip.so "Gameboy Configuration"
gb=$dlg
frames
ticked_boxes "$gb" gameboy-reopened 0 >/dev/null   # the saved toggles, all off
click_boxes "$gb" <<< "$gb_boxes"
press_after "$gb" 3   # noise box -> Cancel -> Apply -> Ok
wait_gone "the Gameboy dialog" --name '^Gameboy Configuration$'
wait_value 'Software\Tunelark Deck\Input\GBS' Toggles 'hex:ff,ff,ff,ff'
close_preferences
quiet_device
focus "$wid"
xdotool key --window "$wid" p
heard "demo.gbs with the channels on again"

# fmchip: both chips off with Ok; a GYM file handed to the player is silent.
open_driver_dialog fmchip.so "Genesis Configuration"
gen=$dlg
has_icon "$gen" "the Genesis dialog"
gen_boxes=$(ticked_boxes "$gen" genesis 2)
click_boxes "$gen" <<< "$gen_boxes"
press_after "$gen" 3   # PSG box -> Cancel -> Apply -> Ok
wait_gone "the Genesis dialog" --name '^Genesis Configuration$'
wait_value 'Software\Tunelark Deck\Input\GYM' Toggles 'hex:fc,ff,ff,ff'
close_preferences
quiet_device
timeout 10 "$deck/tunelark" "$T/demo.gym" || fail "the hand-off of demo.gym"
silent "demo.gym with both chips off"

# apubridge: the ID666 timer off with Ok, its toggles word kept.
open_driver_dialog apubridge.so "Super Nintendo Configuration"
snes=$dlg
has_icon "$snes" "the Super Nintendo dialog"
snes_boxes=$(ticked_boxes "$snes" super-nintendo 1)
click_boxes "$snes" <<< "$snes_boxes"
press_after "$snes" 3   # timer box -> Cancel -> Apply -> Ok
wait_gone "the Super Nintendo dialog" --name '^Super Nintendo Configuration$'
wait_value 'Software\Tunelark Deck\Input\SPC' Timer 'hex:00,00,00,00'
wait_value 'Software\Tunelark Deck\Input\SPC' Toggles 'hex:ff,ff,ff,ff'
close_preferences

focus "$wid"
xdotool key Escape
wait_exit "$pid" "Esc"
pid=""
echo "driver dialogs GUI: all steps passed; screenshots in $artifacts"
