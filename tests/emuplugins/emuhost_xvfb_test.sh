#!/usr/bin/env bash
# emuhost with the real plug-ins on a virtual X server: the test picture
# through surfaceview (windowed and full screen) and glideview, read back
# from the screen and kept as screenshots, and padreader's masks while
# xdotool holds keys.
#   emuhost_xvfb_test.sh EMU_DIR X11SHOT ARTIFACT_DIR
set -euo pipefail
emu=$1 shot=$2 artifacts=$3
source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
mkdir -p "$artifacts"
gui_scratch
# Keys held when the test stops must not stay down for the next one.
trap 'xdotool keyup x Up e n 2>/dev/null || true; gui_cleanup' EXIT
export SDL_VIDEODRIVER=x11
gui_evidence=("$T/out")

# start VIDEO INPUT: emuhost in the background, output in $T/out.
start() {
  "$emu/emuhost" --ini "$T/emu.ini" "$emu/$1" "$emu/$2" >"$T/out" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || fail "emuhost exit code $?"
  pid=""
}
window() { wait_window "'$1'" --name "$1"; }
# shoot TITLE ARGS...: the screenshot tool on the window of that title. The
# renderer may put a new window in place of the first one it was given, so
# a window gone under the tool is looked up again.
shoot() {
  local title=$1 out deadline=$((SECONDS + 20))
  shift
  until out=$("$shot" --window "$(window "$title")" "$@" 2>&1); do
    [ "$SECONDS" -lt "$deadline" ] || fail "screenshot of '$title': $out"
    sleep 0.1
  done
  echo "$out"
}

# check NAME TITLE X0 Y0: screenshots of the window the picture is in (and
# of the whole screen), then its pixels against the test picture drawn with
# its top left corner at X0,Y0 of that window.
check_picture() {
  local name=$1 title=$2 x0=$3 y0=$4 points=() want=() i
  # The eight bars (each drawn with the four aliases of its colour) ...
  local bars=(FFFFFF FFFF00 00FFFF 00FF00 FF00FF FF0000 0000FF 000000)
  for i in 0 1 2 3 4 5 6 7; do
    points+=("$((x0 + 32 * i + 16)),$((y0 + 80))")
    want+=("${bars[$i]}")
  done
  # ... the strip of all 64 colours, index r*16 + g*4 + b ...
  for i in 0 21 48 63; do
    local r=$((i >> 4 & 3)) g=$((i >> 2 & 3)) b=$((i & 3))
    points+=("$((x0 + 4 * i + 2)),$((y0 + 180))")
    want+=("$(printf '%02X%02X%02X' $((r * 85)) $((g * 85)) $((b * 85)))")
  done
  # ... the grey floor, and black all round.
  points+=("$((x0 + 2)),$((y0 + 204))" "$((x0 - 1)),$y0" "$((x0 + 256)),$((y0 + 100))" "$x0,$((y0 + 240))")
  want+=(555555 000000 000000 000000)
  local got expected="" deadline=$((SECONDS + 20))
  for i in "${!points[@]}"; do expected+="${points[$i]} ${want[$i]}"$'\n'; done
  # The first frames may still be on their way to the screen.
  until got=$(shoot "$title" "$artifacts/$name.png" "${points[@]}"); [ "$got"$'\n' = "$expected" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$name: pixels differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"
    sleep 0.2
  done
  "$shot" "$artifacts/$name-screen.png" >/dev/null
  # The square moves: two moments later the picture is another.
  sleep 0.3
  shoot "$title" "$T/later.png" >/dev/null
  cmp -s "$artifacts/$name.png" "$T/later.png" && fail "$name: the picture does not move"
  echo "$name: the test picture at $x0,$y0"
}

# surfaceview, windowed: 1:1 in the middle of emuhost's 640 x 480 window.
printf '[surfaceview]\nfullscreen=0\n' >"$T/emu.ini"
start surfaceview.so idlepad.so
window '^emuhost$' >/dev/null
check_picture surfaceview-windowed '^emuhost$' 192 120
stop
grep -qx 'userw=640' "$T/emu.ini" || fail "surfaceview settings not written"

# surfaceview, full screen: the screen's only mode, 1024 x 768.
printf '[surfaceview]\nfullscreen=1\n' >"$T/emu.ini"
start surfaceview.so idlepad.so
window '^surfaceview$' >/dev/null
check_picture surfaceview-fullscreen '^surfaceview$' 384 264
stop

# glideview: the Glide board's own 640 x 480 screen.
: >"$T/emu.ini"
start glideview.so idlepad.so
window '^Glide 2.x$' >/dev/null
check_picture glideview '^Glide 2.x$' 192 120
stop
grep -qx 'glwidth=640' "$T/emu.ini" || fail "glideview settings not written"

# padreader with the default key map, keys held wherever the focus is.
: >"$T/emu.ini"
start idleview.so padreader.so
window '^emuhost$' >/dev/null
# printed LINE: waits for that line of output.
printed() { wait_in "$T/out" "no line '$1'" -x -e "$1"; }
xdotool keydown x Up
printed "pad 1: 0x11"
xdotool keyup x Up
printed "pad 1: 0x00"
xdotool keydown e n
printed "mat 1: 0x801"
xdotool keyup e n
printed "mat 1: 0x000"
grep -q '^pad 2' "$T/out" && fail "pad 2 changed"
stop
grep -qx 'joy1_a_button=88' "$T/emu.ini" || fail "padreader settings not written"
echo "emuhost under X: all steps passed"
