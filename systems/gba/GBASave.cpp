/*
 * Models the cartridge's backup memory: a marker in the ROM fixes the kind once, and with it the
 * size of the one byte array that reads, writes and battery images share. Flash writes step
 * through a command sequence held in flashState. EEPROM requests gather bit by bit, and the first
 * read after them decodes the request and starts the reply. A battery image is handed out only
 * once the dirty flag is set.
 */
#include "systems/gba/GBASave.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::gba {

GBASave::Kind GBASave::detect(const std::vector<uint8_t>& rom) {
    if (rom.size() < 9) return Kind::sram;
    struct Marker {
        const char* text;
        Kind kind;
    };
    static constexpr Marker markers[] = {{"FLASH1M_V", Kind::flash128}, {"FLASH512_V", Kind::flash64},
                                         {"FLASH_V", Kind::flash64},    {"EEPROM_V", Kind::eeprom},
                                         {"SRAM_F_V", Kind::sram},      {"SRAM_V", Kind::sram}};
    // Only offsets divisible by 4 are tried, and the first match in the ROM decides. In a
    // 0x400-byte ROM the last offset tried is 0x3F4.
    for (size_t p = 0; p < rom.size(); p += 4) {
        uint8_t b = rom[p];
        if (b == 'E' || b == 'F' || b == 'S') {
            for (const Marker& m : markers) {
                size_t n = std::strlen(m.text);
                if (p + n <= rom.size() && std::memcmp(&rom[p], m.text, n) == 0) return m.kind;
            }
        }
        if (p + 12 >= rom.size()) break;
    }
    return Kind::sram;
}

GBASave::GBASave(const std::vector<uint8_t>& rom) : kind(detect(rom)) {
    size_t size = 0;
    switch (kind) {
    case Kind::sram: size = 32768; break;
    case Kind::flash64: size = 65536; break;
    case Kind::flash128: size = 131072; break;
    case Kind::eeprom: size = 8192; break;
    case Kind::none: break;
    }
    // Each non-empty size is a power of two, which mask() relies on to wrap addresses. 0xFF is
    // also what a flash erase leaves.
    data.assign(size, 0xFF);
}

uint8_t GBASave::read(uint32_t offset) const {
    switch (kind) {
    case Kind::sram: return data[offset & 0x7FFF];
    case Kind::flash64:
    case Kind::flash128:
        // In ID mode only offsets 0 and 1 are replaced; the others still read stored bytes.
        if (flashID && offset <= 1) {
            if (kind == Kind::flash64) return offset == 0 ? 0x32 : 0x1B;
            return offset == 0 ? 0x62 : 0x13;
        }
        // On 64 KiB flash the mask drops the bank bit; on 128 KiB, bank 1 with offset 0x5555 reads
        // 0x15555.
        return data[(offset | uint32_t(flashBank) << 16) & mask()];
    default: return 0xFF;
    }
}

// A command takes 0xAA at 0x5555, 0x55 at 0x2AAA, then its code at 0x5555. Erasing repeats the
// first two after 0x80, before 0x30 or 0x10. A byte that breaks the sequence is consumed and
// returns the state to ready.
void GBASave::writeFlash(uint32_t offset, uint8_t value) {
    if (kind != Kind::flash64 && kind != Kind::flash128) return;
    offset &= 0xFFFF;
    switch (flashState) {
    case ready:
        if (value == 0xAA && offset == 0x5555) flashState = firstByte;
        else if (value == 0xF0) flashID = false;
        break;
    case firstByte: flashState = (value == 0x55 && offset == 0x2AAA) ? secondByte : ready; break;
    case secondByte:
        flashState = ready;
        if (offset != 0x5555) break;
        switch (value) {
        case 0x80: flashState = erase; break;
        case 0x90: flashID = true; break;
        case 0xA0: flashState = program; break;
        case 0xB0: flashState = bankSwitch; break;
        case 0xF0: flashID = false; break;
        default: break;
        }
        break;
    case erase: flashState = (value == 0xAA && offset == 0x5555) ? eraseFirst : ready; break;
    case eraseFirst: flashState = (value == 0x55 && offset == 0x2AAA) ? eraseSecond : ready; break;
    case eraseSecond:
        if (value == 0x30) {
            // The sector is the 4 KiB around the offset: 0x3ABC in bank 1 erases 0x13000 to
            // 0x13FFF.
            size_t start = ((offset & 0xF000) | uint32_t(flashBank) << 16) & mask();
            std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(start), std::min<size_t>(0x1000, data.size() - start), 0xFF);
            dirty = true;
        } else if (value == 0x10 && offset == 0x5555) {
            std::fill(data.begin(), data.end(), 0xFF);
            dirty = true;
        }
        flashState = ready;
        break;
    case program:
        // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. Setting them again
        // takes an erase.
        data[(offset | uint32_t(flashBank) << 16) & mask()] &= value;
        dirty = true;
        flashState = ready;
        break;
    default:
        if (offset == 0 && kind == Kind::flash128) flashBank = value & 1;
        flashState = ready;
        break;
    }
}

void GBASave::writeEEPROM(uint16_t value) {
    if (kind != Kind::eeprom) return;
    // The first bit after a reply, or from idle, starts a new request and drops the old bits.
    if (eepromState != collecting) {
        eepromBits.clear();
        eepromState = collecting;
    }
    // A game that keeps clocking bits without reading cannot grow the request forever.
    if (eepromBits.size() < maxRequestBits) eepromBits.push_back(value & 1);
}

uint16_t GBASave::readEEPROM() {
    if (eepromState == idle) return 1;
    // A request carries no length, so the switch from writing to reading marks its end. Once the
    // reply runs out, reads give 1.
    if (eepromState == collecting) {
        finishRequest();
        eepromState = reading;
    }
    if (eepromOutputPosition < static_cast<int>(eepromOutput.size())) return eepromOutput[eepromOutputPosition++];
    return 1;
}

void GBASave::finishRequest() {
    eepromOutput.clear();
    eepromOutputPosition = 0;
    size_t n = eepromBits.size();
    // A malformed request leaves the reply empty, so reads after it give 1.
    if (n < 2 || eepromBits[0] != 1) return;
    auto address = [&](int width) {
        uint32_t a = 0;
        for (int i = 0; i < width; ++i) a = a << 1 | eepromBits[2 + i];
        return a;
    };
    if (eepromBits[1] == 0) {
        // The request's length reveals the address width: 2 + 6 + 64 + 1 = 73 bits or 2 + 14 + 64
        // + 1 = 81. Once found, the width is kept.
        if (eepromAddressBits == 0) eepromAddressBits = n < 81 ? 6 : 14;
        size_t w = static_cast<size_t>(eepromAddressBits);
        if (n < w + 66) return;
        uint32_t a = address(eepromAddressBits);
        for (size_t i = 0; i < 8; ++i) {
            uint8_t byte = 0;
            for (size_t b = 0; b < 8; ++b) byte = static_cast<uint8_t>(byte << 1 | eepromBits[2 + w + i * 8 + b]);
            // Addresses count 8-byte blocks, so address 5 fills bytes 40 to 47, highest bit first.
            data[(a * 8 + i) & mask()] = byte;
        }
        dirty = true;
    } else {
        // A read request has no data bits: 9 bits with a 6-bit address, 17 with a 14-bit one.
        if (eepromAddressBits == 0) eepromAddressBits = n < 17 ? 6 : 14;
        size_t w = static_cast<size_t>(eepromAddressBits);
        if (n < w + 2) return;
        uint32_t a = address(eepromAddressBits);
        // Four zero bits precede the 64 data bits, making the 68 of maxReplyBits.
        eepromOutput.assign(4, 0);
        for (size_t i = 0; i < 8; ++i) {
            uint8_t byte = data[(a * 8 + i) & mask()];
            for (int b = 7; b >= 0; --b) eepromOutput.push_back(byte >> b & 1);
        }
    }
}

std::optional<std::vector<uint8_t>> GBASave::battery() const {
    if (!dirty || kind == Kind::none) return std::nullopt;
    // Six address bits reach 64 blocks of 8 bytes, so only the first 512 bytes are handed out.
    if (kind == Kind::eeprom && eepromAddressBits == 6) return std::vector<uint8_t>(data.begin(), data.begin() + 512);
    return data;
}

void GBASave::setBattery(const std::optional<std::vector<uint8_t>>& image) {
    if (!image || kind == Kind::none) return;
    // The image's size settles the address width before any request does.
    if (kind == Kind::eeprom) eepromAddressBits = image->size() == 512 ? 6 : 14;
    size_t n = std::min(image->size(), data.size());
    std::copy_n(image->begin(), n, data.begin());
    dirty = true;
}

// The order of fields must match loadState.
void GBASave::saveState(StateWriter& w) const {
    w.bytes(data);
    w.boolean(dirty);
    w.boolean(flashID);
    w.integer(flashBank);
    w.integer(flashState);
    w.integer(eepromAddressBits);
    w.bytes(eepromBits);
    w.bytes(eepromOutput);
    w.integer(eepromOutputPosition);
    w.integer(eepromState);
}

void GBASave::loadState(StateReader& r) {
    std::vector<uint8_t> d = r.bytes();
    // The kind is not stored, so the length of the data is what ties a state to this cartridge's
    // memory.
    if (d.size() == data.size())
        data = std::move(d);
    else
        r.fail();
    dirty = r.boolean();
    flashID = r.boolean();
    flashBank = static_cast<int>(r.integer() & 1);
    int64_t fs = r.integer();
    flashState = (fs >= 0 && fs < 8) ? static_cast<int>(fs) : ready;
    int64_t width = r.integer();
    if (width != 0 && width != 6 && width != 14) r.fail();
    eepromAddressBits = static_cast<int>(width == 6 || width == 14 ? width : 0);
    eepromBits = r.bytes();
    eepromOutput = r.bytes();
    if (eepromBits.size() > maxRequestBits || eepromOutput.size() > maxReplyBits) r.fail();
    // finishRequest ORs these values together as single bits, so anything above bit 0 would spill
    // into its neighbours.
    for (auto* v : {&eepromBits, &eepromOutput})
        for (auto& b : *v) b &= 1;
    int64_t pos = r.integer();
    // A position equal to the size is valid: the reply has been read to its end.
    if (pos < 0 || pos > static_cast<int64_t>(eepromOutput.size())) {
        r.fail();
        pos = 0;
    }
    eepromOutputPosition = static_cast<int>(pos);
    int64_t st = r.integer();
    eepromState = (st == 1 || st == 2) ? static_cast<int>(st) : idle;
}

}  // namespace vantile::gba
