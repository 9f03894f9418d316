#!/usr/bin/env bash
# Builds the libFuzzer harnesses in their own folder and runs each for a
# bounded time on its seeds and the committed regression corpus.
#
#   tests/fuzz/run_fuzzers.sh [SECONDS_PER_HARNESS]      (default 20)
#
# Environment:
#   FUZZ_BUILD      build folder (default build-fuzz beside this tree)
#   FUZZ_WORKERS    processes per harness (default: nproc)
#   FUZZ_HARNESSES  which harnesses, e.g. "gbs spc" (default: all eight)
#
# What each harness finds stays in FUZZ_BUILD/corpus/<harness>, so a later
# run goes on from there; crashes land in FUZZ_BUILD/artifacts/<harness>/
# and make the script fail. Per harness it prints executions, coverage
# (cov: edges, ft: features) and corpus size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-20}
build=${FUZZ_BUILD:-$root/build-fuzz}
workers=${FUZZ_WORKERS:-$(nproc)}
harnesses=${FUZZ_HARNESSES:-"gbs gym rar spc settings handoff skin profile"}
fixtures=$root/../shared/fixtures

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "run_fuzzers: $tool is missing (Debian: clang, libclang-rt-14-dev)"; exit 1; }
done

flags="-fsanitize=fuzzer-no-link,address,undefined"
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DTUNELARK_FUZZ=ON >/dev/null
# shellcheck disable=SC2046
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' $harnesses) tunelark-skingen

# Seeds are read where they lie: a folder of links per harness.
seed_links() {  # harness, files...
  local dir=$build/seeds/$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  for f in "$@"; do
    [ -f "$f" ] && ln -s "$f" "$dir/$(basename "$f")"
  done
  return 0
}
ex=$root/examples
seed_links gbs "$ex/demo.gbs" "$fixtures"/gbs/*.gbs
seed_links gym "$ex/demo.gym" "$ex/demo.rgm"
seed_links rar "$ex/demo.rgm" "$ex/demo.rsn" "$fixtures"/rar/*.rar
seed_links spc "$ex/demo.spc" "$ex/demo.rsn" "$fixtures"/spc/*.spc
# Skins from our own generator: every palette it knows.
made=$build/seeds-made
mkdir -p "$made"
for palette in default ember; do
  [ -f "$made/$palette.bmp" ] || "$build/tools/skingen/tunelark-skingen" --palette "$palette" --bmp "$made/$palette.bmp"
done
seed_links skin "$made"/*.bmp
for h in settings handoff profile; do seed_links "$h"; done
[ -d "$fixtures" ] || echo "run_fuzzers: $fixtures is absent; fuzzing on our own seeds only"

# Per input: a hostile file may be refused or play noise, never hang. The
# slowest honest inputs (300 GBS frames of memory-bound code through the bus
# handlers) take about 30 s here, with every access instrumented; two
# minutes is a hang. The allocation cap lets a size no machine could give fail the way a real
# allocation failure does, so the drivers' refusal paths are fuzzed too.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
scratch=$(mktemp -d "${FUZZ_TMPDIR:-/dev/shm}/tlfuzz.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch SDL_AUDIODRIVER=dummy GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 DISPLAY=

failed=()
printf '%-9s %10s %8s %8s %8s %8s %s\n' harness executions cpu-s cov ft corpus result
for h in $harnesses; do
  work=$build/corpus/$h logs=$build/logs/$h artifacts=$build/artifacts/$h
  mkdir -p "$work" "$logs" "$artifacts"
  rm -f "$logs"/*.log
  extra=()
  [ -f "$here/dict/$h.dict" ] && extra=(-dict="$here/dict/$h.dict")
  # SDL keeps memory between inputs, so a leak check would follow every
  # input and take two thirds of the time; leaks still show at each job's end.
  [ "$h" = profile ] && extra+=(-detect_leaks=0)
  status=ok
  # CPU time of all the jobs, as the shell counts its waited-for children.
  TIMEFORMAT='%U %S'
  cpu=$( { time (cd "$logs" && "$build/tests/fuzz/fuzz_$h" -max_total_time="$seconds" -jobs="$workers" \
      -workers="$workers" -timeout=120 -rss_limit_mb=3072 -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$artifacts/" "${extra[@]}" "$work" "$here/corpus/$h" "$build/seeds/$h" \
      >/dev/null 2>&1 || touch "$logs/failed") ; } 2>&1 | awk '{printf "%d", $1 + $2}')
  [ -e "$logs/failed" ] && status=FAILED
  rm -f "$logs/failed"
  # Executions summed over the jobs; coverage and corpus as the last status
  # line of the job that got furthest.
  execs=$(cat "$logs"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s+=$1} END {print s+0}')
  best=$(cat "$logs"/fuzz-*.log 2>/dev/null | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' | sort -k4,4n | tail -1)
  read -r _ cov _ ft _ corp <<<"${best:-cov: - ft: - corp: -}"
  # Slow units (over 10 s) are kept for a look but are no finding.
  if ls "$artifacts"/* 2>/dev/null | grep -qv '/slow-unit-'; then status=FAILED; fi
  printf '%-9s %10s %8s %8s %8s %8s %s\n' "$h" "$execs" "$cpu" "$cov" "$ft" "$corp" "$status"
  if [ "$status" != ok ]; then
    failed+=("$h")
    grep -h -A25 -E '==ERROR|==FUZZ CHECK FAILED|runtime error|ALARM|out-of-memory' "$logs"/fuzz-*.log | head -60 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run_fuzzers: findings in ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
echo "run_fuzzers: no findings in $seconds s per harness"
