/*
 * Decodes a bit stream with an adaptive binary arithmetic decoder, eight pixels at a time, and
 * leaves each row as bitplanes in result. initialize has to run first: it sets the mode, loads two
 * input bytes and resets the models. decode then predicts each bit from neighbouring pixels or
 * earlier bits of the same symbol, turns the symbol into a pixel and packs the row. The models,
 * the colour order and the pixel history carry over from call to call.
 */
#include "systems/snes/coprocessors/SPC7110Decompressor.hpp"

namespace vantile::snes {

namespace {

struct State {
    uint8_t probability, nextMore, nextLess;
};

constexpr State states[53] = {
    {90, 1, 1},   {37, 2, 6},   {17, 3, 8},   {8, 4, 10},   {3, 5, 12},   {1, 5, 15},   {90, 7, 7},
    {63, 8, 19},  {44, 9, 21},  {32, 10, 22}, {23, 11, 23}, {17, 12, 25}, {12, 13, 26}, {9, 14, 28},
    {7, 15, 29},  {5, 16, 31},  {4, 17, 32},  {3, 18, 34},  {2, 5, 35},   {90, 20, 20}, {72, 21, 39},
    {58, 22, 40}, {46, 23, 42}, {38, 24, 44}, {31, 25, 45}, {25, 26, 46}, {21, 27, 25}, {17, 28, 26},
    {14, 29, 26}, {11, 30, 27}, {9, 31, 28},  {8, 32, 29},  {7, 33, 30},  {5, 34, 31},  {4, 35, 33},
    {4, 36, 33},  {3, 37, 34},  {2, 38, 35},  {2, 5, 36},   {88, 40, 39}, {77, 41, 47}, {67, 42, 48},
    {59, 43, 49}, {52, 44, 50}, {46, 45, 51}, {41, 46, 44}, {37, 24, 45}, {86, 48, 47}, {79, 49, 47},
    {71, 50, 48}, {65, 51, 49}, {60, 52, 50}, {55, 43, 51},
};

}  // namespace

void SPC7110Decompressor::initialize(int mode, int64_t origin) {
    prediction.fill(0);
    swap.fill(0);
    bpp = int64_t{1} << mode;
    offset = origin;
    bits = 8;
    range = 0x100;
    input = (fetch(offset) << 8) | fetch(offset + 1);
    offset += 2;
    output = 0;
    pixels = 0;
    colormap = 0xFEDCBA9876543210ull;
}

uint64_t SPC7110Decompressor::moveToFront(uint64_t map, uint64_t v) {
    // The lowest nibble is the front: moving 2 in a map ending in 3210 gives 3102. A value that is
    // absent leaves the map unchanged. Position 15 is split off because a shift by 64 is
    // undefined.
    for (int i = 0; i < 16; ++i) {
        if (((map >> (4 * i)) & 15) != v) continue;
        const uint64_t below = i == 0 ? 0 : (map & ((uint64_t{1} << (4 * i)) - 1));
        const uint64_t above = i == 15 ? 0 : (map & ~((uint64_t{1} << (4 * (i + 1))) - 1));
        return above | (below << 4) | v;
    }
    return map;
}

void SPC7110Decompressor::decode() {
    for (int k = 0; k < 8; ++k) {
        int64_t con = 0;
        uint64_t list = colormap;
        if (bpp > 1) {
            uint64_t a, b, c;
            if (bpp == 4) {
                // Eight pixels make a row, so b is the pixel straight above and c the one to its
                // left. a is the previous pixel here, but the one two back in 2 bpp.
                a = pixels & 15;
                b = (pixels >> 28) & 15;
                c = (pixels >> 32) & 15;
            } else {
                a = (pixels >> 2) & 3;
                b = (pixels >> 14) & 3;
                c = (pixels >> 16) & 3;
            }
            if (a == b && b == c) con = 0;
            else if (a != b && b == c) con = 1;
            else if (a != b && a == c) con = 2;
            else if (a == b) con = 3;
            else con = 4;
            const uint64_t previous = colormap;
            // The stored order moves a alone; the list for this pixel also brings c and b forward,
            // with a in front, so symbol 0 means a.
            colormap = moveToFront(colormap, a);
            list = moveToFront(moveToFront(moveToFront(previous, c), b), a);
        }
        for (int64_t i = 0; i < bpp; ++i) {
            const int64_t mask = bpp == 1 ? (int64_t{1} << (k & 3)) - 1 : (int64_t{1} << i) - 1;
            const int64_t m = output & mask;
            int64_t sel;
            if (bpp == 2) sel = con;
            else if (bpp == 4) sel = (i < 2 || m > 1) ? 0 : con;
            else sel = k >= 4 ? 1 : 0;
            // mask + m numbers the 15 nodes of a four-level bit tree, and sel picks one of five
            // such trees, so x stays below 75.
            const size_t x = static_cast<size_t>(mask + m + 15 * sel);
            const State& s = states[prediction[x]];
            // A fresh decoder has range 256 and probability 90, so d is 166, and input from 0xA600
            // up takes the less likely branch, leaving a range of 90.
            const int64_t d = (range - s.probability) & 0xFF;
            const int64_t threshold = d << 8;
            const bool less = input >= threshold;
            output = ((output << 1) | (swap[x] ^ (less ? 1 : 0))) & 0xFF;
            if (less) {
                input -= threshold;
                range -= d;
            } else {
                range = d;
            }
            if (range < 128) {
                prediction[x] = less ? s.nextLess : s.nextMore;
                // Bounded: a range of 0 can never renormalise.
                for (int guard = 0; range < 128 && guard < 16; ++guard) {
                    range = (range & 0x7FFF) << 1;
                    input = (input << 1) & 0xFFFF;
                    if (--bits == 0) {
                        bits = 8;
                        // After eight shifts the low byte of input is 0, as threshold is a
                        // multiple of 256, so adding puts the new byte there.
                        input = (input + fetch(offset)) & 0xFFFF;
                        ++offset;
                    }
                }
            }
            // s still refers to the state before the update above.
            if (less && s.probability >= 86) swap[x] ^= 1;
        }
        const uint64_t symbol = static_cast<uint64_t>(output) & ((uint64_t{1} << bpp) - 1);
        // In 1 bpp the symbol is a difference: 0 repeats the pixel 16 back.
        if (bpp == 1) pixels = (pixels << 1) | (symbol ^ ((pixels >> 15) & 1));
        else pixels = (pixels << bpp) | ((list >> (4 * symbol)) & 15);
    }
    if (bpp == 1) {
        result = static_cast<uint32_t>(pixels);
    } else if (bpp == 2) {
        uint32_t b0 = 0, b1 = 0;
        for (int p = 0; p < 8; ++p) {
            // The pixel's high bit goes to the first plane: a pixel of 2 sets a bit in b0 alone.
            const uint64_t px = (pixels >> (2 * (7 - p))) & 3;
            b0 |= static_cast<uint32_t>((px >> 1) & 1) << (7 - p);
            b1 |= static_cast<uint32_t>(px & 1) << (7 - p);
        }
        result = b0 | (b1 << 8);
    } else {
        uint32_t planes[4] = {};
        for (int p = 0; p < 8; ++p) {
            const uint64_t px = (pixels >> (4 * (7 - p))) & 15;
            for (int j = 0; j < 4; ++j) planes[j] |= static_cast<uint32_t>((px >> (3 - j)) & 1) << (7 - p);
        }
        result = planes[0] | (planes[1] << 8) | (planes[2] << 16) | (planes[3] << 24);
    }
}

void SPC7110Decompressor::saveState(StateWriter& w) const {
    w.array(std::span<const uint8_t>(prediction));
    w.array(std::span<const uint8_t>(swap));
    for (int64_t v : {bpp, offset, bits, range, input, output}) w.integer(v);
    w.u64(pixels);
    w.u64(colormap);
    w.u32(result);
}

void SPC7110Decompressor::loadState(StateReader& r) {
    auto p = r.array<uint8_t>();
    auto s = r.array<uint8_t>();
    if (p.size() == 75 && s.size() == 75) {
        for (size_t i = 0; i < 75; ++i) {
            // The state table has 53 entries, so 52 is the last valid index.
            prediction[i] = p[i] > 52 ? 52 : p[i];
            swap[i] = s[i] & 1;
        }
    } else {
        r.fail();
    }
    bpp = r.integer();
    offset = r.integer() & 0xFFFFFF;
    bits = r.integer();
    range = r.integer();
    input = r.integer() & 0xFFFF;
    output = r.integer() & 0xFF;
    pixels = r.u64();
    colormap = r.u64();
    result = r.u32();
    // decode handles just these three widths, and bits has to reach 0 by counting down from 8 or
    // less.
    if ((bpp != 1 && bpp != 2 && bpp != 4) || bits < 1 || bits > 8) {
        bpp = 1;
        bits = 8;
        r.fail();
    }
    // A range of 0 never renormalises: decode() would spin on it.
    if (range < 1 || range > 256) {
        range = 256;
        r.fail();
    }
}

}  // namespace vantile::snes
