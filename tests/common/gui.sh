#!/usr/bin/env bash
# Shared by the scripts that drive real windows with xdotool: a virtual X
# server of the script's own, a scratch folder, failing with the evidence,
# waiting on the call log of the test plug-ins, and window look-ups that
# survive windows coming and going (menus, dialogs, a program ending).
#
#   source "$(dirname "$0")/../common/gui.sh"
#   gui_under_x "$0" "$@"      # re-runs the script under its own X server
#   gui_scratch                # $T, removed at exit with the pids in gui_pids
#
# Executed rather than sourced, it runs a command under such a server:
#   gui.sh COMMAND ARGS...

# Tools every script needs; a missing one skips the test (77), except in CI.
gui_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool missing"
      [ "${CI:-}" = true ] && exit 1 || exit 77
    fi
  done
}

# gui_exec_under_x COMMAND ARGS...: an Xvfb that picks a free display itself
# (-displayfd), so parallel tests never race for a number, reachable only
# with a cookie of its own; never the user's display, since tests press keys.
gui_exec_under_x() {
  gui_need Xvfb xdotool xwininfo mcookie
  local dir cookie i number status=0
  dir=$(mktemp -d)
  cookie=$(mcookie)
  {
    # One authority entry of any address and display number.
    printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'
    for i in $(seq 0 2 30); do printf "\\x${cookie:$i:2}"; done
  } > "$dir/auth"
  Xvfb -displayfd 5 -auth "$dir/auth" -nolisten tcp -noreset \
    -screen 0 "${GUI_SCREEN:-1024x768x24}" 5>"$dir/display" 2>"$dir/xvfb.log" &
  local server=$!
  for _ in $(seq 300); do
    [ -s "$dir/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  number=$(tr -dc 0-9 < "$dir/display")
  if [ -z "$number" ]; then
    echo "FAIL: the virtual X server did not start"; cat "$dir/xvfb.log"
    kill "$server" 2>/dev/null; rm -rf "$dir"; exit 1
  fi
  DISPLAY=:$number XAUTHORITY=$dir/auth TUNELARK_GUI_X=1 "$@" || status=$?
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
  return "$status"
}

# gui_under_x SCRIPT ARGS...: unless already under our own server, runs the
# script again under one and exits with its status.
gui_under_x() {
  [ -n "${TUNELARK_GUI_X:-}" ] && return 0
  local status=0
  gui_exec_under_x "$@" || status=$?
  exit "$status"
}

# The scratch folder $T and the environment of a program under test: its
# settings there, the X11 backend, no desktop services, the dummy sound card.
# TUNELARK_PRIVATE_BUS: the test runs on a session bus of its own.
gui_pids=()
gui_scratch() {
  T=$(mktemp -d)
  trap gui_cleanup EXIT
  export XDG_CONFIG_HOME=$T/config TMPDIR=$T GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
  export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  # No desktop's session bus: a test that wants one starts its own.
  [ -n "${TUNELARK_PRIVATE_BUS:-}" ] || unset DBUS_SESSION_BUS_ADDRESS
}
# gui_stop PID: asks a process to end, and ends it after 10 s.
gui_stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
gui_cleanup() {
  local p
  for p in "${gui_pids[@]}" ${pid:-}; do gui_stop "$p"; done
  [ -n "${T:-}" ] && rm -rf "$T"
}

# fail TEXT: says why, then what the script names in gui_evidence (files
# to show: the call log, a trace); on stderr, so that a failure inside
# $(...) is seen too.
gui_evidence=()
fail() {
  local f
  {
    echo "FAIL: $*"
    for f in "${gui_evidence[@]}"; do
      [ -f "$f" ] && { echo "--- $(basename "$f"):"; tail -n 60 "$f"; }
    done
  } >&2
  exit 1
}

# The call log of the test plug-ins: the script defines calls_pattern (an
# extended regular expression of the lines that count). expect LINE...
# waits until exactly these lines follow the mark; nothing_more WHAT checks
# that none came after it.
calls_pattern='^(Stop|Play [0-9]+|AddToPlaylist .*|NewSong .*)$'
calls_log() { echo "${TUNELARK_TESTDRIVER_LOG:-$T/calls.log}"; }
calls() { grep -E "$calls_pattern" "$(calls_log)" || true; }
mark=0
expect() {
  local want got deadline=$((SECONDS + ${expect_seconds:-10}))
  want=$(printf '%s\n' "$@")
  while :; do
    got=$(calls | tail -n +$((mark + 1)))
    [ "$got" = "$want" ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "expected [$want] got [$got]"
    sleep 0.05
  done
  mark=$(calls | wc -l)
}
nothing_more() {
  sleep 0.5
  [ "$(calls | wc -l)" -eq "$mark" ] ||
    fail "unexpected calls after $1: $(calls | tail -n +$((mark + 1)) | tr '\n' ' ')"
}

# wait_in FILE MESSAGE GREP-ARGS...: waits until grep finds them in FILE
# (output another process writes when it gets round to it), failing with
# MESSAGE after 20 s.
wait_in() {
  local file=$1 message=$2 deadline=$((SECONDS + 20))
  shift 2
  until grep -q "$@" "$file"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$message"
    sleep 0.05
  done
}

# x_search ARGS...: xdotool search without --sync. A window that vanishes
# while xdotool walks the tree ends it with an X error (BadWindow); that
# walk is simply made again.
x_search() {
  local out
  for _ in $(seq 20); do
    out=$(xdotool search "$@" 2>&1) || true
    grep -q 'X Error' <<< "$out" || break
    sleep 0.02
  done
  grep -E '^[0-9]+$' <<< "$out" || true
}
# viewable WID: the window exists and is mapped and viewable now.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# wait_window WHAT SEARCH-ARGS...: the first viewable window that the search
# finds, within the time limit (gui_wait_seconds, 20 s).
wait_window() {
  local what=$1 w deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  shift
  while :; do
    for w in $(x_search --onlyvisible "$@"); do
      viewable "$w" && { echo "$w"; return 0; }
    done
    [ "$SECONDS" -lt "$deadline" ] || fail "no window: $what"
    sleep 0.05
  done
}
# wait_gone WHAT SEARCH-ARGS...: until no viewable window matches.
wait_gone() {
  local what=$1 w deadline=$((SECONDS + ${gui_wait_seconds:-20})) left
  shift
  while :; do
    left=""
    for w in $(x_search --onlyvisible "$@"); do viewable "$w" && left=$w; done
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$what stayed open"
    sleep 0.05
  done
}
# The player's main window.
wait_player() { wait_window "the player's window" --classname '^TunelarkPlayerWnd$'; }

# window_name WID, geometry WID: empty when the window has just gone.
window_name() { xdotool getwindowname "$1" 2>/dev/null || true; }
geometry() { xdotool getwindowgeometry "$1" 2>/dev/null || true; }
# wait_geometry WID TEXT: until xdotool's geometry of the window shows TEXT.
wait_geometry() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until geometry "$1" | grep -q "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "window never showed '$2': $(geometry "$1" | tr '\n' ' ')"
    sleep 0.05
  done
}

# focus WID: a window just mapped may refuse the focus for a moment.
focus() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  until viewable "$1" && xdotool windowfocus --sync "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "cannot focus window $1"
    sleep 0.1
  done
}

# wait_exit PID WHAT: the process ends within the time limit with status 0.
wait_exit() {
  timeout "${gui_wait_seconds:-20}" tail --pid="$1" -f /dev/null || fail "$2 did not end the program"
  wait "$1" || fail "$2: exit status $?"
}

# screenshot WID FILE: the window's picture through the screenshot tool the
# script names in screenshot_tool.
screenshot() { "$screenshot_tool" --window "$1" "$2" || fail "screenshot of window $1"; }

# quit_player WID PID: Esc at the player's window until the program has
# ended, which it does on the first press that arrives. Keys reach a GTK
# window only while it holds the keyboard focus (synthetic key events to a
# window are not read), and a window just back from a dialog or message box
# may not hold it yet, or lose it again as the dialog goes: the focus is
# given each time. Its exit status must be 0.
quit_player() {
  local deadline=$((SECONDS + ${gui_wait_seconds:-20}))
  while kill -0 "$2" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "Esc did not end the program"
    if viewable "$1" && xdotool windowfocus --sync "$1" 2>/dev/null; then
      xdotool key Escape 2>/dev/null || true
    fi
    sleep 0.5
  done
  wait "$2" || fail "Esc: exit status $?"
}

# Lets a few frames (33 ms each) pass, so a window shows its new state.
frames() { sleep 0.4; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  gui_exec_under_x "$@"
fi
