#!/usr/bin/env bash
# The real tunelark.exe under Wine, in a virtual X server: the popup menu on
# a right click, About from it, Preferences by R (centred at the mouse, every
# control of its template there with its text, Apply disabled), a style
# button clearing the others, each real driver's dialog from its row and
# Configure (centred on the preferences, its boxes ticked as the saved word
# says, clicked off, Apply and Ok saving the word read back with
# `wine reg query`), Associate Files writing the user's file types and a
# module then opened through the shell reaching the running player, and
# closing by Esc and from the system menu; then, started in the test deck,
# the DSP plug-ins' buttons against the test plug-ins' call log. Wine's controls are no X windows,
# so a small Windows program (dialog-probe) tells where they are and what
# they show; the clicks are the real mouse's. Screenshots are kept.
#   dialogs_gui_test.sh WINE_RUN TUNELARK.EXE TESTDECK EXAMPLES PROBE.EXE SCREENSHOT_TOOL ARTIFACTS
# (the program in its folder, with the real drivers in Input\)
set -euo pipefail
wine_run_script=$1 exe=$2 testdeck=$3 examples=$4 probe_exe=$5 screenshot_tool=$6 artifacts=$7
deck=$(dirname "$exe")

here=$(dirname "$0")
source "$here/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
source "$here/wine_gui.sh"
# The settings and file types written here reach no other test.
wine_private_prefix "$wine_run_script"
gui_wait_seconds=60
mkdir -p "$artifacts"
gui_evidence=("$T/player.log" "$T/probe.txt")

probe() { wine_run "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
# controls CAPTION: the dialog's controls once it is up (probe.txt keeps
# the last look for a failure's evidence).
controls() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until probe controls "$1" > "$T/probe.txt" && [ -s "$T/probe.txt" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no dialog '$1'"
    sleep 0.2
  done
  cat "$T/probe.txt"
}
gone() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  while probe controls "$1" >/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "'$1' stayed open"
    sleep 0.2
  done
}
# control CAPTION ID: its line; field N of it; the middle of it.
control() { controls "$1" | awk -v id="$2" '$1 == id { print; exit }'; }
field() { control "$1" "$2" | awk -v n="$3" '{ print $n }'; }
middle() { control "$1" "$2" | awk '{ print int(($5 + $7) / 2), int(($6 + $8) / 2) }'; }
click() { local at; at=$(middle "$1" "$2"); [ -n "$at" ] || fail "no control $2 in '$1'"; xdotool mousemove $at click 1; }
# wait_state CAPTION ID FIELD VALUE: field 3 is enabled, 4 checked.
wait_state() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until [ "$(field "$1" "$2" "$3")" = "$4" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "'$1' control $2 field $3 is not $4: $(control "$1" "$2")"
    sleep 0.2
  done
}
# The text of a control: what follows its eight numbers.
text_of() { control "$1" "$2" | cut -d' ' -f9-; }
expect_text() { [ "$(text_of "$1" "$2")" = "$3" ] || fail "'$1' control $2 reads '$(text_of "$1" "$2")', not '$3'"; }
# The middle of a dialog's window on the screen.
centre_of() { controls "$1" | awk '$1 == "dialog" { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }'; }
near() {  # "X Y" "X Y" within 2 pixels
  local a=($1) b=($2)
  [ $(( (a[0] - b[0]) ** 2 <= 4 && (a[1] - b[1]) ** 2 <= 4 )) = 1 ]
}
# An X window by its exact title, for screenshots and the keyboard focus.
xwindow() { wait_window "'$1'" --name "^$1\$"; }
reg_value() {  # KEY NAME: the data of a value ("" for the key's default)
  local args=(/v "$2") label=$2
  [ -n "$2" ] || { args=(/ve); label="(Default)"; }
  wine_reg query "$1" "${args[@]}" 2>/dev/null | tr -d '\r' |
    awk -v n="$label" '$1 == n { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
wait_reg() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until [ "$(reg_value "$1" "$2")" = "$3" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1 $2 is '$(reg_value "$1" "$2")', not '$3'"
    sleep 0.2
  done
}
prefs="Tunelark Deck Preferences"

# The player away from the screen's edges, so that a dialog centred on it
# is not pushed back onto the screen.
wine_reg add 'HKLM\Software\Tunelark Deck' /v WindowX /t REG_BINARY /d 2C010000 /f >/dev/null
wine_reg add 'HKLM\Software\Tunelark Deck' /v WindowY /t REG_BINARY /d C8000000 /f >/dev/null

cd "$deck"
wine_run "$exe" > "$T/player.log" 2>&1 &
pid=$!
wid=$(wait_window "the player's window" --name '^Tunelark Deck$')
focus "$wid"

# The popup menu on a right click; Escape dismisses it, 'a' runs About.
xdotool mousemove --window "$wid" 150 200 click 3
deadline=$((SECONDS + 20))
until probe menu > "$T/probe.txt"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no popup menu after a right click"
  sleep 0.2
done
frames
screenshot "$(x_search --maxdepth 0 --name '' | head -1)" "$artifacts/menu.png"
xdotool key a
about=$(xwindow "About Tunelark Deck")
[ "$(field "About Tunelark Deck" 1027 3)" = 0 ] || fail "the version history is not disabled"
text_of "About Tunelark Deck" 1027 | grep -q '^Tunelark Deck v1.03:\\r\\n  -Windows 2000 and Window NT compliant now.\\r\\n' ||
  fail "the version history reads '$(text_of "About Tunelark Deck" 1027)'"
expect_text "About Tunelark Deck" -1 "Version History"
near "$(centre_of "About Tunelark Deck")" "$(xdotool getwindowgeometry --shell "$wid" | awk -F= '
  /^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 }
  END { print int(x + w / 2), int(y + h / 2) }')" || fail "About is not centred on the player"
screenshot "$about" "$artifacts/about.png"
focus "$about"
xdotool key Escape
gone "About Tunelark Deck"

# Preferences by R, centred where the mouse is. (Wine learns where the
# pointer is from the events of its own windows: it is moved over the
# player's.)
focus "$wid"
xdotool mousemove --window "$wid" 250 60
at=$(xdotool getmouselocation --shell | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } END { print x, y }')
xdotool key r
controls "$prefs" > "$T/prefs.txt"
near "$(centre_of "$prefs")" "$at" || fail "the preferences are not centred at the mouse: $(head -1 "$T/prefs.txt")"
# Every control of the template with its text, the lists empty of text.
while IFS='|' read -r id cls text; do
  grep -qE "^$id $cls [01] [01] -?[0-9]+ -?[0-9]+ -?[0-9]+ -?[0-9]+ ?$text\$" "$T/prefs.txt" ||
    fail "no $cls $id '$text' in the preferences"
done <<'EOF'
1019|Button|Always On Top
1048|Button|Disable
1045|Button|Thin Bar Oscilliscope
1046|Button|Thick Bar Oscilliscope
1047|Button|Line Oscilliscope
1062|ListBox|
1055|ListBox|
1056|Button|Configure
1058|Button|About
1057|ListBox|
1059|Button|Configure
1061|Button|Enable
1060|Button|About
1052|Button|Cancel
1050|Button|Associate Files
1051|Button|Apply
1053|Button|Ok
-1|Button|General Display Options
-1|Button|Visualization
-1|Button|Skins
-1|Button|Input Drivers
-1|Button|DSP Plugins
EOF
wait_state "$prefs" 1051 3 0   # Apply disabled on opening
probe rows "$prefs" 1055 > "$T/rows.txt"
[ "$(awk 'NF == 5 { print $5 }' "$T/rows.txt" | tr '\n' ' ')" = "apubridge.dll fmchip.dll pocketchip.dll " ] ||
  fail "the driver list: $(tr '\n' ' ' < "$T/rows.txt")"
prefs_win=$(xwindow "$prefs")
screenshot "$prefs_win" "$artifacts/preferences.png"

# A style button checks itself and clears the others; Apply comes alive.
checked_style() { controls "$prefs" | awk '$1 >= 1045 && $1 <= 1048 && $4 == 1 { printf "%s ", $1 }'; }
click "$prefs" 1045
wait_state "$prefs" 1051 3 1
[ "$(checked_style)" = "1045 " ] || fail "checked style buttons: $(checked_style)"
click "$prefs" 1047
wait_state "$prefs" 1047 4 1
[ "$(checked_style)" = "1047 " ] || fail "checked style buttons: $(checked_style)"

# driver DLL CAPTION APPLY OK BOXES...: the driver's row, Configure; the
# dialog over the middle of the preferences with Apply disabled and every
# box ticked; each clicked off. Apply saves, and is disabled again; Ok
# saves and closes.
open_driver() {
  local row
  row=$(probe rows "$prefs" 1055 | awk -v d="$1" '$5 == d { print int(($1 + $3) / 2), int(($2 + $4) / 2) }')
  [ -n "$row" ] || fail "no row $1"
  xdotool mousemove $row click 1
  click "$prefs" 1056
  controls "$2" > /dev/null
}
driver() {
  local dll=$1 caption=$2 apply=$3 ok=$4 box
  shift 4
  open_driver "$dll" "$caption"
  near "$(centre_of "$caption")" "$(centre_of "$prefs")" || fail "'$caption' is not centred on the preferences"
  wait_state "$caption" "$apply" 3 0
  for box in "$@"; do wait_state "$caption" "$box" 4 1; done
  screenshot "$(xwindow "$caption")" "$artifacts/$dll.png"
  for box in "$@"; do
    click "$caption" "$box"
    wait_state "$caption" "$box" 4 0
  done
  wait_state "$caption" "$apply" 3 1
  screenshot "$(xwindow "$caption")" "$artifacts/$dll-cleared.png"
}
gbs='HKLM\Software\Tunelark Deck\Input\GBS'
driver pocketchip.dll "Gameboy Configuration" 1006 1005 1000 1001 1003 1002
expect_text "Gameboy Configuration" 1000 "Enable Square Channel A"
expect_text "Gameboy Configuration" 1003 "Enable PCM Channel"
click "Gameboy Configuration" 1006
wait_reg "$gbs" Toggles F0FFFFFF
wait_state "Gameboy Configuration" 1006 3 0
# Closed from its system menu: the word stays as Apply saved it, and the
# dialog opened again shows it.
focus "$(xwindow "Gameboy Configuration")"
xdotool key alt+F4
gone "Gameboy Configuration"
open_driver pocketchip.dll "Gameboy Configuration"
for box in 1000 1001 1002 1003; do wait_state "Gameboy Configuration" $box 4 0; done
click "Gameboy Configuration" 1004   # Cancel
gone "Gameboy Configuration"

driver fmchip.dll "Genesis Configuration" 1004 1003 1000 1001
expect_text "Genesis Configuration" 1001 "Enable SN76496 PSG Chip"
click "Genesis Configuration" 1003
gone "Genesis Configuration"
wait_reg 'HKLM\Software\Tunelark Deck\Input\GYM' Toggles FCFFFFFF

driver apubridge.dll "Super Nintendo Configuration" 1004 1003 1005
expect_text "Super Nintendo Configuration" 1005 "Enable ID666 Timer"
click "Super Nintendo Configuration" 1003
gone "Super Nintendo Configuration"
wait_reg 'HKLM\Software\Tunelark Deck\Input\SPC' Timer 00000000
wait_reg 'HKLM\Software\Tunelark Deck\Input\SPC' Toggles FFFFFFFF

# Associate Files: the five extensions as one type of the user's, opened by
# this program file with the path bare after it, and a box that says so.
click "$prefs" 1050
controls "Tunelark Deck" > "$T/associated.txt"
grep -q 'Tunelark Deck now opens' "$T/associated.txt" || fail "the association's message: $(cat "$T/associated.txt")"
click "Tunelark Deck" 1   # OK
gone "Tunelark Deck"
classes='HKCU\Software\Classes'
for ext in .gbs .gym .rgm .spc .rsn; do wait_reg "$classes\\$ext" '' TunelarkDeck.Song; done
open_command=$(reg_value "$classes\\TunelarkDeck.Song\\shell\\open\\command" '')
case "$open_command" in
  \"?:*'\tunelark.exe" %1') ;;
  *) fail "the open command is '$open_command'" ;;
esac
reg_value "$classes\\TunelarkDeck.Song\\DefaultIcon" '' | grep -q 'tunelark.exe,-111$' ||
  fail "the icon is '$(reg_value "$classes\\TunelarkDeck.Song\\DefaultIcon" '')'"

# The preferences closed from their system menu.
focus "$prefs_win"
xdotool key alt+F4
gone "$prefs"

# A module opened the shell's way, from a folder with a space in its name:
# the second copy the shell starts hands the path to this one, which plays
# it (the wave-out device's file grows past a second of sound).
mkdir -p "$T/my songs"
cp "$examples/demo.gbs" "$T/my songs/"
# (Wine's start.exe hands a type it does not know to the desktop, and waits.)
timeout "$gui_wait_seconds" "$wine_run_script" start /unix "$T/my songs/demo.gbs" >> "$T/player.log" 2>&1 ||
  fail "start.exe could not open demo.gbs"
deadline=$((SECONDS + gui_wait_seconds))
until [ "$(stat -c %s "$T/waveout.raw" 2>/dev/null || echo 0)" -gt 176400 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "demo.gbs opened from the shell did not play"
  sleep 0.2
done
quit_player "$wid" "$pid"
pid=""

# The DSP plug-ins' buttons, with the test deck's plug-ins: Configure and
# About reach the selected one; the third button switches it and is
# relabelled from its enabled word, as is every command with a row chosen.
export TUNELARK_TESTDSP_LOG=$T/calls.log
: > "$T/calls.log"
gui_evidence+=("$T/calls.log")
calls_pattern='^(Configure|About|ToggleEnabled) .*$'
pick_dsp() {
  local row
  row=$(probe rows "$prefs" 1057 | awk -v d="$1" '$5 == d { print int(($1 + $3) / 2), int(($2 + $4) / 2) }')
  [ -n "$row" ] || fail "no DSP row $1: $(probe rows "$prefs" 1057 | tr '\n' ' ')"
  xdotool mousemove $row click 1
}
wait_text() {  # CAPTION ID TEXT
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until [ "$(text_of "$1" "$2")" = "$3" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "'$1' control $2 reads '$(text_of "$1" "$2")', not '$3'"
    sleep 0.2
  done
}
cd "$testdeck"
wine_run "$exe" > "$T/player.log" 2>&1 &
pid=$!
wid=$(wait_window "the player's window" --name '^Tunelark Deck$')
focus "$wid"
xdotool mousemove --window "$wid" 250 60 key r
controls "$prefs" > /dev/null
pick_dsp dsp_c_order12.dll
click "$prefs" 1059
expect "Configure order12"
click "$prefs" 1060
expect "About order12"
pick_dsp dsp_d_toggle.dll   # loaded disabled
wait_text "$prefs" 1061 Enable
click "$prefs" 1061
expect "ToggleEnabled toggle enabled=1"
wait_text "$prefs" 1061 Disable
click "$prefs" 1061
expect "ToggleEnabled toggle enabled=0"
wait_text "$prefs" 1061 Enable
pick_dsp dsp_a_order5.dll   # enabled, with no switch of its own
wait_text "$prefs" 1061 Disable
click "$prefs" 1061
nothing_more "the third button of a plug-in without a switch"
focus "$(xwindow "$prefs")"
xdotool key Escape
gone "$prefs"
quit_player "$wid" "$pid"
pid=""
echo "Windows dialogs GUI: all steps passed; screenshots in $artifacts"
