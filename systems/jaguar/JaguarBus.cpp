/*
 * Decodes 24-bit addresses and routes each access to DRAM, cartridge, boot ROM or a chip port.
 * Word and long accessors first try paths that handle the whole value at once, then fall back to
 * byte accesses, so readByte and writeByte settle the edges of every region. Unmapped addresses
 * end in unmappedRead or unmappedWrite, where unmappedPolicy chooses between open bus and a thrown
 * BusError. The co-processor methods align the address, run the same accessors inside swallow, and
 * turn a BusError into false. Direct DRAM stores bypass the watch hook, so code that uses them
 * must deal with watched addresses itself.
 */
#include "systems/jaguar/JaguarBus.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace vantile::jaguar {

namespace {

// The mask drops bit 16, so this covers both 64 KiB windows, 0xF00000 to 0xF1FFFF. It expects an
// address already cut to 24 bits.
constexpr bool chipRange(uint32_t a) { return (a & 0xFE0000) == 0xF00000; }
constexpr bool tomRange(uint32_t a) { return (a & 0xFF0000) == 0xF00000; }
constexpr uint32_t tomOffset(uint32_t a) { return a & 0x3FFF; }  // the 16 KiB block repeats

// Runs a throwing access for a co-processor: false when it raised a bus error.
template <typename F>
bool swallow(F&& access) {
    // Only BusError becomes false; any other exception passes through to the caller.
    try {
        access();
        return true;
    } catch (const BusError&) {
        return false;
    }
}

}  // namespace

BusError::BusError(Kind k, uint32_t a, AccessSize s, bool w)
    : std::runtime_error(""), kind(k), address(a), access(s), isWrite(w) {}

const char* BusError::what() const noexcept {
    // A non-zero first character means the text was already formatted. The pointer returned lives
    // only as long as this exception object.
    if (text_[0]) return text_;
    const char* size = access == AccessSize::byte ? "byte" : access == AccessSize::word ? "word" : "long";
    const char* dir = isWrite ? "write" : "read";
    if (kind == Kind::addressError)
        std::snprintf(text_, sizeof text_, "address error: odd address 0x%06X for %s %s", unsigned(address), dir, size);
    else
        std::snprintf(text_, sizeof text_, "bus error: nothing at 0x%08X (%s %s)", unsigned(address), dir, size);
    return text_;
}

JaguarBus::JaguarBus(uint32_t dramBytes, std::vector<uint8_t> cart, std::vector<uint8_t> bios)
    : dram_(SpareBlocks::zeroedArray<uint8_t>(dramBytes)), bios_(std::move(bios)) {
    // Borrows dram_'s storage, which stays put because nothing reassigns dram_ after construction.
    dramPtr = dram_.get();
    dramCount = dramBytes;
    // Bounds the reads that mask an address to its 2 MiB offset: 0x100000 bytes of DRAM give
    // 0x100000, while 0x400000 bytes are capped at 0x200000.
    dramWindow = dramBytes < 0x200000 ? dramBytes : 0x200000;
    installCart(std::move(cart));
}

void JaguarBus::installCart(std::vector<uint8_t> image) { cart_ = std::move(image); }

void JaguarBus::loadCartridge(std::vector<uint8_t> image) {
    // Checked before the move, so a refused image leaves the current cartridge in place. The
    // reported address is cartBase plus the refused size: 0x600001 bytes give 0xE00001.
    if (image.size() > maxCartSize)
        throw BusError(BusError::Kind::unmapped, cartBase + uint32_t(image.size()), AccessSize::byte, true);
    installCart(std::move(image));
}

void JaguarBus::loadBIOS(std::vector<uint8_t> image) {
    if (image.size() > maxBIOSSize)
        throw BusError(BusError::Kind::unmapped, biosBase + uint32_t(image.size()), AccessSize::byte, true);
    bios_ = std::move(image);
}

// Equal base and end make an empty range, because watched() then asks whether an unsigned
// difference is below 0.
void JaguarBus::setWatch(uint32_t base, uint32_t end, std::function<void(uint32_t, uint32_t, int)> hook) {
    watchBase = base;
    watchEnd = end;
    watchHook_ = std::move(hook);
}

uint32_t JaguarBus::dramLong(uint32_t o) const {
    const uint8_t* p = dram_.get() + o;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Neither checks bounds nor calls the watch hook; callers do both before coming here.
void JaguarBus::putDramLong(uint32_t o, uint32_t v) {
    uint8_t* p = dram_.get() + o;
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint8_t JaguarBus::unmappedRead(uint32_t a) {
    // Reported as a byte access; asAccess replaces the size when the byte belonged to a word or
    // long.
    if (unmappedPolicy == UnmappedPolicy::fault) throw BusError(BusError::Kind::unmapped, a, AccessSize::byte, false);
    return 0xFF;
}

void JaguarBus::unmappedWrite(uint32_t a) {
    if (unmappedPolicy == UnmappedPolicy::fault) throw BusError(BusError::Kind::unmapped, a, AccessSize::byte, true);
}

namespace {
// A word or long access that falls apart into byte accesses reports a fault under its
// own size, not as the byte that found nothing (the exception frame and the log say
// what the program did).
template <class F>
auto asAccess(AccessSize size, F&& access) {
    try {
        return access();
    } catch (const BusError& e) {
        // Only the size is rewritten. The address stays that of the byte that failed: with 1 MiB
        // of DRAM under the fault policy, a long at 0x0FFFFE reports 0x100000.
        if (e.kind != BusError::Kind::unmapped) throw;
        throw BusError(e.kind, e.address, size, e.isWrite);
    }
}
}  // namespace

// ---- the 68000's accessors ----

uint8_t JaguarBus::readByte(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a < cartBase) {
        const uint32_t o = a & 0x1FFFFF;  // DRAM repeats every 2 MiB
        return o < dramCount ? dram_[o] : unmappedRead(a);
    }
    if (a <= cartLimit) {
        const uint32_t o = a - cartBase;
        // Cartridge space past the image reads 0xFF without consulting unmappedPolicy, so it
        // raises no fault. The boot ROM range below does the same.
        return o < cart_.size() ? cart_[o] : 0xFF;
    }
    if (a >= biosBase && a <= 0xE3FFFF) {
        const uint32_t o = a - biosBase;
        return o < bios_.size() ? bios_[o] : 0xFF;
    }
    if ((a & 0xFF0000) == 0xF10000 && jerry) return jerry->readByte(a & 0xFFFF);
    if (tomRange(a) && tom) return tom->readByte(tomOffset(a));
    return unmappedRead(a);
}

uint16_t JaguarBus::readWord(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a & 1) throw BusError(BusError::Kind::addressError, a, AccessSize::word, false);
    // Both bytes must fit; otherwise the byte path at the end decides each one separately.
    if (a < cartBase && (a & 0x1FFFFE) + 1 < dramWindow) {
        const uint32_t o = a & 0x1FFFFE;
        return uint16_t(dram_[o] << 8 | dram_[o + 1]);
    }
    if (a >= cartBase && a <= 0xDFFEFE && a - cartBase + 1 < cart_.size()) {
        const uint32_t o = a - cartBase;
        return uint16_t(cart_[o] << 8 | cart_[o + 1]);
    }
    if (tomRange(a) && tom) {
        // The high byte is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated, and a port read may have side effects.
        const uint8_t hi = tom->readByte(a & 0x3FFE);
        return uint16_t(hi << 8 | tom->readByte(tomOffset(a | 1)));
    }
    if (chipRange(a) && !tomRange(a) && jerry) {
        const uint8_t hi = jerry->readByte(a & 0xFFFF);
        return uint16_t(hi << 8 | jerry->readByte((a | 1) & 0xFFFF));
    }
    return asAccess(AccessSize::word, [&] {
        const uint8_t hi = readByte(a);
        return uint16_t(hi << 8 | readByte(a | 1));
    });
}

uint32_t JaguarBus::readLong(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (a & 1) throw BusError(BusError::Kind::addressError, a, AccessSize::longWord, false);
    // A long at 0x1FFFFE fails this test with full DRAM (0x1FFFFE + 3 is past the window) and goes
    // by bytes, the last two coming from offsets 0 and 1 through the mirror.
    if (a < cartBase && (a & 0x1FFFFE) + 3 < dramWindow) return dramLong(a & 0x1FFFFE);
    if (a >= cartBase && a <= 0xDFFEFC && a - cartBase + 3 < cart_.size()) {
        const uint32_t o = a - cartBase;
        return uint32_t(cart_[o]) << 24 | uint32_t(cart_[o + 1]) << 16 | uint32_t(cart_[o + 2]) << 8 | cart_[o + 3];
    }
    // Must precede the chip test below, since this window lies inside Tom's range and would
    // otherwise be read as bytes. 0xF02204 becomes blitter offset 4.
    if (inBlitterWindow(a)) return blitter->readLong((a & 0x3FFC) - 0x2200);
    uint8_t b[4];
    // The offset limit keeps all four bytes in one chip's window; 0xF0FFFE fails it and is split.
    // A chip that is not attached also falls through, so that unmappedRead answers.
    if (chipRange(a) && (a & 0xFFFE) <= 0xFFFC && (tomRange(a) ? tom : jerry)) {
        if (tomRange(a)) {
            b[0] = tom->readByte(a & 0x3FFE);
            for (uint32_t i = 1; i < 4; ++i) b[i] = tom->readByte(tomOffset(a + i));
        } else {
            for (uint32_t i = 0; i < 4; ++i) b[i] = jerry->readByte((a + i) & 0xFFFF);
        }
    } else {
        // Split by byte: a long straddling Tom and Jerry reads two bytes from each.
        asAccess(AccessSize::longWord, [&] {
            b[0] = readByte(a);
            b[1] = readByte(a | 1);
            b[2] = readByte(a + 2);
            b[3] = readByte(a + 3);
        });
    }
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void JaguarBus::writeByte(uint32_t address, uint8_t value) {
    const uint32_t a = address & 0xFFFFFF;
    // Runs before the store, so the hook still sees the old memory contents, and it also runs for
    // writes that are dropped further down.
    if (watchHook_ && watched(a)) watchHook_(a, value, 1);
    if (a < 0x200000) {
        if (a < dramCount) dram_[a] = value;
        else unmappedWrite(a);
        return;
    }
    if (a < 0xDFFF00 || (a >= biosBase && a <= 0xE3FFFF)) return;  // ROM and the DRAM mirror
    if ((a & 0xFF0000) == 0xF10000) {
        // With no chip attached the write is dropped under either policy, unlike a read, which
        // goes to unmappedRead.
        if (jerry) jerry->writeByte(a & 0xFFFF, value);
        return;
    }
    if (tomRange(a)) {
        if (tom) tom->writeByte(tomOffset(a), value);
        return;
    }
    unmappedWrite(a);
}

void JaguarBus::writeWord(uint32_t address, uint16_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (a & 1) throw BusError(BusError::Kind::addressError, a, AccessSize::word, true);
    if (watchHook_ && watched(a)) watchHook_(a, value, 2);
    const auto hi = uint8_t(value >> 8), lo = uint8_t(value);
    if (a < 0x200000 && (a | 1) < dramCount) {
        dram_[a] = hi;
        dram_[a | 1] = lo;
        return;
    }
    // If either byte is watched, the write goes through writeByte instead, which calls the hook
    // for each watched byte in addition to the call above.
    if (chipRange(a) && !watched(a) && !watched(a + 1)) {
        if (tomRange(a)) {
            if (tom) {
                tom->writeByte(a & 0x3FFE, hi);
                tom->writeByte((a & 0x3FFE) | 1, lo);
            }
        } else if (jerry) {
            jerry->writeByte(a & 0xFFFF, hi);
            jerry->writeByte((a | 1) & 0xFFFF, lo);
        }
        return;
    }
    asAccess(AccessSize::word, [&] {
        writeByte(a, hi);
        writeByte(a | 1, lo);
    });
}

void JaguarBus::writeLong(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (a & 1) throw BusError(BusError::Kind::addressError, a, AccessSize::longWord, true);
    if (watchHook_ && watched(a)) watchHook_(a, value, 4);
    if (a < 0x200000 && a + 3 < dramCount) {
        putDramLong(a, value);
        return;
    }
    const bool anyWatched = watched(a) || watched(a + 1) || watched(a + 2) || watched(a + 3);
    if (inBlitterWindow(a) && !anyWatched) {
        blitter->writeLong((a & 0x3FFC) - 0x2200, value);
        return;
    }
    if (chipRange(a) && (a & 0xFFFE) <= 0xFFFC && !anyWatched) {
        if (tomRange(a)) {
            if (tom) {
                tom->writeByte(a & 0x3FFE, uint8_t(value >> 24));
                for (uint32_t i = 1; i < 4; ++i) tom->writeByte(tomOffset(a + i), uint8_t(value >> (24 - 8 * i)));
            }
        } else if (jerry) {
            for (uint32_t i = 0; i < 4; ++i) jerry->writeByte((a + i) & 0xFFFF, uint8_t(value >> (24 - 8 * i)));
        }
        return;
    }
    // Bytes go out from the highest down, and those stored before a fault stay stored. writeByte
    // masks again, so a + i may run past 24 bits.
    asAccess(AccessSize::longWord, [&] {
        for (uint32_t i = 0; i < 4; ++i) writeByte(a + i, uint8_t(value >> (24 - 8 * i)));
    });
}

// ---- the co-processors' accessors ----

uint16_t JaguarBus::chipRead16(uint32_t address) {
    uint16_t v = 0;
    tryRead16(address, v);
    return v;
}

uint32_t JaguarBus::chipRead32(uint32_t address) {
    uint32_t v = 0;
    tryRead32(address, v);
    return v;
}

void JaguarBus::chipWrite16(uint32_t address, uint16_t value) { tryWrite16(address, value); }

void JaguarBus::chipWrite32(uint32_t address, uint32_t value) { tryWrite32(address, value); }

bool JaguarBus::chipWrite32Changes(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t c = a & 0xFFFFFC;
    // Watched longs are left to tryWrite32, so the hook runs even when the value would not change.
    if (!chipRange(a) && c < 0x200000 && !watched(c) && c + 3 < dramCount) {
        if (dramLong(c) == value) return false;
        putDramLong(c, value);
        return true;
    }
    tryWrite32(address, value);
    // True here means only that the write was not found redundant; it may still have been dropped.
    return true;
}

bool JaguarBus::tryRead32(uint32_t address, uint32_t& value) {
    const uint32_t a = address & 0xFFFFFF;
    value = 0;
    // Chip addresses lose only bit 0, others lose the low two bits: 0xF02106 stays as it is, while
    // 0x1006 becomes 0x1004. Either way readLong gets an even address and cannot raise an address
    // error.
    if (chipRange(a)) return swallow([&] { value = readLong(a & 0xFFFFFE); });
    const uint32_t c = a & 0xFFFFFC;
    if (c < cartBase && (c & 0x1FFFFE) + 3 < dramWindow) {
        value = dramLong(c & 0x1FFFFC);
        return true;
    }
    return swallow([&] { value = readLong(c); });
}

bool JaguarBus::tryRead16(uint32_t address, uint16_t& value) {
    // Cleared first, so a fault leaves 0. At 0xF20000 the openBus policy gives 0xFFFF and true,
    // the fault policy 0 and false.
    value = 0;
    return swallow([&] { value = readWord(address & 0xFFFFFE); });
}

bool JaguarBus::tryRead8(uint32_t address, uint8_t& value) {
    value = 0;
    return swallow([&] { value = readByte(address); });
}

bool JaguarBus::tryWrite32(uint32_t address, uint32_t value) {
    const uint32_t a = address & 0xFFFFFF;
    if (chipRange(a)) return swallow([&] { writeLong(a & 0xFFFFFE, value); });
    const uint32_t c = a & 0xFFFFFC;
    // putDramLong skips the hook, so a watched long takes the writeLong route below.
    if (c < 0x200000 && !watched(c) && c + 3 < dramCount) {
        putDramLong(c, value);
        return true;
    }
    return swallow([&] { writeLong(c, value); });
}

bool JaguarBus::tryWrite16(uint32_t address, uint16_t value) {
    return swallow([&] { writeWord(address & 0xFFFFFE, value); });
}

bool JaguarBus::tryWrite8(uint32_t address, uint8_t value) {
    // Bytes need no alignment, so the address goes through unchanged and writeByte cuts it to 24
    // bits.
    return swallow([&] { writeByte(address, value); });
}

}  // namespace vantile::jaguar
