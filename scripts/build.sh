#!/bin/sh
# Configures and builds Valdane CLI into build/ (console, Python module, simulator, tests).
set -eu
cd "$(dirname "$0")/.."
launcher=""
# The compiler cache keys on paths relative to the checkout and not on the folder itself (debug
# information would otherwise tie every entry to it), so that a fresh clone elsewhere hits it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
# shellcheck disable=SC2086
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher
cmake --build build -j"$(nproc)"
