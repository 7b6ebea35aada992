#pragma once
// The cartridge's 64 x 16-bit serial EEPROM (93C46 family), driven bit by bit through
// Jerry: chip select, a clock with a data-in bit, a clock while reading, and the
// data-out line. Commands: read, write, erase, enable/disable writes, write all, erase all.
// Its 128 bytes are the cartridge's battery RAM.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace vantile::jaguar {

class SerialEEPROM {
public:
    static constexpr int wordCount = 64;
    static constexpr int byteCount = 2 * wordCount;

    enum class Phase : uint8_t { idle = 0, command, dataIn, dataOut, done };

    // Chip select: a new command starts; the address and the write enable stay.
    void select();
    // One clock with the given data-in bit.
    void clockIn(bool bit);
    // One clock while reading, without a data-in bit.
    void clockOut();
    bool dataOut() const { return dataOut_; }

    // Word i as bytes 2i (high) and 2i + 1 (low).
    std::array<uint8_t, byteCount> contents() const;
    // Fills from `bytes`; missing bytes read 0xFF, extra bytes are dropped.
    void setContents(std::span<const uint8_t> bytes);
    // A battery file from disk: only a 128-byte image is taken; any other length is
    // ignored (returns false) so a foreign or damaged file never overwrites the chip.
    bool loadBattery(std::span<const uint8_t> bytes);

    bool hasData() const { return hasData_; }
    // Word stores that changed a word's value, so a front end knows when to save.
    int64_t revision() const { return revision_; }
    uint16_t word(int i) const { return words_[static_cast<size_t>(i & (wordCount - 1))]; }
    Phase phase() const { return phase_; }
    bool writeEnabled() const { return writeEnabled_; }

    void saveState(StateWriter& w) const;
    // A refused record (short, phase above 4, bit count outside 0..16) changes nothing.
    bool loadState(StateReader& r);

private:
    void shiftOut();
    void decode();
    void finishWrite(uint16_t value);
    void store(int i, uint16_t value);

    std::array<uint16_t, wordCount> words_ = [] {
        std::array<uint16_t, wordCount> a{};
        a.fill(0xFFFF);
        return a;
    }();
    bool hasData_ = false;
    int64_t revision_ = 0;
    bool dataOut_ = true;
    Phase phase_ = Phase::idle;
    uint32_t shift_ = 0;
    int64_t bits_ = 0;
    int64_t address_ = 0;
    bool writeAll_ = false;
    bool writeEnabled_ = false;
    uint16_t outWord_ = 0;
};

}  // namespace vantile::jaguar
