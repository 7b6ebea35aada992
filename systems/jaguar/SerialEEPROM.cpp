/*
 * Runs a serial memory chip as a small state machine fed one bit at a time. After select, a 1 bit
 * opens a command, eight more bits name it, and decode either finishes it at once or moves on to
 * take in or send out 16-bit words. Every change made by a command goes through store, which also
 * keeps the change counter, and happens only while writes are enabled. A finished command leaves
 * the chip deaf until the next select. The contents travel as big-endian bytes for the battery
 * image, while the state record also holds a command caught halfway.
 */
#include "systems/jaguar/SerialEEPROM.hpp"

namespace vantile::jaguar {

// Abandons whatever command was under way. The words and writeEnabled_ are kept, so an enable
// command holds across later selects.
void SerialEEPROM::select() {
    dataOut_ = true;
    phase_ = Phase::idle;
    shift_ = 0;
    bits_ = 0;
}

void SerialEEPROM::clockIn(bool bit) {
    switch (phase_) {
    case Phase::idle:
        // Only a 1 is a start bit; leading zeros are idle clocks.
        if (bit) {
            phase_ = Phase::command;
            shift_ = 0;
            bits_ = 0;
        }
        break;
    case Phase::command:
        // The start bit itself is not shifted in; the eight bits are two of opcode and six of
        // address. Reading word 5 sends 1, then 10 000101, so decode sees 0x85: opcode 2, address
        // 5.
        shift_ = (shift_ << 1) | (bit ? 1u : 0u);
        if (++bits_ == 8) decode();
        break;
    case Phase::dataIn:
        shift_ = (shift_ << 1) | (bit ? 1u : 0u);
        if (++bits_ == 16) finishWrite(static_cast<uint16_t>(shift_));
        break;
    case Phase::dataOut:
        // During a read the incoming bit is ignored; the clock merely moves the output on, just as
        // clockOut does.
        shiftOut();
        break;
    case Phase::done:
        break;  // ignored until the next select
    }
}

void SerialEEPROM::clockOut() {
    if (phase_ == Phase::dataOut) shiftOut();
}

void SerialEEPROM::shiftOut() {
    // The bit is put on the line before the word shifts, so bit 15 comes first.
    dataOut_ = (outWord_ & 0x8000) != 0;
    outWord_ = static_cast<uint16_t>(outWord_ << 1);
    if (++bits_ == 16) {
        // Reading runs on into the next word, wrapping at the end.
        address_ = (address_ + 1) & (wordCount - 1);
        outWord_ = words_[static_cast<size_t>(address_)];
        bits_ = 0;
    }
}

void SerialEEPROM::decode() {
    const unsigned opcode = (shift_ >> 6) & 3;
    const int a = static_cast<int>(shift_ & 0x3F);
    // Cleared before the opcode is acted on, because the data phases count their 16 bits from zero
    // in the same fields.
    shift_ = 0;
    bits_ = 0;
    switch (opcode) {
    case 2:  // read: a leading 0 bit, then the word from bit 15 down
        address_ = a;
        outWord_ = words_[static_cast<size_t>(a)];
        dataOut_ = false;
        phase_ = Phase::dataOut;
        return;
    case 1:  // write
        address_ = a;
        // Must be reset, as an earlier write-all command may have left it set. The enable flag is
        // not looked at until finishWrite, so a disabled write still takes in its 16 bits.
        writeAll_ = false;
        phase_ = Phase::dataIn;
        return;
    case 3:  // erase
        if (writeEnabled_) store(a, 0xFFFF);
        phase_ = Phase::done;
        return;
    default:
        break;
    }
    // Opcode 0 picks its command by the top two address bits and ignores the other four: 0
    // disables writes, 1 writes all words, 2 erases all, 3 enables writes. For example, a = 0x30
    // gives 3.
    switch (a >> 4) {
    case 0: writeEnabled_ = false; phase_ = Phase::done; break;
    case 1: writeAll_ = true; phase_ = Phase::dataIn; break;
    case 2:
        if (writeEnabled_)
            for (int i = 0; i < wordCount; ++i) store(i, 0xFFFF);
        phase_ = Phase::done;
        break;
    default: writeEnabled_ = true; phase_ = Phase::done; break;
    }
}

void SerialEEPROM::finishWrite(uint16_t value) {
    if (writeEnabled_) {
        if (writeAll_)
            for (int i = 0; i < wordCount; ++i) store(i, value);
        else
            store(static_cast<int>(address_), value);
    }
    dataOut_ = true;  // ready
    phase_ = Phase::done;
}

void SerialEEPROM::store(int i, uint16_t value) {
    auto& w = words_[static_cast<size_t>(i)];
    // A change counter, only compared: it wraps (a loaded record may hold the largest value).
    if (w != value) revision_ = int64_t(uint64_t(revision_) + 1);
    // hasData_ is set even when the value stays the same, while revision_ moves only on a real
    // change.
    w = value;
    hasData_ = true;
}

std::array<uint8_t, SerialEEPROM::byteCount> SerialEEPROM::contents() const {
    std::array<uint8_t, byteCount> out{};
    for (int i = 0; i < wordCount; ++i) {
        // High byte first: the word 0x1234 is stored as 12 34. setContents reads the same order.
        out[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(words_[static_cast<size_t>(i)] >> 8);
        out[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(words_[static_cast<size_t>(i)]);
    }
    return out;
}

void SerialEEPROM::setContents(std::span<const uint8_t> bytes) {
    // Bytes missing from a short image read as 0xFF, the erased value, and extra ones are ignored:
    // 12 34 56 gives 0x1234, 0x56FF, then 0xFFFF throughout. This bypasses store, so revision_
    // does not move.
    const auto at = [&](size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0xFFu; };
    for (size_t i = 0; i < wordCount; ++i)
        words_[i] = static_cast<uint16_t>(at(2 * i) << 8 | at(2 * i + 1));
    hasData_ = true;
}

bool SerialEEPROM::loadBattery(std::span<const uint8_t> bytes) {
    if (bytes.size() != byteCount) return false;
    setContents(bytes);
    return true;
}

void SerialEEPROM::saveState(StateWriter& w) const {
    // The order and widths of these fields are the record's format; loadState must read them in
    // the same sequence.
    for (uint16_t v : words_) w.u16(v);
    w.boolean(hasData_);
    w.i64(revision_);
    w.boolean(dataOut_);
    w.u8(static_cast<uint8_t>(phase_));
    w.u32(shift_);
    w.i64(bits_);
    w.i64(address_);
    w.boolean(writeAll_);
    w.boolean(writeEnabled_);
    w.u16(outWord_);
}

bool SerialEEPROM::loadState(StateReader& r) {
    // Everything is read and checked first, so a refused record changes nothing.
    std::array<uint16_t, wordCount> words{};
    for (auto& v : words) v = r.u16();
    const bool hasData = r.boolean();
    const int64_t revision = r.i64();
    const bool dataOut = r.boolean();
    const uint8_t phase = r.u8();
    const uint32_t shift = r.u32();
    const int64_t bits = r.i64();
    const int64_t address = r.i64();
    const bool writeAll = r.boolean();
    const bool writeEnabled = r.boolean();
    const uint16_t outWord = r.u16();
    // A bit count past 16 would keep the chip from ever finishing a command.
    if (phase > static_cast<uint8_t>(Phase::done) || bits < 0 || bits > 16) r.fail();
    if (r.failed()) return false;

    words_ = words;
    hasData_ = hasData;
    revision_ = revision;
    dataOut_ = dataOut;
    phase_ = static_cast<Phase>(phase);
    shift_ = shift;
    bits_ = bits;
    // The address is masked, not refused, so it always indexes words_, even if the record held a
    // negative number.
    address_ = address & (wordCount - 1);
    writeAll_ = writeAll;
    writeEnabled_ = writeEnabled;
    outWord_ = outWord;
    return true;
}

}  // namespace vantile::jaguar
