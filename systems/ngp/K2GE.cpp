/*
 * Draws the picture one row at a time from registers, tile maps and sprites held in vram. write()
 * keeps two derived tables in step with the registers: colours_ turns palette entries into pixels,
 * and penColour_ maps the pens drawn into line_ to palette entries. lineStart() drives a frame,
 * raising the blanking pins, latching the window and drawing the row before the current line.
 * save() leaves the derived tables out, so load() has to rebuild them after restoring vram.
 */
#include "systems/ngp/K2GE.hpp"

#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vantile::ngp {

const std::vector<uint32_t>& K2GE::blackScreen() {
    static const std::vector<uint32_t> black(width * height, 0xFF000000u);
    return black;
}

std::vector<uint32_t> K2GE::newBlackScreen() {
    const auto& black = blackScreen();
    std::vector<uint32_t> picture = SpareBuffers<uint32_t>::shared().take(black.size());
    // assign sets both length and contents, so nothing left in a reused buffer can show.
    picture.assign(black.begin(), black.end());
    return picture;
}

K2GE::~K2GE() { SpareBuffers<uint32_t>::shared().give(std::move(screen)); }

K2GE::K2GE() : screen(newBlackScreen()) {
    colours_.fill(0xFF000000u);
    reset();
}

void K2GE::reset() {
    vram.fill(0);
    colours_.fill(0xFF000000u);
    // Pens 0 to 191 map straight to their palette entries: sprites use 0 to 63, the planes 64 to
    // 127 and 128 to 191. Pens 192 to 215 serve compat mode, eight each for sprites and the two
    // planes, and are redirected by registers 0x100 to 0x117.
    for (int p = 0; p < 192; ++p) penColour_[static_cast<size_t>(p)] = p;
    for (int p = 192; p < 216; ++p) penColour_[static_cast<size_t>(p)] = p - 192;
    penColour_[penBackground] = 0xF0;
    penColour_[penOutside] = 0xF8;
    compat = false;
    windowLeft = windowTop = windowWidth = windowHeight = 0;
    vblankPin(false);
    vram[0x004] = vram[0x005] = 0xFF;
    vram[0x007] = 0xC6;
    for (uint32_t r = 0x032; r <= 0x035; ++r) write(r, 0);
    // Goes through write() so that penColour_ follows. Every fourth register is passed over, as
    // its pen stands for pixel value 0, which is never drawn.
    for (uint32_t r = 0x100; r < 0x118; ++r)
        if (r & 3) write(r, 7);
    write(0x118, 7);
    vram[0x400] = 0xFF;
    vram[0x402] = 0x80;
    vram[0x7E0] = 0x52;
}

// An entry is a little-endian word with red in the low nibble, then green, then blue. Multiplying
// by 17 spreads 0-15 over 0-255: 0x0F84 becomes 0xFF4488FF.
void K2GE::rebuildColour(int entry) {
    size_t at = 0x200 + 2 * static_cast<size_t>(entry);
    uint32_t e = vram[at] | uint32_t(vram[at + 1]) << 8;
    uint32_t r = e & 15, g = (e >> 4) & 15, b = (e >> 8) & 15;
    colours_[static_cast<size_t>(entry)] = 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

void K2GE::setBackgroundPen() {
    uint8_t v = vram[0x118];
    // Bits 0-2 choose the colour only when the top two bits are exactly 10: 0x83 gives entry 0xF3,
    // while 0xC3 or 0x03 gives 0xF0.
    penColour_[penBackground] = (v & 0xC0) == 0x80 ? 0xF0 + (v & 7) : 0xF0;
}

void K2GE::write(uint32_t offset, uint8_t value) {
    offset &= 0xFFF;
    if (offset == 0x000) {
        // Enabling the interrupt while the status bit from lineStart() is set raises the pin at
        // once; clearing the enable bit drops it.
        vblankPin((value & 0x80) && (vram[0x010] & 0x40));
        vram[0] = value;
    } else if (offset == 0x012) {
        penColour_[penOutside] = 0xF8 | (value & 7);
        vram[offset] = value;
    } else if (offset >= 0x100 && offset < 0x118) {
        uint32_t k = offset - 0x100;
        vram[offset] = value & 7;
        // The three-bit value picks one of eight colours in the group for this set of four pens.
        // Writing 5 to 0x109 has k = 9, so pen 201 maps to 0xC0 + 0x10 + 5 = 0xD5.
        penColour_[192 + k] = static_cast<int>(0xC0 | (k / 4) << 3 | (value & 7u));
    } else if (offset == 0x118) {
        vram[offset] = value;
        setBackgroundPen();
    } else if (offset == 0x7E2) {
        // The mode switch is locked unless 0x7F0 holds 0xAA; otherwise the write is dropped and
        // vram keeps its old value.
        if (vram[0x7F0] != 0xAA) return;
        compat = value & 0x80;
        vram[offset] = value & 0x80;
    } else if (offset >= 0x200 && offset < 0x400) {
        vram[offset] = (offset & 1) ? (value & 0x0F) : value;
        rebuildColour(static_cast<int>((offset - 0x200) / 2));
    } else {
        vram[offset] = value;
    }
}

void K2GE::lineStart(int line) {
    if (line >= 152) {
        vram[0x010] |= 0x40;
        if (vram[0] & 0x80) vblankPin(true);
    }
    // The window is latched once a frame, so changes to its registers during a frame show from the
    // next one.
    if (line == 0) {
        windowLeft = vram[0x002];
        windowTop = vram[0x003];
        windowWidth = vram[0x004];
        windowHeight = vram[0x005];
        vram[0x010] &= ~0x40;
        if (vram[0] & 0x80) vblankPin(false);
    }
    if ((line <= 150 || line == 198) && (vram[0] & 0x40)) hblankPin(true);
    if (line >= 1 && line <= 152) drawRow(line - 1);
}

// Layers are painted back to front, later ones overwriting: priority 1 sprites, rear plane,
// priority 2 sprites, front plane, priority 3 sprites. Bit 7 of 0x030 swaps the planes, each
// keeping its own scroll registers and pens.
void K2GE::drawRow(int y) {
    uint16_t* line = line_.data();
    if (y >= windowTop && y < windowTop + windowHeight) {
        std::fill(line_.begin(), line_.end(), uint16_t(penBackground));
        bool swap = vram[0x030] & 0x80;
        int p1 = compat ? 8 : 64, p2 = compat ? 16 : 128;
        drawSprites(1, y);
        if (swap) drawPlane(0x1000, y, vram[0x032], vram[0x033], p1);
        else drawPlane(0x1800, y, vram[0x034], vram[0x035], p2);
        drawSprites(2, y);
        if (swap) drawPlane(0x1800, y, vram[0x034], vram[0x035], p2);
        else drawPlane(0x1000, y, vram[0x032], vram[0x033], p1);
        drawSprites(3, y);
        // The window masks the finished row, covering sprites and planes alike. Left 8 and width
        // 100 keep columns 8 to 107. The clamps matter because the byte registers can place either
        // edge beyond the screen.
        if (windowLeft >= 1) std::fill(line, line + std::min<int64_t>(windowLeft, width), uint16_t(penOutside));
        if (windowLeft + windowWidth < width)
            std::fill(line + std::max<int64_t>(windowLeft + windowWidth, 0), line + width, uint16_t(penOutside));
    } else {
        std::fill(line_.begin(), line_.end(), uint16_t(penOutside));
    }
    uint32_t* out = &screen[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) out[x] = colours_[static_cast<size_t>(penColour_[line[x]])];
}

// The map is 32 by 32 tiles and wraps both ways. With scrollX 13, drawing starts at x = -5 in
// column 1, so screen column 0 shows that tile's sixth pixel; the px check drops the five before
// it.
void K2GE::drawPlane(int base, int y, int scrollX, int scrollY, int palBase) {
    int v = (scrollY + y) & 0xFF;
    int row = v >> 3;
    int x = -(scrollX & 7);
    int column = scrollX >> 3;
    for (; x < width; x += 8, column = (column + 1) & 31) {
        size_t at = static_cast<size_t>(base + row * 64 + column * 2);
        int lo = vram[at], hi = vram[at + 1];
        int tile = lo | (hi & 1) << 8;
        int tileRow = (hi & 0x40) ? 7 - (v & 7) : (v & 7);
        size_t t = 0x2000 + static_cast<size_t>(tile) * 16 + static_cast<size_t>(tileRow) * 2;
        int bits = vram[t] | vram[t + 1] << 8;
        if (!bits) continue;
        // Bits 1-4 of the high byte choose one of 16 palettes, or bit 5 one of two in compat mode.
        // With hi = 0x06 and palBase 64 the base is 76, so pixel values 1 to 3 use pens 77 to 79.
        int pen = compat ? 192 + palBase + 4 * ((hi >> 5) & 1) : palBase + 4 * ((hi >> 1) & 15);
        bool flip = hi & 0x80;
        for (int p = 0; p < 8; ++p) {
            int px = x + p;
            if (px < 0 || px >= width) continue;
            // The leftmost pixel sits in the top two bits of the word; a flipped tile reads from
            // the bottom up.
            int shift = flip ? 2 * p : 14 - 2 * p;
            int value = (bits >> shift) & 3;
            if (value) line_[static_cast<size_t>(px)] = static_cast<uint16_t>(pen + value);
        }
    }
}

void K2GE::drawSprites(int priority, int y) {
    int offsetX = vram[0x020], offsetY = vram[0x021];
    int px = 0, py = 0, count = 0;
    for (int i = 0; i < 64; ++i) {
        const uint8_t* e = &vram[0x800 + static_cast<size_t>(i) * 4];
        int attr = e[1];
        int x = (e[2] + ((attr & 4) ? px : offsetX)) & 0xFF;
        int sy = (e[3] + ((attr & 2) ? py : offsetY)) & 0xFF;
        // Updated before the priority test because a chained sprite is placed relative to the one
        // before it in the table, whichever layer that one belongs to.
        px = x;
        py = sy;
        if (((attr >> 3) & 3) != priority) continue;
        int end = (sy + 8) & 0xFF;
        bool covers = sy < 249 ? (sy <= y && y < end) : (y < end);
        if (covers) chosen_[static_cast<size_t>(count++)] = Sprite{e[0] | attr << 8, x, sy, i};
    }
    // Drawn from the highest index down, so where sprites of one priority overlap the lowest index
    // ends on top.
    for (int k = count - 1; k >= 0; --k) {
        const Sprite& s = chosen_[static_cast<size_t>(k)];
        int attr = s.data >> 8;
        int tile = s.data & 0x1FF;
        int r = (y - s.y) & 7;
        if (attr & 0x40) r = 7 - r;
        size_t t = 0x2000 + static_cast<size_t>(tile) * 16 + static_cast<size_t>(r) * 2;
        int bits = vram[t] | vram[t + 1] << 8;
        if (!bits) continue;
        // Outside compat mode the palette comes from a separate table indexed by sprite number,
        // which is why Sprite carries its index.
        int pen = compat ? 192 + 4 * ((attr >> 5) & 1) : 4 * (vram[0xC00 + static_cast<size_t>(s.index)] & 15);
        bool flip = attr & 0x80;
        for (int p = 0; p < 8; ++p) {
            int px = (s.x + p) & 0xFF;
            if (px >= width) continue;
            int shift = flip ? 2 * p : 14 - 2 * p;
            int value = (bits >> shift) & 3;
            if (value) line_[static_cast<size_t>(px)] = static_cast<uint16_t>(pen + value);
        }
    }
}

// load() reads these fields in exactly this order and these widths, so the two must change
// together.
void K2GE::save(StateWriter& w, bool picture) const {
    w.raw(vram.data(), vram.size());
    w.boolean(compat);
    w.i64(windowLeft);
    w.i64(windowTop);
    w.i64(windowWidth);
    w.i64(windowHeight);
    if (!picture) return;
    // The picture little-endian; in one block where that is the memory order, as each
    // value on its own is most of the cost of a save.
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(screen.data(), screen.size() * sizeof(uint32_t));
    } else {
        for (uint32_t p : screen) w.u32(p);
    }
}

void K2GE::load(StateReader& r, StateMemories* later) {
    // Read where it lies in the record, copied once the chip's fields have passed.
    const uint8_t* mem = r.view(static_cast<int64_t>(vram.size()));
    bool c = r.boolean();
    int64_t wl = r.i64(), wt = r.i64(), ww = r.i64(), wh = r.i64();
    // A running chip latches these from byte registers.
    for (int64_t v : {wl, wt, ww, wh})
        if (v < 0 || v > 255) r.fail();
    const bool picture = !later || later->inRecord();
    if (picture && r.remaining() < static_cast<int64_t>(screen.size() * 4)) r.fail();
    // Nothing in the chip has changed yet, so a record refused here leaves it as it was. The
    // length check above belongs before this point, or a short picture would be found only after
    // pixels were replaced.
    if (r.failed()) return;
    // With no picture in the record the current screen stays and only the chip's state is
    // restored.
    if (!picture) {
    } else if (!later) {
        // The picture read into a kept buffer, the old one kept in turn
        // (emukit/SpareBuffers.hpp): fresh pictures were most of a state load's page
        // faults under the sanitizers.
        std::vector<uint32_t> pixels = SpareBuffers<uint32_t>::shared().take(screen.size());
        pixels.resize(screen.size());
        if constexpr (std::endian::native == std::endian::little) {
            r.raw(pixels.data(), static_cast<int64_t>(pixels.size() * sizeof(uint32_t)));
        } else {
            for (auto& p : pixels) p = r.u32();
        }
        SpareBuffers<uint32_t>::shared().give(std::exchange(screen, std::move(pixels)));
    } else if constexpr (std::endian::native == std::endian::little) {
        later->read(r, screen.data(), screen.size() * sizeof(uint32_t));
    } else {
        for (auto& p : screen) p = r.u32();  // no block in memory order: the caller's snapshot holds the picture
    }
    std::memcpy(vram.data(), mem, vram.size());
    compat = c;
    windowLeft = wl;
    windowTop = wt;
    windowWidth = ww;
    windowHeight = wh;
    // Needs the restored vram. The tables are filled directly, as replaying the registers through
    // write() would also move the vblank pin.
    for (int e = 0; e < 256; ++e) rebuildColour(e);
    for (uint32_t k = 0; k < 24; ++k)
        penColour_[192 + k] = static_cast<int>(0xC0 | (k / 4) << 3 | (vram[0x100 + k] & 7u));
    setBackgroundPen();
    penColour_[penOutside] = 0xF8 | (vram[0x012] & 7);
}

}  // namespace vantile::ngp
