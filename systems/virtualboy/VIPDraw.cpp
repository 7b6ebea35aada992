// Drawing one block of 8 rows of both eyes from the worlds, maps, characters and objects.
//
// The worlds are drawn front to back: a pixel takes the first opaque pixel found and is
// never written again, so the worlds behind skip every 8-pixel group of a row that has no
// pixel left open (`openGroups_`). Open pixels carry `openPixel` above their two shade
// bits, which hold the background colour, so a pixel nothing covers ends up in that colour.
//
// Pixels are written into a byte per pixel line buffer. Local copies of the video memory
// pointer and of the loop values matter here: every byte stored may alias any object, so
// members read inside the pixel loops would be read again after each store.
#include "systems/virtualboy/VIP.hpp"

#include "emukit/HotInline.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantile::vb {

namespace {
inline int32_t sext(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>(((v & ((1u << bits) - 1)) ^ m) - m);
}

// A byte of a character row with its four 2-bit pixels in the opposite order.
constexpr std::array<uint8_t, 256> reversedPixels = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<size_t>(b)] = static_cast<uint8_t>((b & 3) << 6 | (b & 0xC) << 2 | (b & 0x30) >> 2 | (b & 0xC0) >> 6);
    return t;
}();

// The eight rows of character 0-2047: four tables of 512 characters, 16 bytes each, at
// 0x6000 + 0x8000 * n.
inline const uint16_t* characterRows(const uint16_t* vram, uint32_t character) {
    return &vram[(0x6000 + 0x8000 * (character >> 9) + 16 * (character & 0x1FF)) / 2];
}

// A character row seen in a horizontal mirror: pixel 0 becomes pixel 7.
inline uint16_t mirrorRow(uint16_t bits) {
    return static_cast<uint16_t>(reversedPixels[bits & 0xFF] << 8 | reversedPixels[bits >> 8]);
}

constexpr uint8_t openPixel = 0x80;

// One 0xFF byte for each pixel of out[0..7] still open.
inline uint64_t openBytes(const uint8_t* out) {
    uint64_t o;
    std::memcpy(&o, out, 8);
    return ((o >> 7) & 0x0101010101010101u) * 0xFF;
}

// Eight pixels of one character row into the pixels of out[0..7] marked in `open` (open
// ones only); returns the bytes written.
template <typename Quad>
inline uint64_t fillRow(uint8_t* out, uint64_t open, uint16_t bits, const std::array<Quad, 256>& quads) {
    const Quad& lo = quads[bits & 0xFF];
    const Quad& hi = quads[bits >> 8];
    const uint64_t written = open & (lo.opaque | uint64_t{hi.opaque} << 32);
    uint64_t o;
    std::memcpy(&o, out, 8);
    o = (o & ~written) | ((lo.shades | uint64_t{hi.shades} << 32) & written);
    std::memcpy(out, &o, 8);
    return written;
}
}  // namespace

void VIP::updateQuads() {
    for (size_t k = 0; k < 8; ++k) {
        const int palette = k < 4 ? gplt[k] : jplt[k - 4];
        if (palette == quadPalette_[k]) continue;
        quadPalette_[k] = palette;
        for (int b = 0; b < 256; ++b) {
            uint8_t shades[4], opaque[4];
            for (int i = 0; i < 4; ++i) {
                const int p = (b >> (2 * i)) & 3;
                shades[i] = static_cast<uint8_t>(p == 0 ? 0 : (palette >> (2 * p)) & 3);
                opaque[i] = p == 0 ? 0 : 0xFF;
            }
            PixelQuad& q = quads_[k][static_cast<size_t>(b)];
            std::memcpy(&q.shades, shades, 4);
            std::memcpy(&q.opaque, opaque, 4);
        }
    }
}

void VIP::drawBlockContents(int block) {
    std::fill(lineBuffer.begin(), lineBuffer.end(), static_cast<uint8_t>(openPixel | (bkcolDrawn & 3)));
    updateQuads();
    const int y0 = 8 * block;
    // The worlds shown, back to front as the hardware paints them (world 31 first, each
    // object world taking the next group down), then drawn in the opposite order.
    struct Shown {
        uint32_t world;
        int group;  // -1: a background world
    };
    std::array<Shown, 32> worlds;
    int count = 0, group = 3;
    for (int w = 31; w >= 0; --w) {
        const uint32_t world = 0x1EC00 + 16 * static_cast<uint32_t>(w);
        const uint16_t head = vram[world];
        if (head & 0x40) break;
        if (!(head & 0xC000)) continue;
        if (((head >> 12) & 3) == 3) {
            worlds[static_cast<size_t>(count++)] = {world, group};
            group = group == 0 ? 3 : group - 1;
        } else {
            worlds[static_cast<size_t>(count++)] = {world, -1};
        }
    }
    constexpr uint64_t allGroups = (uint64_t{1} << (width / 8)) - 1;
    openGroups_.fill(allGroups);
    uint32_t openRows = 0xFFFF;
    for (int i = count - 1; i >= 0 && openRows != 0; --i) {
        const Shown& shownWorld = worlds[static_cast<size_t>(i)];
        if (shownWorld.group < 0) {
            drawBackground(shownWorld.world, y0);  // closes the groups it fills itself
        } else {
            drawObjects(shownWorld.group, y0);
            // Groups with no open pixel left are closed to the worlds behind.
            for (uint32_t rows = openRows; rows; rows &= rows - 1) {
                const int r = std::countr_zero(rows);
                const uint8_t* row = &lineBuffer[static_cast<size_t>(r * width)];
                uint64_t& groups = openGroups_[static_cast<size_t>(r)];
                for (uint64_t left = groups; left; left &= left - 1) {
                    const int g = std::countr_zero(left);
                    if (!openBytes(row + 8 * g)) groups &= ~(uint64_t{1} << g);
                }
            }
        }
        for (uint32_t rows = openRows; rows; rows &= rows - 1)
            if (!openGroups_[static_cast<size_t>(std::countr_zero(rows))]) openRows &= ~(1u << std::countr_zero(rows));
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
    const uint16_t* v = vram.data();
    const uint16_t* a = &v[world];
    const uint32_t head = a[0];
    const int mode = (head >> 12) & 3;
    const int sx = (head >> 10) & 3, sy = (head >> 8) & 3;
    const bool over = head & 0x80;
    const int screenX = sext(a[1], 10), parallax = sext(a[2], 10), screenY = sext(a[3], 16);
    const int mapX = sext(a[4], 13), mapParallax = sext(a[5], 15), mapY = sext(a[6], 13);
    const int widthField = mode == 2 ? static_cast<int>(a[7] & 0x3FF) : sext(a[7], 13);
    const int heightField = sext(a[8], 16);
    const uint32_t paramBase = a[9];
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
    const uint16_t overCell = v[(0x20000 / 2 + a[10]) & 0x1FFFF];
    const std::array<uint16_t, 4> palettes = gplt;
    const auto& quads = quads_;
    // What a cell lookup needs of a map row `my`: the map row of the world's maps, the
    // cell row in them, the character row, and whether the whole row lies outside the area.
    struct MapRow {
        uint32_t maps, cells;
        int64_t my;
        bool outside;
    };
    auto mapRow = [&](int64_t my) {
        return MapRow{base + static_cast<uint32_t>(((my >> 9) & ((1 << sy) - 1)) << rowShift),
                      static_cast<uint32_t>(64 * ((my >> 3) & 63)), my, over && (my < 0 || my >= areaH)};
    };
    // The map cell under map column `mx` of a row (the overplane cell outside the area).
    auto cellAt = [&](const MapRow& row, int64_t mx) -> uint16_t {
        if (row.outside || (over && (mx < 0 || mx >= areaW))) return overCell;
        const uint32_t map = row.maps + static_cast<uint32_t>((mx >> 9) & (across - 1));
        return v[(0x10000 + 0x1000 * map + row.cells + static_cast<uint32_t>((mx >> 3) & 63)) & 0x1FFFF];
    };
    // The row `my & 7` of a cell's character, mirrored as the cell asks, so that pixel
    // `mx & 7` of the map is always bits 2 * (mx & 7) up.
    auto cellRow = [&](uint16_t cell, int64_t my) -> uint16_t {
        int row = static_cast<int>(my & 7);
        if (cell & 0x1000) row = 7 - row;
        const uint16_t bits = characterRows(v, cell & 0x7FF)[row];
        return (cell & 0x2000) ? mirrorRow(bits) : bits;
    };
    for (int eye = 0; eye < 2; ++eye) {
        if (!(head & (eye == 0 ? 0x8000u : 0x4000u))) continue;
        const int x0 = eye == 0 ? screenX - parallax : screenX + parallax;
        const int c0 = std::max(x0, 0), c1 = std::min(x0 + widthField, width - 1);
        if (c0 > c1) continue;
        // The 8-pixel groups of the screen the world reaches, and the bytes of the first
        // and the last of them inside it.
        const uint64_t span = (~uint64_t{0} >> (63 - (c1 >> 3))) & (~uint64_t{0} << (c0 >> 3));
        const uint64_t firstBytes = ~uint64_t{0} << (8 * (c0 & 7));
        const uint64_t lastBytes = ~uint64_t{0} >> (8 * (7 - (c1 & 7)));
        uint8_t* buffer = &lineBuffer[static_cast<size_t>(eye * 8 * width)];
        for (int y = first; y <= last; ++y) {
            uint64_t& rowGroups = openGroups_[static_cast<size_t>(eye * 8 + y - y0)];
            uint64_t groups = rowGroups & span;
            if (!groups) continue;
            const int r = y - screenY;
            uint8_t* out = buffer + (y - y0) * width;
            // The open pixels of group g inside the world, one 0xFF byte each.
            auto clip = [&](int g, uint64_t open) {
                if (g == c0 >> 3) open &= firstBytes;
                if (g == c1 >> 3) open &= lastBytes;
                return open;
            };
            if (mode == 2) {
                const uint32_t p = (paramBase + 8 * static_cast<uint32_t>(r)) & 0xFFFF;
                auto param = [&](uint32_t k) { return static_cast<int64_t>(static_cast<int16_t>(v[(0x10000 + ((p + k) & 0xFFFF)) & 0x1FFFF])); };
                const int64_t ax = param(0), ap = param(1), ay = param(2), dx = param(3), dy = param(4);
                int64_t n0 = -x0;
                if (eye == 0 && ap < 0) n0 -= ap;
                if (eye == 1 && ap >= 0) n0 += ap;
                // Map point of screen pixel x, in 512ths: (X0 + x * dx, Y0 + x * dy). Only the
                // open pixels are looked up; the cell's character row is kept while the point
                // stays in one cell column and one map row.
                const int64_t X0 = 64 * ax + n0 * dx, Y0 = 64 * ay + n0 * dy;
                int64_t keyX = INT64_MIN, keyY = INT64_MIN;
                uint16_t bits = 0, palette = 0;
                for (; groups; groups &= groups - 1) {
                    const int g = std::countr_zero(groups);
                    // One bit per open pixel, bit 8i for pixel i of the group.
                    uint64_t open = clip(g, openBytes(out + 8 * g)) & 0x0101010101010101u;
                    if (!open) continue;
                    for (; open; open &= open - 1) {
                        const int x = 8 * g + (std::countr_zero(open) >> 3);
                        const int64_t X = X0 + x * dx, Y = Y0 + x * dy;
                        if ((X >> 12) != keyX || (Y >> 9) != keyY) {
                            keyX = X >> 12;
                            keyY = Y >> 9;
                            const uint16_t cell = cellAt(mapRow(keyY), X >> 9);
                            bits = cellRow(cell, keyY);
                            palette = palettes[cell >> 14];
                        }
                        if (const int pixel = (bits >> ((X >> 8) & 14)) & 3)  // 2 * ((X >> 9) & 7)
                            out[x] = static_cast<uint8_t>((palette >> (2 * pixel)) & 3);
                    }
                    if (!openBytes(out + 8 * g)) rowGroups &= ~(uint64_t{1} << g);
                }
            } else {
                int64_t shift = 0;
                if (mode == 1)
                    shift = sext(v[(0x10000 + ((paramBase + 2 * static_cast<uint32_t>(r) + static_cast<uint32_t>(eye)) & 0xFFFF)) & 0x1FFFF], 13);
                const MapRow row = mapRow(r + mapY);
                // Map column of screen pixel x: x + mx0.
                const int64_t mx0 = int64_t{mapX} + (eye == 0 ? -mapParallax : mapParallax) + shift - x0;
                // Cell by cell: a map row is mostly character rows without a pixel, which
                // cost a lookup each. Cell k covers screen pixels 8k - mx0 up.
                // The cells of the map column holding cell k (64 cells of one map, or the
                // overplane cell outside the area; both change only every 64 cells).
                auto cellsOf = [&](int64_t k) -> const uint16_t* {
                    const int64_t x = 8 * k;
                    if (row.outside || (over && (x < 0 || x >= areaW))) return nullptr;
                    const uint32_t map = row.maps + static_cast<uint32_t>((x >> 9) & (across - 1));
                    return &v[(0x10000 + 0x1000 * map + row.cells) & 0x1FFFF];
                };
                // The last cell looked up and its character row: runs of one cell are common.
                uint32_t lastCell = 0x10000;
                uint16_t lastBits = 0;
                auto bitsOf = [&](uint16_t cell) VANTILE_HOT_LAMBDA {
                    if (cell != lastCell) {
                        lastCell = cell;
                        lastBits = cellRow(cell, row.my);
                    }
                    return lastBits;
                };
                auto closeGroups = [&](int p) VANTILE_HOT_LAMBDA {
                    const int g0 = p >> 3, g1 = (p + 7) >> 3;
                    if (!openBytes(out + 8 * g0)) rowGroups &= ~(uint64_t{1} << g0);
                    if (g1 != g0 && !openBytes(out + 8 * g1)) rowGroups &= ~(uint64_t{1} << g1);
                };
                // A cell at either end of the world: its pixels are written at p, the
                // nearest position with all 8 bytes on the screen, shifted by the difference
                // (the pixels shifted in are transparent), and clipped to columns c0..c1.
                auto edgeCell = [&](int64_t k) {
                    const int xs = static_cast<int>(8 * k - mx0);
                    const int p = std::clamp(xs, 0, width - 8);
                    if (!((rowGroups >> (p >> 3)) & 3)) return;
                    const uint16_t* cells = cellsOf(k);
                    const uint16_t cell = cells ? cells[k & 63] : overCell;
                    uint16_t bits = bitsOf(cell);
                    if (!bits) return;
                    uint64_t inside = ~uint64_t{0};
                    if (xs < p) bits = static_cast<uint16_t>(bits >> (2 * (p - xs)));
                    else if (xs > p) bits = static_cast<uint16_t>(bits << (2 * (xs - p)));
                    if (p < c0) inside &= ~uint64_t{0} << (8 * (c0 - p));
                    if (p + 7 > c1) inside &= ~uint64_t{0} >> (8 * (p + 7 - c1));
                    const uint64_t open = openBytes(out + p) & inside;
                    if (open && fillRow(out + p, open, bits, quads[cell >> 14])) closeGroups(p);
                };
                // The cells lying wholly inside c0..c1 (kIn0..kIn1) need neither shift nor
                // clip; the others, one at each end at most, go through edgeCell.
                const int64_t kFirst = (c0 + mx0) >> 3, kLast = (c1 + mx0) >> 3;
                const int64_t kIn0 = (c0 + mx0 + 7) >> 3, kIn1 = (c1 - 7 + mx0) >> 3;
                if (kIn0 > kIn1) {
                    for (int64_t k = kFirst; k <= kLast; ++k) edgeCell(k);
                    continue;
                }
                for (int64_t k = kFirst; k < kIn0; ++k) edgeCell(k);
                // Closed groups need no test here: they have no open pixel to write.
                auto innerCell = [&](int64_t k, uint16_t cell, uint16_t bits) VANTILE_HOT_LAMBDA {
                    const int xs = static_cast<int>(8 * k - mx0);
                    const uint64_t open = openBytes(out + xs);
                    if (open && fillRow(out + xs, open, bits, quads[cell >> 14])) closeGroups(xs);
                };
                for (int64_t k = kIn0; k <= kIn1;) {
                    const int64_t stop = std::min(kIn1, (k | 63));
                    if (const uint16_t* cells = cellsOf(k)) {
                        for (; k <= stop; ++k)
                            if (const uint16_t bits = bitsOf(cells[k & 63])) innerCell(k, cells[k & 63], bits);
                    } else if (const uint16_t bits = bitsOf(overCell)) {
                        for (; k <= stop; ++k) innerCell(k, overCell, bits);
                    } else {
                        k = stop + 1;
                    }
                }
                for (int64_t k = kIn1 + 1; k <= kLast; ++k) edgeCell(k);
            }
        }
    }
}

void VIP::drawObjects(int group, int y0) {
    const uint16_t* v = vram.data();
    const int end = spt[static_cast<size_t>(group)] & 0x3FF;
    const int start = group == 0 ? 0 : (spt[static_cast<size_t>(group - 1)] + 1) & 0x3FF;
    const int count = ((end - start) & 0x3FF) + 1;
    // The group is painted from `end` down to `start`; front to back that is upwards.
    for (int i = 0, n = (end - count + 1) & 0x3FF; i < count; ++i, n = (n + 1) & 0x3FF) {
        const uint16_t* o = &v[0x1F000 + 4 * n];
        if (!(o[1] & 0xC000)) continue;
        const int y = (o[2] & 0xFF) >= 224 ? (o[2] & 0xFF) - 256 : (o[2] & 0xFF);
        if (y + 7 < y0 || y > y0 + 7) continue;
        const int screenX = sext(o[0], 10), parallax = sext(o[1], 10);
        const uint16_t attr = o[3];
        const uint16_t palette = jplt[attr >> 14];
        const auto& quads = quads_[4 + (attr >> 14)];
        const uint16_t* character = characterRows(v, attr & 0x7FF);
        for (int eye = 0; eye < 2; ++eye) {
            if (!(o[1] & (eye == 0 ? 0x8000u : 0x4000u))) continue;
            const int x = eye == 0 ? screenX - parallax : screenX + parallax;
            if (x + 7 < 0 || x >= width) continue;
            uint8_t* buffer = &lineBuffer[static_cast<size_t>(eye * 8 * width)];
            for (int row = std::max(y, y0); row <= std::min(y + 7, y0 + 7); ++row) {
                if (!openGroups_[static_cast<size_t>(eye * 8 + row - y0)]) continue;
                const uint16_t bits = character[(attr & 0x1000) ? 7 - (row - y) : row - y];
                const uint16_t shown = (attr & 0x2000) ? mirrorRow(bits) : bits;
                uint8_t* out = buffer + (row - y0) * width;
                if (x >= 0 && x <= width - 8) {
                    if (const uint64_t open = openBytes(out + x)) fillRow(out + x, open, shown, quads);
                    continue;
                }
                for (int i = std::max(0, -x); i < 8 && x + i < width; ++i) {
                    const int p = (shown >> (2 * i)) & 3;
                    if (p != 0 && (out[x + i] & openPixel)) out[x + i] = static_cast<uint8_t>((palette >> (2 * p)) & 3);
                }
            }
        }
    }
}

}  // namespace vantile::vb
