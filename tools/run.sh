#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
# Plays a bundled demo (built during the build) in a window: the NES one, or with a
# first argument gameboy / gameboycolor the Game Boy one.
case "${1:-}" in
  gameboy|gameboycolor)
    system="$1"
    shift
    exec build/release/app/main/vantile --launch-system "$system" --launch-path build/release/games/vantile-demo.gb "$@" ;;
esac
exec build/release/app/main/vantile --launch-system nes --launch-path build/release/games/vantile-demo.nes "$@"
