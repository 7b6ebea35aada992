#pragma once
// The project's own Amstrad programs, built from programs/ at build time.
#include <cstdint>
#include <vector>

namespace vantile::cpc::programs {
// The bundled GX4000 demo cartridge (.cpr).
std::vector<uint8_t> demoCartridge();
// The bundled CPC 6128 demo disc (.dsk): VANTILE.BIN on a data-format disc.
std::vector<uint8_t> demoDisc();
// Stand-in CPC 6128 firmware of the project's own: OS and BASIC (32 KiB), AMSDOS.
std::vector<uint8_t> cpc6128Standin();
std::vector<uint8_t> amsdosStandin();
// A test OS ROM (tests/programs/busyvideo.asm): a busy loop with interrupts that
// moves HSYNC and the line length.
std::vector<uint8_t> busyVideo();
}  // namespace vantile::cpc::programs
