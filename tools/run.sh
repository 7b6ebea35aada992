#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
# Without a system name: the library, on the bundled demo games laid out by the build
# (build/release/games/library/nes/...). With one (gameboy, gameboycolor, snes, ...):
# that system's demo straight in the game screen; the program itself takes the system's
# folder name (gb, gbc, snes, ...).
if [ $# -eq 0 ] || [[ "$1" == -* ]]; then
  exec build/release/app/main/vantile --roms build/release/games/library "$@"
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
  amstradcpc|cpc)       demo=vantile-demo-cpc.dsk; system=amstradcpc
                        set -- --bios build/release/systems/amstradcpc/programs/cpc-bios "$@" ;;  # the stand-in ROMs
  virtualboy)           demo=vantile-demo.vb ;;
  gameandwatch)         demo=vantile-demo.mgw ;;
  lynx|atarilynx)       demo=vantile-demo.o; system=atarilynx ;;  # plays with the user's boot ROM
  jaguar|atarijaguar)   demo=vantile-demo.jag; system=atarijaguar ;;  # needs no firmware
  coco|dragon32)        demo=vantile-demo.ccc ;;
  vectrex)              demo=vantile-demo.vec ;;  # the user's exec_rom.bin, or --bios build/release/systems/vectrex/bios
  intellivision)        demo=vantile-demo.int ;;  # the user's exec.bin and grom.bin, or --bios build/release/systems/intellivision/bios
  ngpc|ngp)             demo=vantile-demo.ngc; system=ngpc ;;  # the firmware is built in
  bbcmicro)             demo=vantile-demo.ssd ;;  # the user's ROMs, or --bios build/release/firmware/bbcmicro
  c64)                  demo=vantile-demo.prg ;;  # the user's ROMs, or --bios build/release/firmware/c64
  amiga|amiga1200)      demo=vantile-demo.adf ;;  # the user's Kickstart, or --bios build/release/firmware/amiga
  archimedes)           demo=vantile-demo-archimedes.adf ;;  # the user's RISC OS 3.11, or --bios build/release/firmware/archimedes
  vic20)                demo=vantile-demo-vic20.prg ;;  # the user's ROMs, or --bios build/release/firmware/vic20
  x68000)               demo=vantile-demo.xdf ;;  # the user's iplrom.dat and cgrom.dat, or --bios build/release/bios/x68000
  pet)                  demo=vantile-demo-pet.prg ;;  # the user's ROMs, or --bios build/release/firmware/pet
  cdi)                  demo=vantile-demo-cdi.cue ;;  # the user's system ROM, or --bios build/release/firmware/cdi
  plus4)                demo=vantile-demo-plus4.prg ;;  # the user's ROMs, or --bios build/release/firmware/plus4
  pico8)                demo=vantile-demo.p8 ;;
  saturn)               demo=vantile-demo-saturn.cue  # the user's BIOS, or the stand-in:
                        set -- --bios build/release/firmware/saturn "$@" ;;
  *) echo "No bundled demo for '$system'." >&2; exit 2 ;;
esac
exec build/release/app/main/vantile --launch-system "$system" --launch-path "build/release/games/$demo" "$@"
