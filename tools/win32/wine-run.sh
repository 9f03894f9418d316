#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in the build's own
# prefix: TUNELARK_WINEPREFIX, else wineprefix/ in the current folder.
#   tools/win32/wine-run.sh PROGRAM.exe ARGS...
#   tools/win32/wine-run.sh --prefix-only   (makes the prefix, runs nothing)
set -euo pipefail
export WINEPREFIX=${TUNELARK_WINEPREFIX:-$PWD/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
# No .NET or HTML engine: Wine would offer to download them. A test may add
# its own (TUNELARK_WINEDLLOVERRIDES, ddraw=d say).
export WINEDLLOVERRIDES="mscoree,mshtml=${TUNELARK_WINEDLLOVERRIDES:+;$TUNELARK_WINEDLLOVERRIDES}"

# Test programs start in parallel; the first one makes the prefix while the
# others wait, so none runs in a half-made one.
if [ ! -f "$WINEPREFIX/.tunelark-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.tunelark-ready" ]; then
    if ! wineboot --init >"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi
    # Windows are placed where the program puts them, with no window
    # manager's frame: the program draws its own.
    if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi
    # Wave-out through ALSA even where a sound server runs: the tests give
    # ALSA a file device in their own HOME and read what was played there.
    if ! wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >>"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi
    wineserver -w
    touch "$WINEPREFIX/.tunelark-ready"
  fi
  flock -u 9
  exec 9>&-
fi
[ "${1:-}" = --prefix-only ] && exit 0
exec wine "$@"
