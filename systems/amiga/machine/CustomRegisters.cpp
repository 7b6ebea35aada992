// The custom chips' register file: set/clear registers, pointer halves, and the
// registers that start something handed to the chip that owns them.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::amiga {

namespace {

// Keeps the low half and takes five bits of value, so a pointer never exceeds 21 bits (2 MB):
// 0x0023 gives 3 in bits 16 to 20.
void setHigh(uint32_t& pointer, uint16_t value) { pointer = (pointer & 0xFFFF) | uint32_t(value & 31) << 16; }
// Bit 0 is dropped, so the pointer is always word-aligned. The two halves may be written in either
// order.
void setLow(uint32_t& pointer, uint16_t value) { pointer = (pointer & 0x1F0000) | (value & 0xFFFE); }
// Bit 15 picks the direction and is never stored itself: 0x8003 sets bits 0 and 1, 0x0003 clears
// them, and bits written as 0 stay as they were.
void setClear(uint16_t& reg, uint16_t value) {
    if (value & 0x8000)
        reg |= value & 0x7FFF;
    else
        reg &= ~value;
}
// Sign-extends after dropping bit 0: 0xFFD8 gives -40, and 0xFFFF gives -2.
int signedModulo(uint16_t value) { return static_cast<int16_t>(value & 0xFFFE); }

}  // namespace

// Packs directions (bit 0 up, 1 down, 2 left, 3 right) as the mouse counters' quadrature bits,
// with vertical movement XORed into horizontal. Right alone gives 0x0003, down alone 0x0001, both
// 0x0002.
uint16_t AmigaMachine::joyWord(uint8_t d) {
    int right = (d >> 3) & 1, left = (d >> 2) & 1, down = (d >> 1) & 1, up = d & 1;
    return static_cast<uint16_t>(right << 1 | left << 9 | (right ^ down) | (left ^ up) << 8);
}

void AmigaMachine::dmaconWrite(uint16_t value) {
    uint16_t old = dmacon;
    // Clearing every bit in one write ends in the same zero as the other branch; it is singled out
    // to set takeoverSeen, which ignores the first 121 frames.
    if (value == 0x7FFF) {
        if (frameCounter >= 121) takeoverSeen = true;
        dmacon &= ~0x7FF;
    } else {
        setClear(dmacon, value);
        // Only bits 0 to 10 are held. The blitter's busy and zero flags in bits 14 and 13 are
        // added by customRead.
        dmacon &= 0x7FF;
    }
    bltpri = dmacon & 0x400;
    if (switches().traceDMACON)
        std::printf("dmacon f%lld v%d h%d pc %06X write %04X -> %04X (was %04X) blitBusy %d\n",
                    static_cast<long long>(frameCounter), vpos, hpos, cpu->debugPC(), value, dmacon, old, blitBusy ? 1 : 0);
    audioCatchUp();
    // A channel runs only while its own bit and the master bit 0x200 are both set, so clearing the
    // master stops all four. Comparing old with new acts on changes alone: going from 0x0203 to
    // 0x0201 stops channel 1, and channel 0 plays on without a restart.
    for (int c = 0; c < 4; ++c) {
        bool was = (old & 0x200) && (old & (1 << c));
        bool is = (dmacon & 0x200) && (dmacon & (1 << c));
        if (!was && is) {
            audioStart(c);
        } else if (was && !is) {
            audState[c] = 0;
            audWordRequest[c] = false;
            // The output is silenced before recomputeMix, which first adds the clocks already
            // passed at the old level and only then takes the new one.
            audOutput[c] = 0;
            recomputeMix();
        }
    }
    audioPlan();
    // With copReload at 2, a restart left pending waits for the moment master and copper DMA
    // (0x280) become enabled together, then begins at the first copper list.
    if (switches().copReload == 2 && copRestartPending) {
        bool was = (old & 0x280) == 0x280, is = (dmacon & 0x280) == 0x280;
        if (!was && is) {
            copPC = cop1lc;
            copState = 0;
            copSkipNext = false;
            copRestartPending = false;
        }
    }
    buildPlan();
}

void AmigaMachine::customWrite(int reg, uint16_t value, bool fromCopper) {
    // The order matters: clocks the beam has already passed must be settled with the old register
    // values before any case below changes them. Only then is the quiet window dropped, since the
    // write may move its end.
    settle();
    dropQuiet();
    if (switches().traceRegs)
        std::printf("f%lld v%3d h%3d  %03X <- %04X%s  pc %06X\n", static_cast<long long>(frameCounter), vpos, hpos, reg,
                    value, fromCopper ? " (copper)" : "", cpu->debugPC());
    switch (reg) {
    case 0x020: setHigh(dskpt, value); return;
    case 0x022: setLow(dskpt, value); return;
    case 0x024: dskLenWritten(value); return;
    case 0x02A: lof = value & 0x8000; return;
    case 0x02E: copDanger = value & 2; return;
    // Sending finishes at once: the byte goes nowhere, the status reads as ready, and the transmit
    // interrupt is requested immediately.
    case 0x030:
        serdatr = 0x3000;
        setIntreq(0x0001);
        return;
    case 0x032: serper = value; return;
    case 0x034:
        potgo = value;
        if (model == AmigaModel::cd32) cd32PotgoWritten(value);
        return;
    case 0x040: bltcon0 = value; return;
    case 0x042: bltcon1 = value; return;
    case 0x044: bltafwm = value; return;
    case 0x046: bltalwm = value; return;
    // Registers are four bytes apart, in the order C, B, A, D of bltpt: 0x050 gives index 2,
    // source A.
    case 0x048: case 0x04C: case 0x050: case 0x054: setHigh(bltpt[(reg - 0x48) >> 2], value); return;
    case 0x04A: case 0x04E: case 0x052: case 0x056: setLow(bltpt[(reg - 0x48) >> 2], value); return;
    case 0x058:
        bltsize = value;
        startBlit();
        return;
    case 0x05A: bltcon0 = static_cast<uint16_t>((bltcon0 & 0xFF00) | (value & 0xFF)); return;
    case 0x05C: bltsizeV = value & 0x7FFF; return;
    case 0x05E:
        bltsize = static_cast<uint16_t>((std::min(bltsizeV, 1024) << 6) | (value & 0x3F));
        startBlit();
        return;
    case 0x060: case 0x062: case 0x064: case 0x066: bltmod[(reg - 0x60) >> 1] = signedModulo(value); return;
    case 0x070: case 0x072: case 0x074: bltdat[(reg - 0x70) >> 1] = value; return;
    case 0x07E: dsksync = value; return;
    case 0x080: setHigh(cop1lc, value); return;
    case 0x082: setLow(cop1lc, value); return;
    case 0x084: setHigh(cop2lc, value); return;
    case 0x086: setLow(cop2lc, value); return;
    // A strobe: the value is ignored, and the copper starts afresh at the chosen list with any
    // pending skip forgotten.
    case 0x088: case 0x08A:
        copPC = reg == 0x088 ? cop1lc : cop2lc;
        copState = 0;
        copSkipNext = false;
        return;
    case 0x08E:
        // Pixels up to the beam are drawn with the old window first. There are four
        // high-resolution pixels to a colour clock, so hpos 100 means position 400.
        renderTo(hpos * 4);
        diwstrt = value;
        // The high window bits count only until the next DIWSTRT or DIWSTOP write, so a program
        // has to write 0x1E4 after these two.
        diwhighWritten = false;
        buildPlan();
        return;
    case 0x090:
        renderTo(hpos * 4);
        diwstop = value;
        diwhighWritten = false;
        return;
    case 0x092:
        ddfstrt = value & 0xFE;
        // A fetch already under way keeps its bounds; the new value is stored and waits for a
        // later plan. A negative fetchStartCCK means no fetch is planned, so rebuilding is free to
        // happen at any clock.
        if (fetchStartCCK < 0 || hpos < fetchStartCCK) buildPlan();
        return;
    case 0x094:
        ddfstop = value & (aga ? 0x1FE : 0xFE);
        if (fetchStartCCK < 0 || hpos < fetchStartCCK) buildPlan();
        return;
    case 0x096: dmaconWrite(value); return;
    case 0x098:
        renderTo(hpos * 4);
        clxcon = value;
        // Writing CLXCON resets the AGA extension, so 0x10E must be written after it to have
        // effect.
        clxcon2 = 0;
        return;
    case 0x09A:
        setClear(intena, value);
        updateIPL();
        return;
    case 0x09C:
        setClear(intreq, value);
        if (!(value & 0x8000)) {
            // Level-driven sources hold their request: CIA A, Gayle's IDE and the CDTV board.
            if ((value & 0x0008) && (ciaA.irq || gaylePending() || cdPortsPending())) intreq |= 0x0008;
            if ((value & 0x2000) && ciaB.irq) intreq |= 0x2000;
        }
        // The interrupt level is worked out once, after held requests are put back, so
        // acknowledging a source that still asserts its line causes no momentary drop.
        updateIPL();
        return;
    case 0x09E: setClear(adkcon, value); return;
    default: break;
    }
    if (reg >= 0x0A0 && reg <= 0x0DE) {
        audioWrite(reg, value);
        return;
    }
    if (reg >= 0x0E0 && reg <= 0x0FE) {
        // Each plane has four bytes of registers, and bit 1 selects the half: 0x0E6 is the low
        // half of bplpt[1].
        if (reg & 2)
            setLow(bplpt[(reg - 0xE0) >> 2], value);
        else
            setHigh(bplpt[(reg - 0xE0) >> 2], value);
        return;
    }
    if (reg >= 0x110 && reg <= 0x11E) {
        if (reg != 0x110) {
            bpldat[(reg - 0x110) >> 1] = value;
            return;
        }
        // BPL1DAT moves every plane's data register into the shifter, as a fetch does;
        // its pixels start 1.5 colour clocks after the write.
        renderTo(hpos * 4);
        bpldat[0] = value;
        // Once the line's table is full, further loads are not recorded, though the data register
        // and loadedByWrite are still updated.
        if (planeLoadCount < maxPlaneLoads) {
            PlaneLoad& load = planeLoads[size_t(planeLoadCount++)];
            load.x = hpos * 4 + 6;
            std::copy(std::begin(bpldat), std::end(bpldat), std::begin(load.words));
        }
        denise.loadedByWrite = true;
        return;
    }
    if (reg >= 0x120 && reg <= 0x13E) {
        if (reg & 2)
            setLow(sprpt[(reg - 0x120) >> 2], value);
        else
            setHigh(sprpt[(reg - 0x120) >> 2], value);
        return;
    }
    if (reg >= 0x140 && reg <= 0x17E) {
        renderTo(hpos * 4);
        // Eight bytes per sprite: 0x15C gives sprite 3, and its low three bits (4) select the
        // first data word.
        int n = (reg - 0x140) >> 3;
        bool comparators = switches().sprRegComparators;
        switch (reg & 7) {
        case 0:
            sprpos[n] = value;
            if (comparators) {
                sprVStart[n] = (value >> 8) | ((sprctl[n] >> 2) & 1) << 8;
                spriteComparatorsMoved(n);
            }
            break;
        case 2:
            sprctl[n] = value;
            // Writing control disarms the sprite and writing the first data word arms it, so data
            // has to come last for the sprite to show.
            sprArmed[n] = false;
            if (comparators) {
                sprVStart[n] = (sprpos[n] >> 8) | ((value >> 2) & 1) << 8;
                sprVStop[n] = (value >> 8) | ((value >> 1) & 1) << 8;
                spriteComparatorsMoved(n);
            }
            break;
        case 4:
            // The word goes to the top of the 64-bit shifter value, leaving the lower 48 bits
            // zero.
            sprdata[n] = uint64_t(value) << 48;
            sprArmed[n] = true;
            sprArmedByDMA[n] = false;
            break;
        default: sprdatb[n] = uint64_t(value) << 48; break;
        }
        return;
    }
    if (reg >= 0x180 && reg <= 0x1BE) {
        renderTo(hpos * 4);
        int i = (reg - 0x180) >> 1;
        if (!aga) {
            palette[i] = value & 0xFFF;
            // A copper gradient writes a colour every line: only its own entries change.
            if (!denise.paletteDirty) {
                updateColour(i);
                return;
            }
        } else {
            // BPLCON3's top three bits choose one of eight banks of 32 colours: 0x4000 with
            // register 0x182 gives entry 65.
            i |= (bplcon3 >> 8) & 0xE0;
            // A normal write fills both nibble halves, so 0xF80 stands for FF8800. With bit 0x200
            // set only the low nibbles change, which is why that write must come second.
            if (bplcon3 & 0x200) {
                paletteLo[i] = value & 0xFFF;
            } else {
                palette[i] = value & 0xFFF;
                paletteLo[i] = value & 0xFFF;
            }
        }
        denise.paletteDirty = true;
        return;
    }
    switch (reg) {
    case 0x100:
        renderTo(hpos * 4);
        // Only the change of bit 1 from 0 to 1 latches the beam position; while the bit stays set,
        // reads of 0x006 return this latched value.
        if ((value & 2) && !(bplcon0 & 2)) ersyFrozen = static_cast<uint16_t>((hpos & 0xFF) | (vpos << 8));
        bplcon0 = value;
        buildPlan();
        return;
    case 0x102: renderTo(hpos * 4); bplcon1 = value; return;
    case 0x104: renderTo(hpos * 4); bplcon2 = value; return;
    case 0x106: renderTo(hpos * 4); bplcon3 = value; return;
    case 0x10C: renderTo(hpos * 4); bplcon4 = value; return;
    case 0x108: bplmod1 = signedModulo(value); return;
    case 0x10A: bplmod2 = signedModulo(value); return;
    case 0x10E:
        if (aga) {
            renderTo(hpos * 4);
            clxcon2 = value;
        }
        return;
    case 0x1E4:
        if (ecs) {
            renderTo(hpos * 4);
            diwhigh = value;
            diwhighWritten = true;
            buildPlan();
        }
        return;
    case 0x1FC: fmode = value; return;
    default: return;
    }
}

// Reads change nothing the quiet window depends on, except the copper restarts below.
uint16_t AmigaMachine::customRead(int reg) {
    // The beam and DMACONR are current without the lazy clocks' work.
    if (reg > 0x006) settle();
    switch (reg) {
    case 0x002:
        return static_cast<uint16_t>((dmacon & 0x7FF) | (blitZero ? 0x2000 : 0) | (blitBusy ? 0x4000 : 0));
    case 0x004: return vposr();
    case 0x006:
        if (bplcon0 & 2) return ersyFrozen;
        return static_cast<uint16_t>((hpos & 0xFF) | (vpos << 8));
    case 0x008: return dskdatr;
    case 0x00A:
        // Any held direction on port 0 takes the place of the mouse counters, which otherwise wrap
        // at eight bits, vertical in the high byte.
        if (joy0Dir) return joyWord(joy0Dir);
        return static_cast<uint16_t>((mouseY & 0xFF) << 8 | (mouseX & 0xFF));
    case 0x00C: return joyWord(joy1Dir);
    case 0x00E: {
        // The line is drawn up to the beam before the collision bits are taken, because the read
        // clears them.
        renderTo(hpos * 4);
        uint16_t v = clxdat | 0x8000;
        clxdat = 0;
        return v;
    }
    case 0x010: return adkcon & 0x7FFF;
    case 0x012: case 0x014: return 0;
    case 0x016: {
        if (model == AmigaModel::cd32) return cd32Potgor();
        uint16_t v = 0xFFFF;
        // The button lines are active low: a pressed button clears its bit.
        if (joy0Buttons & 2) v &= ~0x0400;
        if (joy0Buttons & 4) v &= ~0x0100;
        if (joy1Fire2) v &= ~0x4000;
        return v;
    }
    case 0x018: return serdatr;
    case 0x01A: return dskbytr();
    case 0x01C: return intena & 0x7FFF;
    case 0x01E: return intreq & 0x7FFF;
    case 0x07C: return aga ? 0x00F8 : ecs ? 0xFFFC : 0xFFFF;
    case 0x088: case 0x08A:
        if (switches().copjmpRead) {
            // Unlike the other reads here, this one moves the copper, so it must drop the quiet
            // window itself.
            dropQuiet();
            copPC = reg == 0x088 ? cop1lc : cop2lc;
            copState = 0;
            copSkipNext = false;
        }
        return 0xFFFF;
    default: return 0xFFFF;
    }
}

}  // namespace vantile::amiga
