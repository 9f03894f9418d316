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

if [ -z "${DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool missing"
      [ "${CI:-}" = true ] && exit 1 || exit 77
    fi
  done
  exec xvfb-run -a -n $((100 + $$ % 5000)) -s "-screen 0 1024x768x24" "$0" "$@"
fi

T=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$T/config TMPDIR=$T GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
export SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1
export TUNELARK_TESTDRIVER_LOG=$T/calls.log TUNELARK_TESTDSP_LOG=$T/calls.log
: > "$T/calls.log"
mkdir -p "$artifacts"

deck=$T/deck
mkdir -p "$deck/Skins"
ln -s "$testdeck/Input" "$deck/Input"
ln -s "$testdeck/DSP" "$deck/DSP"
cp "$skins"/*.bmp "$deck/Skins/"
printf 'First Light|100|440\nSecond Wind|100|550\nThird Rail|100|660\n' > "$T/songs.tst"

fail() { echo "FAIL: $*"; echo "--- calls:"; cat "$T/calls.log"; exit 1; }
calls() { grep -E '^(Stop|Play [0-9]+|AddToPlaylist .*|NewSong .*|Configure .*|About .*|ToggleEnabled .*)$' "$T/calls.log" || true; }
mark=0
expect() {
  local want got
  want=$(printf '%s\n' "$@")
  for _ in $(seq 100); do
    got=$(calls | tail -n +$((mark + 1)))
    [ "$got" = "$want" ] && break
    sleep 0.05
  done
  [ "$got" = "$want" ] || fail "expected [$want] got [$got]"
  mark=$(calls | wc -l)
}
nothing_more() {
  sleep 0.5
  [ "$(calls | wc -l)" -eq "$mark" ] || fail "unexpected calls after $1: $(calls | tail -n +$((mark + 1)) | tr '\n' ' ')"
}
key() { xdotool key --window "$wid" "$1"; }
# The menu is the window of the program's default class that is none of
# its titled dialogs.
menu_window() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^tunelark$' 2>/dev/null || true); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in
      "Tunelark Deck"* | "About Tunelark Deck") ;;
      *) echo "$w"; return ;;
    esac
  done
  return 0
}
wait_menu() {
  for _ in $(seq 100); do
    [ -n "$(menu_window)" ] && return 0
    sleep 0.05
  done
  fail "no menu after $1"
}
wait_no_menu() {
  for _ in $(seq 100); do
    [ -z "$(menu_window)" ] && return 0
    sleep 0.05
  done
  fail "the menu stayed up after $1"
}
right_click() { xdotool mousemove --window "$wid" "$1" "$2" click 3; }
wait_dialog() {
  local found
  found=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) || true
  [ -n "$found" ] || fail "no window '$1'"
  echo "$found"
}
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "'$1' stayed open"
}
frames() { sleep 0.4; }
root=$(xdotool search --maxdepth 0 --name '' | head -1)

cd "$deck"
"$bin" "$T/songs.tst" &
pid=$!
wid=$(timeout 10 xdotool search --sync --onlyvisible --classname TunelarkPlayerWnd | head -1)
[ -n "$wid" ] || fail "no window"
expect "AddToPlaylist $T/songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
xdotool windowfocus --sync "$wid"
sleep 1.5   # output runs: the picture under the menu shows time and scope

# A right-button release anywhere opens the menu at the cursor.
right_click 150 200
wait_menu "a right click"
frames
"$shot" --window "$root" "$artifacts/menu.png"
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
"$shot" --window "$prefs" "$artifacts/preferences.png"
"$shot" --window "$wid" "$T/before.png"
xdotool mousemove --window "$wid" 183 92 click 1   # next
xdotool mousemove --window "$wid" 160 92 click 1   # stop
key n
right_click 150 200
sleep 0.3
[ -z "$(menu_window)" ] || fail "a menu over the open preferences"
xdotool mousemove 700 450
sleep 1.2
"$shot" --window "$wid" "$T/after.png"
nothing_more "input to the window behind the preferences"
cmp -s "$T/before.png" "$T/after.png" && fail "the window did not repaint while the preferences were open"
xdotool windowfocus --sync "$prefs"
xdotool key Escape
wait_gone "Tunelark Deck Preferences"
nothing_more "closing the preferences"

# About from the menu; closing it ends it.
xdotool windowfocus --sync "$wid"
xdotool mousemove 700 450
right_click 150 200
wait_menu "a right click for About"
xdotool key a
about=$(wait_dialog "About Tunelark Deck")
frames
"$shot" --window "$about" "$artifacts/about.png"
xdotool windowfocus --sync "$about"
xdotool key Escape
wait_gone "About Tunelark Deck"

# Preferences from the menu too.
right_click 150 200
wait_menu "a right click for Preferences"
xdotool key r
prefs=$(wait_dialog "Tunelark Deck Preferences")
xdotool windowfocus --sync "$prefs"
xdotool key Escape
wait_gone "Tunelark Deck Preferences"

# The menu button opens the same menu; Exit ends the program.
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 10 6 click 1
wait_menu "the menu button"
xdotool key e
timeout 10 tail --pid="$pid" -f /dev/null || fail "Exit did not end the program"
wait "$pid" || fail "exit code"
pid=""
expect Stop
echo "prefs GUI: all steps passed; screenshots in $artifacts"
