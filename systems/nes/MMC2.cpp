/*
 * Switches 4 KB pattern banks by watching which tiles the PPU fetches. Each pattern half has two
 * bank registers in chr and a latch that picks one of them; ppuFetch moves the latches, cpuWrite
 * changes the registers, and both finish through updateCHR.
 */
#include "systems/nes/MMC2.hpp"

namespace vantile::nes {

void MMC2::powerOn() {
    if (!mmc4) {
        const int last = lastPRGBank(8192);
        setPRG(0x8000, 8192, 0);
        // Only $8000 is switchable without mmc4; the last three 8 KB banks stay fixed above it.
        setPRG(0xA000, 8192, last - 2);
        setPRG(0xC000, 8192, last - 1);
        setPRG(0xE000, 8192, last);
    } else {
        setPRG(0x8000, 16384, 0);
        setPRG(0xC000, 16384, lastPRGBank(16384));
    }
    mapDefaultPRGRAM();
    setMirroring(cart.header.mirroring);
    updateCHR();
}

void MMC2::updateCHR() {
    setCHR(0, 4096, chr[latch0]);
    setCHR(4, 4096, chr[2 + latch1]);
}

void MMC2::cpuWrite(int address, uint8_t value) {
    switch (address & 0xF000) {
        case 0xA000:
            if (mmc4) setPRG(0x8000, 16384, value & 15);
            else setPRG(0x8000, 8192, value & 15);
            break;
        case 0xB000:
        case 0xC000:
        case 0xD000:
        case 0xE000:
            // $B000 to $E000 map to entries 0 to 3, so $D000 sets chr[2], the upper half's bank
            // for latch1 = 0.
            chr[((address & 0xF000) - 0xB000) >> 12] = value & 31;
            updateCHR();
            break;
        case 0xF000: setMirroring((value & 1) ? Mirroring::horizontal : Mirroring::vertical); break;
        default: Mapper::cpuWrite(address, value); break;
    }
}

uint8_t MMC2::ppuFetch(int address, int kind) {
    // The byte is read before any latch moves, so the triggering fetch still comes from the old
    // bank.
    const uint8_t v = Mapper::ppuFetch(address, kind);
    if (address >= 0x2000) return v;
    int l0 = latch0, l1 = latch1;
    // Dropping the low three bits matches all eight rows, $1FD8 to $1FDF. Without mmc4, the lower
    // half reacts to the exact addresses $0FD8 and $0FE8 only.
    const int tile = address & 0xFF8;
    if (address < 0x1000) {
        if (mmc4 ? tile == 0xFD8 : address == 0x0FD8) l0 = 0;
        else if (mmc4 ? tile == 0xFE8 : address == 0x0FE8) l0 = 1;
    } else {
        if (tile == 0xFD8) l1 = 0;
        else if (tile == 0xFE8) l1 = 1;
    }
    if (l0 != latch0 || l1 != latch1) {
        latch0 = l0;
        latch1 = l1;
        updateCHR();
    }
    return v;
}

void MMC2::saveBoard(StateWriter& w) const {
    w.array(std::vector<int64_t>(chr, chr + 4));
    w.integer(latch0);
    w.integer(latch1);
}

void MMC2::loadBoard(StateReader& r) {
    const auto banks = r.array<int64_t>();
    const int64_t l0 = r.integer(), l1 = r.integer();
    if (r.failed()) return;
    if (banks.size() != 4) return r.fail();
    for (int i = 0; i < 4; ++i) chr[i] = static_cast<int>(banks[i] & 31);
    // Masking to one bit keeps the latches valid as indexes into chr.
    latch0 = static_cast<int>(l0 & 1);
    latch1 = static_cast<int>(l1 & 1);
}

}  // namespace vantile::nes
