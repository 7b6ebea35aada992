// Composing a line: at every dot the two highest-priority layers are found (the back
// screen stands in for a missing one), the top one is blended with the second by its
// ratio or additively when its colour calculation bit is on, then colour offset applies.
// Line colour insertion, gradation, extended calculation and shadows are not done yet.
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>

namespace vantile::saturn {

namespace {

uint32_t blend(uint32_t top, uint32_t second, uint32_t ratio, bool additive) {
    uint32_t result = 0;
    for (int s = 0; s <= 16; s += 8) {
        const uint32_t a = (top >> s) & 0xFF, b = (second >> s) & 0xFF;
        const uint32_t c = additive ? std::min(a + b, 255u) : (a * (31 - ratio) + b * (ratio + 1)) >> 5;
        result |= c << s;
    }
    return result;
}

}  // namespace

void VDP2::compose(int y, uint32_t* row, int width) {
    // Offsets A and B: 9-bit signed per component, red first.
    int offsets[2][3];
    for (int set = 0; set < 2; ++set)
        for (int c = 0; c < 3; ++c) {
            const int v = reg(0x114 + 6 * uint32_t(set) + 2 * uint32_t(c)) & 0x1FF;
            offsets[set][c] = v & 0x100 ? v - 0x200 : v;
        }
    const uint16_t offsetEnable = reg(0x110), offsetSelect = reg(0x112), ccControl = reg(0x0EC);
    const bool additive = ccControl & 0x100, ratioFromSecond = ccControl & 0x200;
    const uint32_t backRatio = (reg(0x10E) >> 8) & 31;
    auto offset = [&](uint32_t colour, int bit) {
        if (!((offsetEnable >> bit) & 1)) return colour;
        const int* o = offsets[(offsetSelect >> bit) & 1];
        const int r = std::clamp(int((colour >> 16) & 0xFF) + o[0], 0, 255);
        const int g = std::clamp(int((colour >> 8) & 0xFF) + o[1], 0, 255);
        const int b = std::clamp(int(colour & 0xFF) + o[2], 0, 255);
        return uint32_t(r << 16 | g << 8 | b);
    };
    // Colour offset bit of each slot: NBG0-NBG3 0-3, RBG0 4, sprite 6.
    static constexpr int offsetBit[slotCount] = {0, 1, 2, 3, 4, 6};
    // Candidates in the order ties are settled: the earlier one stays on top.
    static constexpr int order[slotCount] = {Sprite, RBG0, NBG0, NBG1, NBG2, NBG3};

    const uint32_t back = backColour(y);
    for (int x = 0; x < width; ++x) {
        int top = -1, second = -1;
        uint8_t topP = 0, secondP = 0;
        for (int slot : order) {
            const uint8_t p = linePriority[slot][x];
            if (p == 0) continue;
            if (p > topP) {
                second = top;
                secondP = topP;
                top = slot;
                topP = p;
            } else if (p > secondP) {
                second = slot;
                secondP = p;
            }
        }
        uint32_t colour;
        if (top < 0) {
            colour = offset(back, 5);
        } else {
            colour = lineColour[top][x];
            const uint8_t cc = lineCC[top][x];
            if (cc & 0x80) {
                const uint32_t under = second < 0 ? back : lineColour[second][x];
                uint32_t ratio = cc & 31;
                if (ratioFromSecond) ratio = second < 0 ? backRatio : lineCC[second][x] & 31;
                colour = blend(colour, under, ratio, additive);
            }
            colour = offset(colour, offsetBit[top]);
        }
        row[x] = 0xFF000000u | colour;
    }
}

}  // namespace vantile::saturn
