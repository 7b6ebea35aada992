/*
 * Samples one colour cycle of the composite signal at 12 phases, demodulates it into luma and two
 * chroma sums, and converts those to RGB; a table of all 512 results is filled on first use.
 */
#include "systems/nes/NESPalette.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantile::nes {

uint32_t NESPalette::colour(int pixel) {
    static constexpr double low[4] = {0.228, 0.312, 0.552, 0.880};
    static constexpr double high[4] = {0.616, 0.840, 1.100, 1.100};
    static constexpr double lowAttenuated[4] = {0.192, 0.256, 0.448, 0.712};
    static constexpr double highAttenuated[4] = {0.500, 0.676, 0.896, 0.896};

    int hue = pixel & 15;
    int level = (pixel >> 4) & 3;
    // Hues 14 and 15 stay at low[1], 0.312, which the scaling below maps to zero: black at any
    // level.
    if (hue >= 14) level = 1;
    auto inPhase = [](int k, int p) { return (k + p) % 12 < 6; };

    double y = 0, u = 0, v = 0;
    for (int p = 0; p < 12; ++p) {
        bool isHigh = inPhase(hue, p);
        // A signal flat over all 12 phases cancels in u and v, leaving grey.
        if (hue >= 13) isHigh = false;
        if (hue == 0) isHigh = true;
        bool attenuate = hue < 14 && (((pixel & 0x40) && inPhase(0, p)) || ((pixel & 0x80) && inPhase(4, p)) ||
                                      ((pixel & 0x100) && inPhase(8, p)));
        double signal = isHigh ? (attenuate ? highAttenuated[level] : high[level])
                               : (attenuate ? lowAttenuated[level] : low[level]);
        double s = (signal - 0.312) / 0.788 / 12.0;
        double theta = std::numbers::pi * (p + 2.5) / 6.0;
        y += s;
        u += 2 * s * std::sin(theta);
        v += 2 * s * std::cos(theta);
    }
    // Clamping must precede the cast: hue 13 at level 0 gives y = -0.107, about -27, which an
    // unsigned type cannot hold.
    auto channel = [](double x) {
        return static_cast<uint32_t>(std::clamp(std::round(x * 255.0), 0.0, 255.0));
    };
    uint32_t r = channel(y + 1.139883 * v);
    uint32_t g = channel(y - 0.394642 * u - 0.580622 * v);
    uint32_t b = channel(y + 2.032062 * u);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

const std::vector<uint32_t>& NESPalette::ntsc() {
    // Static initialisation runs once, even when threads race on the first call.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(512);
        for (int i = 0; i < 512; ++i) t[i] = colour(i);
        return t;
    }();
    return table;
}

}  // namespace vantile::nes
