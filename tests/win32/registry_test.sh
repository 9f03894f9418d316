#!/usr/bin/env bash
# registry_test.sh WINE_RUN REGISTRY_PROBE.exe
# The settings in the registry as the system sees them: what the program's
# settings code writes, read with Wine's reg.exe (the value names, binary
# 4-byte values, strings with their NUL counted, the driver's subkey), and
# what reg.exe writes, read back by the program's code. In a copy of the
# build's Wine prefix, so no other test sees these settings.
set -euo pipefail
wine_run=$1 probe=$2
"$wine_run" --prefix-only
work=$(mktemp -d)
export TUNELARK_WINEPREFIX=$work/wineprefix WINEPREFIX=$work/wineprefix
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
base=${TUNELARK_TESTS_WINEPREFIX:?names the build\'s prefix}
cp -al "$base" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -a "$base" "$WINEPREFIX"; }
# Wine replaces its registry files when it saves them; copies all the same.
for reg in "$WINEPREFIX"/*.reg; do cp --remove-destination "$base/$(basename "$reg")" "$reg"; done

status=0
fail() { echo "FAIL: $*"; status=1; }
# Wine's reg.exe, its lines without CR, its status kept (it prints its
# errors on stdout).
reg() {
  local out rc=0
  out=$(WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine reg "$@" 2>/dev/null) || rc=$?
  printf '%s\n' "${out//$'\r'/}"
  return $rc
}
key='HKLM\Software\Tunelark Deck'

if reg query "$key" >/dev/null; then fail "the copied prefix has settings already"; fi
"$wine_run" "$probe" save || fail "the probe could not save"

# reg query prints "    NAME    TYPE    DATA" for each value.
shown=$(reg query "$key")
echo "$shown"
for want in 'WorkingDirectory REG_SZ C:\Music\Game Boy\' 'SkinName REG_SZ Ember.bmp' \
            'Top REG_BINARY 01000000' 'WindowX REG_BINARY ECFFFFFF' 'WindowY REG_BINARY 2C010000' \
            'Volume REG_BINARY 4B000000' 'Visualization REG_BINARY 03000000' \
            'MiniMode REG_BINARY 01000000'; do
  read -r name type data <<<"$want"
  grep -Fqx "    $name    $type    $data" <<<"$shown" || fail "no \"$want\" in $key"
done
reg query "$key\\Input\\GBS" | grep -Fqx '    Toggles    REG_BINARY    0B000000' ||
  fail "no binary Toggles in the driver's subkey"

# The sizes as stored: each string with its NUL, each number 4 bytes.
sizes=$("$wine_run" "$probe" sizes | tr -d '\r')
for want in 'WorkingDirectory 1 19' 'SkinName 1 10' 'Top 3 4' 'Volume 3 4' 'MiniMode 3 4'; do
  grep -Fqx "$want" <<<"$sizes" || fail "stored sizes: no \"$want\" in: $(tr '\n' ' ' <<<"$sizes")"
done

# Written by reg.exe, read by the program: a value of another type than the
# program's keeps the default (Visualization as a DWORD), a missing one too.
reg add "$key" /v Volume /t REG_BINARY /d 1e000000 /f >/dev/null
reg add "$key" /v SkinName /t REG_SZ /d 'Harbor.bmp' /f >/dev/null
reg add "$key" /v Visualization /t REG_DWORD /d 1 /f >/dev/null
reg delete "$key" /v Top /f >/dev/null
loaded=$("$wine_run" "$probe" load | tr -d '\r')
for want in 'WorkingDirectory=C:\Music\Game Boy\' SkinName=Harbor.bmp Top=0 WindowX=-20 WindowY=300 \
            Volume=30 Visualization=2 MiniMode=1 Toggles=11; do
  grep -Fqx "$want" <<<"$loaded" || fail "read back: no \"$want\" in: $(tr '\n' ' ' <<<"$loaded")"
done
[ $status = 0 ] && echo "PASS"
exit $status
