#pragma once
// The TIA's 128 colours (hue x 8 + luminance) for NTSC and PAL, from a colour-wheel rule.

#include <cstdint>
#include <vector>

namespace vantile::atari2600 {

struct TIAPalette {
    static std::vector<uint32_t> make(bool pal);
};

}  // namespace vantile::atari2600
