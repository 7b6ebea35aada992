/*
 * Turns the raw bytes of a dump into a parsed header and a cartridge with its memories allocated
 * and filled. NESHeader::parse checks the signature and decodes the sizes, makeCartridge chooses
 * the RAM amounts from that header, and the constructor copies the ROM areas into power-of-two
 * buffers. Sizes claimed by the header are limited to what the file holds, so prgSize and chrSize
 * are real byte counts while the matching Alloc fields give buffer sizes.
 */
#include "systems/nes/Cartridge.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::nes {

namespace {

constexpr int64_t kSaturated = INT64_MAX;

// NES 2.0 size field: plain count of units, or the exponent-multiplier form when the
// high nibble is $F. The exponent can reach 61, so the shift saturates instead of
// overflowing; such a size is simply longer than any file.
int64_t nes2Size(uint8_t lsb, int msbNibble, int64_t unit) {
    // Plain form: lsb 0x02 with nibble 1 and 16 KB units is 258 units, or 4,227,072 bytes.
    if (msbNibble < 15) return (static_cast<int64_t>(lsb) | (static_cast<int64_t>(msbNibble) << 8)) * unit;
    // Exponents 62 and 63 count as size zero, which parse then refuses for program ROM.
    if (lsb >= 248) return 0;
    // The exponent form counts bytes, so `unit` plays no part: lsb 0x45 gives multiplier 3 and
    // shift 17, or 393,216 bytes.
    const int64_t multiplier = 1 + (lsb & 3) * 2;
    const int shift = lsb >> 2;
    if (shift >= 60 || multiplier > (kSaturated >> shift)) return kSaturated;
    return multiplier << shift;
}

// Nibble 7 gives 64 << 7 = 8192 bytes; nibble 0 means no memory at all, not 64 bytes.
int64_t ramShift(int nibble) { return nibble == 0 ? 0 : (int64_t{64} << nibble); }

bool hasMarker(const std::string& s, std::initializer_list<const char*> markers) {
    for (const char* m : markers)
        if (s.find(m) != std::string::npos) return true;
    return false;
}

// `floor` must be a positive power of two: doubling starts there, and from zero it would never
// end. A size of 163,840 with floor 65,536 gives 262,144.
int64_t nextPowerOfTwo(int64_t n, int64_t floor) {
    int64_t p = floor;
    while (p < n) p <<= 1;
    return p;
}

// Copies `count` bytes and repeats them up to the end of the buffer, so a small ROM
// appears mirrored across the power-of-two window that the banking arithmetic uses.
void fillRepeated(std::vector<uint8_t>& out, const uint8_t* src, int64_t count) {
    if (count <= 0) return;
    std::memcpy(out.data(), src, static_cast<size_t>(count));
    // Each byte is taken from `count` positions back, so bytes already repeated feed later ones: a
    // 16 KB program fills a 32 KB buffer twice. `count` may not exceed the buffer's size.
    for (size_t i = static_cast<size_t>(count); i < out.size(); ++i) out[i] = out[i - static_cast<size_t>(count)];
}

}  // namespace

NESHeader NESHeader::parse(std::span<const uint8_t> d, const std::string& name) {
    // This test comes first because the signature checks and the reads up to d[15] rely on 16
    // bytes being there.
    if (d.size() < 16) throw EmulatorError::corrupt(name + " is too short to be a Nintendo Entertainment System game.");
    if (std::memcmp(d.data(), "UNIF", 4) == 0)
        throw EmulatorError::unsupportedROM(name + " is a UNIF file, which Vantile's Nintendo Entertainment System doesn't read; this game needs an iNES (.nes) dump.");
    if (std::memcmp(d.data(), "NESM", 4) == 0)
        throw EmulatorError::unsupportedROM(name + " is an NSF music file, which Vantile's Nintendo Entertainment System doesn't play.");
    // Disk System images reach here too when they lack the disk's own marks.
    if (std::memcmp(d.data(), "NES\x1A", 4) != 0)
        throw EmulatorError::unsupportedROM(name + " has no \"NES\" header, so it is neither a Nintendo Entertainment System game (iNES, .nes) nor a Famicom Disk System disk.");

    NESHeader h;
    const uint8_t f6 = d[6], f7 = d[7];
    h.isNES2 = (f7 & 0x0C) == 8;
    if (!h.isNES2) {
        // Non-zero bytes 12 to 15 in an old header mean byte 7 is not believed. With f6 = 0x10 and
        // f7 = 0x44, the mapper is then 1 instead of 65.
        const bool dirty = d[12] != 0 || d[13] != 0 || d[14] != 0 || d[15] != 0;
        h.mapper = (dirty ? 0 : (f7 & 0xF0)) | (f6 >> 4);
        h.consoleType = dirty ? 0 : (f7 & 3);
        // A count of zero stands for 256 banks (4 MB), so an old header never yields an empty
        // program size.
        h.prgROMSize = (d[4] == 0 ? 256 : d[4]) * int64_t{16384};
        h.chrROMSize = d[5] * int64_t{8192};
        h.chrRAMSize = d[5] == 0 ? 8192 : 0;
        bool tailClear = true;
        for (int i = 10; i < 16; ++i) tailClear = tailClear && d[i] == 0;
        // Byte 9 is believed only when the bytes after it are all zero; otherwise the region stays
        // unset.
        if (tailClear && d[9] == 1) h.region = NESRegion::pal;
    } else {
        h.mapper = (f7 & 0xF0) | (f6 >> 4) | ((d[8] & 0x0F) << 8);
        h.submapper = d[8] >> 4;
        h.consoleType = f7 & 3;
        // Byte 9 is shared: its low nibble extends the program size and its high nibble the
        // character size.
        h.prgROMSize = nes2Size(d[4], d[9] & 0x0F, 16384);
        h.chrROMSize = nes2Size(d[5], d[9] >> 4, 8192);
        h.prgRAMSize = ramShift(d[10] & 0x0F);
        h.prgNVRAMSize = ramShift(d[10] >> 4);
        h.chrRAMSize = ramShift(d[11] & 0x0F);
        h.chrNVRAMSize = ramShift(d[11] >> 4);
        switch (d[12] & 3) {
            case 0: h.region = NESRegion::ntsc; break;
            case 1: h.region = NESRegion::pal; break;
            case 3: h.region = NESRegion::dendy; break;
            // Value 2 is a game for several regions, so none is chosen.
            default: break;
        }
        if (h.prgROMSize == 0) throw EmulatorError::corrupt("The header of " + name + " says the game has no program ROM, which every Nintendo Entertainment System game has.");
    }
    // The four-screen bit wins over the horizontal/vertical bit.
    h.mirroring = (f6 & 8) ? Mirroring::fourScreen : (f6 & 1) ? Mirroring::vertical : Mirroring::horizontal;
    h.hasBattery = (f6 & 2) != 0;
    h.hasTrainer = (f6 & 4) != 0;
    return h;
}

std::optional<NESRegion> regionFromName(const std::string& name) {
    std::string s = name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes in a name could produce.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (s.find("(dendy)") != std::string::npos) return NESRegion::dendy;
    // Tested before the PAL markers, so a name carrying both, such as "Game (U) (E).nes", claims
    // no region. Markers without a closing parenthesis also match lists such as "(USA, Europe)".
    if (hasMarker(s, {"(usa", "(u)", "(japan", "(j)", "(ju)", "(jue)", "(world)", "(ue)"})) return std::nullopt;
    if (hasMarker(s, {"(e)", "(europe", "(pal)", "(a)", "(australia", "(g)", "(germany", "(f)", "(france", "(s)",
                      "(spain", "(i)", "(italy", "(sw)", "(sweden", "(nl)", "(netherlands", "(scandinavia", "(uk)",
                      "(united kingdom"}))
        return NESRegion::pal;
    return std::nullopt;
}

Cartridge::Cartridge(const NESHeader& h, std::span<const uint8_t> data, std::string n, int64_t prgRAMBytes,
                     int64_t batteryBytes, int64_t chrRAMBytes)
    : header(h), name(std::move(n)) {
    // A trainer puts 512 bytes between the 16-byte header and the program ROM.
    const int64_t start = h.hasTrainer ? 528 : 16;
    const int64_t total = static_cast<int64_t>(data.size());
    const int64_t available = std::max<int64_t>(0, total - start);

    prgSize = std::max<int64_t>(0, std::min(available, h.prgROMSize));
    // The program buffer is never below 32 KB, and anything larger gets at least 64 KB: 49,152
    // bytes are held in 65,536.
    prgAlloc = prgSize <= 32768 ? 32768 : nextPowerOfTwo(prgSize, 65536);
    prg.assign(static_cast<size_t>(prgAlloc), 0xFF);
    if (prgSize > 0) fillRepeated(prg, data.data() + start, prgSize);

    // Character ROM gets only what the program ROM left, so a truncated file loses character data
    // first.
    const int64_t left = std::max<int64_t>(0, available - prgSize);
    chrSize = std::max<int64_t>(0, std::min(left, h.chrROMSize));
    chrAlloc = chrSize <= 8192 ? 8192 : nextPowerOfTwo(chrSize, 8192);
    chr.assign(static_cast<size_t>(chrAlloc), 0);
    if (chrSize > 0) fillRepeated(chr, data.data() + start + prgSize, chrSize);

    chrRAMSize = chrRAMBytes;
    // At least 8 KB is allocated even when the declared size is zero; chrRAMSize keeps the
    // declared figure, and prgRAMSize below does the same.
    chrRAMAlloc = std::max<int64_t>(8192, chrRAMSize);
    chrRAM.assign(static_cast<size_t>(chrRAMAlloc), 0);
    prgRAMSize = prgRAMBytes;
    batterySize = batteryBytes;
    prgRAMAlloc = std::max<int64_t>(8192, prgRAMSize);
    prgRAM.assign(static_cast<size_t>(prgRAMAlloc), 0);
    fourScreenRAM.assign(2048, 0);

    if (prgSize > 0) {
        // The checksum runs over program then character ROM as found in the file, leaving out the
        // header, the trainer, the repeated copies and any trailing bytes.
        uint32_t c = Checksums::crc32(data.subspan(static_cast<size_t>(start), static_cast<size_t>(prgSize)));
        if (chrSize > 0)
            c = Checksums::crc32Update(c, data.subspan(static_cast<size_t>(start + prgSize), static_cast<size_t>(chrSize)));
        crc = c;
    }
}

bool isMMC6(const NESHeader& h, std::span<const uint8_t> rom) {
    if (h.mapper != 4) return false;
    if (h.isNES2) return h.submapper == 1;
    // Old headers have no submapper, so the board is recognised by the checksum of everything
    // after the header and trainer. Unlike Cartridge::crc, this includes trailing bytes.
    const size_t start = h.hasTrainer ? 528 : 16;
    if (rom.size() <= start) return false;
    const uint32_t c = Checksums::crc32(rom.subspan(start));
    return c == 0x889129CB || c == 0xD054FFB0;
}

Cartridge makeCartridge(const NESHeader& h, std::span<const uint8_t> rom, const std::string& name) {
    int64_t prgRAM = 0, battery = 0, chrRAM = 0;
    if (h.isNES2) {
        // Volatile and battery-backed RAM share one block, and `battery` counts the part that is
        // kept. Here the non-volatile size decides, not the header's battery flag.
        prgRAM = h.prgRAMSize + h.prgNVRAMSize;
        battery = h.prgNVRAMSize;
        chrRAM = h.chrRAMSize + h.chrNVRAMSize;
        if (chrRAM == 0 && h.chrROMSize == 0) chrRAM = 8192;
    } else {
        static constexpr std::array<int, 25> kWithRAM = {0,  1,  4,  16, 18, 19, 21, 22,  23,  24,  25,  26, 32,
                                                         64, 65, 69, 80, 82, 85, 118, 119, 153, 159, 207, 210};
        const int m = h.mapper;
        // Listed mappers get 8 KB with or without a battery; unlisted ones other than 5 get it
        // only when the battery flag is set.
        if (std::find(kWithRAM.begin(), kWithRAM.end(), m) != kWithRAM.end()) prgRAM = 8192;
        else if (m == 5) prgRAM = 65536;
        else prgRAM = h.hasBattery ? 8192 : 0;
        // MMC6 keeps just 1 KB, although its work RAM block is still 8 KB.
        if (isMMC6(h, rom) && h.hasBattery) battery = 1024;
        else if (h.hasBattery) battery = m == 5 ? 65536 : prgRAM;
        // Mapper 119 has character RAM beside its ROM, so it gets 8 KB whatever the header's ROM
        // size.
        chrRAM = m == 119 ? 8192 : m == 13 ? 16384 : (h.chrROMSize == 0 ? 8192 : 0);
    }
    Cartridge cart(h, rom, name, prgRAM, battery, chrRAM);
    // Checked after construction, since only then is the program size limited to the file's real
    // length.
    if (cart.prgSize == 0) throw EmulatorError::corrupt(name + " is shorter than its header says: it lacks the program ROM of a Nintendo Entertainment System game.");
    return cart;
}

}  // namespace vantile::nes
