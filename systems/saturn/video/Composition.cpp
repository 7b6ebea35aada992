// Composing a line: at every dot the three highest-priority layers are found (the back
// screen stands in for a missing one). When the top one's colour calculation bit is on it
// is blended, by ratio or additively, with the line colour (insertion), a smoothed
// gradation layer, the mean of the second and third (extended calculation) or the
// second; then colour offset applies. Shadows wait for the sprite layer.
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>

namespace vantile::saturn {

namespace {

uint32_t mean(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + (a & b & 0x010101); }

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

    const uint16_t tvmd = reg(TVMD);
    const uint32_t cramMode = (reg(0x00E) >> 12) & 3;
    const bool normalWidth = (tvmd & 6) == 0;
    const bool gradation = (ccControl & 0x8000) && normalWidth && cramMode == 0;
    const bool extended = !gradation && (ccControl & 0x400) && normalWidth;
    static constexpr int gradationSlot[8] = {Sprite, RBG0, NBG0, -1, NBG1, NBG2, NBG3, -1};
    const int gradationLayer = gradation ? gradationSlot[(ccControl >> 12) & 7] : -1;
    const uint16_t insertion = gradation ? 0 : reg(0x0E8) & 0x3F;
    uint32_t lineColour0 = 0;
    if (insertion) {
        const uint32_t a = (uint32_t(reg(0x0A8)) << 17 | uint32_t(reg(0x0AA)) << 1) + ((reg(0x0A8) & 0x8000) ? 2 * uint32_t(y) : 0);
        lineColour0 = cramColour(v16(a & 0x7FFFE) & (cramMode == 1 ? 0x7FF : 0x3FF));
    }
    const uint32_t lineRatio = reg(0x10E) & 31;
    auto enabled = [&](int slot) { return (ccControl >> (slot == Sprite ? 6 : slot)) & 1; };

    const uint32_t back = backColour(y);
    for (int x = 0; x < width; ++x) {
        int top = -1, second = -1, third = -1;
        uint8_t topP = 0, secondP = 0, thirdP = 0;
        for (int slot : order) {
            const uint8_t p = linePriority[slot][x];
            if (p == 0) continue;
            if (p > topP) {
                third = second, thirdP = secondP;
                second = top, secondP = topP;
                top = slot, topP = p;
            } else if (p > secondP) {
                third = second, thirdP = secondP;
                second = slot, secondP = p;
            } else if (p > thirdP) {
                third = slot, thirdP = p;
            }
        }
        uint32_t colour;
        if (top < 0) {
            colour = offset(back, 5);
        } else {
            colour = lineColour[top][x];
            const uint8_t cc = lineCC[top][x];
            if (cc & 0x80) {
                const uint32_t cS = second < 0 ? back : lineColour[second][x];
                const uint32_t cU = third < 0 ? back : lineColour[third][x];
                // The third layer joins a mean in colour RAM mode 0, when it is missing
                // (the back screen), or when it is an RGB dot.
                const bool thirdJoins = cramMode == 0 || third < 0 || (lineCC[third][x] & 0x40);
                uint32_t c2, ratio = cc & 31;
                if ((insertion >> top) & 1) {
                    if (!extended || (second >= 0 && cramMode != 0 && !(lineCC[second][x] & 0x40)) ||
                        !(ccControl & 0x20)) {
                        c2 = lineColour0;
                    } else {
                        const uint32_t other = second < 0 ? back : !enabled(second) ? cS : thirdJoins ? mean(cS, cU) : cS;
                        c2 = mean(lineColour0, other);
                    }
                    if (ratioFromSecond) ratio = lineRatio;
                } else {
                    if (gradationLayer >= 0 && (gradationLayer == top || gradationLayer == second)) {
                        const uint32_t* g = lineColour[gradationLayer].data();
                        c2 = 0;
                        for (int s = 0; s <= 16; s += 8) {
                            const uint32_t a = (g[std::max(x - 2, 0)] >> s) & 0xFF, b = (g[std::max(x - 1, 0)] >> s) & 0xFF;
                            c2 |= ((((a + b) >> 1) + ((g[x] >> s) & 0xFF)) >> 1) << s;
                        }
                    } else if (extended && second >= 0 && enabled(second) && thirdJoins) {
                        c2 = mean(cS, cU);
                    } else {
                        c2 = cS;
                    }
                    if (ratioFromSecond) ratio = second < 0 ? backRatio : lineCC[second][x] & 31;
                }
                colour = blend(colour, c2, ratio, additive);
            }
            colour = offset(colour, offsetBit[top]);
        }
        row[x] = 0xFF000000u | colour;
    }
}

}  // namespace vantile::saturn
