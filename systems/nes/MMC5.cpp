/*
 * Implements a mapper that resolves nametable and pattern fetches itself, one at a time, while PRG
 * and RAM windows are mapped ahead by updatePRG. cpuWrite stores registers and ppuFetch consults
 * them at each access, so CHR and nametable changes need no remapping step. ppuScanlineStart
 * drives the line counter and the in-frame flag, which also governs CPU writes to exram. IRQ state
 * is shared between that counter and the status register at $5204.
 */
#include "systems/nes/MMC5.hpp"

#include <algorithm>

namespace vantile::nes {

void MMC5::powerOn() {
    prgMode = 3;
    chrMode = ramProtect1 = ramProtect2 = exramMode = ntMapping = fillTile = fillColour = 0;
    // 128 selects ROM bank 0 in the three switchable windows, and 255 selects bank 127 for $E000.
    static constexpr int kPRG[5] = {0, 128, 128, 128, 255};
    std::copy(std::begin(kPRG), std::end(kPRG), prgRegs);
    std::fill(std::begin(chrA), std::end(chrA), 0);
    std::fill(std::begin(chrB), std::end(chrB), 0);
    chrUpper = 0;
    lastSetB = false;
    scanline = 0;
    irqLine = false;
    irqTarget = 0;
    irqEnabled = irqPending = inFrame = false;
    // Nametable and pattern writes arrive through ppuWriteNotify instead of the tables.
    ppuMap.ntWritable = 0;
    ppuMap.chrWritable = 0;
    updatePRG();
}

void MMC5::mapRAM8(int address, int bank) {
    const int banks = static_cast<int>(std::max<int64_t>(1, cart.prgRAMSize / 8192));
    // Write access is fixed at mapping time, which is why changes to the protection registers call
    // updatePRG.
    mapCPU(address, 8192, cart.prgRAM.data() + (bank % banks) * 8192, ramUnlocked());
}

// One switchable window of the ROM area: bit 7 of the register picks ROM, else RAM.
void MMC5::mapSlot(int address, int size, int value, bool romOnly) {
    if (romOnly || (value & 0x80)) {
        // Registers count in 8 KB units, so a 16 KB window drops the low bit: 0x85 gives 16 KB
        // bank 2, which is 8 KB banks 4 and 5.
        if (size == 16384) setPRG(address, 16384, (value >> 1) & 63);
        else setPRG(address, 8192, value & 127);
        return;
    }
    if (size == 16384) {
        // A 16 KB RAM bank is two 8 KB halves; small RAM then mirrors instead of overrunning.
        const int banks16 = static_cast<int>(std::max<int64_t>(1, cart.prgRAMSize / 16384));
        const int b = ((value >> 1) & 7) % banks16;
        mapRAM8(address, b * 2);
        mapRAM8(address + 0x2000, b * 2 + 1);
    } else {
        mapRAM8(address, value & 15);
    }
}

void MMC5::updatePRG() {
    // $6000 is RAM in every mode, taken from the register at $5113.
    mapRAM8(0x6000, prgRegs[0] & 15);
    switch (prgMode) {
        // In all four modes the window that reaches $FFFF is ROM from prgRegs[4], whatever its bit
        // 7 holds, so the CPU vectors are never read from RAM.
        case 0: setPRG(0x8000, 32768, (prgRegs[4] >> 2) & 31); break;
        case 1:
            mapSlot(0x8000, 16384, prgRegs[2], false);
            setPRG(0xC000, 16384, (prgRegs[4] >> 1) & 63);
            break;
        case 2:
            mapSlot(0x8000, 16384, prgRegs[2], false);
            mapSlot(0xC000, 8192, prgRegs[3], false);
            setPRG(0xE000, 8192, prgRegs[4] & 127);
            break;
        default:
            mapSlot(0x8000, 8192, prgRegs[1], false);
            mapSlot(0xA000, 8192, prgRegs[2], false);
            mapSlot(0xC000, 8192, prgRegs[3], false);
            setPRG(0xE000, 8192, prgRegs[4] & 127);
            break;
    }
}

void MMC5::cpuWrite(int address, uint8_t v) {
    if (address >= 0x6000) {
        if (ramUnlocked()) Mapper::cpuWrite(address, v);
        return;
    }
    if (address >= 0x5C00) {
        // Mode 3 is read-only. Modes 0 and 1 store 0 instead of the value outside a rendered
        // frame, while mode 2 stores it at any time.
        if (exramMode != 3) exram[address - 0x5C00] = (exramMode <= 1 && !inFrame) ? 0 : v;
        return;
    }
    if (address >= 0x5113 && address <= 0x5117) {
        prgRegs[address - 0x5113] = v;
        updatePRG();
        return;
    }
    if (address >= 0x5120 && address <= 0x5127) {
        // The upper bits are taken at the time of the write: chrUpper = 1 and v = 0x20 store
        // 0x120. A later write to $5130 does not change registers that are already set.
        chrA[address - 0x5120] = v | (chrUpper << 8);
        // Remembers which set was written last; chrRead callers use it when sprite size does not
        // decide the set.
        lastSetB = false;
        return;
    }
    if (address >= 0x5128 && address <= 0x512B) {
        chrB[address - 0x5128] = v | (chrUpper << 8);
        lastSetB = true;
        return;
    }
    switch (address) {
        case 0x5100: prgMode = v & 3; updatePRG(); break;
        // No remap is needed, since chrRead looks at chrMode on every fetch.
        case 0x5101: chrMode = v & 3; break;
        case 0x5102: ramProtect1 = v & 3; updatePRG(); break;
        case 0x5103: ramProtect2 = v & 3; updatePRG(); break;
        case 0x5104: exramMode = v & 3; break;
        case 0x5105: ntMapping = v; break;
        case 0x5106: fillTile = v; break;
        case 0x5107: fillColour = v & 3; break;
        case 0x5130: chrUpper = v & 3; break;
        case 0x5203: irqTarget = v; break;
        case 0x5204:
            irqEnabled = (v & 0x80) != 0;
            // Enabling while an IRQ is pending raises the line at once. Disabling lowers it but
            // keeps irqPending.
            irqLine = irqEnabled && irqPending;
            break;
        case 0x5205: multiplicand = v; break;
        case 0x5206: multiplier = v; break;
        default: break;
    }
}

uint8_t MMC5::cpuReadLow(int address, uint8_t openBus) {
    switch (address) {
        case 0x5204: {
            // The status is built before the flags are cleared, because this read is itself the
            // acknowledgement.
            const uint8_t v = static_cast<uint8_t>((inFrame ? 0x40 : 0) | (irqPending ? 0x80 : 0));
            irqPending = false;
            irqLine = false;
            return v;
        }
        // The 16-bit product is read in two halves: 200 * 3 = 600 = 0x258 reads as 0x58 here and
        // 0x02 at $5206.
        case 0x5205: return static_cast<uint8_t>(multiplicand * multiplier);
        case 0x5206: return static_cast<uint8_t>((multiplicand * multiplier) >> 8);
        default: break;
    }
    // The CPU can read exram only in modes 2 and 3; otherwise the open bus value is returned.
    if (address >= 0x5C00 && exramMode >= 2) return exram[address - 0x5C00];
    return openBus;
}

void MMC5::ppuScanlineStart(int line, bool rendering) {
    if (line >= 240 || !rendering) {
        // Leaving the frame keeps irqPending, which is cleared by a status read or by the start of
        // the next frame.
        inFrame = false;
        return;
    }
    if (line != 0 && inFrame) {
        if (++scanline == irqTarget) {
            irqPending = true;
            if (irqEnabled) irqLine = true;
        }
    } else {
        scanline = 0;
        irqPending = false;
        inFrame = true;
        irqLine = false;
    }
}

uint8_t MMC5::ntRead(int address) const {
    const int quadrant = (address >> 10) & 3;
    const int offset = address & 0x3FF;
    // Each quadrant has two bits, lowest quadrant first. 0x44 gives sources 0, 1, 0, 1, which
    // places the two CIRAM pages side by side.
    switch ((ntMapping >> (2 * quadrant)) & 3) {
        case 0: return ppuMap.ciram[offset];
        case 1: return ppuMap.ciram[1024 + offset];
        case 2: return exramMode >= 2 ? 0 : exram[offset];
        // Offsets from 0x3C0 are attribute bytes. Multiplying by 0x55 copies the two colour bits
        // into all four fields, so 2 becomes 0xAA.
        default: return offset >= 0x3C0 ? static_cast<uint8_t>(fillColour * 0x55) : static_cast<uint8_t>(fillTile);
    }
}

uint8_t MMC5::chrByte(int64_t offset) const {
    if (cart.chrSize > 0) return cart.chr[static_cast<size_t>(offset % std::max<int64_t>(cart.chrSize, 8192))];
    // Used when there is no CHR ROM. The lower limit of 8192 also keeps the modulo from dividing
    // by zero.
    return cart.chrRAM[static_cast<size_t>(offset % std::max<int64_t>(cart.chrRAMSize, 8192))];
}

uint8_t MMC5::chrRead(int address, bool setB) const {
    int size, bank;
    if (!setB) {
        switch (chrMode) {
            case 0: size = 8192; bank = chrA[7]; break;
            case 1: size = 4096; bank = address < 0x1000 ? chrA[3] : chrA[7]; break;
            // Larger banks use the last register of their group, so address $0800 in this mode
            // reads chrA[3].
            case 2: size = 2048; bank = chrA[2 * (address >> 11) + 1]; break;
            default: size = 1024; bank = chrA[address >> 10]; break;
        }
    } else {
        // Set B has four registers. Apart from the 8 KB mode, address bit 12 is ignored and both
        // pattern halves show the same 4 KB.
        switch (chrMode) {
            case 0: size = 8192; bank = chrB[3]; break;
            case 1: size = 4096; bank = chrB[3]; break;
            case 2: size = 2048; bank = ((address >> 11) & 1) ? chrB[3] : chrB[1]; break;
            default: size = 1024; bank = chrB[(address >> 10) & 3]; break;
        }
    }
    // Banks count in units of the current size, a power of two. Address $0412 with 1 KB bank 5
    // gives offset 0x12 + 5 * 1024 = 0x1412.
    return chrByte((address & (size - 1)) + static_cast<int64_t>(bank) * size);
}

uint8_t MMC5::ppuFetch(int address, int kind) {
    // Bit 5 of PPU control selects 8x16 sprites; without a core, 8x8 is assumed.
    const bool tall = core && (core->ppuControl() & 0x20);
    switch (kind) {
        case 0:
            if (exramMode == 1) {
                const uint8_t e = exram[address & 0x3FF];
                // The nametable fetch latches the bank and palette for the attribute and pattern
                // fetches that follow, so it must come first. With e = 0x85 and chrUpper = 1, the
                // bank is 5 + 64 = 69 and the attribute is 2.
                exBank = (e & 63) | (chrUpper << 6);
                exAttribute = e >> 6;
            }
            return ntRead(address);
        // The same palette goes in all four fields, so it applies whichever quadrant of the
        // attribute byte the PPU picks.
        case 1: return exramMode == 1 ? static_cast<uint8_t>(exAttribute * 0x55) : ntRead(address);
        case 2:
        case 3:
            // exBank counts 4 KB banks, so address bit 12 is dropped here.
            if (exramMode == 1) return chrByte((address & 0xFFF) | (static_cast<int64_t>(exBank) << 12));
            // With 8x16 sprites these fetches use set B, and kinds 5 and 6 use set A. With 8x8
            // sprites both follow the set written last.
            return chrRead(address & 0x1FFF, tall || lastSetB);
        case 5:
        case 6: return chrRead(address & 0x1FFF, !tall && lastSetB);
        default:
            if (address >= 0x2000) return ntRead(address);
            return chrRead(address, lastSetB);
    }
}

void MMC5::ppuWriteNotify(int address, uint8_t value) {
    if (address < 0x2000) return;
    const int quadrant = (address >> 10) & 3;
    const int offset = address & 0x3FF;
    // Uses the same source selection as ntRead, so a write lands where a read of that address
    // would look. Fill mode has no storage and drops it.
    switch ((ntMapping >> (2 * quadrant)) & 3) {
        case 0: ppuMap.ciram[offset] = value; break;
        case 1: ppuMap.ciram[1024 + offset] = value; break;
        case 2:
            if (exramMode <= 1) exram[offset] = value;
            break;
        default: break;
    }
}

void MMC5::saveBoard(StateWriter& w) const {
    // The order of these writes is the state format, and loadBoard must read the fields back in
    // exactly this sequence.
    for (int v : {prgMode, chrMode, ramProtect1, ramProtect2, exramMode, ntMapping, fillTile, fillColour})
        w.integer(v);
    w.array(std::vector<int64_t>(prgRegs, prgRegs + 5));
    w.array(std::vector<int64_t>(chrA, chrA + 8));
    w.array(std::vector<int64_t>(chrB, chrB + 4));
    w.integer(chrUpper);
    w.boolean(lastSetB);
    w.integer(irqTarget);
    w.boolean(irqEnabled);
    w.boolean(irqPending);
    w.boolean(inFrame);
    w.integer(scanline);
    w.integer(multiplicand);
    w.integer(multiplier);
    w.raw(exram, sizeof exram);
    w.integer(exAttribute);
    w.integer(exBank);
}

void MMC5::loadBoard(StateReader& r) {
    int64_t modes[8];
    for (auto& m : modes) m = r.integer();
    const auto prg = r.array<int64_t>();
    const auto a = r.array<int64_t>();
    const auto b = r.array<int64_t>();
    const int64_t upper = r.integer();
    const bool setB = r.boolean();
    const int64_t target = r.integer();
    const bool enabled = r.boolean(), pending = r.boolean(), frame = r.boolean();
    const int64_t line = r.integer(), mcand = r.integer(), mplier = r.integer();
    uint8_t ex[1024];
    // Read into a local buffer so that a failed or rejected load does not leave exram half
    // replaced.
    r.raw(ex, sizeof ex);
    const int64_t attr = r.integer(), bank = r.integer();
    if (r.failed()) return;
    // Checked before any assignment, because the loops below index fixed counts.
    if (prg.size() != 5 || a.size() != 8 || b.size() != 4) return r.fail();
    prgMode = static_cast<int>(modes[0] & 3);
    chrMode = static_cast<int>(modes[1] & 3);
    ramProtect1 = static_cast<int>(modes[2] & 3);
    ramProtect2 = static_cast<int>(modes[3] & 3);
    exramMode = static_cast<int>(modes[4] & 3);
    ntMapping = static_cast<int>(modes[5] & 0xFF);
    fillTile = static_cast<int>(modes[6] & 0xFF);
    fillColour = static_cast<int>(modes[7] & 3);
    for (int i = 0; i < 5; ++i) prgRegs[i] = static_cast<int>(prg[i] & 0xFF);
    // Ten bits: eight from the register write and two from chrUpper.
    for (int i = 0; i < 8; ++i) chrA[i] = static_cast<int>(a[i] & 0x3FF);
    for (int i = 0; i < 4; ++i) chrB[i] = static_cast<int>(b[i] & 0x3FF);
    chrUpper = static_cast<int>(upper & 3);
    lastSetB = setB;
    irqTarget = static_cast<int>(target & 0xFF);
    irqEnabled = enabled;
    irqPending = pending;
    inFrame = frame;
    scanline = static_cast<int>(line & 0xFF);
    multiplicand = static_cast<int>(mcand & 0xFF);
    multiplier = static_cast<int>(mplier & 0xFF);
    std::copy(std::begin(ex), std::end(ex), exram);
    exAttribute = static_cast<int>(attr & 3);
    // Eight bits: six from the exram byte and two from chrUpper.
    exBank = static_cast<int>(bank & 0xFF);
}

}  // namespace vantile::nes
