// The SA-1 cartridge coprocessor: power-on, its clock, timer and run loop, address
// decoding and memories, its own bus and the S-CPU's side, the registers, and the data
// engines (DMA, arithmetic, variable-length bits) and the saved state. One file because
// both processors' sides share the same mapping and register state.
#include "systems/snes/coprocessors/SA1.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "cpu/w65c816/CPU65816Execute.hpp"
#include "systems/snes/SNESMachine.hpp"

// Explicitly instantiates the CPU core with SA1 as its template argument, which puts the core's
// compiled members in this translation unit.
template class vantile::w65c816::BasicCPU65816<vantile::snes::SA1>;

namespace vantile::snes {

namespace {

using w65c816::CPUSignal::vpa;
using w65c816::CPUSignal::vpb;

bool systemBank(uint32_t address) { return !(address & 0x400000); }

bool logEnabled() {
    static const bool on = std::getenv("SNES_SA1_LOG") != nullptr;
    return on;
}

// The longest stretch the SA-1 can legitimately run ahead of the S-CPU: a 64 KiB DMA
// under bus conflict, 8 clocks a byte.
constexpr int64_t longestDMA = int64_t{65536} * 8;
// Slightly more than the longest frame timed here (1364 clocks by 312 lines), used in loadState as
// the slack allowed between the two processors' times.
constexpr int64_t frameClocks = int64_t{1368} * 313;

}  // namespace

// `bwramMask` wraps offsets correctly only for power-of-two sizes. Without BW-RAM the mask is 0,
// so the code that indexes `bwram` tests `bwramSize` first.
SA1::SA1(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* bwram, int64_t bwramSize)
    : machine(machine), rom(rom), romSize(romSize), bwram(bwram), bwramSize(bwramSize),
      bwramMask(std::max<int64_t>(bwramSize, 1) - 1) {
    scanlines = machine && machine->pal ? 312 : 262;
    if (machine) sCPUBus = &machine->busAddress;
    cpuUnit = std::make_unique<CPUUnit>(*this);
    rebuildROMPages();
}

SA1::~SA1() = default;

// Leaves the SA-1 held in reset: with `sa1RESB` set, run only passes time until the S-CPU clears
// bit 5 of $2200. Each interrupt source of the SA-1 uses a flag (the event happened), an enable,
// and a clear bit, where false means a request is waiting to be taken.
void SA1::power() {
    auto& c = cpu();
    c.power();
    // The start address comes from `crv` when $2200 releases the reset, so the core must not go
    // through a reset of its own.
    c.resetPending = false;
    time = machine ? machine->clock : 0;
    hvSyncedAt = time;
    std::fill(iram.begin(), iram.end(), 0);
    sCPUIRQLine = false;
    mdr = 0;
    hcounter = vcounter = 0;
    hardwareInterruptPending = vectorLatched = false;
    pendingVector = latchedVector = 0;
    bwramDMA = false;
    dmaLine = 0;
    sa1IRQ = sa1RDYB = sa1NMI = false;
    sa1RESB = true;
    smeg = cmeg = 0;
    cpuIRQEnable = chdmaIRQEnable = cpuIRQClear = chdmaIRQClear = false;
    crv = cnv = civ = snv = siv = 0;
    cpuIRQ = cpuIVSW = cpuNVSW = false;
    sa1IRQEnable = timerIRQEnable = dmaIRQEnable = sa1NMIEnable = false;
    // Nothing is pending at power: an enable alone must not raise an interrupt.
    sa1IRQClear = timerIRQClear = dmaIRQClear = sa1NMIClear = true;
    hvselb = ven = hen = false;
    hcnt = vcnt = 0;
    bankMode = {false, false, false, false};
    bank = {0, 1, 2, 3};
    rebuildROMPages();
    sbm = cbm = 0;
    sw46 = swen = cwen = false;
    bwp = 15;
    siwp = ciwp = 0;
    dmaEnable = dmaPriority = cden = cdsel = false;
    dmaDestination = dmaSource = 0;
    chdend = false;
    dmaSize = dmaCB = dsa = dda = dtc = 0;
    bbf = false;
    brf.fill(0);
    acm = md = false;
    ma = mb = 0;
    hl = false;
    vb = 16;
    va = vbit = 0;
    cpuIRQFlag = chdmaIRQFlag = sa1IRQFlag = timerIRQFlag = dmaIRQFlag = sa1NMIFlag = false;
    hcr = vcr = 0;
    mr = 0;
    overflow = false;
}

// ---------------------------------------------------------------------------------
// Clock, timer and the run loop

[[gnu::noinline]] void SA1::syncHV() {
    // The counters are brought up to `time` only on demand, so code that reads, saves or
    // reconfigures them must call this first. In linear mode a line is 2048 clocks and the V
    // counter has nine bits: `hcounter` 5000 becomes 904 with `vcounter` raised by 2. Otherwise
    // lines are 1364 clocks and the V counter wraps at `scanlines`.
    const int64_t d = time - hvSyncedAt;
    if (d == 0) return;
    hvSyncedAt = time;
    hcounter += d;
    if (hvselb) {
        vcounter = (vcounter + (hcounter >> 11)) & 0x1FF;
        hcounter &= 0x7FF;
    } else {
        while (hcounter >= 1364) {
            hcounter -= 1364;
            if (++vcounter >= scanlines) vcounter = 0;
        }
    }
}

void SA1::timerMatch() {
    bool match;
    // `hcnt` is in units of 4 clocks, so 10 matches `hcounter` 40. With only the V compare on, the
    // match is at the start of the line.
    if (hen && ven) match = vcounter == vcnt && hcounter == hcnt * 4;
    else if (hen) match = hcounter == hcnt * 4;
    else match = vcounter == vcnt && hcounter == 0;
    if (match) {
        timerIRQFlag = true;
        if (timerIRQEnable) timerIRQClear = false;
    }
}

void SA1::idle(int64_t until) {
    // With a compare enabled the time is walked tick by tick, since a jump could pass over the
    // position timerMatch accepts. Otherwise the whole gap is added at once.
    if (hen || ven) {
        while (time < until) tick();
        return;
    }
    if (until <= time) return;
    syncHV();
    int64_t d = until - time;
    // Rounded up to even because the H counter moves in steps of 2, which loadState insists on; a
    // gap of 7 becomes 8, so `time` can end one clock past `until`.
    d += d & 1;
    time += d;
    // These clocks are added to `hcounter` right here, so syncHV must not count them again.
    hvSyncedAt = time;
    hcounter += d;
    if (hvselb) {
        vcounter = (vcounter + (hcounter >> 11)) & 0x1FF;
        hcounter &= 0x7FF;
    } else if (hcounter >= 1364) {
        vcounter = (vcounter + hcounter / 1364) % scanlines;
        hcounter %= 1364;
    }
}

void SA1::run(int64_t until) {
    // An instruction or a DMA can carry `time` past an earlier target; the SA-1 then sits out
    // until the S-CPU has caught up.
    if (time >= until) return;
    auto& c = cpu();
    while (!sa1RDYB && !sa1RESB) {
        if (c.stopped) break;
        if (c.waiting) {
            // Only the timer can end the wait from the SA-1's own side, so with it enabled the
            // wait is stepped. Otherwise the requests are checked once: if none is pending,
            // nothing can change before `until` and the rest of the stretch is idled away.
            if ((hen || ven) && timerIRQEnable) {
                c.waitCycle();
                if (time >= until) return;
                continue;
            }
            cpuLastCycle();
            if (c.waiting) break;
        }
        c.step();
        if (time >= until) break;
    }
    if (time < until) idle(until);
    syncHV();
}

// True while the SA-1 is executing and has not already raised the S-CPU's interrupt line. runAhead
// checks the same conditions after each step and relies on them holding at entry.
bool SA1::canRunAhead() {
    auto& c = cpu();
    return !sCPUIRQLine && !c.waiting && !c.stopped && !sa1RDYB && !sa1RESB;
}

int64_t SA1::runAhead(int64_t until) {
    auto& c = cpu();
    while (time < until) {
        // If the step raises the S-CPU's interrupt line or the SA-1 stops executing, the start
        // time of that instruction is returned, not its end; -1 means `until` was reached without
        // such an event.
        const int64_t start = time;
        c.step();
        if (sCPUIRQLine || c.waiting || c.stopped || sa1RDYB || sa1RESB) {
            syncHV();
            return start;
        }
    }
    syncHV();
    return -1;
}

void SA1::cpuLastCycle() {
    auto& c = cpu();
    if (sa1NMI && !sa1NMIClear) {
        pendingVector = cnv;
        sa1NMIFlag = true;
        sa1NMIClear = true;
        hardwareInterruptPending = true;
        c.waiting = false;
        c.nmiPending = true;
        return;
    }
    if (c.flagI) return;
    bool* flag = nullptr;
    if (timerIRQEnable && !timerIRQClear) flag = &timerIRQFlag;
    else if (dmaIRQEnable && !dmaIRQClear) flag = &dmaIRQFlag;
    else if (sa1IRQ && !sa1IRQClear) flag = &sa1IRQFlag;
    if (!flag) return;
    *flag = true;
    // The vector comes from a register, not from ROM; cpuReadSlow hands it out when the core
    // fetches the vector.
    pendingVector = civ;
    hardwareInterruptPending = true;
    c.waiting = false;
    c.irqPending = true;
}

// ---------------------------------------------------------------------------------
// Address decoding and memories

[[gnu::always_inline]] inline SA1::Region SA1::regionOf(uint32_t address) {
    // Compared with the S-CPU's map below, the SA-1 also sees I-RAM at $0000-$07FF, its registers
    // at $2200-$23FF, and BW-RAM on through bank $6F.
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (systemBank(address)) {
        if (offset >= 0x8000) return Region::rom;
        if (offset >= 0x6000) return Region::bwram;
        if (offset >= 0x2200 && offset < 0x2400) return Region::io;
        if (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800)) return Region::iram;
        return Region::none;
    }
    if (bank >= 0xC0) return Region::rom;
    if (bank < 0x70) return Region::bwram;
    return Region::none;
}

[[gnu::always_inline]] inline SA1::Region SA1::sCPURegionOf(uint32_t address) {
    // Registers come out as none because only ROM, I-RAM and BW-RAM are checked for contention.
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (systemBank(address)) {
        if (offset >= 0x8000) return Region::rom;
        if (offset >= 0x6000) return Region::bwram;
        if (offset >= 0x3000 && offset < 0x3800) return Region::iram;
        return Region::none;
    }
    if (bank >= 0xC0) return Region::rom;
    if (bank <= 0x4F) return Region::bwram;
    return Region::none;
}

[[gnu::always_inline]] inline bool SA1::conflict(Region region) const { return machine && sCPURegionOf(machine->busAddress & 0xFFFFFF) == region; }

// In the system banks, address bits 23 and 21 choose one of four slots, each 32 banks of 32 KiB. A
// slot whose `bankMode` is false shows its own fixed megabyte: $A1:8000 is slot 3 and gives
// $308000, but with `bankMode[3]` set and `bank[3]` 5 it gives $508000. Banks $C0-$FF use `bank`
// regardless of the mode. mirror then folds the offset into the ROM size.
int64_t SA1::romOffset(uint32_t address) const {
    address &= 0xFFFFFF;
    int64_t linear;
    if (systemBank(address) && (address & 0x8000)) {
        const int slot = static_cast<int>(((address >> 23) & 1) * 2 + ((address >> 21) & 1));
        const int64_t base = bankMode[slot] ? bank[slot] : slot;
        linear = base * 0x100000 + int64_t{(address >> 16) & 0x1F} * 0x8000 + (address & 0x7FFF);
    } else {
        const int slot = static_cast<int>((address >> 20) & 3);
        linear = bank[slot] * 0x100000 + (address & 0xFFFFF);
    }
    return Cartridge::mirror(linear, romSize);
}

void SA1::rebuildROMPages() {
    // Read blocks hold pointers taken from the old mapping, so they go first.
    forgetReadBlock();
    romPages.clear();
    if (romSize < 4096 || romSize % 4096 != 0) return;
    romPages.resize(4096);
    // The table spans the whole 24-bit space, so entries outside the ROM areas carry no meaning;
    // the region has to be decoded before an entry is used.
    for (uint32_t page = 0; page < 4096; ++page) romPages[page] = rom + romOffset(page << 12);
}

uint8_t SA1::bwramByte(int64_t offset) const { return bwramSize >= 1 ? bwram[offset & bwramMask] : mdr; }

void SA1::bwramWrite(int64_t offset, uint8_t value) {
    if (bwramSize < 1) return;
    // Protection covers the first 256 << bwp bytes of each 256 KiB and is lifted by either
    // processor's enable. With `bwp` 2 the first 1024 bytes are protected; the power-on value 15
    // protects all of it.
    if (!swen && !cwen && (offset & 0x3FFFF) < (int64_t{256} << bwp)) return;
    bwram[offset & bwramMask] = value;
}

// `p` counts pixels, not bytes, with the first pixel in the low bits. Pixel 5 is bits 2-3 of byte
// 1 at two bits per pixel, or the high nibble of byte 2 at four.
uint8_t SA1::bitmapRead(int64_t p) const {
    if (bwramSize < 1) return mdr;
    if (bbf) return (bwram[(p >> 2) & bwramMask] >> (2 * (p & 3))) & 3;
    return (bwram[(p >> 1) & bwramMask] >> (4 * (p & 1))) & 15;
}

void SA1::bitmapWrite(int64_t p, uint8_t value) {
    if (bwramSize < 1) return;
    if (bbf) {
        uint8_t& b = bwram[(p >> 2) & bwramMask];
        const int shift = static_cast<int>(2 * (p & 3));
        b = static_cast<uint8_t>((b & ~(3 << shift)) | (value & 3) << shift);
    } else {
        uint8_t& b = bwram[(p >> 1) & bwramMask];
        const int shift = static_cast<int>(4 * (p & 1));
        b = static_cast<uint8_t>((b & ~(15 << shift)) | (value & 15) << shift);
    }
}

// Charges no time, leaves `mdr` alone and answers $FF for registers, so bitWindow can fetch
// through it without side effects.
uint8_t SA1::peek(uint32_t address) const {
    address &= 0xFFFFFF;
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (systemBank(address)) {
        if (offset >= 0x8000) return romByte(address);
        if (offset >= 0x6000) return bwramByte(address);
        if (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800)) return iram[address & 0x7FF];
        return 0xFF;
    }
    if (bank >= 0xC0) return romByte(address);
    if (bank <= 0x4F) return bwramByte(address);
    return 0xFF;
}

// ---------------------------------------------------------------------------------
// The SA-1's bus

uint8_t SA1::cpuReadSlow(uint32_t address, uint8_t signal) {
    address &= 0xFFFFFF;
    if (signal & vpb) [[unlikely]] {
        // The even byte of a vector decides for both: if a hardware interrupt is pending, its
        // register vector is latched, so the odd byte matches even if `pendingVector` changes in
        // between. With `civ` $8123 the core reads $23, then $81. A vector fetched with nothing
        // pending comes from memory as usual.
        if (!(address & 1)) {
            vectorLatched = hardwareInterruptPending;
            if (hardwareInterruptPending) {
                hardwareInterruptPending = false;
                latchedVector = pendingVector;
                tick();
                return static_cast<uint8_t>(latchedVector);
            }
        } else if (vectorLatched) {
            vectorLatched = false;
            tick();
            return static_cast<uint8_t>(latchedVector >> 8);
        }
    }
    switch (regionOf(address)) {
    case Region::rom:
        // ROM takes 2 clocks, or 4 while the S-CPU is on ROM too; I-RAM goes from 2 to 6 and
        // BW-RAM from 4 to 8.
        charge(conflict(Region::rom) ? 4 : 2);
        // Remembers the 2 KiB block just read, in slot 0 for reads signalled with vpa and slot 1
        // for the rest. The S-CPU's address is stored along with it because the cost holds only
        // while that address stays. Pages are 4 KiB, so bit 11 picks the half. Vector fetches are
        // not recorded, since their bytes may be replaced.
        if (!romPages.empty() && !(signal & vpb))
            readBlocks[signal & vpa ? 0 : 1] = {address >> 11, *sCPUBus, romPages[address >> 12] + (address & 0x800),
                                                conflict(Region::rom) ? 4 : 2};
        return mdr = romByte(address);
    case Region::iram:
        charge(conflict(Region::iram) ? 6 : 2);
        if (!(signal & vpb))
            readBlocks[signal & vpa ? 0 : 1] = {address >> 11, *sCPUBus, iram.data(), conflict(Region::iram) ? 6 : 2};
        return mdr = iram[address & 0x7FF];
    case Region::bwram: {
        charge(conflict(Region::bwram) ? 8 : 4);
        const uint32_t bank = address >> 16;
        // Banks $60-$6F address BW-RAM by pixel, and `sw46` does the same for the $6000 window.
        // There all seven bits of `cbm` select the block; by byte, only five are used, for 32
        // blocks of 8 KiB.
        if (bank >= 0x60 && bank <= 0x6F) return mdr = bitmapRead(address & 0xFFFFF);
        if (systemBank(address)) {
            if (sw46) return mdr = bitmapRead(cbm << 13 | (address & 0x1FFF));
            return mdr = bwramByte((address & 0x1FFF) | (cbm & 31) << 13);
        }
        return mdr = bwramByte(address);
    }
    case Region::io:
        charge(2);
        return mdr = readIO(address & 0xFFFF);
    case Region::none:
        break;
    }
    charge(2);
    return mdr;
}

void SA1::cpuWrite(uint32_t address, uint8_t value, uint8_t) {
    address &= 0xFFFFFF;
    switch (regionOf(address)) {
    case Region::iram:
        charge(conflict(Region::iram) ? 6 : 2);
        mdr = value;
        // One `ciwp` bit enables writes to one 256-byte page: $3400 is page 4, bit 4. The bus
        // value and the time change even if the write is blocked.
        if ((ciwp >> ((address >> 8) & 7)) & 1) iram[address & 0x7FF] = value;
        return;
    case Region::bwram: {
        charge(conflict(Region::bwram) ? 8 : 4);
        mdr = value;
        const uint32_t bank = address >> 16;
        if (bank >= 0x60 && bank <= 0x6F) bitmapWrite(address & 0xFFFFF, value);
        else if (!systemBank(address)) bwramWrite(address, value);
        else if (sw46) bitmapWrite(cbm << 13 | (address & 0x1FFF), value);
        else bwramWrite(((cbm << 13) & 0x3E000) | (address & 0x1FFF), value);
        return;
    }
    case Region::io:
        charge(2);
        mdr = value;
        writeIO(address & 0xFFFF, value);
        return;
    case Region::rom:
        charge(conflict(Region::rom) ? 4 : 2);
        mdr = value;
        return;
    case Region::none:
        break;
    }
    charge(2);
    mdr = value;
}

// ---------------------------------------------------------------------------------
// The S-CPU's side

uint8_t SA1::romReadSCPU(uint32_t address) {
    address &= 0xFFFFFF;
    if ((address >> 16) == 0) {
        const uint32_t o = address & 0xFFFF;
        if (cpuNVSW && (o == 0xFFEA || o == 0xFFEB)) return static_cast<uint8_t>(o & 1 ? snv >> 8 : snv);
        if (cpuIVSW && (o == 0xFFEE || o == 0xFFEF)) return static_cast<uint8_t>(o & 1 ? siv >> 8 : siv);
    }
    return romByte(address);
}

uint8_t SA1::sCPUBWRAMRead(int64_t offset) {
    // While a type 1 conversion is active, the S-CPU's BW-RAM reads deliver converted tile bytes
    // instead of the bitmap.
    if (bwramDMA) return characterConversion1(offset);
    return bwramSize >= 1 ? bwram[offset & bwramMask] : machine->mdr;
}

// Returns 256, outside the byte range, for addresses the SA-1 does not answer. I-RAM, BW-RAM and
// registers can be changed by the SA-1, so it is first run up to the S-CPU's clock; otherwise the
// S-CPU would read values from its past.
uint16_t SA1::readFromSCPU(uint32_t address) {
    address &= 0xFFFFFF;
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (!systemBank(address)) {
        if (bank >= 0xC0) return romByte(address);
        if (bank > 0x4F) return 256;
        run(machine->clock);
        return sCPUBWRAMRead(address);
    }
    if (offset >= 0x8000) return romReadSCPU(address);
    if (offset >= 0x6000) {
        run(machine->clock);
        return sCPUBWRAMRead((address & 0x1FFF) | sbm << 13);
    }
    if (offset >= 0x2200 && offset < 0x2400) {
        run(machine->clock);
        return readSCPUIO(offset);
    }
    if (offset >= 0x3000 && offset < 0x3800) {
        run(machine->clock);
        return iram[address & 0x7FF];
    }
    return 256;
}

// The result tells whether the address is claimed here, not whether anything was stored: ROM
// writes and protected writes also return true. The SA-1 is caught up first, so that it does not
// see the new value too early.
bool SA1::writeFromSCPU(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    const uint32_t bank = address >> 16, offset = address & 0xFFFF;
    if (!systemBank(address)) {
        if (bank >= 0xC0) return true;
        if (bank > 0x4F) return false;
        run(machine->clock);
        bwramWrite(address, value);
        return true;
    }
    if (offset >= 0x8000) return true;
    if (offset >= 0x6000) {
        run(machine->clock);
        bwramWrite((address & 0x1FFF) | sbm << 13, value);
        return true;
    }
    if (offset >= 0x2200 && offset < 0x2400) {
        run(machine->clock);
        writeSCPUIO(offset, value);
        return true;
    }
    if (offset >= 0x3000 && offset < 0x3800) {
        run(machine->clock);
        if ((siwp >> ((address >> 8) & 7)) & 1) iram[address & 0x7FF] = value;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Registers

void SA1::log(const char* who, uint32_t address, uint8_t value) {
    if (!logEnabled() || logged >= 400 || !machine) return;
    ++logged;
    auto& s = machine->cpu();
    auto& c = cpu();
    std::fprintf(stderr, "SA1 %s $%x = $%x at S-CPU %x:%x SA-1 %x:%x line %lld\n", who, address, value, s.pbr, s.pc,
                 c.pbr, c.pc, static_cast<long long>(machine->vcounter));
}

uint8_t SA1::readSCPUIO(uint32_t address) {
    if (address == 0x2300)
        return static_cast<uint8_t>(cmeg | cpuNVSW << 4 | chdmaIRQFlag << 5 | cpuIVSW << 6 | cpuIRQFlag << 7);
    return machine->mdr;
}

void SA1::writeSCPUIO(uint32_t address, uint8_t v) {
    log("S-CPU", address, v);
    switch (address) {
    case 0x2200: {
        // Bit 5 going from 1 to 0 releases the reset: execution starts at `crv` in bank 0 with
        // I-RAM write-protected for the SA-1. The test needs the old `sa1RESB`, so it stands
        // before the assignment.
        if (sa1RESB && !(v & 0x20)) {
            auto& c = cpu();
            c.pc = crv;
            c.pbr = c.dbr = 0;
            c.waiting = c.stopped = false;
            ciwp = 0;
        }
        smeg = v & 15;
        sa1NMI = v & 0x10;
        sa1RESB = v & 0x20;
        sa1RDYB = v & 0x40;
        sa1IRQ = v & 0x80;
        // The event is flagged in any case but becomes a request only if enabled; the NMI below
        // works alike.
        if (v & 0x80) {
            sa1IRQFlag = true;
            if (sa1IRQEnable) sa1IRQClear = false;
        }
        if (v & 0x10) {
            sa1NMIFlag = true;
            if (sa1NMIEnable) sa1NMIClear = false;
        }
        return;
    }
    case 0x2201: {
        const bool chdma = v & 0x20, cpuE = v & 0x80;
        // Enabling an interrupt whose flag is already set raises the line at once. The old enable
        // is compared, so the assignments come last.
        if (!chdmaIRQEnable && chdma && chdmaIRQFlag) {
            chdmaIRQClear = false;
            sCPUIRQLine = true;
        }
        if (!cpuIRQEnable && cpuE && cpuIRQFlag) {
            cpuIRQClear = false;
            sCPUIRQLine = true;
        }
        chdmaIRQEnable = chdma;
        cpuIRQEnable = cpuE;
        return;
    }
    case 0x2202:
        chdmaIRQClear = v & 0x20;
        cpuIRQClear = v & 0x80;
        if (chdmaIRQClear) chdmaIRQFlag = false;
        if (cpuIRQClear) cpuIRQFlag = false;
        // Both sources share one line, so it drops only when neither flag is left.
        if (!chdmaIRQFlag && !cpuIRQFlag) sCPUIRQLine = false;
        return;
    case 0x2203: crv = static_cast<uint16_t>((crv & 0xFF00) | v); return;
    case 0x2204: crv = static_cast<uint16_t>((crv & 0x00FF) | v << 8); return;
    case 0x2205: cnv = static_cast<uint16_t>((cnv & 0xFF00) | v); return;
    case 0x2206: cnv = static_cast<uint16_t>((cnv & 0x00FF) | v << 8); return;
    case 0x2207: civ = static_cast<uint16_t>((civ & 0xFF00) | v); return;
    case 0x2208: civ = static_cast<uint16_t>((civ & 0x00FF) | v << 8); return;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
        bank[address - 0x2220] = v & 7;
        bankMode[address - 0x2220] = v & 0x80;
        rebuildROMPages();
        if (machine) machine->buildMemoryMap();
        return;
    case 0x2224: sbm = v & 31; return;
    case 0x2226: swen = v & 0x80; return;
    case 0x2228: bwp = v & 15; return;
    case 0x2229: siwp = v; return;
    default:
        if (address >= 0x2231 && address <= 0x2237) writeShared(address, v);
        return;
    }
}

void SA1::writeShared(uint32_t address, uint8_t v) {
    switch (address) {
    case 0x2231:
        // Clamped so that 8 >> dmaCB gives 8, 4 or 2 bits per pixel and 1 << dmaSize is at most 32
        // tiles per row.
        dmaCB = std::min(v & 3, 2);
        dmaSize = std::min((v >> 2) & 7, 5);
        chdend = v & 0x80;
        if (chdend) bwramDMA = false;
        return;
    case 0x2232: dsa = (dsa & 0xFFFF00) | v; return;
    case 0x2233: dsa = (dsa & 0xFF00FF) | v << 8; return;
    case 0x2234: dsa = (dsa & 0x00FFFF) | v << 16; return;
    case 0x2235: dda = (dda & 0xFFFF00) | v; return;
    case 0x2236:
        dda = (dda & 0xFF00FF) | v << 8;
        // An I-RAM destination fits in the low two bytes, so a transfer to it starts on this
        // write; one to BW-RAM waits for the third byte at $2237. For type 1 conversion nothing is
        // copied yet: the S-CPU is signalled, and its BW-RAM reads do the work.
        if (!dmaEnable) return;
        if (cden && cdsel) {
            bwramDMA = true;
            chdmaIRQFlag = true;
            if (chdmaIRQEnable) {
                chdmaIRQClear = false;
                sCPUIRQLine = true;
            }
        } else if (!cden && dmaDestination == 0) {
            normalDMA();
        }
        return;
    case 0x2237:
        dda = (dda & 0x00FFFF) | v << 16;
        if (dmaEnable && !cden && dmaDestination == 1) normalDMA();
        return;
    default: return;
    }
}

uint8_t SA1::readIO(uint32_t address) {
    switch (address) {
    case 0x2301:
        return static_cast<uint8_t>(smeg | sa1NMIFlag << 4 | dmaIRQFlag << 5 | timerIRQFlag << 6 | sa1IRQFlag << 7);
    case 0x2302:
        // Reading $2302 latches both counters, so the bytes read afterwards from $2303-$2305
        // belong to the same moment.
        syncHV();
        hcr = hcounter >> 2;
        vcr = vcounter;
        return static_cast<uint8_t>(hcr);
    case 0x2303: return static_cast<uint8_t>(hcr >> 8);
    case 0x2304: return static_cast<uint8_t>(vcr);
    case 0x2305: return static_cast<uint8_t>(vcr >> 8);
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
        return static_cast<uint8_t>(mr >> (8 * (address - 0x2306)));
    case 0x230B: return overflow ? 0x80 : 0;
    case 0x230C: return static_cast<uint8_t>(bitWindow() >> vbit);
    case 0x230D: {
        const uint8_t v = static_cast<uint8_t>(bitWindow() >> (vbit + 8));
        // With `hl` set, reading the high byte moves on to the next field, so the low byte must be
        // read first.
        if (hl) advanceBits(vb);
        return v;
    }
    default: return 0xFF;
    }
}

void SA1::writeIO(uint32_t address, uint8_t v) {
    log("SA-1 ", address, v);
    switch (address) {
    case 0x2209:
        cmeg = v & 15;
        cpuNVSW = v & 0x10;
        cpuIVSW = v & 0x40;
        cpuIRQ = v & 0x80;
        if (cpuIRQ) {
            cpuIRQFlag = true;
            if (cpuIRQEnable) {
                cpuIRQClear = false;
                sCPUIRQLine = true;
            }
        }
        return;
    case 0x220A: {
        const bool nmi = v & 0x10, dma = v & 0x20, timer = v & 0x40, irq = v & 0x80;
        if (!sa1NMIEnable && nmi && sa1NMIFlag) sa1NMIClear = false;
        if (!dmaIRQEnable && dma && dmaIRQFlag) dmaIRQClear = false;
        if (!timerIRQEnable && timer && timerIRQFlag) timerIRQClear = false;
        if (!sa1IRQEnable && irq && sa1IRQFlag) sa1IRQClear = false;
        sa1NMIEnable = nmi;
        dmaIRQEnable = dma;
        timerIRQEnable = timer;
        sa1IRQEnable = irq;
        return;
    }
    case 0x220B:
        // Acknowledge: each set bit clears its source; a clear bit leaves its source
        // alone (it must not re-arm an interrupt that is not pending).
        if (v & 0x10) {
            sa1NMIClear = true;
            sa1NMIFlag = false;
        }
        if (v & 0x20) {
            dmaIRQClear = true;
            dmaIRQFlag = false;
        }
        if (v & 0x40) {
            timerIRQClear = true;
            timerIRQFlag = false;
        }
        if (v & 0x80) {
            sa1IRQClear = true;
            sa1IRQFlag = false;
        }
        return;
    case 0x220C: snv = static_cast<uint16_t>((snv & 0xFF00) | v); return;
    case 0x220D: snv = static_cast<uint16_t>((snv & 0x00FF) | v << 8); return;
    case 0x220E: siv = static_cast<uint16_t>((siv & 0xFF00) | v); return;
    case 0x220F: siv = static_cast<uint16_t>((siv & 0x00FF) | v << 8); return;
    case 0x2210:
        // Time passed so far must be counted under the old line length before `hvselb` changes.
        syncHV();
        hen = v & 1;
        ven = v & 2;
        hvselb = v & 0x80;
        return;
    case 0x2211:
        // Without this the clocks before the reset would be added to the fresh counters later.
        syncHV();
        hcounter = vcounter = 0;
        return;
    case 0x2212: hcnt = (hcnt & 0xFF00) | v; return;
    case 0x2213: hcnt = (hcnt & 0x00FF) | v << 8; return;
    case 0x2214: vcnt = (vcnt & 0xFF00) | v; return;
    case 0x2215: vcnt = (vcnt & 0x00FF) | v << 8; return;
    case 0x2225:
        cbm = v & 0x7F;
        sw46 = v & 0x80;
        return;
    case 0x2227: cwen = v & 0x80; return;
    case 0x222A: ciwp = v; return;
    case 0x2230:
        dmaSource = v & 3;
        dmaDestination = (v >> 2) & 1;
        cdsel = v & 0x10;
        cden = v & 0x20;
        dmaPriority = v & 0x40;
        dmaEnable = v & 0x80;
        if (!dmaEnable) dmaLine = 0;
        return;
    case 0x2238: dtc = (dtc & 0xFF00) | v; return;
    case 0x2239: dtc = (dtc & 0x00FF) | v << 8; return;
    case 0x223F: bbf = v & 0x80; return;
    case 0x2250:
        md = v & 1;
        acm = v & 2;
        if (acm) mr = 0;
        return;
    case 0x2251: ma = static_cast<uint16_t>((ma & 0xFF00) | v); return;
    case 0x2252: ma = static_cast<uint16_t>((ma & 0x00FF) | v << 8); return;
    case 0x2253: mb = static_cast<uint16_t>((mb & 0xFF00) | v); return;
    case 0x2254:
        // The high byte of `mb` starts the calculation, so `ma` and the low byte must be in place.
        mb = static_cast<uint16_t>((mb & 0x00FF) | v << 8);
        arithmetic();
        return;
    case 0x2258:
        // A length of 0 stands for 16. With `hl` clear, each write here skips that many bits at
        // once; with it set, the skip happens on reading $230D.
        vb = (v & 15) ? (v & 15) : 16;
        hl = v & 0x80;
        if (!hl) advanceBits(vb);
        return;
    case 0x2259: va = (va & 0xFFFF00) | v; return;
    case 0x225A: va = (va & 0xFF00FF) | v << 8; return;
    case 0x225B:
        va = (va & 0x00FFFF) | v << 16;
        vbit = 0;
        return;
    default:
        if (address >= 0x2231 && address <= 0x2237) {
            writeShared(address, v);
        } else if (address >= 0x2240 && address <= 0x224F) {
            brf[address - 0x2240] = v;
            // Each half of `brf` holds eight pixels; the write to its last byte converts a line.
            if ((address == 0x2247 || address == 0x224F) && dmaEnable && cden && !cdsel) characterConversion2();
        }
        return;
    }
}

// ---------------------------------------------------------------------------------
// Data engines

void SA1::normalDMA() {
    enum { fromROM = 0, fromBWRAM = 1, fromIRAM = 2 };
    // Sampled once: the S-CPU does not move while this loop runs, so contention is the same for
    // each byte.
    const Region busy = machine ? sCPURegionOf(machine->busAddress & 0xFFFFFF) : Region::none;
    // `dtc` ends at 0 and both addresses end past the last byte. Source and destination pairs
    // without a branch only count down, with no copy and no time.
    while (dtc > 0) {
        const int64_t source = dsa, destination = dda;
        dsa = (dsa + 1) & 0xFFFFFF;
        dda = (dda + 1) & 0xFFFFFF;
        dtc -= 1;
        if (dmaSource == fromROM && dmaDestination == 0) {
            charge(2 + (busy == Region::rom ? 2 : 0) + (busy == Region::iram ? 4 : 0));
            iram[destination & 0x7FF] = romByte(static_cast<uint32_t>(source));
        } else if (dmaSource == fromROM && dmaDestination == 1) {
            charge(4 + (busy == Region::bwram ? 4 : 0));
            if (bwramSize >= 1) bwram[destination & bwramMask] = romByte(static_cast<uint32_t>(source));
        } else if (dmaSource == fromBWRAM && dmaDestination == 0) {
            charge(4 + (busy == Region::bwram ? 4 : 0) + (busy == Region::iram ? 2 : 0));
            iram[destination & 0x7FF] = bwramByte(source);
        } else if (dmaSource == fromIRAM && dmaDestination == 1) {
            charge(4 + (busy == Region::bwram ? 4 : 0) + (busy == Region::iram ? 2 : 0));
            if (bwramSize >= 1) bwram[destination & bwramMask] = iram[source & 0x7FF];
        }
    }
    dmaIRQFlag = true;
    if (dmaIRQEnable) dmaIRQClear = false;
}

// Converts a whole tile when its first byte is read and serves the remaining bytes from the I-RAM
// buffer at `dda`, so the S-CPU has to read each tile from its start.
uint8_t SA1::characterConversion1(int64_t address) {
    const int c = static_cast<int>(dmaCB);
    const int bits = 8 >> c;
    const int64_t size = 8 * bits;
    const int64_t off = address & (size - 1);
    if (off != 0 || bwramSize < 1) return iram[(dda + off) & 0x7FF];
    // The distance from `dsa` divided by the tile size gives the tile number. At 4 bits per pixel
    // (`dmaCB` 1) and 8 tiles per row (`dmaSize` 3), distance 320 is tile 10, hence row 1, column
    // 2; a bitmap line is 32 bytes, so the source is dsa + 256 + 8.
    const int64_t n = ((address - dsa) & bwramMask) >> (6 - c);
    const int64_t line = (int64_t{1} << dmaSize) * bits;
    const int64_t row = n >> dmaSize, column = n & ((int64_t{1} << dmaSize) - 1);
    int64_t source = dsa + row * 8 * line + column * bits;
    for (int y = 0; y < 8; ++y) {
        uint64_t packed = 0;
        for (int i = 0; i < bits; ++i) packed |= uint64_t{bwram[(source + i) & bwramMask]} << (8 * i);
        for (int k = 0; k < bits; ++k) {
            uint8_t plane = 0;
            // The leftmost pixel goes to bit 7. Planes are stored in pairs, 16 bytes per pair:
            // plane 3 of row 2 lands at offset 4 + 1 + 16 = 21.
            for (int p = 0; p < 8; ++p) plane |= static_cast<uint8_t>(((packed >> (p * bits + k)) & 1) << (7 - p));
            iram[(dda + 2 * y + (k & 1) + 16 * (k >> 1)) & 0x7FF] = plane;
        }
        source += line;
    }
    return iram[dda & 0x7FF];
}

void SA1::characterConversion2() {
    const int c = static_cast<int>(dmaCB);
    const int bits = 8 >> c;
    const int64_t line = dmaLine;
    const int first = (line & 1) ? 8 : 0;
    const int64_t base = (dda & ~((int64_t{1} << (7 - c)) - 1)) + (line & 7) * 2 + (line & 8) * bits;
    for (int k = 0; k < bits; ++k) {
        uint8_t plane = 0;
        for (int p = 0; p < 8; ++p) plane |= static_cast<uint8_t>(((brf[first + p] >> k) & 1) << (7 - p));
        iram[(base + (k & 1) + 16 * (k >> 1)) & 0x7FF] = plane;
    }
    dmaLine = (line + 1) & 15;
}

void SA1::arithmetic() {
    const int64_t a = static_cast<int16_t>(ma), b = static_cast<int16_t>(mb);
    if (acm) {
        // Signed products accumulate in 40 bits, and `overflow` takes bit 40 of the sum before it
        // is cut. `ma` is kept, so a series can reuse one factor.
        const uint64_t sum = mr + static_cast<uint64_t>(a * b);
        overflow = (sum >> 40) & 1;
        mr = sum & 0xFF'FFFF'FFFF;
        mb = 0;
    } else if (md) {
        // The divisor is unsigned and the remainder is made non-negative, which rounds the
        // quotient down: -7 / 2 gives quotient -4 and remainder 1, stored as $0001FFFC. Division
        // by zero yields 0.
        const int64_t divisor = mb;
        if (divisor == 0) {
            mr = 0;
        } else {
            const int64_t r = ((a % divisor) + divisor) % divisor;
            const int64_t q = (a - r) / divisor;
            mr = static_cast<uint64_t>(q & 0xFFFF) | static_cast<uint64_t>(r & 0xFFFF) << 16;
        }
        ma = mb = 0;
    } else {
        mr = static_cast<uint32_t>(a * b);
        mb = 0;
    }
}

// Three bytes are enough: up to 7 skipped bits plus a 16-bit field make 23.
uint32_t SA1::bitWindow() const {
    const uint32_t a = static_cast<uint32_t>(va);
    return peek(a) | peek((a + 1) & 0xFFFFFF) << 8 | peek((a + 2) & 0xFFFFFF) << 16;
}

void SA1::advanceBits(int64_t bits) {
    vbit += bits;
    va = (va + (vbit >> 3)) & 0xFFFFFF;
    vbit &= 7;
}

// ---------------------------------------------------------------------------------
// Save state

void SA1::saveState(StateWriter& w) {
    cpu().saveState(w);
    w.raw(iram.data(), iram.size());
    // `hvSyncedAt` is not saved, so the counters must be current here; loadState sets it equal to
    // `time`.
    syncHV();
    w.integer(time);
    w.boolean(sCPUIRQLine);
    w.u8(mdr);
    w.integer(hcounter);
    w.integer(vcounter);
    w.boolean(hardwareInterruptPending);
    w.u16(pendingVector);
    w.boolean(vectorLatched);
    w.u16(latchedVector);
    w.boolean(bwramDMA);
    w.integer(dmaLine);
    for (bool b : {sa1IRQ, sa1RDYB, sa1RESB, sa1NMI}) w.boolean(b);
    w.u8(smeg);
    for (bool b : {cpuIRQEnable, chdmaIRQEnable, cpuIRQClear, chdmaIRQClear}) w.boolean(b);
    for (uint16_t v : {crv, cnv, civ}) w.u16(v);
    for (bool b : {cpuIRQ, cpuIVSW, cpuNVSW}) w.boolean(b);
    w.u8(cmeg);
    for (bool b : {sa1IRQEnable, timerIRQEnable, dmaIRQEnable, sa1NMIEnable, sa1IRQClear, timerIRQClear, dmaIRQClear,
                   sa1NMIClear})
        w.boolean(b);
    w.u16(snv);
    w.u16(siv);
    for (bool b : {hvselb, ven, hen}) w.boolean(b);
    w.integer(hcnt);
    w.integer(vcnt);
    for (int i = 0; i < 4; ++i) {
        w.boolean(bankMode[i]);
        w.integer(bank[i]);
    }
    w.integer(sbm);
    w.boolean(sw46);
    w.integer(cbm);
    w.boolean(swen);
    w.boolean(cwen);
    w.integer(bwp);
    w.u8(siwp);
    w.u8(ciwp);
    for (bool b : {dmaEnable, dmaPriority, cden, cdsel}) w.boolean(b);
    w.integer(dmaDestination);
    w.integer(dmaSource);
    w.boolean(chdend);
    for (int64_t v : {dmaSize, dmaCB, dsa, dda, dtc}) w.integer(v);
    w.boolean(bbf);
    w.array(std::span<const uint8_t>(brf));
    w.boolean(acm);
    w.boolean(md);
    w.u16(ma);
    w.u16(mb);
    w.boolean(hl);
    for (int64_t v : {vb, va, vbit}) w.integer(v);
    for (bool b : {cpuIRQFlag, chdmaIRQFlag, sa1IRQFlag, timerIRQFlag, dmaIRQFlag, sa1NMIFlag}) w.boolean(b);
    w.integer(hcr);
    w.integer(vcr);
    w.integer(static_cast<int64_t>(mr));
    w.boolean(overflow);
}

void SA1::loadState(StateReader& r, int64_t machineClock) {
    cpu().loadState(r);
    r.raw(iram.data(), static_cast<int64_t>(iram.size()));
    time = r.integer();
    hvSyncedAt = time;
    sCPUIRQLine = r.boolean();
    mdr = r.u8();
    hcounter = r.integer();
    vcounter = r.integer();
    hardwareInterruptPending = r.boolean();
    pendingVector = r.u16();
    vectorLatched = r.boolean();
    latchedVector = r.u16();
    bwramDMA = r.boolean();
    dmaLine = r.integer() & 15;
    for (bool* b : {&sa1IRQ, &sa1RDYB, &sa1RESB, &sa1NMI}) *b = r.boolean();
    smeg = r.u8() & 15;
    for (bool* b : {&cpuIRQEnable, &chdmaIRQEnable, &cpuIRQClear, &chdmaIRQClear}) *b = r.boolean();
    for (uint16_t* v : {&crv, &cnv, &civ}) *v = r.u16();
    for (bool* b : {&cpuIRQ, &cpuIVSW, &cpuNVSW}) *b = r.boolean();
    cmeg = r.u8() & 15;
    for (bool* b : {&sa1IRQEnable, &timerIRQEnable, &dmaIRQEnable, &sa1NMIEnable, &sa1IRQClear, &timerIRQClear,
                    &dmaIRQClear, &sa1NMIClear})
        *b = r.boolean();
    snv = r.u16();
    siv = r.u16();
    for (bool* b : {&hvselb, &ven, &hen}) *b = r.boolean();
    hcnt = r.integer() & 0xFFFF;
    vcnt = r.integer() & 0xFFFF;
    for (int i = 0; i < 4; ++i) {
        bankMode[i] = r.boolean();
        bank[i] = r.integer() & 7;
    }
    // Rebuilt only after all four banks are restored; this also drops read blocks that belong to
    // the earlier state.
    rebuildROMPages();
    sbm = r.integer() & 31;
    sw46 = r.boolean();
    cbm = r.integer() & 127;
    swen = r.boolean();
    cwen = r.boolean();
    bwp = r.integer() & 15;
    siwp = r.u8();
    ciwp = r.u8();
    for (bool* b : {&dmaEnable, &dmaPriority, &cden, &cdsel}) *b = r.boolean();
    dmaDestination = r.integer() & 1;
    dmaSource = r.integer() & 3;
    chdend = r.boolean();
    // Clamped like the writes to $2231, since these values become shift counts in the conversions.
    dmaSize = std::clamp<int64_t>(r.integer(), 0, 5);
    dmaCB = std::clamp<int64_t>(r.integer(), 0, 2);
    dsa = r.integer() & 0xFFFFFF;
    dda = r.integer() & 0xFFFFFF;
    dtc = r.integer() & 0xFFFF;
    bbf = r.boolean();
    auto registers = r.array<uint8_t>();
    if (registers.size() == brf.size()) std::copy(registers.begin(), registers.end(), brf.begin());
    else r.fail();
    acm = r.boolean();
    md = r.boolean();
    ma = r.u16();
    mb = r.u16();
    hl = r.boolean();
    vb = r.integer();
    va = r.integer() & 0xFFFFFF;
    vbit = r.integer() & 7;
    for (bool* b : {&cpuIRQFlag, &chdmaIRQFlag, &sa1IRQFlag, &timerIRQFlag, &dmaIRQFlag, &sa1NMIFlag}) *b = r.boolean();
    hcr = r.integer() & 0xFFFF;
    vcr = r.integer() & 0xFFFF;
    mr = static_cast<uint64_t>(r.integer()) & 0xFF'FFFF'FFFF;
    overflow = r.boolean();
    // The H counter moves in 2-clock steps from 0: an odd one cannot be saved.
    if (vb < 1 || vb > 16 || hcounter < 0 || hcounter >= 2048 || (hcounter & 1) || vcounter < 0 || vcounter >= 512)
        r.fail();
    // The SA-1 catches up at every S-CPU instruction end: a time far behind would run for
    // hours; far ahead, past the longest DMA, it would never run again.
    if (time < machineClock - frameClocks || time > machineClock + longestDMA + frameClocks) r.fail();
}

}  // namespace vantile::snes
