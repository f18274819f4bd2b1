#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) into build-fuzz/
# and runs each one for SECONDS (default 10) on a copy of its seed corpus in tests/fuzz/corpus/.
# A crash, leak or sanitizer report stops the script with the fuzzer's output and the input that failed.
#
#   ./scripts/fuzz.sh            # short run of every target (the test command does this)
#   ./scripts/fuzz.sh 600        # ten minutes each
#   ./scripts/fuzz.sh 600 NAME   # only fuzz_NAME
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-10}"
only="${2:-}"

launcher=""
# The compiler cache, keyed as in build.sh, so that a fresh clone elsewhere hits it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDANE_FUZZ=ON $launcher \
  -DVALDANE_WITH_PYTHON=OFF -DVALDANE_WITH_CONSOLE=OFF -DVALDANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The targets run side by side, as many at a time as there are cores; each gets its full time.
cores=$(nproc)
running=0
found=0
for exe in build-fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="${exe#build-fuzz/fuzz_}"
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  found=1
  mkdir -p "$work/$name"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -r "tests/fuzz/corpus/$name/." "$work/$name/"; fi
  echo "fuzz_$name: ${seconds} s"
  ( "$exe" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$work/$name-" "$work/$name" \
      >"$work/$name.log" 2>&1 || echo "$name" >>"$work/failed" ) &
  running=$((running + 1))
  if [ "$running" -ge "$cores" ]; then
    wait
    running=0
  fi
done
wait
[ "$found" = 1 ] || echo "No fuzz targets built."
if [ -s "$work/failed" ]; then
  while read -r name; do
    cat "$work/$name.log"
    echo "fuzz_$name failed" >&2
  done <"$work/failed"
  exit 1
fi
