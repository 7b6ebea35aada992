// Memory access of the GPU and DSP. Local RAM and DRAM are read and written through
// pointers; only chip registers, the watch window and the rest reach the bus or the
// host's hooks. Every bus failure is swallowed: loads read 0, stores are dropped.
#include "systems/jaguar/RiscCore.hpp"

namespace vantile::jaguar {

namespace {
// Assembles the long by hand, most significant byte first, so the host's byte order does not
// matter: bytes 12 34 56 78 give 0x12345678. Widening each byte before its shift keeps p[0] << 24
// out of signed arithmetic.
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// True for 0xF00000-0xF1FFFF. The mask also drops bits 24-31, so callers may pass an address they
// have not yet cut to 24 bits.
inline bool chipSpace(uint32_t address) { return (address & 0xFE0000) == 0xF00000; }
}  // namespace

// Chip-register reads may have effects (the loop shortcut must see them); other
// external loads cost the host's wait cycles.
void RiscCore::chargeExternalLoad(uint32_t a) {
    if (a >= 0xF00000) ++sideEffects;
    else extraCycles_ += externalLoadCycles_;
}

uint16_t RiscCore::fetch16Slow(uint32_t address) {
    // A fetch that comes this way counts as a side effect whatever it reads, even when it ends up
    // returning 0.
    ++sideEffects;
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t size = localRamEnd_ - localRamBase_;
    if (inLocalRam(a) && (localRamPtr_ || localRamRead)) {
        const uint32_t off = a - localRamBase_;
        // Both bytes must lie inside local RAM; a word that would start on its last byte reads 0
        // instead of running past the buffer.
        if (off + 1 >= size) return 0;
        if (localRamPtr_) return static_cast<uint16_t>(localRamPtr_[off] << 8 | localRamPtr_[off + 1]);
        return static_cast<uint16_t>(localRamRead(int(off)) << 8 | localRamRead(int(off + 1)));
    }
    if (!inLocalRam(a) && bus) {
        uint16_t v = 0;
        return bus->tryRead16(address & 0xFFFFFE, v) ? v : 0;
    }
    return read16 ? read16(a) : 0;
}

uint32_t RiscCore::load32(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    // The flags register is answered by the core itself, ahead of local RAM and the bus, so this
    // load costs no wait cycles and counts no side effect.
    if (flagsRegisterAddress && *flagsRegisterAddress == a) return flags();
    const bool local = inLocalRam(a);
    const uint32_t size = localRamEnd_ - localRamBase_;
    if (local && localRamPtr_) {
        // The low two address bits are ignored here: 0xF03006 reads the long at offset 4. The end
        // check then only has to cover the aligned long.
        const uint32_t off = (a - localRamBase_) & ~3u;
        return off + 3 >= size ? 0 : be32(localRamPtr_ + off);
    }
    // Loads through localRamPtr_ have already returned, so they are never charged. Local RAM
    // reached through the localRamRead hook is charged like an external load.
    chargeExternalLoad(a);
    if (bus && !local) {
        uint32_t v = 0;
        if (chipSpace(address)) return bus->tryRead32(address & 0xFFFFFE, v) ? v : 0;
        // Outside the chip registers a long is aligned down to 4; the registers lose only bit 0.
        // For 0x200012, c is 0x200010 and its low 21 bits, 0x10, are the offset in DRAM. Offsets
        // that do not fit in dramWindow take the bus.
        const uint32_t c = address & 0xFFFFFC;
        // DRAM repeats every 2 MiB below 0x800000.
        if (!(address & 0x800000) && (c & 0x1FFFFC) + 3 < bus->dramWindow) return be32(bus->dramPtr + (c & 0x1FFFFC));
        return bus->tryRead32(c, v) ? v : 0;
    }
    if (local && localRamRead) {
        const uint32_t off = a - localRamBase_;
        if (off + 3 >= size) return 0;
        return uint32_t(localRamRead(int(off))) << 24 | uint32_t(localRamRead(int(off + 1))) << 16 |
               uint32_t(localRamRead(int(off + 2))) << 8 | localRamRead(int(off + 3));
    }
    // Reached when there is no bus, or for local RAM that has neither a pointer nor a read hook.
    return read32 ? read32(a) : 0;
}

uint16_t RiscCore::load16External(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    // Local RAM is read as a whole long and the low half kept. Through localRamPtr_, a long of
    // 0x11223344 gives 0x3344 at either of its word addresses.
    if (inLocalRam(a)) return static_cast<uint16_t>(load32(address));
    chargeExternalLoad(a);
    if (bus) {
        uint16_t v = 0;
        return bus->tryRead16(address & 0xFFFFFE, v) ? v : 0;
    }
    return read16 ? read16(a) : 0;
}

uint8_t RiscCore::load8External(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    // As with words, the low end of the long is returned, not the addressed byte: 0x11223344 gives
    // 0x44 for all four byte addresses when localRamPtr_ is set.
    if (inLocalRam(a)) return static_cast<uint8_t>(load32(address));
    chargeExternalLoad(a);
    if (bus) {
        uint8_t v = 0;
        return bus->tryRead8(a, v) ? v : 0;
    }
    return read8 ? read8(a) : 0;
}

void RiscCore::store32(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    // A flags write is only parked in pendingFlagsWrite_ here; it touches neither memory nor the
    // bus.
    if (flagsRegisterAddress && *flagsRegisterAddress == a) {
        ++sideEffects;
        pendingFlagsWrite_ = value;
        // Inside a delay slot the write lands before the branch target runs.
        pendingFlagsHeld_ = !inDelaySlot_;
        return;
    }
    const bool local = inLocalRam(a);
    const uint32_t size = localRamEnd_ - localRamBase_;
    if (local && localRamPtr_) {
        const uint32_t off = (a - localRamBase_) & ~3u;
        if (off + 3 >= size) return;
        uint8_t* p = localRamPtr_ + off;
        // An unchanged long is no side effect, so polling loops stay idle.
        if (be32(p) == value) return;
        ++sideEffects;
        putBe32(p, value);
        // Called once the new bytes are in place, and only for a long that really changed, because
        // the comparison above returns early.
        localCodeWritten(off);
        return;
    }
    if (local) {
        // Through the hook there is no old value to compare, so every store counts as an effect,
        // including one dropped for crossing the end of local RAM.
        ++sideEffects;
        if (localRamWrite) {
            const uint32_t off = a - localRamBase_;
            if (off + 3 < size) {
                localRamWrite(int(off), uint8_t(value >> 24));
                localRamWrite(int(off + 1), uint8_t(value >> 16));
                localRamWrite(int(off + 2), uint8_t(value >> 8));
                localRamWrite(int(off + 3), uint8_t(value));
            }
            return;
        }
    } else if (bus) {
        if (chipSpace(address)) {
            bus->tryWrite32(address & 0xFFFFFE, value);
            ++sideEffects;
            return;
        }
        const uint32_t c = address & 0xFFFFFC;
        // One unsigned comparison tests both ends of the window: an address below watchBase wraps
        // to a huge number and fails. With watchBase equal to watchEnd nothing is watched.
        const bool watched = c - bus->watchBase < bus->watchEnd - bus->watchBase;
        // Only the first 2 MiB are written directly. Stores to the repeats above, to watched
        // addresses or past dramCount go through the bus, and count as effects even when the value
        // is the same.
        if (!(address & 0xE00000) && !watched && c + 3 < bus->dramCount) {
            uint8_t* p = bus->dramPtr + c;
            if (be32(p) != value) {
                putBe32(p, value);
                ++sideEffects;
            }
            return;
        }
        bus->tryWrite32(c, value);
        ++sideEffects;
        return;
    } else {
        ++sideEffects;
    }
    // The host's hook gets the 24-bit address, not aligned. Only a store without a bus, or to
    // local RAM with neither pointer nor write hook, comes this far.
    if (write32) write32(a, value);
}

void RiscCore::store16External(uint32_t address, uint16_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (inLocalRam(a)) {
        // The value widens to a full long, so the other half is cleared: storing 0xABCD leaves
        // 0x0000ABCD. A byte store below does the same with its upper 24 bits.
        store32(address, value);
        return;
    }
    ++sideEffects;
    if (bus) bus->tryWrite16(address & 0xFFFFFE, value);
    else if (write16) write16(a, value);
}

void RiscCore::store8External(uint32_t address, uint8_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (inLocalRam(a)) {
        store32(address, value);
        return;
    }
    ++sideEffects;
    if (bus) bus->tryWrite8(a, value);
    else if (write8) write8(a, value);
}

}  // namespace vantile::jaguar
