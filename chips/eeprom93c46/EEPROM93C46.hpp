#pragma once
// The 93C46 family of serial EEPROMs: the 93C46 itself in its 64 x 16-bit organisation by
// default, and its larger siblings (93C56 to 93C86) in either organisation as options.
// Arcade boards drive chip select, clock and data in from one register (`write`); a
// console may instead select on one address and clock on another (`select`, `clockIn`,
// `clockOut`). Commands follow the chip bit by bit on rising clock edges; writes and
// erases complete at once, so the data-out line never shows busy.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vantile::chips {

class EEPROM93C46 {
public:
    // The 93C46's own organisation, the default.
    static constexpr int wordCount = 64;
    static constexpr int byteCount = 2 * wordCount;

    // When WRITE and WRAL store their data: when chip select falls after exactly the
    // command and data bits (the boards that drive the select line), or at the last data
    // bit itself (wirings whose select only ever starts a new command).
    enum class WriteCommit : uint8_t { onDeselect, atLastDataBit };
    // 1, 2, 4, 8 and 16 Kbit.
    enum class Size : uint8_t { c46, c56, c66, c76, c86 };
    // What follows a command that has acted while the chip stays selected: nothing until
    // it is deselected, or a new start bit begins the next command (cartridges that keep
    // chip select high across commands).
    enum class AfterCommand : uint8_t { waitForDeselect, nextStartBit };
    // The battery image of 16-bit words: high byte first, or low byte first.
    enum class ImageOrder : uint8_t { highByteFirst, lowByteFirst };

    struct Options {
        Size size = Size::c46;
        bool eightBitWords = false;  // the ORG pin low: bytes in place of 16-bit words
        WriteCommit commit = WriteCommit::onDeselect;
        AfterCommand after = AfterCommand::waitForDeselect;
        ImageOrder order = ImageOrder::highByteFirst;
    };

    explicit EEPROM93C46(WriteCommit commit = WriteCommit::onDeselect) : EEPROM93C46(Options{.commit = commit}) {}
    explicit EEPROM93C46(const Options& options);

    // One update of the three input lines, called on every write of the register that
    // carries them, whether or not a line changed.
    void write(bool cs, bool clk, bool di);
    bool dataOut() const { return dataOut_; }

    // The access-driven wiring: deselect and select again (a new command starts), one
    // rising clock with a data-in bit, one rising clock that only shifts out a read.
    void select();
    void clockIn(bool bit);
    void clockOut();

    // Lines and command as at power-on, writes disabled; the words stay.
    void reset();

    bool started() const { return started_; }
    bool reading() const { return reading_; }
    int64_t bitCount() const { return bits_; }
    uint32_t shiftRegister() const { return shift_; }

    // The organisation: words, bits of a word address (a 93C56 or 93C76 has one that
    // selects nothing) and bits of a word.
    int words() const { return int(words_.size()); }
    int addressBits() const { return addressBits_; }
    int wordBits() const { return wordBits_; }
    size_t imageSize() const { return words_.size() * size_t(wordBits_ / 8); }

    // Word 0 first, each 16-bit word in the image order (high byte first by default): the
    // battery image and the default-image format, `imageSize()` bytes.
    std::vector<uint8_t> image() const;
    // The same image of a 93C46 in its 16-bit organisation (of another, the image's first
    // bytes, padded with 0xFF).
    std::array<uint8_t, byteCount> contents() const;
    // Words from an image in the same format; missing bytes read 0xFF, extra ones are dropped.
    void setContents(std::span<const uint8_t> bytes);
    uint16_t word(int i) const { return words_[static_cast<size_t>(i) & (words_.size() - 1)]; }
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

    // Called for every command decoded at its last address bit, with the 2-bit opcode,
    // the word address and the word stored there before the command acts (a board's
    // trace switch).
    std::function<void(int opcode, int address, uint16_t word)> trace;

    // The lines and the command under way, for an owner reading a record of its own.
    struct Protocol {
        bool cs = false, clk = false;
        uint32_t shift = 0;
        int64_t bits = 0;
        bool started = false, writeEnabled = false, reading = false;
        uint16_t readWord = 0;
        int64_t readBits = 0, readAddress = 0;
        bool dataOut = true;
    };
    Protocol protocol() const;
    // False, changing nothing, for values the chip cannot reach: a negative or runaway
    // bit count, a read position outside the word or an address outside the address bits.
    bool setProtocol(const Protocol& p);
    // Every word, refused (false, nothing changed) unless the count is the organisation's.
    bool setWords(std::span<const uint16_t> words);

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
    int commandBits() const { return 2 + addressBits_; }
    uint32_t addressMask() const { return (1u << addressBits_) - 1; }
    uint16_t wordMask() const { return uint16_t((1u << wordBits_) - 1); }

    std::vector<uint16_t> words_;
    int addressBits_ = 6;
    int wordBits_ = 16;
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
    AfterCommand after_;
    ImageOrder order_;
    int64_t revision_ = 0;
    bool hasData_ = false;
};

}  // namespace vantile::chips
