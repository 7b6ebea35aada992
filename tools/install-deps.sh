#!/usr/bin/env bash
# Installs the Debian packages Vantile builds and tests with. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzstd-dev libpng-dev libjpeg-dev libbz2-dev
  libarchive-dev liblzma-dev lzma-dev libflac-dev liblua5.3-dev libvorbis-dev libogg-dev libssl-dev
  libsdl2-dev libimgui-dev libgl-dev libgl1-mesa-dri libegl-dev libegl1-mesa-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra nlohmann-json3-dev libcurl4-openssl-dev
  libfreetype-dev fonts-dejavu-core fonts-droid-fallback nlohmann-json3-dev libcurl4-openssl-dev
  libpoppler-cpp-dev libmpeg2-4-dev libsecret-1-dev
  cc65 p7zip-full zip unzip xvfb xauth clang libclang-rt-14-dev lld
  # m68k-linux-gnu-as: the 68000 test programs are assembled at build time
  binutils-m68k-linux-gnu
  # arm-none-eabi-as/ld/objcopy: the Game Boy Advance test programs and demo
  binutils-arm-none-eabi
  # sh-elf-as/ld/objcopy: the SH-2 programs of the 32X test cartridge
  binutils-sh-elf
  libicu-dev  # the game library's localized sorting, case folding and title keys
  xorriso  # ISO 9660 volumes for the game hashing tests
  sdcc  # SM83 C compiler, sdasgb and makebin: the Game Boy demo
  # z80asm: the Master System demo, the Mega Drive sound driver, the Neo Geo Pocket demo's
  # sound driver and Z80 test programs
  z80asm
  # cbios: the MSX firmware (C-BIOS), copied into the program's resources at build time
  cbios
  valgrind  # callgrind instruction counts per frame (bench/callgrind-frames.sh)
  libsdl2-mixer-dev  # achievement sounds, played overlapping
  dbus  # a private session bus for the keyring test (dbus-run-session)
  gnome-keyring  # the secret service of the sign-in token and keychain tests
  python3  # the loopback fakes of the achievement service and the info servers
  dasm  # 6502 assembler: the 2600 demo and test cartridges
  nasm  # 80186 assembler: the WonderSwan demo and test cartridges
  dbus-daemon  # the private bus of the keychain test
  # inform6: the Z-machine test stories and demo, compiled at build time
  inform6-compiler inform6-library
  openssl  # certificates for the loopback HTTPS server of the library's network tests
  lhasa  # unpacks the Amiga LHA test archives that the archive reader is compared with
  lua5.2  # the reference interpreter the PICO-8 cartridge language is compared with (tests only)
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
