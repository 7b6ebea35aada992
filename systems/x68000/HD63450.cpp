/*
 * Emulates a four-channel DMA controller through its register file. A write to ccr starts a
 * channel; its units then run inside that write as a burst, on the clock in advance, or on a
 * device's request, and every route goes through transferUnit. When a count runs out, blockEnd
 * loads the next chained block, repeats in continue mode, or finishes the channel. Completion and
 * errors set csr bits and call raise, while status clears call withdraw; together these two keep
 * irqChannel naming the one channel that holds the interrupt line.
 */
#include "systems/x68000/HD63450.hpp"

#include <algorithm>

namespace vantile::x68k {

namespace {
// Sizes 0 and 3 both count as single bytes.
int unitBytes(const HD63450::Channel& c) {
    const int size = c.ocr >> 4 & 3;
    return size == 1 ? 2 : size == 2 ? 4 : 1;
}
// Controls 0 and 3 hold the address still, as a fixed device register needs.
uint32_t step(uint32_t address, int control, int n) {
    if (control == 1) return address + static_cast<uint32_t>(n);
    if (control == 2) return address - static_cast<uint32_t>(n);
    return address;
}
uint16_t merge(uint16_t old, uint16_t value, uint16_t mask) {
    return static_cast<uint16_t>((old & ~mask) | (value & mask));
}
// Replaces one half of a 32-bit register under a byte mask. Old 0x00123456, high half, value
// 0x00AB, mask 0x00FF gives 0x00AB3456.
uint32_t mergeHalf(uint32_t old, bool high, uint16_t value, uint16_t mask) {
    const int shift = high ? 16 : 0;
    const uint16_t half = merge(static_cast<uint16_t>(old >> shift), value, mask);
    return (old & ~(uint32_t{0xFFFF} << shift)) | uint32_t{half} << shift;
}
}  // namespace

// The index counts words: bits 5 and 6 pick the channel, the low five the register. Index 37 is
// channel 1, register 5, its mtc.
uint16_t HD63450::read(int index) const {
    const Channel& c = channels[static_cast<size_t>(index >> 5 & 3)];
    switch (index & 31) {
    case 0: return static_cast<uint16_t>(c.csr << 8 | c.cer);
    case 2: return static_cast<uint16_t>(c.dcr << 8 | c.ocr);
    case 3: return static_cast<uint16_t>(c.scr << 8 | c.ccr);
    case 5: return c.mtc;
    case 6: return static_cast<uint16_t>(c.mar >> 16);
    case 7: return static_cast<uint16_t>(c.mar);
    case 10: return static_cast<uint16_t>(c.dar >> 16);
    case 11: return static_cast<uint16_t>(c.dar);
    case 13: return c.btc;
    case 14: return static_cast<uint16_t>(c.bar >> 16);
    case 15: return static_cast<uint16_t>(c.bar);
    case 18: return c.niv;
    case 19: return c.eiv;
    case 20: return c.mfc;
    case 22: return c.cpr;
    case 24: return c.dfc;
    case 28: return c.bfc;
    case 31: return c.gcr;
    default: return 0x00FF;
    }
}

void HD63450::write(int index, uint16_t value, uint16_t mask) {
    const int ch = index >> 5 & 3;
    Channel& c = channels[static_cast<size_t>(ch)];
    const bool hi = mask & 0xFF00, lo = mask & 0x00FF;
    const auto high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
    switch (index & 31) {
    case 0:
        if (!hi) return;
        // Writing a one clears that status bit, except bits 0 and 3, so a status write cannot stop
        // an active channel. Csr 0xE1 written with 0xFF becomes 0x01.
        c.csr = static_cast<uint8_t>(c.csr & ~(high & ~0x09));
        if (high & 0x10) c.cer = 0;
        if (!(c.csr & 0xF2)) withdraw(ch);
        return;
    case 2:
        if (hi) c.dcr = high;
        if (lo) c.ocr = low;
        return;
    case 3:
        if (hi) c.scr = high;
        if (!lo) return;
        // Stored before start, because a burst runs to its end in there and blockEnd and raise
        // read the continue and interrupt bits from ccr.
        c.ccr = low;
        if (low & 0x80) start(ch);
        if ((low & 0x10) && (c.csr & 0x08)) error(ch, 0x11);
        // Comes after start, which clears halted; a write with both bits set leaves the channel
        // active but paused.
        if (low & 0x20) c.halted = true;
        if (low & 0x40) c.halted = false;
        if (!(c.ccr & 0x08))
            withdraw(ch);
        else if (c.csr & 0xF2)
            raise(ch);
        return;
    case 5: c.mtc = merge(c.mtc, value, mask); return;
    case 6: case 7: c.mar = mergeHalf(c.mar, (index & 31) == 6, value, mask); return;
    case 10: case 11: c.dar = mergeHalf(c.dar, (index & 31) == 10, value, mask); return;
    case 13: c.btc = merge(c.btc, value, mask); return;
    case 14: case 15: c.bar = mergeHalf(c.bar, (index & 31) == 14, value, mask); return;
    default: break;
    }
    if (!lo) return;
    switch (index & 31) {
    case 18: c.niv = low; break;
    case 19: c.eiv = low; break;
    case 20: c.mfc = low; break;
    case 22: c.cpr = low; break;
    case 24: c.dfc = low; break;
    case 28: c.bfc = low; break;
    case 31: c.gcr = low; break;
    default: break;
    }
}

void HD63450::reset() {
    for (Channel& c : channels) {
        // Bit 0 of csr is the only channel state that survives a reset.
        const uint8_t pcs = c.csr & 0x01;
        c = Channel{};
        c.csr = pcs;
    }
    if (irqChannel >= 0) {
        irqChannel = -1;
        if (onIRQ) onIRQ(false);
    }
}

// An entry is ten bytes: address, count, then the link to the next entry. The link goes into bar
// last, and a zero there ends the chain in blockEnd.
void HD63450::loadLink(Channel& c) {
    const uint32_t b = c.bar;
    const uint32_t hiMar = read16(b & 0xFFFFFF), loMar = read16((b + 2) & 0xFFFFFF);
    c.mtc = read16((b + 4) & 0xFFFFFF);
    const uint32_t hiBar = read16((b + 6) & 0xFFFFFF), loBar = read16((b + 8) & 0xFFFFFF);
    c.mar = hiMar << 16 | loMar;
    c.bar = hiBar << 16 | loBar;
}

void HD63450::loadArray(Channel& c) {
    const uint32_t b = c.bar;
    c.mar = uint32_t{read16(b & 0xFFFFFF)} << 16 | read16((b + 2) & 0xFFFFFF);
    c.mtc = read16((b + 4) & 0xFFFFFF);
    // Array entries are six bytes and adjacent, so bar 0x2000 moves to 0x2006.
    c.bar = b + 6;
}

void HD63450::start(int ch) {
    Channel& c = channels[static_cast<size_t>(ch)];
    c.csr = static_cast<uint8_t>((c.csr & 0x07) | 0x08);
    const int chain = c.ocr >> 2 & 3;
    if (chain == 3) {
        loadLink(c);
    } else if (chain == 2) {
        loadArray(c);
        // The first entry counts too: btc 3 becomes 2 here, and blockEnd loads two more for three
        // blocks in all.
        if (c.btc) --c.btc;
    }
    c.halted = false;
    const int xrm = c.dcr >> 6 & 3;
    // Only self-paced channels with a nonzero request mode wait before their first unit: 80000
    // sixteenths, or 5000 clocks.
    c.wait = !(c.ocr & 0x02) && xrm ? startWait : 0;
    if (xrm != 0 || (c.ocr & 3) != 1) return;
    // Burst at the maximum rate: the block runs inside this write. It stops early when a
    // unit moves nothing (a device with no byte) or continue mode reloads the block;
    // what is left goes on as timed units at the burst pace, so nothing spins here.
    int64_t units = 0;
    const int64_t reloads = continued;
    while ((c.csr & 0x08) && units < maxBurstUnits && continued == reloads) {
        if (!transferUnit(ch)) break;
        ++units;
    }
    // Records the time the burst took: 100 units on channel 1 add 72 * 100 / 16 = 450 clocks.
    busHeld += burstClocks16[static_cast<size_t>(ch)] * units / 16;
}

// Bit 7 of ocr sets the direction: clear moves mar to dar, set moves dar to mar. Byte units on
// channel 0 use the device callbacks in place of dar when they are installed.
bool HD63450::transferUnit(int ch) {
    Channel& c = channels[static_cast<size_t>(ch & 3)];
    const int n = unitBytes(c);
    const uint32_t mar = c.mar & 0xFFFFFF, dar = c.dar & 0xFFFFFF;
    if (!(c.ocr & 0x80)) {
        if (n == 2) {
            write16(dar, read16(mar));
        } else if (n == 4) {
            // Both halves are read before either is written, so overlapping addresses cannot spoil
            // the second half.
            const uint16_t a = read16(mar), b = read16((mar + 2) & 0xFFFFFF);
            write16(dar, a);
            write16((dar + 2) & 0xFFFFFF, b);
        } else {
            const uint8_t b = read8(mar);
            if (ch == 0 && deviceWrite)
                deviceWrite(0, b);
            else
                write8(dar, b);
        }
    } else {
        if (n == 2) {
            write16(mar, read16(dar));
        } else if (n == 4) {
            const uint16_t a = read16(dar), b = read16((dar + 2) & 0xFFFFFF);
            write16(mar, a);
            write16((mar + 2) & 0xFFFFFF, b);
        } else {
            uint8_t b = 0;
            if (ch == 0 && deviceRead) {
                const auto got = deviceRead(0);
                // Leaves before the count or addresses change, so the same unit can be tried
                // again.
                if (!got) return false;
                b = *got;
            } else {
                b = read8(dar);
            }
            write8(mar, b);
        }
    }
    // A failed unit leaves mar, dar and mtc where they were. It still returns true; error clears
    // the active bit, which is what ends the loops in start and advance.
    if (busError) {
        busError = false;
        error(ch & 3, 0x09);
        return true;
    }
    const uint16_t before = c.mtc;
    if (c.mtc) --c.mtc;
    c.mar = step(c.mar, c.scr >> 2 & 3, n);
    c.dar = step(c.dar, c.scr & 3, n);
    // Runs after the stepping, since blockEnd may load a new mar that must not be stepped. A count
    // of zero also ends the block, after one unit.
    if (before <= 1) blockEnd(ch & 3);
    return true;
}

void HD63450::blockEnd(int ch) {
    Channel& c = channels[static_cast<size_t>(ch)];
    const int chain = c.ocr >> 2 & 3;
    if (chain == 3 && c.bar != 0) {
        loadLink(c);
        return;
    }
    if (chain == 2 && c.btc != 0) {
        --c.btc;
        loadArray(c);
        return;
    }
    // Reached only when no chained block remains. The channel stays active and ccr keeps its
    // continue bit, so the block repeats from bar and btc; dar carries on from where it was.
    if (c.ccr & 0x40) {
        c.mar = c.bar;
        c.mtc = c.btc;
        c.csr |= 0x40;
        ++continued;
        raise(ch);
        return;
    }
    c.csr = static_cast<uint8_t>((c.csr & ~0x08) | 0xE0);
    c.ccr &= 0x3F;
    // Called once csr shows the channel inactive and before its interrupt is raised.
    if (onEnd) onEnd(ch);
    raise(ch);
}

void HD63450::error(int ch, uint8_t code) {
    Channel& c = channels[static_cast<size_t>(ch)];
    // Bit 4 marks the error and makes vector choose eiv; clearing bit 3 stops the channel.
    c.csr = static_cast<uint8_t>((c.csr & ~0x18) | 0x90);
    c.cer = code;
    c.ccr &= 0x3F;
    raise(ch);
}

void HD63450::raise(int ch) {
    const Channel& c = channels[static_cast<size_t>(ch)];
    if (!(c.ccr & 0x08)) return;
    if (irqChannel < 0) {
        irqChannel = ch;
        // Called only when the line changes level. A later channel with a lower cpr takes over
        // ownership silently, and a tie keeps the holder.
        if (onIRQ) onIRQ(true);
    } else if (irqChannel != ch && (c.cpr & 3) < (channels[static_cast<size_t>(irqChannel)].cpr & 3)) {
        irqChannel = ch;
    }
}

void HD63450::withdraw(int ch) {
    if (irqChannel != ch) return;
    // Looks for another pending channel in rotation, so withdrawing 2 tries 3, 0, then 1. The line
    // stays up if one is found.
    for (int k = 1; k <= 3; ++k) {
        const int next = (ch + k) & 3;
        if (pending(channels[static_cast<size_t>(next)])) {
            irqChannel = next;
            return;
        }
    }
    irqChannel = -1;
    if (onIRQ) onIRQ(false);
}

uint8_t HD63450::vector() const {
    if (irqChannel < 0) return 24;
    const Channel& c = channels[static_cast<size_t>(irqChannel)];
    return (c.csr & 0x10) ? c.eiv : c.niv;
}

// Gives each timed channel the whole interval in turn. With no wait, channel 1 in burst mode over
// 10 clocks has 160 sixteenths: units run at 0, 72 and 144, and a wait of 56 carries over.
void HD63450::advance(int64_t clocks) {
    if (clocks <= 0) return;
    for (int ch = 0; ch < 4; ++ch) {
        Channel& c = channels[static_cast<size_t>(ch)];
        if (!timed(c)) continue;
        int64_t budget = clocks * 16;
        const int64_t cost = (c.dcr >> 6 & 3) == 0 ? burstClocks16[static_cast<size_t>(ch)]
                                                    : cycleStealClocks16[static_cast<size_t>(ch)];
        while (c.csr & 0x08) {
            if (budget < c.wait) {
                c.wait -= budget;
                break;
            }
            budget -= c.wait;
            // Set before the unit, so that a wait set by a restart from onEnd is not overwritten.
            c.wait = cost;
            transferUnit(ch);
            if (budget <= 0) break;
        }
    }
}

// Rounds the wait up to whole clocks but never reports under 32, so several units may be due at
// once and advance catches up. With no timed channel it gives INT64_MAX.
int64_t HD63450::clocksToNextEvent() const {
    int64_t best = INT64_MAX;
    for (const Channel& c : channels)
        if (timed(c)) best = std::min(best, std::max<int64_t>(32, (c.wait + 15) / 16));
    return best;
}

// The field order must match loadState.
void HD63450::saveState(StateWriter& w) const {
    for (const Channel& c : channels) {
        for (uint8_t v : {c.csr, c.cer, c.dcr, c.ocr, c.scr, c.ccr}) w.u8(v);
        w.u16(c.mtc);
        w.u32(c.mar);
        w.u32(c.dar);
        w.u16(c.btc);
        w.u32(c.bar);
        for (uint8_t v : {c.niv, c.eiv, c.mfc, c.cpr, c.dfc, c.bfc, c.gcr}) w.u8(v);
        w.boolean(c.halted);
        w.integer(c.wait);
    }
    w.integer(irqChannel);
}

void HD63450::loadState(StateReader& r) {
    // Everything is read into a copy first, so a bad or short state leaves the running channels
    // untouched.
    std::array<Channel, 4> loaded{};
    bool good = true;
    for (Channel& c : loaded) {
        for (uint8_t* v : {&c.csr, &c.cer, &c.dcr, &c.ocr, &c.scr, &c.ccr}) *v = r.u8();
        c.mtc = r.u16();
        c.mar = r.u32();
        c.dar = r.u32();
        c.btc = r.u16();
        c.bar = r.u32();
        for (uint8_t* v : {&c.niv, &c.eiv, &c.mfc, &c.cpr, &c.dfc, &c.bfc, &c.gcr}) *v = r.u8();
        c.halted = r.boolean();
        c.wait = r.integer();
        // The longest wait a channel sets is the cycle-steal start.
        good = good && c.wait >= 0 && c.wait <= startWait;
    }
    const int64_t irq = r.integer();
    good = good && irq >= -1 && irq <= 3;
    if (!good || !r.ok()) {
        r.fail();
        return;
    }
    channels = loaded;
    irqChannel = irq;
}

}  // namespace vantile::x68k
