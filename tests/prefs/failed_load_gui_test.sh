#!/usr/bin/env bash
# A file the driver refuses leaves the list that was shown playable: the
# real player plays demo.gbs, a second start hands it an SPC snapshot cut
# short, the driver's message is answered, and P then plays the list on
# screen again (the disk device sounds), also when the song was paused.
#   failed_load_gui_test.sh DECK EXAMPLES SCREENSHOT PROBE ARTIFACTS
set -euo pipefail
deck=$1 examples=$2 shot=$3 probe=$4 artifacts=$5

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
trap '[ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; gui_cleanup' EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$T/out.raw
screenshot_tool=$shot
gui_evidence=("$T/player.log")
mkdir -p "$artifacts"
cp "$examples/demo.gbs" "$T/"
head -c 66000 "$examples/demo.spc" > "$T/cut.spc"

# The device writes its file anew on each open; 2 s of it must hold sound.
heard() {
  local deadline=$((SECONDS + 40)) p
  until [ -f "$T/out.raw" ] && [ "$(stat -c %s "$T/out.raw")" -ge 352800 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "nothing played: $1"
    sleep 0.1
  done
  p=$("$probe" peak "$T/out.raw" 0)
  [ "$p" -gt 100 ] || fail "silent: $1 (peak $p)"
}
# Hands the cut snapshot over and answers the driver's message; the old
# song has stopped then, so the device's file is dropped for the next one.
hand_off_cut_snapshot() {
  timeout 10 "$deck/tunelark" "$T/cut.spc" || fail "the hand-off"
  local box
  box=$(wait_window "the driver's message" --name '^SPC Error$')
  frames
  screenshot "$box" "$artifacts/$1-message.png"
  focus "$box"
  xdotool key Return
  wait_gone "the driver's message" --name '^SPC Error$'
  rm -f "$T/out.raw"
  focus "$wid"
  frames
  screenshot "$wid" "$artifacts/$1-after.png"
}

cd "$deck"
"$deck/tunelark" "$T/demo.gbs" > "$T/player.log" 2>&1 &
pid=$!
wid=$(wait_player)
focus "$wid"
heard "demo.gbs as it starts"
screenshot "$wid" "$artifacts/before.png"

hand_off_cut_snapshot playing
xdotool key --window "$wid" p
heard "P after the refused file"

# Paused when the file comes: P plays anew, it has nothing left to resume.
xdotool key --window "$wid" a
hand_off_cut_snapshot paused
xdotool key --window "$wid" p
heard "P after the refused file, paused before"

quit_player "$wid" "$pid"
pid=""
echo "failed load GUI: all steps passed; screenshots in $artifacts"
