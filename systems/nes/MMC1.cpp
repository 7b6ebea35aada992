/*
 * Collects register values one bit per CPU write and remaps the cartridge after the fifth.
 * cpuWrite gathers the bits in shift and count, stores the result in one of four registers, and
 * update then derives mirroring, PRG, CHR and RAM mapping from all of them together.
 */
#include "systems/nes/MMC1.hpp"

namespace vantile::nes {

void MMC1::powerOn() {
    shift = count = 0;
    control = 0x0C;
    chr0 = chr1 = prg = 0;
    update();
}

void MMC1::cpuWrite(int address, uint8_t value) {
    if (address < 0x8000) return Mapper::cpuWrite(address, value);
    // The chip ignores the second of two writes on consecutive cycles (read-modify-write).
    const int64_t now = cycleCount();
    const bool back2back = now == lastWriteCycle + 1;
    // Recorded even for an ignored write, so a third write on the next cycle is ignored too.
    lastWriteCycle = now;
    if (back2back) return;
    if (value & 0x80) {
        shift = count = 0;
        // A reset forces PRG mode 3, with the last bank at $C000, and keeps the other control
        // bits.
        control |= 0x0C;
        update();
        return;
    }
    // Bits arrive lowest first: 1, 0, 1, 0, 0 gives 5. Only the address of the fifth write selects
    // the register.
    shift |= (value & 1) << count;
    if (++count < 5) return;
    switch ((address >> 13) & 3) {
        case 0: control = shift; break;
        case 1: chr0 = shift; break;
        case 2: chr1 = shift; break;
        default: prg = shift; break;
    }
    shift = count = 0;
    update();
}

void MMC1::update() {
    switch (control & 3) {
        case 0: setMirroring(Mirroring::singleLow); break;
        case 1: setMirroring(Mirroring::singleHigh); break;
        case 2: setMirroring(Mirroring::vertical); break;
        default: setMirroring(Mirroring::horizontal); break;
    }
    // Above 256 KB, bit 4 of chr0 picks the 256 KB half. With chr0 = 0x10 and prg = 3, p is 19.
    const int outer = cart.prgSize > 262144 ? (chr0 & 0x10) : 0;
    const int p = (prg & 15) | outer;
    switch ((control >> 2) & 3) {
        case 0:
        case 1: setPRG(0x8000, 32768, p >> 1); break;
        case 2:
            // Mode 2 fixes the first bank of the half at $8000, while mode 3 fixes its last bank
            // at $C000.
            setPRG(0x8000, 16384, outer);
            setPRG(0xC000, 16384, p);
            break;
        default:
            setPRG(0x8000, 16384, p);
            setPRG(0xC000, 16384, outer | 15);
            break;
    }
    if (control & 0x10) {
        setCHR(0, 4096, chr0);
        setCHR(4, 4096, chr1);
    } else {
        // An 8 KB bank spans two 4 KB ones, so the low bit of chr0 is dropped and chr1 is unused.
        setCHR(0, 8192, chr0 >> 1);
    }
    if (cart.prgRAMSize > 0) {
        if (prg & 0x10) {
            unmapCPU(0x6000, 8192);
        } else {
            const int banks = static_cast<int>(std::max<int64_t>(1, cart.prgRAMSize / 8192));
            const int bank = cart.prgRAMSize <= 8192 ? 0 : ((chr0 >> 2) & 3) % banks;
            mapCPU(0x6000, 8192, cart.prgRAM.data() + bank * 8192, true);
        }
    }
}

void MMC1::saveBoard(StateWriter& w) const {
    for (int64_t v : {int64_t{shift}, int64_t{count}, int64_t{control}, int64_t{chr0}, int64_t{chr1}, int64_t{prg}})
        w.integer(v);
    w.integer(lastWriteCycle);
}

void MMC1::loadBoard(StateReader& r) {
    int64_t v[6];
    for (auto& x : v) x = r.integer();
    const int64_t last = r.integer();
    if (r.failed()) return;
    // cpuWrite leaves count between 0 and 4. Other values would shift by a bad amount or complete
    // a register early.
    if (v[1] < 0 || v[1] > 4) return r.fail();
    shift = static_cast<int>(v[0] & 31);
    count = static_cast<int>(v[1]);
    control = static_cast<int>(v[2] & 31);
    chr0 = static_cast<int>(v[3] & 31);
    chr1 = static_cast<int>(v[4] & 31);
    prg = static_cast<int>(v[5] & 31);
    lastWriteCycle = last;
}

}  // namespace vantile::nes
