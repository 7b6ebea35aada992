/*
 * Lays a set's ROM images into the cartridge space, serves bus reads from it, answers the I/O
 * board's registers and holds the EEPROM. Switch bytes are worked out at each read from `inputs`,
 * while `direction` picks between them and the latches port by port. Traces and forced presses
 * share one `Diagnostics` for the whole process and go by `frame`, which the machine has to keep
 * current. The saved record has only the latches, the direction and the EEPROM, so the cartridge
 * and inputs must come from elsewhere.
 */
#include "systems/saturn/stv/STVBoard.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vantile::saturn {

STVError STVError::unknownSet(const std::string& name) {
    return STVError(Kind::unknownSet, name, 0, name + " is not an ST-V game Vantile knows.");
}

STVError STVError::missingROM(const std::string& set, uint32_t crc) {
    // Eight digits with leading zeros, so a CRC of 0x1234 prints as 00001234.
    char text[32];
    std::snprintf(text, sizeof text, "%08X", crc);
    return STVError(Kind::missingROM, set, crc, set + " is missing a ROM (CRC " + text + ").");
}

STVBoard::STVBoard(const STVSet& set, const std::map<uint32_t, std::vector<uint8_t>>& files)
    : set(set) {
    // Decided once, at construction: turning `ioLog` on later doesn't install this EEPROM trace.
    if (diagnostics().ioLog)
        eeprom.trace = [](int op, int address, uint16_t word) {
            std::printf("EEPROM op %d address %02X (word %04X)\n", op, address, word);
        };
    // Every ROM is looked for before the cart space is laid out: it is tens of megabytes,
    // and a set missing one is refused.
    for (const auto& rom : set.roms)
        if (!files.contains(rom.crc)) throw STVError::missingROM(set.name, rom.crc);
    // Space that no ROM covers reads as 0xFF. ROMs are laid in the set's order, so a later one
    // overwrites an earlier one where they overlap.
    cart.assign(cartSize, 0xFF);
    for (const auto& rom : set.roms) {
        const auto& image = files.at(rom.crc);
        // A longer image is cut to the ROM's size; a shorter one fills as far as it reaches.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(image.size()), std::max<int64_t>(rom.size, 0));
        const int64_t last = static_cast<int64_t>(cartSize) - 1;
        if (rom.offset < 0) continue;
        // The offset's parity picks the layout. Offset 1 puts image bytes 0, 1 and 2 at 1, 3 and 5
        // and leaves the even bytes as they were.
        if (rom.offset & 1) {
            // 8-bit ROM on the low byte lane: every other byte.
            for (int64_t i = 0; i < n && rom.offset + 2 * i <= last; ++i)
                cart[static_cast<size_t>(rom.offset + 2 * i)] = image[static_cast<size_t>(i)];
        } else {
            // 16-bit ROM stored low byte first: swap each pair into bus order.
            for (int64_t k = 0; 2 * k + 1 < n && rom.offset + 2 * k + 1 <= last; ++k) {
                // At offset 0, image bytes 34 12 land as 12 34 and read as 0x1234. The last byte
                // of an image of odd length is not copied.
                cart[static_cast<size_t>(rom.offset + 2 * k)] = image[static_cast<size_t>(2 * k + 1)];
                cart[static_cast<size_t>(rom.offset + 2 * k + 1)] = image[static_cast<size_t>(2 * k)];
            }
        }
    }
}

void STVBoard::setDefaultEEPROM(std::optional<std::vector<uint8_t>> image) {
    defaultEEPROM_ = std::move(image);
    // The chip takes only the first `byteCount` bytes. With no image, or one too short, its
    // contents stay as they are, though `defaultEEPROM()` still returns what was given.
    if (defaultEEPROM_ && defaultEEPROM_->size() >= chips::EEPROM93C46::byteCount)
        eeprom.setContents(std::span<const uint8_t>(defaultEEPROM_->data(), chips::EEPROM93C46::byteCount));
}

uint16_t STVBoard::cartRead16(uint32_t address) {
    traceCartRead(address);
    // An address below `cartBase` wraps to a huge unsigned offset, fails the range check and reads
    // 0xFFFF. Clearing bit 0 makes an odd address read the word it lies in.
    const uint32_t o = (address - cartBase) & ~1u;
    if (o + 1 >= cartSize) return 0xFFFF;
    return static_cast<uint16_t>(cart[o] << 8 | cart[o + 1]);
}

uint8_t STVBoard::cartRead8(uint32_t address) {
    const uint16_t word = cartRead16(address);
    return static_cast<uint8_t>((address & 1) ? word : word >> 8);
}

uint32_t STVBoard::cartRead32(uint32_t address) {
    // A statement of its own fixes the order of the two reads, and so of their trace lines; C++
    // doesn't set the order in which the operands of `|` are evaluated.
    const uint32_t high = cartRead16(address);
    return high << 16 | cartRead16(address + 2);
}

void STVBoard::cartWrite(uint32_t address, uint32_t value, int size) {
    // The cartridge is ROM: a write only feeds the trace.
    if (diagnostics().cartLog)
        std::printf("STV cart write %08X <- %X (%d) frame %lld\n", address, value, size, static_cast<long long>(frame));
}

void STVBoard::traceCartRead(uint32_t address) {
    if (!diagnostics().cartLog) return;
    // `insert` reports true only for a new value, so each 64 KB block is printed once, at its
    // first read.
    if (cartBlocksSeen_.insert((address - cartBase) >> 16).second) std::printf("STV cart read %08X\n", address);
}

uint8_t STVBoard::portInput(int port) const {
    uint8_t value = 0xFF;
    if (port == 0 || port == 1) {
        // Up with button 1 is 0x11 in the pad word: `pressed` becomes 0x21 and the port reads
        // 0xDE.
        const uint32_t w = inputs[static_cast<size_t>(port)];
        // Pad bits: Up 0, Down 1, Left 2, Right 3, Buttons 1-4 at 4-7.
        uint8_t pressed = static_cast<uint8_t>((w >> 4) & 0x0F);  // buttons to bits 0-3
        if (w & 0x2) pressed |= 0x10;                               // Down
        if (w & 0x1) pressed |= 0x20;                               // Up
        if (w & 0x8) pressed |= 0x40;                               // Right
        if (w & 0x4) pressed |= 0x80;                               // Left
        value = static_cast<uint8_t>(~pressed);
    } else if (port == 2) {
        // This port mixes all three input words: coin and start are bits 10 and 11 of each
        // player's, test and service come from the console's.
        if (inputs[0] & (1u << 10)) value &= ~0x01;  // player 1 coin
        if (inputs[1] & (1u << 10)) value &= ~0x02;  // player 2 coin
        if (inputs[2] & 0x1) value &= ~0x04;         // test
        if (inputs[2] & 0x2) value &= ~0x08;         // service
        if (inputs[0] & (1u << 11)) value &= ~0x10;  // player 1 start
        if (inputs[1] & (1u << 11)) value &= ~0x20;  // player 2 start
    }
    // Forced presses add to the real switches and can't release one. Both end frames count, and
    // ports 3-6, which otherwise read 0xFF, can be forced too.
    for (const auto& p : diagnostics().presses)
        if (p.port == port && p.first <= frame && frame <= p.last) value &= static_cast<uint8_t>(~p.mask);
    return value;
}

uint8_t STVBoard::ioRead8(uint32_t address) {
    const int r = static_cast<int>(address & 0x7F);
    uint8_t value = 0xFF;
    // Ports 0-6 are the odd registers 0x01-0x0D, so 0x05 is port 2. Apart from the direction at
    // 0x11, the others read 0xFF.
    if ((r & 1) && r <= 0x0D) {
        const int n = (r - 1) / 2;
        value = (direction >> n) & 1 ? portInput(n) : latch[static_cast<size_t>(n)];
    } else if (r == 0x11) {
        value = direction;
    }
    traceIO(false, r, value);
    return value;
}

void STVBoard::ioWrite8(uint32_t address, uint8_t value) {
    const int r = static_cast<int>(address & 0x7F);
    // The latch takes the byte even while the port is an input; it shows on reads once the
    // direction bit is cleared.
    if ((r & 1) && r <= 0x0D) latch[static_cast<size_t>((r - 1) / 2)] = value;
    else if (r == 0x11) direction = value;
    traceIO(true, r, value);
}

void STVBoard::traceIO(bool write, int reg, uint8_t value) {
    const auto& d = diagnostics();
    // Reads and writes share the limit of 4000 lines.
    if (!d.ioLog || ioLogged_ >= 4000) return;
    auto& last = write ? lastWrite_ : lastRead_;
    bool print;
    // Entries start at -1, which no byte equals, so the first access to a register prints.
    if (d.ioLogChangesOnly) print = last[static_cast<size_t>(reg)] != value;
    else print = (reg & 1) == 0 || reg == 0x07 || reg >= 0x0C;
    if (!print) return;
    last[static_cast<size_t>(reg)] = value;
    ++ioLogged_;
    std::printf(write ? "STV I/O write %02X <- %02X frame %lld\n" : "STV I/O read %02X -> %02X frame %lld\n", reg, value,
                static_cast<long long>(frame));
}

// The latches are written one by one with no array call, unlike the record `STVCore::write` makes
// of the same fields.
void STVBoard::saveState(StateWriter& w) const {
    for (uint8_t v : latch) w.u8(v);
    w.u8(direction);
    eeprom.saveState(w);
}

bool STVBoard::loadState(StateReader& r) {
    std::array<uint8_t, 7> l{};
    for (auto& v : l) v = r.u8();
    const uint8_t dir = r.u8();
    // Loaded into a copy, so a record that fails partway leaves the board's EEPROM alone.
    chips::EEPROM93C46 e = eeprom;
    if (r.failed() || !e.loadState(r)) {
        r.fail();
        return false;
    }
    latch = l;
    direction = dir;
    eeprom = e;
    return true;
}

std::vector<STVBoard::Press> STVBoard::parsePresses(const std::string& text) {
    std::vector<Press> out;
    size_t start = 0;
    // The last entry ends at `text.size()`, which moves `start` one past it and stops the loop.
    // Empty text gives one empty entry, dropped below.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        size_t f = 0;
        while (true) {
            size_t comma = entry.find(',', f);
            fields.push_back(entry.substr(f, comma == std::string::npos ? std::string::npos : comma - f));
            if (comma == std::string::npos) break;
            f = comma + 1;
        }
        if (fields.size() != 4 || fields[0].size() != 1 || fields[0][0] < 'A' || fields[0][0] > 'G') continue;
        // The whole field has to parse, so an empty one, "10x" or "0x1F" is refused. A minus sign
        // does parse, which is why the mask is also checked against 0.
        auto number = [](const std::string& s, int base, int64_t& v) {
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
            return ec == std::errc() && p == s.data() + s.size() && !s.empty();
        };
        int64_t mask = 0, first = 0, last = 0;
        if (!number(fields[1], 16, mask) || mask < 0 || mask > 0xFF || !number(fields[2], 10, first) ||
            !number(fields[3], 10, last))
            continue;
        out.push_back({fields[0][0] - 'A', static_cast<uint8_t>(mask), first, last});
    }
    return out;
}

STVBoard::Diagnostics& STVBoard::diagnostics() {
    static Diagnostics d = [] {
        Diagnostics v;
        v.cartLog = std::getenv("SAT_STVCARTLOG") != nullptr;
        // Any value turns the I/O trace on, but only "all" selects the mode that prints changes.
        if (const char* io = std::getenv("SAT_STVIOLOG")) {
            v.ioLog = true;
            v.ioLogChangesOnly = std::string(io) == "all";
        }
        if (const char* press = std::getenv("SAT_STVPRESS")) v.presses = parsePresses(press);
        return v;
    }();
    return d;
}

}  // namespace vantile::saturn
