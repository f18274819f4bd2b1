#!/bin/sh
# Installs what is missing, builds, and runs every test: the C++, Python and GUI tests through
# ctest, the Debian package, then the C++ tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."

# The wall time of each stage, shown at the end.
times=""
stage_start=$(date +%s)
stage_done() {
    now=$(date +%s)
    times="$times  $1 $((now - stage_start)) s;"
    stage_start=$now
}

./scripts/install-deps.sh
stage_done install
./scripts/build.sh
stage_done build
# Most tests wait on a line, a page or a window rather than compute: twice as many at a time as
# there are cores keep the cores busy. ctest starts the longest first (their COST).
jobs=$(( $(nproc) * 2 ))
(cd build && ctest --output-on-failure -j"$jobs")
stage_done tests
# The Debian package from the same build: lintian, then its programs and module run unpacked.
./scripts/check-package.sh build
stage_done package

launcher=""
# The compiler cache keys on paths relative to the checkout and not on the folder itself (debug
# information would otherwise tie every entry to it), so that a fresh clone elsewhere hits it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
# shellcheck disable=SC2086
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVALDANE_SANITIZE=ON $launcher \
  -DVALDANE_WITH_PYTHON=OFF -DVALDANE_WITH_CONSOLE=OFF -DVALDANE_BENCH=OFF
cmake --build build-asan -j"$(nproc)" --target valdane_tests valdane-sim
stage_done sanitizer-build
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
stage_done sanitizer-tests

# A short run of every fuzz target; scripts/fuzz.sh 600 runs them long.
./scripts/fuzz.sh 10
stage_done fuzz
echo "Stage times:$times"
echo "All tests passed."
