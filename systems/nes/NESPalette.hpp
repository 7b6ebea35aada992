#pragma once
// The console's colours, synthesised from its composite signal levels: 64 colours for
// each of the 8 emphasis settings (index = emphasis x 64 + colour), 0xAARRGGBB.

#include <cstdint>
#include <vector>

namespace vantile::nes {

class NESPalette {
public:
    // Built once and shared by every machine.
    static const std::vector<uint32_t>& ntsc();
    // pixel bits 0-3 hue, 4-5 level, 6-8 red/green/blue emphasis.
    static uint32_t colour(int pixel);
};

}  // namespace vantile::nes
