/*
 * Works out which bank-switching board a raw image needs, or returns a refusal whose message names
 * the file. The detect function tries a checksum table first, then turns away sizes and contents
 * it has no board for, and only then builds a Scan. The scan walks the bytes once, counts
 * instruction patterns and reduces the counts to flags. Those flags are tested in a fixed order
 * for each size, so the first match wins where an image shows several patterns.
 */
#include "systems/atari/a2600/CartDetect.hpp"

#include <algorithm>
#include <cstring>

#include "emukit/Checksums.hpp"

namespace vantile::atari2600 {

namespace {
// Three-byte instructions whose operand is a plain absolute address. JMP and JSR are left out, so
// a jump to an address doesn't count as an access to a hotspot there.
bool isAbsoluteOpcode(uint8_t op) {
    switch (op) {
    case 0x0C: case 0x0D: case 0x2C: case 0x2D: case 0x4D: case 0x6D: case 0x8C: case 0x8D: case 0x8E:
    case 0xAC: case 0xAD: case 0xAE: case 0xCC: case 0xCD: case 0xEC: case 0xED: case 0xEE: case 0xCE:
        return true;
    default: return false;
    }
}
}  // namespace

CartDetect::Scan::Scan(const std::vector<uint8_t>& b) {
    const int64_t n = static_cast<int64_t>(b.size());
    if (n < 3) return;
    int64_t ff0Count = 0, fe0ebCount = 0, uaCount = 0, c0840 = 0, c3F = 0, c3E = 0, cvCount = 0;
    bool seen[3] = {false, false, false};
    // High byte of the reset vector, which fills offsets n - 4 and n - 3 when the image ends at
    // $FFFF.
    const uint8_t resetHigh = b[n - 3];
    // Tries each offset as an instruction start, so data can match by chance; several flags below
    // therefore need more than one hit.
    for (int64_t p = 0; p + 2 < n; ++p) {
        uint8_t op = b[p], lo = b[p + 1], hi = b[p + 2];
        int a = lo | (hi << 8);
        if (isAbsoluteOpcode(op)) {
            if (hi & 0x10) {
                int o = a & 0xFFF;
                if ((a & 0xFFE) == 0xFF8) ++f8HotspotCount;
                if ((a & 0xFF8) == 0xFF0) ++ff0Count;
                if (o >= 0xFE0) {
                    // Splits 0xFE0-0xFF7 into three groups of eight: 0xFE9 gives 9 >> 3 = 1. The
                    // E0 pattern needs a hit in all three.
                    if (o < 0xFF8) seen[(o - 0xFE0) >> 3] = true;
                    if (o < 0xFEC) ++fe0ebCount;
                    if (o < 0xFF0) ++efHotspotCount;
                }
                if (o == 0xFF0) ++f0HotspotCount;
            } else {
                if (a == 0x0220 || a == 0x0240 || a == 0x02C0 || a == 0x0FB0) ++uaCount;
                if (a == 0x0800 || a == 0x0840 || a == 0x0FFF) ++c0840;
            }
        }
        if (op == 0x84 || op == 0x85 || op == 0x86) {
            if (lo == 0x3F) ++c3F;
            if (lo == 0x3E) ++c3E;
        }
        if (op == 0xBD && lo == 0x1F && hi == 0x02) ++uaCount;
        if (op == 0x99 || op == 0x9D) {
            // Drops the top three address bits to fold mirrors together: 9D 00 F4 gives 0x1400,
            // which is in range, and counts if the reset vector has the same top three bits.
            // Starting at 0x13FF admits a base one below the RAM write port, for an index that
            // begins at 1.
            int target = lo + 256 * (hi & 0x1F);
            if (target >= 0x13FF && target <= 0x17FF && (hi & 0xE0) == (resetHigh & 0xE0)) ++cvCount;
        }
    }
    hasF8Hotspot = f8HotspotCount > 0;
    hasE0Pattern = seen[0] && seen[1] && seen[2];
    hasE7Pattern = fe0ebCount > 1 && ff0Count == 0;
    has3FWrites = c3F > 1;
    has3EWrites = c3F >= 1 && c3E >= 1;
    hasUASignature = uaCount > 1;
    has0840Signature = c0840 > 1;
    hasEFHotspots = efHotspotCount > 1;
    hasF0Hotspot = f0HotspotCount > 0;
    isCVImage = cvCount >= 1 && n >= 4 && n <= 2048 && (resetHigh & 0x08);
    if (n >= 8192 && n % 4096 == 0 && !isCVImage) {
        hasSuperchipRAM = true;
        // Superchip RAM hides the first 256 bytes of a 4K bank, so both 128-byte halves must match
        // there in every bank; one difference settles it.
        for (int64_t bank = 0; bank < n && hasSuperchipRAM; bank += 4096)
            if (std::memcmp(&b[bank], &b[bank + 128], 128) != 0) hasSuperchipRAM = false;
    }
    if (n % 2048 == 0 && n >= 16384) {
        isMulti32 = true;
        // Every 2K block must have bit 4 set in its own reset vector's high byte, as a
        // self-contained game mapped in the window would.
        for (int64_t block = 0; block < n && isMulti32; block += 2048)
            if (!(b[block + 0x7FD] & 0x10)) isMulti32 = false;
    }
}

namespace {
// The ARM driver of a DPC+ cartridge carries the scheme's name in its code.
bool hasDPCPlusDriver(const std::vector<uint8_t>& image) {
    static const char tag[] = "DPC+";
    return image.size() >= 8192 &&
           std::search(image.begin(), image.end(), tag, tag + 4) != image.end();
}
}  // namespace

std::variant<CartType, CartRefusal> CartDetect::detect(const std::vector<uint8_t>& image, const std::string& name) {
    static const std::pair<uint32_t, CartType> known[] = {
        {0x3FEB39B1, CartType::fe}, {0xE127C012, CartType::fe}, {0xB60AB310, CartType::fe}};
    const int64_t n = static_cast<int64_t>(image.size());
    if (n > 0) {
        // Comes before the size checks, so a known image gets its board whatever the patterns say.
        uint32_t crc = Checksums::crc32(image);
        for (const auto& [c, t] : known)
            if (c == crc) return t;
    }
    if (n == 0) return CartRefusal{name + " is empty: it holds no Atari 2600 game."};
    if (n < minimumSize) return CartRefusal{name + " is too small to be an Atari 2600 cartridge."};
    if (n > maximumSize) return CartRefusal{name + " is too large to be an Atari 2600 cartridge."};
    if (n % 8448 == 0 || n == 6144)
        return CartRefusal{name + " is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."};
    if (hasDPCPlusDriver(image))
        return CartRefusal{name + " uses the DPC+ cartridge scheme, which Vantile's Atari 2600 doesn't have."};
    if (n == 10240 || n == 10495 || n == 10496) return CartType::dpc;
    Scan s(image);
    auto refuse = [&] {
        return CartRefusal{name + " is " + std::to_string(n) + " bytes, a size no supported Atari 2600 cartridge board has."};
    };
    if (n <= 2048) return s.isCVImage ? CartType::cv : CartType::k2;
    if (n <= 4096) return CartType::k4;
    switch (n) {
    case 8192:
        if (s.hasSuperchipRAM) return CartType::f8sc;
        // 3E goes before 3F: an image with two stores to $3F and one to $3E sets both flags.
        if (s.has3EWrites) return CartType::t3e;
        if (s.has3FWrites) return CartType::tigervision;
        if (s.hasE0Pattern && s.f8HotspotCount < 2) return CartType::e0;
        if (s.hasF8Hotspot) return CartType::f8;
        if (s.hasUASignature) return CartType::ua;
        if (s.has0840Signature) return CartType::econo;
        if (s.hasE7Pattern) return CartType::e7;
        return CartType::f8;
    case 12288: return s.hasE7Pattern ? CartType::e7 : CartType::fa;
    case 16384:
        if (s.hasSuperchipRAM) return CartType::f6sc;
        if (s.hasE7Pattern) return CartType::e7;
        if (s.has3EWrites) return CartType::t3e;
        if (s.has3FWrites) return CartType::tigervision;
        return CartType::f6;
    case 32768:
        if (s.hasSuperchipRAM) return CartType::f4sc;
        if (s.has3EWrites) return CartType::t3e;
        if (s.has3FWrites) return CartType::tigervision;
        return CartType::f4;
    case 65536:
        if (s.has3EWrites) return CartType::t3e;
        if (s.has3FWrites) return CartType::tigervision;
        if (s.isMulti32) return CartType::multi32;
        // Up to three F0 hits are tolerated as chance matches as long as at least two EF hotspots
        // are seen.
        if (s.f0HotspotCount <= 3 && s.hasEFHotspots) return s.hasSuperchipRAM ? CartType::efsc : CartType::ef;
        return CartType::f0;
    default:
        if (n % 2048 == 0) {
            if (s.has3EWrites) return CartType::t3e;
            if (s.has3FWrites) return CartType::tigervision;
        }
        return refuse();
    }
}

}  // namespace vantile::atari2600
