/*
 * Interprets the GSU processor together with its ROM and RAM buffers, opcode cache, pixel caches
 * and S-CPU registers. The S-CPU starts it through writeIO(), and run() then executes instructions
 * until the chip stops or its own time, kept in 65536ths of a master clock, reaches the target.
 * While the chip is granted both buses, instructions run directly; otherwise each one runs as a
 * transaction that is rolled back if it touches a bus it does not hold, and is repeated after the
 * grant. Clock costs pass through the buffer countdowns before they move time.
 */
#include "systems/snes/coprocessors/SuperFX.hpp"
#include "systems/snes/coprocessors/ChipTime.hpp"

#include <algorithm>

#include "systems/snes/SNESMachine.hpp"

namespace vantile::snes {

SuperFX::SuperFX(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize)
    : machine(machine), rom(rom), romSize(romSize), romMask(0), ram(ram), ramSize(ramSize),
      ramMask(ramSize > 0 ? ramSize - 1 : 0) {
    if (romSize >= 2) {
        // Rounds the size up to a power of two: a ROM of 0x180000 bytes gets the mask 0x1FFFFF,
        // and mirror() then folds addresses that lie past the real end. The RAM mask has no such
        // rounding, so it covers the RAM exactly when ramSize is a power of two.
        int64_t p = 1;
        while (p < romSize) p <<= 1;
        romMask = p - 1;
    }
    // The page table needs a ROM of whole 4 KiB pages, since a pointer to a partial last page
    // would let reads run past the end. Without the table, read() mirrors the address byte by
    // byte.
    if (romSize >= 4096 && romSize % 4096 == 0) {
        romPages.resize(0x600);
        for (uint32_t page = 0; page < 0x600; ++page) {
            const int64_t bank = page >> 4, offset = int64_t{page & 15} << 12;
            // Banks 0x00-0x3F hold 32 KiB each, seen in both halves of the bank; banks 0x40-0x5F
            // are linear 64 KiB. Bank 0x01 at 0x9000 is thus ROM offset 0x8000 + 0x1000.
            romPages[page] = rom + (bank <= 0x3F ? Cartridge::mirror(bank * 0x8000 + (offset & 0x7FFF), romSize)
                                                 : Cartridge::mirror((bank << 16 | offset) & romMask, romSize));
        }
    }
}

int64_t SuperFX::machineTime() const { return machine ? machine->clock * 65536 : 0; }

void SuperFX::busChanged() {
    if (machine) machine->superFXBusChanged();
}

void SuperFX::power() {
    r.fill(0);
    r14Modified = r15Modified = false;
    sfr = 0;
    pbr = rombr = rambr = 0;
    cbr = 0;
    scbr = 0;
    scmrHeight = scmrMode = 0;
    scmrRON = scmrRAN = false;
    colr = 0;
    porObj = porFreezeHigh = porHighNibble = porDither = porTransparent = false;
    bramr = false;
    cfgrIRQ = cfgrMS0 = clsr = false;
    ramaddr = 0;
    sreg = dreg = 0;
    romcl = ramcl = 0;
    romdr = ramdr = 0;
    ramar = 0;
    cacheBuffer.fill(0);
    cacheValid = 0;
    // A plotted row's key is at most 0x1FFF, so 0xFFFF matches none and the first plot opens a
    // fresh row.
    pixelOffset = {0xFFFF, 0xFFFF};
    pixelPending = {0, 0};
    irqLine = false;
    stalled = false;
    credit = 0;
    checking = refused = false;
    // Opcode 0x01 does nothing; it fills the one-byte pipeline so that the first step can fetch
    // the real first opcode behind it.
    pipeline = 0x01;
    time = machineTime();
}

// ---- the GSU's bus

uint8_t SuperFX::read(uint32_t address) {
    address &= 0xFFFFFF;
    const uint32_t bank = address >> 16;
    // Refuses an access only inside a transaction and without the grant for that bus. The first
    // refusal fixes the time and the chip clocks already spent; the instruction then runs on with
    // zeros, which is harmless because everything it did is rolled back.
    auto refuse = [&](bool onROM) {
        if (!checking || (onROM ? scmrRON : scmrRAN)) return false;
        if (!refused) {
            refused = true;
            refusedOnROM = onROM;
            refusedAt = time;
            refusedSpent = (startCredit - credit) + (time - startTime) / masterPerChipClock;
        }
        return true;
    };
    if (bank <= 0x5F && !romPages.empty()) {
        if (refuse(true)) return 0;
        return romPages[address >> 12][address & 0xFFF];
    }
    if (bank <= 0x3F) {
        if (refuse(true) || romSize <= 0) return 0;
        return rom[Cartridge::mirror(int64_t{bank & 0x3F} * 0x8000 + (address & 0x7FFF), romSize)];
    }
    if (bank <= 0x5F) {
        if (refuse(true) || romSize <= 0) return 0;
        return rom[Cartridge::mirror(address & romMask, romSize)];
    }
    if (bank == 0x70 || bank == 0x71) {
        if (refuse(false) || ramSize <= 0) return 0;
        return ram[address & ramMask];
    }
    return 0;
}

void SuperFX::write(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    const uint32_t bank = address >> 16;
    if (bank != 0x70 && bank != 0x71) return;
    if (checking && !scmrRAN) {
        if (!refused) {
            refused = true;
            refusedOnROM = false;
            refusedAt = time;
            refusedSpent = (startCredit - credit) + (time - startTime) / masterPerChipClock;
        }
        return;
    }
    if (ramSize <= 0) return;
    const int64_t at = address & ramMask;
    // The old byte is logged before it is overwritten, because a later access of the same
    // instruction may still be refused and the store must then be undone.
    if (checking && undoCount < 64) {
        undoAddress[static_cast<size_t>(undoCount)] = at;
        undoData[static_cast<size_t>(undoCount)] = ram[at];
        ++undoCount;
    }
    ram[at] = value;
}

// ---- cycles and buffers

void SuperFX::romBufferDone() {
    // The address is formed from rombr and r14 as they stand when the fetch completes, not when it
    // was started. Code that changes rombr must therefore finish a pending fetch first.
    sfr &= static_cast<uint16_t>(~bitR);
    romdr = read(static_cast<uint32_t>(rombr) << 16 | r[14]);
}

void SuperFX::ramBufferDone() { write(0x700000 + (static_cast<uint32_t>(rambr) << 16 | ramar), ramdr); }

// Lets both buffers count down, then pays the c clocks. Clocks in credit were already spent by a
// refused attempt and do not move time again: with c = 6 and credit = 4, time advances by two chip
// clocks.
void SuperFX::chargeBuffers(int64_t c) {
    if (romcl > 0) {
        romcl = std::max<int64_t>(romcl - c, 0);
        if (romcl == 0) romBufferDone();
    }
    if (ramcl > 0) {
        ramcl = std::max<int64_t>(ramcl - c, 0);
        if (ramcl == 0) ramBufferDone();
    }
    const int64_t u = std::min(c, credit);
    credit -= u;
    time += (c - u) * masterPerChipClock;
}

// Waits for the pending ROM fetch by paying its remaining clocks. The RAM buffer counts down
// during the same wait, because the two run side by side; syncRAMBuffer() is the mirror image.
void SuperFX::syncROMBuffer() {
    if (romcl == 0) return;
    const int64_t n = romcl;
    romcl = 0;
    romBufferDone();
    if (ramcl > 0) {
        ramcl = std::max<int64_t>(ramcl - n, 0);
        if (ramcl == 0) ramBufferDone();
    }
    const int64_t u = std::min(n, credit);
    credit -= u;
    time += (n - u) * masterPerChipClock;
}

void SuperFX::syncRAMBuffer() {
    if (ramcl == 0) return;
    const int64_t n = ramcl;
    ramcl = 0;
    ramBufferDone();
    if (romcl > 0) {
        romcl = std::max<int64_t>(romcl - n, 0);
        if (romcl == 0) romBufferDone();
    }
    const int64_t u = std::min(n, credit);
    credit -= u;
    time += (n - u) * masterPerChipClock;
}

uint8_t SuperFX::readOpcodeSlow(uint16_t address) {
    // The subtraction wraps at 16 bits, so an address below cbr becomes a large offset and counts
    // as outside the 512-byte cache window.
    const uint16_t offset = static_cast<uint16_t>(address - cbr);
    if (offset >= 512) {
        // An uncached fetch needs the same bus as the buffer, so a pending RAM store or ROM fetch
        // on that bus has to finish first.
        if (pbr > 0x5F) {
            if (ramcl != 0) syncRAMBuffer();
        } else if (romcl != 0) {
            syncROMBuffer();
        }
        charge(fast());
        // From ROM with the bus the GSU's: straight from the page.
        if (pbr <= 0x5F && !checking && !romPages.empty())
            return romPages[static_cast<uint32_t>(pbr) << 4 | address >> 12][address & 0xFFF];
        return read(static_cast<uint32_t>(pbr) << 16 | address);
    }
    const int line = offset >> 4;
    if (!((cacheValid >> line) & 1)) {
        const uint16_t base = static_cast<uint16_t>(((offset & 0x1F0) + cbr) & 0xFFF0);
        for (int i = 0; i < 16; ++i) {
            charge(fast());
            cacheBuffer[static_cast<size_t>((offset & 0x1F0) + i)] =
                read(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(base + i));
        }
        // The line becomes valid after its last byte. A refused fill gets the old cacheValid back
        // from the snapshot, so the bytes left in cacheBuffer are fetched again rather than used.
        cacheValid |= 1u << line;
        return cacheBuffer[offset];
    }
    charge(clsr ? 1 : 2);
    return cacheBuffer[offset];
}

// Takes the operand from the pipeline and refills it with the following byte. r15 is raised
// directly, without r15Modified, so step() still adds its own increment at the end of the
// instruction.
[[gnu::always_inline]] inline uint8_t SuperFX::immediate() {
    const uint8_t v = pipeline;
    ++r[15];
    pipeline = readOpcode(r[15]);
    return v;
}

// ---- execution

void SuperFX::executeOne() { step(); }

// The byte after an instruction is fetched before that instruction executes. A jump therefore does
// not discard it: the byte behind the jump runs once as the next opcode, while the pipeline is
// refilled from the new address.
[[gnu::always_inline]] inline void SuperFX::step() {
    const uint8_t op = pipeline;
    pipeline = readOpcode(r[15]);
    r15Modified = false;
    instruction(op);
    // Writing r14 starts a ROM fetch that completes in the background; bitR stays set until
    // romBufferDone() has filled romdr.
    if (r14Modified) {
        r14Modified = false;
        sfr |= bitR;
        romcl = fast();
    }
    // A jump has already placed the exact next address in r15, so adding one would skip a byte.
    if (!r15Modified) ++r[15];
    else r15Modified = false;
}

// Runs one instruction so that it either completes or leaves no trace. Registers, buffers, cache
// valid bits and pixel caches return from the snapshot, RAM returns from the undo log, and the
// chip is left stalled on the refused bus. A new member that an instruction can change must join
// the snapshot too.
void SuperFX::executeAsTransaction() {
    snapshot = {sfr, pbr, rombr, rambr, cbr, colr, porObj, porFreezeHigh, porHighNibble, porDither, porTransparent,
                pipeline, ramaddr, sreg, dreg, r14Modified, r15Modified, romcl, ramcl, romdr, ramdr, ramar,
                cacheValid, pixelOffset[0], pixelOffset[1], pixelPending[0], pixelPending[1], irqLine};
    snapshotRegisters = r;
    snapshotPixels = pixelData;
    startTime = time;
    startCredit = credit;
    undoCount = 0;
    checking = true;
    refused = false;
    executeOne();
    checking = false;
    if (!refused) return;
    // Undoing from newest to oldest matters when one address was written twice: the oldest logged
    // byte is put back last and remains.
    for (int64_t i = undoCount - 1; i >= 0; --i) ram[undoAddress[static_cast<size_t>(i)]] = undoData[static_cast<size_t>(i)];
    const bool wasRunning = sfr & bitG;
    const Snapshot& s = snapshot;
    sfr = s.sfr;
    pbr = s.pbr;
    rombr = s.rombr;
    rambr = s.rambr;
    cbr = s.cbr;
    colr = s.colr;
    porObj = s.porObj;
    porFreezeHigh = s.porFreezeHigh;
    porHighNibble = s.porHighNibble;
    porDither = s.porDither;
    porTransparent = s.porTransparent;
    pipeline = s.pipeline;
    ramaddr = s.ramaddr;
    sreg = s.sreg;
    dreg = s.dreg;
    r14Modified = s.r14Modified;
    r15Modified = s.r15Modified;
    romcl = s.romcl;
    ramcl = s.ramcl;
    romdr = s.romdr;
    ramdr = s.ramdr;
    ramar = s.ramar;
    cacheValid = s.cacheValid;
    pixelOffset = {s.pixelOffset0, s.pixelOffset1};
    pixelPending = {s.pixelPending0, s.pixelPending1};
    irqLine = s.irqLine;
    r = snapshotRegisters;
    pixelData = snapshotPixels;
    // A refused fetch reads as 0, which executes as stop and clears bitG. Restoring sfr sets it
    // again, so the machine has to be told of the second change as well.
    if (static_cast<bool>(sfr & bitG) != wasRunning) busChanged();
    stalled = true;
    stalledOnROM = refusedOnROM;
    stalledAt = stalledEnd = refusedAt;
    // The clocks spent before the refusal are kept aside and become credit on the retry, so the
    // repeated part of the instruction is not charged twice.
    stalledSpent = refusedSpent;
    credit = 0;
    time = refusedAt;
}

void SuperFX::run(int64_t until) {
    const int64_t target = until * 65536;
    if (time >= target) return;
    while ((sfr & bitG) && time < target) {
        if (stalled) {
            // With the bus still withheld the chip just lets time pass up to the target.
            if (!(stalledOnROM ? scmrRON : scmrRAN)) {
                time = target;
                return;
            }
            const int64_t d = std::max<int64_t>(stalledEnd - stalledAt, 0);
            const int64_t step = 6 * masterPerChipClock;
            // Execution resumes on a grid of six chip clocks counted from the stall: a wait of 13
            // chip clocks is rounded up to 18.
            time = stalledAt + (d + step - 1) / step * step;
            credit = stalledSpent;
            stalled = false;
        } else if (scmrRON && scmrRAN) {
            // Only the S-CPU changes SCMR and only a refused transaction stalls: neither
            // can happen inside this loop.
            do step();
            while ((sfr & bitG) && time < target);
        } else {
            executeAsTransaction();
        }
    }
    // Once stopped, the chip completes its pending buffer accesses. They overlap, so the longer of
    // the two countdowns is added rather than their sum. An idle chip then moves to the target, so
    // a later start does not run through the idle period.
    if (!(sfr & bitG)) {
        stalled = false;
        credit = 0;
        if (romcl > 0) {
            const int64_t n = std::max(romcl, ramcl);
            romcl = 0;
            romBufferDone();
            if (ramcl > 0) {
                ramcl = 0;
                ramBufferDone();
            }
            time += n * masterPerChipClock;
        } else if (ramcl > 0) {
            const int64_t n = ramcl;
            ramcl = 0;
            ramBufferDone();
            time += n * masterPerChipClock;
        }
        if (time < target) time = target;
    }
}

// Steps until the next opcode is a stop and returns that moment in whole master clocks, leaving
// the stop itself unexecuted; -1 means the target came first. It uses no transactions, so bus
// grants are not tested here and both buses must be available to the chip.
int64_t SuperFX::runAhead(int64_t until) {
    const int64_t target = until * 65536;
    while (time < target) {
        if (pipeline == 0x00) return time >> 16;
        step();
    }
    return -1;
}

[[gnu::noinline]] void SuperFX::stop() {
    if (!cfgrIRQ) {
        sfr |= bitIRQ;
        irqLine = true;
    }
    // The byte fetched behind the stop is replaced by the opcode that does nothing, so a restart
    // does not execute it.
    pipeline = 0x01;
    // The mask clears bits 5, 8, 9 and 12, which are the run flag and the prefix flags, and leaves
    // the arithmetic flags and the interrupt bit for the S-CPU to read.
    sfr &= 0xECDF;
    sreg = dreg = 0;
    busChanged();
}

// Prefixes last for one instruction. Those opcodes that only set a prefix return from
// instruction() early and so skip this reset, as do the branches.
void SuperFX::resetPrefix() {
    sfr &= static_cast<uint16_t>(~(bitALT1 | bitALT2 | bitB));
    sreg = dreg = 0;
}

void SuperFX::setSZ(uint16_t v) {
    sfr = static_cast<uint16_t>((sfr & ~(bitS | bitZ)) | ((v & 0x8000) ? bitS : 0) | (v == 0 ? bitZ : 0));
}

// Register writes that may hit r14 or r15 have to come through here; a direct store would neither
// start the ROM fetch nor stop step() from adding one to a jump target.
void SuperFX::setReg(int n, uint16_t v) {
    r[static_cast<size_t>(n)] = v;
    if (n == 14) r14Modified = true;
    if (n == 15) r15Modified = true;
}

void SuperFX::setDreg(uint16_t v) { setReg(static_cast<int>(dreg), v); }

uint8_t SuperFX::loadByte(uint16_t a) {
    // A store may still be waiting in the buffer, and without this wait a load from the same
    // address would return the old byte.
    syncRAMBuffer();
    return read(0x700000 + (static_cast<uint32_t>(rambr) << 16) + a);
}

uint16_t SuperFX::loadWord(uint16_t a) {
    const uint8_t lo = loadByte(a);
    // The second byte comes from the other half of the aligned pair, not from a + 1: a word at
    // 0x1001 has its low byte at 0x1001 and its high byte at 0x1000.
    const uint8_t hi = loadByte(a ^ 1);
    return static_cast<uint16_t>(lo | (hi << 8));
}

// The buffer holds a single byte, so a second store waits for the first. The new byte reaches RAM
// when ramcl has counted down, while the following instructions already run.
void SuperFX::storeByte(uint16_t a, uint8_t v) {
    syncRAMBuffer();
    ramar = a;
    ramdr = v;
    ramcl = fast();
}

void SuperFX::storeWord(uint16_t a, uint16_t v) {
    storeByte(a, static_cast<uint8_t>(v));
    storeByte(a ^ 1, static_cast<uint8_t>(v >> 8));
}

void SuperFX::setColor(uint8_t v) {
    // The high nibble option wins over the freeze option. With colr = 0x35 and v = 0xA7 the first
    // gives 0x3A and the second 0x37.
    if (porHighNibble) colr = static_cast<uint8_t>((colr & 0xF0) | ((v >> 4) & 0xF));
    else if (porFreezeHigh) colr = static_cast<uint8_t>((colr & 0xF0) | (v & 0xF));
    else colr = v;
}

[[gnu::always_inline]] inline void SuperFX::instruction(uint8_t op) {
    const bool alt1 = sfr & bitALT1, alt2 = sfr & bitALT2, withB = sfr & bitB;
    const int n = op & 15;
    const uint16_t sr = r[static_cast<size_t>(sreg)];
    auto flag = [&](uint16_t bit, bool on) { sfr = static_cast<uint16_t>(on ? (sfr | bit) : (sfr & ~bit)); };
    auto cy = [&] { return (sfr & bitCY) ? 1 : 0; };
    if (op >= 0x05 && op <= 0x0F) {
        // After the operand is taken, r15 is two past the branch opcode, and the signed offset
        // counts from there: a branch at 0x8000 with offset -2 returns to itself.
        const int8_t e = static_cast<int8_t>(immediate());
        const bool s = sfr & bitS, ov = sfr & bitOV, z = sfr & bitZ, c = sfr & bitCY;
        bool taken = false;
        switch (op) {
        case 0x05: taken = true; break;
        case 0x06: taken = s == ov; break;
        case 0x07: taken = s != ov; break;
        case 0x08: taken = !z; break;
        case 0x09: taken = z; break;
        case 0x0A: taken = !s; break;
        case 0x0B: taken = s; break;
        case 0x0C: taken = !c; break;
        case 0x0D: taken = c; break;
        case 0x0E: taken = !ov; break;
        case 0x0F: taken = ov; break;
        }
        if (taken) setReg(15, static_cast<uint16_t>(r[15] + e));
        return;
    }
    switch (op >> 4) {
    case 0x0:
        switch (op) {
        case 0x00: stop(); return;
        case 0x01: break;
        case 0x02:
            // Setting the same base again keeps the cached lines, so a loop that repeats this
            // opcode does not reload its code.
            if (cbr != (r[15] & 0xFFF0)) {
                cbr = r[15] & 0xFFF0;
                cacheValid = 0;
            }
            break;
        case 0x03: {
            const uint16_t v = sr >> 1;
            flag(bitCY, sr & 1);
            setSZ(v);
            setDreg(v);
            break;
        }
        case 0x04: {
            // The old carry is shifted in, so v has to be computed before the flag is overwritten
            // with bit 15.
            const uint16_t v = static_cast<uint16_t>((sr << 1) | cy());
            flag(bitCY, sr & 0x8000);
            setSZ(v);
            setDreg(v);
            break;
        }
        }
        break;
    case 0x1:
        // Alone this picks the destination of the next instruction; after a 0x2n prefix it becomes
        // a move of the source register into register n.
        if (!withB) {
            dreg = n;
            return;
        }
        setReg(n, sr);
        break;
    case 0x2:
        sreg = dreg = n;
        sfr |= bitB;
        return;
    case 0x3:
        if (n <= 11) {
            ramaddr = r[static_cast<size_t>(n)];
            if (alt1) storeByte(ramaddr, static_cast<uint8_t>(sr));
            else storeWord(ramaddr, sr);
            break;
        }
        if (n == 12) {
            // The count falls before the test, so starting with r12 = 0 wraps to 65535 and gives
            // 65536 rounds.
            const uint16_t v = static_cast<uint16_t>(r[12] - 1);
            r[12] = v;
            setSZ(v);
            if (v != 0) setReg(15, r[13]);
            break;
        }
        // The prefixes add up: 0x3D followed by 0x3E leaves both ALT bits set, the same as 0x3F.
        // The chosen sreg and dreg stay in force.
        if (n == 13) sfr = static_cast<uint16_t>((sfr | bitALT1) & ~bitB);
        else if (n == 14) sfr = static_cast<uint16_t>((sfr | bitALT2) & ~bitB);
        else sfr = static_cast<uint16_t>((sfr | bitALT1 | bitALT2) & ~bitB);
        return;
    case 0x4:
        if (n <= 11) {
            ramaddr = r[static_cast<size_t>(n)];
            setDreg(alt1 ? loadByte(ramaddr) : loadWord(ramaddr));
        } else if (n == 12) {
            if (alt1) {
                const uint8_t v = rpix(static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]));
                setDreg(v);
                flag(bitS, false);
                flag(bitZ, v == 0);
            } else {
                plot(static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]));
                setReg(1, static_cast<uint16_t>(r[1] + 1));
            }
        } else if (n == 13) {
            const uint16_t v = static_cast<uint16_t>((sr >> 8) | (sr << 8));
            setSZ(v);
            setDreg(v);
        } else if (n == 14) {
            if (alt1) {
                porTransparent = sr & 1;
                porDither = sr & 2;
                porHighNibble = sr & 4;
                porFreezeHigh = sr & 8;
                porObj = sr & 16;
            } else {
                setColor(static_cast<uint8_t>(sr));
            }
        } else {
            const uint16_t v = static_cast<uint16_t>(~sr);
            setSZ(v);
            setDreg(v);
        }
        break;
    case 0x5: {
        const uint32_t operand = alt2 ? n : r[static_cast<size_t>(n)];
        const uint32_t sum = sr + operand + (alt1 ? cy() : 0);
        flag(bitCY, sum > 0xFFFF);
        // Overflow means that both operands share a sign and the sum does not: 0x7FFF + 1 gives
        // 0x8000 and sets it.
        flag(bitOV, ((sum ^ operand) & ~(operand ^ sr)) & 0x8000);
        setSZ(static_cast<uint16_t>(sum));
        setDreg(static_cast<uint16_t>(sum));
        break;
    }
    case 0x6: {
        // With both ALT bits set this is a comparison against a register, which changes the flags
        // but stores no result.
        const bool cmp = alt1 && alt2;
        const int32_t operand = (alt2 && !alt1) ? n : r[static_cast<size_t>(n)];
        const int32_t result = static_cast<int32_t>(sr) - operand - ((alt1 && !alt2) ? (1 - cy()) : 0);
        // Carry is the inverse of a borrow: 5 - 3 sets it and 3 - 5 clears it.
        flag(bitCY, result >= 0);
        flag(bitOV, ((result ^ sr) & (operand ^ sr)) & 0x8000);
        setSZ(static_cast<uint16_t>(result));
        if (!cmp) setDreg(static_cast<uint16_t>(result));
        break;
    }
    case 0x7:
        if (n == 0) {
            const uint16_t v = static_cast<uint16_t>((r[7] & 0xFF00) | (r[8] >> 8));
            flag(bitS, v & 0x8080);
            flag(bitOV, v & 0xC0C0);
            flag(bitCY, v & 0xE0E0);
            // All four flags are tests of the upper bits in both bytes, and bitZ is set here when
            // any of those bits is non-zero, the reverse of its meaning elsewhere.
            flag(bitZ, v & 0xF0F0);
            setDreg(v);
        } else {
            const uint16_t operand = alt2 ? static_cast<uint16_t>(n) : r[static_cast<size_t>(n)];
            const uint16_t v = alt1 ? static_cast<uint16_t>(sr & ~operand) : static_cast<uint16_t>(sr & operand);
            setSZ(v);
            setDreg(v);
        }
        break;
    case 0x8: {
        const uint16_t operand = alt2 ? static_cast<uint16_t>(n) : r[static_cast<size_t>(n)];
        const uint16_t v = alt1 ? static_cast<uint16_t>((sr & 0xFF) * (operand & 0xFF))
                                : static_cast<uint16_t>(static_cast<int8_t>(sr) * static_cast<int8_t>(operand));
        setSZ(v);
        setDreg(v);
        if (!cfgrMS0) charge(clsr ? 1 : 2);
        break;
    }
    case 0x9:
        if (n == 0) {
            storeWord(ramaddr, sr);
        } else if (n <= 4) {
            // r15 is already one past this opcode, so the link register receives the opcode's
            // address plus n + 1.
            setReg(11, static_cast<uint16_t>(r[15] + n));
        } else if (n == 5) {
            const uint16_t v = static_cast<uint16_t>(static_cast<int8_t>(sr));
            flag(bitS, v & 0x8000);
            flag(bitZ, (sr & 0xFF) == 0);
            setDreg(v);
        } else if (n == 6) {
            flag(bitCY, sr & 1);
            // An arithmetic shift leaves -1 at -1; the ALT1 form turns that one value into 0.
            const uint16_t v = (alt1 && sr == 0xFFFF) ? 0 : static_cast<uint16_t>(static_cast<int16_t>(sr) >> 1);
            setSZ(v);
            setDreg(v);
        } else if (n == 7) {
            const uint16_t v = static_cast<uint16_t>((sr >> 1) | (cy() << 15));
            flag(bitCY, sr & 1);
            setSZ(v);
            setDreg(v);
        } else if (n <= 13) {
            if (alt1) {
                // A jump into another bank also moves the cache window and drops its lines, since
                // they were filled from the old bank.
                pbr = r[static_cast<size_t>(n)] & 0x7F;
                setReg(15, sr);
                cbr = sr & 0xFFF0;
                cacheValid = 0;
            } else {
                setReg(15, r[static_cast<size_t>(n)]);
            }
        } else if (n == 14) {
            const uint16_t v = sr & 0xFF;
            flag(bitS, sr & 0x80);
            flag(bitZ, v == 0);
            setDreg(v);
        } else {
            const int32_t p = static_cast<int16_t>(r[6]) * static_cast<int16_t>(sr);
            // The low word is stored before the result, so with dreg = 4 the high word is what
            // remains in r4. As an example, 0x4000 times 0x4000 is 0x10000000 and gives a high
            // word of 0x1000.
            if (alt1) setReg(4, static_cast<uint16_t>(p));
            const uint16_t v = static_cast<uint16_t>(p >> 16);
            flag(bitS, p & 0x80000000);
            flag(bitCY, p & 0x8000);
            flag(bitZ, v == 0);
            setDreg(v);
            charge(cfgrMS0 ? (clsr ? 3 : 6) : (clsr ? 7 : 14));
        }
        break;
    case 0xA: {
        const uint8_t b = immediate();
        if (alt2 && !alt1) {
            // The byte counts words, so the short form reaches the even addresses from 0 to 0x1FE.
            ramaddr = static_cast<uint16_t>(b * 2);
            storeWord(ramaddr, r[static_cast<size_t>(n)]);
        } else if (alt1) {
            ramaddr = static_cast<uint16_t>(b * 2);
            setReg(n, loadWord(ramaddr));
        } else {
            setReg(n, static_cast<uint16_t>(static_cast<int8_t>(b)));
        }
        break;
    }
    case 0xB:
        if (!withB) {
            sreg = n;
            return;
        } else {
            const uint16_t v = r[static_cast<size_t>(n)];
            flag(bitOV, v & 0x80);
            setSZ(v);
            setDreg(v);
        }
        break;
    case 0xC:
        if (n == 0) {
            const uint16_t v = sr >> 8;
            flag(bitS, sr & 0x8000);
            flag(bitZ, v == 0);
            setDreg(v);
        } else {
            const uint16_t operand = alt2 ? static_cast<uint16_t>(n) : r[static_cast<size_t>(n)];
            const uint16_t v = alt1 ? static_cast<uint16_t>(sr ^ operand) : static_cast<uint16_t>(sr | operand);
            setSZ(v);
            setDreg(v);
        }
        break;
    case 0xD:
        if (n < 15) {
            const uint16_t v = static_cast<uint16_t>(r[static_cast<size_t>(n)] + 1);
            setSZ(v);
            setReg(n, v);
        } else if (alt2 && !alt1) {
            // A buffered store takes its bank from rambr when it completes, so it has to be
            // finished before the bank changes. The ROM bank below needs the same care for its
            // pending fetch.
            syncRAMBuffer();
            rambr = sr & 1;
        } else if (alt1 && alt2) {
            syncROMBuffer();
            rombr = sr & 0x7F;
        } else {
            syncROMBuffer();
            setColor(romdr);
        }
        break;
    case 0xE:
        if (n < 15) {
            const uint16_t v = static_cast<uint16_t>(r[static_cast<size_t>(n)] - 1);
            setSZ(v);
            setReg(n, v);
        } else {
            syncROMBuffer();
            uint16_t v;
            if (alt1 && alt2) v = static_cast<uint16_t>(static_cast<int8_t>(romdr));
            else if (alt1) v = static_cast<uint16_t>((romdr << 8) | (sr & 0xFF));
            else if (alt2) v = static_cast<uint16_t>((sr & 0xFF00) | romdr);
            else v = romdr;
            setDreg(v);
        }
        break;
    case 0xF: {
        const uint8_t lo = immediate();
        const uint8_t hi = immediate();
        const uint16_t x = static_cast<uint16_t>(lo | (hi << 8));
        if (alt2 && !alt1) {
            ramaddr = x;
            storeWord(x, r[static_cast<size_t>(n)]);
        } else if (alt1) {
            ramaddr = x;
            setReg(n, loadWord(x));
        } else {
            setReg(n, x);
        }
        break;
    }
    }
    resetPrefix();
}

// ---- plotting

bool SuperFX::transparentPixel(uint8_t c) const {
    // porTransparent works in reverse of its name: when it is set, no pixel is skipped and colour
    // 0 is drawn as well.
    if (porTransparent) return false;
    if (scmrMode == 3) return porFreezeHigh ? (c & 0xF) == 0 : c == 0;
    return (c & 0xF) == 0;
}

uint32_t SuperFX::characterAddress(uint32_t x, uint32_t y, int b) const {
    x &= 0xFF;
    const uint32_t row = (y & 7) * 2;
    uint32_t character;
    if (porObj || scmrHeight == 3) {
        // Treats the 256 by 256 area as four blocks of 16 by 16 characters, numbered along rows.
        // For x = 136 and y = 8 this gives 256 + 1 + 16 = 273.
        character = ((x << 1) & 0x100) | ((x >> 3) & 15) | (((y >> 7) & 1) << 9) | (((y >> 3) & 15) << 4);
    } else {
        const uint32_t column = x >> 3, line = (y >> 3) & 31;
        const uint32_t rows = scmrHeight == 0 ? 16 : (scmrHeight == 1 ? 20 : 24);
        character = column * rows + line;
    }
    return 0x700000 + (static_cast<uint32_t>(scbr) << 10) + character * static_cast<uint32_t>(b) * 8 + row;
}

void SuperFX::flushPixelCache(int which) {
    const uint8_t pending = pixelPending[static_cast<size_t>(which)];
    if (pending == 0) return;
    static constexpr int bits[4] = {2, 4, 4, 8};
    const int b = bits[scmrMode & 3];
    const uint32_t key = pixelOffset[static_cast<size_t>(which)];
    const uint32_t base = characterAddress((key << 3) & 0xFF, key >> 5, b);
    const auto& data = pixelData[static_cast<size_t>(which)];
    // The eight pixels side by side, one per byte: a multiply gathers bit n of each
    // into one byte, pixel i at bit i (the partial products never overlap).
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed |= uint64_t{data[static_cast<size_t>(i)]} << (8 * i);
    for (int n = 0; n < b; ++n) {
        // Bit planes are stored in pairs: planes 0 and 1 take neighbouring bytes, and the next
        // pair starts 16 bytes further on.
        const uint32_t address = base + (n & 1) + (n >> 1) * 16;
        uint8_t byte = static_cast<uint8_t>((((packed >> n) & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
        // A partly filled row must be merged with what RAM holds, at the price of an extra read
        // for each plane; a complete row is written without reading.
        if (pending != 0xFF) {
            charge(fast());
            const uint8_t old = read(address);
            byte = static_cast<uint8_t>((byte & pending) | (old & ~pending));
        }
        charge(fast());
        write(address, byte);
    }
    pixelPending[static_cast<size_t>(which)] = 0;
}

void SuperFX::plot(uint8_t x, uint8_t y) {
    uint8_t c = colr;
    if (transparentPixel(c)) return;
    // Dithering picks the low or high nibble in a checkerboard: with colr = 0x21, pixels where x
    // and y are both even or both odd get 1 and the others 2. Transparency was already decided on
    // the undithered colour.
    if (porDither && scmrMode != 3) c = static_cast<uint8_t>((c >> (((x ^ y) & 1) * 4)) & 0xF);
    const uint16_t key = static_cast<uint16_t>(((x >> 3) & 31) | (y << 5));
    auto moveToSecondary = [&] {
        // The secondary cache is written out before the primary one replaces it, otherwise its
        // pending pixels would be lost.
        flushPixelCache(1);
        pixelOffset[1] = pixelOffset[0];
        pixelPending[1] = pixelPending[0];
        pixelData[1] = pixelData[0];
        pixelPending[0] = 0;
    };
    if (key != pixelOffset[0]) {
        moveToSecondary();
        pixelOffset[0] = key;
    }
    pixelData[0][static_cast<size_t>(7 - (x & 7))] = c;
    pixelPending[0] |= static_cast<uint8_t>(1 << (7 - (x & 7)));
    // A complete row moves on at once, leaving the primary cache empty for the next pixels while
    // the write to RAM waits for another flush.
    if (pixelPending[0] == 0xFF) moveToSecondary();
}

uint8_t SuperFX::rpix(uint8_t x, uint8_t y) {
    // Pending pixels have to reach RAM before it is read. The secondary cache holds the older
    // ones, so it goes first and newer pixels of the same row win.
    flushPixelCache(1);
    flushPixelCache(0);
    static constexpr int bits[4] = {2, 4, 4, 8};
    const int b = bits[scmrMode & 3];
    const uint32_t base = characterAddress(x, y, b);
    uint8_t result = 0;
    for (int n = 0; n < b; ++n) {
        charge(fast());
        const uint8_t byte = read(base + (n & 1) + (n >> 1) * 16);
        result |= static_cast<uint8_t>(((byte >> (7 - (x & 7))) & 1) << n);
    }
    return result;
}

// ---- S-CPU registers

uint8_t SuperFX::readIO(uint32_t address) {
    const uint32_t o = address & 0x3FF;
    if (o < 0x20) return static_cast<uint8_t>(r[o >> 1] >> ((o & 1) * 8));
    // The window is rotated by cbr, so offset 0x100 addresses the cache byte at cbr & 0x1FF, and
    // writes use the same mapping.
    if (o >= 0x100 && o < 0x300) return cacheBuffer[((o - 0x100) + cbr) & 0x1FF];
    switch (o) {
    case 0x30: return static_cast<uint8_t>(sfr & 0x7E);
    case 0x31: {
        const uint8_t v = static_cast<uint8_t>((sfr >> 8) & 0x9F);
        // Reading the high status byte acknowledges the interrupt, so v is taken first and still
        // shows the bit that is being cleared.
        sfr &= static_cast<uint16_t>(~bitIRQ);
        irqLine = false;
        return v;
    }
    case 0x34: return pbr;
    case 0x36: return rombr;
    case 0x3B: return vcr;
    case 0x3C: return rambr;
    case 0x3E: return static_cast<uint8_t>(cbr);
    case 0x3F: return static_cast<uint8_t>(cbr >> 8);
    default: return 0;
    }
}

void SuperFX::writeIO(uint32_t address, uint8_t v) {
    const uint32_t o = address & 0x3FF;
    if (o < 0x20) {
        uint16_t& reg = r[o >> 1];
        reg = (o & 1) ? static_cast<uint16_t>((reg & 0xFF) | (v << 8)) : static_cast<uint16_t>((reg & 0xFF00) | v);
        if (o == 0x1C || o == 0x1D) {
            sfr |= bitR;
            romcl = fast();
        }
        // The high byte of r15 starts the chip, so the low byte has to be written before it.
        if (o == 0x1F) {
            sfr |= bitG;
            busChanged();
        }
        return;
    }
    if (o >= 0x100 && o < 0x300) {
        const uint32_t i = ((o - 0x100) + cbr) & 0x1FF;
        cacheBuffer[i] = v;
        // A line becomes valid when its sixteenth byte is written, so an upload has to end each
        // line with that byte.
        if ((i & 15) == 15) cacheValid |= 1u << (i >> 4);
        return;
    }
    switch (o) {
    case 0x30: {
        const bool was = sfr & bitG;
        sfr = static_cast<uint16_t>((sfr & 0xFF00) | v);
        const bool now = sfr & bitG;
        // A stop forced by the S-CPU resets the cache base and its lines, whereas stop() keeps
        // both and a restarted program can find its code still cached.
        if (was && !now) {
            cbr = 0;
            cacheValid = 0;
        }
        if (was != now) busChanged();
        break;
    }
    case 0x31: sfr = static_cast<uint16_t>((sfr & 0xFF) | (v << 8)); break;
    case 0x33: bramr = v & 1; break;
    case 0x34:
        pbr = v & 0x7F;
        cacheValid = 0;
        break;
    case 0x37:
        cfgrIRQ = v & 0x80;
        cfgrMS0 = v & 0x20;
        break;
    case 0x38: scbr = v; break;
    case 0x39: clsr = v & 1; break;
    case 0x3A:
        scmrHeight = ((v & 0x20) ? 2 : 0) + ((v & 4) ? 1 : 0);
        scmrRON = v & 0x10;
        scmrRAN = v & 8;
        scmrMode = v & 3;
        // Notes when the awaited bus was granted; run() works out the moment of resumption from
        // it.
        if (stalled && (stalledOnROM ? scmrRON : scmrRAN)) stalledEnd = machineTime();
        busChanged();
        break;
    default: break;
    }
}

// ---- state

void SuperFX::saveState(StateWriter& w) const {
    // The order and width of these writes have to match loadState() exactly. Times are saved
    // relative to the machine's clock, so the loader can place them against the clock it is given.
    for (uint16_t v : r) w.u16(v);
    w.boolean(r14Modified);
    w.boolean(r15Modified);
    w.u16(sfr);
    w.u8(pbr);
    w.u8(rombr);
    w.u8(rambr);
    w.u16(cbr);
    w.u8(scbr);
    w.integer(scmrHeight);
    w.boolean(scmrRON);
    w.boolean(scmrRAN);
    w.integer(scmrMode);
    w.u8(colr);
    for (bool b : {porObj, porFreezeHigh, porHighNibble, porDither, porTransparent, bramr, cfgrIRQ, cfgrMS0, clsr})
        w.boolean(b);
    w.u8(pipeline);
    w.u16(ramaddr);
    w.integer(sreg);
    w.integer(dreg);
    w.integer(romcl);
    w.u8(romdr);
    w.integer(ramcl);
    w.u16(ramar);
    w.u8(ramdr);
    w.raw(cacheBuffer.data(), cacheBuffer.size());
    w.u32(cacheValid);
    w.u16(pixelOffset[0]);
    w.u8(pixelPending[0]);
    w.u16(pixelOffset[1]);
    w.u8(pixelPending[1]);
    w.raw(pixelData[0].data(), 8);
    w.raw(pixelData[1].data(), 8);
    w.boolean(irqLine);
    const int64_t now = machineTime();
    w.integer(time - now);
    w.boolean(stalled);
    w.boolean(stalledOnROM);
    w.integer(static_cast<int64_t>(static_cast<uint64_t>(stalledAt) - static_cast<uint64_t>(now)));
    w.integer(static_cast<int64_t>(static_cast<uint64_t>(stalledEnd) - static_cast<uint64_t>(now)));
    w.integer(stalledSpent);
    w.integer(credit);
}

void SuperFX::loadState(StateReader& rd, int64_t machineClock) {
    for (uint16_t& v : r) v = rd.u16();
    r14Modified = rd.boolean();
    r15Modified = rd.boolean();
    sfr = rd.u16();
    pbr = rd.u8();
    rombr = rd.u8();
    rambr = rd.u8();
    cbr = rd.u16();
    scbr = rd.u8();
    // Masks and clamps keep loaded values within what the code indexes with: sreg and dreg select
    // one of sixteen registers, and scmrMode one of four depths.
    scmrHeight = rd.integer() & 3;
    scmrRON = rd.boolean();
    scmrRAN = rd.boolean();
    scmrMode = rd.integer() & 3;
    colr = rd.u8();
    for (bool* b : {&porObj, &porFreezeHigh, &porHighNibble, &porDither, &porTransparent, &bramr, &cfgrIRQ, &cfgrMS0,
                    &clsr})
        *b = rd.boolean();
    pipeline = rd.u8();
    ramaddr = rd.u16();
    sreg = rd.integer() & 15;
    dreg = rd.integer() & 15;
    romcl = std::clamp<int64_t>(rd.integer(), 0, 6);
    romdr = rd.u8();
    ramcl = std::clamp<int64_t>(rd.integer(), 0, 6);
    ramar = rd.u16();
    ramdr = rd.u8();
    rd.raw(cacheBuffer.data(), static_cast<int64_t>(cacheBuffer.size()));
    cacheValid = rd.u32();
    pixelOffset[0] = rd.u16();
    pixelPending[0] = rd.u8();
    pixelOffset[1] = rd.u16();
    pixelPending[1] = rd.u8();
    rd.raw(pixelData[0].data(), 8);
    rd.raw(pixelData[1].data(), 8);
    irqLine = rd.boolean();
    // The machine's clock is checked once all its parts have read: a hostile one must not
    // overflow the chip's times here (65,536 to a clock), nor may a refused state's times.
    if (machineClock < 0 || machineClock > maxStateClock) rd.fail();
    const int64_t now = rd.failed() ? 0 : machineClock * 65536;
    const int64_t t = rd.integer();
    stalled = rd.boolean();
    stalledOnROM = rd.boolean();
    const int64_t at = rd.integer(), end = rd.integer();
    stalledSpent = std::max<int64_t>(rd.integer(), 0);
    credit = std::max<int64_t>(rd.integer(), 0);
    // Times catch up at every instruction end: more than a frame away would run for hours.
    const int64_t frame = int64_t{1368} * 313 * 65536;
    auto withinFrame = [&](int64_t v) { return v >= -frame && v <= frame; };
    // The stall times matter only while stalled; otherwise they are stale and ignored.
    if (!withinFrame(t) || (stalled && (!withinFrame(at) || !withinFrame(end)))) rd.fail();
    if (stalledSpent > 1 << 20 || credit > 1 << 20) rd.fail();
    // Both flags live only within executeAsTransaction(), so they are not part of the state and
    // start out clear.
    checking = refused = false;
    if (rd.failed()) return;
    time = now + t;
    // Stale stall times are kept as they were (wrapping, never used while not stalled),
    // so a state saved again reads the same.
    stalledAt = static_cast<int64_t>(static_cast<uint64_t>(now) + static_cast<uint64_t>(at));
    stalledEnd = static_cast<int64_t>(static_cast<uint64_t>(now) + static_cast<uint64_t>(end));
}

}  // namespace vantile::snes
