/*
 * Emulates the extra hardware of the Amstrad Plus machines: a register page, hidden behind an
 * unlock sequence, with sprites, a 12-bit palette, a screen split, scrolling and three DMA sound
 * channels. Register writes update plain fields, and what is derived from them is refreshed on the
 * spot: colours through rebuildColour, split and scroll through applyToCRTC. Sprite changes only
 * set spritesChanged, and makeSpriteLine later draws one line into a buffer. dmaLine raises
 * interrupt flags in dcsr, which acknowledge turns into a vector. Code that sets these fields
 * directly, as reset and load do, must run the same refresh steps.
 */
#include "systems/amstradcpc/ASIC.hpp"

#include "systems/amstradcpc/GateArray.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantile::cpc {

namespace {
// Turns a two-bit size code into a pixel factor: code 3 means four times, and code 0 hides the
// sprite.
constexpr std::array<int, 4> magnifications{0, 1, 2, 4};
constexpr std::array<uint8_t, 3> levels4{0x0, 0x6, 0xF};
}  // namespace

ASIC::ASIC(chips::MC6845& crtc) : crtc(crtc) {
    palettePixels.fill(0xFF000000u);
    reset();
}

void ASIC::reset() {
    unlocked = false;
    lockPosition = 0;
    rmr2 = 0;
    std::fill(spritePixels.begin(), spritePixels.end(), 0);
    spriteX.fill(0);
    spriteY.fill(0);
    spriteMagnification.fill(0);
    spritesChanged = true;
    paletteRB.fill(0);
    paletteG.fill(0);
    for (int i = 0; i < 32; ++i) rebuildColour(i);
    pri = splitLine = softScroll = 0;
    splitAddress = 0;
    // With bit 0 set, acknowledge leaves the DMA flags standing until the program clears them
    // through dcsr.
    ivr = 1;
    channels.fill({});
    dcsr = 0;
    applyToCRTC();
}

// Follows the unlock sequence one byte at a time, with lockPosition as the state. 0 waits for a
// non-zero byte, 1 for a zero, 2 to 15 compare with unlockSequence entries 0 to 13, and 16 takes
// one more byte of any value and unlocks.
void ASIC::lockWrite(uint8_t v) {
    const int p = lockPosition;
    if (p == 0) {
        if (v != 0) lockPosition = 1;
    } else if (p == 1) {
        if (v == 0) lockPosition = 2;
    } else if (p < 16) {
        if (v == unlockSequence[static_cast<size_t>(p - 2)]) {
            lockPosition = p + 1;
        } else {
            // Only a wrong byte in the last compared place locks the chip again. An earlier slip
            // leaves unlocked as it was.
            if (p == 15) unlocked = false;
            // The wrong byte may itself begin a new attempt, so a zero goes on to state 2 and
            // anything else to state 1.
            lockPosition = v == 0 ? 2 : 1;
        }
    } else {
        unlocked = true;
        lockPosition = v != 0 ? 1 : 0;
    }
}

uint8_t ASIC::read(int address) const {
    static const bool trace = std::getenv("CPC_TRACE_ASIC") != nullptr;
    const uint8_t v = registerValue(address);
    if (trace && (address & 0x3FFF) >= 0x2800) std::printf("asic read %X = %X\n", address, v);
    return v;
}

uint8_t ASIC::registerValue(int address) const {
    // Only the low 14 bits count, so the page answers alike wherever it is mapped: 0x6800 is
    // register 0x2800.
    const int a = address & 0x3FFF;
    if (a < 0x1000) return spritePixels[static_cast<size_t>(a)];
    if (a >= 0x2000 && a < 0x2080) {
        const size_t n = static_cast<size_t>((a >> 3) & 15);
        switch (a & 3) {
        case 0: return static_cast<uint8_t>(spriteX[n]);
        // An X of 0x300 or more stands for a position left of the screen, so its high byte reads
        // as a sign: 0x3F0, or -16, reads back as F0 FF. Y does the same from 256 up.
        case 1: return (spriteX[n] >> 8) == 3 ? 0xFF : static_cast<uint8_t>(spriteX[n] >> 8);
        case 2: return static_cast<uint8_t>(spriteY[n]);
        default: return spriteY[n] >= 256 ? 0xFF : 0;
        }
    }
    if (a >= 0x2400 && a < 0x2440) {
        const size_t e = static_cast<size_t>((a >> 1) & 31);
        return (a & 1) ? paletteG[e] : paletteRB[e];
    }
    if (a >= 0x2808 && a < 0x2810) {
        static constexpr uint8_t analogue[8] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x00, 0x3F, 0x00};
        return analogue[a - 0x2808];
    }
    if (a >= 0x2C00 && a < 0x2C10) return dcsr;
    return 0xFF;
}

void ASIC::write(int address, uint8_t value) {
    const int a = address & 0x3FFF;
    if (a < 0x1000) {
        spritePixels[static_cast<size_t>(a)] = value & 15;
        const size_t n = static_cast<size_t>(a >> 8);
        const uint8_t m = spriteMagnification[n];
        if (spriteEnabled(m) && ((spriteLineNumber - spriteY[n]) & 511) < 16 * magnifications[m & 3])
            spritesChanged = true;
        return;
    }
    if (a >= 0x2000 && a < 0x2080) {
        const size_t n = static_cast<size_t>((a >> 3) & 15);
        switch (a & 7) {
        case 0: spriteX[n] = (spriteX[n] & 0x300) | value; break;
        case 1: spriteX[n] = (spriteX[n] & 0xFF) | (value & 3) << 8; break;
        case 2: spriteY[n] = (spriteY[n] & 0x100) | value; break;
        case 3: spriteY[n] = (spriteY[n] & 0xFF) | (value & 1) << 8; break;
        // Offsets 4 to 7 all set the size: bits 0 and 1 for height, bits 2 and 3 for width. Reads
        // never return it, as they repeat the X and Y bytes there.
        default: spriteMagnification[n] = value & 15; break;
        }
        spritesChanged = true;
        return;
    }
    if (a >= 0x2400 && a < 0x2440) {
        const size_t e = static_cast<size_t>((a >> 1) & 31);
        if (a & 1) paletteG[e] = value & 15;
        else paletteRB[e] = value;
        rebuildColour(static_cast<int>(e));
        return;
    }
    switch (a) {
    // Cases that return have no effect on the CRTC. Those that break go on to applyToCRTC at the
    // end.
    case 0x2800: pri = value; return;
    case 0x2801: splitLine = value; break;
    case 0x2802: splitAddress = (splitAddress & 0xFF) | (value & 0x3F) << 8; break;
    case 0x2803: splitAddress = (splitAddress & 0x3F00) | value; break;
    case 0x2804: softScroll = value; break;
    case 0x2805: ivr = value; return;
    // Bit 7 is kept, a 1 written to bits 4 to 6 clears that flag, and bits 0 to 2 switch the
    // channels. With 0xC1 stored, writing 0x42 gives 0x82: flag 0x40 is cleared and only channel 1
    // runs.
    case 0x2C0F: dcsr = static_cast<uint8_t>((dcsr & 0x80) | (dcsr & 0x70 & ~value) | (value & 7)); return;
    default:
        if (a >= 0x2C00 && a < 0x2C0C) {
            Channel& c = channels[static_cast<size_t>((a >> 2) & 3)];
            switch (a & 3) {
            case 0: c.address = (c.address & 0xFF00) | value; break;
            case 1: c.address = (c.address & 0xFF) | value << 8; break;
            case 2: c.prescaler = value; break;
            default: break;
            }
        }
        return;
    }
    applyToCRTC();
}

// Carries a colour of the older gate array into the palette registers, so both routes share one
// palette. An RGB of 0xFF7F00 becomes red 15, green 6, blue 0. The pen is not masked and must be 0
// to 31.
void ASIC::setInk(int pen, int colour) {
    const uint32_t rgb = GateArray::palette[static_cast<size_t>(colour & 31)];
    auto level = [](uint32_t c) { return c == 0 ? 0 : c == 0x7F ? 1 : 2; };
    const size_t e = static_cast<size_t>(pen);
    paletteRB[e] = static_cast<uint8_t>(levels4[static_cast<size_t>(level((rgb >> 16) & 0xFF))] << 4 |
                                        levels4[static_cast<size_t>(level(rgb & 0xFF))]);
    paletteG[e] = levels4[static_cast<size_t>(level((rgb >> 8) & 0xFF))];
    rebuildColour(pen);
}

void ASIC::rebuildColour(int entry) {
    const size_t e = static_cast<size_t>(entry);
    const uint32_t r = paletteRB[e] >> 4, b = paletteRB[e] & 15, g = paletteG[e] & 15;
    // Multiplying by 0x11 spreads four bits over eight, so 6 becomes 0x66 and 15 becomes 0xFF. Red
    // 15, green 6, blue 0 gives 0xFFFF6600.
    palettePixels[e] = 0xFF000000u + r * 0x110000u + g * 0x1100u + b * 0x11u;
    if (entry < 16) ++penColoursChanged;
}

void ASIC::makeSpriteLine(int line) {
    // The buffer is wiped only if the last line put a sprite in it, which saves work on lines
    // without any.
    if (spriteLineUsed) std::fill(spriteLine.begin(), spriteLine.end(), 0);
    spriteLineUsed = spritesChanged = false;
    spriteLineNumber = line;
    // Sprite 0 last, so it is in front.
    for (int n = 15; n >= 0; --n) {
        const uint8_t m = spriteMagnification[static_cast<size_t>(n)];
        const int fx = magnifications[(m >> 2) & 3], fy = magnifications[m & 3];
        if (fx == 0 || fy == 0) continue;
        const int d = (line - spriteY[static_cast<size_t>(n)]) & 511;
        if (d >= 16 * fy) continue;
        spriteLineUsed = true;
        const uint8_t* row = &spritePixels[static_cast<size_t>(n * 256 + (d / fy) * 16)];
        int x = spriteX[static_cast<size_t>(n)];
        for (int i = 0; i < 16; ++i, x += fx) {
            // Colour 0 is transparent and leaves what a sprite further back drew. X wraps at 1024,
            // so a sprite at 1016 shows its right half from column 0.
            if (const uint8_t c = row[i]; c != 0)
                for (int j = 0; j < fx; ++j) spriteLine[static_cast<size_t>((x + j) & 1023)] = c;
        }
    }
}

// Moves each enabled channel on by one step: it either counts down a pause or runs one 16-bit
// instruction from RAM. The ram pointer must cover 64K, since addresses wrap at that size.
void ASIC::dmaLine(const uint8_t* ram, const std::function<void(int, uint8_t)>& load) {
    static constexpr uint8_t flags[3] = {0x40, 0x20, 0x10};
    for (size_t i = 0; i < 3; ++i) {
        if (!(dcsr & (1 << i))) continue;
        Channel& c = channels[i];
        if (c.pause > 0) {
            // A pause lasts its count times prescaler + 1 calls. With pause 2 and prescaler 1, the
            // fourth call brings it to zero and fetches the next instruction at once.
            if (++c.prescaleCount <= c.prescaler) continue;
            c.prescaleCount = 0;
            if (--c.pause > 0) continue;
        }
        const int at = c.address & 0xFFFE;
        const int w = ram[at] | ram[(at + 1) & 0xFFFF] << 8;
        // The address moves on before the instruction runs, so a repeat stores the place after
        // itself as the loop start.
        c.address = (at + 2) & 0xFFFE;
        // With bits 12 to 14 clear this is a sound register write: 0x0742 puts 0x42 in register 7.
        // Otherwise the bits are tested separately, so one word can carry several commands.
        if ((w & 0x7000) == 0) {
            load((w >> 8) & 15, static_cast<uint8_t>(w));
            continue;
        }
        const int n = w & 0xFFF;
        if ((w & 0x2000) && n != 0) {
            c.loopCount = n;
            c.loopAddress = c.address;
        }
        if ((w & 0x1000) && n != 0) {
            c.pause = n;
            c.prescaleCount = 0;
        }
        if (w & 0x4000) {
            // A loop count of 3 jumps back three times, so the body plays four times in all.
            if ((w & 1) && c.loopCount > 0) {
                --c.loopCount;
                c.address = c.loopAddress;
            }
            if (w & 0x10) dcsr |= flags[i];
            if (w & 0x20) dcsr &= static_cast<uint8_t>(~(1 << i));
        }
    }
}

uint8_t ASIC::acknowledge(bool raster) {
    int code = 6;
    if (raster) {
        dcsr |= 0x80;
    } else {
        dcsr &= 0x7F;
        static constexpr std::pair<uint8_t, int> order[3] = {{0x10, 0}, {0x20, 2}, {0x40, 4}};
        // The first flag found wins, which puts channel 2 ahead of 1 and 1 ahead of 0. With none
        // set the code stays 6, the raster's.
        for (auto [flag, c] : order) {
            if (dcsr & flag) {
                code = c;
                if (!(ivr & 1)) dcsr &= static_cast<uint8_t>(~flag);
                break;
            }
        }
    }
    // The code replaces the low three bits: an ivr of 0x51 with channel 1 pending gives 0x52.
    return static_cast<uint8_t>((ivr & 0xF8) | code);
}

void ASIC::applyToCRTC() {
    crtc.splitLine = splitLine;
    crtc.splitAddress = splitAddress;
    crtc.softScrollRows = (softScroll >> 4) & 7;
}

// The order and width of these fields are the format, and load must read them the same way. Pixel
// colours and the sprite line are left out because load has them rebuilt.
void ASIC::save(StateWriter& w) const {
    w.boolean(unlocked);
    w.integer(lockPosition);
    w.u8(rmr2);
    w.raw(spritePixels.data(), spritePixels.size());
    for (size_t n = 0; n < 16; ++n) {
        w.integer(spriteX[n]);
        w.integer(spriteY[n]);
        w.u8(spriteMagnification[n]);
    }
    w.array(std::span<const uint8_t>(paletteRB));
    w.array(std::span<const uint8_t>(paletteG));
    w.u8(pri);
    w.u8(splitLine);
    w.integer(splitAddress);
    w.u8(softScroll);
    w.u8(ivr);
    for (const Channel& c : channels)
        for (int v : {c.address, c.prescaler, c.prescaleCount, c.pause, c.loopCount, c.loopAddress}) w.integer(v);
    w.u8(dcsr);
}

// Everything is read into locals first, so a short or invalid state leaves the chip as it was.
void ASIC::load(StateReader& r) {
    const bool unl = r.boolean();
    const int64_t pos = r.integer();
    const uint8_t rm = r.u8();
    std::vector<uint8_t> pixels(4096);
    r.raw(pixels.data(), 4096);
    std::array<int64_t, 16> xs{}, ys{};
    std::array<uint8_t, 16> mags{};
    for (size_t n = 0; n < 16; ++n) {
        xs[n] = r.integer();
        ys[n] = r.integer();
        mags[n] = r.u8();
    }
    auto rb = r.array<uint8_t>();
    auto g = r.array<uint8_t>();
    const uint8_t p = r.u8(), sl = r.u8();
    const int64_t sa = r.integer();
    const uint8_t ss = r.u8(), iv = r.u8();
    std::array<std::array<int64_t, 6>, 3> ch{};
    for (auto& c : ch)
        for (auto& v : c) v = r.integer();
    const uint8_t dc = r.u8();
    if (r.failed() || rb.size() != 32 || g.size() != 32 || pos < 0 || pos >= 17) {
        r.fail();
        return;
    }
    unlocked = unl;
    lockPosition = static_cast<int>(pos);
    rmr2 = rm & 31;
    // The masks match those in write, so a saved value cannot bring in a colour or coordinate that
    // the registers could not hold.
    for (size_t i = 0; i < 4096; ++i) spritePixels[i] = pixels[i] & 15;
    for (size_t n = 0; n < 16; ++n) {
        spriteX[n] = static_cast<int>(xs[n] & 0x3FF);
        spriteY[n] = static_cast<int>(ys[n] & 0x1FF);
        spriteMagnification[n] = mags[n] & 15;
    }
    for (size_t i = 0; i < 32; ++i) {
        paletteRB[i] = rb[i];
        paletteG[i] = g[i] & 15;
        rebuildColour(static_cast<int>(i));
    }
    pri = p;
    splitLine = sl;
    splitAddress = static_cast<int>(sa & 0x3FFF);
    softScroll = ss;
    ivr = iv;
    for (size_t i = 0; i < 3; ++i) {
        Channel& c = channels[i];
        c.address = static_cast<int>(ch[i][0] & 0xFFFF);
        c.prescaler = static_cast<int>(ch[i][1] & 0xFF);
        c.prescaleCount = static_cast<int>(std::clamp<int64_t>(ch[i][2], 0, 256));
        c.pause = static_cast<int>(ch[i][3] & 0xFFF);
        c.loopCount = static_cast<int>(ch[i][4] & 0xFFF);
        c.loopAddress = static_cast<int>(ch[i][5] & 0xFFFF);
    }
    dcsr = dc;
    spritesChanged = true;
    applyToCRTC();
}

}  // namespace vantile::cpc
