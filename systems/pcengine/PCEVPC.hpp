#pragma once
// The SuperGrafx priority controller (HuC6202): per window region, which of the two
// display controllers' dots reach the screen and which is in front.

#include <array>
#include <cstdint>

namespace vantile::pce {

struct PCEVPC {
    std::array<uint8_t, 2> priority{0x11, 0x11};
    int64_t window1 = 0;
    int64_t window2 = 0;
    bool storeToSecond = false;

    uint8_t read(int reg) const {
        switch (reg & 7) {
            case 0: return priority[0];
            case 1: return priority[1];
            case 2: return uint8_t(window1 & 0xFF);
            case 3: return uint8_t(window1 >> 8);
            case 4: return uint8_t(window2 & 0xFF);
            case 5: return uint8_t(window2 >> 8);
            default: return 0;
        }
    }
    void write(int reg, uint8_t v) {
        switch (reg & 7) {
            case 0: priority[0] = v; break;
            case 1: priority[1] = v; break;
            case 2: window1 = (window1 & 0x300) + v; break;
            case 3: window1 = (window1 & 0xFF) + (v & 3) * 256; break;
            case 4: window2 = (window2 & 0x300) + v; break;
            case 5: window2 = (window2 & 0xFF) + (v & 3) * 256; break;
            case 6: storeToSecond = v & 1; break;
            default: break;
        }
    }

    // The dot shown at window position x, from the first controller's dot a and the
    // second controller's dot b (0 when it has none there).
    uint16_t mix(int64_t x, uint16_t a, uint16_t b) const {
        uint8_t byte = x < window2 - 64 ? priority[0] : priority[1];
        int setting = x < window1 - 64 ? (byte & 15) : (byte >> 4);
        if (!(setting & 1)) a = 0;
        if (!(setting & 2)) b = 0;
        bool aOpaque = (a & 15) != 0, bOpaque = (b & 15) != 0;
        bool aSprite = a & 0x100, bSprite = b & 0x100;
        switch ((setting >> 2) & 3) {
            case 2:
                if (!aOpaque) return b;
                if (aSprite && bOpaque && !bSprite) return b;
                return a;
            case 1:
                if (bOpaque && bSprite && !(aOpaque && aSprite)) return b;
                return aOpaque ? a : b;
            default: return aOpaque ? a : b;
        }
    }
};

}  // namespace vantile::pce
