#pragma once
// The project's own Amstrad programs, built from programs/ at build time.
#include <cstdint>
#include <vector>

namespace vantile::cpc::programs {
// The bundled GX4000 demo cartridge (.cpr).
std::vector<uint8_t> demoCartridge();
}  // namespace vantile::cpc::programs
