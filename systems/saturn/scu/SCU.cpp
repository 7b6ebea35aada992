/*
 * Decodes register accesses, moves DMA data, runs two line timers and hands interrupts to the
 * master CPU one at a time. A start copies its data at once through the bus and only records a due
 * time; service() later reports the end. Events set bits in ist, and testPendingIRQs passes one on
 * when none is outstanding. The next can follow only after acknowledge() and a new test, which
 * retestIfPending() makes. Apart from the DSP's own, the state sits in r_, which loadState
 * replaces only once a record has passed its checks.
 */
#include "systems/saturn/scu/SCU.hpp"

#include <cstdio>

#include <algorithm>
#include <bit>

namespace vantile::saturn {

namespace {
// SH-2 interrupt level of each source bit.
constexpr int sourceLevel[14] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2};
// IST bit that goes with each start factor 0-6.
constexpr int factorSource[7] = {0, 1, 2, 3, 4, 6, 13};
constexpr uint32_t addressMask = 0x07FFFFFF;
constexpr uint32_t sizeMask(int level) { return level == 0 ? 0xFFFFF : 0xFFF; }
// Takes the bits set in mask from value and keeps the rest: merge(0x1234, 0xAB00, 0xFF00) gives
// 0xAB34. This is how byte and halfword writes reach 32-bit registers.
uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }
}  // namespace

SCU::SCU(SCUBus& bus) : dsp(*this), bus_(bus) {}

void SCU::reset() {
    // The timer settings and a pending re-test survive a reset.
    Registers fresh;
    fresh.t0c = r_.t0c;
    fresh.t1s = r_.t1s;
    fresh.retestPending = r_.retestPending;
    r_ = fresh;
    dsp.reset();
}

uint32_t SCU::read32(uint32_t offset) {
    offset &= 0xFC;
    if (offset < 0x60) {
        const int level = static_cast<int>(offset / 0x20);
        switch (offset & 0x1F) {
        case 0x00: return r_.dma[level].src;
        case 0x04: return r_.dma[level].dst;
        case 0x08: return r_.dma[level].size;
        default: break;
        }
    }
    // 0x5C also enters the channel block above, as level 2 register 0x1C, and falls out of it to
    // be answered here.
    switch (offset) {
    case 0x5C: case 0x7C: return r_.dmaStatus;
    case 0x80: return dsp.programControlRead();
    case 0x8C: return dsp.dataRead();
    case 0xA0: return r_.ism;
    case 0xA4: return r_.ist;
    case 0xC8: return 4;
    default: return 0;
    }
}

void SCU::write32(uint32_t offset, uint32_t value, uint32_t mask) {
    offset &= 0xFC;
    // Lets through registers 0x00 to 0x14 of each level, so the level passed on is 0 to 2 and
    // stays inside the dma array.
    if (offset < 0x58 && (offset & 0x1F) < 0x18) {
        writeChannel(static_cast<int>(offset / 0x20), offset & 0x1F, value, mask);
        return;
    }
    switch (offset) {
    case 0x80: dsp.programControlWrite(value, mask); break;
    case 0x84: dsp.programDataWrite(value); break;
    case 0x88: dsp.dataAddressWrite(value); break;
    case 0x8C: dsp.dataWrite(value); break;
    case 0x90: r_.t0c = merge(r_.t0c, value, mask) & 0x3FF; break;
    case 0x94: r_.t1s = merge(r_.t1s, value, mask) & 0x1FF; break;
    // Clearing the enable bit also cancels a timer 1 already armed; otherwise service() would
    // still deliver it.
    case 0x98:
        if (mask & 0xFFFF) {
            r_.t1md = value & 0x100;
            r_.tenb = value & 1;
            if (!r_.tenb) {
                r_.timer0Counter = 0;
                r_.timer1Due = none;
            }
        }
        break;
    // Unmasking can release a source that was already pending, hence the test straight after the
    // write.
    case 0xA0:
        r_.ism = merge(r_.ism, value, mask);
        testPendingIRQs();
        break;
    case 0xA4:
        // Writing 0 clears a pending source, writing 1 leaves it.
        r_.ist &= value | ~mask;
        testPendingIRQs();
        break;
    default: break;
    }
}

void SCU::writeChannel(int level, uint32_t reg, uint32_t value, uint32_t mask) {
    Channel& c = r_.dma[level];
    switch (reg) {
    case 0x00: c.src = merge(c.src, value, mask) & addressMask; break;
    case 0x04: c.dst = merge(c.dst, value, mask) & addressMask; break;
    case 0x08: c.size = merge(c.size, value, mask) & sizeMask(level); break;
    case 0x0C:
        if (mask & 0xFF00) c.srcAdd = (value & 0x100) ? 4 : 0;
        // The code is an exponent, with 0 meaning a fixed address: 1 gives 2 bytes, 2 gives 4, 7
        // gives 128. An add of 1 cannot arise, and loadState refuses it.
        if (mask & 0xFF) c.dstAdd = (value & 7) ? 1u << (value & 7) : 0;
        break;
    case 0x10:
        // The enable bit is stored first, so a single write of 0x101 both enables the channel and
        // starts it. For any other start factor the low bit does nothing.
        if (mask & 0xFF00) c.enabled = value & 0x100;
        if ((mask & 0xFF) && c.enabled && (value & 1) && c.startFactor == FactorStartBit) start(level);
        break;
    case 0x14:
        if (mask & 0xFF000000) c.indirect = value & (1u << 24);
        if (mask & 0x00FF0000) c.rup = value & (1u << 16);
        if (mask & 0x0000FF00) c.wup = value & (1u << 8);
        if (mask & 0x000000FF) c.startFactor = value & 7;
        break;
    default: break;
    }
}

void SCU::raise(int source) {
    r_.ist |= 1u << source;
    testPendingIRQs();
}

void SCU::startMatching(int factor) {
    for (int level = 0; level < 3; ++level)
        if (r_.dma[level].enabled && r_.dma[level].startFactor == factor) start(level);
}

// DMA waiting on the factor runs before the interrupt is raised, so its data is already in place
// when the CPU is told of the event.
void SCU::factorEvent(int factor) {
    startMatching(factor);
    raise(factorSource[factor]);
}

void SCU::vblankOut() {
    r_.timer0Counter = 0;
    factorEvent(FactorVBlankOut);
}

// With t1s at 20 and the clock at 1000, timer 1 falls due at 1081. Arming again replaces an
// earlier due time.
void SCU::armTimer1() { r_.timer1Due = bus_.masterCycles() + static_cast<int64_t>(r_.t1s) * 4 + 1; }

// Sets the ist bits directly rather than through raise(), so that the single test at the end
// chooses between HBlank-in and timer 0 with both pending.
void SCU::hblankIn() {
    startMatching(FactorHBlankIn);
    r_.ist |= 1u << HBlankIn;
    if (r_.tenb) {
        // With t1md set, timer 1 is armed only on the line where timer 0 matches; with it clear,
        // on every line while the timers are enabled.
        if (r_.timer0Counter == r_.t0c) {
            startMatching(FactorTimer0);
            r_.ist |= 1u << Timer0;
            armTimer1();
        } else if (!r_.t1md) {
            armTimer1();
        }
    }
    // Counted after the compare, so the first line after vblankOut() is compared as 0.
    r_.timer0Counter = (r_.timer0Counter + 1) & 0x1FF;
    testPendingIRQs();
}

// Each due time is set back to none before its event is handled, so one arming gives one event
// however often this is called.
void SCU::service(int64_t now) {
    if (now >= r_.timer1Due) {
        r_.timer1Due = none;
        factorEvent(FactorTimer1);
    }
    if (now >= r_.vdp1EndAt) {
        r_.vdp1EndAt = none;
        bus_.vdp1DrawingEnded();
        spriteDrawEnd();
    }
    for (int level = 0; level < 3; ++level) {
        if (now >= r_.dma[level].endAt) {
            r_.dma[level].endAt = none;
            r_.dmaStatus &= ~(0x30u << (4 * level));
            // The end sources run downwards: level 1's bit is one below level 0's, level 2's two
            // below.
            raise(Level0DMAEnd - level);
        }
    }
}

// The lowest pending bit wins. With bits 2 and 3 pending and unmasked, bit 2 goes out at level 13
// with vector 0x42 and leaves ist, while bit 3 waits. The 0x3FFF mask keeps the index inside
// sourceLevel, and the return on zero is needed because __builtin_ctz(0) is undefined.
void SCU::testPendingIRQs() {
    if (r_.currentLevel != 0) return;
    const uint32_t pending = r_.ist & ~r_.ism & 0x3FFF;
    if (!pending) return;
    const int b = __builtin_ctz(pending);
    r_.currentLevel = sourceLevel[b];
    r_.currentVector = 0x40 + b;
    r_.ist &= ~(1u << b);
    bus_.setMasterIRQ(sourceLevel[b], true);
}

// Drops the request but sends no successor itself; that waits for retestIfPending() or another
// event that tests. The vector is kept, so acknowledging with nothing outstanding returns the last
// one.
int SCU::acknowledge() {
    if (r_.currentLevel != 0) bus_.setMasterIRQ(static_cast<int>(r_.currentLevel), false);
    r_.currentLevel = 0;
    r_.retestPending = true;
    return static_cast<int>(r_.currentVector);
}

void SCU::retestIfPending() {
    if (!r_.retestPending) return;
    r_.retestPending = false;
    testPendingIRQs();
}

void SCU::start(int level) {
    Channel& c = r_.dma[level];
    if (bus_.tracesDMA()) [[unlikely]]
        std::printf("DMA%d %08X -> %08X size %X add %u/%u%s frame %lld\n", level, c.src, c.dst, c.size, c.srcAdd,
                    c.dstAdd, c.indirect ? " indirect" : "", (long long)bus_.scuTraceFrame());
    uint32_t count;
    if (!c.indirect) {
        // A size of 0 stands for the largest transfer, one more than the size register can hold.
        count = c.size ? c.size : (level == 0 ? 0x100000u : 0x1000u);
        // A transfer into the VDP1's VRAM stops at the end of its 512 KB.
        if (count >= 0x80000 && (c.dst & 0x07F00000) == 0x05C00000) count = 0x80000 - (c.dst & 0x7FFFE);
        const Addresses end = transfer(level, c.src, c.dst, count);
        // Without the update flags the registers keep their starting addresses, and the next start
        // repeats the same transfer.
        if (c.rup) c.src = end.src & addressMask;
        if (c.wup) c.dst = end.dst & addressMask;
    } else {
        count = runIndirect(level);
    }
    r_.dmaStatus |= 0x10u << (4 * level);
    // The data has already moved; only the end is delayed, by one cycle per 4 bytes and at least
    // one. A size of 0x40 ends 16 cycles from now.
    c.endAt = bus_.masterCycles() + std::max<int64_t>(count, 4) / 4;
}

// In indirect mode dst holds the address of a table, not of the data. Each 12-byte entry is count,
// write address, read address, and bit 31 of the read address marks the last entry.
uint32_t SCU::runIndirect(int level) {
    Channel& c = r_.dma[level];
    uint32_t table = c.dst & 0x07FFFFFC;
    uint32_t total = 0;
    // A table without its last mark is walked no further than 4096 entries.
    for (int entry = 0; entry < 4096; ++entry) {
        uint32_t count = bus_.scuRead32(table);
        const uint32_t write = bus_.scuRead32(table + 4);
        const uint32_t read = bus_.scuRead32(table + 8);
        table += 12;
        count &= level == 0 ? 0xFFFFF : 0x3FFFF;
        if (count == 0) count = level == 0 ? 0x100000 : 0x2000;
        transfer(level, read & addressMask, write & addressMask, count);
        // The 12 bytes of the entry itself are added to the total, so reading the table lengthens
        // the transfer time too.
        total += count + 12;
        if (read & 0x80000000u) break;
    }
    if (c.wup) c.dst = table & addressMask;
    return total;
}

SCU::Addresses SCU::transfer(int level, uint32_t src, uint32_t dst, uint32_t size) {
    const Channel& c = r_.dma[level];
    if (size == 0) return {src, dst};
    const bool toHighRAM = (dst & 0x07000000) == 0x06000000;
    if ((src & addressMask) == 0x05818000 && c.srcAdd == 0) {
        // The CD block's data port: 32-bit reads from the fixed port address.
        const uint32_t step = toHighRAM ? 4 : 2 * c.dstAdd;
        // A fixed destination has step 0, so the count advances by 4 instead; otherwise the loop
        // would never end.
        for (uint32_t count = 0; count < size; count += step ? step : 4) {
            bus_.scuWrite32(dst, bus_.scuRead32(src));
            // A step of 8 leaves room for two longwords, so the port is read a second time to fill
            // the upper one.
            if (step == 8) bus_.scuWrite32(dst + 4, bus_.scuRead32(src));
            dst += step;
        }
        return {src, dst};
    }
    // Units here are halfwords: a source add of 4 advances 2 bytes per read. High work RAM is
    // written contiguously whatever dstAdd says. An odd size rounds up, so 3 bytes move two
    // halfwords.
    const uint32_t readStep = c.srcAdd / 2, writeStep = toHighRAM ? 2 : c.dstAdd;
    for (uint32_t count = 0; count < size; count += 2) {
        bus_.scuWrite16(dst & ~1u, bus_.scuRead16(src & ~1u));
        src += readStep;
        dst += writeStep;
    }
    return {src, dst};
}

// The order and width of the fields must match loadState, with the DSP's record last.
void SCU::saveState(StateWriter& w) const {
    for (const Channel& c : r_.dma) {
        w.u32(c.src);
        w.u32(c.dst);
        w.u32(c.size);
        w.u32(c.srcAdd);
        w.u32(c.dstAdd);
        w.boolean(c.enabled);
        w.boolean(c.indirect);
        w.boolean(c.rup);
        w.boolean(c.wup);
        w.u8(c.startFactor);
        w.i64(c.endAt);
    }
    w.u32(r_.dmaStatus);
    w.u32(r_.ism);
    w.u32(r_.ist);
    w.integer(r_.currentLevel);
    w.integer(r_.currentVector);
    w.u32(r_.t0c);
    w.u32(r_.t1s);
    w.boolean(r_.t1md);
    w.boolean(r_.tenb);
    w.u32(r_.timer0Counter);
    w.i64(r_.timer1Due);
    w.boolean(r_.retestPending);
    w.i64(r_.vdp1EndAt);
    dsp.saveState(w);
}

// Reads into local copies, so a refused record leaves both the SCU and the DSP untouched. The
// range checks hold fields to what the register writes can produce.
bool SCU::loadState(StateReader& r) {
    Registers x;
    for (int level = 0; level < 3; ++level) {
        Channel& c = x.dma[level];
        c.src = r.u32();
        c.dst = r.u32();
        c.size = r.u32();
        c.srcAdd = r.u32();
        c.dstAdd = r.u32();
        c.enabled = r.boolean();
        c.indirect = r.boolean();
        c.rup = r.boolean();
        c.wup = r.boolean();
        c.startFactor = r.u8();
        c.endAt = r.i64();
        // std::has_single_bit is false for 0, so the fixed address needs its own test.
        const bool dstAddOK = c.dstAdd == 0 || (std::has_single_bit(c.dstAdd) && c.dstAdd >= 2 && c.dstAdd <= 128);
        if (c.src > addressMask || c.dst > addressMask || c.size > sizeMask(level) || (c.srcAdd != 0 && c.srcAdd != 4) ||
            !dstAddOK || c.startFactor > 7)
            r.fail();
    }
    x.dmaStatus = r.u32();
    x.ism = r.u32();
    x.ist = r.u32();
    x.currentLevel = r.integer();
    x.currentVector = r.integer();
    x.t0c = r.u32();
    x.t1s = r.u32();
    x.t1md = r.boolean();
    x.tenb = r.boolean();
    x.timer0Counter = r.u32();
    x.timer1Due = r.i64();
    x.retestPending = r.boolean();
    x.vdp1EndAt = r.i64();
    // A vector is either 0 or one of 0x40 to 0x4D, the 14 values testPendingIRQs can give.
    if ((x.dmaStatus & ~0x3330u) || x.currentLevel < 0 || x.currentLevel > 15 ||
        (x.currentVector != 0 && (x.currentVector < 0x40 || x.currentVector > 0x4D)) || x.t0c > 0x3FF || x.t1s > 0x1FF ||
        x.timer0Counter > 0x1FF)
        r.fail();
    SCUDSP::Registers d;
    // The DSP's part must be accepted as well before either half is replaced.
    if (!r.ok() || !SCUDSP::readState(r, d)) return false;
    r_ = x;
    dsp.take(d);
    return true;
}

}  // namespace vantile::saturn
