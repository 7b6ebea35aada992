/*
 * Keeps the picture chip's registers, graphics memories and fetched card table, and draws a whole
 * frame into pixels, one byte each: a palette index plus a foreground mark. The order of drawing
 * matters. Cards go first and set the marks, moving objects then test them and leave their
 * collisions in registers 0x18 to 0x1F, and the borders go last to cover what spilled over the
 * edges. One enable is good for one picture.
 */
#include "systems/intellivision/STIC.hpp"

#include "emukit/Coverage.hpp"

#include <cstring>

#include <algorithm>

namespace vantile::intv {

const std::array<uint32_t, 16> STIC::palette = {
    0xFF000000, 0xFF002DFF, 0xFFFF3D10, 0xFFC9CFAB, 0xFF386B3F, 0xFF00A756, 0xFFFAEA50, 0xFFFFFCFF,
    0xFFBDACC8, 0xFF24B8FF, 0xFFFFB41F, 0xFF546E00, 0xFFFF4E57, 0xFFA496FF, 0xFF75CC80, 0xFFB51A58,
};

STIC::STIC(const std::vector<uint8_t>& romBytes) {
    std::fill(grom.begin(), grom.end(), uint8_t(0xFF));
    std::copy_n(romBytes.begin(), std::min(romBytes.size(), grom.size()), grom.begin());
}

// The graphics ROM is left alone, since it is loaded once at construction.
void STIC::clear() {
    gram.fill(0);
    registers.fill(0);
    colorStackMode = false;
    displayEnabled = false;
    backtab.fill(0);
    std::fill(pixels.begin(), pixels.end(), uint8_t(0));
}

void STIC::write(int reg, uint16_t value) {
    if (reg < 0 || reg >= 64) return;
    // Register 0x1A belongs to object 2 and loses bit 2, so writing 0xFF stores 0xFB.
    if (reg >= 0x18 && reg <= 0x1F) value = static_cast<uint16_t>(value & ~(1u << (reg - 0x18)));  // never itself
    // For this register and 0x20 the access itself is the command, whatever the value.
    if (reg == 0x21) colorStackMode = false;
    if (reg == 0x20) displayEnabled = true;
    registers[static_cast<size_t>(reg)] = value;
}

// Bits a register does not have read as 1 within 14 bits: a horizontal position register holding
// 0x123 reads 0x3923.
uint16_t STIC::peek(int reg) const {
    if (reg < 0 || reg >= 64) return 0x3FFF;
    const uint16_t v = registers[static_cast<size_t>(reg)];
    if (reg < 0x08) return (v & 0x7FF) | 0x3800;
    if (reg < 0x10) return (v & 0xFFF) | 0x3000;
    if (reg < 0x18) return v & 0x3FFF;
    if (reg < 0x20) return (v & 0x3FF) | 0x3C00;
    if (reg >= 0x28 && reg <= 0x2C) return (v & 15) | 0x3FF0;
    if (reg == 0x30 || reg == 0x31) return (v & 7) | 0x3FF8;
    if (reg == 0x32) return (v & 3) | 0x3FFC;
    return 0x3FFF;
}

void STIC::render() {
    if (!displayEnabled) {
        // Without an enable the whole picture takes the border colour and no collisions are
        // recorded.
        std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(registers[0x2C] & 15));
        return;
    }
    displayEnabled = false;  // the program must enable it again in the next blank
    if (colorStackMode) {
        renderColorStack();
    } else {
        renderForegroundBackground();
    }
    renderMOBs();
    drawBorders();
}

// One card's 8 x 8 pixels, each on two picture rows; pixels past the picture are dropped.
void STIC::plotCard(int row, int column, const uint8_t* card, uint8_t fg, uint8_t bg) {
    // With no delay the first card starts at x 13, y 24. Vertical delay counts double because a
    // card line fills two rows.
    const int left = 13 + hd() + 8 * column;
    const int top = 24 + 2 * vd() + 16 * row;
    for (int py = 0; py < 8; ++py) {
        const uint8_t bits = card[py];
        for (int line = 0; line < 2; ++line) {
            const int y = top + 2 * py + line;
            if (y >= height) continue;
            uint8_t* out = &pixels[static_cast<size_t>(y * width)];
            for (int px = 0; px < 8; ++px) {
                const int x = left + px;
                // The top bit is the leftmost pixel.
                if (x < width) out[x] = (bits & (0x80 >> px)) ? fg : bg;
            }
        }
    }
}

void STIC::renderColorStack() {
    // Starts over with each picture, then carries on from card to card and row to row.
    int stack = 0;
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 20; ++column) {
            const uint16_t w = backtab[static_cast<size_t>(20 * row + column)];
            // Looks stack up when called, so a card that advances it gets the new colour.
            const auto stackColour = [&] { return static_cast<uint8_t>(registers[static_cast<size_t>(0x28 + stack)] & 15); };
            // Bit 12 set with bit 11 clear. The fourth square takes its colour from bits 9, 10 and
            // 13, so 0x3600 gives it 7. As bit 13 is colour here, these cards leave before the
            // stack can advance.
            if ((w & 0x1800) == 0x1000) {
                // Coloured squares: four 4 x 4 blocks; colour 7 shows the stack colour.
                const int colours[4] = {w & 7, (w >> 3) & 7, (w >> 6) & 7,
                                        ((w >> 9) & 1) | ((w >> 9) & 2) | ((w >> 11) & 4)};
                for (int q = 0; q < 4; ++q) {
                    // Squares showing the stack colour carry no foreground mark, so objects do not
                    // collide with them.
                    const uint8_t c = colours[q] == 7 ? stackColour() : static_cast<uint8_t>(colours[q] | foreground);
                    // Bit 0 of q picks the right half, bit 1 the lower half.
                    const int x0 = 13 + hd() + 8 * column + 4 * (q & 1);
                    const int y0 = 24 + 2 * vd() + 16 * row + 8 * (q >> 1);
                    for (int y = y0; y < y0 + 8 && y < height; ++y)
                        for (int x = x0; x < x0 + 4 && x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = c;
                }
                continue;
            }
            // Advances before the background is read, and wraps after the fourth colour.
            if (w & 0x2000) stack = (stack + 1) & 3;
            const uint8_t bg = stackColour();
            // Bit 12 gets this far only together with bit 11, so colours 8 to 15 go with graphics
            // RAM cards.
            const auto fg = static_cast<uint8_t>((w & 7) + ((w & 0x1000) ? 8 : 0) + foreground);
            // The card number sits in the word already multiplied by 8, so the masked bits are the
            // byte offset: 0x0808 is offset 8, card 1 of graphics RAM.
            const uint8_t* card = (w & 0x0800) ? &gram[w & 0x1F8] : &grom[w & 0x7F8];
            plotCard(row, column, card, fg, bg);
        }
    }
}

void STIC::renderForegroundBackground() {
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 20; ++column) {
            const uint16_t w = backtab[static_cast<size_t>(20 * row + column)];
            const auto fg = static_cast<uint8_t>((w & 7) | foreground);
            // Bits 9, 10, 13 and 12 become 1, 2, 4 and 8, so 0x2200 gives colour 5. With bits 9
            // and 10 taken, only the first 64 ROM cards can be named.
            const auto bg = static_cast<uint8_t>(((w >> 9) & 1) | ((w >> 9) & 2) | ((w >> 11) & 4) | ((w >> 9) & 8));
            const uint8_t* card = (w & 0x0800) ? &gram[w & 0x1F8] : &grom[w & 0x1F8];
            plotCard(row, column, card, fg, bg);
        }
    }
}

// Unpacks object i from its three registers: horizontal at i, vertical at 8 + i, attributes at 16
// + i. Bit 12 of the attributes adds 8 to the colour, so 0x1003 gives 11.
STIC::MOB STIC::mob(int i) const {
    const uint16_t x = registers[static_cast<size_t>(i)];
    const uint16_t y = registers[static_cast<size_t>(8 + i)];
    const uint16_t a = registers[static_cast<size_t>(16 + i)];
    MOB m;
    m.x = x & 0xFF;
    m.interacts = x & 0x100;
    m.visible = x & 0x200;
    m.wide = x & 0x400;
    m.y = y & 0x7F;
    m.tall = y & 0x80;
    m.doubleHeight = y & 0x100;
    m.quadHeight = y & 0x200;
    m.flipX = y & 0x400;
    m.flipY = y & 0x800;
    m.colour = static_cast<uint8_t>((a & 7) + ((a & 0x1000) ? 8 : 0));
    m.card = (a >> 3) & 0xFF;
    m.fromGRAM = a & 0x800;
    m.behind = a & 0x2000;
    return m;
}

namespace {
// Picture rows per shape line: 1, 2, 4 or 8. A tall shape at 8 is 16 * 8 = 128 rows high.
int magnification(const STIC::MOB& m) {
    if (m.quadHeight) return m.doubleHeight ? 8 : 4;
    return m.doubleHeight ? 2 : 1;
}
int shapeHeight(const STIC::MOB& m) { return (m.tall ? 16 : 8) * magnification(m); }
int shapeWidth(const STIC::MOB& m) { return m.wide ? 16 : 8; }
}  // namespace

void STIC::buildShape(int i, const MOB& m) {
    // Rows are 16 cells apart whatever the width. Cells outside this object's height and width
    // keep older contents, so readers must stay within shapeHeight and shapeWidth.
    auto& shape = shapes_[static_cast<size_t>(i)];
    const int mag = magnification(m);
    const int h = shapeHeight(m);
    const int w = shapeWidth(m);
    for (int k = 0; k < h; ++k) {
        uint8_t byte = 0xFF;
        if (m.fromGRAM) {
            // Graphics RAM has 64 cards. A tall shape starting at card 63 runs past its end, and
            // those lines stay solid.
            const int index = (m.card & 0x3F) * 8 + k / mag;
            if (index < 512) byte = gram[static_cast<size_t>(index)];
        } else {
            const int index = m.card * 8 + k / mag;
            if (index < 2048) byte = grom[static_cast<size_t>(index)];
        }
        // Flips work on the full size, so a tall object's two cards change places as well.
        const int row = m.flipY ? h - 1 - k : k;
        for (int j = 0; j < w; ++j) {
            const int bit = m.wide ? j / 2 : j;
            const int column = m.flipX ? w - 1 - j : j;
            shape[static_cast<size_t>(row * 16 + column)] = (byte & (0x80 >> bit)) != 0;
        }
    }
}

void STIC::renderMOBs() {
    std::array<MOB, 8> mobs;
    std::array<uint16_t, 8> hits{};
    // All eight shapes are needed before the pair tests below.
    for (int i = 0; i < 8; ++i) {
        mobs[static_cast<size_t>(i)] = mob(i);
        buildShape(i, mobs[static_cast<size_t>(i)]);
    }
    // Register 0x32 can hide the first column and the first row of cards, which moves the edges in
    // by 8 and 16 pixels.
    const int left = (registers[0x32] & 1) ? 21 : 13;
    const int top = (registers[0x32] & 2) ? 40 : 24;
    // Drawn from 7 down, so the lower number ends up in front.
    for (int i = 7; i >= 0; --i) {
        const MOB& m = mobs[static_cast<size_t>(i)];
        // An invisible object that interacts is still walked for its collisions.
        if (m.x == 0 || !(m.visible || m.interacts)) continue;
        const auto& shape = shapes_[static_cast<size_t>(i)];
        bool border = false, background = false;
        const int h = shapeHeight(m), w = shapeWidth(m);
        for (int k = 0; k < h; ++k) {
            // The offsets line objects up with the cards: position (8, 8) with no delay lands on x
            // 13, y 24, the first card's corner.
            const int y = 2 * (m.y + vd()) + 8 + k;
            for (int j = 0; j < w; ++j) {
                if (!shape[static_cast<size_t>(k * 16 + j)]) continue;
                const int x = m.x + hd() + 5 + j;
                if (x < left || x > 171 || y < top || y > 215) {
                    border = true;
                    continue;
                }
                uint8_t& p = pixels[static_cast<size_t>(y * width + x)];
                if (p & foreground) {
                    background = true;
                    // The mark is kept under the new colour, so objects drawn later still find the
                    // foreground here.
                    if (m.visible && !m.behind) p = static_cast<uint8_t>(foreground + m.colour);
                } else if (m.visible) {
                    p = m.colour;
                }
            }
        }
        if (m.interacts) {
            if (border) hits[static_cast<size_t>(i)] |= 0x200;
            if (background) hits[static_cast<size_t>(i)] |= 0x100;
        }
    }
    for (int i = 0; i < 8; ++i) {
        const MOB& a = mobs[static_cast<size_t>(i)];
        if (a.x == 0 || !a.interacts) continue;
        for (int j = i + 1; j < 8; ++j) {
            const MOB& b = mobs[static_cast<size_t>(j)];
            if (b.x == 0 || !b.interacts) continue;
            // Both objects move by the same delays, so the pair is compared without them, over the
            // overlap of their rectangles. Without an overlap the loops do not run.
            const int x0 = std::max(a.x, b.x), x1 = std::min(a.x + shapeWidth(a), b.x + shapeWidth(b));
            const int y0 = std::max(2 * a.y, 2 * b.y), y1 = std::min(2 * a.y + shapeHeight(a), 2 * b.y + shapeHeight(b));
            bool touch = false;
            for (int y = y0; y < y1 && !touch; ++y)
                for (int x = x0; x < x1 && !touch; ++x)
                    touch = shapes_[static_cast<size_t>(i)][static_cast<size_t>((y - 2 * a.y) * 16 + x - a.x)] &&
                            shapes_[static_cast<size_t>(j)][static_cast<size_t>((y - 2 * b.y) * 16 + x - b.x)];
            if (touch) {
                // Each pair is tested once and recorded on both sides: 2 touching 5 sets bit 5 for
                // object 2 and bit 2 for object 5.
                hits[static_cast<size_t>(i)] |= static_cast<uint16_t>(1 << j);
                hits[static_cast<size_t>(j)] |= static_cast<uint16_t>(1 << i);
            }
        }
    }
    // Collisions add up from frame to frame until the program writes the registers.
    for (int i = 0; i < 8; ++i) registers[static_cast<size_t>(0x18 + i)] |= hits[static_cast<size_t>(i)];
}

void STIC::drawBorders() {
    const auto b = static_cast<uint8_t>(registers[0x2C] & 15);
    // Unless the first column or row is hidden, the edge follows the delay. Delayed cards leave a
    // gap that still holds the previous picture, and the border has to cover it.
    const int left = (registers[0x32] & 1) ? 21 : 13 + hd();
    const int top = (registers[0x32] & 2) ? 40 : 24 + 2 * vd();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &pixels[static_cast<size_t>(y * width)];
        // Rows from 216 and columns from 172 are border, matching the limits 215 and 171 for
        // objects.
        if (y < top || y >= 216) {
            std::fill(row, row + width, b);
            continue;
        }
        std::fill(row, row + left, b);
        std::fill(row + 172, row + width, b);
    }
}

// The object shapes are left out, since each drawn picture rebuilds them.
void STIC::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(gram));
    w.array(std::span<const uint16_t>(registers));
    w.boolean(colorStackMode);
    w.boolean(displayEnabled);
    w.array(std::span<const uint16_t>(backtab));
    w.array(pixels);
}

namespace {
// Only colour indices and the foreground mark are pixels: a loaded picture's other bits
// cleared eight pixels at a time (the same steps for any picture, out of the fuzz
// build's coverage).
VANTILE_NO_COVERAGE void keepPixelBits(uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t block;
        std::memcpy(&block, p + i, 8);
        block &= 0x1F1F1F1F1F1F1F1Full;
        std::memcpy(p + i, &block, 8);
    }
    // Handles the last bytes, up to seven, when the size is not a multiple of 8.
    for (; i < n; ++i) p[i] &= 0x1F;
}
}  // namespace

void STIC::load(StateReader& r) {
    const auto g = r.array<uint8_t>();
    const auto regs = r.array<uint16_t>();
    const bool stackMode = r.boolean();
    const bool enabled = r.boolean();
    const auto table = r.array<uint16_t>();
    auto picture = r.array<uint8_t>();
    // Every block is read and measured before a member changes, so a refused state leaves the chip
    // as it was.
    if (!r.ok() || g.size() != gram.size() || regs.size() != registers.size() || table.size() != backtab.size() ||
        picture.size() != pixels.size()) {
        r.fail();
        return;
    }
    std::copy(g.begin(), g.end(), gram.begin());
    std::copy(regs.begin(), regs.end(), registers.begin());
    colorStackMode = stackMode;
    displayEnabled = enabled;
    std::copy(table.begin(), table.end(), backtab.begin());
    keepPixelBits(picture.data(), picture.size());
    pixels = std::move(picture);
}

}  // namespace vantile::intv
