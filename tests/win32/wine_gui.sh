#!/usr/bin/env bash
# For scripts that drive the Windows program under Wine on their own X
# server (tests/common/gui.sh): a Wine prefix of the script's own, cloned
# from the build's prefix, so its wineserver, registry, named objects and
# windows are the script's alone and parallel tests never meet in them.
#
#   source "$(dirname "$0")/wine_gui.sh"   (after gui_scratch)
#   wine_private_prefix WINE_RUN           # WINE_RUN: tools/win32/wine-run.sh
#   wine_run PROGRAM.exe ARGS...           # in that prefix
#   wine_reg ARGS...                       # Wine's reg.exe there

# The build's prefix (TUNELARK_WINEPREFIX) is made once, by wine-run.sh under
# its lock; the clone shares its files by hard links where it can. Wine
# replaces its registry files when it saves them, so the build's stay as
# they were; they are copied all the same, being small.
wine_private_prefix() {
  wine_run_script=$1
  "$wine_run_script" --prefix-only || fail "the build's Wine prefix could not be made"
  local base=${TUNELARK_WINEPREFIX:?names the prefix of the build}
  local prefix=$T/wineprefix
  cp -al "$base" "$prefix" 2>/dev/null || { rm -rf "$prefix"; cp -a "$base" "$prefix"; } ||
    fail "cannot copy the Wine prefix"
  local reg
  for reg in "$prefix"/*.reg; do cp --remove-destination "$base/$(basename "$reg")" "$reg"; done
  export TUNELARK_WINEPREFIX=$prefix WINEPREFIX=$prefix
  # The wave-out device: an ALSA file device, so no sound card is needed.
  export HOME=$T/home
  mkdir -p "$HOME"
  printf 'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' "$T/waveout.raw" \
    > "$HOME/.asoundrc"
  trap wine_cleanup EXIT
}

wine_run() { "$wine_run_script" "$@"; }

wine_reg() {
  WINEPREFIX=$TUNELARK_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine reg "$@"
}

# Before the X server goes: the prefix's programs and its wineserver.
wine_cleanup() {
  local p
  for p in "${gui_pids[@]}" ${pid:-}; do gui_stop "$p"; done
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  gui_cleanup
}
