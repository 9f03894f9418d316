#!/usr/bin/env bash
# Packs PNG pictures into one Windows icon file, each picture an entry of
# its own kept as PNG (Windows reads PNG entries in icons).
#   tools/win32/icopack.sh OUT.ico IMAGE.png...
set -euo pipefail
out=$1
shift
[ $# -gt 0 ] || { echo "usage: icopack.sh OUT.ico IMAGE.png..." >&2; exit 2; }

# le16 N, le32 N: little-endian bytes.
byte() { printf "\\x$(printf %02x "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
# be32 FILE OFFSET: a big-endian word of the file.
be32() { od -An -tu1 -j "$2" -N 4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
  le16 0; le16 1; le16 $#          # reserved, type 1 (icon), entries
  offset=$((6 + 16 * $#))
  for png in "$@"; do
    [ "$(od -An -tx1 -N 8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      { echo "icopack.sh: $png is not a PNG file" >&2; exit 1; }
    width=$(be32 "$png" 16) height=$(be32 "$png" 20) size=$(stat -c %s "$png")
    if [ "$width" -gt 256 ] || [ "$height" -gt 256 ]; then
      echo "icopack.sh: $png is larger than 256 x 256" >&2; exit 1
    fi
    byte $((width & 255)); byte $((height & 255))   # 256 is written as 0
    byte 0; byte 0                                   # no palette, reserved
    le16 1; le16 32                                  # planes, bits per pixel
    le32 "$size"; le32 "$offset"
    offset=$((offset + size))
  done
  cat "$@"
} > "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
