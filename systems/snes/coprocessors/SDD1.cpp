/*
 * Serves cartridge reads through four switchable 1 MiB banks and, for a DMA channel enabled in
 * both 0x4800 and 0x4801, replaces the ROM byte at the channel's source address with the next
 * decompressed byte. dmaRegisterWritten has to see the DMA setup first, because readHigh compares
 * addresses with its latched copy. The first match starts a stream; from then on nextByte pulls
 * bits through contextBit, probabilityBit, golombBit and codeWord, which reads ROM through the
 * same bank registers.
 */
#include "systems/snes/coprocessors/SDD1.hpp"

#include "systems/snes/SNESMachine.hpp"

namespace vantile::snes {

namespace {

struct Evolution {
    uint8_t order, nextIfMps, nextIfLps;
};

// Each context starts in state 0 and no entry leads back there. States 25 to 32 are a fast ramp: a
// run without an LPS raises the order by one until it reaches 7, and an LPS drops out into states
// 1 to 24.
constexpr Evolution evolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Run length of an LPS-terminated run: the bits below x's top bit, complemented and
// read in reverse order.
const std::array<uint8_t, 256>& runCounts() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int x = 1; x < 256; ++x) {
            int k = 0;
            while ((x >> (k + 1)) != 0) ++k;
            const int low = ~x & ((1 << k) - 1);
            int r = 0;
            for (int i = 0; i < k; ++i)
                if (low & (1 << i)) r |= 1 << (k - 1 - i);
            t[x] = static_cast<uint8_t>(r);
        }
        return t;
    }();
    return table;
}

}  // namespace

uint8_t SDD1::runCount(int x) { return runCounts()[x & 0xFF]; }

void SDD1::power() {
    r4800 = r4801 = 0;
    r4804 = 0;
    r4805 = 1;
    r4806 = 2;
    r4807 = 3;
    dmaAddress.fill(0);
    dmaSize.fill(0);
    dmaReady = false;
}

uint8_t SDD1::mappedByte(int64_t address) const {
    if (romSize <= 0) return rom ? rom[0] : 0;
    const uint8_t regs[4] = {r4804, r4805, r4806, r4807};
    // Address bits 20 and 21 pick the register and its low four bits pick the ROM megabyte: with
    // r4805 = 1, $D01234 becomes 0x101234. Bit 7 of the register plays no part here.
    const int64_t linear = int64_t{regs[(address >> 20) & 3] & 0x0F} * 0x100000 + (address & 0xFFFFF);
    return rom[Cartridge::mirror(linear, romSize)];
}

uint8_t SDD1::readRegister(uint32_t address) const {
    const uint32_t r = 0x4800 | (address & 0xF);
    switch (r) {
    case 0x4800: return r4800;
    case 0x4801: return r4801;
    case 0x4804: return r4804;
    case 0x4805: return r4805;
    case 0x4806: return r4806;
    case 0x4807: return r4807;
    default: return romSize > 0 ? rom[Cartridge::mirror(r, romSize)] : (rom ? rom[0] : 0);
    }
}

void SDD1::writeRegister(uint32_t address, uint8_t value) {
    switch (0x4800 | (address & 0xF)) {
    case 0x4800: r4800 = value; break;
    case 0x4801: r4801 = value; break;
    case 0x4804: r4804 = value & 0x8F; break;
    case 0x4805: r4805 = value & 0x8F; if (machine) machine->buildMemoryMap(); break;
    case 0x4806: r4806 = value & 0x8F; if (machine) machine->buildMemoryMap(); break;
    case 0x4807: r4807 = value & 0x8F; if (machine) machine->buildMemoryMap(); break;
    default: break;
    }
}

void SDD1::dmaRegisterWritten(uint32_t address, uint8_t value) {
    const int n = (address >> 4) & 7;
    switch (address & 0xF) {
    case 2: dmaAddress[n] = (dmaAddress[n] & 0xFFFF00) | value; break;
    case 3: dmaAddress[n] = (dmaAddress[n] & 0xFF00FF) | (int64_t{value} << 8); break;
    case 4: dmaAddress[n] = (dmaAddress[n] & 0x00FFFF) | (int64_t{value} << 16); break;
    case 5: dmaSize[n] = (dmaSize[n] & 0xFF00) | value; break;
    case 6: dmaSize[n] = (dmaSize[n] & 0x00FF) | (int64_t{value} << 8); break;
    default: break;
    }
}

uint8_t SDD1::readHigh(uint32_t address) {
    const uint8_t active = r4800 & r4801;
    if (active == 0) return mappedByte(address);
    for (int n = 0; n < 8; ++n) {
        if (!(active & (1 << n)) || dmaAddress[n] != static_cast<int64_t>(address)) continue;
        if (!dmaReady) {
            startStream(address);
            dmaReady = true;
        }
        const uint8_t v = nextByte();
        // The count wraps before the zero test, so a size of 0 yields 65536 bytes. At the end the
        // channel's bit in r4801 is cleared and has to be set again for another transfer.
        dmaSize[n] = (dmaSize[n] - 1) & 0xFFFF;
        if (dmaSize[n] == 0) {
            dmaReady = false;
            r4801 &= static_cast<uint8_t>(~(1 << n));
        }
        return v;
    }
    return mappedByte(address);
}

void SDD1::startStream(int64_t address) {
    imOffset = address;
    imBitCount = 4;
    bgMpsCount.fill(0);
    bgLpsIndex.fill(false);
    contextStatus.fill(0);
    contextMps.fill(0);
    const uint8_t h = mappedByte(address);
    cmBitplanesInfo = h & 0xC0;
    cmContextBitsInfo = h & 0x30;
    cmBitNumber = 0;
    cmPreviousBits.fill(0);
    switch (cmBitplanesInfo) {
    // The starting values make the first step in contextBit land on plane 0: here 7 toggles to 6,
    // then adding 2 wraps to 0.
    case 0x00: cmCurrentBitplane = 1; break;
    case 0x40: cmCurrentBitplane = 7; break;
    case 0x80: cmCurrentBitplane = 3; break;
    default: break;
    }
    olBitplanesInfo = h & 0xC0;
    olR0 = 1;
}

uint8_t SDD1::codeWord(int64_t length) {
    const int64_t old = imBitCount;
    int w = (mappedByte(imOffset) << imBitCount) & 0xFF;
    ++imBitCount;
    if (w & 0x80) {
        // The leading 1 announces length more bits, which may spill into the next byte. The bit
        // position can reach 15 at most (7 + 1 + 7), so advancing by one byte is enough.
        w |= mappedByte(imOffset + 1) >> (8 - old);
        imBitCount += length;
    }
    if (imBitCount & 8) {
        ++imOffset;
        imBitCount &= 7;
    }
    return static_cast<uint8_t>(w);
}

bool SDD1::golombBit(int64_t g, bool& endOfRun) {
    // Runs are kept per order, not per context, so contexts that share an order draw from the same
    // run.
    if (bgMpsCount[g] == 0 && !bgLpsIndex[g]) {
        const uint8_t w = codeWord(g);
        if (w & 0x80) {
            bgLpsIndex[g] = true;
            // g ^ 7 equals 7 - g, which leaves the leading 1 and g bits: for g = 3, w = 0xC5 gives
            // 12, meaning six MPS bits and then the LPS.
            bgMpsCount[g] = runCounts()[w >> (g ^ 7)];
        } else {
            bgMpsCount[g] = int64_t{1} << g;
        }
    }
    bool bit;
    if (bgMpsCount[g] > 0) {
        bit = false;
        --bgMpsCount[g];
    } else {
        bit = true;
        bgLpsIndex[g] = false;
    }
    endOfRun = bgMpsCount[g] == 0 && !bgLpsIndex[g];
    return bit;
}

int64_t SDD1::probabilityBit(int64_t c) {
    const int64_t s = contextStatus[c];
    const int64_t m = contextMps[c];
    const Evolution& e = evolution[s];
    bool end = false;
    const bool b = golombBit(e.order, end);
    if (end) {
        if (b) {
            // The MPS flips just in states 0 and 1. m was read earlier, so the bit returned now
            // still uses the old value.
            if (s < 2) contextMps[c] ^= 1;
            contextStatus[c] = e.nextIfLps;
        } else {
            contextStatus[c] = e.nextIfMps;
        }
    }
    return (b ? 1 : 0) ^ m;
}

int64_t SDD1::contextBit() {
    int64_t plane;
    switch (cmBitplanesInfo) {
    case 0x00: plane = cmCurrentBitplane ^= 1; break;
    case 0x40:
        plane = cmCurrentBitplane ^= 1;
        // 128 bits are eight rows of eight pixels in two planes, after which the next plane pair
        // starts.
        if ((cmBitNumber & 0x7F) == 0) plane = cmCurrentBitplane = (cmCurrentBitplane + 2) & 7;
        break;
    case 0x80:
        plane = cmCurrentBitplane ^= 1;
        if ((cmBitNumber & 0x7F) == 0) plane = cmCurrentBitplane ^= 2;
        break;
    default: plane = cmCurrentBitplane = cmBitNumber & 7; break;
    }
    // Bit 0 of the history is the plane's previous bit and bit 7 the one eight back, straight
    // above in an 8-pixel row. A history of 0x181 in mode 0x00 gives part 13.
    const int64_t h = cmPreviousBits[plane];
    int64_t part;
    switch (cmContextBitsInfo) {
    case 0x00: part = ((h & 0x1C0) >> 5) | (h & 1); break;
    case 0x10: part = ((h & 0x180) >> 5) | (h & 1); break;
    case 0x20: part = ((h & 0xC0) >> 5) | (h & 1); break;
    default: part = ((h & 0x180) >> 5) | (h & 3); break;
    }
    const int64_t b = probabilityBit(((plane & 1) << 4) | part);
    cmPreviousBits[plane] = ((h << 1) | b) & 0xFFFF;
    cmBitNumber = (cmBitNumber + 1) & 0xFF;
    return b;
}

uint8_t SDD1::nextByte() {
    if (olBitplanesInfo == 0xC0) {
        olR1 = 0;
        for (olR0 = 0x01; olR0; olR0 = static_cast<uint8_t>(olR0 << 1))
            if (contextBit()) olR1 |= olR0;
        return olR1;
    }
    // olR0 doubles as the flag for the pending second byte: the loop below leaves it 0, and
    // handing out olR2 makes it nonzero again.
    if (olR0 == 0) {
        olR0 = 0xFF;
        return olR2;
    }
    olR1 = olR2 = 0;
    for (olR0 = 0x80; olR0; olR0 >>= 1) {
        if (contextBit()) olR1 |= olR0;
        if (contextBit()) olR2 |= olR0;
    }
    return olR1;
}

void SDD1::saveState(StateWriter& w) const {
    for (uint8_t v : {r4800, r4801, r4804, r4805, r4806, r4807}) w.u8(v);
    w.array(std::span<const int64_t>(dmaAddress));
    w.array(std::span<const int64_t>(dmaSize));
}

void SDD1::loadState(StateReader& r) {
    for (uint8_t* v : {&r4800, &r4801, &r4804, &r4805, &r4806, &r4807}) *v = r.u8();
    for (uint8_t* v : {&r4804, &r4805, &r4806, &r4807}) *v &= 0x8F;
    auto addresses = r.array<int64_t>();
    auto sizes = r.array<int64_t>();
    if (addresses.size() == 8 && sizes.size() == 8) {
        for (int i = 0; i < 8; ++i) {
            dmaAddress[i] = addresses[i] & 0xFFFFFF;
            dmaSize[i] = sizes[i] & 0xFFFF;
        }
    } else {
        r.fail();
    }
    // The decoder fields are not in the state, so the next watched read has to go through
    // startStream, which sets them.
    dmaReady = false;
}

}  // namespace vantile::snes
