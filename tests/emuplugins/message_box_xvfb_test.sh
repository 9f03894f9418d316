#!/usr/bin/env bash
# A plug-in's message box in a host without GTK (emuhost, an Xlib program)
# on a virtual X server: a real box on the host's display, transient for the
# host's window, holding VideoInit until it is dismissed with Enter. The
# screen (GUI_SCREEN, 1280 x 1024) offers surfaceview no mode it can use,
# so VideoInit says "No suitable video modes were found", owned by the
# host's window.
#   message_box_xvfb_test.sh EMU_DIR X11SHOT ARTIFACT_DIR
set -euo pipefail
emu=$1 shot=$2 artifacts=$3
source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
mkdir -p "$artifacts"
gui_scratch
export SDL_VIDEODRIVER=x11
gui_evidence=("$T/out")

printf '[surfaceview]\nfullscreen=1\n' >"$T/emu.ini"
"$emu/emuhost" --ini "$T/emu.ini" "$emu/surfaceview.so" "$emu/idlepad.so" >"$T/out" 2>&1 &
pid=$!
host=$(wait_window "emuhost's window" --name '^emuhost$')

# The box by its title "Error" (SDL names it in UTF-8, which xdotool's
# search does not read; xwininfo does).
box="" deadline=$((SECONDS + 20))
until box=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Error": .*/\1/p' | head -1); [ -n "$box" ] &&
      viewable "$box"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no message box"
  sleep 0.05
done
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
[ "$((owner))" = "$host" ] || fail "the box is transient for '$owner', not the host's window $(printf 0x%x "$host")"
"$shot" --window "$box" "$artifacts/message-box.png" >/dev/null
grep -q 'No suitable video modes were found' "$T/out" && fail "the message went to stderr as well"
kill -0 "$pid" 2>/dev/null || fail "emuhost went on without waiting for the box"
grep -q 'VideoInit failed' "$T/out" && fail "VideoInit returned while the box was open"
echo "the box is up, transient for the host's window, VideoInit waiting"

# Enter on the box dismisses it; VideoInit then fails and emuhost ends.
focus "$box"
xdotool key Return
timeout 20 tail --pid="$pid" -f /dev/null || fail "Enter did not dismiss the box"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 1 ] || fail "emuhost exit status $status, not 1"
grep -q 'emuhost: VideoInit failed' "$T/out" || fail "VideoInit did not fail"
echo "dismissed with Enter; VideoInit returned 0"
