/*
 * Implements a two-step register interface: a write to $8000-$9FFF picks a command, and a write to
 * $A000-$BFFF supplies the value for it. Commands set CHR and PRG banks, mirroring, and the
 * counter and enable flags that cpuCycle works with.
 */
#include "systems/nes/FME7.hpp"

namespace vantile::nes {

void FME7::powerOn() {
    irqLine = false;
    command = irqCounter = 0;
    irqCountEnabled = irqEnabled = false;
    setPRG(0x8000, 8192, 0);
    setPRG(0xA000, 8192, 0);
    setPRG(0xC000, 8192, 0);
    setPRG(0xE000, 8192, lastPRGBank(8192));
    for (int i = 0; i < 8; ++i) setCHR(i, 1024, i);
    prg6000 = 0;
    setPRG(0x6000, 8192, 0);
    setMirroring(cart.header.mirroring);
}

// Bit 6 clear maps a ROM bank, bits 6 and 7 both set map writable RAM, and bit 6 alone leaves the
// window unmapped. With 16 KB of RAM, 0xC3 picks RAM bank 3 % 2 = 1.
void FME7::mapLow(int value) {
    if (!(value & 0x40)) {
        setPRG(0x6000, 8192, value & 63);
    } else if (!(value & 0x80) || cart.prgRAMSize <= 0) {
        unmapCPU(0x6000, 8192);
    } else {
        const int banks = static_cast<int>(std::max<int64_t>(1, cart.prgRAMSize / 8192));
        mapCPU(0x6000, 8192, cart.prgRAM.data() + ((value & 63) % banks) * 8192, true);
    }
}

void FME7::cpuWrite(int address, uint8_t value) {
    if (address >= 0x8000 && address < 0xA000) {
        command = value & 15;
        return;
    }
    if (address < 0xA000 || address >= 0xC000) return Mapper::cpuWrite(address, value);
    switch (command) {
        case 8:
            prg6000 = value;
            mapLow(value);
            break;
        case 9:
        case 10:
        // Commands 9, 10 and 11 reach $8000, $A000 and $C000; $E000 keeps the last bank set in
        // powerOn.
        case 11: setPRG(0x8000 + (command - 9) * 0x2000, 8192, value & 63); break;
        case 12: {
            static constexpr Mirroring kModes[4] = {Mirroring::vertical, Mirroring::horizontal, Mirroring::singleLow,
                                                    Mirroring::singleHigh};
            setMirroring(kModes[value & 3]);
            break;
        }
        case 13:
            irqEnabled = (value & 1) != 0;
            irqCountEnabled = (value & 0x80) != 0;
            // Any write to this register also acknowledges a raised IRQ, whatever the new enable
            // bits are.
            irqLine = false;
            break;
        // Each half is replaced alone: 0x1234 becomes 0x1256 when 0x56 is written here.
        case 14: irqCounter = (irqCounter & 0xFF00) | value; break;
        case 15: irqCounter = (irqCounter & 0x00FF) | (value << 8); break;
        default: setCHR(command, 1024, value); break;
    }
}

void FME7::saveBoard(StateWriter& w) const {
    w.integer(command);
    w.integer(irqCounter);
    w.boolean(irqCountEnabled);
    w.boolean(irqEnabled);
    w.integer(prg6000);
}

void FME7::loadBoard(StateReader& r) {
    const int64_t cmd = r.integer(), counter = r.integer();
    const bool countOn = r.boolean(), on = r.boolean();
    const int64_t low = r.integer();
    // Nothing is assigned until every read has succeeded, so a failed load leaves these fields as
    // they were.
    if (r.failed()) return;
    command = static_cast<int>(cmd & 15);
    irqCounter = static_cast<int>(counter & 0xFFFF);
    irqCountEnabled = countOn;
    irqEnabled = on;
    prg6000 = static_cast<int>(low & 0xFF);
}

}  // namespace vantile::nes
