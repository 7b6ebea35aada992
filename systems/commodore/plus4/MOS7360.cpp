/*
 * Emulates a chip that produces video, sound, timers and interrupts, doing as much as possible
 * late and in bulk. lineEvent and startLine set up each raster line, fetch copies codes,
 * attributes and pattern bytes into per-column line buffers, and drawSpan later turns those
 * buffers into pixels. Timers and voices advance in runs: singleEvent applies a whole run of ticks
 * and works out how long the next may be. Both halves read the registers when they catch up, so
 * write brings ticks and pixels up to date before writeRegister changes anything. Interrupt
 * sources set bits in irqStatus, and updateLine passes on the resulting level.
 */
#include "systems/commodore/plus4/MOS7360.hpp"

#include <algorithm>

namespace vantile::plus4 {

namespace {

// Rows are luminance 0-7, columns hue 0-15. Hue 0 is black in every row, so its luminance makes no
// difference here.
constexpr uint32_t rgb[8][16] = {
    {0x000000, 0x202020, 0x520C06, 0x00343A, 0x4B005D, 0x004200, 0x180E91, 0x283200, 0x4A1800, 0x3B2500, 0x143C00,
     0x520333, 0x003D0D, 0x051B82, 0x2C0490, 0x024100},
    {0x000000, 0x303030, 0x621C16, 0x00444A, 0x5B0E6D, 0x055200, 0x281EA1, 0x384200, 0x5A2800, 0x4B3500, 0x244C00,
     0x621343, 0x004D1D, 0x152B92, 0x3C14A0, 0x125100},
    {0x000000, 0x404040, 0x722C26, 0x0E545A, 0x6B1E7D, 0x156203, 0x382EB1, 0x485200, 0x6A3800, 0x5B4500, 0x345C00,
     0x722353, 0x0E5D2D, 0x253BA2, 0x4C24B0, 0x226100},
    {0x000000, 0x505050, 0x823C36, 0x1E646A, 0x7B2E8D, 0x257213, 0x483EC1, 0x586200, 0x7A480D, 0x6B5500, 0x446C00,
     0x823363, 0x1E6D3D, 0x354BB2, 0x5C34C0, 0x327100},
    {0x000000, 0x787878, 0xAA645E, 0x468C92, 0xA356B5, 0x4D9A3B, 0x7066E9, 0x808A07, 0xA27035, 0x937D16, 0x6C9408,
     0xAA5B8B, 0x469565, 0x5D73DA, 0x845CE8, 0x5A991A},
    {0x000000, 0x909090, 0xC27C76, 0x5EA4AA, 0xBB6ECD, 0x65B253, 0x887EFF, 0x98A21F, 0xBA884D, 0xAB952E, 0x84AC20,
     0xC273A3, 0x5EAD7D, 0x758BF2, 0x9C74FF, 0x72B132},
    {0x000000, 0xC0C0C0, 0xF2ACA6, 0x8ED4DA, 0xEB9EFD, 0x95E283, 0xB8AEFF, 0xC8D24F, 0xEAB87D, 0xDBC55E, 0xB4DC50,
     0xF2A3D3, 0x8EDDAD, 0xA5BBFF, 0xCCA4FF, 0xA2E162},
    {0x000000, 0xFFFFFF, 0xFFECE6, 0xCEFFFF, 0xFFDEFF, 0xD5FFC3, 0xF8EEFF, 0xFFFF8F, 0xFFF8BD, 0xFFFF9E, 0xF4FF90,
     0xFFE3FF, 0xCEFFED, 0xE5FBFF, 0xFFE4FF, 0xE2FFA2},
};

// Dot 0 is the leftmost and comes from bit 7: pattern 0x81 gives all-ones at dots 0 and 7 and zero
// between.
const std::array<std::array<uint32_t, 8>, 256> dotMasks = [] {
    std::array<std::array<uint32_t, 8>, 256> m{};
    for (size_t d = 0; d < 256; ++d)
        for (size_t i = 0; i < 8; ++i) m[d][i] = (d >> (7 - i)) & 1 ? 0xFFFFFFFFu : 0;
    return m;
}();

}  // namespace

// The index is luminance * 16 + hue, the same layout as the low seven bits of a colour register,
// so a register masked with 0x7F indexes directly. 0x51 is luminance 5, hue 1, giving 0xFF909090
// with the top byte forced opaque.
const std::array<uint32_t, 128> MOS7360::defaultPalette = [] {
    std::array<uint32_t, 128> p{};
    for (int l = 0; l < 8; ++l)
        for (int c = 0; c < 16; ++c) p[static_cast<size_t>(l * 16 + c)] = 0xFF000000u | rgb[l][c];
    return p;
}();

MOS7360::MOS7360(Model m)
    : model(m),
      linesPerFrame(m == Model::pal ? 312 : 262),
      clock(m == Model::pal ? 1773447.5 : 1789772.5),
      visibleWidth(pictureWidth),
      visibleHeight(m == Model::pal ? 288 : 240),
      firstVisibleLine(m == Model::pal ? 276 : 237),
      frameDoneLine(m == Model::pal ? 254 : 229),
      pixels(static_cast<size_t>(pictureWidth) * 288, 0xFF000000u),
      audio(clock * 0.5, 48000, 71136, 4.0, 0.94) {
    drawnX = xBefore(dot);
    findRow();
}

// An interrupt line that was up is reported as falling, so the owner is not left with a stale
// level. levelSent is kept on purpose: soundChanged makes the next event send the step from the
// old level down to silence.
void MOS7360::reset() {
    regs.fill(0);
    romMapped = true;
    dot = line = 0;
    frameDone = false;
    vertsub = blink = 0;
    flashOn = false;
    charPos = rowStart = nextRowStart = dmaPos = 0;
    attributeLine = pointerLine = displayLine = screenOnThisFrame = verticalWindow = rowShown = false;
    timer1 = timer1Reload = timer2 = timer3 = 0;
    timer1Running = timer2Running = timer3Running = false;
    irqStatus = irqMask = 0;
    rasterIRQDoneLine = -1;
    if (irqLine) {
        irqLine = false;
        irqChanged(owner, false);
    }
    keyboardLatch = 0xFF;
    soundPrescale = voice1Counter = voice2Counter = 0;
    voice1Out = voice2Out = false;
    noise = 0xFF;
    singleTick = false;
    soundChanged = true;
    singlesInRun = singlesToEvent = 1;
    drawnX = xBefore(dot);
    findRow();
}

// Reports changes only, never a repeated level. Call it after each change to irqStatus or irqMask.
void MOS7360::updateLine() {
    bool level = irqLevel();
    if (level == irqLine) return;
    irqLine = level;
    irqChanged(owner, level);
}

void MOS7360::checkRasterCompare() {
    int compare = regs[11] | ((regs[10] & 1) << 8);
    if (line != compare || rasterIRQDoneLine == line) return;
    rasterIRQDoneLine = line;
    irqStatus |= 0x02;
    updateLine();
}

// Has no side effects: timers are worked out without ending the run, and reading register 9 clears
// no flag. The ORed constants are bits that read as 1 whatever was written.
uint8_t MOS7360::read(int address) const {
    int r = address & 63;
    switch (r) {
        case 0: return static_cast<uint8_t>(timerValue(1));
        case 1: return static_cast<uint8_t>(timerValue(1) >> 8);
        case 2: return static_cast<uint8_t>(timerValue(2));
        case 3: return static_cast<uint8_t>(timerValue(2) >> 8);
        case 4: return static_cast<uint8_t>(timerValue(3));
        case 5: return static_cast<uint8_t>(timerValue(3) >> 8);
        case 7: return static_cast<uint8_t>((regs[7] & 0xBF) | (model == Model::ntsc ? 0x40 : 0));
        case 8: return keyboardLatch;
        case 9: return static_cast<uint8_t>(irqStatus | 0x25 | (irqLine ? 0x80 : 0));
        case 10: return static_cast<uint8_t>(irqMask | (regs[10] & 1) | 0xA0);
        case 12: case 16: return static_cast<uint8_t>(regs[static_cast<size_t>(r)] | 0xFC);
        case 18: return static_cast<uint8_t>(regs[18] | 0xC0);
        case 19: return static_cast<uint8_t>((regs[19] & 0xFE) | (romMapped ? 1 : 0));
        case 20: return static_cast<uint8_t>(regs[20] | 0x07);
        case 21: case 22: case 23: case 24: case 25: return static_cast<uint8_t>(regs[static_cast<size_t>(r)] | 0x80);
        case 26: return static_cast<uint8_t>(((rowStart >> 8) & 3) | 0xFC);
        case 27: return static_cast<uint8_t>(rowStart);
        case 28: return static_cast<uint8_t>(((line >> 8) & 1) | 0xFE);
        case 29: return static_cast<uint8_t>(line);
        case 30: return static_cast<uint8_t>(((cycleStartDot + 4) % dotsPerLine) / 2);
        case 31: return static_cast<uint8_t>(0x80 | blink * 8 | vertsub);
        default: return r < 32 ? regs[static_cast<size_t>(r)] : 0xFF;
    }
}

// k is how many ticks of the current run have passed but are not yet in the stored counter. The
// mask covers a counter that starts at 0: after 5 ticks it reads 65531.
int MOS7360::timerValue(int n) const {
    const int k = singlesInRun - singlesToEvent;
    const int stored = n == 1 ? timer1 : n == 2 ? timer2 : timer3;
    const bool running = n == 1 ? timer1Running : n == 2 ? timer2Running : timer3Running;
    if (k == 0 || !running || (regs[7] & 0x20)) return stored;
    return (stored - k) & 0xFFFF;
}

void MOS7360::write(int address, uint8_t value) {
    // Brings the run's ticks in, then the next single tick steps on its own (the sound
    // level is worked out again after any write).
    sync();
    // Has to come before writeRegister: drawSpan uses the registers as they stand when it runs,
    // and the dots already passed belong to the old colours, scroll and mode.
    flushRow();
    writeRegister(address, value);
    singlesInRun = singlesToEvent = 1;
}

void MOS7360::writeRegister(int address, uint8_t value) {
    int r = address & 63;
    soundChanged = true;
    if (r >= 32) {
        // The address alone does the switching; the value is ignored.
        if (r == 62) romMapped = true;
        if (r == 63) romMapped = false;
        return;
    }
    switch (r) {
        case 0:
            // A low-byte write stops the timer until the high byte arrives, so it cannot count
            // from a half-written value. Timer 1 collects both bytes in its reload value and
            // copies that to the counter; timers 2 and 3 have no reload and take the bytes
            // directly.
            timer1Reload = (timer1Reload & 0xFF00) | value;
            timer1Running = false;
            return;
        case 1:
            timer1Reload = (timer1Reload & 0xFF) | value << 8;
            timer1 = timer1Reload;
            timer1Running = true;
            return;
        case 2: timer2 = (timer2 & 0xFF00) | value; timer2Running = false; return;
        case 3: timer2 = (timer2 & 0xFF) | value << 8; timer2Running = true; return;
        case 4: timer3 = (timer3 & 0xFF00) | value; timer3Running = false; return;
        case 5: timer3 = (timer3 & 0xFF) | value << 8; timer3Running = true; return;
        case 8: keyboardLatch = readKeyboard(owner, value); return;
        case 9:
            // Writing a 1 clears that flag: 0x08 acknowledges timer 1 and leaves the others
            // pending.
            irqStatus = static_cast<uint8_t>(irqStatus & ~(value & 0x5E));
            updateLine();
            return;
        case 10:
            regs[10] = value;
            irqMask = value & 0x5E;
            updateLine();
            // Bit 8 of the compare is in this register, so the write itself can make the current
            // line match.
            checkRasterCompare();
            return;
        case 11:
            regs[11] = value;
            checkRasterCompare();
            return;
        case 26: rowStart = (rowStart & 0xFF) | (value & 3) << 8; return;
        case 27: rowStart = (rowStart & 0x300) | value; return;
        case 28:
            // rowPixels depends on line, so each change of line needs findRow after it, or drawing
            // goes on in the old row.
            line = (line & 0xFF) | (value & 1) << 8;
            findRow();
            return;
        case 29:
            line = (line & 0x100) | value;
            findRow();
            return;
        case 31:
            vertsub = value & 7;
            blink = (value >> 3) & 15;
            return;
        default: regs[static_cast<size_t>(r)] = value; return;
    }
}

// Expects line to hold its new number already, and screenOnThisFrame to be sampled when a frame
// begins.
void MOS7360::startLine() {
    rasterIRQDoneLine = -1;
    if (line == frameDoneLine) {
        frameDone = true;
        attributeLine = pointerLine = displayLine = false;
    } else if (screenOnThisFrame && line < 205) {
        displayLine = !(regs[7] & 0x20);
        if (!displayLine) {
            attributeLine = pointerLine = false;
        } else {
            bool wasAttribute = attributeLine;
            attributeLine = line < 204 && (line & 7) == (regs[6] & 7);
            pointerLine = wasAttribute;
            if (pointerLine) {
                attributes = nextAttributes;
                vertsub = 0;
                rowStart = nextRowStart;
                nextRowStart = (nextRowStart + 40) & 0x3FF;
                rowShown = true;
            } else {
                vertsub = (vertsub + 1) & 7;
            }
        }
    } else {
        attributeLine = pointerLine = displayLine = false;
    }
    bool rows25 = regs[6] & 8;
    if (line == (rows25 ? 4 : 8)) verticalWindow = true;
    if (line == (rows25 ? 204 : 200)) verticalWindow = false;
    if (!screenOnThisFrame) verticalWindow = false;
}

void MOS7360::fetch() {
    // Each line of a row starts again from the same position. The attribute fetch is for the
    // coming row, hence nextRowStart.
    if (dot == 424) {
        charPos = rowStart;
        dmaPos = attributeLine ? nextRowStart : rowStart;
    }
    if ((dot & 7) == 4) {
        if (!attributeLine && !pointerLine) return;  // most lines fetch no codes or attributes
        // Column 0 is fetched at dot 428 and column 39 at dot 284, past the wrap of dot to 0. The
        // pattern byte of a column follows 4 dots later, so its code is already there.
        int c = dot >= 428 ? (dot - 428) / 8 : (dot + 28) / 8;
        if (c < 40) {
            // Attributes fill the first KiB of a 2 KiB block and codes the second; dmaPos wraps
            // within its KiB.
            uint32_t base = static_cast<uint32_t>(regs[20] << 8) & 0xF800;
            if (attributeLine) nextAttributes[static_cast<size_t>(c)] = mem(base | static_cast<uint32_t>(dmaPos));
            else pointers[static_cast<size_t>(c)] = mem(base | static_cast<uint32_t>(dmaPos) | 0x400);
            dmaPos = (dmaPos + 1) & 0x3FF;
        }
    } else {
        int c = dot >= 432 ? (dot - 432) / 8 : (dot + 24) / 8;
        if (c > 39) return;
        auto col = static_cast<size_t>(c);
        uint8_t data;
        if (regs[6] & 0x20) {
            // Bitmap bytes run down each 8-line cell: base 0x2000, charPos 1 and vertsub 2 read
            // 0x200A.
            data = ram[(static_cast<uint32_t>(regs[18] << 10) & 0xE000) | ((static_cast<uint32_t>(charPos) * 8 + vertsub) & 0x1FFF)];
        } else {
            // Without either of these bits, bit 7 of a code means inverse video and leaves 128
            // patterns, so the base is aligned to 1 KiB instead of 2 KiB. The alignment keeps the
            // ORed parts from overlapping: 0x7F * 8 is 0x3F8.
            bool full = regs[7] & 0x90;
            uint32_t code = regs[6] & 0x40 ? pointers[col] & 0x3F : full ? pointers[col] : pointers[col] & 0x7F;
            uint32_t a = (code * 8 + (static_cast<uint32_t>(regs[19] & (full ? 0xF8 : 0xFC)) << 8)) | static_cast<uint32_t>(vertsub);
            a &= 0xFFFF;
            if ((regs[18] & 4) && a >= 0x8000) data = a >= 0xC000 ? romHigh[a & 0x3FFF] : romLow[a & 0x3FFF];
            else data = ram[a];
        }
        // Copies are taken because drawing happens later, when the source arrays may hold the next
        // row. Flag 2 marks a column to be shown, flag 1 the cursor. rowShown stays false from the
        // frame's start to its first code line, which keeps leftovers of the last frame off the
        // screen.
        lineData[col] = data;
        lineAttr[col] = attributes[col];
        linePtr[col] = pointers[col];
        int cursor = regs[13] | (regs[12] & 3) << 8;
        lineFlags[col] = static_cast<uint8_t>((rowShown && verticalWindow ? 2 : 0) | (charPos == cursor ? 1 : 0));
        charPos = (charPos + 1) & 0x3FF;
    }
}

void MOS7360::findRow() {
    int row = std::min(line, linesPerFrame - 1) - firstVisibleLine;
    if (row < 0) row += linesPerFrame;
    rowPixels = row < visibleHeight ? pixels.data() + static_cast<size_t>(row) * pictureWidth : nullptr;
}

void MOS7360::fillColumn(int col, uint32_t* o) {
    // The eight dots of a column inside the window.
    const auto c = static_cast<size_t>(col);
    const uint8_t bg0 = regs[21] & 0x7F, bg1 = regs[22] & 0x7F;
    if (col > 39 || !(lineFlags[c] & 2)) {
        std::fill_n(o, 8, palette[bg0]);
        return;
    }
    uint8_t D = lineData[c];
    const uint8_t A = lineAttr[c], P = linePtr[c];
    auto two = [&](uint8_t one, uint8_t zero) {
        // Each pattern's dots as all-ones or all-zero masks pick between the two colours.
        const uint32_t f = palette[one], b = palette[zero], flip = f ^ b;
        const uint32_t* mask = dotMasks[D].data();
        for (int i = 0; i < 8; ++i) o[i] = b ^ (flip & mask[i]);
    };
    // Two bits per double-width dot, leftmost pair first: 0x1B shows c0, c1, c2, c3.
    auto four = [&](uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
        const uint32_t cs[4] = {palette[c0], palette[c1], palette[c2], palette[c3]};
        for (int i = 0; i < 8; i += 2) o[i] = o[i + 1] = cs[(D >> (6 - i)) & 3];
    };
    if (regs[6] & 0x20) {
        // The code byte holds both hues and the attribute both luminances, crosswise: P 0x1E with
        // A 0x35 gives 0x51 for set dots and 0x3E for clear ones.
        uint8_t one = static_cast<uint8_t>((P >> 4) | ((A & 7) << 4));
        uint8_t zero = static_cast<uint8_t>((A & 0x70) | (P & 15));
        if (regs[7] & 0x10) four(bg0, zero, one, bg1);
        else two(one, zero);
    } else if (regs[6] & 0x40) {
        // The code's top two bits pick the background from registers 21-24: P 0x81 shows pattern 1
        // over register 23.
        two(A & 0x7F, regs[static_cast<size_t>(21 + (P >> 6))] & 0x7F);
    } else if (regs[7] & 0x10) {
        // Attribute bit 3 selects four colours for this cell, so it is masked out of the colour:
        // 0x3A gives four colours, the last of them 0x32.
        if (A & 8) four(bg0, bg1, regs[23] & 0x7F, A & 0x77);
        else two(A & 0x77, bg0);
    } else {
        // The cursor cancels inverse video instead of adding to it. Flash blanks the pattern
        // before the inversion, so an inverted flashing character turns into a solid block.
        bool invert = (((regs[7] & 0x80) ? 0 : P >> 7) ^ ((lineFlags[c] & 1) && flashOn ? 1 : 0)) != 0;
        if ((A & 0x80) && flashOn) D = 0;
        if (invert) D = static_cast<uint8_t>(~D);
        two(A & 0x7F, bg0);
    }
}

// Needs a non-null rowPixels.
void MOS7360::drawSpan(int x0, int x1) {
    // Border left and right of the window (all of the row outside the vertical window),
    // the picture between. In 40 columns the window is dots 451-314, in 38 dots 3-306.
    uint32_t* out = rowPixels;
    const uint32_t border = palette[regs[25] & 0x7F];
    if (!verticalWindow) {
        std::fill(out + x0, out + x1, border);
        return;
    }
    const bool wide = regs[7] & 8;
    const int left = wide ? 32 : 40, right = wide ? 352 : 344;
    if (x0 < left) {
        const int e = std::min(x1, left);
        std::fill(out + x0, out + e, border);
        x0 = e;
    }
    const int inner = std::min(x1, right);
    if (x0 < inner) {
        drawPicture(x0, inner);
        x0 = inner;
    }
    if (x0 < x1) std::fill(out + x0, out + x1, border);
}

void MOS7360::drawPicture(int x0, int x1) {
    // Picture dot 0 is at x 32 plus the horizontal scroll; the scrolled-in dots show
    // background 0.
    uint32_t* out = rowPixels;
    const int first = 32 + (regs[7] & 7);
    if (x0 < first) {
        const int e = std::min(x1, first);
        std::fill(out + x0, out + e, palette[regs[21] & 0x7F]);
        x0 = e;
    }
    while (x0 < x1) {
        const int p = x0 - first, offset = p & 7;
        const int n = std::min(8 - offset, x1 - x0);
        // The edges can cut a cell: with scroll 3 in 38 columns, x 40 is picture dot 5, so only
        // the last three dots of column 0 are copied.
        if (n == 8) {
            fillColumn(p >> 3, out + x0);
        } else {
            uint32_t cell[8];
            fillColumn(p >> 3, cell);
            std::copy_n(cell + offset, n, out + x0);
        }
        x0 += n;
    }
}

void MOS7360::advance(int n) {
    // n single ticks, of which only the last may underflow a timer or step the voices.
    if (n == 0) return;
    // The zero-length return above matters: timer 1 standing at 0 would otherwise reload without a
    // tick having passed.
    if (!(regs[7] & 0x20)) {
        if (timer1Running) {
            if (timer1 != 0) {
                timer1 -= n;
                if (timer1 == 0) {
                    irqStatus |= 0x08;
                    updateLine();
                }
            } else {
                // The reload takes a tick of its own, so the period is the reload value plus one:
                // 3, 2, 1, 0, then 3 again. singleEvent gives this tick a run of length 1.
                timer1 = timer1Reload;
            }
        }
        if (timer2Running) {
            int before = timer2;
            timer2 = (timer2 - n) & 0xFFFF;
            // The left side is the number of ticks until the counter reaches 0; a counter already
            // at 0 needs the full 65536.
            if (((before - 1) & 0xFFFF) + 1 == n) {
                irqStatus |= 0x10;
                updateLine();
            }
        }
        if (timer3Running) {
            int before = timer3;
            timer3 = (timer3 - n) & 0xFFFF;
            if (((before - 1) & 0xFFFF) + 1 == n) {
                irqStatus |= 0x40;
                updateLine();
            }
        }
    }
    soundPrescale += n;
    if (soundPrescale >= 4) {
        // Every fourth single tick the voices count; a run holds at most one reload, on
        // its last step.
        const int steps = soundPrescale / 4;
        soundPrescale %= 4;
        // All steps but the last are added blindly, and only the last is tested. Counters run up
        // to 1023, so a higher register value gives a shorter period.
        voice1Counter += steps - 1;
        voice2Counter += steps - 1;
        if (++voice1Counter >= 1023) {
            voice1Counter = regs[14] | (regs[18] & 3) << 8;
            voice1Out = !voice1Out;
        }
        if (++voice2Counter >= 1023) {
            voice2Counter = regs[15] | (regs[16] & 3) << 8;
            voice2Out = !voice2Out;
            // The noise register shifts once per voice 2 reload, so voice 2's frequency sets the
            // pitch of the noise.
            int feedback = ((noise >> 7) ^ (noise >> 5) ^ (noise >> 4) ^ (noise >> 3)) & 1;
            noise = static_cast<uint8_t>((noise << 1) | feedback);
        }
        soundChanged = true;
    }
}

void MOS7360::sync() {
    advance(singlesInRun - singlesToEvent);
    singlesInRun = singlesToEvent;
}

void MOS7360::singleEvent() {
    advance(singlesInRun);
    // The level only moves when a voice stepped or a register was written.
    if (soundChanged) {
        soundChanged = false;
        uint8_t control = regs[17];
        int n;
        // With bit 7 set the enabled voices count as constantly high, and the volume alone shapes
        // the sound.
        if (control & 0x80) {
            n = ((control & 0x10) ? 1 : 0) + ((control & 0x60) ? 1 : 0);
        } else {
            n = ((control & 0x10) && voice1Out ? 1 : 0);
            if (control & 0x20) n += voice2Out ? 1 : 0;
            else if (control & 0x40) n += noise & 1;
        }
        // Volumes 9-15 are no louder than 8. Two voices at 8 give 16 * 0.01225 = 0.196.
        int volume = std::min(control & 15, 8);
        float amplitude = static_cast<float>(n * volume) * 0.01225f;
        if (amplitude != levelSent) {
            audio.addDelta(audioClock, amplitude - levelSent);
            levelSent = amplitude;
        }
    }
    ++audioClock;
    // The run ends at the voices' next reload or the timers' next underflow.
    const int stepsToReload = std::min(std::max(1, 1023 - voice1Counter), std::max(1, 1023 - voice2Counter));
    // Ticks to the end of the current prescale step, plus 4 for each further step. With
    // soundPrescale 1 and a counter at 1020 that is 3 + 8 = 11, after which the counter reaches
    // 1023.
    int d = 4 - soundPrescale + 4 * (stepsToReload - 1);
    if (!(regs[7] & 0x20)) {
        if (timer1Running) d = std::min(d, timer1 != 0 ? timer1 : 1);
        if (timer2Running) d = std::min(d, ((timer2 - 1) & 0xFFFF) + 1);
        if (timer3Running) d = std::min(d, ((timer3 - 1) & 0xFFFF) + 1);
    }
    singlesInRun = singlesToEvent = d;
}

void MOS7360::lineEvent() {
    switch (dot) {
        case 336:
            if (line == 0) {
                blink = (blink + 1) & 15;
                if (blink == 0) {
                    // Dots before this point must still show the old flash phase.
                    drawTo(xBefore(dot));
                    flashOn = !flashOn;
                }
            }
            break;
        case 376:
            // Lines a write to registers 28/29 put past the frame's end climb to 511
            // and wrap, so a frame always comes to its end.
            drawTo(pictureWidth);
            drawnX = 0;
            line = (line + 1) & 511;
            if (line != linesPerFrame) startLine();
            findRow();
            break;
        case 384:
            if (line == linesPerFrame) {
                line = 0;
                vertsub = 0;
                rowShown = false;
                rowStart = nextRowStart = 0;
                // Sampled once per frame, before startLine reads it: turning the screen on
                // mid-frame shows nothing until the next frame.
                screenOnThisFrame = regs[6] & 0x10;
                startLine();
                findRow();
            }
            break;
        case 388: checkRasterCompare(); break;
        default: break;
    }
}

void MOS7360::save(StateWriter& w) const {
    w.raw(regs.data(), regs.size());
    w.boolean(romMapped);
    for (int v : {dot, line, cycleStartDot, vertsub, blink}) w.integer(v);
    w.boolean(flashOn);
    for (int v : {charPos, rowStart, nextRowStart, dmaPos}) w.integer(v);
    for (bool b : {attributeLine, pointerLine, displayLine, screenOnThisFrame, verticalWindow, rowShown}) w.boolean(b);
    for (const auto* a : {&attributes, &nextAttributes, &pointers, &lineData, &lineAttr, &linePtr, &lineFlags})
        w.raw(a->data(), a->size());
    // save is const and cannot call sync, so it stores the values sync would produce. load must
    // read in exactly this order.
    for (int v : {timerValue(1), timer1Reload, timerValue(2), timerValue(3)}) w.integer(v);
    for (bool b : {timer1Running, timer2Running, timer3Running}) w.boolean(b);
    w.u8(irqStatus);
    w.u8(irqMask);
    w.boolean(irqLine);
    w.integer(rasterIRQDoneLine);
    w.u8(keyboardLatch);
    // The voices as they stand now: the run so far brought no reload.
    const int counted = soundPrescale + singlesInRun - singlesToEvent;
    for (int v : {counted % 4, voice1Counter + counted / 4, voice2Counter + counted / 4}) w.integer(v);
    w.boolean(voice1Out);
    w.boolean(voice2Out);
    w.u8(noise);
    w.boolean(singleTick);
}

void MOS7360::load(StateReader& r) {
    // An out-of-range value fails the load but still returns the lower limit, so positions used as
    // indexes stay within bounds.
    auto ranged = [&r](int64_t lo, int64_t hi) {
        int64_t v = r.integer();
        if (v < lo || v > hi) {
            r.fail();
            return static_cast<int>(lo);
        }
        return static_cast<int>(v);
    };
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    romMapped = r.boolean();
    dot = ranged(0, dotsPerLine - 4);
    line = ranged(0, 511);
    cycleStartDot = ranged(0, dotsPerLine - 4);
    vertsub = ranged(0, 7);
    blink = ranged(0, 15);
    flashOn = r.boolean();
    charPos = ranged(0, 0x3FF);
    rowStart = ranged(0, 0x3FF);
    nextRowStart = ranged(0, 0x3FF);
    dmaPos = ranged(0, 0x3FF);
    for (bool* b : {&attributeLine, &pointerLine, &displayLine, &screenOnThisFrame, &verticalWindow, &rowShown})
        *b = r.boolean();
    for (auto* a : {&attributes, &nextAttributes, &pointers, &lineData, &lineAttr, &linePtr, &lineFlags})
        r.raw(a->data(), static_cast<int64_t>(a->size()));
    timer1 = ranged(0, 0xFFFF);
    timer1Reload = ranged(0, 0xFFFF);
    timer2 = ranged(0, 0xFFFF);
    timer3 = ranged(0, 0xFFFF);
    for (bool* b : {&timer1Running, &timer2Running, &timer3Running}) *b = r.boolean();
    irqStatus = r.u8();
    irqMask = r.u8() & 0x5E;
    irqLine = r.boolean();
    rasterIRQDoneLine = ranged(-1, 511);
    keyboardLatch = r.u8();
    soundPrescale = ranged(0, 3);
    voice1Counter = ranged(0, 1023);
    voice2Counter = ranged(0, 1023);
    voice1Out = r.boolean();
    voice2Out = r.boolean();
    noise = r.u8();
    singleTick = r.boolean();
    // Line events and fetches test for exact dots such as 376, which a dot that is not a multiple
    // of 4 would step past.
    if (r.failed() || dot % 4 != 0 || cycleStartDot % 4 != 0) {
        r.fail();
        dot = line = 0;
    }
    // Belongs with clearing the audio: deltas start again from silence, and the first event sends
    // the whole level as one step. The run restarts at one tick because the loaded counters are
    // already up to date.
    levelSent = 0;
    soundChanged = true;
    singlesInRun = singlesToEvent = 1;
    audioClock = 0;
    audio.clear();
    drawnX = xBefore(dot);
    findRow();
}

}  // namespace vantile::plus4
