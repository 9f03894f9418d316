#!/usr/bin/env bash
# A GBS module with a track list beside it, in the real player with the real
# pocketchip: the rows show the list's titles and times in its order, and the
# player moves on to the next row when a song's time is up.
#   tracklist_gui_test.sh DECK MODULE SCREENSHOT ARTIFACTS
set -euo pipefail
deck=$1 module=$2 shot=$3 artifacts=$4

source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
export TUNELARK_PLAYBACK_TRACE=$T/trace.log
gui_evidence=("$T/trace.log")
screenshot_tool=$shot
mkdir -p "$artifacts"
: > "$T/trace.log"
cp -L "$module" "$T/demo.gbs"
cat > "$T/demo.m3u" <<'LIST'
# short lengths, so the test sees the player move on
demo.gbs::GBS,3,Tuning Fork,0:02,,1
demo.gbs::GBS,$00,March,3,,
demo.gbs::GBS,2,Starfield,1:40:00,,5
LIST

plays() { grep '^play ' "$T/trace.log" | cut -d' ' -f2 | paste -sd' ' -; }
# wait_plays SONGS: until the trace has started exactly these songs.
wait_plays() {
  local deadline=$((SECONDS + 40))
  until [ "$(plays)" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "songs started: [$(plays)], not [$1]"
    sleep 0.1
  done
}

cd "$deck"
./tunelark "$T/demo.gbs" &
pid=$!
wid=$(wait_player)
wait_plays "2"
started=$SECONDS
xdotool mousemove 600 600
frames
screenshot "$wid" "$artifacts/tracklist.png"
# Tuning Fork's 3 s (2 and a fade of 1), then March's 3 s, then Starfield,
# 100 minutes and more: it stays.
wait_plays "2 0"
[ $((SECONDS - started)) -ge 3 ] || fail "moved on before the first song's 3 s"
wait_plays "2 0 1"
[ $((SECONDS - started)) -ge 6 ] || fail "moved on before the second song's 3 s"
frames
screenshot "$wid" "$artifacts/tracklist-third.png"
quit_player "$wid" "$pid"
pid=""
echo "track list GUI: all steps passed; screenshots in $artifacts"
