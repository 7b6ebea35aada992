#pragma once

namespace vantile::nes {

// The console's television standard; it fixes every clock ratio of the machine.
enum class NESRegion { ntsc = 0, pal = 1, dendy = 2 };

}  // namespace vantile::nes
