// Drawing one block of 8 rows of both eyes from the worlds, maps, characters and objects.
#include "systems/virtualboy/VIP.hpp"

#include <algorithm>
#include <cstdint>

namespace vantile::vb {

namespace {
inline int32_t sext(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>(((v & ((1u << bits) - 1)) ^ m) - m);
}
}  // namespace

uint16_t VIP::characterRow(uint32_t character, int row) const {
    return vram[(0x6000 + 0x8000 * (character >> 9) + 16 * (character & 0x1FF)) / 2 + static_cast<uint32_t>(row)];
}

void VIP::drawBlockContents(int block) {
    std::fill(lineBuffer.begin(), lineBuffer.end(), static_cast<uint8_t>(bkcolDrawn & 3));
    const int y0 = 8 * block;
    int group = 3;
    for (int w = 31; w >= 0; --w) {
        const uint32_t world = 0x1EC00 + 16 * static_cast<uint32_t>(w);
        const uint16_t head = vram[world];
        if (head & 0x40) break;
        if (!(head & 0xC000)) continue;
        if (((head >> 12) & 3) == 3) {
            drawObjects(group, y0);
            group = group == 0 ? 3 : group - 1;
        } else {
            drawBackground(world, y0);
        }
    }
    for (int eye = 0; eye < 2; ++eye) {
        const uint8_t* rows = &lineBuffer[static_cast<size_t>(eye * 8 * width)];
        uint16_t* fb = &vram[static_cast<size_t>((0x10000 * eye + 0x8000 * drawBuffer) / 2 + block)];
        for (int x = 0; x < width; ++x) {
            uint16_t word = 0;
            for (int j = 0; j < 8; ++j) word = static_cast<uint16_t>(word | (rows[j * width + x] & 3) << (2 * j));
            fb[32 * x] = word;
        }
    }
}

void VIP::drawBackground(uint32_t world, int y0) {
    const uint16_t* a = &vram[world];
    const uint32_t head = a[0];
    const int mode = (head >> 12) & 3;
    const int sx = (head >> 10) & 3, sy = (head >> 8) & 3;
    const bool over = head & 0x80;
    const int screenX = sext(a[1], 10), parallax = sext(a[2], 10), screenY = sext(a[3], 16);
    const int mapX = sext(a[4], 13), mapParallax = sext(a[5], 15), mapY = sext(a[6], 13);
    const int widthField = mode == 2 ? static_cast<int>(a[7] & 0x3FF) : sext(a[7], 13);
    const int heightField = sext(a[8], 16);
    const uint32_t paramBase = a[9], overCell = a[10];
    int rows;
    if (mode == 2) {
        if (heightField < 0) return;
        rows = heightField + 1;
    } else {
        if (widthField < 0) return;
        rows = heightField < 7 ? 8 : heightField + 1;
    }
    const int first = std::max(y0, screenY), last = std::min({y0 + 7, screenY + rows - 1, height - 1});
    if (first > last) return;

    const int n = sx + sy, used = std::min(n, 3);
    const int across = n < 4 ? 1 << sx : 8 >> sy;
    const int rowShift = n < 4 ? sx : 3 - sy;
    const uint32_t base = (head & 15) & ~((1u << used) - 1);
    const int64_t areaW = int64_t{512} << sx, areaH = int64_t{512} << sy;
    // The map cell under a point of the world's area (the overplane cell outside it).
    auto cellAt = [&](int64_t mx, int64_t my) -> uint16_t {
        if (over && (mx < 0 || mx >= areaW || my < 0 || my >= areaH)) return vram[(0x20000 / 2 + overCell) & 0x1FFFF];
        const uint32_t map = base + static_cast<uint32_t>((((my >> 9) & ((1 << sy) - 1)) << rowShift) + ((mx >> 9) & (across - 1)));
        return vram[((0x20000 + 0x2000 * map) / 2 + 64 * ((my >> 3) & 63) + ((mx >> 3) & 63)) & 0x1FFFF];
    };
    auto pixel = [&](int64_t mx, int64_t my) -> int {
        const uint16_t cell = cellAt(mx, my);
        int row = static_cast<int>(my & 7), col = static_cast<int>(mx & 7);
        if (cell & 0x1000) row = 7 - row;
        if (cell & 0x2000) col = 7 - col;
        const int p = (characterRow(cell & 0x7FF, row) >> (2 * col)) & 3;
        if (p == 0) return -1;
        return (gplt[cell >> 14] >> (2 * p)) & 3;
    };
    for (int eye = 0; eye < 2; ++eye) {
        if (!(head & (eye == 0 ? 0x8000u : 0x4000u))) continue;
        const int x0 = eye == 0 ? screenX - parallax : screenX + parallax;
        const int c0 = std::max(x0, 0), c1 = std::min(x0 + widthField, width - 1);
        if (c0 > c1) continue;
        uint8_t* buffer = &lineBuffer[static_cast<size_t>(eye * 8 * width)];
        for (int y = first; y <= last; ++y) {
            const int r = y - screenY;
            uint8_t* out = buffer + (y - y0) * width;
            if (mode == 2) {
                const uint32_t p = (paramBase + 8 * static_cast<uint32_t>(r)) & 0xFFFF;
                auto param = [&](uint32_t k) { return static_cast<int64_t>(static_cast<int16_t>(vram[(0x10000 + ((p + k) & 0xFFFF)) & 0x1FFFF])); };
                const int64_t ax = param(0), ap = param(1), ay = param(2), dx = param(3), dy = param(4);
                int64_t n0 = c0 - x0;
                if (eye == 0 && ap < 0) n0 -= ap;
                if (eye == 1 && ap >= 0) n0 += ap;
                for (int s = c0; s <= c1; ++s) {
                    const int64_t k = n0 + (s - c0);
                    const int64_t X = 64 * ax + k * dx, Y = 64 * ay + k * dy;
                    const int v = pixel(X >> 9, Y >> 9);
                    if (v >= 0) out[s] = static_cast<uint8_t>(v);
                }
            } else {
                int64_t shift = 0;
                if (mode == 1)
                    shift = sext(vram[(0x10000 + ((paramBase + 2 * static_cast<uint32_t>(r) + static_cast<uint32_t>(eye)) & 0xFFFF)) & 0x1FFFF], 13);
                const int64_t my = r + mapY;
                const int64_t mxBase = int64_t{mapX} + (eye == 0 ? -mapParallax : mapParallax) + shift - x0;
                // The row of map cells is read once per cell, not once per pixel: a cell
                // is eight pixels wide and the area edges fall on cell boundaries.
                int64_t cellX = INT64_MIN;
                uint16_t bits = 0, palette = 0;
                bool mirrored = false;
                for (int s = c0; s <= c1; ++s) {
                    const int64_t mx = s + mxBase;
                    if ((mx >> 3) != cellX) {
                        cellX = mx >> 3;
                        const uint16_t cell = cellAt(mx, my);
                        int row = static_cast<int>(my & 7);
                        if (cell & 0x1000) row = 7 - row;
                        mirrored = cell & 0x2000;
                        bits = characterRow(cell & 0x7FF, row);
                        palette = gplt[cell >> 14];
                    }
                    int col = static_cast<int>(mx & 7);
                    if (mirrored) col = 7 - col;
                    const int p = (bits >> (2 * col)) & 3;
                    if (p != 0) out[s] = static_cast<uint8_t>((palette >> (2 * p)) & 3);
                }
            }
        }
    }
}

void VIP::drawObjects(int group, int y0) {
    const int end = spt[static_cast<size_t>(group)] & 0x3FF;
    const int start = group == 0 ? 0 : (spt[static_cast<size_t>(group - 1)] + 1) & 0x3FF;
    const int count = ((end - start) & 0x3FF) + 1;
    for (int i = 0, n = end; i < count; ++i, n = (n + 1023) & 0x3FF) {
        const uint16_t* o = &vram[0x1F000 + 4 * n];
        if (!(o[1] & 0xC000)) continue;
        const int y = (o[2] & 0xFF) >= 224 ? (o[2] & 0xFF) - 256 : (o[2] & 0xFF);
        if (y + 7 < y0 || y > y0 + 7) continue;
        const int screenX = sext(o[0], 10), parallax = sext(o[1], 10);
        const uint16_t attr = o[3];
        const uint16_t palette = jplt[attr >> 14];
        for (int eye = 0; eye < 2; ++eye) {
            if (!(o[1] & (eye == 0 ? 0x8000u : 0x4000u))) continue;
            const int x = eye == 0 ? screenX - parallax : screenX + parallax;
            uint8_t* buffer = &lineBuffer[static_cast<size_t>(eye * 8 * width)];
            for (int row = std::max(y, y0); row <= std::min(y + 7, y0 + 7); ++row) {
                int cr = row - y;
                if (attr & 0x1000) cr = 7 - cr;
                const uint16_t bits = characterRow(attr & 0x7FF, cr);
                for (int i2 = 0; i2 < 8; ++i2) {
                    const int p = (attr & 0x2000) ? (bits >> (14 - 2 * i2)) & 3 : (bits >> (2 * i2)) & 3;
                    const int col = x + i2;
                    if (p == 0 || col < 0 || col >= width) continue;
                    buffer[(row - y0) * width + col] = static_cast<uint8_t>((palette >> (2 * p)) & 3);
                }
            }
        }
    }
}

}  // namespace vantile::vb
