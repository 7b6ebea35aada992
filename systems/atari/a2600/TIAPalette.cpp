/*
 * Builds a table of 128 opaque ARGB words by giving each of 16 hues an angle on the colour wheel
 * and each of 8 steps a brightness, then converting YUV to clamped RGB.
 */
#include "systems/atari/a2600/TIAPalette.hpp"

#include <cmath>

namespace vantile::atari2600 {

std::vector<uint32_t> TIAPalette::make(bool pal) {
    std::vector<uint32_t> out(128);
    const double s = 0.8642447518363668;
    const double pi = 3.14159265358979323846;
    for (int h = 0; h < 16; ++h) {
        bool chroma = pal ? (h >= 2 && h <= 13) : h >= 1;
        double angle = 0;
        if (chroma) {
            // NTSC steps down from 167 degrees at hue 1 to -193 at hue 15, which is the same angle
            // again. PAL runs even hues down from 152 and odd ones up from 182.
            if (!pal) angle = 167.0 - (h - 1) * 360.0 / 14.0;
            else if (h % 2 == 0) angle = 152.0 - ((h - 2) / 2) * 30.0;
            else angle = 182.0 + ((h - 3) / 2) * 30.0;
        }
        double th = angle * pi / 180.0;
        double u = chroma ? 0.2 * s * std::cos(th) : 0.0;
        double v = chroma ? 0.2 * s * std::sin(th) : 0.0;
        for (int l = 0; l < 8; ++l) {
            double y = chroma ? (1 - s) + l * s / 7.0 : l * s / 7.0;
            double rgb[3] = {y + 1.13983 * v, y - 0.39465 * u - 0.5806 * v, y + 2.03211 * u};
            uint32_t px = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                double x = std::round(rgb[c] * 255.0);
                int n = x < 0 ? 0 : x >= 255 ? 255 : static_cast<int>(x);
                px |= static_cast<uint32_t>(n) << (16 - 8 * c);
            }
            out[h * 8 + l] = px;
        }
    }
    return out;
}

}  // namespace vantile::atari2600
