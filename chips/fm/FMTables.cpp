/*
 * Computes the synthesiser's constant tables once and publishes them as one read-only object. Sine
 * and volume tables come from formulas; envelope steps are built from repeating patterns and
 * detune is copied from a literal table. The quarter-wave table must be filled before the full
 * wave, which is folded out of it.
 */
#include "chips/fm/FMEngine.hpp"

#include <cmath>
#include <numbers>

namespace vantile::opfm {

namespace {

FMTables build() {
    FMTables t;
    for (int i = 0; i < 256; ++i) {
        // Sampling half a step in keeps the sine above zero, where the logarithm would fail. Entry
        // 0 comes to 2137 and entry 255 to 0.
        double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
        t.sinAttenuation[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
        t.power[i] = static_cast<uint16_t>(4 * std::lround(std::exp2((255 - i) / 256.0) * 1024.0));
    }
    for (uint32_t n = 0; n < 1024; ++n) {
        // Bit 8 marks the falling quarter, read backwards: n = 256 uses entry 255 and n = 511 uses
        // entry 0.
        uint32_t index = bitfield(n, 8) ? (~n & 0xFF) : (n & 0xFF);
        t.sine[n] = static_cast<uint16_t>(t.sinAttenuation[index] | (bitfield(n, 9) << 15));
    }

    // Envelope steps per rate, index 0-7.
    auto word = [](std::array<uint32_t, 8> steps) {
        uint32_t w = 0;
        for (int i = 0; i < 8; ++i) w |= steps[i] << (4 * i);
        return w;
    };
    for (uint32_t r = 0; r < 64; ++r) {
        std::array<uint32_t, 8> s{};
        if (r < 2) {
            s = {0, 0, 0, 0, 0, 0, 0, 0};
        } else if (r < 48) {
            // The slowest rates break the pattern: 2 to 5 share kind 0, and 6 and 7 take kind 2.
            uint32_t kind = (r < 8) ? (r < 6 ? 0 : 2) : (r & 3);
            switch (kind) {
            case 0: s = {0, 1, 0, 1, 0, 1, 0, 1}; break;
            case 1: s = {0, 1, 0, 1, 1, 1, 0, 1}; break;
            case 2: s = {0, 1, 1, 1, 0, 1, 1, 1}; break;
            default: s = {0, 1, 1, 1, 1, 1, 1, 1}; break;
            }
        } else if (r >= 60) {
            s = {8, 8, 8, 8, 8, 8, 8, 8};
        } else {
            // The base doubles every four rates: rate 52 gives 2 with 4 as its double. At rate 59
            // the double is 8, which still fits in four bits.
            uint32_t base = 1u << ((r - 48) / 4);
            uint32_t b2 = base * 2;
            switch (r & 3) {
            case 0: s = {base, base, base, base, base, base, base, base}; break;
            case 1: s = {base, base, base, b2, base, base, base, b2}; break;
            case 2: s = {base, b2, base, b2, base, b2, base, b2}; break;
            default: s = {base, b2, b2, b2, base, b2, b2, b2}; break;
            }
        }
        t.increments[r] = word(s);
    }

    // Detune magnitudes 1-3 by key code (magnitude 0 is always 0).
    static constexpr uint8_t dt[32][3] = {
        {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {1, 2, 2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
        {1, 2, 4}, {1, 3, 4}, {1, 3, 4}, {1, 3, 5}, {2, 4, 5}, {2, 4, 6}, {2, 4, 6}, {2, 5, 7},
        {2, 5, 8}, {3, 6, 8}, {3, 6, 9}, {3, 7, 10}, {4, 8, 11}, {4, 8, 12}, {4, 9, 13}, {5, 10, 14},
        {5, 11, 16}, {6, 12, 17}, {6, 13, 19}, {7, 14, 20}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22},
    };
    for (int k = 0; k < 32; ++k) {
        t.detune[k * 4] = 0;
        for (int m = 0; m < 3; ++m) t.detune[k * 4 + 1 + m] = dt[k][m];
    }
    return t;
}

}  // namespace

const FMTables fmTables = build();

}  // namespace vantile::opfm
