#pragma once
// The 93C46 serial EEPROM in its 64 x 16-bit organisation, as arcade boards wire it: chip
// select, clock and data in driven by a register write, one data-out line read back.
// Commands follow the chip bit by bit on rising clock edges; writes and erases complete at
// once, so the data-out line never shows busy.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace vantile::chips {

class EEPROM93C46 {
public:
    static constexpr int wordCount = 64;
    static constexpr int byteCount = 2 * wordCount;

    // One update of the three input lines, called on every write of the register that
    // carries them, whether or not a line changed.
    void write(bool cs, bool clk, bool di);
    bool dataOut() const { return dataOut_; }

    // Word 0 first, each word high byte first: the battery image and the default-image format.
    std::array<uint8_t, byteCount> contents() const;
    // Words from an image in the same format; missing bytes read 0xFF, extra ones are dropped.
    void setContents(std::span<const uint8_t> bytes);
    uint16_t word(int i) const { return words_[static_cast<size_t>(i & (wordCount - 1))]; }
    bool writeEnabled() const { return writeEnabled_; }

    // Called for every command decoded at its eighth bit, with the 2-bit opcode, the 6-bit
    // address and the word stored there before the command acts (a board's trace switch).
    std::function<void(int opcode, int address, uint16_t word)> trace;

    void saveState(StateWriter& w) const;
    // A record with another word count, a negative bit count or a read position outside
    // the word fails the reader and changes nothing.
    bool loadState(StateReader& r);

private:
    void finishCommand();
    void decode();

    std::array<uint16_t, wordCount> words_ = [] {
        std::array<uint16_t, wordCount> a{};
        a.fill(0xFFFF);
        return a;
    }();
    bool cs_ = false;
    bool clk_ = false;
    uint32_t shift_ = 0;
    int64_t bits_ = 0;
    bool started_ = false;
    bool writeEnabled_ = false;
    bool reading_ = false;
    uint16_t readWord_ = 0;
    int64_t readBits_ = 0;
    int64_t readAddress_ = 0;
    bool dataOut_ = true;
};

}  // namespace vantile::chips
