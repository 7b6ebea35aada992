#pragma once
// The 93C46 serial EEPROM in its 64 x 16-bit organisation. Arcade boards drive chip
// select, clock and data in from one register (`write`); a console may instead select on
// one address and clock on another (`select`, `clockIn`, `clockOut`). Commands follow the
// chip bit by bit on rising clock edges; writes and erases complete at once, so the
// data-out line never shows busy.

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

    // When WRITE and WRAL store their data: when chip select falls after exactly the 24
    // command and data bits (the boards that drive the select line), or at the 24th bit
    // itself (wirings whose select only ever starts a new command).
    enum class WriteCommit : uint8_t { onDeselect, atLastDataBit };

    explicit EEPROM93C46(WriteCommit commit = WriteCommit::onDeselect) : commit_(commit) {}

    // One update of the three input lines, called on every write of the register that
    // carries them, whether or not a line changed.
    void write(bool cs, bool clk, bool di);
    bool dataOut() const { return dataOut_; }

    // The access-driven wiring: deselect and select again (a new command starts), one
    // rising clock with a data-in bit, one rising clock that only shifts out a read.
    void select();
    void clockIn(bool bit);
    void clockOut();

    bool started() const { return started_; }
    bool reading() const { return reading_; }
    int64_t bitCount() const { return bits_; }
    uint32_t shiftRegister() const { return shift_; }

    // Word 0 first, each word high byte first: the battery image and the default-image format.
    std::array<uint8_t, byteCount> contents() const;
    // Words from an image in the same format; missing bytes read 0xFF, extra ones are dropped.
    void setContents(std::span<const uint8_t> bytes);
    uint16_t word(int i) const { return words_[static_cast<size_t>(i & (wordCount - 1))]; }
    bool writeEnabled() const { return writeEnabled_; }

    // Stores that changed a word, so a front end knows when to write the battery file,
    // and whether anything was stored or the contents set since the chip was made. Not
    // part of the state record; an owner that keeps them restores them with `setTracking`.
    int64_t revision() const { return revision_; }
    bool hasData() const { return hasData_; }
    void setTracking(bool hasData, int64_t revision) {
        hasData_ = hasData;
        revision_ = revision;
    }

    // Called for every command decoded at its eighth bit, with the 2-bit opcode, the 6-bit
    // address and the word stored there before the command acts (a board's trace switch).
    std::function<void(int opcode, int address, uint16_t word)> trace;

    void saveState(StateWriter& w) const;
    // A record with another word count, a negative bit count or a read position outside
    // the word fails the reader and changes nothing.
    bool loadState(StateReader& r);

private:
    void finishCommand();
    void storeData();
    void decode();
    void store(size_t i, uint16_t value);
    void storeAll(uint16_t value);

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
    WriteCommit commit_;
    int64_t revision_ = 0;
    bool hasData_ = false;
};

}  // namespace vantile::chips
