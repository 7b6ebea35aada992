// The GBA's four DMA channels: their registers, the sound FIFO requests and the transfers.
#include "systems/gba/GBADMA.hpp"

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>

namespace vantile::gba {

void GBADMA::power() {
    channels = {};
    immediate = 0;
    immediateAt = {};
    lastAccessEnd = 0;
    hblank = 0;
    hblankFor = -1;
    vblankDue = -1;
    fifoBusyUntil = {};
    fifoUnitsLeft = {};
    fifoPendingAt = {-1, -1};
}

int64_t GBADMA::hblankAt() const { return m.lineStart + GBAMachine::hblankFlagCycle + GBAMachine::requestDelay; }

int64_t GBADMA::vblankWindowDue() const {
    if (m.line == 159 && m.hblankDone) return m.lineStart + GBAMachine::cyclesPerLine + vblankBusCycle;
    if (m.line == 160 && bus.cycles < m.lineStart + vblankBusCycle) return m.lineStart + vblankBusCycle;
    return -1;
}

bool GBADMA::vblankWaiting() const {
    if (vblankDue < 0) return false;
    for (const Channel& d : channels)
        if (d.enabled && (d.control >> 12 & 3) == 1) return true;
    return false;
}

int64_t GBADMA::captureBusAt() const { return m.lineStart + captureCycle + 1; }

void GBADMA::lineStarted(int line) {
    Channel& d = channels[3];
    const bool on = d.enabled && (d.control >> 12 & 3) == 3;
    if (line == 0) captureArmed = on;
    if (!on) captureArmed = capture = false;
    if (!captureArmed) return;
    if (line >= 2 && line <= 161) {
        capture = true;
        updateCheck();
    } else if (line == 162) {
        d.enabled = false;
        d.control &= 0x7FFF;
        captureArmed = capture = false;
    }
}

void GBADMA::write16(uint32_t o, uint16_t v) {
    int c = static_cast<int>((o - 0x0B0) / 12), k = static_cast<int>((o - 0x0B0) % 12);
    Channel& d = channels[c];
    switch (k) {
    case 0: d.source = (d.source & 0xFFFF0000) | v; break;
    case 2: d.source = (d.source & 0xFFFF) | uint32_t(v & 0x0FFF) << 16; break;
    case 4: d.target = (d.target & 0xFFFF0000) | v; break;
    case 6: d.target = (d.target & 0xFFFF) | uint32_t(v & 0x0FFF) << 16; break;
    case 8: d.length = v; break;
    default: writeControl(c, v); break;
    }
}

namespace {
uint32_t unitCount(int c, uint32_t length) {
    uint32_t n = c == 3 ? (length & 0xFFFF) : (length & 0x3FFF);
    if (n == 0) n = c == 3 ? 0x10000 : 0x4000;
    return n;
}
}  // namespace

void GBADMA::writeControl(int c, uint16_t v) {
    Channel& d = channels[c];
    bool was = d.enabled;
    d.control = static_cast<uint16_t>(v & (c == 3 ? 0xFFE0 : 0xF7E0));
    d.enabled = v & 0x8000;
    if (!was && d.enabled) {
        d.internalSource = d.source;
        d.internalTarget = d.target;
        d.internalLength = unitCount(c, d.length);
        if (c == 1 || c == 2) fifoUnitsLeft[c - 1] = 0;
        // (A request passed with no channel waiting for it is gone.)
        if ((d.control >> 12 & 3) == 1 && (vblankDue < 0 || vblankDue < bus.cycles)) vblankDue = vblankWindowDue();
        if ((d.control >> 12 & 3) == 0) {
            // The transfer takes the bus a few cycles later; the processor runs on until then.
            immediateAt[c] = bus.cycles + latency;
            immediate |= 1u << c;
        }
    }
    updateCheck();
}

// The highest channel due goes first. One falling due while another holds the bus follows
// it at once: no start-up cycles, and the bus is not passed back in between (timer_reset:
// DMA1 starts a timer, DMA0 started two cycles later reads its old count right after).
void GBADMA::runImmediate() {
    bool follows = false;
    for (;;) {
        unsigned due = 0;
        for (unsigned mask = immediate; mask; mask &= mask - 1)
            if (immediateAt[__builtin_ctz(mask)] <= bus.cycles) due |= mask & -mask;
        if (!due) return;
        const int c = __builtin_ctz(due);
        immediate &= ~(1u << c);
        if (!channels[c].enabled || (channels[c].control >> 12 & 3) != 0) continue;
        if (follows) bus.cycles = lastAccessEnd;
        run(c, follows);
        follows = true;
    }
}

int64_t GBADMA::immediateDue() const {
    int64_t at = never;
    for (unsigned mask = immediate; mask; mask &= mask - 1) at = std::min(at, immediateAt[__builtin_ctz(mask)]);
    return at;
}

void GBADMA::updateCheck() {
    int64_t at = immediateDue();
    if (hblank) at = std::min(at, hblankBusAt());
    if (vblankWaiting()) at = std::min(at, vblankDue);
    if (capture) at = std::min(at, captureBusAt());
    const bool fifoArmed = (channels[1].enabled && (channels[1].control >> 12 & 3) == 3) || (channels[2].enabled && (channels[2].control >> 12 & 3) == 3);
    if (fifoArmed && m.timers.nextOverflow != never) at = std::min(at, m.timers.nextOverflow + fifoLatency);
    for (int64_t p : fifoPendingAt)
        if (p >= 0) at = std::min(at, p + fifoLatency);
    bus.dmaCheckAt = at;
}

void GBADMA::requestHBlank() {
    hblankFor = m.lineStart;
    // A line that went by whole while a transfer held the bus starts no transfer of its
    // own: its request is the one the line now under way answers. (One per line caught
    // up would never catch up with a transfer longer than a line.)
    if (m.line > 159 || bus.cycles >= m.lineStart + GBAMachine::cyclesPerLine) return;
    for (int c = 0; c < 4; ++c)
        if (channels[c].enabled && (channels[c].control >> 12 & 3) == 2) hblank |= 1u << c;
    updateCheck();
}

void GBADMA::runHBlank(int below, bool follows) {
    unsigned mask = hblank & ((1u << below) - 1);
    hblank &= ~mask;
    while (mask) {
        const int c = __builtin_ctz(mask);
        mask &= mask - 1;
        if (channels[c].enabled && (channels[c].control >> 12 & 3) == 2) run(c, follows);
    }
}

// Where the processor's access ended as the transfer fell due, or it works internally then,
// and its code runs outside the game pak and the BIOS (IWRAM, EWRAM), the transfer takes the
// bus at once and spends one start-up cycle, the other overlapping the processor's last
// one. From code in the game pak (its bus cycle handing over) and, here, in the BIOS it
// spends two, from the cycle after the processor's last access.
bool GBADMA::findsBusFree(int64_t due) const {
    const uint32_t region = m.executingAddress() >> 24;
    return !bus.inOpcodeWord && !m.cpu.halted && bus.busFreeFrom <= due && (region == 2 || region == 3);
}

// Where the transfer falling due at `due` takes the bus and whether it starts quickly (a
// due of -1: no transfer starting).
void GBADMA::prepareStart(int64_t due) {
    quickStart = due >= 0 && findsBusFree(due);
    startAt = due < 0 ? -1 : quickStart ? due : bus.inOpcodeWord ? -1 : bus.takeoverFrom(due);
}

void GBADMA::arrive() {
    // A transfer due in the processor's internal cycles takes the free bus there, from the
    // cycle after the processor's last access (or from the last cycle of a fetch through
    // the prefetcher it fell due in: `takeoverFrom`); one due in the first half of an ARM
    // opcode word from the game pak takes it between the halves.
    if (hblank && bus.cycles >= hblankBusAt()) {
        prepareStart(hblankBusAt());
        runHBlank(4);
        prepareStart(-1);
    }
    if (vblankDue >= 0 && bus.cycles >= vblankDue) {
        const int64_t due = vblankDue;
        vblankDue = -1;
        for (int c = 0; c < 4; ++c) {
            if (!channels[c].enabled || (channels[c].control >> 12 & 3) != 1) continue;
            prepareStart(due);
            run(c);
        }
        prepareStart(-1);
    }
    if (capture && bus.cycles >= captureBusAt()) {
        prepareStart(captureBusAt());
        capture = false;
        if (channels[3].enabled && (channels[3].control >> 12 & 3) == 3) run(3);
        prepareStart(-1);
    }
    if (immediate && bus.cycles >= immediateDue()) {
        prepareStart(immediateDue());
        runImmediate();
        prepareStart(-1);
    }
    if (bus.cycles - fifoLatency >= m.timers.nextOverflow) m.timers.update();
    runPendingFIFO();
    updateCheck();
}

void GBADMA::requestFIFO(int fifo, int64_t at) {
    if (at < fifoBusyUntil[fifo]) return;
    int c = fifo + 1;
    const Channel& d = channels[c];
    if (!d.enabled || (d.control >> 12 & 3) != 3) return;
    uint32_t want = fifo ? 0x040000A4 : 0x040000A0;
    if ((d.internalTarget & ~3u) != want && (d.target & ~3u) != want) return;
    // Not before `fifoLatency` cycles have passed, nor between the halves of an opcode word.
    if (at + fifoLatency > bus.cycles || bus.inOpcodeWord) {
        if (fifoPendingAt[fifo] < 0) fifoPendingAt[fifo] = at;
        bus.dmaCheckAt = std::min(bus.dmaCheckAt, at + fifoLatency);
        return;
    }
    fifoRequestAt = at;
    run(c);
    fifoBusyUntil[fifo] = bus.cycles;
}

void GBADMA::runPendingFIFO() {
    for (int f = 0; f < 2; ++f) {
        const int64_t at = fifoPendingAt[f];
        if (at < 0 || at + fifoLatency > bus.cycles || bus.inOpcodeWord) continue;
        fifoPendingAt[f] = -1;
        requestFIFO(f, at);
    }
}

void GBADMA::run(int c, bool follows) {
    Channel& d = channels[c];
    Channel saved = d;
    uint16_t ctl = d.control;
    int timing = ctl >> 12 & 3;
    bool fifo = (c == 1 || c == 2) && timing == 3;
    bool word = fifo || (ctl & 0x400);
    const int fifoN = c - 1;
    uint32_t count = fifo ? (fifoUnitsLeft[fifoN] ? fifoUnitsLeft[fifoN] : 4) : d.internalLength;
    if (fifo) fifoUnitsLeft[fifoN] = 0;
    int dstCtl = fifo ? 2 : (ctl >> 5 & 3);
    int srcCtl = ctl >> 7 & 3;
    uint32_t unit = word ? 4 : 2;
    uint32_t src = d.internalSource, dst = d.internalTarget;
    // A transfer away from the cartridge leaves the prefetcher reading on beside it (the
    // cartridge bus is its own): it keeps what it holds and fills through the transfer.
    const bool keepPrefetch = (src >> 24 & 15) < 8 && (dst >> 24 & 15) < 8;
    if (keepPrefetch) {
        if (bus.cycles > bus.pfLastCycle) bus.prefetchEngine(bus.cycles - bus.pfLastCycle);
        bus.pfLastCycle = bus.cycles;
    }
    // A sound FIFO's transfer takes the bus `fifoLatency` cycles after its timer's overflow,
    // or when the processor's access then under way ends; the processor's internal cycles
    // run on beside it. Others spend two cycles starting.
    const int64_t fifoAt = fifoRequestAt;
    fifoRequestAt = -1;  // not for a transfer that pauses this one
    // The FIFO's next overflow, and the bytes it holds (as the transfer writes them).
    int64_t nextOverflow = never;
    int fifoBytes = 0;
    if (fifo && fifoAt >= 0) {
        const GBATimers::Timer& tm = m.timers[m.apu.soundControlHigh >> (10 + 4 * fifoN) & 1];
        if (tm.enabled && !tm.cascade) nextOverflow = fifoAt + (int64_t(0x10000 - tm.reload) << tm.prescaleShift);
        fifoBytes = m.apu.fifoCount(fifoN);
    }
    bool joined = false;
    const int64_t resumeAt = bus.cycles;
    if (fifoAt >= 0)
        bus.cycles = std::max(bus.busFreeFrom, fifoAt + fifoLatency);
    else if (!follows) {
        if (startAt >= 0 && startAt < bus.cycles) bus.cycles = startAt;
        startAt = -1;  // not for a transfer that pauses this one
        // A halted processor has no bus to hand over: the transfer's first access comes in
        // the cycle the DMA unit sees the request, without the two start-up cycles.
        if (!m.cpu.halted)
            bus.cycles += quickStart ? 1 : 2;
        else if (timing == 2 && bus.cycles == hblankBusAt())
            bus.cycles = hblankAt();
        else if (timing == 1 && bus.cycles == m.lineStart + vblankBusCycle)
            bus.cycles -= 1;
    }
    quickStart = false;  // not for a transfer that pauses this one
    if (!keepPrefetch) bus.stopPrefetch();
    // The transfer's first cartridge access is non-sequential, and so is one after a
    // cartridge access that ended next to a 128 KiB boundary, wherever the address goes (a
    // fixed or decrementing one too: the memory controller counts on from the last access,
    // hw-test's 128kb-boundary); the others there are sequential, from a fixed address too.
    bool cartFresh = true;
    // The cartridge counts its own address through a burst: a sequential access there
    // reads or writes at the address after the last one, whatever the transfer names
    // (hw-test's burst-into-tears: a write to ROM, then reads from it).
    uint32_t cartNext = 0;
    // A higher channel's horizontal-blank request due in this transfer pauses it before
    // its next access; the write of a unit other than the last sees the request a cycle
    // ahead (DMA_pause_timing_mid_1 pauses before such a write, _end_3 runs its last on).
    // The higher channel's two start-up cycles pass beside this transfer, which runs on
    // through them (`handAt`; exact-timing's capture), and its first access follows at once.
    int64_t pauseAt = never;
    if (c > 0) {
        bool higher = hblank & ((1u << c) - 1);
        if (hblankFor != m.lineStart && m.line <= 159)
            for (int h = 0; h < c; ++h) higher |= channels[h].enabled && (channels[h].control >> 12 & 3) == 2;
        if (higher) pauseAt = hblankAt();
    }
    int64_t handAt = never;
    auto pause = [&](int64_t ahead) {
        if (bus.cycles + ahead >= pauseAt) [[unlikely]] {
            pauseAt = never;
            handAt = bus.cycles + 2;
        }
        if (bus.cycles < handAt) [[likely]]
            return;
        handAt = never;
        if (keepPrefetch) bus.pfLastCycle = bus.cycles;  // still held for this transfer's time
        if (hblankFor != m.lineStart) requestHBlank();
        runHBlank(c, true);
        // The bus passes straight back to the paused channel, without the cycle in which it
        // passes back to the processor (DMA_pause_timing_ROM_to_IWRAM).
        bus.cycles = lastAccessEnd;
        cartFresh = true;  // the other channel's accesses broke the game pak's burst (ROM_to_IWRAM)
    };
    for (uint32_t i = 0; i < count; ++i) {
        bool seq = i != 0;
        uint32_t value;
        pause(0);
        // Channel 0 has no way to the game pak (its ROM and battery RAM): such a source
        // reads nothing, as the BIOS area does, and the channel writes its last read again.
        if (src >= 0x02000000 && !(c == 0 && src >= 0x08000000)) {
            const bool cart = src >= 0x08000000;
            const bool s = seq && !(cart && cartFresh);
            bus.cycles += bus.accessCost(src, word, s, false);
            if (cart) cartFresh = (((src & ~(unit - 1)) + unit) & 0x1FFFF) == 0;
            uint32_t from = src;
            if (src >= 0x08000000 && src < 0x0E000000) {
                if (s && cartNext) from = cartNext;
                cartNext = (from & ~(unit - 1)) + unit;
            }
            if (word) {
                value = bus.readMemory32(from & ~3u, false);
            } else {
                uint32_t h = bus.readMemory16(from & ~1u, false);
                value = h | h << 16;
            }
            d.latch = value;
        } else {
            // No data comes from the BIOS area (the channel's last read again), but the unit
            // still takes a bus cycle: without it a program could move unbounded data per
            // line at no time.
            bus.cycles += 1;
            value = d.latch;
        }
        pause(i + 1 < count ? 1 : 0);
        if (dst >= 0x02000000) {
            const bool cart = dst >= 0x08000000;
            bus.cycles += bus.accessCost(dst, word, seq && !(cart && cartFresh), false);
            if (cart) cartFresh = (((dst & ~(unit - 1)) + unit) & 0x1FFFF) == 0;
            if (dst >= 0x08000000 && dst < 0x0E000000) cartNext = (dst & ~(unit - 1)) + unit;
            if (word) {
                if ((dst & ~7u) == 0x040000A0)
                    m.apu.writeFIFO(dst >= 0x040000A4 ? 1 : 0, value);
                else
                    bus.writeMemory32(dst & ~3u, value);
            } else {
                bus.writeMemory16(dst & ~1u, static_cast<uint16_t>((dst & 2) ? value >> 16 : value));
            }
        } else {
            bus.cycles += 1;
        }
        bus.openBus = value;
        if (nextOverflow <= bus.cycles) {
            // The FIFO's overflow during this unit takes a sample and, the FIFO then holding
            // fewer than 16 bytes, asks again: the channel takes on four units more, moves
            // them while the FIFO holds fewer than 16 bytes and owes the rest (fifo's checks:
            // one unit at once, three at the next overflow).
            if (fifoBytes < 16) {
                joined = true;
                fifoUnitsLeft[fifoN] = 4;
            }
            if (fifoBytes > 0) --fifoBytes;
            nextOverflow = never;
        }
        if (fifo) fifoBytes += 4;
        if (joined && i + 1 == count && fifoUnitsLeft[fifoN] > 0 && fifoBytes < 16) {
            ++count;
            --fifoUnitsLeft[fifoN];
        }
        if (srcCtl == 0) src += unit;
        else if (srcCtl == 1) src -= unit;
        if (dstCtl == 0 || dstCtl == 3) dst += unit;
        else if (dstCtl == 1) dst -= unit;
    }
    if (handAt != never) {
        // Ended within the higher channel's start-up: it follows without the bus passing back
        // (DMA_pause_timing_end_4).
        bus.cycles = std::max(bus.cycles, handAt);
        pause(0);
    }
    // A last cartridge read that ended next to a 128 KiB boundary leaves the processor's
    // next cartridge access non-sequential; its first cycle overlaps the one in which the
    // bus passes back (DMA_ROM_Fixed).
    lastAccessEnd = bus.cycles;
    if (fifoAt >= 0) {
        // The processor's next cartridge fetch after one that touched the cartridge is
        // non-sequential; the prefetcher reads on through one that did not.
        bus.cycles += joined ? fifoJoinedTail : fifoTail;
        bus.immediateEndedAt = -1;
        if (!keepPrefetch) bus.cartNonSequential = true;
    } else {
        bus.cycles += tail;
        // With both ends in the game pak the transfer takes two internal cycles more.
        if ((saved.internalSource >> 24 & 15) >= 8 && (saved.internalTarget >> 24 & 15) >= 8) bus.cycles += pakToPak;
        bus.immediateEndedAt = timing == 0 ? bus.cycles : -1;
        // The memory controller's burst on the cartridge ended as the transfer took the bus:
        // the processor's next fetch there is non-sequential, its first cycle overlapping
        // the hand-back one (hw-test's force-nseq-access, from EWRAM to EWRAM and from ROM).
        if (timing == 0) bus.cartNonSequential = true;
        if (cartFresh && (src >> 24 & 15) >= 8 && (src >> 24 & 15) <= 13) {
            bus.cartNonSequential = true;
            bus.immediateEndedAt = bus.cycles;
        } else if (!keepPrefetch && bus.prefetchEnabled) {
            // With the prefetcher on, one that touched the cartridge emptied the buffer, and
            // the prefetcher's read that refills it starts a new burst (prefetcher_dma's
            // second check).
            bus.cartNonSequential = true;
            bus.immediateEndedAt = -1;
        }
    }
    if (ctl & 0x4000) m.raise(8 + c);
    bus.busFreeFrom = bus.cycles;
    // The processor waited for the bus from its access on (a halted one waits for nothing).
    if (!m.cpu.halted && bus.cycles > resumeAt) {
        bus.noteStall(resumeAt, bus.cycles);
        bus.stallOpen = true;  // and through the wait states of the access it held up
    }
    bus.cycles = std::max(bus.cycles, resumeAt);  // the processor's internal cycles ran on beside it
    d.source = saved.source;
    d.target = saved.target;
    d.length = saved.length;
    d.control = saved.control;
    if ((ctl & 0x200) && timing != 0) {
        d.enabled = true;
        d.internalSource = src;
        d.internalTarget = dstCtl == 3 ? d.target : dst;
        d.internalLength = fifo ? 4 : unitCount(c, d.length);
    } else {
        d.enabled = false;
        d.control &= 0x7FFF;
        d.internalSource = saved.internalSource;
        d.internalTarget = saved.internalTarget;
        d.internalLength = saved.internalLength;
    }
    updateCheck();
}

}  // namespace vantile::gba
