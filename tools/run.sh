#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
# Plays the bundled NES demo (assembled during the build) in a window.
exec build/release/app/main/vantile --launch-system nes --launch-path build/release/games/vantile-demo.nes "$@"
