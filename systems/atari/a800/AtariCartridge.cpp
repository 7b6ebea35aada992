/*
 * Turns a cartridge image into a board type and a ROM padded to whole banks, then answers accesses
 * to the two 8 KB windows. make fixes the board and bankMask; after that control moves banks and
 * windows, and read and page turn that state into a ROM offset. Both must keep the same mapping,
 * and a pointer from page has to be fetched again after control, reset or load.
 */
#include "systems/atari/a800/AtariCartridge.hpp"

#include <algorithm>

namespace vantile::atari800 {

std::optional<AtariCartridge> AtariCartridge::make(const std::vector<uint8_t>& file) {
    uint32_t type = 0;
    std::vector<uint8_t> rom;
    // The type is big-endian in bytes 4-7 and the ROM follows the 16-byte header; without the
    // signature the whole file is ROM of type 0.
    if (file.size() >= 16 && std::equal(file.begin(), file.begin() + 4, "CART")) {
        type = static_cast<uint32_t>(file[4]) << 24 | static_cast<uint32_t>(file[5]) << 16 |
               static_cast<uint32_t>(file[6]) << 8 | file[7];
        rom.assign(file.begin() + 16, file.end());
    } else {
        rom = file;
    }
    if (rom.empty()) return std::nullopt;
    AtariCartridge c;
    size_t unit = 8192;
    switch (type) {
        case 0:
            if (rom.size() == 8192) c.board = Board::std8;
            else if (rom.size() == 16384) c.board = Board::std16, unit = 16384;
            else return std::nullopt;
            break;
        case 1: c.board = Board::std8; break;
        case 2: c.board = Board::std16, unit = 16384; break;
        case 3: c.board = Board::oss034m, unit = 16384; break;
        case 8: c.board = Board::williams; break;
        case 9: c.board = Board::express; break;
        case 10: c.board = Board::diamond; break;
        case 12: case 13: case 14: case 23: case 24: case 25: c.board = Board::xegs; break;
        case 15: c.board = Board::oss091m, unit = 16384; break;
        case 21: c.board = Board::right8; break;
        default: return std::nullopt;
    }
    // Rounds up to whole units, filled with 0xFF: 20,000 bytes in units of 8,192 become 24,576.
    const size_t size = std::max((rom.size() + unit - 1) / unit * unit, unit);
    rom.resize(size, 0xFF);
    // The mask is the smallest power of two that covers the 8 KB banks, less one: three banks give
    // 4 - 1 = 3. Bank 3 then lies past the ROM and at() wraps it to bank 0.
    if (rom.size() >= 16384) {
        int p = 2;
        while (static_cast<size_t>(p) < rom.size() / 8192) p *= 2;
        c.bankMask = p - 1;
    }
    c.rom = std::move(rom);
    c.reset();
    return c;
}

void AtariCartridge::reset() {
    bank = 0;
    rd4 = board == Board::std16 || board == Board::right8 || board == Board::xegs;
    rd5 = board != Board::right8;
}

// Serves 0xA000-0xAFFF of two OSS boards. Selections 1 and 5 show two 4 KB banks ANDed together, 2
// and 6 show none and read 0xFF. On oss034m with selection 3, 0xA123 reads offset 0x1123.
uint8_t AtariCartridge::window(int a) const {
    const size_t i = static_cast<size_t>(a & 0xFFF);
    const size_t lo = board == Board::oss034m ? 0x1000 : 0x2000, hi = board == Board::oss034m ? 0x2000 : 0x1000;
    switch (ossBank & 7) {
        case 0: return at(i);
        case 1: return at(i + lo) & at(i);
        case 3: case 7: return at(i + lo);
        case 4: return at(i + hi);
        case 5: return at(i + hi) & at(i + lo);
        default: return 0xFF;
    }
}

std::optional<uint8_t> AtariCartridge::read(int address) const {
    if (address < 0x8000 || address > 0xBFFF) return std::nullopt;
    const bool low = address < 0xA000;
    if (low ? !rd4 : !rd5) return std::nullopt;
    const size_t a = static_cast<size_t>(address & 0x1FFF);
    const size_t b = static_cast<size_t>(bank);
    switch (board) {
        case Board::std8: return low ? std::nullopt : std::optional<uint8_t>(at(a));
        case Board::std16: return at(low ? a : 0x2000 + a);
        case Board::right8: return low ? std::optional<uint8_t>(at(a)) : std::nullopt;
        case Board::oss034m:
        case Board::oss043m:
            if (low) return std::nullopt;
            return address < 0xB000 ? window(static_cast<int>(a)) : at(0x3000 + (address & 0xFFF));
        case Board::oss091m:
            if (low) return std::nullopt;
            // Here bank counts 4 KB, not 8: bank 3 puts 0xA010 at offset 0x3010. The upper half
            // stays on the first 4 KB.
            return address < 0xB000 ? at(b * 0x1000 + (a & 0xFFF)) : at(static_cast<size_t>(address & 0xFFF));
        case Board::williams:
        case Board::express:
        case Board::diamond:
            if (low) return std::nullopt;
            return at(a | b << 13);
        case Board::xegs:
            // Only the low window switches; the high one stays on bank number bankMask, the last
            // bank when their count is a power of two.
            return low ? at(a | b << 13) : at(a | static_cast<size_t>(bankMask) << 13);
    }
    return std::nullopt;
}

const uint8_t* AtariCartridge::page(int address) const {
    // Lets read decide whether the window is on and the board drives it, so the cases below need
    // only the offset.
    if (!read(address)) return nullptr;
    const bool low = address < 0xA000;
    const size_t a = static_cast<size_t>(address & 0x1F00), n = rom.size();
    const size_t b = static_cast<size_t>(bank);
    auto at = [&](size_t offset) { return rom.data() + offset % n; };
    switch (board) {
        case Board::std8:
        case Board::right8: return at(a);
        case Board::std16: return at(low ? a : 0x2000 + a);
        case Board::oss034m:
        case Board::oss043m: {
            if (address >= 0xB000) return at(0x3000 + (address & 0xF00));
            const size_t i = a & 0xFFF;
            const size_t lo = board == Board::oss034m ? 0x1000 : 0x2000, hi = board == Board::oss034m ? 0x2000 : 0x1000;
            switch (ossBank & 7) {
                case 0: return at(i);
                case 3: case 7: return at(i + lo);
                case 4: return at(i + hi);
                default: return nullptr;  // ANDed banks or an empty window
            }
        }
        case Board::oss091m:
            return address < 0xB000 ? at(b * 0x1000 + (a & 0xFFF)) : at(static_cast<size_t>(address & 0xF00));
        case Board::williams:
        case Board::express:
        case Board::diamond: return at(a | b << 13);
        case Board::xegs: return low ? at(a | b << 13) : at(a | static_cast<size_t>(bankMask) << 13);
    }
    return nullptr;
}

void AtariCartridge::control(int address, std::optional<uint8_t> data) {
    address &= 0xFF;
    switch (board) {
        case Board::oss034m:
        case Board::oss043m:
            rd5 = !(address & 8);
            ossBank = address & 7;
            break;
        case Board::oss091m:
            // With bit 3 set, bit 0 alone turns the window on or off; with it clear, bit 0 picks
            // bank 1 or 3.
            if (address & 8) {
                rd5 = address & 1;
                bank = 2;
            } else {
                rd5 = true;
                bank = 1 | (address & 1) << 1;
            }
            break;
        case Board::williams:
            if (address & 8) rd5 = false;
            else rd5 = true, bank = address & bankMask & 7;
            break;
        // Banks count down as the address goes up: with eight banks 0x70 selects bank 7 and 0x77
        // bank 0. Addresses outside 0x70-0x7F change nothing.
        case Board::express:
            if ((address & 0xF8) == 0x78) rd5 = false;
            else if ((address & 0xF8) == 0x70) rd5 = true, bank = bankMask & ~(address & 7);
            break;
        case Board::diamond:
            if ((address & 0xF8) == 0xD8) rd5 = false;
            else if ((address & 0xF8) == 0xD0) rd5 = true, bank = bankMask & ~(address & 7);
            break;
        case Board::xegs:
            // The bank comes from the written value, so a read of the page leaves it alone.
            if (data) bank = bankMask & *data;
            break;
        default:
            break;
    }
}

void AtariCartridge::save(StateWriter& w) const {
    w.integer(bank);
    w.boolean(rd4);
    w.boolean(rd5);
    w.integer(ossBank);
}

// Reads all four values before assigning one, so a failed reader leaves the cartridge as it was.
// Board, ROM and bankMask aren't in the state and must already come from the same image.
void AtariCartridge::load(StateReader& r) {
    const int64_t b = r.integer();
    const bool four = r.boolean(), five = r.boolean();
    const int64_t oss = r.integer();
    if (r.failed()) return;
    // A 16 KB ROM has bankMask 1, which would lose banks 2 and 3 of the board that counts in 4 KB.
    bank = static_cast<int>(b & (board == Board::oss091m ? 3 : bankMask));  // 4 KB banks there
    rd4 = four;
    rd5 = five;
    ossBank = static_cast<int>(oss & 7);
}

}  // namespace vantile::atari800
