#!/usr/bin/env bash
# The emulator plug-in DLLs export exactly their contract names, undecorated;
# our glide2x.dll exports exactly the published Glide 2.x names (__stdcall,
# _name@argument-bytes), and glideview.dll imports from glide2x.dll only
# names of that list, so any glide2x.dll with the published names serves it.
#   check_binaries.sh OBJDUMP CHECK_EXPORTS EMU_DIR
set -euo pipefail
objdump=$1 check_exports=$2 emu=$3
video="VideoApplyPalette VideoBlit VideoCfg VideoFullscreen VideoInit VideoSetPalette VideoShutdown"
glide="_grBufferClear@12 _grBufferSwap@4 _grChromakeyMode@4 _grColorCombine@20 _grConstantColorValue@4
_grCullMode@4 _grDisableAllEffects@0 _grDitherMode@4 _grGlideInit@0 _grGlideShutdown@0 _grLfbLock@24
_grLfbUnlock@8 _grRenderBuffer@4 _grSstQueryBoards@4 _grSstQueryHardware@4 _grSstSelect@4 _grSstWinClose@0
_grSstWinOpen@28"
glide=$(echo $glide | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
"$check_exports" "$objdump" \
  "$emu/surfaceview.dll" "$video" "$emu/glideview.dll" "$video" "$emu/idleview.dll" "$video" \
  "$emu/padreader.dll" "InputCfg InputInit InputReadJoystick InputReadPowerPad InputShutdown" \
  "$emu/idlepad.dll" "InputCfg InputInit InputReadJoystick InputShutdown" \
  "$emu/glide2x.dll" "$glide"

# The import table: "DLL Name: x.dll", then "vma hint name" lines up to a
# blank line. glideview calls every one of the eighteen.
imports=$("$objdump" -p "$emu/glideview.dll" |
  sed -n '/DLL Name: glide2x.dll/,/^\s*$/p' | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' |
  sort | tr '\n' ' ' | sed 's/ $//')
if [ "$imports" != "$glide" ]; then
  echo "glideview.dll imports from glide2x.dll: $imports" >&2
  echo "expected: $glide" >&2
  exit 1
fi
echo "glideview.dll imports from glide2x.dll: $imports"
# And none of them under a name of mingw's own decoration (no underscore).
if "$objdump" -p "$emu/glideview.dll" | grep -qE '^\s+[0-9a-f]+\s+[0-9]+\s+gr[A-Z]'; then
  echo "glideview.dll imports an undecorated Glide name" >&2
  exit 1
fi
