#!/usr/bin/env bash
# zip_test.sh CMAKE OBJDUMP WINE_RUN ZIP EXAMPLES
# The Windows zip as a user gets it: unpacked into a fresh folder, it holds
# the program folder; no program or library in it needs a DLL that is
# neither the system's nor in the zip (the C and C++ runtimes are linked in);
# and its render tool, run from there in a fresh Wine prefix with nothing
# else installed, plays the examples through each driver.
set -euo pipefail
cmake=$1 objdump=$2 wine_run=$3 zip=$4 examples=$5
work=$(mktemp -d)
export TUNELARK_WINEPREFIX=$work/wineprefix
cleanup() {
  WINEPREFIX=$TUNELARK_WINEPREFIX wineserver -k 2>/dev/null || true
  WINEPREFIX=$TUNELARK_WINEPREFIX wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
folder=$work/unpacked/$(basename "$zip" .zip)
[ -d "$folder" ] || { echo "FAIL: the zip holds no folder $(basename "$folder")"; exit 1; }
for file in tunelark.exe tunelark-render.exe Input/pocketchip.dll Input/fmchip.dll \
            Input/apubridge.dll SNESAPU.DLL unrar.dll Skins/Ember.bmp DSP; do
  [ -e "$folder/$file" ] || fail "no $file in the zip"
done

# What the system has on every machine, and what the zip brings itself.
system='kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll comdlg32.dll comctl32.dll
        winmm.dll msvcrt.dll ddraw.dll ole32.dll oleaut32.dll shlwapi.dll imm32.dll version.dll'
own=$(find "$folder" -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')
while IFS= read -r binary; do
  while read -r name; do
    lower=$(tr 'A-Z' 'a-z' <<<"$name")
    grep -qwx -- "$lower" <<<"$(tr ' ' '\n' <<<"$system" | sed 's/^ *//'; echo "$own")" ||
      fail "${binary#"$folder"/} needs $name, which is not on a plain system"
  done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" -iname '*.exe' -o -iname '*.dll')

# From the unpacked folder, in a prefix made just now.
cd "$folder"
for song in demo.gbs demo.rgm demo.rsn demo.spc; do
  out=$work/$song.wav
  if ! "$wine_run" tunelark-render.exe --seconds 2 --out "Z:${out//\//\\}" \
         "Z:${examples//\//\\}\\$song" >"$work/render.log" 2>&1; then
    fail "tunelark-render.exe from the zip did not play $song: $(tr -d '\r' <"$work/render.log")"
  elif [ "$(stat -c %s "$out")" != $((44 + 2 * 176400)) ]; then
    fail "$song: $(stat -c %s "$out") bytes written"
  else
    echo "played $song from the zip"
  fi
done
[ $status = 0 ] && echo PASS
exit $status
