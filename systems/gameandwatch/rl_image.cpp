/*
 * Turns big-endian picture files into native run tables and draws, saves or restores their pixels
 * on the background. One checking pass bounds every offset and run length, so the walk that later
 * follows the runs tests nothing in the data and clips only against the background. Saving and
 * restoring share that walk, so pixels come back in the order they were stored, provided picture,
 * position and background size stay the same in between.
 */
#include "systems/gameandwatch/rl.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::gw {

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Checks the file and, given room, fills the row table (word index of each row's run
// count) and the converted run data. Answers the opaque-pixel count, or -1.
int64_t check(const uint8_t* p, size_t size, uint32_t* rows, uint16_t* data) {
    if (size < 8) return -1;
    const uint32_t width = be16(p), height = be16(p + 2);
    // The whole row table must be present before any offset is read from it.
    if (size < 8 + 4 * size_t(height)) return -1;
    const uint8_t* runs = p + 8 + 4 * size_t(height);
    const size_t words = (size - 8 - 4 * size_t(height)) / 2;
    auto word = [&](size_t i) { return static_cast<uint16_t>(be16(runs + 2 * i)); };
    int64_t used = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t offset = be32(p + 8 + 4 * y);
        if (offset % 2 != 0 || offset / 2 >= words) return -1;
        const size_t start = offset / 2;
        // The word at a row's offset is a distance in words to the run count: offset 8 is word 4,
        // and if that word holds 3, the count is at word 7.
        const size_t countAt = start + word(start);
        if (countAt >= words) return -1;
        const uint32_t count = word(countAt);
        size_t at = countAt + 1;
        uint32_t covered = 0;
        for (uint32_t r = 0; r < count; ++r) {
            if (at >= words) return -1;
            const uint32_t header = word(at++);
            // The top three bits are the code and the low 13 the length, so 0x6003 is code 3 over
            // 3 pixels. Code 0 skips columns and has no pixel words after it.
            const uint32_t code = header >> 13, length = header & 0x1FFF;
            if (code > 4) return -1;
            covered += length;
            if (covered > width) return -1;
            if (code != 0) {
                if (at + length > words) return -1;
                at += length;
                used += length;
            }
        }
        if (rows) rows[y] = static_cast<uint32_t>(countAt);
    }
    if (data)
        for (size_t i = 0; i < words; ++i) data[i] = word(i);
    return used;
}

// Codes 1, 2 and 3 take a quarter, half and three quarters of the source. The masks clear the low
// bits of each colour field that the shift would push into its neighbour: white over black with
// code 2 is 0xF7DE >> 1 = 0x7BEF.
inline uint16_t blend(uint32_t code, uint16_t d, uint16_t s) {
    switch (code) {
    case 1: return static_cast<uint16_t>(((d & 0xE79C) * 3 + (s & 0xE79C)) >> 2);
    case 2: return static_cast<uint16_t>(((s & 0xF7DE) + (d & 0xF7DE)) >> 1);
    case 3: return static_cast<uint16_t>(((s & 0xE79C) * 3 + (d & 0xE79C)) >> 2);
    default: return s;
    }
}

enum class Mode { draw, save, restore };

// Walks the rows and runs that fall on the background, clipped by rows and columns.
template <Mode mode>
uint16_t* walk(rl_layer& rl, const rl_image* image, int x, int y, uint16_t* save) {
    const int W = rl.width, H = rl.height;
    const int w = static_cast<int>(image->width), h = static_cast<int>(image->height);
    if (!rl.backgrnd) return save;
    // Rows left after cutting top and bottom: with H 320 and h 50, y -10 leaves 40 rows from row
    // 10, and y 300 leaves 20 from row 0.
    const int count = h + std::min(y, 0) - std::max(0, y + h - H);
    if (count < 1 || x >= W || x + w <= 0) return save;
    const int firstRow = std::max(0, -y);
    uint16_t* dst = rl.backgrnd + size_t(std::max(y, 0)) * size_t(W);
    for (int row = firstRow; row < firstRow + count; ++row, dst += W) {
        const uint16_t* run = image->data + image->rows[row];
        uint32_t runs = *run++;
        int column = x;
        while (runs--) {
            const uint32_t code = *run >> 13, length = *run & 0x1FFF;
            ++run;
            if (code == 0) {
                column += static_cast<int>(length);
                continue;
            }
            const int from = std::max(column, 0), to = std::min(column + static_cast<int>(length), W);
            for (int c = from; c < to; ++c) {
                const uint16_t s = run[c - column];
                // Save mode stores the old pixel and then draws too, since the else belongs to the
                // restore test. Clipped pixels are not stored, so at most `used` words are
                // written.
                if constexpr (mode == Mode::save) *save++ = dst[c];
                if constexpr (mode == Mode::restore) dst[c] = *save++;
                else dst[c] = blend(code, dst[c], s);
            }
            run += length;
            column += static_cast<int>(length);
        }
    }
    return save;
}

}  // namespace

bool rl_image_valid(const void* bytes, size_t size) {
    return check(static_cast<const uint8_t*>(bytes), size, nullptr, nullptr) >= 0;
}

rl_image* rl_image_create(rl_layer& rl, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    const int64_t used = check(p, size, nullptr, nullptr);
    if (used < 0) return nullptr;
    const uint32_t height = be16(p + 2);
    const size_t words = (size - 8 - 4 * size_t(height)) / 2;
    auto* block = static_cast<uint8_t*>(rl.alloc.gwhost_malloc(sizeof(rl_image) + 4 * size_t(height) + 2 * words));
    if (!block) return nullptr;
    auto* image = reinterpret_cast<rl_image*>(block);
    auto* rows = reinterpret_cast<uint32_t*>(block + sizeof(rl_image));
    auto* data = reinterpret_cast<uint16_t*>(rows + height);
    // The same bytes passed above, so this second pass cannot fail; it only fills the tables.
    check(p, size, rows, data);
    image->width = be16(p);
    image->height = height;
    // Rows may share run data, yet the sum still fits: at most 65535 * 65535, below 2^32.
    image->used = static_cast<uint32_t>(used);
    image->rows = rows;
    image->data = data;
    return image;
}

void rl_image_blit_nobg(rl_layer& rl, const rl_image* image, int x, int y) {
    walk<Mode::draw>(rl, image, x, y, nullptr);
}

uint16_t* rl_image_blit(rl_layer& rl, const rl_image* image, int x, int y, uint16_t* save) {
    return walk<Mode::save>(rl, image, x, y, save);
}

void rl_image_unblit(rl_layer& rl, const rl_image* image, int x, int y, const uint16_t* save) {
    walk<Mode::restore>(rl, image, x, y, const_cast<uint16_t*>(save));
}

}  // namespace vantile::gw
