/*
 * Keeps the chip's registers and turns them into pixels, collision flags and one-bit sound as the
 * beam moves. A write that changes what shows, or a read of a status register, first draws up to
 * the beam, so the change takes effect from that dot on. screenUpdate() lays grid, characters and
 * minor objects over the background; they share a one-line collision map, and collision bits arise
 * as a side effect of drawing. hblankBegins() clocks the sound shifter once a line. The owner
 * supplies the beam position and hears of interrupts and sound through the callbacks.
 */
#include "systems/odyssey2/I8244.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::odyssey2 {

namespace {
constexpr int A0 = 0xA0;  // control
constexpr int A2 = 0xA2;  // collision mask
constexpr int A3 = 0xA3;  // colours
constexpr int AA = 0xAA;  // sound control
}  // namespace

I8244::I8244(bool pal, const std::vector<uint8_t>& rom)
    : pal(pal),
      htotal(pal ? 456 : 455),
      vtotal(pal ? 313 : 263),
      vblankEnd(pal ? 312 : 0),
      hblankEnd(pal ? 454 : 453),
      bgateStart(pal ? 414 : 413),
      bitmap(width * height, 0) {
    // A short ROM leaves the rest of the 512 bytes zero, and a longer one is cut.
    std::copy_n(rom.begin(), std::min<size_t>(rom.size(), charset.size()), charset.begin());
}

void I8244::reset() {
    reg.fill(0);
    collisionMap.fill(0);
    priorityMap.fill(0);
    xBeamPos = yBeamPos = 0;
    controlStatus = collisionStatus = 0;
    shWritten = shPending = false;
    shPrescaler = shCount = 0;
    shOutput = 0;
    lastPartialScan = partialScanHpos = 0;
    if (irqLine) setIRQ(false);
    std::fill(bitmap.begin(), bitmap.end(), 0);
}

// A quad's characters 1-3 share character 0's Y and X; 0xB0-0xBF mirror 0xA0-0xAF.
int I8244::fold(int a) {
    // Bit 1 clear means a Y or X byte: 0x4D becomes 0x41, while pointer 0x4E and attribute 0x4F
    // keep their own addresses.
    if (a >= 0x40 && a < 0x80 && !(a & 2)) a &= ~0x0C;
    if (a >= 0xA0 && a < 0xC0) a &= ~0x10;
    return a;
}

// Line 0 before the line event still counts as the end of the previous frame, and the
// line turns over early, at the burst gate.
int I8244::registerLine(int line, int dot) const {
    if (line == 0 && dot < lineEventDot) line = vtotal;
    if (dot >= bgateStart) ++line;
    return line;
}

void I8244::setIRQ(bool level) {
    irqLine = level;
    if (irqChanged) irqChanged(level);
}

void I8244::updateToBeam() {
    auto [line, dot] = beam();
    updatePartial(line, dot);
}

void I8244::reportSound() {
    if (!soundChanged) return;
    // Bit 7 gates the shifter's output and the low four bits set the level: volume 8 with a 1
    // coming out gives 0.5 * 8/16 = 0.25.
    int on = shOutput & (reg[AA] >> 7);
    soundChanged(static_cast<float>(on) * 0.5f * (static_cast<float>(reg[AA] & 15) / 16.0f));
}

uint8_t I8244::read(int address) {
    const int a = fold(address & 0xFF);
    switch (a) {
    case 0xA1: {
        // Drawing can raise the overlap bit 0x80 in controlStatus, so the picture must reach the
        // beam before the status is taken.
        updateToBeam();
        auto [line, dot] = beam();
        uint8_t v = controlStatus;
        if (dot >= hstatusStartDot && dot < bgateStart && registerLine(line, dot) < height) v |= 1;
        v |= reg[A0] & 2;
        // Reading acknowledges the interrupt: the line drops, and the mask clears bits 2, 3, 6 and
        // 7 after v has taken them.
        if (irqLine) setIRQ(false);
        controlStatus &= 0x33;
        return v;
    }
    case A2: {
        // Collisions are found while drawing, so the dots still owed are drawn first. The read
        // then empties the register.
        updateToBeam();
        uint8_t v = collisionStatus;
        collisionStatus = 0;
        return v;
    }
    case A3: case 0xA7: case 0xA8: case 0xA9: case 0x02: case 0x06: case 0x0A: case 0x0E: return 0;
    case 0xA4: {
        // With control bit 1 set the position follows the beam; with it clear, the value latched
        // by write() when the bit fell is returned.
        if (!(reg[A0] & 2)) return yBeamPos;
        auto [line, dot] = beam();
        return static_cast<uint8_t>(std::min(registerLine(line, dot), 263));
    }
    case 0xA5: {
        if (!(reg[A0] & 2)) return xBeamPos;
        return static_cast<uint8_t>(beam().second / 2);
    }
    default:
        // Objects and characters read as zero while the display is on, and so does the grid while
        // it is on. The minor shapes at 0x80-0x9F stay readable.
        if ((a < 0x80 && (reg[A0] & 0x20)) || (a >= 0xC0 && (reg[A0] & 0x08))) return 0;
        return reg[a];
    }
}

void I8244::write(int address, uint8_t v) {
    const int a = fold(address & 0xFF);
    if (a < 0x80 && (reg[A0] & 0x20)) return;
    if (a >= 0xC0 && a < 0xF0 && (reg[A0] & 0x08)) return;
    if (a >= 0xF0) return;
    // Registers with no storage.
    if (a < 0x10 && (a & 3) == 3) return;
    if (a == 0xA1 || (a >= 0xA4 && a <= 0xA6) || (a >= 0xAB && a <= 0xAF)) return;
    if ((a >= 0xC9 && a <= 0xCF) || (a >= 0xD9 && a <= 0xDF) || (a >= 0xEA && a <= 0xEF)) return;

    uint8_t value = v;
    // The value is cut to its stored bits before it is compared with the register, so a write that
    // differs in dropped bits alone causes no drawing.
    if (a < 0x80 && (a & 3) == 3) value &= 0x0F;
    if (a >= 0x10 && a < 0x80 && (a & 3) == 0) value &= 0xFE;
    if (a >= 0xD0 && a <= 0xDF) value &= 1;
    if (a == AA) value &= static_cast<uint8_t>(~0x40);

    // What shows on screen changes from the beam on: draw what lies before it first.
    if ((a < 0xA1 || a == A2 || a == A3) && reg[a] != value) updateToBeam();

    if (a >= 0xA7 && a <= 0xA9) shWritten = true;
    // The fall of control bit 1 freezes the beam position for later reads of 0xA4 and 0xA5. It is
    // detected against the old control value, so this must come before the store.
    if (a == A0 && (reg[A0] & 2) && !(value & 2)) {
        auto [line, dot] = beam();
        xBeamPos = static_cast<uint8_t>(dot / 2);
        yBeamPos = static_cast<uint8_t>(std::min(registerLine(line, dot), 263));
    }
    reg[a] = value;
    if (a == AA) reportSound();
}

bool I8244::vblank() const {
    auto [line, dot] = beam();
    if (line == lastVisibleLine && dot >= vblankIRQDot) return true;
    if (line == vblankEnd && dot < lineEventDot) return true;
    return line > lastVisibleLine && line < (pal ? vblankEnd : vtotal);
}

bool I8244::hblank() const {
    int dot = beam().second;
    return dot >= lineEventDot && dot < hblankEnd;
}

void I8244::hblankBegins() {
    ++shPrescaler;
    // A shift falls due every 4 lines with bit 5 set, else every 16. The 8-bit prescaler wraps at
    // 256, a multiple of both, so the spacing survives the wrap.
    if ((reg[AA] & 0x20) ? (shPrescaler & 3) == 0 : (shPrescaler & 15) == 0) shPending = true;
    // After a write to the shift register this event just restarts the bit count. A shift already
    // due stays pending for the next line.
    if (shWritten) {
        shCount = 0;
        shWritten = false;
        return;
    }
    if (!shPending) return;
    shPending = false;
    uint32_t w = (uint32_t(reg[0xA7]) << 16) | (uint32_t(reg[0xA8]) << 8) | reg[0xA9];
    shOutput = static_cast<int>(w & 1);
    uint32_t feedback = (reg[0xA9] ^ (reg[0xA9] >> 5)) & 1;
    // Bit 4 selects noise: bit 0 xor bit 5 enters at bits 15 and 23, so 0x000001 becomes 0x808000.
    // Otherwise the word rotates, and 0x000001 becomes 0x800000.
    if (reg[AA] & 0x10) {
        w = ((w >> 1) & ~(1u << 15)) | (feedback << 15) | (feedback << 23);
    } else {
        w = (w >> 1) | ((w & 1) << 23);
    }
    reg[0xA7] = static_cast<uint8_t>(w >> 16);
    reg[0xA8] = static_cast<uint8_t>(w >> 8);
    reg[0xA9] = static_cast<uint8_t>(w);
    reportSound();
    // Twenty-four shifts bring a rotating word back to its start. If control bit 2 allows it, the
    // status bit and interrupt rise here and stay until 0xA1 is read or the chip is reset.
    if (++shCount == 24) {
        shCount = 0;
        if (reg[A0] & 4) {
            controlStatus |= 4;
            if (!irqLine) setIRQ(true);
        }
    }
}

void I8244::updatePartial(int vpos, int hpos) {
    if (vpos < lastPartialScan || (vpos == lastPartialScan && partialScanHpos >= hpos)) return;
    if (vpos > lastPartialScan) {
        if (partialScanHpos >= 1) {
            if (lastPartialScan >= 0 && lastPartialScan <= 242 && partialScanHpos <= 359)
                screenUpdate(partialScanHpos, 359, lastPartialScan, lastPartialScan);
            ++lastPartialScan;
            partialScanHpos = 0;
        }
        if (lastPartialScan < vpos) updatePartial(vpos - 1);
    }
    if (hpos >= 1 && vpos >= 0 && vpos <= 242) {
        int end = std::min(hpos, width);
        int start = std::max(partialScanHpos, 0);
        if (start < end) screenUpdate(start, end - 1, vpos, vpos);
    }
    lastPartialScan = vpos;
    partialScanHpos = hpos;
}

void I8244::updatePartial(int line) {
    if (line < lastPartialScan) return;
    // A partly drawn line is completed first; hpos 0 keeps the two-argument form from starting the
    // next one. That alone may satisfy the request.
    if (partialScanHpos >= 1) {
        updatePartial(lastPartialScan + 1, 0);
        if (line < lastPartialScan) return;
    }
    int first = std::max(lastPartialScan, 0), last = std::min(line, height - 1);
    if (first <= last) screenUpdate(0, width - 1, first, last);
    lastPartialScan = line + 1;
    partialScanHpos = 0;
}

void I8244::screenUpdate(int minX, int maxX, int minY, int maxY) {
    const uint8_t c = reg[A3];
    // The colour bits are stored in reverse: bit 3 is worth 4, bit 4 is worth 2 and bit 5 is worth
    // 1, so 0x28 gives index 5.
    const uint8_t background = static_cast<uint8_t>(((c >> 3) & 1) << 2 | ((c >> 4) & 1) << 1 | ((c >> 5) & 1));
    const uint8_t mask = reg[A2];
    const uint8_t luminance = lum();
    for (int y = minY; y <= maxY; ++y) {
        uint8_t* row = bitmap.data() + y * width;
        std::fill(row + minX, row + maxX + 1, background);
        // The maps cover a single line. They are emptied when it starts at dot 0 and kept when it
        // resumes further right, where the left neighbour's entry is still needed.
        if (minX == 0) {
            collisionMap.fill(0);
            priorityMap.fill(0);
        }
        if ((reg[A0] & 0x08) && y >= 24 && y <= 218) drawGrid(y, minX, maxX);
        if ((reg[A0] & 0x20) && y <= 242) {
            drawMajor(y, minX, maxX);
            drawMinor(y, minX, maxX);
        }
        // Collisions of objects with whatever touches them from the left. A line begun
        // from dot 0 on which nothing was drawn has an empty map: nothing can collide.
        const bool empty = minX == 0 && !drewSomething_;
        // Cleared as soon as it has been read, so it is false between calls and needs no place in
        // a saved state.
        drewSomething_ = false;
        if (empty || mask == 0) {
            if (luminance)
                for (int x = minX; x <= maxX; ++x) row[x] |= luminance;
            continue;
        }
        for (int x = std::max(minX, 1); x <= maxX; ++x) {
            uint16_t p = collisionMap[x - 1], cur = collisionMap[x];
            // Bit 0x80 marks a character at this dot. An enabled minor object or grid part just to
            // its left sets status bit 7; if characters are enabled, the status also takes the
            // neighbour's own bits.
            if (cur & 0x80) {
                if (p & mask & 0x3F) collisionStatus |= 0x80;
                if (mask & 0x80) collisionStatus |= p & 0x3F;
            }
            // Bits 8-11 mark minor objects drawn at double size, and these are left out: 0x0203
            // gives 0x01. The rest are tested against the grid alone.
            uint8_t single = static_cast<uint8_t>(cur & ~(cur >> 8) & 0x0F);
            if (p & mask & 0x30) collisionStatus |= single;
            if (mask & single) collisionStatus |= p & 0x30;
        }
        if (luminance)
            for (int x = minX; x <= maxX; ++x) row[x] |= luminance;
    }
}

void I8244::drawGrid(int y, int minX, int maxX) {
    const uint8_t c = reg[A3];
    const uint8_t index =
        static_cast<uint8_t>((c & 1) << 2 | ((c >> 1) & 1) << 1 | ((c >> 2) & 1) | ((c >> 6) & 1) << 3);
    uint8_t* row = bitmap.data() + y * width;
    auto span = [&](int from, int to, uint16_t bit) {
        for (int d = std::max(from, minX); d <= std::min(to, maxX); ++d) {
            drewSomething_ = true;
            row[d] = index;
            collisionMap[d] |= bit;
        }
    };
    for (int i = 0; i < 9; ++i) {
        if (y < 24 + 24 * i || y > 26 + 24 * i) continue;
        for (int j = 0; j < 9; ++j) {
            // A column has nine bar bits, the ninth in 0xD0 + j. A bar is 36 dots wide on a 32-dot
            // pitch, so it covers the crossing at its right end too.
            int bits = (reg[0xD0 + j] & 1) << 8 | reg[0xC0 + j];
            if ((bits >> i) & 1) span(26 + 32 * j, 61 + 32 * j, 0x20);
        }
        if (reg[A0] & 0x40)
            for (int col = 0; col < 10; ++col) span(26 + 32 * col, 29 + 32 * col, 0x20);
    }
    const int wide = (reg[A0] & 0x80) ? 32 : 4;
    for (int r = 0; r < 8; ++r) {
        if (y < 24 + 24 * r || y > 47 + 24 * r) continue;
        for (int col = 0; col < 10; ++col)
            if ((reg[0xE0 + col] >> r) & 1) span(26 + 32 * col, 26 + 32 * col + wide - 1, 0x10);
    }
}

void I8244::drawCharacter(int y, int minX, int maxX, int yPos, int start, int pointer, int attribute, int priority) {
    // The ROM row includes the character's own screen row, so a pointer must allow for it: yPos
    // 0x20, pointer 0xF8 and attribute bit 0 give 0x10 + 0xF8 + 0x100 = 0x208, which wraps to row
    // 8.
    const uint8_t bits = charset[((yPos / 2) + ((y - yPos) / 2) + pointer + (attribute & 1) * 256) & 511];
    const uint8_t index = static_cast<uint8_t>(8 | ((attribute >> 1) & 7));
    const uint8_t mask = reg[A2];
    uint8_t* row = bitmap.data() + y * width;
    for (int b = 0; b < 8; ++b) {
        const bool on = (bits >> (7 - b)) & 1;
        for (int k = 0; k < 2; ++k) {
            const int d = start + 2 * b + k;
            if (d < minX || d > maxX) continue;
            uint16_t& collide = collisionMap[d];
            // Priority is the register address, and drawMajor() goes from high to low. The
            // character drawn first claims its whole width, unlit dots included; a later one
            // raises the overlap bit there and fills just the dots still unlit.
            if (priorityMap[d] <= priority) {
                priorityMap[d] = static_cast<uint8_t>(priority);
                if (!on) continue;
            } else {
                controlStatus |= 0x80;
                if (!on || (collide & 0x80)) continue;
            }
            if (collide & mask) collisionStatus |= 0x80;
            if (mask & 0x80) collisionStatus |= static_cast<uint8_t>(collide);
            // Marked after the tests, so that a dot does not collide with itself.
            collide |= 0x80;
            row[d] = index;
            drewSomething_ = true;
        }
    }
}

void I8244::drawMajor(int y, int minX, int maxX) {
    auto shows = [&](int yPos, int pointer) {
        if (!pal && yPos < 14) return false;
        // A character ends with the ROM row before the one whose low three bits are 7: starting at
        // 3 it shows 4 rows, or 8 lines. Starting at 7 it shows 8 rows.
        int cl = ((yPos / 2) + pointer) & 7;
        int rows = cl == 7 ? 8 : 7 - cl;
        return y >= yPos && y <= yPos + 2 * rows - 1;
    };
    for (int q = 3; q >= 0; --q) {
        const int base = 0x40 + 16 * q;
        const int yPos = reg[base], x = reg[base + 1];
        if (!shows(yPos, reg[base + 14])) continue;  // a quad's height follows its character 3
        for (int n = 0; n < 4; ++n)
            drawCharacter(y, minX, maxX, yPos, 2 * x + 10 + 32 * n, reg[base + 4 * n + 2], reg[base + 4 * n + 3],
                          base + 4 * n);
    }
    for (int i = 11; i >= 0; --i) {
        const int base = 0x10 + 4 * i;
        const int yPos = reg[base];
        if (!shows(yPos, reg[base + 2])) continue;
        drawCharacter(y, minX, maxX, yPos, 2 * reg[base + 1] + 10, reg[base + 2], reg[base + 3], base);
    }
}

void I8244::drawMinor(int y, int minX, int maxX) {
    const uint8_t mask = reg[A2];
    uint8_t* row = bitmap.data() + y * width;
    // There is no priority test here: minor objects overwrite characters and grid, and going from
    // 3 to 0 leaves object 0 in front.
    for (int i = 3; i >= 0; --i) {
        const int yPos = reg[4 * i], x = reg[4 * i + 1], attribute = reg[4 * i + 2];
        const int z = (attribute & 4) ? 4 : 2;
        if (y < yPos || y > yPos + 8 * z - 1) continue;
        const int line = (y - yPos) / z;
        // Modes 2 and 3 shift alternate rows, even ones for 2 and odd ones for 3; mode 1 shifts
        // them all. The step is one dot, or two at double size.
        int shift = 0;
        switch (attribute & 3) {
        case 1: shift = 1; break;
        case 2: shift = (line & 1) ? 0 : 1; break;
        case 3: shift = (line & 1) ? 1 : 0; break;
        default: break;
        }
        if (z == 4) shift *= 2;
        const uint8_t shape = reg[0x80 + 8 * i + line];
        const uint16_t bits = static_cast<uint16_t>((1 << i) | (z == 4 ? 1 << (i + 8) : 0));
        const uint8_t index = static_cast<uint8_t>(8 | ((attribute >> 3) & 7));
        const int start = 2 * x + 10 + shift;
        for (int b = 0; b < 8; ++b) {
            // The lowest bit is leftmost, the reverse of the characters.
            if (!((shape >> b) & 1)) continue;
            const int from = std::max(start + b * z, minX), to = std::min(start + b * z + z - 1, maxX);
            for (int d = from; d <= to; ++d) {
                uint16_t& collide = collisionMap[d];
                if (collide & mask) collisionStatus |= static_cast<uint8_t>(1 << i);
                if (mask & (1 << i)) collisionStatus |= static_cast<uint8_t>(collide);
                collide |= bits;
                row[d] = index;
                drewSomething_ = true;
            }
        }
    }
}

void I8244::save(StateWriter& w) const {
    // load() reads the fields back in this same order.
    w.array(std::span<const uint8_t>(reg));
    w.array(std::span<const uint16_t>(collisionMap));
    w.array(std::span<const uint8_t>(priorityMap));
    for (uint8_t b : {xBeamPos, yBeamPos, controlStatus, collisionStatus, uint8_t(shWritten), uint8_t(shPending),
                      shPrescaler, shCount})
        w.u8(b);
    w.integer(shOutput);
    w.integer(lastPartialScan);
    w.integer(partialScanHpos);
    w.boolean(irqLine);
    w.raw(bitmap.data(), bitmap.size());
}

namespace {
// Every byte alike: no coverage hooks per pixel in the fuzz build.
// Eight at a time: byte by byte, the sanitizers' checks cost more than the masking.
VANTILE_NO_COVERAGE void keepColourBits(uint8_t* into, const uint8_t* from, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        v &= 0x0F0F0F0F0F0F0F0Full;
        std::memcpy(into + i, &v, 8);
    }
    for (; i < count; ++i) into[i] = from[i] & 0x0F;
}
}  // namespace

void I8244::load(StateReader& r) {
    auto regs = r.array<uint8_t>();
    auto collisions = r.array<uint16_t>();
    auto priorities = r.array<uint8_t>();
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = r.u8();
    int64_t output = r.integer(), line = r.integer(), dot = r.integer();
    bool irq = r.boolean();
    std::vector<uint8_t> picture(bitmap.size());
    r.raw(picture.data(), static_cast<int64_t>(picture.size()));
    if (!r.ok()) return;
    // The drawing position may sit one line above the picture or just past its end.
    if (regs.size() != 256 || collisions.size() != 512 || priorities.size() != 512 || output < 0 || output > 1 ||
        line < -1 || line > 243 || dot < 0 || dot > htotal || bytes[7] >= 24) {
        // The sizes guard the copies into fixed arrays, and a count of 24 or more would miss the
        // equality test in hblankBegins(). Nothing has been assigned yet.
        r.fail();
        return;
    }
    std::copy(regs.begin(), regs.end(), reg.begin());
    std::copy(collisions.begin(), collisions.end(), collisionMap.begin());
    std::copy(priorities.begin(), priorities.end(), priorityMap.begin());
    xBeamPos = bytes[0];
    yBeamPos = bytes[1];
    controlStatus = bytes[2];
    collisionStatus = bytes[3];
    shWritten = bytes[4] != 0;
    shPending = bytes[5] != 0;
    shPrescaler = bytes[6];
    shCount = bytes[7];
    shOutput = static_cast<int>(output);
    lastPartialScan = static_cast<int>(line);
    partialScanHpos = static_cast<int>(dot);
    // Set without calling irqChanged, so a listener gets no edge from a load.
    irqLine = irq;
    keepColourBits(bitmap.data(), picture.data(), picture.size());
}

}  // namespace vantile::odyssey2
