#!/usr/bin/env bash
# The whole test run: set-up, then a normal build and an address + undefined
# behaviour sanitizer build from scratch, each running every suite, then the
# audio ring's concurrency tests under the thread sanitizer, then a short run
# of every fuzzer, and last the 32-bit Windows cross build with its suites
# under Wine.
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh

jobs=$(nproc)
start=$(date +%s)

# Each stage's wall-clock time, printed together at the end.
stage_name="" stage_start=$start timings=""
stage() {  # ends the stage that runs and starts the next one (none for "")
  local now
  now=$(date +%s)
  if [ -n "$stage_name" ]; then timings+="  $stage_name: $(( now - stage_start )) s"$'\n'; fi
  stage_name=$1 stage_start=$now
  if [ -n "$1" ]; then echo "== $1"; fi
}

run_build() {  # folder, sanitizer, build targets ("all" for everything), ctest arguments...
  local dir=$1 sanitize=$2 targets=$3
  shift 3
  local options=(-DCMAKE_BUILD_TYPE=Release)
  if [ -n "$sanitize" ]; then
    # Sanitizer builds: light optimisation and line tables only, no benchmarks.
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DTUNELARK_BENCHMARKS=OFF)
  fi
  rm -rf "$dir"
  cmake -G Ninja -S . -B "$dir" "${options[@]}" -DTUNELARK_SANITIZE="$sanitize" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $targets
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 --no-tests=error "$@")
}

stage "normal build"
run_build build "" all
stage "address + undefined behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  run_build build-asan address all
stage "thread sanitizer (audio ring)"
TSAN_OPTIONS=halt_on_error=1 run_build build-tsan thread "audio_ring_concurrency_test gb_toggles_test" -L tsan

stage "fuzzers (a short run of each on its corpus)"
tests/fuzz/run_fuzzers.sh 20

stage "windows build and tests under wine"
# The 32-bit Windows cross build, its suites run under Wine in a prefix of the
# build folder's own. The libarchive built for it (_deps) is kept between runs.
if [ -d build-win32 ]; then
  find build-win32 -mindepth 1 -maxdepth 1 ! -name _deps -exec rm -rf {} +
fi
# Its render tool's exports are compared with the normal build's (build/deck).
cmake -G Ninja -S . -B build-win32 --toolchain cmake/toolchain-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTUNELARK_LINUX_DECK="$PWD/build/deck" >/dev/null
cmake --build build-win32 -j "$jobs"
(cd build-win32 && ctest -j "$jobs" --output-on-failure --timeout 600 --no-tests=error)
# Wine's server outlives the last program by a few seconds; nothing is left behind.
WINEPREFIX="$PWD/build-win32/wineprefix" wineserver -w
stage ""

printf '%s' "$timings"
echo "check: all suites passed in $(( $(date +%s) - start )) s"
