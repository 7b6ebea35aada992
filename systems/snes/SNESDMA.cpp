// The SNES's eight DMA channels: general DMA and HDMA, their registers and the A and B
// bus transfers.
#include "systems/snes/SNESMachine.hpp"

#include "systems/snes/PPU.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/coprocessors/SuperFX.hpp"

namespace vantile::snes {

namespace {

// Bytes a channel moves on one HDMA line, indexed by the low three bits of its control register.
constexpr int hdmaLengths[8] = {1, 2, 2, 4, 4, 4, 2, 4};

// Offset added to bAddress for byte k. The masks make the pattern repeat, since dmaRun counts k up
// through the whole transfer: k = 0 to 3 gives 0, 1, 0, 1 in mode 1 and 0, 0, 1, 1 in mode 3.
int transferOffset(int mode, int k) {
    switch (mode & 7) {
    case 1: case 5: return k & 1;
    case 3: case 7: return (k >> 1) & 1;
    case 4: return k & 3;
    default: return 0;
    }
}

// The A side cannot reach the B bus or the CPU's and DMA's own registers. Those lie in banks with
// bit 22 clear, so 0x004300 is refused and 0x404300 passes.
bool validForDMA(uint32_t address) {
    if (address & 0x400000) return true;
    uint32_t o = address & 0xFFFF;
    return !((o >= 0x2100 && o <= 0x21FF) || (o >= 0x4000 && o <= 0x41FF) || (o >= 0x4200 && o <= 0x421F) ||
             (o >= 0x4300 && o <= 0x437F));
}

}  // namespace

// Bits 4-6 of the address pick the channel and the low four the register: 0x4325 is the low byte
// of channel 2's count. The transfers step these same fields, so a read shows how far they got.
uint8_t SNESMachine::readDMARegister(int address) const {
    const DMAChannel& c = channels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0: return c.control;
    case 0x1: return c.bAddress;
    case 0x2: return static_cast<uint8_t>(c.aAddress);
    case 0x3: return static_cast<uint8_t>(c.aAddress >> 8);
    case 0x4: return c.aBank;
    case 0x5: return static_cast<uint8_t>(c.count);
    case 0x6: return static_cast<uint8_t>(c.count >> 8);
    case 0x7: return c.indirectBank;
    case 0x8: return static_cast<uint8_t>(c.tableAddress);
    case 0x9: return static_cast<uint8_t>(c.tableAddress >> 8);
    case 0xA: return c.lineCounter;
    case 0xB: case 0xF: return c.unused;
    default: return mdr;
    }
}

void SNESMachine::writeDMARegister(int address, uint8_t v) {
    DMAChannel& c = channels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0: c.control = v; break;
    case 0x1: c.bAddress = v; break;
    case 0x2: c.aAddress = static_cast<uint16_t>((c.aAddress & 0xFF00) | v); break;
    case 0x3: c.aAddress = static_cast<uint16_t>((c.aAddress & 0x00FF) | v << 8); break;
    case 0x4: c.aBank = v; break;
    case 0x5: c.count = static_cast<uint16_t>((c.count & 0xFF00) | v); break;
    case 0x6: c.count = static_cast<uint16_t>((c.count & 0x00FF) | v << 8); break;
    case 0x7: c.indirectBank = v; break;
    case 0x8: c.tableAddress = static_cast<uint16_t>((c.tableAddress & 0xFF00) | v); break;
    case 0x9: c.tableAddress = static_cast<uint16_t>((c.tableAddress & 0x00FF) | v << 8); break;
    case 0xA: c.lineCounter = v; break;
    case 0xB: case 0xF: c.unused = v; break;
    default: break;
    }
}

// Called before a CPU access of n clocks, and with 8 from inside dmaRun. The first call that finds
// a request only sets dmaActive; the next one serves it, HDMA ahead of general DMA.
void SNESMachine::dmaEdge(int64_t n) {
    if (!dmaActive) {
        dmaActive = dmaPending || hdmaPending;
        return;
    }
    auto anyDMA = [&] {
        for (const auto& c : channels)
            if (c.dmaEnabled) return true;
        return false;
    };
    if (hdmaPending) {
        hdmaPending = false;
        bool anyHDMA = false;
        for (const auto& c : channels) anyHDMA |= c.hdmaEnabled;
        if (anyHDMA) {
            // With general DMA under way or about to follow, that transfer does the aligning at
            // both ends, so HDMA skips it.
            if (!anyDMA()) {
                dmaCounter = 8 - (clock & 7);
                advance(dmaCounter);
            }
            if (hdmaMode == 0) hdmaSetup();
            else hdmaRun();
            if (!anyDMA()) {
                advance(n - (dmaCounter % n));
                dmaActive = false;
            }
        }
    }
    if (dmaPending) {
        dmaPending = false;
        if (anyDMA()) {
            // Waits up to the next multiple of 8 clocks: clock & 7 = 3 gives 5, and an aligned
            // clock gives a full 8.
            dmaCounter = 8 - (clock & 7);
            advance(dmaCounter);
            dmaRun();
            // Falls back into step with the CPU access: a dmaCounter of 26 with n = 6 waits 4
            // clocks, and an exact multiple waits a whole n.
            advance(n - (dmaCounter % n));
            dmaActive = false;
        }
        dmaActive = dmaPending || hdmaPending;
        return;
    }
    if (!dmaActive && (dmaPending || hdmaPending)) dmaActive = true;
}

// A byte takes 8 clocks with the read in the middle. The coprocessors catch up first, so the byte
// reflects their work up to this clock. A refused address reads as 0 but costs the same time.
uint8_t SNESMachine::dmaReadA(uint32_t address) {
    if (gsu) gsu->run(clock);
    if (sa1) sa1->run(clock);
    spend(4);
    uint8_t v = 0;
    if (validForDMA(address)) {
        const uint32_t page = address >> 12;
        if (uint8_t* p = readPages[page]) v = p[address & pageMasks[page]];
        else v = ioRead(address);
    }
    mdr = v;
    spend(4);
    return v;
}

void SNESMachine::transfer(uint32_t a, uint8_t b, bool toA) {
    const uint32_t bank = a >> 16;
    // Register 0x80 is the work RAM port, and work RAM cannot be both ends of a transfer. A move
    // to B then drops its write and a move to A stores 0, both at the usual cost in time.
    const bool invalid = b == 0x80 && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && (a & 0xFFFF) < 0x2000));
    if (!toA) {
        uint8_t v = dmaReadA(a);
        if (!invalid) writeB(b, v);
        return;
    }
    spend(4);
    uint8_t v = 0;
    if (!invalid) {
        if (b < 0x40) v = ppu->readRegister(b, mdr);
        else v = readB(b);
    }
    mdr = v;
    spend(4);
    if (validForDMA(a)) {
        const uint32_t page = a >> 12;
        if (uint8_t* p = writePages[page]) p[a & pageMasks[page]] = v;
        else if (!readPages[page]) ioWrite(a, v);
    }
}

void SNESMachine::dmaRun() {
    spend(8);
    dmaEdge(8);
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        if (!c.dmaEnabled) continue;
        spend(8);
        dmaEdge(8);
        int k = 0;
        // The count drops before it is tested, so a starting 0 moves 65536 bytes. HDMA let in by
        // dmaEdge clears dmaEnabled on a channel it uses, which ends the transfer early.
        do {
            const uint32_t a = static_cast<uint32_t>(c.aBank) << 16 | c.aAddress;
            transfer(a, static_cast<uint8_t>(c.bAddress + transferOffset(c.control & 7, k)), c.control & 0x80);
            // Only the 16-bit address moves, not the bank: 0x7EFFFF steps up to 0x7E0000.
            if (!(c.control & 0x08)) c.aAddress = static_cast<uint16_t>(c.aAddress + ((c.control & 0x10) ? -1 : 1));
            c.count = static_cast<uint16_t>(c.count - 1);
            dmaEdge(8);
            ++k;
        } while (c.dmaEnabled && c.count != 0);
        c.dmaEnabled = false;
    }
    irqLock = true;
}

void SNESMachine::hdmaSetup() {
    spend(8);
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        // Set on disabled channels too, so one enabled later in the frame moves data on its first
        // line.
        c.hdmaDoTransfer = true;
        if (!c.hdmaEnabled) continue;
        c.dmaEnabled = false;
        c.tableAddress = c.aAddress;
        // A counter of 0 makes hdmaReload take the table's first entry.
        c.lineCounter = 0;
        hdmaReload(i);
    }
    irqLock = true;
}

void SNESMachine::hdmaRun() {
    spend(8);
    for (auto& c : channels) {
        if (!c.hdmaEnabled || c.hdmaCompleted) continue;
        c.dmaEnabled = false;
        if (!c.hdmaDoTransfer) continue;
        const int mode = c.control & 7;
        for (int k = 0; k < hdmaLengths[mode]; ++k) {
            uint32_t a;
            // In indirect mode count is the data pointer, filled by hdmaReload.
            if (c.control & 0x40) a = static_cast<uint32_t>(c.indirectBank) << 16 | c.count++;
            else a = static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress++;
            transfer(a, static_cast<uint8_t>(c.bAddress + transferOffset(mode, k)), c.control & 0x80);
        }
    }
    // A second pass, so that all channels have moved their data before any table is read for the
    // next line.
    for (int i = 0; i < 8; ++i) {
        DMAChannel& c = channels[i];
        if (!c.hdmaEnabled || c.hdmaCompleted) continue;
        // The low seven bits count lines and bit 7 asks for data on each of them: 0x03 transfers
        // once and then rests two lines, 0x83 transfers on three lines running.
        c.lineCounter = static_cast<uint8_t>(c.lineCounter - 1);
        c.hdmaDoTransfer = c.lineCounter & 0x80;
        hdmaReload(i);
    }
    irqLock = true;
}

void SNESMachine::hdmaReload(int i) {
    DMAChannel& c = channels[i];
    // Read even while the current entry still runs; the byte is then dropped, but its clocks are
    // spent.
    uint8_t value = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
    if (c.lineCounter & 0x7F) return;
    c.lineCounter = value;
    ++c.tableAddress;
    c.hdmaCompleted = value == 0;
    c.hdmaDoTransfer = value != 0;
    if (c.control & 0x40) {
        uint8_t low = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
        ++c.tableAddress;
        // The low byte waits in the upper half until the high one shifts it down: 0x34 and 0x12
        // give 0x3400, then 0x1234. A finished channel with no active one after it skips the
        // second read and keeps 0x3400.
        c.count = static_cast<uint16_t>(low << 8);
        if (c.hdmaCompleted) {
            bool later = false;
            for (int j = i + 1; j < 8; ++j) later |= channels[j].hdmaEnabled && !channels[j].hdmaCompleted;
            if (!later) return;
        }
        uint8_t high = dmaReadA(static_cast<uint32_t>(c.aBank) << 16 | c.tableAddress);
        ++c.tableAddress;
        c.count = static_cast<uint16_t>(high << 8 | c.count >> 8);
    }
}

}  // namespace vantile::snes
