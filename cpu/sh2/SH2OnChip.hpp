// SH-2 on-chip modules: register map, interrupt controller, divider, FRT and WDT,
// the DMA controller, and the processor's saved record.
#pragma once
#include "cpu/sh2/SH2Execute.hpp"

namespace vantile::sh2 {

namespace detail {
// Takes from v the bits that mask selects and keeps the rest of reg. The caller must already have
// shifted v into its place in the register: with reg 0x1234, v 0x00AB and mask 0x00FF the result
// is 0x12AB.
template <typename T>
void merge(T& reg, uint32_t v, uint32_t mask) {
    reg = T((reg & ~mask) | (v & mask));
}
}  // namespace detail

template <class Bus>
void BasicSH2<Bus>::resetPeripherals() {
    p = Peripherals{};
    p.tier = p.tocr = 0;
    p.ocra = p.ocrb = 0;
    p.brr = p.tdr = p.ssr = 0;
    // The value-initialised record would otherwise leave a base unrelated to the present cycle,
    // and the first frtResync would add the elapsed time to FRC as ticks.
    p.frcBase = now();  // FRC counts from the reset, not from the machine's power-on
    dma = {};
    dmaActive = {0, 0};
    // A channel is idle when dmaActive is 0 and its next step is never; the two are reset together
    // here, as they are wherever a channel stops.
    dmaNext = {never, never};
}

// ---- Register classes

template <class Bus>
bool BasicSH2<Bus>::is32Block(uint32_t o) {
    // Rounding down lets a byte or word inside a longword register find the same block as the
    // longword itself: 0x10E gives 0x10C. The gaps, such as 0x1A4, are excluded and go through the
    // 8-bit and 16-bit paths.
    uint32_t u = o & ~3u;
    return (u >= 0x100 && u <= 0x11C) || (u >= 0x180 && u <= 0x19C) || u == 0x1A0 || u == 0x1A8 || u == 0x1B0 ||
           (u >= 0x1E0 && u <= 0x1F8);
}

// Matches exact even offsets, so a caller holding a byte address has to clear its low bit first.
template <class Bus>
bool BasicSH2<Bus>::is16(uint32_t o) {
    switch (o) {
    case 0x012: case 0x014: case 0x018: case 0x060: case 0x062: case 0x064: case 0x066: case 0x068: case 0x080:
    case 0x082: case 0x090: case 0x0E0: case 0x0E2: case 0x0E4: case 0x140: case 0x142: case 0x160: case 0x162:
        return true;
    default: return false;
    }
}

// Keeps nine bits of the address, so the registers repeat every 0x200 bytes, then picks the path
// by the register's own width rather than the access size. Narrow reads of a wide register fetch
// it whole and cut out the big-endian part, so they have the same side effects as a full read.
template <class Bus>
uint32_t BasicSH2<Bus>::readRegister(uint32_t a, int size) {
    uint32_t o = a & 0x1FF;
    if (is32Block(o)) {
        uint32_t v = reg32Read(o & ~3u);
        if (size == 4) return v;
        if (size == 2) return (o & 2) ? (v & 0xFFFF) : (v >> 16);
        // Byte 0 is the most significant: offset 1 within the longword shifts by 16 and returns
        // bits 23 to 16.
        return (v >> (24 - 8 * (o & 3))) & 0xFF;
    }
    if (size == 2) return read16Unit(o);
    if (size == 4) return uint32_t(read16Unit(o)) << 16 | read16Unit(o + 2);
    if (is16(o & ~1u)) {
        uint16_t w = reg16Read(o & ~1u);
        return (o & 1) ? (w & 0xFF) : (w >> 8);
    }
    return reg8Read(o);
}

// Mirrors readRegister. A narrow write to a wide register becomes a shifted value with a mask, so
// the register handlers see one form and keep the untouched bits through merge or an equivalent
// expression.
template <class Bus>
void BasicSH2<Bus>::writeRegister(uint32_t a, uint32_t v, int size) {
    uint32_t o = a & 0x1FF;
    if (is32Block(o)) {
        uint32_t base = o & ~3u;
        if (size == 4) return reg32Write(base, v, 0xFFFFFFFF);
        if (size == 2) {
            int shift = (o & 2) ? 0 : 16;
            // A word at offset 0 of the longword gives shift 16 and mask 0xFFFF0000; at offset 2
            // it gives shift 0 and mask 0x0000FFFF.
            return reg32Write(base, (v & 0xFFFF) << shift, 0xFFFFu << shift);
        }
        int shift = 24 - 8 * int(o & 3);
        return reg32Write(base, (v & 0xFF) << shift, 0xFFu << shift);
    }
    auto word = [&](uint32_t at, uint16_t w) {
        // This test has to come first: 0x92 is not in is16, so the byte split below would put the
        // high byte in CCR and send the low byte to 0x93, which ignores it.
        if (saturnRules && at == 0x92) {
            reg8Write(0x92, uint8_t(w));  // a word written to CCR stores its low byte
        } else if (is16(at)) {
            reg16Write(at, w, 0xFFFF);
        } else {
            reg8Write(at, uint8_t(w >> 8));
            reg8Write(at + 1, uint8_t(w));
        }
    };
    if (size == 2) return word(o, uint16_t(v));
    if (size == 4) {
        // The high half goes first, as two separate word writes, so any effect of the lower
        // address happens before the upper one is written.
        word(o, uint16_t(v >> 16));
        word(o + 2, uint16_t(v));
        return;
    }
    // A byte written to a 16-bit register takes effect at once through the half mask; the other
    // half keeps its present value.
    if (is16(o & ~1u)) {
        uint16_t b = uint16_t(v & 0xFF);
        if (o & 1) reg16Write(o & ~1u, b, 0x00FF);
        else reg16Write(o & ~1u, uint16_t(b << 8), 0xFF00);
        return;
    }
    reg8Write(o, uint8_t(v));
}

template <class Bus>
uint8_t BasicSH2<Bus>::reg8Read(uint32_t o) {
    switch (o) {
    case 0x00: return p.smr;
    case 0x01: return p.brr;
    case 0x02: return p.scr;
    case 0x03: return p.tdr;
    case 0x04: return p.ssr;
    case 0x10: return p.tier;
    case 0x11:
        // Remembers which flags the program has seen set. In the ordinary timing a later write to
        // FTCSR clears just those, so a flag raised between the read and the write is not lost.
        p.ftcsrReadFlags = p.ftcsr & 0x8E;
        return p.ftcsr;
    case 0x16: return p.frcTCR & 0x83;
    case 0x17: return (p.tocr & 0xF3) | 0xE0;
    case 0x71: return dma[0].drcr & 3;
    case 0x72: return dma[1].drcr & 3;
    case 0x92: return p.ccr & 0xCF;
    default: return 0;
    }
}

template <class Bus>
void BasicSH2<Bus>::reg8Write(uint32_t o, uint8_t v) {
    switch (o) {
    case 0x00: p.smr = v; return;
    case 0x01: p.brr = v; return;
    case 0x02: p.scr = v; return;
    case 0x03: p.tdr = v; return;
    case 0x04: p.ssr = v; return;
    case 0x10:
        // The FRT writes share one order: count up to now under the old settings, change the
        // register, schedule the next event from the new settings, then choose the interrupt
        // again.
        frtResync();
        p.tier = v;
        frtActivate();
        recalcIRQ();
        return;
    case 0x11: {
        if (!altTimingOn) {
            uint8_t r0 = p.ftcsrReadFlags;
            // A flag written as 1 keeps its seen mark and can still be cleared by a later write of
            // 0; one written as 0 loses the mark.
            p.ftcsrReadFlags = r0 & v;
            frtResync();
            // A flag falls only if it was read as set and is now written as 0. With flag 0x08 set
            // and seen, writing 0 gives (0 | ~0x08) & 0x08 = 0; unseen, ~0 keeps it. Writing 1
            // never raises a flag. Bits 0x71 are stored as written.
            p.ftcsr = uint8_t((((v | ~r0) & p.ftcsr & 0x8E)) | (v & 0x71));
        } else {
            frtResync();
            // The alternative timing needs no prior read: writing 0 clears a flag, and writing 1
            // leaves it as it is.
            p.ftcsr = uint8_t((v & 0x8E & p.ftcsr) | (v & 0x71));
        }
        frtActivate();
        recalcIRQ();
        if (frtLogFrom >= 0) [[unlikely]]
            frtLog("write", v);
        return;
    }
    case 0x16:
        // The resync must precede the new divider, or cycles that passed at the old rate would be
        // counted at the new one.
        frtResync();
        p.frcTCR = v & 0x83;
        frtActivate();
        recalcIRQ();
        return;
    case 0x17:
        frtResync();
        p.tocr = v & 0x13;
        frtActivate();
        recalcIRQ();
        return;
    case 0x71: dma[0].drcr = v & 3; recalcIRQ(); return;
    case 0x72: dma[1].drcr = v & 3; recalcIRQ(); return;
    case 0x92:
        p.ccr = v;
        // The bus is told after the store, and on every write to CCR, even when the value is
        // unchanged.
        bus->cacheControl(p.ccr);
        return;
    default: return;
    }
}

template <class Bus>
uint16_t BasicSH2<Bus>::reg16Read(uint32_t o) {
    switch (o) {
    // FRC is not stepped cycle by cycle; the stored value is only right as of frcBase, so it has
    // to be brought up to date before it is returned.
    case 0x012: frtResync(); return p.frc;
    // Both compare registers share this address, and TOCR bit 4 selects which one is seen, here
    // and in the write.
    case 0x014: return (p.tocr & 0x10) ? p.ocrb : p.ocra;
    case 0x018: return p.frcICR;
    case 0x060: return p.iprb & 0xFF00;
    case 0x062: return p.vcra & 0x7F7F;
    case 0x064: return p.vcrb & 0x7F7F;
    case 0x066: return p.vcrc & 0x7F7F;
    case 0x068: return p.vcrd & 0x7F00;
    // The count is derived from the time of the pending overflow, so wdtRecalc runs first. It can
    // yield 256, which the mask turns into 0.
    case 0x080: wdtRecalc(); return uint16_t(p.wtcsr << 8 | 0x1800 | (p.wtcnt & 0xFF));
    case 0x082: return uint16_t((p.rstcsr & 0xE0) | 0x1F);
    case 0x090: return p.sbycr;
    // Bit 15 is the inverse of nmiLine: it reads 0 while the line is asserted.
    case 0x0E0: return uint16_t((nmiLine ? 0 : 0x8000) | (p.icr & 0x0101));
    case 0x0E2: return p.ipra & 0xFFF0;
    case 0x0E4: return p.vcrwdt & 0x7F7F;
    case 0x140: return p.barah;
    case 0x142: return p.baral;
    case 0x160: return p.barbh;
    case 0x162: return p.barbl;
    default: return 0;
    }
}

template <class Bus>
void BasicSH2<Bus>::reg16Write(uint32_t o, uint16_t v, uint16_t mask) {
    switch (o) {
    case 0x012:
        // Ticks up to now are added before the merge; done afterwards, the old elapsed time would
        // be counted on top of the value just written.
        frtResync();
        merge(p.frc, v, mask);
        frtActivate();
        recalcIRQ();
        return;
    case 0x014:
        frtResync();
        merge((p.tocr & 0x10) ? p.ocrb : p.ocra, v, mask);
        frtActivate();
        recalcIRQ();
        return;
    case 0x060: merge(p.iprb, v, mask); recalcIRQ(); return;
    case 0x062: merge(p.vcra, v, mask); recalcIRQ(); return;
    case 0x064: merge(p.vcrb, v, mask); recalcIRQ(); return;
    case 0x066: merge(p.vcrc, v, mask); recalcIRQ(); return;
    case 0x068: merge(p.vcrd, v, mask); recalcIRQ(); return;
    case 0x080: {
        // Watchdog writes carry a key in the high byte: 0xA5 addresses the control register and
        // 0x5A the counter. The merge into a latch means a byte write is judged together with the
        // other half left from earlier writes.
        merge(p.wtcw0, v, mask);
        uint16_t w = p.wtcw0;
        uint8_t lo = uint8_t(w);
        if ((w >> 8) == 0xA5) {
            // Saves the running count while the old divider is still in force; wdtActivate then
            // continues from it with the new one.
            wdtRecalc();
            // The overflow flag, bit 7, can be cleared but not set: it survives only if it was set
            // and is written as 1.
            p.wtcsr = uint16_t((lo & 0x7F) | (lo & p.wtcsr & 0x80));
            // With the timer enable bit off, the counter is held at 0 and no overflow is
            // scheduled.
            if (!(p.wtcsr & 0x20)) {
                p.wtcnt = 0;
                p.wdtEvent = never;
            } else {
                wdtActivate();
            }
            recalcIRQ();
        } else if ((w >> 8) == 0x5A) {
            p.wtcnt = lo;
            // A stopped watchdog just stores the count; a running one needs its overflow time
            // worked out again from it.
            if (p.wtcsr & 0x20) wdtActivate();
        }
        return;
    }
    case 0x082: {
        merge(p.wtcw1, v, mask);
        uint16_t w = p.wtcw1;
        uint8_t lo = uint8_t(w);
        // Here the keys act differently: 0x5A stores bits 6 and 5 and preserves the overflow flag
        // in bit 7, while 0xA5 with bit 7 written as 0 clears that flag and touches nothing else.
        if ((w >> 8) == 0x5A) p.rstcsr = uint16_t((p.rstcsr & 0x80) | (lo & 0x60));
        else if ((w >> 8) == 0xA5 && !(lo & 0x80)) p.rstcsr &= ~0x80;
        return;
    }
    case 0x090:
        // Accepts just the byte write to the odd address, which arrives with mask 0x00FF; a word
        // write has mask 0xFFFF and is ignored.
        if (mask == 0x00FF) merge(p.sbycr, v, 0x00FF);
        return;
    case 0x0E0: merge(p.icr, v, mask); return;
    case 0x0E2: merge(p.ipra, v, mask); recalcIRQ(); return;
    case 0x0E4: merge(p.vcrwdt, v, mask); recalcIRQ(); return;
    case 0x140: merge(p.barah, v, mask); return;
    case 0x142: merge(p.baral, v, mask); return;
    case 0x160: merge(p.barbh, v, mask); return;
    case 0x162: merge(p.barbl, v, mask); return;
    default: return;
    }
}

// The divider's two result registers appear at several offsets: the low half at 0x104, 0x114 and
// 0x11C, the high half at 0x110 and 0x118. Offsets 0x118 and 0x11C have no write case, so writing
// there changes nothing.
template <class Bus>
uint32_t BasicSH2<Bus>::reg32Read(uint32_t o) {
    switch (o) {
    case 0x100: return p.dvsr;
    case 0x104: return p.dvdntl;
    case 0x108: return uint32_t(p.divuOVF) | uint32_t(p.divuOVFIE) << 1;
    case 0x10C: return p.vcrdiv & 0xFFFF;
    case 0x110: return p.dvdnth;
    case 0x114: return p.dvdntl;
    case 0x118: return p.dvdnth;
    case 0x11C: return p.dvdntl;
    case 0x180: return dma[0].sar;
    case 0x184: return dma[0].dar;
    case 0x188: return dma[0].tcr;
    case 0x18C: return dma[0].chcr;
    case 0x190: return dma[1].sar;
    case 0x194: return dma[1].dar;
    case 0x198: return dma[1].tcr;
    case 0x19C: return dma[1].chcr;
    case 0x1A0: return p.vcrdma[0] & 0x7F;
    case 0x1A8: return p.vcrdma[1] & 0x7F;
    case 0x1B0: return p.dmaor & 0xF;
    case 0x1E0: return p.bcr1 & ~0xE008u;
    case 0x1E4: return p.bcr2;
    case 0x1E8: return p.wcr;
    case 0x1EC: return p.mcr & ~0x103u;
    case 0x1F0: return p.rtcsr & 0xF8;
    case 0x1F4: return p.rtcnt & 0xFF;
    case 0x1F8: return p.rtcor & 0xFF;
    default: return 0;
    }
}

// Expects an aligned offset and a value already shifted into place. Some writes start work: 0x104
// and 0x114 run a division even for a partial write, and the DMA control registers may start or
// stop a channel.
template <class Bus>
void BasicSH2<Bus>::reg32Write(uint32_t o, uint32_t v, uint32_t mask) {
    switch (o) {
    case 0x100: merge(p.dvsr, v, mask); return;
    case 0x104:
        merge(p.dvdntl, v, mask);
        if (altTimingOn) {
            int32_t x = int32_t(p.dvdntl), d = int32_t(p.dvsr);
            if (d == 0) {
                p.divuOVF = true;
                p.dvdntl = p.dvdnth = 0x7FFFFFFF;
                recalcIRQ();
                return;
            }
            // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, so it is answered
            // apart. The quotient stays INT32_MIN, and the unsigned remainder below comes to 0.
            int32_t q = (x == INT32_MIN && d == -1) ? INT32_MIN : x / d;
            p.dvdntl = uint32_t(q);
            p.dvdnth = uint32_t(x) - uint32_t(q) * uint32_t(d);
            return;
        }
        // Sign extension makes the 32-bit dividend a 64-bit one, so both kinds of division share
        // one routine; INT32_MIN / -1 then gives 2^31 and takes the overflow path.
        divide(int64_t(int32_t(p.dvdntl)));
        return;
    case 0x108:
        // The two control bits lie in the low byte, so a write that misses it must not disturb
        // them.
        if (!(mask & 0xFF)) return;
        if (altTimingOn) {
            // In the alternative timing writing 1 clears the overflow flag, and the interrupt
            // enable can be set here but not cleared.
            if (v & 1) p.divuOVF = false;
            if (v & 2) p.divuOVFIE = true;
        } else {
            p.divuOVF = v & 1;
            p.divuOVFIE = (v >> 1) & 1;
        }
        recalcIRQ();
        return;
    case 0x10C: merge(p.vcrdiv, v, mask); recalcIRQ(); return;
    case 0x110: merge(p.dvdnth, v, mask); return;
    // Writing the low half starts the 64-bit division with whatever DVDNTH then holds, so the high
    // half must be written first.
    case 0x114: {
        merge(p.dvdntl, v, mask);
        int64_t x = int64_t(uint64_t(p.dvdnth) << 32 | p.dvdntl);
        if (altTimingOn) altDivide(x);
        else divide(x);
        return;
    }
    case 0x180: merge(dma[0].sar, v, mask); return;
    case 0x184: merge(dma[0].dar, v, mask); return;
    // The count register has 24 bits; the mask also keeps the value within the limit loadState
    // checks.
    case 0x188: merge(dma[0].tcr, v, mask); dma[0].tcr &= 0xFFFFFF; return;
    case 0x18C: return writeCHCR(0, v, mask);
    case 0x190: merge(dma[1].sar, v, mask); return;
    case 0x194: merge(dma[1].dar, v, mask); return;
    case 0x198: merge(dma[1].tcr, v, mask); dma[1].tcr &= 0xFFFFFF; return;
    case 0x19C: return writeCHCR(1, v, mask);
    case 0x1A0: merge(p.vcrdma[0], v, mask); recalcIRQ(); return;
    case 0x1A8: merge(p.vcrdma[1], v, mask); recalcIRQ(); return;
    case 0x1B0: {
        if (!(mask & 0xFF)) return;
        uint32_t old = p.dmaor;
        uint32_t n = (old & ~mask) | (v & mask);
        // Bits 1 and 2 are flags that software can clear but not set. With old 1, writing 7 gives
        // 1; with old 7, writing 1 gives 1.
        n = (n & ~6u) | (n & old & 6u);
        p.dmaor = n;
        // Bit 0 enables both channels at once, so either may start or stop on this write.
        dmacCheck(0);
        dmacCheck(1);
        return;
    }
    case 0x1E0:
    case 0x1E4: {
        uint32_t& reg = o == 0x1E0 ? p.bcr1 : p.bcr2;
        // A full longword is taken only with 0xA55A in its upper half, and the lower half is
        // stored. Narrower writes need no key but can reach only the low 16 bits.
        if (mask == 0xFFFFFFFF) {
            if ((v >> 16) == 0xA55A) reg = v & 0xFFFF;
        } else {
            merge(reg, v, mask & 0xFFFF);
        }
        return;
    }
    case 0x1E8: merge(p.wcr, v, mask); return;
    case 0x1EC: merge(p.mcr, v, mask); return;
    case 0x1F0: merge(p.rtcsr, v, mask); return;
    case 0x1F4: merge(p.rtcnt, v, mask); p.rtcnt &= 0xFF; return;
    case 0x1F8: merge(p.rtcor, v, mask); p.rtcor &= 0xFF; return;
    default: return;
    }
}

// ---- Divider

// A quotient of 32 bits stored with its remainder, as both dividers give it; false (nothing
// stored) on a zero divisor or an overflow, which each divider answers in its own way.
template <class Bus>
bool BasicSH2<Bus>::storeQuotientIfFits(int64_t x, int32_t d) {
    // Both cases have to be caught before the division, as C++ leaves them undefined.
    if (d == 0 || (x == INT64_MIN && d == -1)) return false;
    const int64_t q = x / d;
    if (q < INT32_MIN || q > INT32_MAX) return false;
    p.dvdntl = uint32_t(q);
    // C++ division rounds toward zero, so the remainder takes the dividend's sign: -7 / 2 stores
    // -3 and -1.
    p.dvdnth = uint32_t(x - q * d);
    return true;
}

template <class Bus>
void BasicSH2<Bus>::divide(int64_t x) {
    const int32_t d = int32_t(p.dvsr);
    if (storeQuotientIfFits(x, d)) return;
    // Overflow: the hardware runs three steps of its non-restoring divider and stops.
    int64_t h = x >> 32;
    // h holds the upper half in 64 bits so that doubling it and adding or subtracting d loses
    // nothing. For x = 2^32 and d = 1, h starts at 1 and l at 0; each of the three steps doubles h
    // to 2, subtracts 1 and shifts a 1 into l, ending with h = 1 and l = 7.
    uint32_t l = uint32_t(x);
    for (int i = 0; i < 3; ++i) {
        uint32_t bit = l >> 31;
        bool same = (d >= 0) == (h >= 0);
        int64_t shifted = int64_t(uint64_t(h) << 1) | bit;
        h = same ? shifted - d : shifted + d;
        l <<= 1;
        if ((d >= 0) == (h >= 0)) l |= 1;
    }
    p.dvdnth = uint32_t(h);
    // With the overflow interrupt enabled the partial quotient stays visible, 7 in that example.
    // Otherwise the result saturates by sign, here to 0x7FFFFFFF; a zero divisor counts as
    // positive.
    p.dvdntl = p.divuOVFIE ? l : (((x >= 0) == (d >= 0)) ? 0x7FFFFFFF : 0x80000000);
    p.divuOVF = true;
    recalcIRQ();
}

// On overflow both halves become 0x7FFFFFFF whatever the signs, and the partial steps of divide
// are not modelled.
template <class Bus>
void BasicSH2<Bus>::altDivide(int64_t x) {
    if (storeQuotientIfFits(x, int32_t(p.dvsr))) return;
    p.divuOVF = true;
    p.dvdntl = p.dvdnth = 0x7FFFFFFF;
    recalcIRQ();
}

// ---- Interrupt controller

template <class Bus>
void BasicSH2<Bus>::recalcIRQ() {
    // Looks at the FRT, the watchdog, then DMA channels 0 and 1. A later source must have a
    // strictly higher level to replace an earlier one, so ties go to the earlier, and level 0
    // disables a source. Call it after any change to a flag, enable, level or vector.
    int level = 0, vector = -1;
    bool chosen = false;
    // A flag counts only if the same bit is enabled in TIER. Among those set, input capture (0x80)
    // goes before the compare matches (0x0C), and overflow comes last.
    uint8_t f = p.tier & p.ftcsr & 0x8E;
    int frtLevel = (p.iprb >> 8) & 15;
    if (f && frtLevel) {
        level = frtLevel;
        chosen = true;
        if (f & 0x80) vector = (p.vcrc >> 8) & 0x7F;
        else if (f & 0x0C) vector = p.vcrc & 0x7F;
        else vector = (p.vcrd >> 8) & 0x7F;
    }
    int wdtLevel = (p.ipra >> 4) & 15;
    constexpr uint16_t wdtAsks = saturnRules ? 0xA0 : 0x80;  // OVF, and on the Saturn TME
    if ((p.wtcsr & wdtAsks) == wdtAsks && wdtLevel > level) {
        level = wdtLevel;
        vector = (p.vcrwdt >> 8) & 0x7F;
        chosen = true;
    }
    int dmaLevel = (p.ipra >> 8) & 15;
    bool ch0 = (dma[0].chcr & 6) == 6 && p.dmaIRQ[0];
    if (ch0) {
        if (dmaLevel > level) {
            // The request is used up when it is selected, so a second call does not find it again.
            // This makes recalcIRQ more than a pure calculation.
            p.dmaIRQ[0] = false;
            level = dmaLevel;
            vector = p.vcrdma[0] & 0x7F;
            chosen = true;
        }
    } else if ((dma[1].chcr & 6) == 6 && p.dmaIRQ[1] && dmaLevel > level) {
        // Reached only when channel 0 has no request. Both channels share one level, so if channel
        // 0 asks but cannot beat the current level, channel 1 could not either.
        p.dmaIRQ[1] = false;
        level = dmaLevel;
        vector = p.vcrdma[1] & 0x7F;
        chosen = true;
    }
    internalIRQLevel = chosen ? level : 0;
    internalIRQVector = chosen ? vector : -1;
    if (!altTimingOn) testIRQ = true;
}

// ---- Timers

template <class Bus>
void BasicSH2<Bus>::shorten(int64_t event) {
    // Ends the current run earlier if an event falls inside it. With totalCycles 1000 and runStart
    // 200 the run ends at 1200; an event at 1150 takes 50 from both icount and runStart, so the
    // difference between them stays the same. It never lengthens a run.
    int64_t end = totalCycles + runStart;
    int64_t t = now();
    // An event already in the past is treated as due now, which stops the run without taking away
    // cycles already spent.
    int64_t target = event > t ? event : t;
    if (target < end) {
        int delta = int(end - target);
        icount -= delta;
        runStart -= delta;
    }
}

// The Saturn's counter keeps the part of a tick it has not counted yet (its base moves
// by whole ticks); the 32X's, and the Saturn's alternative timing, restart the tick at
// every update. A stopped counter (external clock) only moves its base.
template <class Bus>
void BasicSH2<Bus>::frtResync(int64_t t) {
    int s = frcDivider[p.frcTCR & 3];
    int64_t delta = t - p.frcBase;
    if (s == 0) {
        if (delta >= 1) p.frcBase = t;
        return;
    }
    int64_t ticks = delta >> s;
    // Leaving the base alone here lets a part of a tick build up over frequent updates; moving it
    // would keep a counter that is read often from advancing.
    if (ticks < 1) return;
    // FRC wraps at 16 bits without raising a flag; flags are set in frtEventFire, which is why the
    // event must be scheduled before the wrap.
    p.frc = uint16_t(p.frc + uint64_t(ticks));
    // With a shift of 3 and 20 cycles elapsed, FRC gains 2 and the base moves by 16, leaving 4
    // cycles for the next tick; the other branch drops those 4.
    if (saturnRules && !altTimingOn) p.frcBase += ticks << s;
    else p.frcBase = t;
}

template <class Bus>
void BasicSH2<Bus>::frtActivate() {
    // Finds the nearest counter value that would raise a flag not yet set, and turns the distance
    // into a cycle time. FRC must have been resynced before the call, because distances are
    // measured from its stored value.
    p.frtEvent = never;
    int s = frcDivider[p.frcTCR & 3];
    // Carrying the tick over, a compare value equal to FRC matches a full lap later.
    bool carry = saturnRules && !altTimingOn;
    int64_t best = -1;
    auto consider = [&](int64_t d) {
        if (best < 0 || d < best) best = d;
    };
    auto toCompare = [&](uint16_t ocr) -> int64_t {
        // The mask handles the wrap: from FRC 0xFFF0 to a compare value of 0x0010 is 0x20 ticks.
        int64_t d = (ocr - p.frc) & 0xFFFF;
        return d == 0 && carry ? 0x10000 : d;
    };
    if (!(p.ftcsr & 0x08)) consider(toCompare(p.ocra));
    if (!(p.ftcsr & 0x04) && !((p.ftcsr & 1) && p.ocrb < p.ocra)) consider(toCompare(p.ocrb));
    // When FRC is cleared on compare match A, the overflow is not scheduled.
    if (!(p.ftcsr & 0x02) && !(p.ftcsr & 0x01)) consider(0x10000 - p.frc);
    // With every candidate flag already set, or with an external clock, the event stays never.
    if (best < 0 || s == 0) return;
    if (!carry) p.frcBase = now();
    // Taking FRC 0xFFF0, a distance of 0x10 ticks to overflow and a shift of 3, the event lies 128
    // cycles after the base.
    p.frtEvent = p.frcBase + (best << s);
    shorten(p.frtEvent);
}

template <class Bus>
void BasicSH2<Bus>::captureInput() {
    // The captured value must be the count at this moment, so the resync comes before the copy to
    // ICR.
    frtResync();
    p.frcICR = p.frc;
    p.ftcsr |= 0x80;
    recalcIRQ();
    frtActivate();
}

template <class Bus>
void BasicSH2<Bus>::frtLog(const char* what, int value) {
    // Logs processor 0 alone, from the chosen cycle on, and stops after 200 lines.
    if (bus->cpu != 0 || now() < frtLogFrom || frtLogLines >= 200) return;
    ++frtLogLines;
    char word[16];
    // A negative value means there is none to print.
    if (value >= 0) std::snprintf(word, sizeof word, "%s %02X", what, value);
    else std::snprintf(word, sizeof word, "%s", what);
    std::printf("FRT %s at %lld: frc %04X base %lld ftcsr %02X tier %02X event %lld pc %08X\n", word,
                (long long)now(), p.frc, (long long)p.frcBase, p.ftcsr, p.tier, (long long)p.frtEvent, pc);
}

template <class Bus>
void BasicSH2<Bus>::frtEventFire() {
    ++frtFires;
    // The Saturn counts the event at its own cycle even when the slice ran past it.
    int64_t at = now();
    // The flags below are found by equality with FRC. Counting up to a late now() could carry FRC
    // past the compare value and miss the match.
    if (saturnRules && !altTimingOn && p.frtEvent < at) at = p.frtEvent;
    frtResync(at);
    if (p.frc == p.ocrb) p.ftcsr |= 0x04;
    // Tested before the clear on compare A, so a counter set back to 0 by that match is not taken
    // for an overflow.
    if (p.frc == 0) p.ftcsr |= 0x02;
    if (p.frc == p.ocra) {
        p.ftcsr |= 0x08;
        if (p.ftcsr & 1) p.frc = 0;
    }
    recalcIRQ();
    frtActivate();
    if (frtLogFrom >= 0) [[unlikely]]
        frtLog("fire");
}

template <class Bus>
void BasicSH2<Bus>::wdtRecalc() {
    // With no overflow pending, wtcnt itself is the current count and must not be derived.
    if (p.wdtEvent == never) return;
    int s = wdtShift[p.wtcsr & 7];
    int64_t remaining = p.wdtEvent - now();
    // An overflow that is due but not yet fired would give a negative rest; held at 0, the count
    // becomes 256, whose low byte is 0.
    if (remaining < 0) remaining = 0;
    // The count is 256 less the ticks still to go: with a shift of 1 and 20 cycles left, 256 - 10
    // = 246.
    p.wtcnt = uint16_t(256 - (remaining >> s));
}

template <class Bus>
void BasicSH2<Bus>::wdtActivate() {
    int s = wdtShift[p.wtcsr & 7];
    // Overflow comes after the ticks left up to 256: a count of 0xF0 with a shift of 1 is due in
    // 32 cycles. The mask makes a count of 256 from wdtRecalc start as 0.
    p.wdtEvent = now() + (int64_t(256 - (p.wtcnt & 0xFF)) << s);
    shorten(p.wdtEvent);
}

template <class Bus>
void BasicSH2<Bus>::fireTimers() {
    if (totalCycles >= p.frtEvent) frtEventFire();
    if (totalCycles >= p.wdtEvent) {
        ++wdtFires;
        p.wtcnt = 0;
        // In watchdog mode the overflow is latched in RSTCSR and the timer's event is withdrawn.
        // In interval mode the flag goes into WTCSR, the interrupt is chosen again and a further
        // 256 ticks are scheduled.
        if (p.wtcsr & 0x40) {
            p.rstcsr |= 0x80;
            p.wdtEvent = never;
        } else {
            p.wtcsr |= 0x80;
            recalcIRQ();
            p.wdtEvent = now() + (int64_t(256) << wdtShift[p.wtcsr & 7]);
            shorten(p.wdtEvent);
        }
    }
}

// ---- DMA controller

template <class Bus>
void BasicSH2<Bus>::writeCHCR(int ch, uint32_t v, uint32_t mask) {
    uint32_t old = dma[ch].chcr;
    uint32_t n = (old & ~mask) | (v & mask);
    // Bit 1, transfer end, can be cleared by writing 0 but not set by writing 1. It has to be
    // cleared before dmacCheck will start the channel again.
    n = (n & ~2u) | (n & old & 2u);
    dma[ch].chcr = n;
    dmacCheck(ch);
}

template <class Bus>
void BasicSH2<Bus>::dmacCheck(int ch) {
    DMAChannel& c = dma[ch];
    // A channel runs only with its own enable bit and the master enable in DMAOR. Dropping either
    // stops it at once, without the end flag or an interrupt.
    if (!((c.chcr & 1) && (p.dmaor & 1))) {
        if (dmaActive[ch]) {
            dmaActive[ch] = 0;
            dmaNext[ch] = never;
        }
        return;
    }
    // A finished channel waits for its end flag to be cleared. A running one is left alone, so
    // register writes during a transfer do not alter its working copy.
    if ((c.chcr & 2) || dmaActive[ch]) return;
    c.incs = int((c.chcr >> 12) & 3);
    c.incd = int((c.chcr >> 14) & 3);
    c.size = int((c.chcr >> 10) & 3);
    // Address mode 3 is not started; the channel stays idle.
    if (c.incs == 3 || c.incd == 3) return;
    c.src = c.sar & Bus::addressMask;
    c.dst = c.dar & Bus::addressMask;
    // A count of 0 stands for the full 2^24.
    c.count = c.tcr ? c.tcr : 0x1000000;
    if (c.size == 3) {
        c.src &= ~3u;
        c.dst &= ~3u;
        // For 16-byte units the count is in longwords, four to a unit. Rounding down lets it reach
        // exactly 0, and a count of 3 becomes 0, so the channel goes straight to its end step.
        c.count &= ~int64_t(3);
    } else if (c.size == 2) {
        c.src &= ~3u;
        c.dst &= ~3u;
    } else if (c.size == 1) {
        c.src &= ~1u;
        c.dst &= ~1u;
    }
    dmaActive[ch] = 1;
    // The first unit is due two cycles after the start, the same spacing stepDMA puts between
    // units.
    dmaNext[ch] = now() + 2;
    dmaClock = now();
    if (dmaLog) [[unlikely]]
        std::printf("SH2 DMA cpu %d ch %d %08X -> %08X count %X size %d inc %d/%d chcr %08X pc %08X\n", bus->cpu, ch,
                    c.src, c.dst, unsigned(c.count), c.size, c.incs, c.incd, c.chcr, pc);
}

// Runs the units due up to and including until, channel 0 first and then channel 1, not
// interleaved. The bulk copy is tried when at least two units are due, and the loop handles
// whatever it leaves.
template <class Bus>
void BasicSH2<Bus>::stepDMA(int64_t until) {
    for (int ch = 0; ch < 2; ++ch) {
        if constexpr (copiesDMA)
            if (dmaActive[ch] && dmaNext[ch] + 2 <= until && dmaCopies) copyUnits(ch, until);
        while (dmaActive[ch] && dmaNext[ch] <= until) {
            dmaUnit(ch);
            // The end step sets dmaNext to never, and adding 2 in unsigned arithmetic avoids
            // signed overflow there. The loop then stops on dmaActive. A unit whose request was
            // refused also moves on and is tried again two cycles later.
            dmaNext[ch] = int64_t(uint64_t(dmaNext[ch]) + 2);
        }
    }
}

template <class Bus>
void BasicSH2<Bus>::copyUnits(int ch, int64_t until) {
    if constexpr (copiesDMA) {
        DMAChannel& c = dma[ch];
        // A block copy matches the single units only for auto-request transfers whose addresses
        // both step upward; 16-byte units step their source up whatever the mode says.
        if (!(c.chcr & 0x200) || c.incd != 1 || (c.size < 3 && c.incs != 1)) return;
        const int64_t per = c.size == 3 ? 4 : 1;  // count taken by a unit
        // Counts the unit due now and those after it: 7 cycles of room give 7 / 2 + 1 = 4 units,
        // at 0, 2, 4 and 6. The limit from count leaves the end step to dmaUnit.
        const int64_t n = std::min((until - dmaNext[ch]) / 2 + 1, c.count / per);
        if (n < 2) return;
        const uint32_t bytes = uint32_t(n) * (c.size == 3 ? 16u : 1u << c.size);
        // If the bus declines, nothing has been changed yet and stepDMA goes on unit by unit.
        if (!bus->copyDMA(c.src, c.dst, bytes)) return;
        c.src += bytes;
        c.dst += bytes;
        c.count -= n * per;
        dmaNext[ch] += 2 * n;
        dmaUnits += n;
    }
}

template <class Bus>
void BasicSH2<Bus>::dmaUnit(int ch) {
    DMAChannel& c = dma[ch];
    // The end is a step of its own, two cycles after the last data unit: it sets the end flag,
    // clears TCR, idles the channel and raises the request that recalcIRQ looks for.
    if (c.count < 1) {
        ++dmaUnits;
        c.chcr |= 2;
        c.tcr = 0;
        dmaActive[ch] = 0;
        dmaNext[ch] = never;
        p.dmaIRQ[ch] = true;
        recalcIRQ();
        return;
    }
    // Without the auto-request bit the bus decides whether the unit may run; a refusal leaves
    // addresses and count untouched.
    if (!(c.chcr & 0x200) && !bus->dmaRequest(c.src, c.dst)) return;
    ++dmaUnits;
    // The Saturn's SH-2 cannot reach the SCU's registers by DMA: such a unit moves
    // nothing but counts as done.
    auto reachable = [](uint32_t d) { return !saturnRules || (d & 0x0FFF0000) != 0x05FE0000; };
    if (c.size < 3) {
        uint32_t u = 1u << c.size;
        // Mode 2 decrements before the access and mode 1 increments after it. A 2-byte unit with
        // destination 0x1000 in mode 2 writes 0x0FFE and leaves 0x0FFE as the working address.
        uint32_t s = c.incs == 2 ? c.src - u : c.src;
        uint32_t d = c.incd == 2 ? c.dst - u : c.dst;
        // For an unreachable destination the source is not read either, but addresses and count
        // still advance.
        if (reachable(d)) bus->dmaWrite(d, bus->dmaRead(s, int(u)), int(u));
        c.src = c.incs == 1 ? s + u : s;
        c.dst = c.incd == 1 ? d + u : d;
        c.count -= 1;
    } else {
        uint32_t d = c.incd == 2 ? c.dst - 16 : c.dst;
        if (reachable(d))
            for (uint32_t i = 0; i < 16; i += 4) bus->dmaWrite(d + i, bus->dmaRead(c.src + i, 4), 4);
        c.src += 16;
        c.dst = c.incd == 1 ? d + 16 : d;
        c.count -= 4;
    }
    if constexpr (saturnRules) {
        // In the programmed setting the registers keep what software wrote until the end step
        // clears TCR; the other settings copy the working addresses back after each unit, and one
        // of them the count as well.
        if (dmaRegisters != DMARegisters::programmed) {
            c.sar = c.src;
            c.dar = c.dst;
            if (dmaRegisters == DMARegisters::liveAddressesAndCount) c.tcr = uint32_t(c.count > 0 ? c.count : 0) & 0xFFFFFF;
        }
    }
}

template <class Bus>
int64_t BasicSH2<Bus>::dmaQuietSpan(uint32_t top, uint32_t at) const {
    // Returns the cycles from now to the channel's end step if the units before it touch plain
    // memory as the bus judges it, otherwise 0. Channel 1 is taken whenever channel 0 is idle, so
    // the result has meaning only while one of them runs.
    if constexpr (dmaPolls) {
        // Two channels' units would run in another order all at once than one by one.
        if (dmaActive[0] && dmaActive[1]) return 0;
        const int ch = dmaActive[0] ? 0 : 1;
        const DMAChannel& c = dma[ch];
        if (!(c.chcr & 0x200)) return 0;  // requested units: the bus answers each in turn
        // The units before the last (which moves nothing and sets TE), every two cycles.
        const int64_t units = c.count < 1 ? 0 : c.size == 3 ? (c.count + 3) / 4 : c.count;
        const uint64_t bytes = c.size == 3 ? 16 : 1u << c.size, all = uint64_t(units) * bytes;
        // The addresses those units read and write (a block of 16 always steps its source up).
        auto from = [&](uint32_t a, int inc) { return inc == 2 ? uint64_t(a) - all : uint64_t(a); };
        auto to = [&](uint32_t a, int inc) { return inc == 0 ? uint64_t(a) + bytes : inc == 2 ? uint64_t(a) : uint64_t(a) + all; };
        const int incs = c.size == 3 ? 1 : c.incs;
        if (units > 0 && !bus->plainDMA(from(c.src, incs), to(c.src, incs), from(c.dst, c.incd), to(c.dst, c.incd), top, at + 2))
            return 0;
        // With eight units left and the next due in 2 cycles, the end step is 2 + 2 * 8 = 18
        // cycles away.
        return dmaNext[ch] + 2 * units - now();
    } else {
        (void)top;
        (void)at;
        return 0;
    }
}

// ---- Saved record

template <class Bus>
void BasicSH2<Bus>::saveState(StateWriter& w) const {
    // The order and width of these writes are the record format, with no tags or names to guide a
    // reader. Any change here needs the same change in loadState.
    for (uint32_t v : r) w.u32(v);
    for (uint32_t v : {pc, pr, sr, gbr, vbr, mach, macl, delay, ea}) w.u32(v);
    // delayPending has two possible places, here or at the very end, and the bus type's record
    // layout selects one of them.
    if constexpr (Bus::recordLayout == RecordLayout::pendingAfterEA) w.boolean(delayPending);
    w.i64(totalCycles);
    w.i64(pendingIRQ);
    w.boolean(pendingNMI);
    w.boolean(nmiLine);
    w.i64(internalIRQLevel);
    w.i64(internalIRQVector);
    w.boolean(testIRQ);
    w.i64(sleepMode);
    w.i64(dmaClock);
    for (uint8_t v : {p.tier, p.ftcsr, p.ftcsrReadFlags, p.frcTCR, p.tocr}) w.u8(v);
    for (uint16_t v : {p.frc, p.ocra, p.ocrb, p.frcICR}) w.u16(v);
    w.i64(p.frcBase);
    w.i64(p.frtEvent);
    for (uint16_t v : {p.wtcnt, p.wtcsr, p.rstcsr, p.wtcw0, p.wtcw1}) w.u16(v);
    w.i64(p.wdtEvent);
    for (uint16_t v : {p.ipra, p.iprb, p.vcra, p.vcrb, p.vcrc, p.vcrd, p.vcrwdt}) w.u16(v);
    w.u32(p.vcrdiv);
    w.u16(p.icr);
    w.u32(p.vcrdma[0]);
    w.u32(p.vcrdma[1]);
    for (uint32_t v : {p.dvsr, p.dvdntl, p.dvdnth}) w.u32(v);
    w.boolean(p.divuOVF);
    w.boolean(p.divuOVFIE);
    w.u32(p.dmaor);
    w.boolean(p.dmaIRQ[0]);
    w.boolean(p.dmaIRQ[1]);
    for (uint32_t v : {p.bcr1, p.bcr2, p.wcr, p.mcr, p.rtcsr, p.rtcnt, p.rtcor}) w.u32(v);
    w.u8(p.ccr);
    w.u16(p.sbycr);
    for (uint8_t v : {p.smr, p.brr, p.scr, p.tdr, p.ssr}) w.u8(v);
    for (uint16_t v : {p.barah, p.baral, p.barbh, p.barbl}) w.u16(v);
    for (int ch = 0; ch < 2; ++ch) {
        const DMAChannel& c = dma[ch];
        for (uint32_t v : {c.sar, c.dar, c.tcr, c.chcr}) w.u32(v);
        w.u8(c.drcr);
        w.u32(c.src);
        w.u32(c.dst);
        w.i64(c.count);
        w.i64(c.incs);
        w.i64(c.incd);
        w.i64(c.size);
        w.i64(dmaActive[ch]);
        w.i64(dmaNext[ch]);
    }
    if constexpr (Bus::recordLayout == RecordLayout::pendingAtEnd) w.boolean(delayPending);
}

// Reads the fields in the order saveState writes them, checks ranges, and assigns to the processor
// only when everything has passed. The copy starts from *this, so members outside the record, such
// as the bus pointer, keep their values.
template <class Bus>
void BasicSH2<Bus>::loadState(StateReader& rd) {
    BasicSH2 s = *this;  // scratch: a refused record leaves this processor as it was
    for (uint32_t& v : s.r) v = rd.u32();
    for (uint32_t* v : {&s.pc, &s.pr, &s.sr, &s.gbr, &s.vbr, &s.mach, &s.macl, &s.delay, &s.ea}) *v = rd.u32();
    if constexpr (Bus::recordLayout == RecordLayout::pendingAfterEA) s.delayPending = rd.boolean();
    s.totalCycles = rd.i64();
    // Values stored as 64 bits but held as int stay wide until they are checked; narrowed first,
    // 0x100000001 would pass as 1.
    int64_t pending = rd.i64();
    s.pendingNMI = rd.boolean();
    s.nmiLine = rd.boolean();
    int64_t level = rd.i64(), vector = rd.i64();
    s.testIRQ = rd.boolean();
    int64_t sleepMode_ = rd.i64();
    s.dmaClock = rd.i64();
    Peripherals& q = s.p;
    for (uint8_t* v : {&q.tier, &q.ftcsr, &q.ftcsrReadFlags, &q.frcTCR, &q.tocr}) *v = rd.u8();
    for (uint16_t* v : {&q.frc, &q.ocra, &q.ocrb, &q.frcICR}) *v = rd.u16();
    q.frcBase = rd.i64();
    q.frtEvent = rd.i64();
    for (uint16_t* v : {&q.wtcnt, &q.wtcsr, &q.rstcsr, &q.wtcw0, &q.wtcw1}) *v = rd.u16();
    q.wdtEvent = rd.i64();
    for (uint16_t* v : {&q.ipra, &q.iprb, &q.vcra, &q.vcrb, &q.vcrc, &q.vcrd, &q.vcrwdt}) *v = rd.u16();
    q.vcrdiv = rd.u32();
    q.icr = rd.u16();
    q.vcrdma[0] = rd.u32();
    q.vcrdma[1] = rd.u32();
    for (uint32_t* v : {&q.dvsr, &q.dvdntl, &q.dvdnth}) *v = rd.u32();
    q.divuOVF = rd.boolean();
    q.divuOVFIE = rd.boolean();
    q.dmaor = rd.u32();
    q.dmaIRQ[0] = rd.boolean();
    q.dmaIRQ[1] = rd.boolean();
    for (uint32_t* v : {&q.bcr1, &q.bcr2, &q.wcr, &q.mcr, &q.rtcsr, &q.rtcnt, &q.rtcor}) *v = rd.u32();
    q.ccr = rd.u8();
    q.sbycr = rd.u16();
    for (uint8_t* v : {&q.smr, &q.brr, &q.scr, &q.tdr, &q.ssr}) *v = rd.u8();
    for (uint16_t* v : {&q.barah, &q.baral, &q.barbh, &q.barbl}) *v = rd.u16();
    bool ok = true;
    // Times kept relative to this processor's clock must lie near it, or the loops
    // that catch them up would run for hours.
    constexpr int64_t window = int64_t(1) << 40;
    int64_t t = s.totalCycles;
    // The clock itself is bounded first, and the short-circuit then keeps t - window and t +
    // window from overflowing.
    auto near = [&](int64_t x) { return t >= -window && t <= (int64_t(1) << 56) && x >= t - window && x <= t + window; };
    auto nearOrNever = [&](int64_t x) { return x == never || near(x); };
    for (int ch = 0; ch < 2; ++ch) {
        DMAChannel& c = s.dma[ch];
        for (uint32_t* v : {&c.sar, &c.dar, &c.tcr, &c.chcr}) *v = rd.u32();
        c.drcr = rd.u8();
        c.src = rd.u32();
        c.dst = rd.u32();
        c.count = rd.i64();
        int64_t incs = rd.i64(), incd = rd.i64(), size = rd.i64(), active = rd.i64();
        s.dmaNext[ch] = rd.i64();
        // Checked for idle channels too. The reading goes on after a failure, and the verdict is
        // given once at the end.
        ok = ok && incs >= 0 && incs <= 2 && incd >= 0 && incd <= 2 && size >= 0 && size <= 3 &&
             c.count >= 0 && c.count <= 0x1000000 && (active == 0 || active == 1) && c.tcr <= 0xFFFFFF;
        c.incs = int(incs);
        c.incd = int(incd);
        c.size = int(size);
        s.dmaActive[ch] = int(active);
        // An active channel steps every 2 cycles from dmaNext on: it must not lie far behind.
        if (active == 1) ok = ok && s.dmaNext[ch] >= t - 64 && s.dmaNext[ch] <= t + 64;
    }
    if constexpr (Bus::recordLayout == RecordLayout::pendingAtEnd) s.delayPending = rd.boolean();
    ok = ok && pending >= 0 && pending <= 0xFFFF && level >= -1 && level <= 15 && vector >= -1 && vector <= 127 &&
         sleepMode_ >= 0 && sleepMode_ <= 2 && near(t) && near(s.dmaClock) && near(q.frcBase) &&
         nearOrNever(q.frtEvent) && nearOrNever(q.wdtEvent);
    // Covers both a reader that failed along the way and values out of range; the reader is marked
    // as failed so the caller can tell.
    if (!rd.ok() || !ok) {
        rd.fail();
        return;
    }
    s.pendingIRQ = int(pending);
    s.internalIRQLevel = int(level);
    s.internalIRQVector = int(vector);
    s.sleepMode = int(sleepMode_);
    // The record holds no part of a run in progress, so the processor resumes between runs with
    // totalCycles as its clock.
    s.icount = 0;
    s.runStart = 0;
    *this = s;
    // The cache works from its own copy of CCR; a stored CP has already acted.
    if constexpr (Bus::recordLayout == RecordLayout::pendingAtEnd)
        if (bus) bus->cacheControl(uint8_t(p.ccr & ~0x10));
}

}  // namespace vantile::sh2
