#!/bin/sh
# Installs what is missing, builds, and starts the console. Extra arguments go to valdane-cli
# (for example --simulate to try it without a laser module).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/valdane-cli "$@"
