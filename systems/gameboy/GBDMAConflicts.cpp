// Processor accesses that meet a running OAM DMA on the same bus.
#include "systems/gameboy/GBMachine.hpp"

namespace vantile::gb {

uint8_t GBMachine::dmaConflictRead(uint16_t address) const {
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    const uint16_t last = static_cast<uint16_t>(next - 1);
    if (isCGB && busOf(address) == Bus::wram && busOf(next) != Bus::wram) {
        // Work RAM reached through the DMA's bank choice: bit 12 of its last address.
        size_t bank = (last & 0x1000) ? static_cast<size_t>(wramBank) : 0;
        return wram[bank * 0x1000 + (address & 0x0FFF)];
    }
    if (isCGB && next >= 0xE000) return 0xFF;
    return peek(dmaIndex == 0 ? next : last);
}

void GBMachine::dmaConflictWrite(uint16_t address, uint8_t value) {
    const uint16_t next = static_cast<uint16_t>(dmaSource + dmaIndex);
    const uint16_t last = static_cast<uint16_t>(next - 1);
    uint8_t* copied = dmaIndex > 0 ? &oam[static_cast<size_t>(dmaIndex - 1)] : nullptr;
    if (!isCGB) {
        // The write lands on the address the DMA read last when that is ROM (a cartridge
        // control write) or video RAM, else it is dropped and ANDs into the byte copied.
        if (!copied) return;
        if (last < 0x8000) cart.writeControl(last, value);
        else if (last < 0xA000) vram[static_cast<size_t>(vramBank * 0x2000 + (last & 0x1FFF))] = value;
        else *copied &= value;
        return;
    }
    const Bus a = busOf(address);
    if (a == Bus::wram && busOf(next) != Bus::wram) {
        size_t bank = (last & 0x1000) ? static_cast<size_t>(wramBank) : 0;
        wram[bank * 0x1000 + (address & 0x0FFF)] = value;
        return;
    }
    if (!copied) return;
    if (next < 0x8000) {
        *copied = 0;
        cart.writeControl(last, value);
    } else if (busOf(next) == Bus::vram) {
        *copied = 0;
        vram[static_cast<size_t>(vramBank * 0x2000 + (last & 0x1FFF))] = value;
    }
}

}  // namespace vantile::gb
