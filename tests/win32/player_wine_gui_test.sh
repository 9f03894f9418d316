#!/usr/bin/env bash
# The Windows program under Wine on a virtual X server, against the test
# plug-ins' call log: its window, wave-out playing what the render tool
# exports of the same song, the shortcut and media keys, the transport
# buttons, volume bar, title strip and mini-mode switch, a dropped file, a
# second copy handing its path over (and hand-offs bent one way each being
# refused), minimise and restore, the settings in the registry after exit,
# the mini bar, GDI drawing the same picture as DirectDraw, and the ways
# Windows closes a program (WM_CLOSE, the session's end). Screenshots go to
# the artifacts folder.
#   player_wine_gui_test.sh WINE_RUN TUNELARK.EXE TESTDECK SCREENSHOT_TOOL ARTIFACTS
#                           HANDOFF_PROBE DRAG_SOURCE
set -euo pipefail
wine_run_script=$1 exe=$2 deck=$3 screenshot_tool=$4 artifacts=$5 probe=$6 dragsource=$7

here=$(dirname "$0")
source "$here/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
source "$here/wine_gui.sh"
wine_private_prefix "$wine_run_script"
# Wine starts its own services in a new prefix: slower than a native program.
gui_wait_seconds=60 expect_seconds=30
export TUNELARK_TESTDRIVER_LOG=$T/calls.log TUNELARK_TESTDSP_LOG=$T/calls.log
gui_evidence=("$T/calls.log" "$T/reg.txt")
: > "$T/calls.log"
mkdir -p "$artifacts"
# Paths as the program sees them: Wine's drive Z: is the root.
songs=Z:$T/songs.tst other=Z:$T/other.tst
printf 'One|100|440\nTwo|100|550\nThree|100|660\n' > "$T/songs.tst"
printf 'Other|0|330\n' > "$T/other.tst"
key='HKLM\Software\Tunelark Deck'

# Keys go to the window that holds the focus, as on Windows: it is given
# before every key, since a dialog that has just gone may have kept it.
press() {
  focus "$wid"
  xdotool key "$1"
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
start() {
  wine_run "$exe" "$@" &
  pid=$!
  wid=$(wait_window "the player's window" --name '^Tunelark Deck$')
}
# setting NAME: the value as reg.exe shows it ("REG_BINARY 32000000").
read_settings() { wine_reg query "$key" > "$T/reg.txt" 2>&1 || : > "$T/reg.txt"; }
setting() { awk -v n="$1" '$1 == n { print $2, $3 }' "$T/reg.txt" | tr -d '\r'; }
expect_setting() {
  [ "$(setting "$1")" = "$2" ] || fail "$1 is [$(setting "$1")], not [$2] ($3)"
}
# settled_screenshot WID FILE: once two pictures a few frames apart agree
# and show more than a plain background (a PNG of one colour is tiny).
settled_screenshot() {
  local deadline=$((SECONDS + gui_wait_seconds))
  screenshot "$1" "$2"
  while :; do
    frames
    screenshot "$1" "$T/again.png"
    cmp -s "$2" "$T/again.png" && [ "$(stat -c %s "$2")" -gt 600 ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "the window's picture never settled"
    mv "$T/again.png" "$2"
  done
}
all_settings_saved() {
  read_settings
  local value
  for value in WorkingDirectory SkinName; do
    [[ "$(setting "$value")" == REG_SZ* ]] || fail "$value not saved as a string ($1)"
  done
  for value in Top WindowX WindowY Volume Visualization MiniMode; do
    [[ "$(setting "$value")" =~ ^REG_BINARY\ [0-9A-F]{8}$ ]] ||
      fail "$value not saved as 4 binary bytes ($1)"
  done
}

# A place of its own for the window, read at start-up, and the full volume,
# at which the device plays the samples as they are.
wine_reg add "$key" /v WindowX /t REG_BINARY /d 28000000 /f >/dev/null
wine_reg add "$key" /v Volume /t REG_BINARY /d 64000000 /f >/dev/null

cd "$deck"
start "$songs"
expect "AddToPlaylist $songs" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
[ "$(window_name "$wid")" = "Tunelark Deck" ] || fail "title [$(window_name "$wid")]"
geometry "$wid" | grep -q 'Geometry: 300x250' || fail "size: $(geometry "$wid" | tr '\n' ' ')"
wait_geometry "$wid" 'Position: 40,0'
frames
screenshot "$wid" "$artifacts/player.png"

# What wave-out played is the song: the first two seconds of the render
# tool's export of it are in the ALSA file device's bytes (which may start
# with silence), once three seconds have been played.
# (The render tool's calls go to a log of their own.)
TUNELARK_TESTDRIVER_LOG=$T/render-calls.log TUNELARK_TESTDSP_LOG=$T/render-calls.log \
  "$wine_run_script" "$(dirname "$exe")/tunelark-render.exe" --plugins "Z:$deck" --track 1 --seconds 2 \
    --out "Z:$T/export.wav" "$songs" > "$T/render.log" 2>&1 || { cat "$T/render.log" >&2; fail "no export"; }
deadline=$((SECONDS + gui_wait_seconds))
until perl -e 'local $/; open(my $p, "<", $ARGV[0]) or exit 1; open(my $e, "<", $ARGV[1]) or exit 1;
               my $played = <$p>; my $pcm = substr(<$e>, 44);
               exit(length($pcm) == 352800 && index($played, $pcm) >= 0 ? 0 : 1)' \
        "$T/waveout.raw" "$T/export.wav"; do
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "the device's $(stat -c %s "$T/waveout.raw" 2>/dev/null || echo 0) bytes do not hold the export's first two seconds"
  sleep 0.5
done

press n; expect Stop "Play 1"
press v; expect Stop "Play 0"
press s; expect Stop
press p; expect Stop "Play 0"
press a; nothing_more "A"
press p; nothing_more "P while paused"   # resumes without the driver
press p; expect Stop "Play 0"             # playing: restarts
press KP_2; press Return; expect Stop "Play 1"
# The main keyboard's digits enter nothing: 3, not 23.
press 2; press KP_3; press Return; expect Stop "Play 2"
# The keyboard's media keys (WM_APPCOMMAND).
press XF86AudioPrev; expect Stop "Play 1"
press XF86AudioNext; expect Stop "Play 2"

# The transport buttons, and the volume bar 70 pixels from its left end.
click 95 92; expect Stop "Play 1"         # previous
click 183 92; expect Stop "Play 2"        # next
click 161 92; expect Stop                 # stop
click 117 92; expect Stop "Play 2"        # play
click 139 92; nothing_more "pause"
click 170 107
# The title strip drags the window (the mouse captured while held); the
# mini-mode switch inside it only toggles the mini bar, and back.
xdotool mousemove --window "$wid" 100 7 mousedown 1 mousemove_relative --sync 30 20 mouseup 1
wait_geometry "$wid" 'Position: 70,20'
click 270 6; wait_geometry "$wid" 'Geometry: 300x15'
geometry "$wid" | grep -q 'Position: 70,20' || fail "the mini bar moved: $(geometry "$wid" | tr '\n' ' ')"
click 270 6; wait_geometry "$wid" 'Geometry: 300x250'
nothing_more "moving the window and the mini bar"

# L and R open the open-file dialog and the preferences; Esc closes them
# and nothing is opened or changed.
for dialog_key in "l Open" "r Tunelark Deck Preferences"; do
  press "${dialog_key%% *}"
  dialog=$(wait_window "the dialog of ${dialog_key%% *}" --name "^${dialog_key#* }\$")
  deadline=$((SECONDS + gui_wait_seconds))
  while viewable "$dialog"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Esc did not close '${dialog_key#* }'"
    xdotool windowfocus --sync "$dialog" 2>/dev/null && xdotool key Escape
    sleep 0.5
  done
  nothing_more "a dialog closed with Esc"
done

# A second copy with a path: the first opens it, the second exits 0 at once.
timeout 60 "$wine_run_script" "$exe" "$other" || fail "the second copy did not exit 0"
expect Stop "AddToPlaylist $other" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
# A path longer than the program's buffer is not handed over, and not cut.
timeout 60 "$wine_run_script" "$exe" "Z:/$(printf 'x%.0s' {1..1200})" ||
  fail "the second copy with a long path did not exit 0"
nothing_more "a path too long to hand over"
# The command line as Windows' shell gives it: the text after the quoted
# program name is the path, quotes and all, so a quoted path names no file
# of a driver (the song playing stops, as for any file that is opened).
exe_win=$(wine_run winepath -w "$exe" | tr -d '\r')
other_win=$(wine_run winepath -w "$T/other.tst" | tr -d '\r')
[ "$(wine_run "$probe" start "\"$exe_win\" $other_win" | tr -d '\r')" = "exit 0" ] ||
  fail "a second copy started by the shell"
expect Stop "AddToPlaylist $other_win" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
[ "$(wine_run "$probe" start "\"$exe_win\" \"$other_win\"" | tr -d '\r')" = "exit 0" ] ||
  fail "a second copy started by the shell with a quoted path"
expect Stop
nothing_more "a quoted path"
# A hand-off is taken only as a later copy sends it: not with another tag,
# 1,000 bytes or more, a NUL inside, or no window of our user as sender.
for bent in tag long nul nosender; do
  answer=$(wine_run "$probe" "$bent" "$other" | tr -d '\r')
  [ "$answer" = refused ] || fail "a hand-off bent by '$bent' was $answer"
done
nothing_more "bent hand-offs"
[ "$(wine_run "$probe" good "$other" | tr -d '\r')" = taken ] || fail "the probe's hand-off"
expect Stop "AddToPlaylist $other" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"

# A file dropped on the window from another program (X drag and drop, which
# Wine hands on as WM_DROPFILES) opens in its Windows form.
"$dragsource" 440 40 "$T/songs.tst" > "$T/drops.log" 2>"$T/drag-stderr.log" &
gui_pids+=($!)
gui_evidence+=("$T/drops.log" "$T/drag-stderr.log")
deadline=$((SECONDS + gui_wait_seconds))
until grep -q '^ready' "$T/drops.log"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the drag source did not start"
  sleep 0.05
done
source_wid=$(wait_window "the drag source" --name '^tunelark-drag-source$')
xdotool mousemove --sync 460 60 mousedown 1 mousemove --sync 475 75 mousemove --sync 220 145 \
  sleep 0.02 mousemove --sync 222 147
until grep -q '^over' "$T/drops.log"; do
  [ "$SECONDS" -lt "$deadline" ] || { xdotool mouseup 1; fail "the window did not take the drag"; }
  sleep 0.05
done
xdotool mouseup 1
expect Stop "AddToPlaylist Z:${T//\//\\}\\songs.tst" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"

# A second copy without a path only brings the first to the front, here
# from behind the drag source's window, which held the focus.
focus "$source_wid"
timeout 60 "$wine_run_script" "$exe" || fail "the second copy without a path did not exit 0"
deadline=$((SECONDS + gui_wait_seconds))
until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the second copy did not bring the first to the front"
  sleep 0.05
done
nothing_more "a second copy without a path"
[ "$(x_search --onlyvisible --name '^Tunelark Deck$' | wc -l)" -eq 1 ] || fail "a second window"
# Minimised by its button (with no window manager Wine shows a minimised
# window as a small title bar of its own), it comes back for a second copy.
click 281 6
deadline=$((SECONDS + gui_wait_seconds))
while geometry "$wid" | grep -q 'Geometry: 300x250'; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the minimise button left the window as it was"
  sleep 0.05
done
timeout 60 "$wine_run_script" "$exe" || fail "the second copy did not exit 0 (minimised first)"
wait_geometry "$wid" 'Geometry: 300x250'
wait_geometry "$wid" 'Position: 70,20'
nothing_more "restoring the window"

quit_player "$wid" "$pid"
pid=""
expect Stop
all_settings_saved "Esc"
expect_setting WindowX "REG_BINARY 46000000" "moved from 40 to 70"
expect_setting WindowY "REG_BINARY 14000000" "moved from 0 to 20"
expect_setting Volume "REG_BINARY 46000000" "the volume bar at 70"
expect_setting Visualization "REG_BINARY 02000000" "the default style"
expect_setting MiniMode "REG_BINARY 00000000" "full mode"

# The mini bar, started from the registry: 300 x 15 at the saved place.
wine_reg add "$key" /v MiniMode /t REG_BINARY /d 01000000 /f >/dev/null
start
wait_geometry "$wid" 'Geometry: 300x15'
geometry "$wid" | grep -q 'Position: 70,20' || fail "mini bar place: $(geometry "$wid" | tr '\n' ' ')"
settled_screenshot "$wid" "$artifacts/mini.png"
# Closed the window system's way (WM_CLOSE, as the taskbar's Close sends).
wine_reg delete "$key" /f >/dev/null
wine_run taskkill /im "$(basename "$exe")" >/dev/null || fail "taskkill"
wait_exit "$pid" "WM_CLOSE"
pid=""
all_settings_saved "WM_CLOSE"
expect_setting MiniMode "REG_BINARY 01000000" "still the mini bar"

# Where DirectDraw cannot be had, the window draws through GDI: the same
# picture.
WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;ddraw=d" wine "$exe" &
pid=$!
wid=$(wait_window "the player's window without DirectDraw" --name '^Tunelark Deck$')
deadline=$((SECONDS + gui_wait_seconds))
until screenshot "$wid" "$artifacts/mini-gdi.png"; cmp -s "$artifacts/mini.png" "$artifacts/mini-gdi.png"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "GDI shows another picture than DirectDraw (mini-gdi.png)"
  frames
done
quit_player "$wid" "$pid"
pid=""

# The session ends while a song plays and the preferences are open: Stop,
# the settings saved, status 0.
wine_reg add "$key" /v MiniMode /t REG_BINARY /d 00000000 /f >/dev/null
start "$songs"
expect "AddToPlaylist $songs" "NewSong order5" "NewSong order2" "NewSong toggle" "Play 0"
press r
wait_window "the preferences" --name '^Tunelark Deck Preferences$' >/dev/null
wine_reg delete "$key" /f >/dev/null
wine_run wineboot --end-session >/dev/null 2>&1 || fail "wineboot --end-session"
wait_exit "$pid" "the session's end"
pid=""
expect Stop
all_settings_saved "the session's end"
echo "player under Wine: all steps passed"
