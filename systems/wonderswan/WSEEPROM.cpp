/*
 * Emulates a serial EEPROM of 16-bit words behind five byte-wide ports. A game fills the data and
 * command registers through write, then a write to offset 4 runs the command at once through
 * control, and read returns the result and status. Changes to the words by command need
 * writeEnabled, which is itself switched by command; loadOwner, setBytes and load bypass it.
 */
#include "systems/wonderswan/WSEEPROM.hpp"

#include <algorithm>

namespace vantile::ws {

// The address width fixes where the operation bits sit in a command. With 64 words it is 6, so
// command 0x45 is operation 1 at address 5.
int WSEEPROM::addressBits() const {
    const size_t n = words.size();
    if (n == 0 || n > 256) return 10;
    return n > 64 ? 8 : 6;
}

// Offsets 0 and 1 return the last word fetched, not the data register that writes to them fill.
uint8_t WSEEPROM::read(int offset) const {
    switch (offset) {
    case 0: return static_cast<uint8_t>(readBuffer);
    case 1: return static_cast<uint8_t>(readBuffer >> 8);
    case 2: return static_cast<uint8_t>(command);
    case 3: return static_cast<uint8_t>(command >> 8);
    case 4: return status;
    default: return 0;
    }
}

void WSEEPROM::write(int offset, uint8_t value) {
    switch (offset) {
    case 0: data = static_cast<uint16_t>((data & 0xFF00) | value); break;
    case 1: data = static_cast<uint16_t>((data & 0x00FF) | value << 8); break;
    case 2: command = static_cast<uint16_t>((command & 0xFF00) | value); break;
    case 3: command = static_cast<uint16_t>((command & 0x00FF) | value << 8); break;
    case 4: control(value); break;
    default: break;
    }
}

void WSEEPROM::control(uint8_t value) {
    const int kinds = ((value >> 4) & 1) + ((value >> 5) & 1) + ((value >> 6) & 1);
    // Exactly one of bits 4-6 must be set and bit 7 clear; any other value is ignored and leaves
    // the status alone.
    if (kinds != 1 || (value & 0x80)) return;
    const int k = addressBits();
    const unsigned address = command & ((1u << k) - 1);
    const unsigned op = (command >> k) & 3;
    // For operation 0 the top two address bits choose the action instead of a place.
    const unsigned top = address >> (k - 2);
    const size_t n = words.size();
    // Handled first because the address is later taken modulo n. Without words, a fetch gives
    // 0xFFFF.
    if (n == 0) {
        if (value & 0x10) {
            readBuffer = 0xFFFF;
            status |= 1;
        }
    } else if (value & 0x10) {
        readBuffer = words[address % n];
        status |= 1;
    } else if (value & 0x20) {
        if (op == 1) {
            if (writeEnabled) words[address % n] = data;
        } else if (op == 0 && top == 1) {
            // Writes the data register to every word.
            if (writeEnabled) std::fill(words.begin(), words.end(), data);
        }
    } else if (op == 3) {
        if (writeEnabled) words[address % n] = 0xFFFF;
    } else if (op == 0) {
        // 3 allows writing, 2 erases everything to 0xFFFF, 0 forbids writing.
        if (top == 3) writeEnabled = true;
        else if (top == 2 && writeEnabled) std::fill(words.begin(), words.end(), 0xFFFF);
        else if (top == 0) writeEnabled = false;
    }
    status |= 2;
}

// Wipes the words, then stores a 16-byte name at byte 0x60. Letters count from 0x0B for A, so V is
// 0x20, and spaces are 0.
void WSEEPROM::loadOwner(bool color) {
    std::fill(words.begin(), words.end(), 0);
    std::vector<uint8_t> image(words.size() * 2, 0);
    const char name[] = "VANTILE";
    for (int i = 0; i < 16; ++i) {
        const char c = i < 7 ? name[i] : ' ';
        const uint8_t code = c == ' ' ? 0x00 : static_cast<uint8_t>(0x0B + (c - 'A'));
        // Bytes past the end of a smaller EEPROM are dropped.
        if (0x60 + i < static_cast<int>(image.size())) image[static_cast<size_t>(0x60 + i)] = code;
    }
    if (color && image.size() > 0x83) image[0x83] = 0x03;
    setBytes(image);
}

std::vector<uint8_t> WSEEPROM::bytes() const {
    std::vector<uint8_t> out(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return out;
}

// Low byte first, as bytes writes them. The size never changes: a short buffer leaves the
// remaining words as they were, and extra bytes or an odd last one are ignored.
void WSEEPROM::setBytes(const std::vector<uint8_t>& buffer) {
    const size_t n = std::min(buffer.size() / 2, words.size());
    for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
}

void WSEEPROM::save(StateWriter& w) const {
    w.array(words);
    w.u16(data);
    w.u16(readBuffer);
    w.u16(command);
    w.boolean(writeEnabled);
    w.u8(status);
}

// Reads in the order save writes. An array of another size fails the reader and leaves the words
// alone, but the registers are still overwritten, so the caller must restore them.
void WSEEPROM::load(StateReader& r) {
    auto stored = r.array<uint16_t>();
    if (stored.size() == words.size())
        words = std::move(stored);
    else
        r.fail();
    data = r.u16();
    readBuffer = r.u16();
    command = r.u16();
    writeEnabled = r.boolean();
    status = r.u8();
}

}  // namespace vantile::ws
