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

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDANE_FUZZ=ON \
  -DVALDANE_WITH_PYTHON=OFF -DVALDANE_WITH_CONSOLE=OFF -DVALDANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
found=0
for exe in build-fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="${exe#build-fuzz/fuzz_}"
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  found=1
  mkdir -p "$work/$name"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -r "tests/fuzz/corpus/$name/." "$work/$name/"; fi
  echo "fuzz_$name: ${seconds} s"
  "$exe" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$work/" "$work/$name" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; echo "fuzz_$name failed" >&2; exit 1; }
done
[ "$found" = 1 ] || echo "No fuzz targets built."
