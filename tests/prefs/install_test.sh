#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix: the desktop entry's
# program and its icon, in every size, are where the entry names them.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$T/usr" > "$T/install.log" 2>&1 ||
  { cat "$T/install.log"; fail "cmake --install"; }
entry=$T/usr/share/applications/tunelark-deck.desktop
[ -f "$entry" ] || fail "no desktop entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_path=$(sed -n 's/^Exec=\([^ ]*\) .*/\1/p' "$entry")
[ "$icon" = tunelark-deck ] || fail "the entry names the icon '$icon'"
# The entry names the launcher by the prefix it was configured for.
launcher=$T/usr/bin/$(basename "$exec_path")
[ -x "$launcher" ] || fail "no launcher $launcher for Exec=$exec_path"

# PNG width and height, big-endian at bytes 16 and 20.
png_side() { od -An -tu1 -j"$2" -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
for size in 16 32 48 256; do
  file=$T/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$file" ] || fail "no $file"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
  [ "$(png_side "$file" 16)x$(png_side "$file" 20)" = "${size}x${size}" ] ||
    fail "$file is $(png_side "$file" 16)x$(png_side "$file" 20)"
done
echo "install: the desktop entry's launcher and icon are in place"
