/*
 * Answers the chip's register window: a data port that steps through data ROM, a multiplier and
 * divider that finish inside the triggering write, and a decompression unit read one byte at a
 * time. Some writes just store a byte and others act at once, so a multi-byte operand, pointer or
 * count has to be complete when its triggering byte is written. Data ROM reads, the decompressor's
 * included, go through dataROMRead and its size setting in r4834. Bank register writes make the
 * machine rebuild its memory map.
 */
#include "systems/snes/coprocessors/SPC7110.hpp"

#include "systems/snes/SNESMachine.hpp"

namespace vantile::snes {

namespace {

int64_t signed16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace

// The first 1 MiB is program ROM and the rest data ROM. A 7 MiB image is split further: 5 MiB of
// data from 0x100000 and an expansion part at 0x600000.
SPC7110::SPC7110(SNESMachine* machine, const uint8_t* rom, int64_t romSize, uint8_t* ram, int64_t ramSize,
                 bool hasRTC, bool pal)
    : machine(machine),
      rom(rom),
      promSize(std::min<int64_t>(romSize, 0x100000)),
      drom(rom + std::min<int64_t>(romSize, 0x100000)),
      dromSize(romSize == 0x700000 ? 0x500000 : std::max<int64_t>(romSize - 0x100000, 0)),
      expansion(romSize == 0x700000 ? rom + 0x600000 : nullptr),
      ram(ram),
      ramSize(ramSize) {
    if (hasRTC) rtc = std::make_unique<EpsonRTC>(pal);
    // The callback captures this, so the object has to stay at its address once built.
    decompressor.read = [this](int64_t a) { return dataROMRead(a); };
}

void SPC7110::buildMap() {
    if (machine) machine->buildMemoryMap();
}

// Clearing r480C drops the stream-ready bit, so old tile and decoder contents go unread until a
// write to 0x4806 sets them up again.
void SPC7110::power(int64_t clock) {
    r4801 = r4802 = r4803 = r4804 = r4805 = r4806 = r4807 = r4809 = r480A = r480B = r480C = 0;
    dcuMode = dcuAddress = dcuOffset = 0;
    r4810 = r4811 = r4812 = r4813 = r4814 = r4815 = r4816 = r4817 = r4818 = r481A = 0;
    alu.fill(0);
    r4830 = r4831 = 0;
    r4832 = 1;
    r4833 = 2;
    r4834 = 0;
    if (rtc) rtc->resetInterface(clock);
}

uint8_t SPC7110::dataROMRead(int64_t a) const {
    // n selects 1, 2, 4 or 8 MiB and addresses wrap within it: n = 1 turns 0x234567 into 0x034567.
    // Addresses with bit 22 set read as 0 unless n is 3.
    const int n = r4834 & 3;
    if ((a & 0x400000) && n != 3) return 0;
    if (dromSize <= 0) return 0;
    return drom[Cartridge::mirror(a & ((int64_t{0x100000} << n) - 1), dromSize)];
}

void SPC7110::setPointer(int64_t p) {
    r4811 = static_cast<uint8_t>(p);
    r4812 = static_cast<uint8_t>(p >> 8);
    r4813 = static_cast<uint8_t>((p >> 16) & 0x7F);
}

void SPC7110::rereadPort() {
    int64_t a = pointer();
    // r4810 is a prefetch: it is filled here and handed out by a later read of 0x4810, so code
    // that moves the pointer has to fetch again. The adjust value is added to the address alone
    // and leaves the pointer as it was.
    if (r4818 & 2) a += (r4818 & 8) ? signed16(adjust()) : adjust();
    r4810 = dataROMRead(a & 0xFFFFFF);
}

void SPC7110::applyAdjust() {
    const int64_t a = (r4818 & 8) ? signed16(adjust()) : adjust();
    setPointer((pointer() + a) & 0xFFFFFF);
    rereadPort();
}

uint8_t SPC7110::decompressedByte() {
    const uint16_t counter = static_cast<uint16_t>((r4809 | (r480A << 8)) - 1);
    r4809 = static_cast<uint8_t>(counter);
    r480A = static_cast<uint8_t>(counter >> 8);
    // A header of mode 3 loaded while a stream is ready has no tile format: nothing to read.
    if (!(r480C & 0x80) || (dcuMode & 3) == 3) return 0;
    const int64_t bpp = int64_t{1} << (dcuMode & 3);
    if (dcuOffset == 0) {
        for (int row = 0; row < 8; ++row) {
            // result already holds a decoded row, from the write to 0x4806 or the previous pass,
            // so it is stored first and decoding runs ahead. For 4 bpp the first 16 bytes take
            // planes 0 and 1, the last 16 planes 2 and 3.
            const uint32_t res = decompressor.result;
            if (bpp == 1) {
                dcuTile[row] = static_cast<uint8_t>(res);
            } else if (bpp == 2) {
                dcuTile[2 * row] = static_cast<uint8_t>(res);
                dcuTile[2 * row + 1] = static_cast<uint8_t>(res >> 8);
            } else {
                dcuTile[2 * row] = static_cast<uint8_t>(res);
                dcuTile[2 * row + 1] = static_cast<uint8_t>(res >> 8);
                dcuTile[16 + 2 * row] = static_cast<uint8_t>(res >> 16);
                dcuTile[17 + 2 * row] = static_cast<uint8_t>(res >> 24);
            }
            // With bit 0 of r480B set, r4807 is the step between rows; a step of 0 repeats the
            // same row.
            const int decodes = (r480B & 1) ? r4807 : 1;
            for (int i = 0; i < decodes; ++i) decompressor.decode();
        }
    }
    const uint8_t v = dcuTile[static_cast<size_t>(dcuOffset)];
    dcuOffset = (dcuOffset + 1) & (8 * bpp - 1);
    return v;
}

uint8_t SPC7110::readRegister(uint32_t address, uint8_t mdr) {
    const uint32_t bank = (address >> 16) & 0xFF;
    if (bank == 0x50) return decompressedByte();
    if (bank == 0x58) return 0;
    switch (0x4800 | (address & 0x3F)) {
    case 0x4800: return decompressedByte();
    case 0x4801: return r4801;
    case 0x4802: return r4802;
    case 0x4803: return r4803;
    case 0x4804: return r4804;
    case 0x4805: return r4805;
    case 0x4806: return r4806;
    case 0x4807: return r4807;
    case 0x4808: return 0;
    case 0x4809: return r4809;
    case 0x480A: return r480A;
    case 0x480B: return r480B;
    case 0x480C: return r480C;
    case 0x4810: {
        const uint8_t v = r4810;
        int64_t inc = (r4818 & 1) ? (r4816 | (r4817 << 8)) : 1;
        // With r4818 = 5 and a step of 0xFFFE, the pointer goes back by 2. Bit 4 sends the step to
        // the adjust value instead.
        if (r4818 & 4) inc = signed16(inc);
        if (r4818 & 0x10) {
            const int64_t a = (adjust() + inc) & 0xFFFF;
            r4814 = static_cast<uint8_t>(a);
            r4815 = static_cast<uint8_t>(a >> 8);
        } else {
            setPointer((pointer() + inc) & 0xFFFFFF);
        }
        rereadPort();
        return v;
    }
    case 0x4811: return r4811;
    case 0x4812: return r4812;
    case 0x4813: return r4813;
    case 0x4814: return r4814;
    case 0x4815: return r4815;
    case 0x4816: return r4816;
    case 0x4817: return r4817;
    case 0x4818: return r4818;
    case 0x481A:
        // Bits 5 and 6 of r4818 name the access that applies the adjust value: 1 is a write to
        // 0x4814, 2 a write to 0x4815, 3 this read.
        if (((r4818 >> 5) & 3) == 3) applyAdjust();
        return 0;
    case 0x4830: return r4830;
    case 0x4831: return r4831;
    case 0x4832: return r4832;
    case 0x4833: return r4833;
    case 0x4834: return r4834;
    default: break;
    }
    const uint32_t reg = address & 0x3F;
    if (reg >= 0x20 && reg <= 0x2F) return alu[reg - 0x20];
    return mdr;
}

void SPC7110::writeRegister(uint32_t address, uint8_t value) {
    const uint32_t bank = (address >> 16) & 0xFF;
    if (bank == 0x50 || bank == 0x58) return;
    const uint32_t reg = address & 0x3F;
    if (reg >= 0x20 && reg <= 0x2F) {
        const bool isSigned = alu[14] & 1;
        if (reg <= 0x24 || reg == 0x26) {
            alu[reg - 0x20] = value;
        } else if (reg == 0x25) {
            alu[5] = value;
            alu[15] |= 0x81;
            const int64_t a = alu[0] | (alu[1] << 8), b = alu[4] | (alu[5] << 8);
            // Example: 0xFFFE times 3 is 0xFFFFFFFA when signed and 0x0002FFFA when unsigned.
            const uint32_t p = isSigned ? static_cast<uint32_t>(signed16(a) * signed16(b)) : static_cast<uint32_t>(a * b);
            for (int i = 0; i < 4; ++i) alu[8 + i] = static_cast<uint8_t>(p >> (8 * i));
            alu[15] &= 0x7F;
        } else if (reg == 0x27) {
            alu[7] = value;
            alu[15] |= 0x80;
            const uint32_t dividend = alu[0] | (alu[1] << 8) | (alu[2] << 16) | (uint32_t{alu[3]} << 24);
            const int64_t d = alu[6] | (alu[7] << 8);
            int64_t q, rem;
            // A zero divisor gives quotient 0 and the dividend's low 16 bits as remainder; it must
            // be caught before the C++ division, which is undefined for it.
            if (d == 0) {
                q = 0;
                rem = dividend & 0xFFFF;
            } else if (isSigned) {
                // 64-bit operands keep 0x80000000 divided by -1 in range. The remainder takes the
                // dividend's sign: -7 by 2 gives -3 and -1.
                const int64_t n = static_cast<int32_t>(dividend), ds = signed16(d);
                q = n / ds;
                rem = n - q * ds;
            } else {
                q = dividend / d;
                rem = dividend % d;
            }
            for (int i = 0; i < 4; ++i) alu[8 + i] = static_cast<uint8_t>(q >> (8 * i));
            alu[12] = static_cast<uint8_t>(rem);
            alu[13] = static_cast<uint8_t>(rem >> 8);
            alu[15] &= 0x7F;
        } else if (reg == 0x2E) {
            alu[14] = value & 1;
        }
        return;
    }
    switch (0x4800 | reg) {
    case 0x4801: r4801 = value; break;
    case 0x4802: r4802 = value; break;
    case 0x4803: r4803 = value & 0x7F; break;
    case 0x4804: {
        r4804 = value;
        // Directory entries are four bytes: the mode, then the address with its high byte first.
        // Base 0x1000 and index 3 read from 0x100C, and bytes 01 12 34 56 give mode 1, address
        // 0x123456.
        const int64_t t = ((r4801 | (r4802 << 8) | (r4803 << 16)) + r4804 * 4) & 0xFFFFFF;
        dcuMode = dataROMRead(t);
        dcuAddress = ((dataROMRead(t + 1) & 0x7F) << 16) | (dataROMRead(t + 2) << 8) | dataROMRead(t + 3);
        break;
    }
    case 0x4805: r4805 = value; break;
    case 0x4806: {
        r4806 = value;
        // Mode 3 leaves the ready bit clear. For the others one row is decoded up front, as
        // decompressedByte expects; with bit 1 of r480B set, the 16-bit count in r4805 and r4806
        // skips that many rows more.
        r480C &= 0x7F;
        const int m = static_cast<int>(dcuMode & 3);
        if (m < 3) {
            decompressor.initialize(m, dcuAddress);
            decompressor.decode();
            if (r480B & 2) {
                const int skip = r4805 | (r4806 << 8);
                for (int i = 0; i < skip; ++i) decompressor.decode();
            }
            r480C |= 0x80;
            dcuOffset = 0;
        }
        break;
    }
    case 0x4807: r4807 = value; break;
    case 0x4809: r4809 = value; break;
    case 0x480A: r480A = value; break;
    case 0x480B: r480B = value & 3; break;
    case 0x4811: r4811 = value; break;
    case 0x4812: r4812 = value; break;
    case 0x4813: r4813 = value & 0x7F; rereadPort(); break;
    case 0x4814:
        r4814 = value;
        if (((r4818 >> 5) & 3) == 1) applyAdjust();
        break;
    case 0x4815:
        r4815 = value;
        if (r4818 & 2) rereadPort();
        if (((r4818 >> 5) & 3) == 2) applyAdjust();
        break;
    case 0x4816: r4816 = value; break;
    case 0x4817: r4817 = value; break;
    case 0x4818: r4818 = value & 0x7F; rereadPort(); break;
    case 0x4830: r4830 = value & 0x87; buildMap(); break;
    case 0x4831: r4831 = value & 7; buildMap(); break;
    case 0x4832: r4832 = value & 7; buildMap(); break;
    case 0x4833: r4833 = value & 7; buildMap(); break;
    case 0x4834: r4834 = value & 7; buildMap(); break;
    default: break;
    }
}

void SPC7110::saveState(StateWriter& w) const {
    for (uint8_t v : {r4801, r4802, r4803, r4804, r4805, r4806, r4807, r4809, r480A, r480B, r480C}) w.u8(v);
    w.integer(dcuMode);
    w.integer(dcuAddress);
    w.integer(dcuOffset);
    w.array(std::span<const uint8_t>(dcuTile));
    decompressor.saveState(w);
    for (uint8_t v : {r4810, r4811, r4812, r4813, r4814, r4815, r4816, r4817, r4818, r481A}) w.u8(v);
    w.array(std::span<const uint8_t>(alu));
    for (uint8_t v : {r4830, r4831, r4832, r4833, r4834}) w.u8(v);
    // No marker is stored for the clock, so a state has to be loaded into a chip built with the
    // same hasRTC.
    if (rtc) rtc->saveState(w);
}

void SPC7110::loadState(StateReader& r, int64_t machineClock) {
    for (uint8_t* v : {&r4801, &r4802, &r4803, &r4804, &r4805, &r4806, &r4807, &r4809, &r480A, &r480B, &r480C})
        *v = r.u8();
    dcuMode = r.integer() & 0xFF;
    dcuAddress = r.integer() & 0x7FFFFF;
    // The mask keeps the offset inside the 32-byte tile buffer.
    dcuOffset = r.integer() & 31;
    auto tile = r.array<uint8_t>();
    if (tile.size() == 32) std::copy(tile.begin(), tile.end(), dcuTile.begin());
    else r.fail();
    decompressor.loadState(r);
    for (uint8_t* v : {&r4810, &r4811, &r4812, &r4813, &r4814, &r4815, &r4816, &r4817, &r4818, &r481A}) *v = r.u8();
    auto a = r.array<uint8_t>();
    if (a.size() == 16) std::copy(a.begin(), a.end(), alu.begin());
    else r.fail();
    for (uint8_t* v : {&r4830, &r4831, &r4832, &r4833, &r4834}) *v = r.u8();
    if (rtc) rtc->loadState(r, machineClock);
}

}  // namespace vantile::snes
