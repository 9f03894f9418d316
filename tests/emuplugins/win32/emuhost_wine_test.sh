#!/usr/bin/env bash
# emuhost.exe with the real DLLs under Wine on a virtual X server of its own:
# the test picture through surfaceview in the window and through glideview
# on our Glide stand-in, read back from the screen and kept as screenshots;
# padreader's masks while xdotool holds keys; the ini file written back with
# the host's other sections and comments. With "fullscreen", surfaceview in
# a display mode of its own (run on a 640 x 480 screen: Wine offers only the
# screen's own size).
#   emuhost_wine_test.sh WINE_RUN EMU_DIR X11SHOT ARTIFACT_DIR [fullscreen]
set -euo pipefail
wine_run_script=$1 emu=$2 shot=$3 artifacts=$4 part=${5:-window}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../common/gui.sh"
gui_under_x "$0" "$@"
mkdir -p "$artifacts"
gui_scratch
source "$here/../../win32/wine_gui.sh"
wine_private_prefix "$wine_run_script"
# Keys held when the test stops must not stay down for the next one.
trap 'xdotool keyup x Up e n 2>/dev/null || true; wine_cleanup' EXIT
gui_evidence=("$T/out")
ini=$T/emu.ini

# start VIDEO INPUT: emuhost in the background (paths as Wine sees them),
# its output in $T/out; wid is its window.
start() {
  wine_run "$emu/emuhost.exe" --ini "Z:$ini" "Z:$emu/$1" "Z:$emu/$2" >"$T/out" 2>&1 &
  pid=$!
  wid=$(wait_window "emuhost's window" --name '^emuhost$')
}
# printed LINE: waits for that line of emuhost's output.
printed() {
  local deadline=$((SECONDS + 20))
  until tr -d '\r' <"$T/out" | grep -qx -- "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no line '$1'"
    sleep 0.05
  done
}
# Esc at emuhost's window ends it, after both plug-ins' shutdowns.
stop() {
  focus "$wid"
  xdotool key Escape
  wait_exit "$pid" "Esc"
  pid=""
}
# The client area's top left on the screen, as emuhost reports it: "X Y".
client_origin() {
  local line deadline=$((SECONDS + 20))
  until line=$(tr -d '\r' <"$T/out" | grep -m1 '^emuhost: client area at [0-9]*,[0-9]*$'); do
    [ "$SECONDS" -lt "$deadline" ] || fail "emuhost did not say where its client area is"
    sleep 0.05
  done
  line=${line##* }
  echo "${line%,*} ${line#*,}"
}

# check_picture NAME X0 Y0: a screenshot of the screen, then its pixels
# against the test picture drawn with its top left corner at X0,Y0.
check_picture() {
  local name=$1 x0=$2 y0=$3 points=() want=() i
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
  until got=$("$shot" "$artifacts/$name.png" "${points[@]}" 2>&1); [ "$got"$'\n' = "$expected" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$name: pixels differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"
    sleep 0.2
  done
  # The square moves: a moment later the picture is another.
  deadline=$((SECONDS + 20))
  until "$shot" "$T/later.png" >/dev/null && ! cmp -s "$artifacts/$name.png" "$T/later.png"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$name: the picture does not move"
    sleep 0.2
  done
  echo "$name: the test picture at $x0,$y0 of the screen"
}

if [ "$part" = fullscreen ]; then
  # surfaceview full screen: the only mode Wine lists is the screen's own,
  # 640 x 480, so the frame lands at 192,120 of the screen.
  printf '[surfaceview]\nfullscreen=1\n' >"$ini"
  start surfaceview.dll idlepad.dll
  printed "emuhost: video full screen: 1"
  check_picture surfaceview-fullscreen 192 120
  stop
  tr -d '\r' <"$ini" | grep -qx 'fullscreen=1' || fail "surfaceview settings not written"
  echo "emuhost under Wine, full screen: all steps passed"
  exit 0
fi

# surfaceview, windowed: 1:1 in the middle of emuhost's 640 x 480 client
# area, which keeps its place and size. The ini file has the host's own
# section and comments, which stay.
cat >"$ini" <<'INI'
; the host's own settings
[host]
speed=2
[surfaceview]
fullscreen=0
; picked by hand
INI
start surfaceview.dll idlepad.dll
printed "emuhost: video full screen: 0"
read -r ox oy < <(client_origin)
check_picture surfaceview-windowed $((ox + 192)) $((oy + 120))
stop
tr -d '\r' <"$ini" >"$T/ini.txt"
for line in '; the host'"'"'s own settings' '[host]' 'speed=2' '[surfaceview]' 'fullscreen=0' '; picked by hand' \
            'video_mode=0' 'usermode=0' 'userbpp=32' 'userw=640' 'userh=480'; do
  grep -qxF -- "$line" "$T/ini.txt" || fail "the ini file lacks '$line':"$'\n'"$(cat "$T/ini.txt")"
done
[ "$(grep -c '^\[' "$T/ini.txt")" = 2 ] || fail "sections added or lost:"$'\n'"$(cat "$T/ini.txt")"
echo "surfaceview: settings written back, the host's section and comments kept"

# glideview on our stand-in: the Glide board's own 640 x 480 screen, a
# window at the top left of the desktop.
: >"$ini"
start glideview.dll idlepad.dll
printed "emuhost: video full screen: 1"
wait_window "the Glide screen" --name '^Glide 2.x$' >/dev/null
check_picture glideview 192 120
stop
tr -d '\r' <"$ini" | grep -qx 'glwidth=640' || fail "glideview settings not written"

# padreader with the default key map. Wine passes keys to a program only
# while one of its windows has the focus (Windows reads them wherever it is).
: >"$ini"
start idleview.dll padreader.dll
focus "$wid"
xdotool keydown x Up
printed "pad 1: 0x11"
xdotool keyup x Up
printed "pad 1: 0x00"
xdotool keydown e n
printed "mat 1: 0x801"
xdotool keyup e n
printed "mat 1: 0x000"
# A tap between two polls is still seen: the pressed-since-last-query bit.
xdotool key z
printed "pad 1: 0x02"
tr -d '\r' <"$T/out" | grep -q '^pad 2' && fail "pad 2 changed"
stop
[ "$(tr -d '\r' <"$ini" | grep -c '^\(joy\|pad\)[0-9]_.*=')" = 62 ] || fail "padreader did not write its 62 keys"
tr -d '\r' <"$ini" | grep -qx 'joy1_a_button=88' || fail "padreader settings not written"
echo "emuhost under Wine: all steps passed"
