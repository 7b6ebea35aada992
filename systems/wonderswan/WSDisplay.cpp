/*
 * Turns the machine's port bytes and RAM into one row of 224 ARGB pixels at a time. latchSprites
 * copies the sprite table in advance; renderLine and renderFirstLine then go through draw, which
 * reads the mode bits into a Source, and render, which stacks background, screen 1, back sprites,
 * screen 2 and front sprites in lineColour before copying it out. The line buffers are members
 * shared by all drawing, so lines must be drawn one after another. Ports and tile data are read as
 * each line is drawn, while sprite positions come from the latched copy.
 */
#include "systems/wonderswan/WSDisplay.hpp"

#include "systems/wonderswan/WSMachine.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::ws {

// The picture starts white in storage of a display gone where there is one
// (emukit/SpareBuffers.hpp): a fresh one is a new mapping under the sanitizers.
WSDisplay::WSDisplay(WSMachine& machine) : machine(machine) { SpareBuffers<uint32_t>::copy(picture, white()); }

WSDisplay::~WSDisplay() { SpareBuffers<uint32_t>::shared().give(std::move(picture)); }

namespace {
// Byte b of entry v is bit 7 - b of v: one plane of a tile row spread to eight pixels.
constexpr std::array<uint64_t, 256> spreadTable() {
    // Entry 0x81, for example, has bytes 0 and 7 set to 1: the leftmost and rightmost pixels.
    std::array<uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            if (v & (0x80 >> b)) t[static_cast<size_t>(v)] |= uint64_t(1) << (8 * b);
    return t;
}
constexpr std::array<uint64_t, 256> spread = spreadTable();
}  // namespace

// The decoding view of one line. draw builds a new one each time, so the colour cache starts empty
// and palette changes made between lines are seen.
struct WSDisplay::Source {
    const uint8_t* io;
    const uint8_t* ram;
    bool colour;   // colour mode
    bool fourBit;  // 4-bit tiles
    bool packed;   // 4-bit tiles stored a nibble per pixel
    // Colours looked up on this line, palette * 16 + entry (nothing changes during a line).
    mutable std::array<uint32_t, 256> colours{};
    // One bit per slot of colours, set once that slot has been looked up.
    mutable std::array<uint64_t, 4> known{};

    // The eight pixel values of one row of a tile, left to right.
    void tileRow(int tile, int row, std::array<uint8_t, 8>& out) const {
        if (!fourBit) {
            // A 2-bit tile takes 16 bytes, two per row, the first byte giving bit 0 of each pixel
            // and the second bit 1. Bytes 0x80 and 0xC0 give 3, 2, 0, 0 and so on. Each spread
            // byte is 0 or 1, so the shift by one cannot spill into the next pixel.
            const int at = 0x2000 + tile * 16 + row * 2;
            const uint64_t row64 = spread[ram[at & 0xFFFF]] | spread[ram[(at + 1) & 0xFFFF]] << 1;
            for (int c = 0; c < 8; ++c) out[static_cast<size_t>(c)] = static_cast<uint8_t>(row64 >> (8 * c));
            return;
        }
        const int at = 0x4000 + tile * 32 + row * 4;
        const uint8_t b[4] = {ram[at & 0xFFFF], ram[(at + 1) & 0xFFFF], ram[(at + 2) & 0xFFFF], ram[(at + 3) & 0xFFFF]};
        for (int c = 0; c < 8; ++c) {
            if (packed) {
                // Two pixels to a byte, the left one in the high nibble.
                const uint8_t v = b[c >> 1];
                out[static_cast<size_t>(c)] = static_cast<uint8_t>((c & 1) ? v & 0x0F : v >> 4);
            } else {
                // Planar: each of the four bytes gives one bit of every pixel, with bit 7
                // leftmost.
                const int bit = 7 - c;
                out[static_cast<size_t>(c)] = static_cast<uint8_t>(((b[0] >> bit) & 1) | ((b[1] >> bit) & 1) << 1 |
                                                                   ((b[2] >> bit) & 1) << 2 | ((b[3] >> bit) & 1) << 3);
            }
        }
    }

    // Level 0 is white and 15 black; level 5 gives 0xFF - 0x55 = 0xAA.
    static uint32_t grey(int v) {
        const uint32_t g = static_cast<uint32_t>(0xFF - 0x11 * v);
        return 0xFF000000u | g << 16 | g << 8 | g;
    }
    // Ports 0x1C-0x1F hold eight grey levels, two to a byte, low nibble first. Callers mask s to
    // 0-7 to stay within them.
    uint32_t shade(int s) const {
        const uint8_t b = io[0x1C + (s >> 1)];
        return grey((s & 1) ? b >> 4 : b & 0x0F);
    }
    uint32_t colourWord(int at) const {
        const int w = ram[at & 0xFFFF] | ram[(at + 1) & 0xFFFF] << 8;
        const uint32_t red = (w >> 8) & 15, green = (w >> 4) & 15, blue = w & 15;
        return 0xFF000000u | (red * 0x11) << 16 | (green * 0x11) << 8 | (blue * 0x11);
    }
    // Monochrome goes through two tables: the palette nibble picks a shade, and the shade picks a
    // grey. Palette 9, entry 3 is the high nibble of port 0x20 + 18 + 1 = 0x33.
    uint32_t lookUp(int palette, int entry) const {
        if (colour) return colourWord(0xFE00 + 32 * palette + 2 * entry);
        const uint8_t b = io[0x20 + 2 * palette + (entry >> 1)];
        return shade(((entry & 1) ? b >> 4 : b & 0x0F) & 7);
    }
    uint32_t colourOf(int palette, int entry) const {
        const unsigned i = static_cast<unsigned>(palette * 16 + entry) & 255;
        uint64_t& word = known[i >> 6];
        const uint64_t bit = uint64_t(1) << (i & 63);
        if (!(word & bit)) {
            colours[i] = lookUp(palette, entry);
            word |= bit;
        }
        return colours[i];
    }
    uint32_t background() const { return colour ? colourWord(0xFE00 + 2 * io[0x01]) : shade(io[0x01] & 7); }
    // Value 0 shows the layer below, except for 2-bit tiles in palettes 0-3 and 8-11.
    bool opaque(int value, int palette) const { return value != 0 || (!fourBit && !(palette & 4)); }
};

// Drawing uses this copy, so later writes to the table in RAM do not show until the next latch.
// The count is cut at the table's end: first 120 with 20 asked for gives 8. That also keeps the
// copy within the 512 bytes of sprites.
void WSDisplay::latchSprites() {
    const uint8_t* io = machine.io.data();
    const bool colour = machine.isColor && (io[0x60] & 0x80);
    const int base = (io[0x04] & (colour ? 0x3F : 0x1F)) * 512;
    const int first = io[0x05] & 0x7F;
    const int count = std::min(128 - first, static_cast<int>(io[0x06]));
    for (int i = 0; i < count * 4; ++i) sprites[static_cast<size_t>(i)] = machine.ram[static_cast<uint16_t>(base + first * 4 + i)];
    spriteCount = count;
}

// The line must be 0-143; nothing here checks it.
void WSDisplay::renderLine(int line) { draw(line, picture.data() + line * width); }

void WSDisplay::renderFirstLine() { draw(0, firstLine.data()); }

void WSDisplay::draw(int line, uint32_t* row) {
    const uint8_t* io = machine.io.data();
    Source source{io, machine.ram.data(), false, false, false};
    source.colour = machine.isColor && (io[0x60] & 0x80);
    // 4-bit tiles need colour mode as well; packed has no effect without them.
    source.fourBit = source.colour && (io[0x60] & 0x40);
    source.packed = (io[0x60] & 0x20) != 0;
    render(line, source, row);
}

void WSDisplay::showFirstLine() { std::copy(firstLine.begin(), firstLine.end(), picture.begin()); }

void WSDisplay::render(int line, const Source& src, uint32_t* row) {
    const uint8_t* io = src.io;
    // With bit 0 of port 0x14 clear the line is plain white, and neither screens nor sprites are
    // read.
    if (!(io[0x14] & 1)) {
        std::fill(row, row + width, 0xFFFFFFFFu);
        return;
    }
    lineColour.fill(src.background());
    // Each map is 32 x 32 two-byte entries, 0x800 bytes. Monochrome can pick only the first eight,
    // which end at 0x3FFF.
    const int mapMask = src.colour ? 0x0F : 0x07;

    // A screen is drawn a tile row at a time: one map entry, one row decode and one
    // palette look-up per tile.
    auto screen = [&](int mapBase, int scrollX, int scrollY, bool windowed) {
        const int mapY = (line + scrollY) & 255;
        // A window takes in its edge coordinates.
        const bool insideRows = io[0x09] <= line && line <= io[0x0B];
        const bool outside = io[0x00] & 0x10;
        std::array<uint8_t, 8> pixels;
        std::array<uint32_t, 16> colours;
        // Neighbouring tiles often share a palette, so its colours are fetched again only when the
        // palette changes.
        int coloursOf = -1;  // palette whose colours are in `colours`
        const int entries = src.fourBit ? 16 : 4;
        int x = 0;
        while (x < width) {
            const int mapX = (scrollX + x) & 255;
            const int at = mapBase + ((mapY >> 3) * 32 + (mapX >> 3)) * 2;
            const int entry = src.ram[at & 0xFFFF] | src.ram[(at + 1) & 0xFFFF] << 8;
            int tile = entry & 0x1FF;
            if (src.colour && (entry & 0x2000)) tile += 512;
            const int palette = (entry >> 9) & 15;
            if (palette != coloursOf) {
                for (int e = 0; e < entries; ++e) colours[static_cast<size_t>(e)] = src.colourOf(palette, e);
                coloursOf = palette;
            }
            const bool clearZero = !src.opaque(0, palette);
            // Bit 15 flips the tile top to bottom: row 2 becomes 5.
            src.tileRow(tile, (mapY & 7) ^ ((entry & 0x8000) ? 7 : 0), pixels);
            uint64_t row;  // pixel c in byte c, flipped already
            std::memcpy(&row, pixels.data(), 8);
            // Bit 14 flips left to right; reversing the bytes mirrors all eight pixels at once.
            if (entry & 0x4000) row = __builtin_bswap64(row);
            // Only the first tile can start part way in. Scrolled by 5, it gives pixels 5-7, and
            // the next tile starts at x = 3. The last tile is cut at the screen's edge.
            const int first = mapX & 7;
            const int count = std::min(8 - first, width - x);
            row >>= 8 * first;
            uint32_t* out = &lineColour[static_cast<size_t>(x)];
            if (!windowed) {
                for (int k = 0; k < count; ++k, row >>= 8) {
                    const unsigned v = row & 0xFF;
                    if (v != 0 || !clearZero) out[k] = colours[v];
                }
                x += count;
                continue;
            }
            // x moves with k here for the window test, while out stays at the tile's first pixel.
            for (int k = 0; k < count; ++k, ++x, row >>= 8) {
                const bool inside = insideRows && io[0x08] <= x && x <= io[0x0A];
                if (inside == outside) continue;
                const unsigned v = row & 0xFF;
                if (v != 0 || !clearZero) out[k] = colours[v];
            }
        }
    };

    if (io[0x00] & 0x01) screen((io[0x07] & mapMask) * 0x800, io[0x10], io[0x11], false);
    const bool spritesOn = io[0x00] & 0x04;
    if (spritesOn) {
        // One pass serves both sprite layers; its result must last until screen 2 has been drawn.
        spritePass(line, src);
        for (int x = 0; x < width; ++x)
            if (spriteLayer[static_cast<size_t>(x)] == 1) lineColour[static_cast<size_t>(x)] = spriteColour[static_cast<size_t>(x)];
    }
    if (io[0x00] & 0x02) screen(((io[0x07] >> 4) & mapMask) * 0x800, io[0x12], io[0x13], (io[0x00] & 0x20) != 0);
    if (spritesOn) {
        for (int x = 0; x < width; ++x)
            if (spriteLayer[static_cast<size_t>(x)] == 2) lineColour[static_cast<size_t>(x)] = spriteColour[static_cast<size_t>(x)];
    }
    std::copy(lineColour.begin(), lineColour.end(), row);
}

// Leaves at most one sprite pixel per column in spriteColour, with its layer in spriteLayer. Since
// the layer goes with the winning sprite, a back sprite earlier in the table hides a later front
// sprite even where screen 2 then covers it.
void WSDisplay::spritePass(int line, const Source& src) {
    const uint8_t* io = src.io;
    spriteLayer.fill(0);
    std::array<int, 32> chosen{};
    int found = 0;
    // Keeps the table index within sprites whatever spriteCount holds.
    const int count = std::clamp(spriteCount, 0, 128);
    for (int i = 0; i < count && found < 32; ++i) {
        const int y = sprites[static_cast<size_t>(i * 4 + 2)];
        if (((line - y) & 255) < 8) chosen[static_cast<size_t>(found++)] = i;
    }
    const bool window = io[0x00] & 0x08;
    // Drawn last to first, so the earliest sprite in the table ends on top.
    for (int k = found - 1; k >= 0; --k) {
        const uint8_t* e = &sprites[static_cast<size_t>(chosen[static_cast<size_t>(k)] * 4)];
        const int tile = e[0] | (e[1] & 1) << 8;
        const int palette = 8 + ((e[1] >> 1) & 7);
        const uint8_t layer = (e[1] & 0x20) ? 2 : 1;
        const bool outsideOnly = e[1] & 0x10;
        const int row = ((line - e[2]) & 7) ^ ((e[1] & 0x80) ? 7 : 0);
        std::array<uint8_t, 8> pixels;
        src.tileRow(tile, row, pixels);
        for (int px = 0; px < 8; ++px) {
            // x wraps too: a sprite at 250 has its pixels 6 and 7 in columns 0 and 1.
            const int sx = (e[3] + px) & 255;
            if (sx >= width) continue;
            if (window) {
                const bool inside = io[0x0C] <= sx && sx <= io[0x0E] && io[0x0D] <= line && line <= io[0x0F];
                // With the window on, a sprite shows either only inside or only outside it, by its
                // own bit 4.
                if (inside == outsideOnly) continue;
            }
            const int column = (e[1] & 0x40) ? 7 - px : px;
            const int v = pixels[static_cast<size_t>(column)];
            if (!src.opaque(v, palette)) continue;
            spriteColour[static_cast<size_t>(sx)] = src.colourOf(palette, v);
            spriteLayer[static_cast<size_t>(sx)] = layer;
        }
    }
}

}  // namespace vantile::ws
