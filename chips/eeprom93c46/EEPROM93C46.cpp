/*
 * Models a serial EEPROM driven through select, clock and data lines. Command bits are shifted in
 * on rising clock edges; once opcode and address are complete, the command acts at once or waits
 * for a data word, stored at the last data bit or on deselect as the options choose. A read turns
 * later clocks into output bits until deselect. Erasing and writing by command need the enable
 * command first, while the image and state functions set the words directly.
 */
#include "chips/eeprom93c46/EEPROM93C46.hpp"

#include <algorithm>
#include <limits>

namespace vantile::chips {

EEPROM93C46::EEPROM93C46(const Options& options)
    : commit_(options.commit), after_(options.after), order_(options.order) {
    // Bits of a 16-bit word's address for each size; a byte's takes one more.
    static constexpr int addressBits16[] = {6, 8, 8, 10, 10};
    // A size outside the table falls back to the smallest, 128 bytes; each further size doubles
    // it.
    const auto size = static_cast<size_t>(options.size) < 5 ? static_cast<size_t>(options.size) : 0;
    const size_t bytes = size_t(128) << size;
    wordBits_ = options.eightBitWords ? 8 : 16;
    addressBits_ = addressBits16[size] + (options.eightBitWords ? 1 : 0);
    words_.assign(bytes / size_t(wordBits_ / 8), wordMask());
}

// Takes the level of all three lines at once and acts only on changes: a fall of select or a rise
// of the clock.
void EEPROM93C46::write(bool cs, bool clk, bool di) {
    if (!cs) {
        // This must come before the clearing below, as a pending write still needs the bits
        // shifted in so far.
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
        // The word's bits from the top down, then on into the following words for as long
        // as selected.
        if (readBits_ > 0) {
            // The count starts at the word width, so the first clock after the dummy bit brings it
            // to 15 for a 16-bit word and puts out the top bit.
            --readBits_;
        } else {
            readAddress_ = (readAddress_ + 1) & addressMask();
            readWord_ = word(static_cast<int>(readAddress_));
            readBits_ = wordBits_ - 1;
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
    // The longest command is 2 + 10 + 16 = 28 bits, so it fits in the 32-bit register. The start
    // bit is not part of it.
    shift_ = (shift_ << 1) | (di ? 1u : 0u);
    // A command clocked on for ever only needs to know it went past its last bit.
    if (bits_ < std::numeric_limits<int32_t>::max()) ++bits_;
    if (bits_ == commandBits()) decode();
    else if (bits_ == commandBits() + wordBits_ && commit_ == WriteCommit::atLastDataBit) {
        storeData();
        if (after_ == AfterCommand::nextStartBit) started_ = false;
    }
}

// Deselecting first ends any earlier command. The clock is left low, so the next clockIn makes a
// rising edge.
void EEPROM93C46::select() {
    write(false, false, false);
    write(true, false, false);
}

void EEPROM93C46::clockIn(bool bit) {
    write(true, false, bit);
    write(true, true, bit);
}

// Outside a read this does nothing, since a clock there would be taken as a 0 bit of a command.
void EEPROM93C46::clockOut() {
    if (reading_) clockIn(false);
}

// Returns the lines and command state to their defaults; setProtocol touches no words, so the
// memory keeps its contents.
void EEPROM93C46::reset() {
    const bool dirty = hasData_;
    const int64_t revision = revision_;
    setProtocol(Protocol{});
    setTracking(dirty, revision);
}

void EEPROM93C46::store(size_t i, uint16_t value) {
    // Cuts the erase value 0xFFFF to 0xFF for 8-bit words, so comparing with the old word stays
    // right.
    value &= wordMask();
    // The count only tells a change happened: at its largest it starts again from 0.
    if (words_[i] != value) revision_ = revision_ == std::numeric_limits<int64_t>::max() ? 0 : revision_ + 1;
    words_[i] = value;
    // Set even when the value is the same; only the revision tells whether anything changed.
    hasData_ = true;
}

void EEPROM93C46::storeAll(uint16_t value) {
    for (size_t i = 0; i < words_.size(); ++i) store(i, value);
}

// The address is in the low bits with the opcode above it. With 6 address bits, 0x85 gives opcode
// 2 and address 5: a read of word 5.
void EEPROM93C46::decode() {
    const int opcode = static_cast<int>((shift_ >> addressBits_) & 3);
    const int address = static_cast<int>(shift_ & addressMask());
    // Some sizes take more address bits than they have words for. With 128 words and 8 bits,
    // address 200 folds to 72. The word count is a power of two, so the mask works.
    const size_t at = static_cast<size_t>(address) & (words_.size() - 1);
    // Called before the command acts, so it reports the word as it was.
    if (trace) trace(opcode, address, words_[at]);
    bool done = true;  // a command that has acted in full
    switch (opcode) {
    case 2:  // READ: a dummy 0 bit, then the word from its top bit
        reading_ = true;
        readAddress_ = address;
        readWord_ = words_[at];
        readBits_ = wordBits_;
        dataOut_ = false;
        done = false;
        break;
    case 3:  // ERASE
        if (writeEnabled_) store(at, 0xFFFF);
        break;
    case 0:
        // With opcode 0 the top two address bits choose the command and the rest are ignored.
        switch (address >> (addressBits_ - 2)) {
        case 0: writeEnabled_ = false; break;  // EWDS
        case 2:                                // ERAL
            if (writeEnabled_) storeAll(0xFFFF);
            break;
        case 3: writeEnabled_ = true; break;  // EWEN
        default: done = false; break;         // WRAL waits for its data
        }
        break;
    default: done = false; break;  // WRITE waits for its data
    }
    // Lets another command follow without deselecting. Commands still waiting for data keep
    // started_, or their data bits would be taken for idle clocks.
    if (done && after_ == AfterCommand::nextStartBit) started_ = false;
}

void EEPROM93C46::finishCommand() {
    // WRITE and WRAL take effect only when deselected after exactly their command and data bits.
    if (commit_ == WriteCommit::onDeselect && started_ && bits_ == commandBits() + wordBits_) storeData();
}

// The data word now sits below the address. With 16-bit words and 6 address bits, 0x451234 means
// opcode 1, address 5 and value 0x1234. Any command other than a single write or a fill passes
// through without effect.
void EEPROM93C46::storeData() {
    if (!writeEnabled_) return;
    const int opcode = static_cast<int>((shift_ >> (wordBits_ + addressBits_)) & 3);
    const uint32_t address = (shift_ >> wordBits_) & addressMask();
    const auto value = static_cast<uint16_t>(shift_ & wordMask());
    if (opcode == 1) store(static_cast<size_t>(address) & (words_.size() - 1), value);
    else if (opcode == 0 && (address >> (addressBits_ - 2)) == 1) storeAll(value);
}

// A fixed-size copy: a smaller memory is padded with 0xFF and a larger one cut off.
std::array<uint8_t, EEPROM93C46::byteCount> EEPROM93C46::contents() const {
    std::array<uint8_t, byteCount> out;
    out.fill(0xFF);
    const std::vector<uint8_t> all = image();
    std::copy_n(all.begin(), std::min(all.size(), out.size()), out.begin());
    return out;
}

// One word after another; 0x1234 becomes 12 34 with the high byte first, otherwise 34 12.
std::vector<uint8_t> EEPROM93C46::image() const {
    std::vector<uint8_t> out;
    out.reserve(imageSize());
    for (uint16_t w : words_) {
        if (wordBits_ == 8) {
            out.push_back(static_cast<uint8_t>(w));
        } else if (order_ == ImageOrder::highByteFirst) {
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w));
        } else {
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        }
    }
    return out;
}

void EEPROM93C46::setContents(std::span<const uint8_t> bytes) {
    // Bytes past the end of a short image read as 0xFF, so those words come out blank. Extra bytes
    // are ignored.
    auto at = [&](size_t i) -> uint16_t { return i < bytes.size() ? bytes[i] : 0xFF; };
    for (size_t i = 0; i < words_.size(); ++i) {
        if (wordBits_ == 8) words_[i] = at(i);
        else if (order_ == ImageOrder::highByteFirst) words_[i] = static_cast<uint16_t>(at(2 * i) << 8 | at(2 * i + 1));
        else words_[i] = static_cast<uint16_t>(at(2 * i) | at(2 * i + 1) << 8);
    }
    hasData_ = true;
}

// Refuses a wrong count before changing anything, and leaves hasData_ and revision_ alone.
bool EEPROM93C46::setWords(std::span<const uint16_t> words) {
    if (words.size() != words_.size()) return false;
    for (size_t i = 0; i < words_.size(); ++i) words_[i] = words[i] & wordMask();
    return true;
}

EEPROM93C46::Protocol EEPROM93C46::protocol() const {
    return Protocol{cs_,       clk_,      shift_,     bits_,        started_,   writeEnabled_,
                    reading_, readWord_, readBits_, readAddress_, dataOut_};
}

bool EEPROM93C46::setProtocol(const Protocol& p) {
    // All ranges are checked before the first assignment, so a refusal leaves the old state whole.
    // readBits_ is used as a shift count, so it may not exceed the word width.
    if (p.bits < 0 || p.bits > std::numeric_limits<int32_t>::max() || p.readBits < 0 || p.readBits > wordBits_ ||
        p.readAddress < 0 || p.readAddress > int64_t(addressMask()))
        return false;
    cs_ = p.cs;
    clk_ = p.clk;
    shift_ = p.shift;
    bits_ = p.bits;
    started_ = p.started;
    writeEnabled_ = p.writeEnabled;
    reading_ = p.reading;
    readWord_ = p.readWord;
    readBits_ = p.readBits;
    readAddress_ = p.readAddress;
    dataOut_ = p.dataOut;
    return true;
}

// loadState reads the fields in this same order, so the two must change together.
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
    Protocol p;
    p.cs = r.boolean();
    p.clk = r.boolean();
    p.shift = r.u32();
    p.bits = r.integer();
    p.started = r.boolean();
    p.writeEnabled = r.boolean();
    p.reading = r.boolean();
    p.readWord = r.u16();
    p.readBits = r.integer();
    p.readAddress = r.integer();
    p.dataOut = r.boolean();
    // The words are checked before the lines are taken, and the lines before the words.
    if (r.failed() || words.size() != words_.size() || !setProtocol(p)) {
        r.fail();
        return false;
    }
    // The count was checked above, so this cannot refuse and leave new lines with old words.
    setWords(words);
    return true;
}

}  // namespace vantile::chips
