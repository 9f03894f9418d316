#!/usr/bin/env bash
# Runs a Windows test program that opens windows under Wine on a virtual X
# server of its own, in a clone of the build's Wine prefix.
#   wine_gui_run.sh WINE_RUN PROGRAM.exe ARGS...
set -euo pipefail
wine_run_script=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../common/gui.sh"
gui_under_x "$0" "$wine_run_script" "$@"
gui_scratch
source "$here/../../win32/wine_gui.sh"
wine_private_prefix "$wine_run_script"
wine_run "$@"
