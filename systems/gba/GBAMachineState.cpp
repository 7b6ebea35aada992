// The GBA machine's saved state: the CPU, memory, I/O, timers, DMA, the prefetch
// buffer and the cartridge's save chip and clock.
#include "systems/gba/GBAMachine.hpp"

#include <algorithm>

namespace vantile::gba {

void GBAMachine::save(StateWriter& w) const {
    w.integer(bus.cycles);
    cpu.save(w);
    w.raw(bus.ewram.data(), bus.ewram.size());
    w.raw(bus.iwram.data(), bus.iwram.size());
    w.raw(io.data(), io.size());
    w.u16(interruptEnable);
    w.u16(interruptFlags);
    w.u16(interruptMaster);
    w.u16(bus.waitControl);
    w.u8(postFlag);
    w.u16(keys);
    w.u16(keyControl);
    w.integer(line);
    w.integer(lineStart);
    w.boolean(hblankDone);
    w.u8(displayRequests);
    w.integer(frameCount);
    w.integer(static_cast<int64_t>(biosJobs.size()));
    for (const BiosJob& j : biosJobs) {
        w.integer(j.kind);
        w.u32(j.address);
        for (uint32_t a : j.args) w.u32(a);
        w.u32(j.s0);
        w.u32(j.s1);
        w.u32(j.s3);
        w.integer(j.s2);
    }
    for (const GBATimers::Timer& t : timers) {
        w.u16(t.counter);
        w.u16(t.reload);
        w.u16(t.control);
        w.integer(t.lastUpdate);
        w.boolean(t.reloadPending);
    }
    for (const GBADMA::Channel& d : dma) {
        w.u32(d.source);
        w.u32(d.target);
        w.u32(d.length);
        w.u16(d.control);
        w.boolean(d.enabled);
        w.u32(d.internalSource);
        w.u32(d.internalTarget);
        w.u32(d.internalLength);
        w.u32(d.latch);
    }
    w.u32(bus.openBus);
    w.u32(bus.lastBIOSRead);
    w.u32(bus.pfAddr);
    w.u32(bus.pfLoad);
    w.integer(bus.pfWait);
    w.boolean(bus.pfStopped);
    w.boolean(bus.pfAhead);
    w.boolean(bus.pfFull);
    w.boolean(bus.pfWordMode);
    w.integer(bus.pfLastCycle);
    w.u32(bus.memoryControl);
    w.integer(sioCompleteAt);
    w.boolean(irqLine);
    w.integer(irqLineFrom);
    w.integer(irqChangedAt);
    w.boolean(irqSeen);
    w.integer(irqSeenFrom);
    // The transfers waiting (immediate ones, then horizontal-blank ones), whether one left
    // the next cartridge fetch non-sequential and whether an immediate one ended just now;
    // then the FIFO requests waiting out their latency (each a flag and its overflow's
    // cycle, from one ahead to two behind), how long the bus has been free (up to 63), the
    // units each FIFO's channel still owes (up to 4), whether the last instruction began
    // with the I flag clear and the last stalls of the interrupt pipeline.
    int64_t waiting = dma.immediate | dma.hblank << 4 | unsigned(bus.cartNonSequential) << 8 | unsigned(bus.immediateEndedAt == bus.cycles) << 9;
    for (int f = 0; f < 2; ++f)
        if (dma.fifoPendingAt[f] >= 0)
            waiting |= int64_t(1 | std::clamp<int64_t>(bus.cycles - dma.fifoPendingAt[f] + 1, 0, 3) << 1) << (10 + 3 * f);
    waiting |= std::clamp<int64_t>(bus.cycles - bus.busFreeFrom, 0, 63) << 16;
    for (int f = 0; f < 2; ++f) waiting |= int64_t(std::min<uint32_t>(dma.fifoUnitsLeft[f], 7)) << (22 + 3 * f);
    waiting |= int64_t(irqUnmaskedBefore) << 28;
    // The last two waits for the bus that stalled the interrupt pipeline: the newer one's
    // age (up to 63) and length (up to 4095), the older one's age and length (up to 63).
    auto age = [&](int i, int64_t top) { return std::clamp<int64_t>(bus.cycles - bus.stallTo[i], 0, top); };
    auto length = [&](int i, int64_t top) { return std::clamp<int64_t>(bus.stallTo[i] - bus.stallFrom[i], 0, top); };
    waiting |= age(1, 63) << 29 | length(1, 4095) << 35 | age(0, 63) << 47 | length(0, 63) << 53;
    // Whether the bus came free at the end of an ARM opcode word from the game pak; how
    // long the fetch from the game pak it came free at the end of lasted (through the
    // prefetcher, or a halfword one without it; up to 63 cycles, its low three bits here,
    // the rest with the capture's bits below; 0: it came free after another access), and then in bit 59
    // whether that fetch was the fresh burst after a transfer (the bus came free after one
    // of the two).
    const int64_t fetchLength = bus.pfFetchTo == bus.busFreeFrom ? std::clamp<int64_t>(bus.pfFetchTo - bus.pfFetchFrom, 1, 63) : 0;
    if (fetchLength)
        waiting |= (fetchLength & 7) << 60 | int64_t(bus.pfFetchFresh) << 59;
    else
        waiting |= int64_t(bus.cartWordEndedAt == bus.busFreeFrom) << 59;
    w.integer(waiting);
    // The video capture, whether a transfer that halted the processor still owes it the bus,
    // the vertical-blank request armed and not yet taken, and the fetch length's high bits.
    w.u8(static_cast<uint8_t>(unsigned(dma.capture) | unsigned(dma.captureArmed) << 1 | unsigned(handBackOwed) << 2 |
                              unsigned(dma.vblankWaiting()) << 3 | unsigned(fetchLength >> 3) << 4));
    for (int64_t t : dma.immediateAt) w.integer(t);
    for (int64_t t : dma.fifoBusyUntil) w.integer(t);
    ppu.save(w);
    apu.save(w);
    cartSave.saveState(w);
    rtc.save(w);
}

void GBAMachine::load(StateReader& r) {
    bus.cycles = r.integer();
    // Every time the scheduler keeps must lie within a frame of the clock, or the next
    // frame could run for hours of host time. A clock beyond 2^60 cycles (over a
    // thousand years of play) is refused too, so the checks below cannot overflow.
    if (bus.cycles < 0 || bus.cycles > (int64_t{1} << 60)) {
        r.fail();
        bus.cycles = 0;
    }
    auto nearNow = [&](int64_t t) { return t >= bus.cycles - cyclesPerFrame && t <= bus.cycles + cyclesPerFrame; };
    cpu.load(r);
    r.raw(bus.ewram.data(), bus.ewram.size());
    r.raw(bus.iwram.data(), bus.iwram.size());
    r.raw(io.data(), io.size());
    interruptEnable = r.u16() & 0x3FFF;
    interruptFlags = r.u16() & 0x3FFF;
    interruptMaster = r.u16() & 1;
    bus.waitControl = r.u16() & 0x7FFF;
    postFlag = r.u8();
    bus.applyWaitControl(false);
    keys = r.u16() & 0x3FF;
    keyControl = r.u16();
    int64_t l = r.integer();
    if (l < 0 || l > 227) r.fail();
    line = static_cast<int>(std::clamp<int64_t>(l, 0, 227));
    lineStart = r.integer();
    if (lineStart > bus.cycles || lineStart < bus.cycles - cyclesPerLine) r.fail();
    hblankDone = r.boolean();
    displayRequests = r.u8();
    if (displayRequests > 7) r.fail();
    frameCount = r.integer();
    int64_t jobs = r.integer();
    biosJobs.clear();
    if (jobs < 0 || jobs > 8) {
        r.fail();
    } else {
        for (int64_t i = 0; i < jobs; ++i) {
            BiosJob j;
            j.kind = r.integer();
            if (j.kind != 1 && j.kind != 11 && j.kind != 12) r.fail();
            j.address = r.u32();
            for (auto& a : j.args) a = r.u32();
            j.s0 = r.u32();
            j.s1 = r.u32();
            j.s3 = r.u32();
            j.s2 = r.integer();
            if (j.s2 < 0 || j.s2 > 0x200000) r.fail();
            biosJobs.push_back(j);
        }
    }
    for (int i = 0; i < 4; ++i) {
        GBATimers::Timer& t = timers[i];
        t.counter = r.u16();
        t.reload = r.u16();
        t.control = r.u16() & (i == 0 ? 0xC3 : 0xC7);
        t.lastUpdate = r.integer();
        t.reloadPending = r.boolean();
        if (!nearNow(t.lastUpdate) || t.lastUpdate > bus.cycles + 2) r.fail();
        t.prescaleShift = GBATimers::Timer::prescaleShifts[t.control & 3];
        t.cascade = i >= 1 && (t.control & 4);
        t.irq = t.control & 0x40;
        t.enabled = t.control & 0x80;
    }
    for (int c = 0; c < 4; ++c) {
        GBADMA::Channel& d = dma[c];
        d.source = r.u32() & 0x0FFFFFFF;
        d.target = r.u32() & 0x0FFFFFFF;
        d.length = r.u32() & 0xFFFF;
        d.control = r.u16() & (c == 3 ? 0xFFE0 : 0xF7E0);  // the bits the register keeps
        d.enabled = r.boolean();
        d.internalSource = r.u32();
        d.internalTarget = r.u32();
        d.internalLength = r.u32();
        if (d.internalLength > (c == 3 ? 0x10000u : 0x4000u)) r.fail();
        d.latch = r.u32();
    }
    bus.openBus = r.u32();
    bus.lastBIOSRead = r.u32();
    bus.pfAddr = r.u32();
    bus.pfLoad = r.u32();
    int64_t pw = r.integer();
    if (pw < 0 || pw > 32) r.fail();
    bus.pfWait = static_cast<int>(std::clamp<int64_t>(pw, 0, 32));
    bus.pfStopped = r.boolean();
    bus.pfAhead = r.boolean();
    bus.pfFull = r.boolean();
    bus.pfWordMode = r.boolean();
    bus.pfLastCycle = r.integer();
    if (!nearNow(bus.pfLastCycle)) r.fail();
    if (bus.pfLoad - bus.pfAddr > 16) r.fail();
    bus.memoryControl = r.u32();
    bus.ewramHalf = 16 - static_cast<int>(bus.memoryControl >> 24 & 15);
    sioCompleteAt = r.integer();
    if (sioCompleteAt != never &&
        (sioCompleteAt < bus.cycles - cyclesPerFrame || sioCompleteAt > bus.cycles + longestSerialTransfer))
        r.fail();
    irqLine = r.boolean();
    irqLineFrom = r.integer();
    irqChangedAt = r.integer();
    irqSeen = r.boolean();
    irqSeenFrom = r.integer();
    // Request times lie in the past (an old one only means a request seen at once); a few
    // cycles ahead are let through, the sums with them stay far from overflowing.
    const int64_t latest = bus.cycles + 16;
    if (irqLineFrom > latest || irqChangedAt > latest || irqSeenFrom > latest) r.fail();
    const int64_t waiting = r.integer();
    const uint8_t captureBits = r.u8();
    if (captureBits > 127 || ((captureBits & 8) && line != 159 && line != 160)) r.fail();
    dma.capture = captureBits & 1;
    dma.captureArmed = captureBits >> 1 & 1;
    handBackOwed = captureBits >> 2 & 1;  // states from before it: none owed
    dma.vblankDue = (captureBits & 8) ? (line == 159 ? lineStart + cyclesPerLine : lineStart) + GBADMA::vblankBusCycle : -1;
    // (A request still to come with no channel enabled for it is armed again by the enable.)
    for (int64_t& t : dma.immediateAt) {
        t = r.integer();
        if (t > bus.cycles + dma.latency) r.fail();
    }
    if (waiting < 0) r.fail();
    dma.immediate = static_cast<unsigned>(waiting & 15);
    dma.hblank = static_cast<unsigned>(waiting >> 4 & 15);
    bus.cartNonSequential = waiting >> 8 & 1;
    bus.immediateEndedAt = (waiting >> 9 & 1) ? bus.cycles : -1;
    for (int f = 0; f < 2; ++f) {
        const int64_t bits = waiting >> (10 + 3 * f) & 7;
        dma.fifoPendingAt[f] = (bits & 1) ? bus.cycles + 1 - (bits >> 1) : -1;
    }
    bus.busFreeFrom = bus.cycles - (waiting >> 16 & 63);  // states from before these fields: free now
    const int64_t fetchLength = (waiting >> 60 & 7) | (captureBits >> 4 & 7) << 3;  // states from before it: another access
    bus.pfFetchTo = fetchLength ? bus.busFreeFrom : -1;
    bus.pfFetchFrom = fetchLength ? bus.busFreeFrom - fetchLength : -1;
    bus.pfFetchFresh = fetchLength && (waiting >> 59 & 1);
    bus.cartWordEndedAt = !fetchLength && (waiting >> 59 & 1) ? bus.busFreeFrom : -1;  // states from before it: another access
    for (int f = 0; f < 2; ++f) {
        dma.fifoUnitsLeft[f] = static_cast<uint32_t>(waiting >> (22 + 3 * f) & 7);
        if (dma.fifoUnitsLeft[f] > 4) r.fail();
    }
    irqUnmaskedBefore = waiting >> 28 & 1;  // states from before it: the I flag as it stands
    bus.stallTo[1] = bus.cycles - (waiting >> 29 & 63);  // states from before these: no stalls
    bus.stallFrom[1] = bus.stallTo[1] - (waiting >> 35 & 4095);
    bus.stallTo[0] = bus.cycles - (waiting >> 47 & 63);
    bus.stallFrom[0] = bus.stallTo[0] - (waiting >> 53 & 63);
    for (int64_t& t : dma.fifoBusyUntil) {
        t = r.integer();
        if (t > bus.cycles) r.fail();
    }
    haltedAt = bus.cycles;
    // Between instructions a line's horizontal-blank requests are made exactly when its
    // blank has begun.
    dma.hblankFor = hblankDone ? lineStart : -1;
    timers.recompute();
    ppu.load(r, bus.cycles);
    apu.load(r, bus.cycles);
    cartSave.loadState(r);
    rtc.load(r);
    frameDone = false;
}

}  // namespace vantile::gba
