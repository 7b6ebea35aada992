/*
 * Turns a cartridge image into a memory map and answers the reads and writes that reach it. The
 * constructor first lets takeHeader claim the board, POKEY and controllers, then strips the header
 * and falls back on checksum or size where no wiring was declared. From the remaining image it
 * derives bankMask and baseROM. After that, board picks the case in readBanked and write, and bank
 * is the state a bank-switching write changes. romAt answers 0xFF outside the image, so the cases
 * here do no bounds checks on ROM.
 */
#include "systems/atari/a7800/Cartridge7800.hpp"

#include <cstring>

#include "emukit/Checksums.hpp"

namespace vantile::atari7800 {

const char* boardName(Cartridge7800::Board board) {
    // The strings stand in the order of Board and the index is not checked, so a new board needs
    // its name at the matching place.
    static const char* names[] = {"plain", "superGame", "superGameRAM", "superGame9", "absolute", "activision",
                                  "mirrorRAM", "plainRAM"};
    return names[static_cast<int>(board)];
}

// The .a78 header: "ATARI7800" at byte 1, the image's size (big-endian) at 49-52, the
// cartridge type bits at 53-54, the two controller bytes at 55-56 and "ACTUAL CART DATA
// STARTS HERE" at 100. It is valid when it gives the image's own size or ends with that
// text. Type bits of 0 declare nothing (headers made before the bits were defined).
bool Cartridge7800::takeHeader(const std::vector<uint8_t>& data) {
    // More than 128 bytes makes every header index below valid and leaves at least one byte of
    // image.
    if (data.size() <= 128 || std::memcmp(data.data() + 1, "ATARI7800", 9) != 0) return false;
    const uint32_t size = static_cast<uint32_t>(data[49]) << 24 | static_cast<uint32_t>(data[50]) << 16 |
                          static_cast<uint32_t>(data[51]) << 8 | data[52];
    static const char kEnd[] = "ACTUAL CART DATA STARTS HERE";
    // sizeof counts the terminating zero, hence the - 1; the 28 characters from 100 end exactly at
    // the header's last byte, 127.
    if (size != data.size() - 128 && std::memcmp(data.data() + 100, kEnd, sizeof kEnd - 1) != 0) return false;
    // No controller in either port is no declaration: a game needs one.
    if (data[55] != kNoController || data[56] != kNoController) controllers = {data[55], data[56]};
    const unsigned type = static_cast<unsigned>(data[53]) << 8 | data[54];
    // The controllers taken above stay in force even though the constructor then wires the board
    // by checksum or size.
    if (type == 0) return false;
    enum : unsigned {
        pokey4000 = 1u << 0, superGameBanks = 1u << 1, ram4000 = 1u << 2, rom4000 = 1u << 3, mirrorRAM4000 = 1u << 7,
        activisionBanks = 1u << 8, absoluteBanks = 1u << 9, pokey0440 = 1u << 10, pokey0450 = 1u << 6,
    };
    const size_t imageSize = data.size() - 128;
    // The order decides when several bits are set. Type 0x0006 must meet the bank bit before the
    // lone RAM bit: it is superGameRAM, not plainRAM.
    if (type & activisionBanks) board = Board::activision;
    else if (type & absoluteBanks) board = Board::absolute;
    else if (type & superGameBanks)
        board = (type & ram4000) ? Board::superGameRAM : (type & rom4000) ? Board::superGame9 : Board::superGame;
    else if (type & mirrorRAM4000) board = Board::mirrorRAM;
    else if (type & ram4000) board = Board::plainRAM;
    // More than a flat cartridge shows, with no bank scheme declared: the size decides it.
    else if (imageSize > 49152) board = imageSize == 147456 ? Board::superGame9 : Board::superGame;
    else board = Board::plain;
    hasPokey = type & (pokey4000 | pokey0450 | pokey0440);
    // Without a POKEY bit this still yields 0x0440, so pokeyBase means something only while
    // hasPokey is true.
    pokeyBase = (type & pokey4000) ? 0x4000 : (type & pokey0450) ? 0x0450 : 0x0440;
    declared = true;
    return true;
}

Cartridge7800::Cartridge7800(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> image = data;
    const bool header = takeHeader(data);
    // A header that takeHeader refused is removed too; otherwise the checksum and the size would
    // cover its 128 bytes.
    if (image.size() > 128 && std::memcmp(image.data() + 1, "ATARI7800", 9) == 0) image.erase(image.begin(), image.begin() + 128);
    uint32_t crc = Checksums::crc32(image);
    // These two images have the 8K halves of each 16K bank exchanged: stored offset 0x2000 moves
    // to 0. crc keeps its value from before the exchange, which the switch below matches.
    if (crc == 0xAA265865 || crc == 0x39A316AA) {
        std::vector<uint8_t> swapped;
        swapped.reserve(image.size());
        for (size_t b = 0; b < image.size(); b += 0x4000) {
            size_t end = std::min(image.size(), b + 0x4000);
            size_t mid = std::min(end, b + 0x2000);
            swapped.insert(swapped.end(), image.begin() + static_cast<long>(mid), image.begin() + static_cast<long>(end));
            swapped.insert(swapped.end(), image.begin() + static_cast<long>(b), image.begin() + static_cast<long>(mid));
        }
        image = std::move(swapped);
    }
    rom = std::move(image);
    int64_t size = static_cast<int64_t>(rom.size());
    // Images without a header that declares their hardware: known boards by checksum,
    // others by size.
    if (!header) {
        switch (crc) {
        case 0x3B1F2F47: case 0x0818D8CD: case 0x2F211F7F: case 0x65AE616E: case 0x65C6DF3F: case 0x8981B531:
        case 0x4407BA04: board = Board::superGameRAM; break;
        case 0x63D1C7C1: board = Board::absolute; break;
        case 0xAA265865: case 0x39A316AA: case 0xF20773D5: case 0xD2876EE2: board = Board::activision; break;
        case 0x9A74FBF2: board = Board::mirrorRAM; break;
        default: board = size == 147456 ? Board::superGame9 : size <= 49152 ? Board::plain : Board::superGame; break;
        }
        hasPokey = crc == 0xA4C4808B || crc == 0xCD1A98C5;
    }
    // An odd number of 16K banks leaves one out of the mask: 147456 bytes are 9 banks and give 7,
    // the same as 131072 bytes with 8 banks.
    if (size >= 32768 && (size & 0x4000)) bankMask = (size >> 14) - 2;
    else bankMask = (size < 16384 ? 1 : size >> 14) - 1;
    // Puts the image's last byte at 0xFFFF. 32768 bytes start at 0x8000, so a flat read at 0x4000
    // gets a negative offset and 0xFF.
    baseROM = 0x10000 - size;
    reset();
}

void Cartridge7800::reset() {
    bank = 0;
    ram.fill(0);
}

// Expects an address in 0x4000-0xFFFF: the RAM boards index ram with a - 0x4000 and test only the
// upper bound.
uint8_t Cartridge7800::readBanked(int a) const {
    switch (board) {
    case Board::plain: return romAt(a - baseROM);
    case Board::superGame:
        // With 8 banks bankMask is 7, so 0x4000 shows bank 6 and 0xC000 shows bank 7, whatever
        // bank holds.
        if (a < 0x8000) return bankAt(bankMask - 1, a);
        if (a < 0xC000) return bankAt(bank, a);
        return bankAt(bankMask, a);
    case Board::superGameRAM:
        if (a < 0x8000) return ram[a - 0x4000];
        if (a < 0xC000) return bankAt(bank, a);
        return bankAt(bankMask, a);
    case Board::superGame9:
        // The ninth bank is the one at the front: bank 0 is fixed here, and the fixed top bank is
        // 7 + 1 = 8.
        if (a < 0x8000) return bankAt(0, a);
        if (a < 0xC000) return bankAt(bank, a);
        return bankAt(bankMask + 1, a);
    case Board::absolute:
        if (a < 0x8000) return bankAt(bank, a);
        // The address itself is the offset, so this half shows the image's third and fourth 16K.
        return romAt(a);
    case Board::activision:
        if (a < 0x8000) return romAt(0x18000 + a - 0x4000);
        if (a < 0xA000) return romAt(0x1C000 + a - 0x8000);
        // The switched bank appears with its upper half first: for bank 3, 0xA000 reads offset
        // 0xE000 and 0xC000 reads offset 0xC000.
        if (a < 0xC000) return romAt(bank * 0x4000 + 0x2000 + a - 0xA000);
        if (a < 0xE000) return romAt(bank * 0x4000 + a - 0xC000);
        return romAt(0x1E000 + a - 0xE000);
    case Board::mirrorRAM:
        // Clearing bit 8 folds 0x4100 onto 0x4000; write and ramByte must fold the same way.
        if (a < 0x8000) return ram[(a - 0x4000) & 0xFEFF];
        return romAt(a - baseROM);
    case Board::plainRAM:
        if (a < 0x8000) return ram[a - 0x4000];
        return romAt(a - baseROM);
    }
    return 0xFF;
}

void Cartridge7800::write(int a, uint8_t value) {
    switch (board) {
    case Board::superGame:
        if (a >= 0x8000 && a < 0xC000) bank = value & bankMask;
        break;
    case Board::superGameRAM:
        if (a >= 0x4000 && a < 0x8000) ram[a - 0x4000] = value;
        else if (a >= 0x8000 && a < 0xC000) bank = value & bankMask;
        break;
    case Board::superGame9:
        // The + 1 steps over the fixed bank 0: writing 2 selects bank 3.
        if (a >= 0x8000 && a < 0xC000) bank = (value & bankMask) + 1;
        break;
    case Board::absolute:
        if (a == 0x8000) {
            // Bit 0 wins when both bits are set, and with neither the bank stays.
            if (value & 1) bank = 0;
            else if (value & 2) bank = 1;
        }
        break;
    case Board::activision:
        // The address selects the bank and the value is ignored: a write to 0xE003 selects bank 3.
        if (a >= 0xE000) bank = a & 7;
        break;
    case Board::mirrorRAM:
        if (a >= 0x4000 && a < 0x8000) ram[(a - 0x4000) & 0xFEFF] = value;
        break;
    case Board::plainRAM:
        if (a >= 0x4000 && a < 0x8000) ram[a - 0x4000] = value;
        break;
    default: break;
    }
}

std::optional<uint8_t> Cartridge7800::ramByte(int offset) const {
    // Offsets wrap at 16K, so 0x4005 and 5 name the same byte.
    if (board == Board::superGameRAM || board == Board::plainRAM) return ram[offset & 0x3FFF];
    if (board == Board::mirrorRAM) return ram[offset & 0x3EFF];
    return std::nullopt;
}

void Cartridge7800::save(StateWriter& w) const {
    w.integer(bank);
    w.raw(ram.data(), ram.size());
}

// Reads in the order save wrote, into locals, so a state that fails leaves bank and ram as they
// were.
void Cartridge7800::load(StateReader& r) {
    int64_t b = r.integer();
    std::array<uint8_t, 16384> nr{};
    r.raw(nr.data(), 16384);
    if (b < 0 || b > 255) r.fail();
    if (r.failed()) return;
    bank = b;
    ram = nr;
}

}  // namespace vantile::atari7800
