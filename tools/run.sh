#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
# Plays a bundled demo (built during the build) in a window: the NES one, or the one of
# the system named first (gameboy, gameboycolor, snes, ...); the program itself takes the
# system's folder name (gb, gbc, snes, ...).
system="${1:-nes}"
[ $# -gt 0 ] && shift
case "$system" in
  nes)                  demo=vantile-demo.nes ;;
  gameboy|gb)           demo=vantile-demo.gb; system=gb ;;
  gameboycolor|gbc)     demo=vantile-demo.gb; system=gbc ;;
  snes)                 demo=vantile-demo.sfc ;;
  mastersystem)         demo=vantile-demo.sms ;;
  gamegear)             demo=vantile-demo.gg ;;
  megadrive)            demo=vantile-demo.md ;;
  gba)                  demo=vantile-demo.gba ;;
  atari2600)            demo=vantile-demo.a26 ;;
  pcengine)             demo=vantile-demo.pce ;;
  *) echo "No bundled demo for '$system'." >&2; exit 2 ;;
esac
exec build/release/app/main/vantile --launch-system "$system" --launch-path "build/release/games/$demo" "$@"
