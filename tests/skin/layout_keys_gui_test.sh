#!/usr/bin/env bash
# The shortcut keys under a layout of another script: with a Russian layout
# active, the letter keys give the commands of the Latin keys in their place,
# in the real program, with the test input driver telling what was played.
set -euo pipefail
bin=$1 testdeck=$2

source "$(dirname "$0")/../common/gui.sh"
gui_need setxkbmap
gui_under_x "$0" "$@"
gui_scratch
export TUNELARK_TESTDRIVER_LOG=$T/calls.log
gui_evidence=("$T/calls.log")
: > "$T/calls.log"

deck=$T/deck
mkdir -p "$deck/Skins"
ln -s "$testdeck/Input" "$deck/Input"
printf 'First|100|440\nSecond|100|550\nThird|100|660\n' > "$T/songs.tst"
calls_pattern='^(Stop|Play [0-9]+|Pause|Resume)$'

(cd "$deck" && exec "$bin" "$T/songs.tst") &
pid=$!
gui_pids+=("$pid")
wid=$(wait_player)
expect "Play 0"

# US first, Russian second, and the Russian group locked: the keys now type
# Cyrillic letters.
setxkbmap -layout us,ru
focus "$wid"
russian() { xdotool key "$1"; }
russian Cyrillic_te; expect Stop "Play 1"      # т is on N: next
russian Cyrillic_em; expect Stop "Play 0"      # м is on V: previous
russian Cyrillic_yeru; expect Stop             # ы is on S: stop
russian Cyrillic_ze; expect Stop "Play 0"      # з is on P: play
xdotool key n; expect Stop "Play 1"   # the Latin key still works
russian Cyrillic_ve                            # в is on D: no shortcut
nothing_more "a key that is no shortcut"

quit_player "$wid" "$pid"
echo "PASS"
