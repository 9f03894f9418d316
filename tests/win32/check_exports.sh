#!/usr/bin/env bash
# check_exports.sh OBJDUMP DLL "NAMES..." [DLL "NAMES..."]...
# Fails unless each DLL's export table names exactly NAMES (sorted).
set -euo pipefail
objdump=$1
shift
status=0
while [ $# -ge 2 ]; do
  dll=$1 want=$2
  shift 2
  # The name table: "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
  got=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[\s*[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "$(basename "$dll") exports: $got" >&2
    echo "expected: $want" >&2
    status=1
  else
    echo "$(basename "$dll"): $got"
  fi
done
exit $status
