#include "systems/wonderswan/WSDisplay.hpp"

#include "systems/wonderswan/WonderSwanMachine.hpp"

#include <algorithm>

namespace vantile::ws {

struct WSDisplay::Source {
    const uint8_t* io;
    const uint8_t* ram;
    bool colour;   // colour mode
    bool fourBit;  // 4-bit tiles
    bool packed;   // 4-bit tiles stored a nibble per pixel

    int tilePixel(int tile, int row, int column) const {
        if (!fourBit) {
            const int at = 0x2000 + tile * 16 + row * 2;
            const int bit = 7 - column;
            return ((ram[at & 0xFFFF] >> bit) & 1) | ((ram[(at + 1) & 0xFFFF] >> bit) & 1) << 1;
        }
        const int at = 0x4000 + tile * 32 + row * 4;
        if (packed) {
            const uint8_t b = ram[(at + (column >> 1)) & 0xFFFF];
            return (column & 1) ? b & 0x0F : b >> 4;
        }
        const int bit = 7 - column;
        int v = 0;
        for (int k = 0; k < 4; ++k) v |= ((ram[(at + k) & 0xFFFF] >> bit) & 1) << k;
        return v;
    }

    static uint32_t grey(int v) {
        const uint32_t g = static_cast<uint32_t>(0xFF - 0x11 * v);
        return 0xFF000000u | g << 16 | g << 8 | g;
    }
    uint32_t shade(int s) const {
        const uint8_t b = io[0x1C + (s >> 1)];
        return grey((s & 1) ? b >> 4 : b & 0x0F);
    }
    uint32_t colourWord(int at) const {
        const int w = ram[at & 0xFFFF] | ram[(at + 1) & 0xFFFF] << 8;
        const uint32_t red = (w >> 8) & 15, green = (w >> 4) & 15, blue = w & 15;
        return 0xFF000000u | (red * 0x11) << 16 | (green * 0x11) << 8 | (blue * 0x11);
    }
    uint32_t colourOf(int palette, int entry) const {
        if (colour) return colourWord(0xFE00 + 32 * palette + 2 * entry);
        const uint8_t b = io[0x20 + 2 * palette + (entry >> 1)];
        return shade(((entry & 1) ? b >> 4 : b & 0x0F) & 7);
    }
    uint32_t background() const { return colour ? colourWord(0xFE00 + 2 * io[0x01]) : shade(io[0x01] & 7); }
    // Value 0 shows the layer below, except for 2-bit tiles in palettes 0-3 and 8-11.
    bool opaque(int value, int palette) const { return value != 0 || (!fourBit && !(palette & 4)); }
};

void WSDisplay::latchSprites() {
    const uint8_t* io = machine.io.data();
    const bool colour = machine.isColor && (io[0x60] & 0x80);
    const int base = (io[0x04] & (colour ? 0x3F : 0x1F)) * 512;
    const int first = io[0x05] & 0x7F;
    const int count = std::min(128 - first, static_cast<int>(io[0x06]));
    for (int i = 0; i < count * 4; ++i) sprites[static_cast<size_t>(i)] = machine.ram[static_cast<uint16_t>(base + first * 4 + i)];
    spriteCount = count;
}

void WSDisplay::renderLine(int line) {
    const uint8_t* io = machine.io.data();
    Source source{io, machine.ram.data(), false, false, false};
    source.colour = machine.isColor && (io[0x60] & 0x80);
    source.fourBit = source.colour && (io[0x60] & 0x40);
    source.packed = (io[0x60] & 0x20) != 0;
    render(line, source);
}

void WSDisplay::render(int line, const Source& src) {
    uint32_t* row = picture.data() + line * width;
    const uint8_t* io = src.io;
    if (!(io[0x14] & 1)) {
        std::fill(row, row + width, 0xFFFFFFFFu);
        return;
    }
    lineColour.fill(src.background());
    const int mapMask = src.colour ? 0x0F : 0x07;

    auto screen = [&](int mapBase, int scrollX, int scrollY, bool windowed) {
        const int mapY = (line + scrollY) & 255;
        const bool insideRows = io[0x09] <= line && line <= io[0x0B];
        const bool outside = io[0x00] & 0x10;
        for (int x = 0; x < width; ++x) {
            if (windowed) {
                const bool inside = insideRows && io[0x08] <= x && x <= io[0x0A];
                if (inside == outside) continue;
            }
            const int mapX = (scrollX + x) & 255;
            const int at = mapBase + ((mapY >> 3) * 32 + (mapX >> 3)) * 2;
            const int entry = src.ram[at & 0xFFFF] | src.ram[(at + 1) & 0xFFFF] << 8;
            int tile = entry & 0x1FF;
            if (src.colour && (entry & 0x2000)) tile += 512;
            const int palette = (entry >> 9) & 15;
            const int r = (mapY & 7) ^ ((entry & 0x8000) ? 7 : 0);
            const int c = (mapX & 7) ^ ((entry & 0x4000) ? 7 : 0);
            const int v = src.tilePixel(tile, r, c);
            if (src.opaque(v, palette)) lineColour[static_cast<size_t>(x)] = src.colourOf(palette, v);
        }
    };

    if (io[0x00] & 0x01) screen((io[0x07] & mapMask) * 0x800, io[0x10], io[0x11], false);
    const bool spritesOn = io[0x00] & 0x04;
    if (spritesOn) {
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

void WSDisplay::spritePass(int line, const Source& src) {
    const uint8_t* io = src.io;
    spriteLayer.fill(0);
    std::array<int, 32> chosen{};
    int found = 0;
    const int count = std::clamp(spriteCount, 0, 128);
    for (int i = 0; i < count && found < 32; ++i) {
        const int y = sprites[static_cast<size_t>(i * 4 + 2)];
        if (((line - y) & 255) < 8) chosen[static_cast<size_t>(found++)] = i;
    }
    const bool window = io[0x00] & 0x08;
    for (int k = found - 1; k >= 0; --k) {
        const uint8_t* e = &sprites[static_cast<size_t>(chosen[static_cast<size_t>(k)] * 4)];
        const int tile = e[0] | (e[1] & 1) << 8;
        const int palette = 8 + ((e[1] >> 1) & 7);
        const uint8_t layer = (e[1] & 0x20) ? 2 : 1;
        const bool outsideOnly = e[1] & 0x10;
        const int row = ((line - e[2]) & 7) ^ ((e[1] & 0x80) ? 7 : 0);
        for (int px = 0; px < 8; ++px) {
            const int sx = (e[3] + px) & 255;
            if (sx >= width) continue;
            if (window) {
                const bool inside = io[0x0C] <= sx && sx <= io[0x0E] && io[0x0D] <= line && line <= io[0x0F];
                if (inside == outsideOnly) continue;
            }
            const int column = (e[1] & 0x40) ? 7 - px : px;
            const int v = src.tilePixel(tile, row, column);
            if (!src.opaque(v, palette)) continue;
            spriteColour[static_cast<size_t>(sx)] = src.colourOf(palette, v);
            spriteLayer[static_cast<size_t>(sx)] = layer;
        }
    }
}

}  // namespace vantile::ws
