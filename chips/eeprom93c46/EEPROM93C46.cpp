#include "chips/eeprom93c46/EEPROM93C46.hpp"

#include <algorithm>
#include <limits>

namespace vantile::chips {

void EEPROM93C46::write(bool cs, bool clk, bool di) {
    if (!cs) {
        if (cs_) finishCommand();
        cs_ = false;
        clk_ = clk;
        shift_ = 0;
        bits_ = 0;
        started_ = false;
        reading_ = false;
        dataOut_ = true;  // ready
        return;
    }
    cs_ = true;
    if (!clk) {
        clk_ = false;
        return;
    }
    if (clk_) return;  // clock held high: no edge
    clk_ = true;

    if (reading_) {
        // Bits 15 down to 0, then on into the following words for as long as selected.
        if (readBits_ > 0) {
            --readBits_;
        } else {
            readAddress_ = (readAddress_ + 1) & (wordCount - 1);
            readWord_ = words_[static_cast<size_t>(readAddress_)];
            readBits_ = 15;
        }
        dataOut_ = (readWord_ >> readBits_) & 1;
        return;
    }
    if (!started_) {
        // Zeros before the start bit are idle clocks.
        if (di) {
            started_ = true;
            shift_ = 0;
            bits_ = 0;
        }
        return;
    }
    shift_ = (shift_ << 1) | (di ? 1u : 0u);
    // A command clocked on for ever only needs to know it went past 24 bits.
    if (bits_ < std::numeric_limits<int32_t>::max()) ++bits_;
    if (bits_ == 8) decode();
    else if (bits_ == 24 && commit_ == WriteCommit::atLastDataBit) storeData();
}

void EEPROM93C46::select() {
    write(false, false, false);
    write(true, false, false);
}

void EEPROM93C46::clockIn(bool bit) {
    write(true, false, bit);
    write(true, true, bit);
}

void EEPROM93C46::clockOut() {
    if (reading_) clockIn(false);
}

void EEPROM93C46::store(size_t i, uint16_t value) {
    // The count only tells a change happened: at its largest it starts again from 0.
    if (words_[i] != value) revision_ = revision_ == std::numeric_limits<int64_t>::max() ? 0 : revision_ + 1;
    words_[i] = value;
    hasData_ = true;
}

void EEPROM93C46::storeAll(uint16_t value) {
    for (size_t i = 0; i < wordCount; ++i) store(i, value);
}

void EEPROM93C46::decode() {
    int opcode = static_cast<int>((shift_ >> 6) & 3);
    int address = static_cast<int>(shift_ & 63);
    if (trace) trace(opcode, address, words_[static_cast<size_t>(address)]);
    switch (opcode) {
    case 2:  // READ: a dummy 0 bit, then the word from bit 15
        reading_ = true;
        readAddress_ = address;
        readWord_ = words_[static_cast<size_t>(address)];
        readBits_ = 16;
        dataOut_ = false;
        break;
    case 3:  // ERASE
        if (writeEnabled_) store(static_cast<size_t>(address), 0xFFFF);
        break;
    case 0:
        switch (address >> 4) {
        case 0: writeEnabled_ = false; break;  // EWDS
        case 2:                                // ERAL
            if (writeEnabled_) storeAll(0xFFFF);
            break;
        case 3: writeEnabled_ = true; break;  // EWEN
        default: break;                       // WRAL waits for its data
        }
        break;
    default: break;  // WRITE waits for its data
    }
}

void EEPROM93C46::finishCommand() {
    // WRITE and WRAL take effect only when deselected after exactly 24 bits.
    if (commit_ == WriteCommit::onDeselect && started_ && bits_ == 24) storeData();
}

void EEPROM93C46::storeData() {
    if (!writeEnabled_) return;
    int opcode = static_cast<int>((shift_ >> 22) & 3);
    int address = static_cast<int>((shift_ >> 16) & 63);
    auto value = static_cast<uint16_t>(shift_);
    if (opcode == 1) store(static_cast<size_t>(address), value);
    else if (opcode == 0 && (address >> 4) == 1) storeAll(value);
}

std::array<uint8_t, EEPROM93C46::byteCount> EEPROM93C46::contents() const {
    std::array<uint8_t, byteCount> out{};
    for (int i = 0; i < wordCount; ++i) {
        out[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(words_[static_cast<size_t>(i)] >> 8);
        out[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(words_[static_cast<size_t>(i)]);
    }
    return out;
}

void EEPROM93C46::setContents(std::span<const uint8_t> bytes) {
    auto at = [&](size_t i) -> uint16_t { return i < bytes.size() ? bytes[i] : 0xFF; };
    for (size_t i = 0; i < wordCount; ++i) words_[i] = static_cast<uint16_t>(at(2 * i) << 8 | at(2 * i + 1));
    hasData_ = true;
}

void EEPROM93C46::saveState(StateWriter& w) const {
    w.array(std::span<const uint16_t>(words_));
    w.boolean(cs_);
    w.boolean(clk_);
    w.u32(shift_);
    w.integer(bits_);
    w.boolean(started_);
    w.boolean(writeEnabled_);
    w.boolean(reading_);
    w.u16(readWord_);
    w.integer(readBits_);
    w.integer(readAddress_);
    w.boolean(dataOut_);
}

bool EEPROM93C46::loadState(StateReader& r) {
    auto words = r.array<uint16_t>();
    bool cs = r.boolean(), clk = r.boolean();
    uint32_t shift = r.u32();
    int64_t bits = r.integer();
    bool started = r.boolean(), writeEnabled = r.boolean(), reading = r.boolean();
    uint16_t readWord = r.u16();
    int64_t readBits = r.integer(), readAddress = r.integer();
    bool dataOut = r.boolean();
    if (r.failed() || words.size() != wordCount || bits < 0 || bits > std::numeric_limits<int32_t>::max() ||
        readBits < 0 || readBits > 16 || readAddress < 0 || readAddress >= wordCount) {
        r.fail();
        return false;
    }
    std::copy(words.begin(), words.end(), words_.begin());
    cs_ = cs;
    clk_ = clk;
    shift_ = shift;
    bits_ = bits;
    started_ = started;
    writeEnabled_ = writeEnabled;
    reading_ = reading;
    readWord_ = readWord;
    readBits_ = readBits;
    readAddress_ = readAddress;
    dataOut_ = dataOut;
    return true;
}

}  // namespace vantile::chips
