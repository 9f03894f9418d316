#!/usr/bin/env bash
# Sets up, builds and starts the player on a file (default: a bundled
# example). The player finds its plug-ins under the folder it starts in, so
# the file is made absolute before changing into the program folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
file="${1:-}"
if [ -z "$file" ]; then
  if [ -f "$here/examples/demo.gbs" ]; then file="$here/examples/demo.gbs"
  else file="$here/examples/tones.tst"; fi
fi
case "$file" in /*) ;; *) file="$PWD/$file" ;; esac

"$here/setup.sh"
cmake -G Ninja -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)"

# Test-tone files (.tst) are played by the test driver of the test deck.
deck="$here/build/deck"
case "$file" in *.tst) deck="$here/build/testdeck" ;; esac
cd "$deck"
exec "$here/build/deck/tunelark" "$file"
