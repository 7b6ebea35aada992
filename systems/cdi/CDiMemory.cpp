// The memory map: word accesses with a byte-lane mask, bus errors, ROM and video-RAM
// wait states.
#include "systems/cdi/CDiMachine.hpp"

namespace vantile::cdi {

namespace {
// Words are big-endian: the even byte is the high half. `offset` must be even and inside the bank,
// which the callers ensure by masking off bit 0 and checking the range first.
uint16_t wordAt(const std::vector<uint8_t>& m, uint32_t offset) {
    return static_cast<uint16_t>(m[offset] << 8 | m[offset + 1]);
}
// The high half of the mask selects the even byte and the low half the odd one, so a byte write
// leaves its neighbour alone: mask 0x00FF at offset 0x10 changes only m[0x11].
void storeLanes(std::vector<uint8_t>& m, uint32_t offset, uint16_t value, uint16_t mask) {
    if (mask & 0xFF00) m[offset] = static_cast<uint8_t>(value >> 8);
    if (mask & 0x00FF) m[offset + 1] = static_cast<uint8_t>(value);
}
// Lane code for the video register read: 0 the even byte, 1 the odd byte, 2 the whole word.
int byteLanes(uint16_t mask) { return mask == 0xFF00 ? 0 : mask == 0x00FF ? 1 : 2; }
}  // namespace

// Only a supervisor access to 0x80000000-0xBFFFFFFF keeps its full address and so reaches the
// on-chip registers. Everything else folds to 24 bits: in user mode 0x80002011 becomes 0x002011, a
// byte of plane A.
uint32_t CDiMachine::prepare(uint32_t address) const {
    if (cpu().supervisor && address >= 0x80000000u && address < 0xC0000000u) return address;
    return address & 0x00FFFFFF;
}

// With bit 3 set, bits 8-9 add to a base of 2, giving 2 to 5 (0x0308 gives 5); with it clear, the
// slowest case of 7 applies.
int CDiMachine::romWaitStates() const {
    const uint16_t c = video.csrw[0];
    if (c & 0x0008) return 2 + ((c >> 8) & 3);
    return 7;
}

int CDiMachine::contentionWaitStates(int plane) const {
    const uint16_t d0 = video.dcr[0], d1 = video.dcr[1];
    const uint16_t d = plane == 0 ? d0 : d1;
    // Bit 15 of plane 0's register gates both planes, bit 9 each plane on its own. Two wait states
    // is the uncontended cost that every early return gives.
    if (!(d0 & 0x8000) || !(d & 0x0200)) return 2;
    const AttoTime t = now();
    if (t.isNever()) return 2;
    // Time since the vertical blank began, split into a row number and a position `x` inside the
    // row, in attoseconds. The remainder is brought back above zero because the blank's start can
    // lie after the current time.
    const __int128 e = (t - scheduler.vblankStart).totalAttoseconds() + CDiScheduler::halfDotAS;
    const __int128 row = e / CDiScheduler::rowAS;
    const __int128 x = e - row * CDiScheduler::rowAS;
    __int128 r = row % CDiScheduler::rows;
    if (r < 0) r += CDiScheduler::rows;
    const int64_t y = static_cast<int64_t>(r) / 2;
    if (x > 15'758'547'008'191) return 2;
    // Up to about 13.6 microseconds into a row contention applies on every line; from there to
    // about 15.8 only from line icaHeight on and with bit 8 set.
    if (!(x < 13'621'794'871'488 || (video.icaHeight <= y && (d & 0x0100)))) return 2;
    // Ticks of 30 MHz within the second, in 128 bits: a 64-bit product overflows.
    const int64_t p = static_cast<int64_t>(static_cast<__int128>(t.attoseconds) * 30'000'000 / AttoTime::perSecond) % 16;
    // The wait shrinks as the 16-tick slot advances: tick 0 gives 2 + 11/2 = 7, tick 7 gives 2 +
    // 4/2 = 4, ticks 8 to 10 give 3 and the rest 2.
    if (p <= 7) return 2 + static_cast<int>((11 - p) / 2);
    if (p <= 10) return 3;
    return 2;
}

// `a` picks the range and `w`, its even form, indexes the word; the caller takes its byte out of
// the result. With `translated` the address is used as given, without the folding of prepare. With
// `waits` false nothing is charged, but a device read still has its side effects.
uint16_t CDiMachine::readWordRaw(uint32_t address, uint16_t mask, bool translated, bool waits) {
    const uint32_t a = translated ? address : prepare(address);
    const uint32_t w = a & ~1u;
    auto& c = cpu();
    if (a < 0x080000) {
        if (waits) c.addWaitStates(contentionWaitStates(0));
        return wordAt(planeA, w);
    }
    if (a >= 0x200000 && a < 0x280000) {
        if (waits) c.addWaitStates(contentionWaitStates(1));
        return wordAt(planeB, w - 0x200000);
    }
    if (a >= 0x300000 && a < 0x303C00) return cdic.readRAM((a - 0x300000) >> 1);
    if (a >= 0x303C00 && a < 0x304000) return cdic.readRegister((a - 0x303C00) >> 1);
    if (a >= 0x318000 && a < 0x320000) return 0;
    if (a >= 0x310000 && a < 0x318000) return slave.read(static_cast<int>((a - 0x310000) >> 1));
    // The clock chip holds one byte per word, on the even address; the odd byte reads as 0xFF.
    if (a >= 0x320000 && a < 0x324000) return static_cast<uint16_t>(timekeeper.data[(a - 0x320000) >> 1] << 8 | 0xFF);
    if (a >= 0x400000 && a < 0x480000) {
        if (waits) {
            c.addWaitStates(romWaitStates());
            romTrace(a);
        }
        return wordAt(rom, w - 0x400000);
    }
    if (a >= 0x4FFFE0 && a < 0x500000) {
        if (auto v = video.readRegister(w - 0x4FFFE0, byteLanes(mask))) return *v;
        c.busErrorPending = true;
        return 0x00FF;
    }
    if (a >= 0x500000 && a < 0x580000) return wordAt(ram5, w - 0x500000);
    // A fitted cartridge takes the whole range 0xE00000-0xEFFFFF, so this test must precede the
    // two plain ranges below that overlap it.
    if (dvc && a >= 0xE00000 && a < 0xF00000) {
        if (auto v = dvc->read(w)) return *v;
        c.busErrorPending = true;  // the DRAM window while it is closed
        return 0x00FF;
    }
    if (a >= 0xE00000 && a < 0xE80000) return 0;
    if (a >= 0xD00000 && a < 0xE00000) return wordAt(dvcRAM1, w - 0xD00000);
    if (a >= 0xE80000 && a < 0xF00000) return wordAt(dvcRAM2, w - 0xE80000);
    // Word registers are tried first, then the byte register at the odd address. A hole reads 0
    // and raises no bus error.
    if (a >= 0x80000000u) {
        if (auto v = internalWordRead(w, mask)) return *v;
        if (mask & 0x00FF) {
            if (auto b = internalByteRead(w + 1)) return *b;
            return 0;
        }
        return 0;
    }
    // Reached only with a translated address, since prepare folds the others to 24 bits.
    if (a >= 0x01000000) return 0;
    c.busErrorPending = true;
    return 0x00FF;
}

// Follows the same map as readWordRaw, so a range changed in one must change in the other. Plane
// writes are charged their contention in every case; ROM writes end in a bus error.
void CDiMachine::writeWord(uint32_t address, uint16_t value, uint16_t mask, bool translated) {
    const uint32_t a = translated ? address : prepare(address);
    if (tracing_) traceAccess('W', a, value, mask);
    const uint32_t w = a & ~1u;
    auto& c = cpu();
    if (a < 0x080000) {
        c.addWaitStates(contentionWaitStates(0));
        storeLanes(planeA, w, value, mask);
        return;
    }
    if (a >= 0x200000 && a < 0x280000) {
        c.addWaitStates(contentionWaitStates(1));
        storeLanes(planeB, w - 0x200000, value, mask);
        return;
    }
    if (a >= 0x300000 && a < 0x303C00) return cdic.writeRAM((a - 0x300000) >> 1, value, mask);
    if (a >= 0x303C00 && a < 0x304000) return cdic.writeRegister((a - 0x303C00) >> 1, value, mask);
    if (a >= 0x318000 && a < 0x320000) return;
    if (a >= 0x310000 && a < 0x318000) return slave.write(static_cast<int>((a - 0x310000) >> 1), value);
    if (a >= 0x320000 && a < 0x324000) {
        if (mask & 0xFF00) timekeeper.write(static_cast<int>((a - 0x320000) >> 1), static_cast<uint8_t>(value >> 8));
        return;
    }
    if (a >= 0x400000 && a < 0x480000) {
        c.busErrorPending = true;
        return;
    }
    if (a >= 0x4FFFE0 && a < 0x500000) {
        if (!video.writeRegister(w - 0x4FFFE0, value, mask)) c.busErrorPending = true;
        return;
    }
    if (a >= 0x500000 && a < 0x580000) return storeLanes(ram5, w - 0x500000, value, mask);
    if (dvc && a >= 0xE00000 && a < 0xF00000) {
        if (!dvc->write(w, value, mask)) c.busErrorPending = true;
        return;
    }
    if (a >= 0xE00000 && a < 0xE80000) return;
    if (a >= 0xD00000 && a < 0xE00000) return storeLanes(dvcRAM1, w - 0xD00000, value, mask);
    if (a >= 0xE80000 && a < 0xF00000) return storeLanes(dvcRAM2, w - 0xE80000, value, mask);
    if (a >= 0x80000000u) {
        if (internalWordWrite(w, value, mask)) return;
        // The byte registers sit on odd addresses: a word write passes on its low half, and a
        // write to the even byte alone has no effect.
        if (mask & 0x00FF) internalByteWrite(w + 1, static_cast<uint8_t>(value));
        return;
    }
    if (a >= 0x01000000) return;
    c.busErrorPending = true;
}

uint8_t CDiMachine::read8(uint32_t address) {
    const bool odd = address & 1;
    const uint16_t v = readWordRaw(address, odd ? 0x00FF : 0xFF00, false, true);
    if (tracing_) traceAccess('R', prepare(address), v, odd ? 0x00FF : 0xFF00);
    return static_cast<uint8_t>(odd ? v : v >> 8);
}

uint16_t CDiMachine::read16(uint32_t address) {
    const uint16_t v = readWordRaw(address, 0xFFFF, false, true);
    if (tracing_) traceAccess('R', prepare(address), v, 0xFFFF);
    return v;
}

// Addresses from the DMA side skip prepare, so the processor's supervisor state has no bearing on
// them.
uint16_t CDiMachine::dmaWordRead(uint32_t address) {
    const uint16_t v = readWordRaw(address, 0xFFFF, true, true);
    if (tracing_) traceAccess('R', address, v, 0xFFFF);
    return v;
}

void CDiMachine::write8(uint32_t address, uint8_t value) {
    // The byte is put in both halves (0x5A becomes 0x5A5A), so the right value is on the lane
    // whichever one the mask selects, and for a device that is handed no mask.
    writeWord(address, static_cast<uint16_t>(value << 8 | value), (address & 1) ? 0x00FF : 0xFF00, false);
}

void CDiMachine::write16(uint32_t address, uint16_t value) { writeWord(address, value, 0xFFFF, false); }

// The returned byte is the one from before bit 7 was set. Both halves of the cycle are charged
// their own wait states.
uint8_t CDiMachine::tas(uint32_t address) {
    const uint8_t b = read8(address);
    write8(address, static_cast<uint8_t>(b | 0x80));
    return b;
}

// Charges the waits that fetchProgram16 leaves out, so its ranges must match the ones readWordRaw
// charges. The trace reads the word with `waits` false, or tracing would charge them twice.
void CDiMachine::programWaitStates(uint32_t address) {
    const uint32_t a = prepare(address) & ~1u;
    auto& c = cpu();
    if (a < 0x080000) c.addWaitStates(contentionWaitStates(0));
    else if (a >= 0x400000 && a < 0x480000) {
        c.addWaitStates(romWaitStates());
        romTrace(a);
    } else if (a >= 0x200000 && a < 0x280000) c.addWaitStates(contentionWaitStates(1));
    if (tracing_) traceAccess('P', a, readWordRaw(a, 0xFFFF, true, false), 0xFFFF);
}

}  // namespace vantile::cdi
