#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine, on a virtual X
# server of its own and in a Wine prefix of its own (tests/win32/wine_gui.sh).
#   gui_exec.sh WINE_RUN PROGRAM.exe ARGS...
set -uo pipefail
source "$(dirname "$0")/../common/gui.sh"
gui_under_x "$0" "$@"
gui_scratch
source "$(dirname "$0")/wine_gui.sh"
wine_private_prefix "$1"
shift
wine_run "$@"
