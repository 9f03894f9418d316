#!/usr/bin/env bash
# export_compare.sh LINUX_DECK WINE_RUN WINDOWS_RENDER SECONDS FILE...
# Renders the first SECONDS of every song of each FILE (a folder: each file
# in it) with the Linux render tool of LINUX_DECK and with the Windows one
# under Wine (WINE_RUN), and fails unless every pair of WAV files is the same
# byte for byte. A FILE that the
# Linux tool plays nothing of must be refused by the Windows tool too.
# The songs each tool lists (titles, lengths) must be the same as well.
# A FILE written "LINUX,WINDOWS|FILE" is played with the plug-ins of those
# two folders. Exit 77 (skipped) when LINUX_DECK is not given.
set -euo pipefail
linux_deck=$1 wine_run=$2 windows_render=$3 seconds=$4
shift 4
if [ -z "$linux_deck" ] || [ ! -x "$linux_deck/tunelark-render" ]; then
  echo "SKIP: no Linux deck to compare with (configure with -DTUNELARK_LINUX_DECK=.../build/deck)"
  exit 77
fi
linux_render=$linux_deck/tunelark-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A path of this machine as the Windows program sees it (drive Z: is /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Folders stand for the files in them and below, in name order.
files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$arg" -type f | LC_ALL=C sort)
  else
    files+=("$arg")
  fi
done

status=0 same=0
for file in "${files[@]}"; do
  # "LINUX,WINDOWS|FILE" plays FILE with the plug-ins of those two folders
  # (test decks) in place of the program folders' own.
  plugins_linux=() plugins_windows=()
  if [[ $file == *'|'* ]]; then
    decks=${file%%|*} file=${file#*|}
    plugins_linux=(--plugins "${decks%%,*}")
    plugins_windows=(--plugins "$(windows_path "${decks#*,}")")
  fi
  if [ ! -e "$file" ]; then
    echo "SKIP: $file is not there"
    continue
  fi
  if ! list=$("$linux_render" "${plugins_linux[@]}" --list "$file" 2>&1); then
    # Refused the same way: the same message, each naming the file its way.
    windows_file=$(windows_path "$file")
    if refused=$("$wine_run" "$windows_render" "${plugins_windows[@]}" --list "$windows_file" 2>&1); then
      echo "FAIL: $file: the Linux tool refuses it ($list), the Windows one does not"
      status=1
      continue
    fi
    refused=${refused//$'\r'/}  # the C runtime's text mode ends lines with CR LF
    if [ "${refused//"$windows_file"/FILE}" != "${list//"$file"/FILE}" ]; then
      echo "FAIL: $file: refused as \"$list\" on Linux but as \"$refused\" on Windows"
      status=1
    else
      echo "both refuse $file"
    fi
    continue
  fi
  songs=$(grep -c '^ *[0-9][0-9]*\. ' <<<"$list" || true)
  # The same playlist: titles and lengths as each driver read them.
  windows_list=$("$wine_run" "$windows_render" "${plugins_windows[@]}" --list "$(windows_path "$file")" 2>&1 |
                 tr -d '\r') || true
  if [ "$windows_list" != "$list" ]; then
    echo "FAIL: $file: the Linux tool lists"
    echo "$list"
    echo "and the Windows one"
    echo "$windows_list"
    status=1
  fi
  for ((track = 1; track <= songs; ++track)); do
    "$linux_render" "${plugins_linux[@]}" --track "$track" --seconds "$seconds" \
      --out "$work/linux.wav" "$file" 2>"$work/linux.log" ||
      { echo "FAIL: $file song $track: the Linux tool failed"; cat "$work/linux.log"; status=1; continue; }
    rm -f "$work/windows.wav"
    "$wine_run" "$windows_render" "${plugins_windows[@]}" --track "$track" --seconds "$seconds" \
      --out "$(windows_path "$work/windows.wav")" "$(windows_path "$file")" 2>"$work/windows.log" ||
      { echo "FAIL: $file song $track: the Windows tool failed"; cat "$work/windows.log"; status=1; continue; }
    # What they print (the messages of plug-ins that do not load, the file
    # written) is the same too, each naming files its own way.
    printed_linux=$(<"$work/linux.log")
    printed_windows=$(tr -d '\r' <"$work/windows.log")
    printed_linux=${printed_linux//.so/.dll}  # the plug-ins' names, each platform's way
    printed_linux=${printed_linux//"$work/linux.wav"/OUT}
    printed_linux=${printed_linux//"$file"/FILE}
    printed_windows=${printed_windows//"$(windows_path "$work/windows.wav")"/OUT}
    printed_windows=${printed_windows//"$(windows_path "$file")"/FILE}
    if [ "$printed_linux" != "$printed_windows" ]; then
      echo "FAIL: $file song $track: the Linux tool printed"
      echo "$printed_linux"
      echo "and the Windows one"
      echo "$printed_windows"
      status=1
    fi
    if cmp -s "$work/linux.wav" "$work/windows.wav"; then
      echo "same: $file song $track ($(stat -c %s "$work/linux.wav") bytes)"
      same=$((same + 1))
    else
      echo "FAIL: $file song $track: the exports differ ($(cmp "$work/linux.wav" "$work/windows.wav" 2>&1 || true))"
      status=1
    fi
  done
done
echo "$same songs the same on both"
exit $status
