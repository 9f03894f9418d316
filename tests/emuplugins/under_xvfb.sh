#!/usr/bin/env bash
# Runs a command under a virtual X server of its own with a 24-bit
# 1024 x 768 screen, never on the user's display (the tests press keys).
# Exits 77 (skipped) when the tools are missing, unless CI=true.
#   under_xvfb.sh COMMAND ARGS...
set -euo pipefail
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool missing"
    [ "${CI:-}" = true ] && exit 1 || exit 77
  fi
done
exec xvfb-run -a -n $((100 + $$ % 5000)) -s "-screen 0 1024x768x24" "$@"
