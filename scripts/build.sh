#!/bin/sh
# Configures and builds Valdane CLI into build/ (console, Python module, simulator, tests).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
