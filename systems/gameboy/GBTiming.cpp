// Clock distribution: the divider and timer, OAM DMA and HDMA, the serial port; every
// processor access brings these, the display and the sound unit up to its moment.
#include <algorithm>

#include "systems/gameboy/GBMachine.hpp"

namespace vantile::gb {

namespace {
constexpr int timerBits[4] = {9, 3, 5, 7};
}

void GBMachine::runPeripherals(int cycles) {
    if (joypDelay > 0) {
        joypDelay -= doubleSpeed ? cycles : 2 * cycles;
        if (joypDelay <= 0) {
            joypDelay = 0;
            joypLines = joypPending;
            updateJoyp();
        }
    }
    // A halted processor holds the OAM DMA where it is (see runDMAAwake).
    if (dmaTail > 0 && !cpu.halted) dmaTail = std::max(0, dmaTail - cycles);
    if (dmaIndex < 160) {
        // A DMA from video RAM shares the bus with the picture fetcher: the picture is
        // first brought up to this moment so each of its reads meets the DMA where it is.
        if ((dmaSource & 0xE000) == 0x8000) catchUpDrawing();
        // The object scan sees object memory held: note the dots it loses.
        if (dmaDelay == 0 && phase == 1 && mode == 2 && (io[0x40] & 0x80)) {
            if (displayUnits >= 2) runDisplay();
            if (phase == 1 && mode == 2) {
                const int to = std::min(84, lineDot + (doubleSpeed ? (cycles + 1) / 2 : cycles));
                if (cpu.halted) {
                    noteHeldScan(to);
                } else {
                    if (dmaScanFrom < 0) dmaScanFrom = lineDot;
                    dmaScanTo = to;
                }
            }
        }
        if (!cpu.halted) runDMA(cycles);
    }
}

// One bit of an internal-clock transfer: nothing is connected, so ones shift in.
void GBMachine::serialShift() {
    io[0x01] = static_cast<uint8_t>(io[0x01] << 1 | 1);
    if (++serialBits < 8) return;
    serialBits = 0;
    io[0x02] &= 0x7F;
    requestInterrupt(3);
    updateDividerWatch();
}

void GBMachine::writeSC(uint8_t value) {
    serialBits = 0;
    // A high clock first drops, which shifts a bit of the transfer that was running.
    if (serialClock()) {
        serialPhase = !serialPhase;
        if (serialRunning()) io[0x01] = static_cast<uint8_t>(io[0x01] << 1 | 1);
    }
    io[0x02] = value;
    const int bit = (cgbMode && (value & 2)) ? 3 : 8;
    if (bit != serialClockBit) {
        const bool clock = serialClock();
        serialClockBit = bit;
        serialPhase = clock != (((divCounter >> bit) & 1) != 0);
    }
    updateDividerWatch();
}

// With the processor halted or stopped the bus is the DMA's: the object scan up to dot
// `to` reads the pair the DMA is writing.
void GBMachine::noteHeldScan(int to) {
    for (int i = lineDot / 2; i < 40 && 2 * i + 1 < to; ++i) {
        if (2 * i + 1 < lineDot) continue;
        dmaScanHalted |= uint64_t{1} << i;
        dmaScanHaltedBytes[static_cast<size_t>(2 * i)] = oam[static_cast<size_t>(dmaIndex & 0xFE)];
        dmaScanHaltedBytes[static_cast<size_t>(2 * i + 1)] = oam[static_cast<size_t>(dmaIndex | 1)];
    }
}

void GBMachine::updateDividerWatch() {
    // Both edges of the frame sequencer's divider bit (12, or 13 at double speed) count.
    int shift = doubleSpeed ? 13 : 12;
    if (io[0x07] & 4) shift = std::min(shift, timerBits[io[0x07] & 3] + 1);
    if (serialRunning()) shift = std::min(shift, serialClockBit);
    watchedDividerShift = shift;
}

int GBMachine::quietCycles() const {
    if (dmaIndex < 160 || dmaTail > 0 || joypDelay > 0 || timaReloadDelay > 0 || timaReloadCycle > 0 || hdmaGeneral() || speedSwitchCountdown || speedSwitchFreeze ||
        apu.attention)
        return 0;
    // At most half a frame-sequencer period, so each sound step is still seen.
    int64_t quiet = 2048;
    int64_t units = displayDue - displayUnits;
    quiet = std::min(quiet, doubleSpeed ? units : units / 2);
    if (serialRunning()) {
        const int64_t half = int64_t{1} << serialClockBit;
        quiet = std::min<int64_t>(quiet, half - (divCounter & (half - 1)));
    }
    if (speedSwitchHaltCountdown) quiet = std::min<int64_t>(quiet, speedSwitchHaltCountdown);
    if (io[0x07] & 4) {
        const int shift = timerBits[io[0x07] & 3] + 1;
        const int64_t period = int64_t{1} << shift;
        int64_t toEdge = period - (divCounter & (period - 1));
        quiet = std::min(quiet, toEdge + (0xFF - io[0x05]) * period);
    }
    // Keep a margin of one slice and whole slices only.
    quiet -= 4;
    return quiet > 0 ? static_cast<int>(quiet & ~int64_t{3}) : 0;
}

void GBMachine::runTimer(uint32_t old, uint32_t now) {
    const int cycles = static_cast<int>(now - old);
    if (timaReloadCycle > 0) timaReloadCycle = std::max(0, timaReloadCycle - cycles);
    if (timaReloadDelay > 0) {
        timaReloadDelay -= cycles;
        if (timaReloadDelay <= 0) reloadTIMA(-timaReloadDelay);
    }
    if (serialRunning()) {
        // The clock falls where the divider plus the phase crosses a whole period.
        const uint32_t offset = static_cast<uint32_t>(serialPhase) << serialClockBit;
        const int period = serialClockBit + 1;
        for (uint32_t falls = ((now + offset) >> period) - ((old + offset) >> period); falls && serialRunning(); --falls)
            serialShift();
    }
    divCounter = static_cast<uint16_t>(now);
    const int unitsPerCycle = doubleSpeed ? 1 : 2;
    // A delayed envelope step left from the last advance falls on this one's first divider step.
    if (apu.attention & 2) apu.delayedEnvelopeTick(frameUnits + 4 * unitsPerCycle);
    // The sound unit's frame sequencer steps on the falling edge of divider bit 12 (13 at
    // double speed); the rising edge arms its envelopes.
    const int apuBit = doubleSpeed ? 13 : 12;
    for (uint32_t edge = ((old >> apuBit) + 1) << apuBit; edge <= now; edge += 1u << apuBit) {
        const int64_t at = frameUnits + static_cast<int64_t>(edge - old) * unitsPerCycle;
        if (edge >> apuBit & 1) {
            apu.divSecondaryEvent(at);
        } else {
            apu.divEvent(at);
            if (apu.envelopeTickPending() && edge + 4 <= now) apu.delayedEnvelopeTick(at + 4 * unitsPerCycle);
        }
    }
    if (io[0x07] & 4) {
        const int shift = timerBits[io[0x07] & 3] + 1;
        uint32_t edges = (now >> shift) - (old >> shift);
        while (edges--) {
            if (io[0x05] == 0xFF) {
                io[0x05] = 0;
                // Reloads one M-cycle after the overflow, counted from the edge.
                timaReloadDelay = 4 - static_cast<int>(now & ((1u << shift) - 1));
                if (timaReloadDelay <= 0) reloadTIMA(-timaReloadDelay);
            } else {
                ++io[0x05];
            }
        }
    }
    // A running sweep calculation or trigger hold ends within the machine cycle it is due in.
    if (apu.attention & 1) apu.catchUp(frameUnits + static_cast<int64_t>(now - old) * unitsPerCycle);
}

// The reload takes an M-cycle, `late` T-cycles of which have passed.
void GBMachine::reloadTIMA(int late) {
    timaReloadDelay = 0;
    timaReloadCycle = std::max(0, 4 - late);
    io[0x05] = io[0x06];
    requestInterrupt(2);
}

void GBMachine::writeDIV() {
    const uint16_t old = divCounter;
    // The serial clock toggles if the bit below its own falls; a drop to low shifts.
    const bool clock = serialClock();
    const bool toggled = (old >> (serialClockBit - 1)) & 1;
    divCounter = 0;
    dividerDelay = 0;
    serialPhase = clock != toggled;
    if (clock && toggled && serialRunning()) serialShift();
    // Clearing the divider is a falling edge for every bit that was set.
    if ((io[0x07] & 4) && (old >> timerBits[io[0x07] & 3] & 1)) {
        if (io[0x05] == 0xFF) {
            io[0x05] = 0;
            timaReloadDelay = 4;
        } else {
            ++io[0x05];
        }
    }
    if (old >> (doubleSpeed ? 13 : 12) & 1) apu.divEvent(frameUnits);
}

void GBMachine::writeTimer(int reg, uint8_t value) {
    switch (reg) {
    case 0x04: writeDIV(); break;
    case 0x05:
        // A write in the cycle before the reload cancels it.
        if (timaReloadDelay > 0) timaReloadDelay = 0;
        if (timaReloadCycle == 0) io[0x05] = value;
        break;
    case 0x06:
        io[0x06] = value;
        if (timaReloadCycle > 0) io[0x05] = value;  // the reload is still copying
        break;
    case 0x07: {
        bool oldBit = (io[0x07] & 4) && (divCounter >> timerBits[io[0x07] & 3] & 1);
        bool newBit = (value & 4) && (divCounter >> timerBits[value & 3] & 1);
        io[0x07] = value | 0xF8;
        updateDividerWatch();
        // The timer input is an AND of enable and divider bit: a drop counts.
        if (oldBit && !newBit) {
            if (io[0x05] == 0xFF) {
                io[0x05] = 0;
                timaReloadDelay = 4;
            } else {
                ++io[0x05];
            }
        }
        break;
    }
    }
}

void GBMachine::runDMA(int cycles) {
    if (dmaDelay > 0) {
        int used = std::min(dmaDelay, cycles);
        dmaDelay -= used;
        cycles -= used;
    }
    dmaCycles += cycles;
    while (dmaCycles >= 4 && dmaIndex < 160) {
        dmaCycles -= 4;
        // While an HDMA byte holds the bus the step copies nothing (object memory keeps its
        // byte), except on the transfer's very last byte.
        if (!hdmaInProgress || (hdmaStepsLeft == 1 && (hdmaDest & 0xF) == 0xF)) [[likely]] {
            const uint16_t source = static_cast<uint16_t>(dmaSource + dmaIndex);
            // The Color reads nothing above work RAM (the monochrome models' source was
            // moved down to work RAM when the transfer started).
            oam[static_cast<size_t>(dmaIndex)] = source >= 0xE000 ? 0xFF : peek(source);
        }
        ++dmaIndex;
        // The last byte's cycle still holds object memory.
        if (dmaIndex == 160) dmaTail = std::max(0, 4 - dmaCycles);
    }
    if (dmaIndex >= 160) dmaCycles = 0;
}

// The M-cycle a halted processor wakes in: the OAM DMA, held while it was halted, has it.
void GBMachine::runDMAAwake(int cycles) {
    if (dmaTail > 0) dmaTail = std::max(0, dmaTail - cycles);
    if (dmaIndex < 160) runDMA(cycles);
}

// One 16-byte block; false once the transfer is over (its last block, or the destination
// wrapped past 0x9FFF). A byte takes 2 cycles (4 at double speed), in which the picture
// fetcher may read video RAM: it then gets 0 and the byte lands at the AND of both
// addresses. `stalled`: the display's HBlank block, inside the processor's wait, where
// time is run directly; else right after an opcode fetch, whose cycles are still owed.
bool GBMachine::copyHDMABlock(bool stalled) {
    const int cyclesPerByte = doubleSpeed ? 4 : 2;
    const size_t bank = static_cast<size_t>(vramBank * 0x2000);
    for (int i = 0; i < 16; ++i) {
        const uint16_t source = hdmaSource;
        // Only the cartridge and work RAM answer; video RAM and everything from 0xE000 read 0xFF.
        const uint8_t v = (source >= 0x8000 && (source < 0xA000 || source >= 0xE000)) ? 0xFF : peek(source);
        // An OAM DMA in the middle of its step (always at double speed) writes the byte on
        // the bus into object memory at the HDMA's address.
        if (dmaIndex < 160 && (source & 0xFF) < 0xA0 && (dmaCycles == 0 || doubleSpeed)) [[unlikely]]
            oam[source & 0xFF] = v;
        unsigned dest = hdmaDest & 0x1FFF;
        hdmaSource = static_cast<uint16_t>(hdmaSource + 1);
        hdmaInProgress = true;
        addrForHdmaConflict = 0xFFFF;
        if (stalled) {
            advance(cyclesPerByte);
        } else {
            pendingCycles += cyclesPerByte;
            sync();
        }
        catchUpDrawing();
        hdmaInProgress = false;
        if (addrForHdmaConflict != 0xFFFF) dest &= addrForHdmaConflict & 0x1FFF;
        addrForHdmaConflict = 0xFFFF;
        vram[bank + dest] = v;
        // With the processor's video RAM writes blocked the bank select does not hold
        // and the byte lands in both banks.
        if (vramWritesBlocked()) vram[(bank ^ 0x2000) + dest] = v;
        hdmaDest = static_cast<uint16_t>(((hdmaDest + 1) & 0x1FFF) | 0x8000);
    }
    if (--hdmaStepsLeft <= 0 || (hdmaDest & 0x1FFF) == 0) {
        hdmaStepsLeft = std::max(hdmaStepsLeft, 0);
        hdmaEnds();
        return false;
    }
    return true;
}

// Right after an opcode fetch: a general transfer whole (the processor waits 8 M-cycles
// a block at single speed, 16 at double), or the HBlank block a write or a wake started.
void GBMachine::runHDMA() {
    const uint8_t due = hdmaDue;
    hdmaDue = 0;
    if ((due & hdmaBlockDue) && hdmaHBlank && hdmaStepsLeft > 0) copyHDMABlock(false);
    if (due & hdmaGeneralDue)
        while (hdmaStepsLeft > 0 && copyHDMABlock(false)) {}
}

// Horizontal blank of a visible line: the armed transfer's next block, unless the
// processor is halted or stopped (it then waits for a wake in mode 0, or the next line).
void GBMachine::hblankHDMA() {
    if (!hdmaHBlank || hdmaStepsLeft <= 0 || cpu.halted || cpu.stopped) return;
    hdmaDue &= ~hdmaBlockDue;
    hdmaStallBlock = true;
}

void GBMachine::runStall() {
    hdmaStallBlock = false;
    copyHDMABlock(true);
}

}  // namespace vantile::gb
