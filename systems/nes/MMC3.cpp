/*
 * Maps PRG and CHR through eight bank registers and raises an IRQ from a counter clocked by rises
 * of PPU address line A12. cpuWrite decodes the registers and calls the update method for whatever
 * the write affects. bankSelect both picks the register that $8001 writes and holds the two layout
 * bits, so updatePRG and updateCHR read it along with the registers. The mmc6 and variant settings
 * change RAM access, CHR memory choice and nametable wiring.
 */
#include "systems/nes/MMC3.hpp"

namespace vantile::nes {

MMC3::MMC3(Cartridge& c, CPUMap& cm, PPUMap& pm, int variant, bool mmc6)
    : Mapper(c, cm, pm), variant(variant), mmc6(mmc6) {
    watchesPPU = true;
    watchesA12Only = true;
    // Read hooks are needed only for the internal RAM, as cpuReadHook returns its input unchanged
    // otherwise.
    watchesReads = mmc6;
    countsA12 = true;
}

void MMC3::clockCounter() {
    // A12 must have stayed low for more than three CPU cycles: the back-to-back rises of
    // 8x16 sprite fetches, and with the background at $1000 the rise at dot 5 after the
    // nine low dots from the previous line's dot 337, are filtered out by the board's
    // RC delay, so such a line clocks once (at dot 325).
    if (cycleAt(ppuTime) - a12LowCycle <= 3) return;
    // A clock either reloads or decrements, never both.
    if (irqCounter == 0 || irqReload) {
        irqCounter = irqLatch;
        irqReload = false;
    } else {
        --irqCounter;
    }
    // Tested after the update, so a latch of 0 reloads to 0 and requests an IRQ on that same
    // clock. irqTime keeps the time of the first raise, because a line that is already up is
    // skipped.
    if (irqCounter == 0 && irqEnabled && !irqLine) {
        irqLine = true;
        irqTime = ppuTime;
    }
}

void MMC3::powerOn() {
    bankSelect = 0;
    // These values give CHR slots 0 to 7 the banks 0 to 7, and put PRG banks 0 and 1 at $8000 and
    // $A000.
    static constexpr int kInitial[8] = {0, 2, 4, 5, 6, 7, 0, 1};
    for (int i = 0; i < 8; ++i) registers[i] = kInitial[i];
    irqLatch = irqCounter = 0;
    irqReload = irqEnabled = false;
    a12 = false;
    a12LowCycle = 0;
    ramEnabled = ramWritable = true;
    mmc6Enable = false;
    mmc6Protect = 0;
    irqLine = false;
    mirroringValue = cart.header.mirroring == Mirroring::horizontal ? 1 : 0;
    updatePRG();
    updateCHR();
    updateMirroring();
    updatePRGRAM();
}

void MMC3::updatePRG() {
    const int last = lastPRGBank(8192);
    // Bit 6 swaps the windows at $8000 and $C000: one gets register 6, the other the second-last
    // bank. $A000 and $E000 are not affected.
    if (bankSelect & 0x40) {
        setPRG(0x8000, 8192, last - 1);
        setPRG(0xC000, 8192, registers[6]);
    } else {
        setPRG(0x8000, 8192, registers[6]);
        setPRG(0xC000, 8192, last - 1);
    }
    setPRG(0xA000, 8192, registers[7]);
    setPRG(0xE000, 8192, last);
}

void MMC3::updateCHR() {
    // Bit 7 exchanges the pattern halves: the two 2 KB banks go to slots b to b + 3, and the four
    // 1 KB banks go to the other half, reached by b ^ 4.
    const int b = (bankSelect & 0x80) ? 4 : 0;
    int banks[8];
    // A 2 KB bank is an even and odd pair, so a register value of 5 gives banks 4 and 5.
    banks[b] = registers[0] & 0xFE;
    banks[b + 1] = registers[0] | 1;
    banks[b + 2] = registers[1] & 0xFE;
    banks[b + 3] = registers[1] | 1;
    for (int i = 0; i < 4; ++i) banks[(b ^ 4) + i] = registers[2 + i];
    if (variant == 119) {
        // TQROM: bit 6 of a bank number selects the 8 KB of CHR RAM.
        const int regOf[8] = {0, 0, 1, 1, 2, 3, 4, 5};
        for (int slot = 0; slot < 8; ++slot) {
            // Undoes the half swap, so slot 4 with b = 4 is logical slot 0 and uses register 0.
            const int logical = slot ^ b;
            const int reg = registers[regOf[logical]];
            const bool even = logical < 4 && (logical & 1) == 0;
            const bool odd = logical < 4 && (logical & 1) == 1;
            int bank;
            if (reg & 0x40) {
                // Only 2 KB slots have their low bit forced. Register 0 holding 0x45 gives RAM
                // banks 4 and 5.
                bank = (reg & (even ? 6 : 7)) | (odd ? 1 : 0);
                setCHR(slot, 1024, bank, true);
            } else {
                bank = (reg & (even ? 62 : 63)) | (odd ? 1 : 0);
                setCHR(slot, 1024, bank, false);
            }
        }
    } else {
        for (int slot = 0; slot < 8; ++slot) setCHR(slot, 1024, banks[slot]);
    }
    // On this variant the nametables follow bit 7 of the CHR registers, so a CHR change must
    // refresh them as well.
    if (variant == 118) updateMirroring();
}

void MMC3::updateMirroring() {
    if (variant == 118) {
        // The registers serving the lower pattern half drive the nametables: four 1 KB registers
        // take one each, or two 2 KB registers take two each.
        if (bankSelect & 0x80) {
            for (int i = 0; i < 4; ++i) setNametable(i, (registers[2 + i] >> 7) & 1);
        } else {
            setNametable(0, (registers[0] >> 7) & 1);
            setNametable(1, (registers[0] >> 7) & 1);
            setNametable(2, (registers[1] >> 7) & 1);
            setNametable(3, (registers[1] >> 7) & 1);
        }
        return;
    }
    // A four-screen cartridge ignores the mirroring register.
    if (cart.header.mirroring == Mirroring::fourScreen) return setMirroring(Mirroring::fourScreen);
    setMirroring(mirroringValue == 0 ? Mirroring::vertical : Mirroring::horizontal);
}

void MMC3::updatePRGRAM() {
    if (mmc6) {
        // Kept unmapped because the 1 KB internal RAM is handled by cpuWrite and cpuReadHook, with
        // separate protection for each 512-byte half.
        unmapCPU(0x6000, 8192);
        return;
    }
    if (cart.prgRAMSize <= 0) return;
    if (!ramEnabled) unmapCPU(0x6000, 8192);
    else mapCPU(0x6000, 8192, cart.prgRAM.data(), ramWritable);
}

void MMC3::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) {
        if (!mmc6) {
            if (address >= 0x6000 && ramEnabled && ramWritable) Mapper::cpuWrite(address, value);
            return;
        }
        if (address < 0x7000 || !mmc6Enable) return;
        const bool upper = (address & 0x200) != 0;
        // A half takes writes only when both of its bits are set: 0xC0 for the upper, 0x30 for the
        // lower.
        const bool canWrite = upper ? (mmc6Protect & 0xC0) == 0xC0 : (mmc6Protect & 0x30) == 0x30;
        if (canWrite) cart.prgRAM[address & 0x3FF] = value;
        return;
    }
    // Only the top three address bits and bit 0 matter, so $9FFE acts as $8000.
    switch (address & 0xE001) {
        case 0x8000:
            if (mmc6) {
                mmc6Enable = (value & 0x20) != 0;
                // Turning the RAM off also clears its protection bits, so they must be written
                // again after it is turned back on.
                if (!mmc6Enable) mmc6Protect = 0;
            }
            bankSelect = value;
            // Both layouts are rebuilt because bits 6 and 7 may have changed along with the
            // register number.
            updatePRG();
            updateCHR();
            break;
        case 0x8001: {
            const int reg = bankSelect & 7;
            registers[reg] = value;
            if (reg >= 6) updatePRG();
            else updateCHR();
            break;
        }
        case 0xA000:
            mirroringValue = value & 1;
            updateMirroring();
            break;
        case 0xA001:
            if (!mmc6) {
                ramEnabled = (value & 0x80) != 0;
                ramWritable = (value & 0x40) == 0;
                updatePRGRAM();
            } else if (mmc6Enable) {
                mmc6Protect = value;
            }
            break;
        case 0xC000: irqLatch = value; break;
        case 0xC001:
            // The new latch value is not loaded here but at the next accepted A12 rise, in
            // clockCounter.
            irqCounter = 0;
            irqReload = true;
            break;
        case 0xE000:
            irqEnabled = false;
            // Disabling also acknowledges an IRQ that is already raised. The default case, $E001,
            // only enables and leaves the line alone.
            irqLine = false;
            break;
        default: irqEnabled = true; break;
    }
}

uint8_t MMC3::cpuReadHook(int address, uint8_t value) {
    if (!mmc6 || address < 0x7000 || address > 0x7FFF || !mmc6Enable) return value;
    // With neither half readable the incoming value passes through; with just one readable, the
    // other half reads as 0.
    if ((mmc6Protect & 0xA0) == 0) return value;
    const bool upper = (address & 0x200) != 0;
    if (!(mmc6Protect & (upper ? 0x80 : 0x20))) return 0;
    return cart.prgRAM[address & 0x3FF];
}

void MMC3::saveBoard(StateWriter& w) const {
    w.integer(bankSelect);
    w.array(std::vector<int64_t>(registers, registers + 8));
    w.integer(irqLatch);
    w.integer(irqCounter);
    w.boolean(irqReload);
    w.boolean(irqEnabled);
    w.boolean(a12);
    w.integer(a12LowCycle);
    w.boolean(ramEnabled);
    w.boolean(ramWritable);
    w.integer(mirroringValue);
    w.boolean(mmc6Enable);
    w.integer(mmc6Protect);
}

void MMC3::loadBoard(StateReader& r) {
    const int64_t select = r.integer();
    const auto regs = r.array<int64_t>();
    const int64_t latch = r.integer(), counter = r.integer();
    const bool reload = r.boolean(), enabled = r.boolean(), line = r.boolean();
    const int64_t lowCycle = r.integer();
    const bool ramOn = r.boolean(), ramWrite = r.boolean();
    const int64_t mirror = r.integer();
    const bool m6Enable = r.boolean();
    const int64_t m6Protect = r.integer();
    if (r.failed()) return;
    // The count must be checked before the loop below indexes eight entries.
    if (regs.size() != 8) return r.fail();
    bankSelect = static_cast<int>(select & 0xFF);
    for (int i = 0; i < 8; ++i) registers[i] = static_cast<int>(regs[i] & 0xFF);
    irqLatch = static_cast<int>(latch & 0xFF);
    irqCounter = static_cast<int>(counter & 0xFF);
    irqReload = reload;
    irqEnabled = enabled;
    a12 = line;
    a12LowCycle = lowCycle;
    ramEnabled = ramOn;
    ramWritable = ramWrite;
    mirroringValue = static_cast<int>(mirror & 1);
    mmc6Enable = m6Enable;
    mmc6Protect = static_cast<int>(m6Protect & 0xFF);
}

}  // namespace vantile::nes
