/*
 * Turns CPU writes at $8000 and up into PRG and CHR bank layouts, mirroring and a delayed
 * interrupt. Bank writes store a select value or a register, then the whole layout is recomputed
 * from both. The counter is clocked from cpuCycle in cycle mode and from the class's A12 watch
 * otherwise, but reaching zero only arms irqDelay. cpuCycle counts that down and raises irqLine,
 * so it has to run in both modes.
 */
#include "systems/nes/RAMBO1.hpp"

namespace vantile::nes {

void RAMBO1::powerOn() {
    bankSelect = 0;
    // Registers 8 and 9 start as 1 and 3, the odd partners of registers 0 and 1 (0 and 2), so
    // setting bit 5 of the select value before writing them leaves the CHR layout as it was.
    static constexpr int kInitial[16] = {0, 2, 4, 5, 6, 7, 0, 1, 1, 3, 0, 0, 0, 0, 0, 2};
    for (int i = 0; i < 16; ++i) registers[i] = kInitial[i];
    irqLine = false;
    irqLatch = irqCounter = 0;
    irqReload = irqEnabled = cycleMode = false;
    prescaler = irqDelay = 0;
    updateBanks();
    // iNES 1.0 headers give mapper 64 8 KB of work RAM: it sits at $6000 as on the plain board.
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
}

void RAMBO1::updateBanks() {
    if (bankSelect & 0x40) {
        setPRG(0x8000, 8192, registers[15]);
        setPRG(0xA000, 8192, registers[6]);
        setPRG(0xC000, 8192, registers[7]);
    } else {
        setPRG(0x8000, 8192, registers[6]);
        setPRG(0xA000, 8192, registers[7]);
        setPRG(0xC000, 8192, registers[15]);
    }
    setPRG(0xE000, 8192, lastPRGBank(8192));
    const int b = (bankSelect & 0x80) ? 4 : 0;
    if (bankSelect & 0x20) {
        setCHR(b, 1024, registers[0]);
        setCHR(b + 1, 1024, registers[8]);
        setCHR(b + 2, 1024, registers[1]);
        setCHR(b + 3, 1024, registers[9]);
    } else {
        // Without bit 5 a register picks an even/odd pair: 5 maps banks 4 and 5.
        setCHR(b, 1024, registers[0] & 0xFE);
        setCHR(b + 1, 1024, registers[0] | 1);
        setCHR(b + 2, 1024, registers[1] & 0xFE);
        setCHR(b + 3, 1024, registers[1] | 1);
    }
    // Bit 7 swaps the halves: b = 4 moves the group above to slots 4-7 and these four to 0-3.
    for (int i = 0; i < 4; ++i) setCHR((b ^ 4) + i, 1024, registers[2 + i]);
}

void RAMBO1::clockCounter() {
    if (irqReload) {
        // A latch of 6 loads 7 after a $C001 write, but 6 when the counter wraps by itself, so the
        // first period is one clock longer.
        irqCounter = irqLatch == 0 ? 0 : (irqLatch | 1);
        irqReload = false;
    } else {
        irqCounter = irqCounter == 0 ? irqLatch : irqCounter - 1;
    }
    if (irqCounter == 0 && irqEnabled) irqDelay = cycleMode ? 1 : 2;
}

void RAMBO1::cpuCycle() {
    if (cycleMode) {
        prescaler = (prescaler + 1) & 3;
        if (prescaler == 0) clockCounter();
    }
    // This follows the clocking above, so a delay of 1 armed there expires in the same call; the 2
    // armed by an A12 rise takes two calls.
    if (irqDelay >= 1 && --irqDelay == 0 && irqEnabled) irqLine = true;
}

void RAMBO1::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    switch (address & 0xE001) {
        case 0x8000:
            bankSelect = value;
            updateBanks();
            break;
        case 0x8001:
            registers[bankSelect & 15] = value;
            updateBanks();
            break;
        case 0xA000: setMirroring((value & 1) ? Mirroring::horizontal : Mirroring::vertical); break;
        case 0xA001: break;
        case 0xC000: irqLatch = value; break;
        case 0xC001:
            cycleMode = (value & 1) != 0;
            irqReload = true;
            irqCounter = 0;
            // Restarting the prescaler puts the first cycle-mode clock on the fourth cpuCycle from
            // here.
            prescaler = 0;
            break;
        case 0xE000:
            irqEnabled = false;
            irqLine = false;
            // Drops an interrupt that is armed but not yet raised.
            irqDelay = 0;
            break;
        default: irqEnabled = true; break;
    }
}

void RAMBO1::saveBoard(StateWriter& w) const {
    w.integer(bankSelect);
    w.array(std::vector<int64_t>(registers, registers + 16));
    w.integer(irqLatch);
    w.integer(irqCounter);
    w.boolean(irqReload);
    w.boolean(irqEnabled);
    w.boolean(cycleMode);
    w.integer(prescaler);
    w.integer(irqDelay);
    w.boolean(a12);
    w.integer(a12LowCycle);
}

void RAMBO1::loadBoard(StateReader& r) {
    const int64_t select = r.integer();
    const auto regs = r.array<int64_t>();
    const int64_t latch = r.integer(), counter = r.integer();
    const bool reload = r.boolean(), enabled = r.boolean(), cycles = r.boolean();
    const int64_t pre = r.integer(), delay = r.integer();
    const bool line = r.boolean();
    const int64_t lowCycle = r.integer();
    // Nothing is assigned until every value is read and checked, so a refused state leaves these
    // fields alone.
    if (r.failed()) return;
    if (regs.size() != 16 || delay < 0 || delay > 2) return r.fail();
    bankSelect = static_cast<int>(select & 0xFF);
    for (int i = 0; i < 16; ++i) registers[i] = static_cast<int>(regs[i] & 0xFF);
    irqLatch = static_cast<int>(latch & 0xFF);
    irqCounter = static_cast<int>(counter & 0xFF);
    irqReload = reload;
    irqEnabled = enabled;
    cycleMode = cycles;
    prescaler = static_cast<int>(pre & 3);
    irqDelay = static_cast<int>(delay);
    a12 = line;
    a12LowCycle = lowCycle;
}

}  // namespace vantile::nes
