#!/usr/bin/env bash
# Installs what is missing, builds the program with its demo games and the stand-in
# firmware they play on, and runs it. It does only what it must: the package list is
# checked again only when tools/install-deps.sh has changed since it last passed, cmake
# runs only to set up a new build folder (ninja runs it again itself when a build file
# changes), and ninja builds the program and the demos, not the tests and benchmarks
# (the test command builds those). On a built tree the window opens at once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
stamp=$build/.deps-installed
if ! cmp -s tools/install-deps.sh "$stamp" 2>/dev/null; then
  echo "Checking the packages Vantile needs (installing what is missing)..."
  bash tools/install-deps.sh
  mkdir -p "$build" && cp tools/install-deps.sh "$stamp"
fi
export CCACHE_BASEDIR="$PWD"
if [ ! -f "$build/build.ninja" ]; then
  echo "Setting up the build folder $build..."
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
if [ ! -x "$build/app/main/vantile" ]; then
  echo "Building Vantile and its demo games (the first time takes 8 to 14 minutes on two cores, as busy as the machine is)..."
fi
set +e
NINJA_STATUS="Building [%f of %t] " ninja -C "$build" -j "$(nproc)" vantile vantile_demo_library | grep -v "demo games folder$"
built=${PIPESTATUS[0]}
set -e
[ "$built" -eq 0 ] || { echo "The build failed (above); nothing was started." >&2; exit "$built"; }
# Without a system name: the library, on the bundled demo games laid out by the build
# (build/release/games/library/nes/...). With one (gameboy, gameboycolor, snes, ...):
# that system's demo straight in the game screen; the program itself takes the system's
# folder name (gb, gbc, snes, ...). Firmware comes from your BIOS folder first, else from
# the project's stand-ins for the demos (build/release/games/bios).
standins=(--fallback-bios build/release/games/bios)
if [ $# -eq 0 ] || [[ "$1" == -* ]]; then
  exec build/release/app/main/vantile --roms build/release/games/library "${standins[@]}" "$@"
fi
system="$1"
shift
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
  wonderswancolor)      demo=vantile-demo.wsc ;;
  wonderswan)           demo=vantile-demo.wsc ;;
  zcode)                demo=vantile-demo.z5 ;;
  zxspectrum)           demo=vantile-demo.tap ;;
  apple2)               demo=vantile-demo.dsk ;;
  gx4000)               demo=vantile-demo.cpr ;;
  amstradcpc|cpc)       demo=vantile-demo-cpc.dsk; system=amstradcpc ;;
  virtualboy)           demo=vantile-demo.vb ;;
  gameandwatch)         demo=vantile-demo.mgw ;;
  lynx|atarilynx)       demo=vantile-demo.o; system=atarilynx ;;  # plays with the user's boot ROM
  jaguar|atarijaguar)   demo=vantile-demo.jag; system=atarijaguar ;;  # needs no firmware
  coco|dragon32)        demo=vantile-demo.ccc ;;
  vectrex)              demo=vantile-demo.vec ;;
  intellivision)        demo=vantile-demo.int ;;
  ngpc|ngp)             demo=vantile-demo.ngc; system=ngpc ;;  # the firmware is built in
  bbcmicro)             demo=vantile-demo.ssd ;;
  c64)                  demo=vantile-demo.prg ;;
  amiga|amiga1200)      demo=vantile-demo.adf ;;
  archimedes)           demo=vantile-demo-archimedes.adf ;;
  vic20)                demo=vantile-demo-vic20.prg ;;
  x68000)               demo=vantile-demo.xdf ;;
  pet)                  demo=vantile-demo-pet.prg ;;
  cdi)                  demo=vantile-demo-cdi.cue ;;
  plus4)                demo=vantile-demo-plus4.prg ;;
  pico8)                demo=vantile-demo.p8 ;;
  saturn)               demo=vantile-demo-saturn.cue ;;
  odyssey2)             demo=vantile-demo.bin ;;
  *) echo "No bundled demo for '$system'." >&2; exit 2 ;;
esac
exec build/release/app/main/vantile --launch-system "$system" --launch-path "build/release/games/$demo" "${standins[@]}" "$@"
