// Composing a line: at every dot the three highest-priority layers are found (the back
// screen stands in for a missing one). When the top one's colour calculation bit is on it
// is blended, by ratio or additively, with the line colour (insertion), a smoothed
// gradation layer, the mean of the second and third (extended calculation) or the
// second; then colour offset and the sprite shadows apply.
// The sprite layer is the VDP1's shown frame buffer, each dot decoded by the sprite type;
// with frame buffer rotation on, rotation parameter set A walks the buffer instead.
#include "systems/saturn/video/RotationBG.hpp"
#include "systems/saturn/video/VDP1.hpp"
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>
#include <cstring>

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

// One sprite dot decoded: priority select, ratio select, colour code, and the code that
// marks a normal shadow.
struct SpriteFields {
    uint32_t pr, cc, dc, shadow;
};

SpriteFields decodeSprite(uint32_t type, uint32_t d) {
    switch (type) {
    case 0: return {d >> 14 & 3, (d >> 11) & 7, d & 0x7FF, 0x7FE};
    case 1: return {d >> 13 & 7, (d >> 11) & 3, d & 0x7FF, 0x7FE};
    case 2: return {(d >> 14) & 1, (d >> 11) & 7, d & 0x7FF, 0x7FE};
    case 3: return {(d >> 13) & 3, (d >> 11) & 3, d & 0x7FF, 0x7FE};
    case 4: return {(d >> 13) & 3, (d >> 10) & 7, d & 0x3FF, 0x3FE};
    case 5: return {(d >> 12) & 7, (d >> 11) & 1, d & 0x7FF, 0x7FE};
    case 6: return {(d >> 12) & 7, (d >> 10) & 3, d & 0x3FF, 0x3FE};
    case 7: return {(d >> 12) & 7, (d >> 9) & 7, d & 0x1FF, 0x1FE};
    case 8: return {(d >> 7) & 1, 0, d & 0x7F, 0x7E};
    case 9: return {(d >> 7) & 1, (d >> 6) & 1, d & 0x3F, 0x3E};
    case 10: return {(d >> 6) & 3, 0, d & 0x3F, 0x3E};
    case 11: return {0, (d >> 6) & 3, d & 0x3F, 0x3E};
    case 12: return {(d >> 7) & 1, 0, d & 0xFF, 0xFE};
    case 13: return {(d >> 7) & 1, (d >> 6) & 1, d & 0xFF, 0xFE};
    case 14: return {(d >> 6) & 3, 0, d & 0xFF, 0xFE};
    default: return {0, (d >> 6) & 3, d & 0xFF, 0xFE};
    }
}

}  // namespace

void VDP2::drawSprites(int y, int width, bool hiRes) {
    if (anyShadow_) {
        shadowDots_.fill(0);
        anyShadow_ = false;
    }
    if (!vdp1_) return;
    const uint16_t tvmd = reg(TVMD), control = reg(0x0E0), ccControl = reg(0x0EC);
    const int r = (tvmd & 0xC0) == 0xC0 ? y / 2 : y;
    const uint32_t row = r >= 256 ? 255 : uint32_t(r);
    const uint8_t* fb = vdp1_->frameBuffers[1 - (vdp1_->drawBuffer & 1)].data();
    const bool eightBit = vdp1_->regs[VDP1::TVMR / 2] & 1;
    const uint32_t fbWidth = eightBit ? 1024 : 512;
    const uint32_t type = control & 15;
    const bool wordType = type <= 7;
    const bool rgbDots = wordType && (control & 0x20);
    const bool spriteWindow = (control & 0x10) && type >= 2 && wordType && !(control & 0x20);
    const bool msbShadow = type >= 2 && wordType && !(control & 0x30);
    const bool transparentShadow = reg(0x0E2) & 0x100;
    const uint32_t cramOffset = ((reg(0x0E6) >> 4) & 7) * 256;
    const uint32_t n = (control >> 8) & 7, condition = (control >> 12) & 3;
    uint8_t priorities[8], ratios[8];
    for (int k = 0; k < 8; ++k) {
        priorities[k] = uint8_t((reg(0x0F0 + uint32_t(k & 6)) >> (k & 1 ? 8 : 0)) & 7);
        ratios[k] = uint8_t((reg(0x100 + uint32_t(k & 6)) >> (k & 1 ? 8 : 0)) & 31);
    }
    uint32_t* colours = lineColour[Sprite].data();
    uint8_t* prio = linePriority[Sprite].data();
    uint8_t* ccs = lineCC[Sprite].data();
    // Frame buffer rotation: set A's start and steps, in 1/512 dots.
    const bool rotated = (vdp1_->regs[VDP1::TVMR / 2] & 2) && !switches.noFBRotation;
    int64_t accX = 0, accY = 0, stepX = 0, stepY = 0;
    if (rotated) {
        const RotationBG::Params p = RotationBG::readParams(*this, RotationBG::tableAddress(*this));
        accX = (p.xst + r * p.dxst) >> 1;
        accY = (p.yst + r * p.dyst) >> 1;
        stepX = p.dx >> 1;
        stepY = p.dy >> 1;
    }
    const int64_t rowLimit = eightBit ? 512 : 256;
    // An unturned line of word dots skips four zero dots (transparent, no shadow) at once.
    const bool skipZeros = !rotated && !eightBit && !hiRes;
    for (int x = 0; x < width; ++x) {
        if (skipZeros && !(x & 3) && x + 3 < width && x + 3 < 512) {
            uint64_t four;
            std::memcpy(&four, fb + (uint32_t(x) + (row & 0xFF) * 512) * 2, 8);
            if (four == 0) {
                x += 3;
                continue;
            }
        }
        uint32_t column, fbRow = row;
        if (rotated) {
            const int64_t cx = accX >> 9, cy = accY >> 9;
            accX += stepX;
            accY += stepY;
            if (cx < 0 || cx > 511 || cy < 0 || cy >= rowLimit) continue;
            column = uint32_t(cx);
            fbRow = uint32_t(cy);
        } else {
            column = hiRes && wordType ? uint32_t(x) / 2 : uint32_t(x);
            if (column >= fbWidth) break;
        }
        uint32_t dot;
        if (eightBit) {
            dot = rotated ? fb[((fbRow << 9) & 0x3FE00) + (column & 0x1FF)] : fb[((fbRow << 10) & 0x3FC00) + (column & 0x3FF)];
        } else {
            const uint32_t a = ((column & 0x1FF) + (fbRow & 0xFF) * 512) * 2;
            dot = uint32_t(fb[a]) << 8 | fb[a + 1];
            if (spriteWindow && anyWindow_ && (dot & 0x8000)) windowDots_[x] |= 4;
            if (!wordType) dot &= 0xFF;
        }
        if (dot == 0) continue;  // every type's transparent code, no shadow
        const bool rgb = rgbDots && !eightBit && (dot & 0x8000);
        SpriteFields f{0, 0, 0, 0};
        uint32_t colour, index = 0;
        if (rgb) {
            colour = rgb555(dot);
        } else {
            f = decodeSprite(type, dot);
            const uint8_t p = priorities[f.pr];
            if (f.dc == f.shadow || (msbShadow && dot == 0x8000 && transparentShadow)) {
                if (p && !switches.noShadow) shadowDots_[x] = p, anyShadow_ = true;
                continue;
            }
            if (f.dc == 0) continue;
            index = f.dc + cramOffset;
            colour = cramColour(index);
        }
        const uint8_t p = priorities[f.pr];
        if (p == 0) continue;
        if (msbShadow && (dot & 0x8000) && !switches.noShadow) shadowDots_[x] = 0x80, anyShadow_ = true;
        colours[x] = colour;
        prio[x] = p;
        uint8_t cc = 0;
        if (ccControl & 0x40) {
            const bool on = condition == 0 ? p <= n : condition == 1 ? p == n : condition == 2 ? p >= n
                                                                           : rgb || cramFlag(index);
            cc = uint8_t((on ? 0x80 : 0) | (rgb ? 0x40 : 0) | ratios[f.cc]);
        }
        ccs[x] = cc;
    }
}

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
    const bool effects = !switches.noColourFX;
    auto offset = [&](uint32_t colour, int bit) {
        if (!effects || !((offsetEnable >> bit) & 1)) return colour;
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
    const uint32_t lineColour0 = insertion ? cramColour(lineColourIndex(y)) : 0;
    // RBG0's two-word coefficients may give each dot its own line colour.
    const uint32_t* dotLC = insertion && dotLineColourOn ? dotLineColour.data() : nullptr;
    const uint32_t lineRatio = reg(0x10E) & 31;
    auto enabled = [&](int slot) { return (ccControl >> (slot == Sprite ? 6 : slot)) & 1; };

    const uint32_t back = backColour(y);
    // Only the layers with a dot on this line take part in the sort, in the same order.
    int present[slotCount], presentCount = 0;
    for (int slot : order) {
        const uint8_t* p = linePriority[slot].data();
        uint8_t any = 0;
        for (int x = 0; x < width; ++x) any |= p[x];
        if (any) present[presentCount++] = slot;
    }
    // The top layer of every dot in line-wide passes; the second and third are sorted out
    // only under a blended top dot.
    uint8_t topSlots[outputWidth], topPriorities[outputWidth];
    std::fill_n(topSlots, width, uint8_t(0xFF));
    std::fill_n(topPriorities, width, uint8_t(0));
    for (int i = 0; i < presentCount; ++i) {
        const uint8_t* p = linePriority[present[i]].data();
        const uint8_t slot = uint8_t(present[i]);
        for (int x = 0; x < width; ++x) {
            const bool above = p[x] > topPriorities[x];
            topPriorities[x] = above ? p[x] : topPriorities[x];
            topSlots[x] = above ? slot : topSlots[x];
        }
    }
    for (int x = 0; x < width; ++x) {
        int top = topSlots[x] == 0xFF ? -1 : topSlots[x], second = -1, third = -1;
        uint8_t topP = topPriorities[x], secondP = 0, thirdP = 0;
        const bool blended = top >= 0 && effects && (lineCC[top][x] & 0x80);
        if (blended) top = -1, topP = 0;
        for (int i = 0; i < presentCount && blended; ++i) {
            const int slot = present[i];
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
            if ((cc & 0x80) && effects) {
                const uint32_t cS = second < 0 ? back : lineColour[second][x];
                const uint32_t cU = third < 0 ? back : lineColour[third][x];
                // The third layer joins a mean in colour RAM mode 0, when it is missing
                // (the back screen), or when it is an RGB dot.
                const bool thirdJoins = cramMode == 0 || third < 0 || (lineCC[third][x] & 0x40);
                uint32_t c2, ratio = cc & 31;
                if ((insertion >> top) & 1) {
                    const uint32_t lc = dotLC ? dotLC[x] : lineColour0;
                    if (!extended || (second >= 0 && cramMode != 0 && !(lineCC[second][x] & 0x40)) ||
                        !(ccControl & 0x20)) {
                        c2 = lc;
                    } else {
                        const uint32_t other = second < 0 ? back : !enabled(second) ? cS : thirdJoins ? mean(cS, cU) : cS;
                        c2 = mean(lc, other);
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
        if (anyShadow_ && shadowDots_[x]) {
            const uint8_t v = shadowDots_[x];
            const int bit = top < 0 || top == Sprite ? 5 : top;
            const bool halve = v == 0x80 ? top == Sprite : v >= topP && ((reg(0x0E2) >> bit) & 1);
            if (halve) colour = (colour >> 1) & 0x7F7F7F;
        }
        row[x] = 0xFF000000u | colour;
    }
}

}  // namespace vantile::saturn
