// The blitter: the whole blit is done when it starts; what runs over time is the busy
// countdown in the slots the arbitration gives it.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <cstdio>
#include <string>

#include <algorithm>

namespace vantile::amiga {

namespace {

// Bit number 4a + 2b + c of f gives the output for each combination of inputs. An f of 0xCA yields
// b where a is 1 and c where a is 0.
uint16_t minterm(uint8_t f, uint16_t a, uint16_t b, uint16_t c) {
    uint16_t d = 0;
    if (f & 0x80) d |= a & b & c;
    if (f & 0x40) d |= a & b & ~c;
    if (f & 0x20) d |= a & ~b & c;
    if (f & 0x10) d |= a & ~b & ~c;
    if (f & 0x08) d |= ~a & b & c;
    if (f & 0x04) d |= ~a & b & ~c;
    if (f & 0x02) d |= ~a & ~b & c;
    if (f & 0x01) d |= ~a & ~b & ~c;
    return d;
}

}  // namespace

void AmigaMachine::startBlit() {
    // Width in words is in the low six bits and height above them, with 0 standing for the
    // maximum. 0x0042 is 2 words by 1 row.
    int width = bltsize & 63;
    if (!width) width = 64;
    int height = bltsize >> 6;
    if (!height) height = 1024;
    if (switches().traceBlits) {
        std::printf("blit f%lld pc %06X con0 %04X con1 %04X %dx%d A %06X B %06X C %06X D %06X mod A %d B %d C %d D %d fwm "
                    "%04X lwm %04X dat A %04X B %04X C %04X\n",
                    static_cast<long long>(frameCounter), cpu->debugPC(), bltcon0, bltcon1, width, height, bltpt[2],
                    bltpt[1], bltpt[0], bltpt[3], bltmod[2], bltmod[1], bltmod[0], bltmod[3], bltafwm, bltalwm, bltdat[2],
                    bltdat[1], bltdat[0]);
        if (switches().traceBlitStacks) {
            std::string line = "   stack";
            char buf[16];
            uint32_t sp = cpu->regs()[15];
            // Steps by words but reads longs, so the values overlap. Only those from 0x00FC0000 to
            // 0x00FEFFFF are printed.
            for (int i = 0; i < 24; ++i) {
                uint32_t a = sp + 2 * uint32_t(i);
                uint32_t v = uint32_t(peek8(a)) << 24 | uint32_t(peek8(a + 1)) << 16 | uint32_t(peek8(a + 2)) << 8 | peek8(a + 3);
                if ((v >> 16) >= 0x00FC && (v >> 16) <= 0x00FE) {
                    std::snprintf(buf, sizeof buf, " %08X", v);
                    line += buf;
                }
            }
            std::printf("%s\n", line.c_str());
        }
    }
    blitBusy = true;
    // Must be set before the blit runs, which clears it at the first nonzero result.
    blitZero = true;
    blitStreak = 0;
    if (bltcon1 & 1) {
        blitLine(height);
        blitCyclesLeft = 4 * height + 2;
    } else {
        blitArea(width, height);
        // Each word costs one slot per enabled channel, but at least two. 20 words by 100 rows
        // with three channels gives 6002.
        int n = __builtin_popcount((bltcon0 >> 8) & 15);
        blitCyclesLeft = 2 + int64_t(width) * height * std::max(2, n);
    }
}

void AmigaMachine::blitArea(int width, int height) {
    bool desc = bltcon1 & 2;
    int s = desc ? -2 : 2;
    // The pointer, data and modulo arrays run C, B, A, D from index 0, the reverse of the enable
    // bits for the three sources.
    bool useA = bltcon0 & 0x800, useB = bltcon0 & 0x400, useC = bltcon0 & 0x200, useD = bltcon0 & 0x100;
    int ash = bltcon0 >> 12, bsh = bltcon1 >> 12;
    uint8_t f = static_cast<uint8_t>(bltcon0);
    bool ife = bltcon1 & 8, efe = bltcon1 & 16, fill = ife || efe;
    bool modAdd = !desc || switches().descAdds;
    const bool watching = switches().watch != 0;
    for (int row = 0; row < height; ++row) {
        uint16_t prevA = 0, prevB = 0;
        // Every row starts filling from the carry bit in bltcon1, so an unclosed span does not
        // leak into the next row.
        int carry = (bltcon1 >> 2) & 1;
        for (int i = 0; i < width; ++i) {
            // A disabled source repeats its data register for every word.
            uint16_t a = bltdat[2], b = bltdat[1], c = bltdat[0];
            if (useA) {
                a = chipWord(bltpt[2]);
                bltpt[2] += s;
            }
            if (useB) {
                b = chipWord(bltpt[1]);
                bltpt[1] += s;
            }
            if (useC) {
                c = chipWord(bltpt[0]);
                bltpt[0] += s;
            }
            uint16_t ma = a;
            // Both masks apply to the same word when the width is 1.
            if (i == 0) ma &= bltafwm;
            if (i == width - 1) ma &= bltalwm;
            uint16_t as, bs;
            // Bits shifted out of the previous word enter this one. Ascending by 4, 0x000F then
            // 0x1234 gives 0xF123; descending, 0xF000 then 0x1234 gives 0x234F.
            if (!desc) {
                as = static_cast<uint16_t>((uint32_t(prevA) << 16 | ma) >> ash);
                bs = static_cast<uint16_t>((uint32_t(prevB) << 16 | b) >> bsh);
            } else {
                as = static_cast<uint16_t>((uint32_t(ma) << 16 | prevA) >> (16 - ash));
                bs = static_cast<uint16_t>((uint32_t(b) << 16 | prevB) >> (16 - bsh));
            }
            prevA = ma;
            prevB = b;
            // Stores the word before masking, so a later blit with the channel off continues with
            // what was last fetched.
            bltdat[2] = a;
            bltdat[1] = b;
            bltdat[0] = c;
            uint16_t d = minterm(f, as, bs, c);
            if (fill) {
                uint16_t out = 0;
                // Fills from bit 0 upwards. With a clear carry, 0x0090 becomes 0x00F0 in inclusive
                // mode and 0x0070 in exclusive mode, which leaves out the closing edge.
                for (int bit = 0; bit < 16; ++bit) {
                    int v = (d >> bit) & 1;
                    int o = efe ? (carry ^ v) : (carry | v);
                    carry ^= v;
                    out |= static_cast<uint16_t>(o << bit);
                }
                d = out;
            }
            if (d) blitZero = false;
            if (useD) {
                if (watching) [[unlikely]]
                    watchDMAWrite(bltpt[3], d);
                setChipWord(bltpt[3], d);
                bltpt[3] += s;
            }
        }
        // Modulos are applied after the last word of a row, and only to enabled channels.
        // Descending blits subtract them unless descAdds is set.
        for (int ch = 0; ch < 4; ++ch) {
            bool used = ch == 0 ? useC : ch == 1 ? useB : ch == 2 ? useA : useD;
            if (!used) continue;
            bltpt[ch] += static_cast<uint32_t>(modAdd ? bltmod[ch] : -bltmod[ch]);
        }
    }
}

// Draws one pixel per step with a Bresenham error term: the start value comes from the A pointer,
// and the A and B modulos are its two increments.
void AmigaMachine::blitLine(int length) {
    uint32_t p = bltpt[0];
    int e = static_cast<int16_t>(bltpt[2]);
    bool sign = bltcon1 & 0x40;
    int a = bltcon0 >> 12;
    int bsh = bltcon1 >> 12;
    // Rotates the texture so its first bit is on top. The & 15 turns the left shift into 0 when
    // bsh is 0, which leaves the word unchanged.
    uint16_t t = static_cast<uint16_t>((bltdat[1] >> bsh) | (bltdat[1] << ((16 - bsh) & 15)));
    bool oneDot = bltcon1 & 2, aul = bltcon1 & 4, sul = bltcon1 & 8, sud = bltcon1 & 16;
    bool useC = bltcon0 & 0x200, useD = bltcon0 & 0x100;
    uint8_t f = static_cast<uint8_t>(bltcon0);
    bool flag = true;
    // Moves one pixel sideways. Leaving the word at either end changes p by one word and wraps the
    // bit position, so right from bit 15 goes to bit 0 of the next word.
    auto sideways = [&](bool left) {
        if (left) {
            if (--a < 0) {
                a = 15;
                p -= 2;
            }
        } else if (++a > 15) {
            a = 0;
            p += 2;
        }
    };
    for (int i = 0; i < length; ++i) {
        uint16_t av = static_cast<uint16_t>(bltdat[2] >> a);
        uint16_t bv = (t & 0x8000) ? 0xFFFF : 0;
        uint16_t cv = useC ? chipWord(p) : bltdat[0];
        uint16_t d = minterm(f, av, bv, cv);
        if (d) blitZero = false;
        // In one-dot mode a pixel is written only if flag says the line has just entered a new
        // row.
        if (useD && (!oneDot || flag)) {
            if (switches().watch) [[unlikely]]
                watchDMAWrite(p, d);
            setChipWord(p, d);
        }
        flag = false;
        // With sud clear, each step moves a row and sometimes sideways; with it set, the roles
        // swap. The sign tested here is from before this step's error update.
        if (!sud) {
            p += static_cast<uint32_t>(aul ? -bltmod[0] : bltmod[0]);
            if (!sign) sideways(sul);
        } else {
            sideways(aul);
            if (!sign) p += static_cast<uint32_t>(sul ? -bltmod[0] : bltmod[0]);
        }
        if (!sign) {
            e = static_cast<int16_t>(e + bltmod[2]);
            flag = true;
        } else {
            e = static_cast<int16_t>(e + bltmod[1]);
            // While sud is clear every step reaches a new row, so the flag stays true even without
            // a sideways move.
            flag = !sud;
        }
        sign = e < 0;
        t = static_cast<uint16_t>(t << 1 | t >> 15);
    }
    // The error, position and sign go back to the registers, so software can read where the line
    // ended or carry on from there.
    bltpt[2] = static_cast<uint32_t>(e);
    bltpt[0] = bltpt[3] = p;
    bltcon1 = static_cast<uint16_t>((bltcon1 & ~0x40) | (sign ? 0x40 : 0));
}

}  // namespace vantile::amiga
