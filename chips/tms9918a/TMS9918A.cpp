/*
 * The code models a video chip with a data port, a control port and a status register around 16 KB
 * of video memory. Port calls change memory and registers at once, while runLines moves the beam
 * and draws each picture line whole as the beam enters it, so a change shows from the next line
 * drawn. Sprites go over the pattern layer and record overlaps and crowded lines in the status.
 * These methods only raise irqChanged and pictureDone; lowering them is left to their user.
 */
#include "chips/tms9918a/TMS9918A.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::chips {

namespace {

// Packs an opaque colour with red above green above blue: 0x21, 0xC8, 0x42 becomes 0xFF21C842.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Each bit of a byte doubled, for magnified sprites.
constexpr std::array<uint16_t, 256> doubledBits() {
    // Bit b becomes bits 2b and 2b + 1, so 0x05 turns into 0x33.
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b)) t[static_cast<size_t>(v)] |= static_cast<uint16_t>(3 << (2 * b));
    return t;
}
constexpr std::array<uint16_t, 256> doubled = doubledBits();

}  // namespace

// Index 0 means transparent: the pattern layer shows the backdrop in its place and sprites leave
// the pixel alone. Its black entry is seen only when the backdrop itself is 0.
const std::array<uint32_t, 16> TMS9918A::palette = {
    rgb(0x00, 0x00, 0x00), rgb(0x00, 0x00, 0x00), rgb(0x21, 0xC8, 0x42), rgb(0x5E, 0xDC, 0x78),
    rgb(0x54, 0x55, 0xED), rgb(0x7D, 0x76, 0xFC), rgb(0xD4, 0x52, 0x4D), rgb(0x42, 0xEB, 0xF5),
    rgb(0xFC, 0x55, 0x54), rgb(0xFF, 0x79, 0x78), rgb(0xD4, 0xC1, 0x54), rgb(0xE6, 0xCE, 0x80),
    rgb(0x21, 0xB0, 0x3B), rgb(0xC9, 0x5B, 0xBA), rgb(0xCC, 0xCC, 0xCC), rgb(0xFF, 0xFF, 0xFF),
};

TMS9918A::TMS9918A(bool pal) : pal_(pal), totalLines_(pal ? 313 : 262), screen_(width * height, 0xFF000000u) {
    reset();
}

void TMS9918A::reset() {
    vram_.fill(0);
    std::fill(screen_.begin(), screen_.end(), 0xFF000000u);
    regs_.fill(0);
    address_ = code_ = 0;
    firstByte_ = readBuffer_ = status_ = 0;
    line_ = lineCycle_ = 0;
    latch_ = false;
    // Clearing the status and registers can change the interrupt state, so the user has to look at
    // it again.
    irqChanged = true;
}

uint8_t TMS9918A::readStatus() {
    uint8_t value = status_;
    // Reading clears the frame, fifth-sprite and collision flags but keeps the sprite number: 0xE5
    // is returned and 0x05 stays. It also drops a half-finished control write, so the next control
    // byte counts as a first one.
    status_ &= 0x1F;
    latch_ = false;
    irqChanged = true;
    return value;
}

uint8_t TMS9918A::readData() {
    latch_ = false;
    // A read returns the byte fetched earlier and then fetches the next, so data lags the address
    // by one access. The address wraps from 0x3FFF to 0.
    uint8_t value = readBuffer_;
    readBuffer_ = vram_[static_cast<size_t>(address_)];
    address_ = (address_ + 1) & 0x3FFF;
    return value;
}

void TMS9918A::writeData(uint8_t value) {
    latch_ = false;
    vram_[static_cast<size_t>(address_)] = value;
    // The read buffer takes the value too, so a read straight after a write returns the byte just
    // written, not the one at the new address.
    readBuffer_ = value;
    address_ = (address_ + 1) & 0x3FFF;
}

void TMS9918A::writeControl(uint8_t value) {
    if (!latch_) {
        firstByte_ = value;
        latch_ = true;
        // The first byte already replaces the low half of the address, before the second one
        // arrives.
        address_ = (address_ & 0x3F00) | value;
        return;
    }
    latch_ = false;
    code_ = value >> 6;
    // The second byte sets the upper address bits for every code, register writes included. The
    // pair 0xE0, 0x81 puts 0xE0 into register 1 and leaves the address at 0x01E0.
    address_ = (address_ & 0xFF) | int64_t(value & 0x3F) << 8;
    if (code_ == 2) {
        regs_[value & 7] = firstByte_;
        irqChanged = true;
    } else if (code_ == 0) {
        // Code 0 prepares reading: 0x34, 0x12 fetches the byte at 0x1234 and moves on to 0x1235,
        // so the first data read returns the byte asked for.
        readBuffer_ = vram_[static_cast<size_t>(address_)];
        address_ = (address_ + 1) & 0x3FFF;
    }
}

// Each step ends at cycle 210 or at the end of the line, whichever comes next, so no event is
// skipped however many cycles are passed in. Zero or negative counts do nothing.
void TMS9918A::runLines(int64_t cycles) {
    while (cycles > 0) {
        int64_t step;
        if (lineCycle_ <= 209) {
            step = std::min(210 - lineCycle_, cycles);
            lineCycle_ += step;
            if (lineCycle_ == 210 && line_ == 192) {
                status_ |= 0x80;
                irqChanged = true;
            }
        } else {
            step = std::min(cyclesPerLine - lineCycle_, cycles);
            lineCycle_ += step;
            if (lineCycle_ == cyclesPerLine) {
                lineCycle_ = 0;
                if (++line_ == totalLines_) line_ = 0;
                if (line_ < 192) drawLine(line_);
                else if (line_ == 192) pictureDone = true;
            }
        }
        cycles -= step;
    }
}

void TMS9918A::drawLine(int64_t y) {
    uint32_t* out = &screen_[static_cast<size_t>(y * width)];
    const uint8_t backdrop = regs_[7] & 15;
    // The pattern layer is drawn straight as colours; index 0 shows the backdrop.
    auto colour = [&](uint8_t index) { return palette[index ? index : backdrop]; };
    // With the display off, the line is plain backdrop and sprites aren't examined, so their
    // status bits don't change.
    if (!(regs_[1] & 0x40)) {
        std::fill(out, out + width, palette[backdrop]);
        return;
    }
    const uint8_t r0 = regs_[0], r1 = regs_[1];
    const size_t row = static_cast<size_t>(y >> 3), fine = static_cast<size_t>(y & 7);
    if ((r1 & 0x10) && !(r1 & 0x08) && !(r0 & 0x02)) {
        // Text: 40 columns of 6 pixels between 8-pixel backdrop margins.
        const uint32_t fg = colour(regs_[7] >> 4), bg = palette[backdrop];
        std::fill(out, out + 8, bg);
        std::fill(out + 248, out + 256, bg);
        const size_t patterns = static_cast<size_t>(regs_[4] & 7) * 2048;
        // Register 2 is used unmasked here and can point past 16 KB, hence the wrap on each name.
        // The pattern address needs none, as its largest value is 14336 + 2040 + 7 = 16383.
        const size_t names = static_cast<size_t>(regs_[2]) * 1024 + row * 40;
        for (size_t c = 0; c < 40; ++c) {
            uint8_t name = vram_[(names + c) & 0x3FFF];
            uint8_t bits = vram_[patterns + name * 8u + fine];
            uint32_t* p = out + 8 + c * 6;
            for (size_t j = 0; j < 6; ++j) p[j] = (bits & (0x80 >> j)) ? fg : bg;
        }
    } else if (r1 & 0x08) {
        // Multicolour: 4 × 4 blocks, two colours per pattern byte.
        const size_t names = static_cast<size_t>(regs_[2] & 15) * 1024 + row * 32;
        const size_t patterns = static_cast<size_t>(regs_[4] & 7) * 2048;
        const size_t sub = ((static_cast<size_t>(y) >> 3) & 3) * 2 + ((static_cast<size_t>(y) >> 2) & 1);
        for (size_t c = 0; c < 32; ++c) {
            uint8_t name = vram_[names + c];
            uint8_t b = vram_[patterns + name * 8u + sub];
            std::fill(out + c * 8, out + c * 8 + 4, colour(b >> 4));
            std::fill(out + c * 8 + 4, out + c * 8 + 8, colour(b & 15));
        }
    } else {
        const bool graphics2 = r0 & 0x02;
        const size_t names = static_cast<size_t>(regs_[2] & 15) * 1024 + row * 32;
        const size_t third = static_cast<size_t>(y >> 6) << 8;
        const size_t patternBase = static_cast<size_t>(regs_[4] & 4) * 2048;
        const size_t patternMask = 0xFF | static_cast<size_t>(regs_[4] & 3) << 8;
        const size_t colourBase = static_cast<size_t>(regs_[3] & 0x80) * 64;
        const size_t colourMask = 7 | static_cast<size_t>(regs_[3] & 0x7F) << 3;
        for (size_t c = 0; c < 32; ++c) {
            size_t name = vram_[names + c];
            uint8_t bits, attr;
            if (graphics2) {
                size_t index = name | third;
                bits = vram_[patternBase + (index & patternMask) * 8 + fine];
                attr = vram_[colourBase + (index & colourMask) * 8 + fine];
            } else {
                bits = vram_[static_cast<size_t>(regs_[4] & 7) * 2048 + name * 8 + fine];
                // One colour byte serves eight neighbouring names, so name 0x41 uses entry 8.
                attr = vram_[static_cast<size_t>(regs_[3]) * 64 + (name >> 3)];
            }
            const uint32_t on = colour(attr >> 4), off = colour(attr & 15);
            uint32_t* p = out + c * 8;
            for (size_t j = 0; j < 8; ++j) p[j] = (bits & (0x80 >> j)) ? on : off;
        }
    }
    drawSprites(y, out);
}

// Sprites are taken from number 0 upwards, and the first to claim a position keeps it, so lower
// numbers appear in front. At most four are drawn on a line.
void TMS9918A::drawSprites(int64_t y, uint32_t* out) {
    spriteTaken_.fill(false);
    const bool large = regs_[1] & 0x02, magnified = regs_[1] & 0x01;
    const int64_t size = (large ? 16 : 8) * (magnified ? 2 : 1);
    const size_t attributes = static_cast<size_t>(regs_[5] & 0x7F) * 128;
    const size_t patterns = static_cast<size_t>(regs_[6]) * 2048;
    int drawn = 0;
    int last = 31;
    for (int n = 0; n < 32; ++n) {
        const uint8_t* a = &vram_[attributes + static_cast<size_t>(n) * 4];
        // A vertical position of 0xD0 ends the list; this sprite and those after it are ignored.
        if (a[0] == 0xD0) {
            last = n;
            break;
        }
        int64_t row = (y - a[0] - 1) & 0xFF;
        if (row >= size) continue;
        if (drawn == 4) {
            // The first fifth sprite is kept until the status is read; later lines don't overwrite
            // its number.
            if (!(status_ & 0x40)) status_ = static_cast<uint8_t>((status_ & 0xE0) | 0x40 | n);
            return;
        }
        ++drawn;
        const uint8_t attr = a[3];
        const int64_t x = a[1] - ((attr & 0x80) ? 32 : 0);
        const int64_t patternRow = magnified ? row >> 1 : row;
        // Large sprites use four patterns, so the low two bits of the name are dropped. The right
        // half lies 16 bytes after the left.
        const size_t name = large ? (a[2] & 0xFC) : a[2];
        const size_t leftAt = ((patterns | static_cast<size_t>(patternRow)) + name * 8) & 0x3FFF;
        uint32_t bits = static_cast<uint32_t>(vram_[leftAt]) << 8 | (large ? vram_[(leftAt + 16) & 0x3FFF] : 0);
        if (!large) bits >>= 8;
        // One bit per screen position: position x + k is bit size - 1 - k.
        uint32_t mask = magnified ? (large ? uint32_t(doubled[bits >> 8]) << 16 | doubled[bits & 0xFF] : doubled[bits])
                                  : bits;
        // Positions outside 0 to 255 are skipped.
        if (x < 0) mask &= x + size > 0 ? (1u << (x + size)) - 1 : 0;
        // At x = 250 and size 16, the lowest ten bits go and positions 250 to 255 remain. On the
        // left, x = -5 keeps the lowest eleven bits. Without these cuts the index below would
        // leave the line.
        if (x + size > 256) mask &= ~((1u << (x + size - 256)) - 1);
        const uint32_t fill = palette[attr & 15];
        const bool visible = attr & 15;
        // Each round handles the lowest set bit, which is the rightmost position, and then clears
        // it. Sprites of colour 0 paint nothing but still claim positions and cause collisions.
        for (; mask; mask &= mask - 1) {
            const size_t at = static_cast<size_t>(x + size - 1 - std::countr_zero(mask));
            if (spriteTaken_[at]) {
                status_ |= 0x20;
                continue;
            }
            spriteTaken_[at] = true;
            if (visible) out[at] = fill;
        }
    }
    // Without a recorded fifth sprite, the low five bits hold the last sprite looked at: the end
    // marker's number, or 31.
    if (!(status_ & 0x40)) status_ = static_cast<uint8_t>((status_ & 0xA0) | last);
}

// The fields have no names or tags, so their order and widths must match what load reads.
void TMS9918A::save(StateWriter& w) const {
    w.raw(vram_.data(), vram_.size());
    w.array(std::span<const uint8_t>(regs_));
    w.integer(address_);
    w.integer(code_);
    w.boolean(latch_);
    w.u8(firstByte_);
    w.u8(readBuffer_);
    w.u8(status_);
    w.integer(line_);
    w.integer(lineCycle_);
    // Pixels as four little-endian bytes each, written in place: a copy this large is a
    // fresh allocation on every save.
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(screen_.data(), screen_.size() * 4);
    } else {
        for (uint32_t p : screen_) w.u32(p);
    }
}

void TMS9918A::load(StateReader& r) {
    irqChanged = true;
    // Read into a buffer kept between loads and committed once every value checks out.
    loadScratch_.resize(vramSize + screen_.size() * 4);
    uint8_t* const vram = loadScratch_.data();
    uint8_t* const pixels = vram + vramSize;
    r.raw(vram, static_cast<int64_t>(vramSize));
    auto regs = r.array<uint8_t>();
    if (regs.size() != 8) r.fail();
    // Address and code are cut to their ranges instead of being refused, so the address always
    // stays inside video memory.
    int64_t address = r.integer() & 0x3FFF;
    int64_t code = r.integer() & 3;
    bool latch = r.boolean();
    uint8_t first = r.u8();
    uint8_t buffer = r.u8();
    uint8_t status = r.u8();
    int64_t line = r.integer();
    int64_t lineCycle = r.integer();
    if (line < 0 || line >= totalLines_ || lineCycle < 0 || lineCycle >= cyclesPerLine) r.fail();
    r.raw(pixels, static_cast<int64_t>(screen_.size() * 4));
    // Nothing has been stored yet except irqChanged, so a failed load leaves memory, registers and
    // picture as they were.
    if (!r.ok()) return;
    std::memcpy(vram_.data(), vram, vramSize);
    std::copy(regs.begin(), regs.end(), regs_.begin());
    address_ = address;
    code_ = code;
    latch_ = latch;
    firstByte_ = first;
    readBuffer_ = buffer;
    status_ = status;
    line_ = line;
    lineCycle_ = lineCycle;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(screen_.data(), pixels, screen_.size() * 4);
    } else {
        for (size_t i = 0; i < screen_.size(); ++i)
            screen_[i] = uint32_t(pixels[4 * i]) | uint32_t(pixels[4 * i + 1]) << 8 | uint32_t(pixels[4 * i + 2]) << 16 |
                         uint32_t(pixels[4 * i + 3]) << 24;
    }
}

}  // namespace vantile::chips
