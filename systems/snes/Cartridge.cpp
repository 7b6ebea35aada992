/*
 * Builds a cartridge from raw file bytes. The constructor drives the work in a fixed order: strip
 * the copier header, undo interleaving, let findHeader pick the best-scoring header position, then
 * decode the header into info and size rom and sram from it. Every later offset is relative to the
 * image as reordered, so the steps can't be swapped. The byte helpers return zero outside the
 * image, which lets the header code probe fields without its own bounds tests. mirror stands apart
 * and only does address arithmetic.
 */
#include "systems/snes/Cartridge.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "emukit/EmulatorError.hpp"

namespace vantile::snes {

namespace {

uint8_t byteAt(std::span<const uint8_t> image, int64_t at) {
    return at >= 0 && at < static_cast<int64_t>(image.size()) ? image[static_cast<size_t>(at)] : 0;
}
// Little-endian; a byte beyond the end counts as zero.
int wordAt(std::span<const uint8_t> image, int64_t at) { return byteAt(image, at) | byteAt(image, at + 1) << 8; }

std::string hexLower(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, so the character goes through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Rates how much the 64 bytes at h look like a real header. A well-formed one at 0x7FC0 with a
// matching checksum collects 9 + 1 + 3 + 3 + 1 + 1 + 1 + 1 = 20.
int64_t Cartridge::score(std::span<const uint8_t> image, int64_t h) {
    // The lowest possible value loses against any real score when the header would not fit.
    if (static_cast<int64_t>(image.size()) - h < 64) return std::numeric_limits<int64_t>::min();
    int mapByte = byteAt(image, h + 0x15);
    int layout = mapByte & 0x0F;
    // The layout nibble must agree with the place: map byte 0x21 has layout 1 and fits at 0xFFC0,
    // not at 0x7FC0.
    bool fits = (h == 0x7FC0 && (layout == 0 || layout == 2 || layout == 3)) ||
                (h == 0xFFC0 && (layout == 1 || layout == 0xA)) || (h == 0x40FFC0 && layout == 5);
    int complement = wordAt(image, h + 0x1C), checksum = wordAt(image, h + 0x1E);
    bool ex = h == 0x40FFC0;
    int64_t s;
    // A valid pair is bitwise inverse, such as 0x1234 and 0xEDCB. A zero checksum with 0xFFFF also
    // passes the XOR, so it earns less.
    if ((complement ^ checksum) == 0xFFFF && checksum != 0) s = fits ? (ex ? 10 : 9) : 6;
    else if ((complement ^ checksum) == 0xFFFF) s = fits ? (ex ? 8 : 7) : 4;
    else s = fits ? (ex ? 4 : 3) : 0;
    if ((mapByte & 0xE0) == 0x20) s += 1;
    // This is the reset vector. Below 0x8000 it does not point into the ROM half of bank 0, hence
    // the penalty.
    int vector = wordAt(image, h + 0x3C);
    if (vector < 0x8000) {
        s -= 6;
    } else {
        s += 3;
        // Finds the vector's target in the header's own 32 KiB half: h = 0xFFC0 and vector 0x8123
        // give 0x8000 + 0x123.
        int64_t at = (h & ~int64_t{0x7FFF}) + (vector & 0x7FFF);
        if (at < static_cast<int64_t>(image.size())) {
            // Judges the first instruction: SEI, CLC or a jump is a likely start, while BRK, STP
            // or a 0xFF filler byte is not.
            switch (image[static_cast<size_t>(at)]) {
            case 0x18: case 0x20: case 0x22: case 0x38: case 0x4C: case 0x5C: case 0x78: case 0x80: case 0x82:
            case 0x8D: case 0x9C: case 0xA0: case 0xA2: case 0xA9: case 0xAD: case 0xC2: case 0xE2: case 0xFB:
                s += 3;
                break;
            case 0x00: case 0x02: case 0x42: case 0xCB: case 0xDB: case 0xFF:
                s -= 4;
                break;
            default: break;
            }
        }
    }
    int romCode = byteAt(image, h + 0x17);
    if (romCode >= 7 && romCode <= 13) s += 1;
    if (byteAt(image, h + 0x18) < 9) s += 1;
    if (byteAt(image, h + 0x19) < 21) s += 1;
    int printable = 0;
    for (int i = 0; i < 21; ++i) {
        int c = byteAt(image, h + i);
        if (c >= 0x20 && c <= 0x7E) ++printable;
    }
    if (printable >= 18) s += 1;
    return s;
}

std::optional<Cartridge::Found> Cartridge::findHeader(std::span<const uint8_t> image) {
    std::optional<Found> best;
    const int64_t size = static_cast<int64_t>(image.size());
    for (int64_t h : {int64_t{0x7FC0}, int64_t{0xFFC0}, int64_t{0x40FFC0}}) {
        if (size < h + 64) continue;
        if (h == 0x40FFC0 && size <= 0x400000) continue;
        // The extra point favours 0x7FC0, and the strict comparison below lets the earlier
        // candidate keep a tie.
        int64_t s = score(image, h) + (h == 0x7FC0 ? 1 : 0);
        if (!best || s > best->score) best = Found{h, s};
    }
    return best;
}

// Recognises an image whose high-layout header sits at 0x7FC0, as happens when the 32 KiB halves
// are stored apart. The size test comes first so that the direct index 0x7FD5 is in range.
bool Cartridge::isInterleaved(std::span<const uint8_t> image) {
    const int64_t size = static_cast<int64_t>(image.size());
    if (size < 0x10000 || size % 0x10000 != 0) return false;
    int layout = image[0x7FD5] & 0x0F;
    if (layout != 1 && layout != 5 && layout != 0xA) return false;
    if ((wordAt(image, 0x7FDC) ^ wordAt(image, 0x7FDE)) != 0xFFFF) return false;
    return score(image, 0xFFC0) < score(image, 0x7FC0);
}

std::vector<uint8_t> Cartridge::deinterleave(std::span<const uint8_t> image) {
    const size_t size = image.size();
    const size_t blocks = size / 0x10000, half = blocks * 0x8000;
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < blocks; ++i) {
        // The first half of the image supplies the upper 32 KiB of each bank, the second half the
        // lower. With two blocks, i = 1 copies 0x8000 to 0x18000 and 0x18000 to 0x10000. The
        // header at 0x7FC0 lands at 0xFFC0.
        std::copy_n(image.begin() + static_cast<ptrdiff_t>(i * 0x8000), 0x8000, out.begin() + static_cast<ptrdiff_t>(i * 0x10000 + 0x8000));
        std::copy_n(image.begin() + static_cast<ptrdiff_t>(half + i * 0x8000), 0x8000, out.begin() + static_cast<ptrdiff_t>(i * 0x10000));
    }
    return out;
}

// Splits a size that is not a power of two into falling power-of-two parts and repeats the last
// one. With size 0x300000, address 0x300000 loses bit 0x200000, then 0x100000, and ends at
// 0x200000.
int64_t Cartridge::mirror(int64_t address, int64_t size) {
    if (size <= 0) return 0;
    if (address < size) return address;
    // A power of two keeps the low bits alone (each memory map built runs thousands).
    if ((size & (size - 1)) == 0 && address < 0x1000000) return address & (size - 1);
    int64_t base = 0, bit = 0x800000;
    while (address >= size) {
        while (bit > 1 && !(address & bit)) bit >>= 1;
        if (!(address & bit)) break;  // cannot happen for addresses below 2^24
        address -= bit;
        // A removed bit smaller than the size skips a whole part, so base moves on; otherwise the
        // address just folds back.
        if (bit < size) {
            size -= bit;
            base += bit;
        }
        bit >>= 1;
    }
    return base + address;
}

std::string Cartridge::dspProgram(const std::string& title) {
    std::string t = upper(title);
    auto starts = [&](const std::string& p) { return t.rfind(p, 0) == 0; };
    if (starts("DUNGEON MASTER")) return "DSP-2";
    // Compares the last two characters exactly, so the title must arrive without trailing spaces,
    // as the constructor passes it.
    if (starts("SD") && t.size() >= 2 && t.compare(t.size() - 2, 2, "GX") == 0) return "DSP-3";
    if (starts("TOP GEAR 3000") || starts("PLANETS CHAMP")) return "DSP-4";
    return "DSP-1";
}

Cartridge::Cartridge(std::span<const uint8_t> data, const std::string& name) {
    if (data.size() < 32768) throw EmulatorError::corrupt(name + " is too small to be a Super Nintendo game.");
    std::span<const uint8_t> body = data;
    // A 512-byte remainder over whole KiB marks a copier header: 524,800 bytes become 524,288.
    if (body.size() % 1024 == 512) body = body.subspan(512);
    // The upper limit applies after stripping, so 16 MiB plus a copier header is accepted.
    if (body.size() < 32768 || body.size() > 16777216)
        throw EmulatorError::corrupt(name + " is not a Super Nintendo game (bad size).");
    std::vector<uint8_t> image(body.begin(), body.end());
    if (isInterleaved(image)) image = deinterleave(image);
    auto found = findHeader(image);
    if (!found) throw EmulatorError::unsupportedROM("No Super Nintendo cartridge header was found in " + name + ".");
    const int64_t h = found->offset;

    std::string title;
    for (int i = 0; i < 21; ++i) {
        int64_t at = h + i;
        int c = at < static_cast<int64_t>(image.size()) ? image[static_cast<size_t>(at)] : -1;
        // Unprintable bytes become spaces to keep the positions; the trim below removes them only
        // at the ends.
        title.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : ' ');
    }
    auto first = title.find_first_not_of(" \t\r\n");
    auto last = title.find_last_not_of(" \t\r\n");
    // A blank title has no first character, and substr with npos would throw.
    info.title = first == std::string::npos ? std::string() : title.substr(first, last - first + 1);

    int mapByte = byteAt(image, h + 0x15);
    int chipset = byteAt(image, h + 0x16);
    int ramCode = byteAt(image, h + 0x18);
    int region = byteAt(image, h + 0x19);
    int subtype = byteAt(image, h - 1);
    info.chipset = static_cast<uint8_t>(chipset);
    info.headerOffset = h;
    info.fastROM = mapByte & 0x10;
    info.pal = (region >= 2 && region <= 12) || region == 17;
    info.mapMode = h == 0x40FFC0 ? SNESMapMode::exHiROM : h == 0xFFC0 ? SNESMapMode::hiROM : SNESMapMode::loROM;
    bool ramCodeValid = ramCode >= 1 && ramCode <= 8;
    // Code 3 gives 1024 << 3 = 8192 bytes; 0 or anything above 8 means no save RAM.
    info.sramSize = ramCodeValid ? int64_t{1024} << ramCode : 0;
    // A first guess, replaced further down for some coprocessors.
    info.batteryBacked = ramCodeValid;

    if ((mapByte & 0xE0) == 0x20) {
        std::optional<std::string> name;
        int low = chipset & 0x0F, high = chipset >> 4;
        if (!(low == 0 || low == 1 || low == 2 || low == 7 || low == 8)) {
            if (high == 0) name = dspProgram(info.title);
            else if (high == 1) name = SNESCartridgeInfo::superFX;
            else if (high == 2) name = SNESCartridgeInfo::obc1;
            else if (high == 3) name = SNESCartridgeInfo::sa1;
            else if (high == 4) name = SNESCartridgeInfo::sdd1;
            else if (high == 5) name = SNESCartridgeInfo::sharpRTC;
            else if (high <= 13) name = "coprocessor $" + hexLower(chipset);
            else if (high == 14) name = (chipset == 0xE3 && (mapByte & 0x0F) == 0) ? "Super Game Boy" : "Satellaview / Super Game Boy";
            else {
                if (subtype == 0) name = SNESCartridgeInfo::spc7110;
                else if (subtype == 1) name = upper(info.title).find("SHOGI") != std::string::npos ? "ST011" : SNESCartridgeInfo::st010;
                else if (subtype == 2) name = "ST018";
                else if (subtype == 0x10) name = SNESCartridgeInfo::cx4;
                else name = "custom chip $" + hexLower(subtype);
            }
        }
        int layout = mapByte & 0x0F;
        // The layout nibble overrules the chipset byte, even when that named no coprocessor.
        if (layout == 3) name = SNESCartridgeInfo::sa1;
        else if (layout == 2 && high == 4) name = SNESCartridgeInfo::sdd1;
        else if (layout == 0xA) name = SNESCartridgeInfo::spc7110;
        info.coprocessor = name;
        if (name == std::string(SNESCartridgeInfo::superFX)) {
            if (!ramCodeValid) {
                // The size code at h - 3 counts only when the byte at h + 0x1A is 0x33: code 6
                // gives 64 KiB. Otherwise 32 KiB is assumed.
                int e = byteAt(image, h - 3) & 7;
                info.sramSize = (byteAt(image, h + 0x1A) == 0x33 && e != 0) ? int64_t{1024} << e : 32768;
            }
            info.batteryBacked = low == 5 || low == 6 || low == 10;
        } else if (name == std::string(SNESCartridgeInfo::st010)) {
            info.batteryBacked = true;
            info.sramSize = 4096;
        } else if (name == std::string(SNESCartridgeInfo::sa1)) {
            info.batteryBacked = info.sramSize != 0 && (low == 5 || low == 6);
        }
    }

    // Must be read before the move and the padding, since romSize is the unpadded length.
    info.romSize = static_cast<int64_t>(image.size());
    romSize = info.romSize;
    rom = std::move(image);
    // The memory map hands out whole 4 KiB pages; an image whose size is not a multiple
    // of that gets a zero tail so the last page never reads past the buffer.
    rom.resize((rom.size() + 0xFFF) & ~size_t{0xFFF}, 0);
    sramSize = info.sramSize;
    // Without save RAM one byte is still allocated while sramSize stays 0, so take the size from
    // sramSize.
    sram.assign(static_cast<size_t>(std::max<int64_t>(sramSize, 1)), 0xFF);
}

}  // namespace vantile::snes
