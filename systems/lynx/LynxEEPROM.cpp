/*
 * Runs the chip's serial protocol one clock edge at a time. ProcessEepromIO latches the data bit
 * and ProcessEepromCounter takes select and clock from the counter, calling Edge when the clock
 * rises, so the data bit has to be latched before that. Edge goes from idle through a command to a
 * data write or a read, with the word width and address length that SetEEPROMType chose. A write
 * is complete within its last edge, with no busy time.
 */
#include "systems/lynx/LynxEEPROM.hpp"

namespace vantile::lynx {

namespace {
enum State : uint32_t { idle = 0, command = 1, writeData = 2, reading = 3 };
}

// The storage and its type stay as they are; writes are refused until a write-enable command
// arrives.
void LynxEEPROM::Reset() {
    chipSelect_ = clock_ = dataIn_ = writeEnable_ = 0;
    dataOut_ = 1;
    shift_ = bitCount_ = state_ = opcode_ = address_ = readData_ = readBits_ = 0;
}

void LynxEEPROM::SetEEPROMType(uint8_t b) {
    static const uint32_t sizes[8] = {0, 128, 256, 512, 1024, 2048, 0, 0};
    static const uint32_t bits[8] = {6, 6, 8, 8, 10, 10, 6, 6};
    type_ = b & 7;
    width_ = (b & 0x80) ? 8 : 16;
    size_ = sizes[type_];
    if (!size_) {
        type_ = 0;
        return;
    }
    // Byte-wide access has twice as many units to address, hence one more bit: type byte 0x01
    // gives 16-bit words and 6 bits, 0x81 gives bytes and 7.
    addressBits_ = bits[type_] + (width_ == 8 ? 1 : 0);
}

uint32_t LynxEEPROM::readWord(uint32_t a) const {
    if (!size_) return 0xFFFF;
    if (width_ == 8) return data[a % size_];
    const uint32_t at = (2 * a) % size_;
    return data[at] | data[(at + 1) % size_] << 8;
}

void LynxEEPROM::writeWord(uint32_t a, uint32_t v) {
    if (!size_) return;
    if (width_ == 8) {
        data[a % size_] = uint8_t(v);
        return;
    }
    // Words lie low byte first and addresses past the storage wrap: with 256 bytes, word 130
    // starts at 260 % 256 = 4.
    const uint32_t at = (2 * a) % size_;
    data[at] = uint8_t(v);
    data[(at + 1) % size_] = uint8_t(v >> 8);
}

void LynxEEPROM::ProcessEepromCounter(uint32_t counter) {
    chipSelect_ = (counter >> 7) & 1;
    const uint8_t clk = (counter >> 1) & 1;
    // Deselecting drops an unfinished command but leaves writeEnable_ alone.
    if (!chipSelect_) {
        state_ = idle;
        shift_ = bitCount_ = 0;
        dataOut_ = 1;
    } else if (clk && !clock_) {
        Edge();
    }
    // Followed while deselected too, so a clock already high at selection is no edge.
    clock_ = clk;
}

void LynxEEPROM::ProcessEepromIO(uint32_t direction, uint32_t d) {
    if (direction & 0x10) dataIn_ = (d >> 4) & 1;
}

void LynxEEPROM::Edge() {
    const uint32_t addrMask = (1u << addressBits_) - 1;
    switch (state_) {
    case idle:
        if (dataIn_) state_ = command, shift_ = 0, bitCount_ = 0;
        break;
    case command:
        shift_ = shift_ << 1 | dataIn_;
        if (++bitCount_ < addressBits_ + 2) break;
        // With 6 address bits, 10 000101 arrives as 0x85: opcode 2, address 5.
        opcode_ = shift_ >> addressBits_;
        address_ = shift_ & addrMask;
        shift_ = bitCount_ = 0;
        state_ = idle;
        switch (opcode_) {
        case 1: state_ = writeData; break;
        case 2:
            readData_ = readWord(address_);
            readBits_ = width_;
            dataOut_ = 0;
            state_ = reading;
            break;
        case 3:
            if (size_ && writeEnable_) writeWord(address_, 0xFFFF);
            break;
        default:
            switch (address_ >> (addressBits_ - 2)) {
            case 0: writeEnable_ = 0; break;
            // This marker lies outside addrMask, so an addressed write cannot be mistaken for a
            // write to all words.
            case 1: address_ = 0xFFFFFFFF, state_ = writeData; break;
            case 2:
                if (writeEnable_)
                    for (uint32_t i = 0; i < size_; ++i) data[i] = 0xFF;
                break;
            case 3: writeEnable_ = 1; break;
            }
        }
        break;
    case writeData:
        shift_ = shift_ << 1 | dataIn_;
        if (++bitCount_ < width_) break;
        if (address_ == 0xFFFFFFFF) {
            if (width_ / 8 <= size_ && writeEnable_)
                for (uint32_t w = 0; w < size_ / (width_ / 8); ++w) writeWord(w, shift_);
        } else if (size_ && writeEnable_) {
            writeWord(address_, shift_);
        }
        state_ = idle;
        break;
    case reading:
        // readBits_ starts at width_, so the first edge puts out the top bit. After bit 0 the next
        // word follows without a new command, wrapping at addrMask.
        if (readBits_ == 0) {
            address_ = (address_ + 1) & addrMask;
            readData_ = readWord(address_);
            readBits_ = width_ - 1;
        } else {
            --readBits_;
        }
        dataOut_ = (readData_ >> readBits_) & 1;
        break;
    }
}

bool LynxEEPROM::ContextSave(lynxStateFile* f) {
    bool ok = lss_printf(f, "LynxEEPROM::ContextSave") != 0;
    ok &= lss_write(data.data(), 1, 2048, f) != 0;
    const uint32_t pins = chipSelect_ | clock_ << 1 | dataIn_ << 2 | dataOut_ << 3 | writeEnable_ << 4;
    for (uint32_t v : {pins, shift_, bitCount_, state_, opcode_, address_, readData_, readBits_, uint32_t(type_)})
        ok &= lssPut(f, v);
    return ok;
}

// The limits come from the current type, so SetEEPROMType has to run first; a refused record
// leaves the chip unchanged.
bool LynxEEPROM::ContextLoad(lynxStateFile* f) {
    if (!lssTag(f, "LynxEEPROM::ContextSave")) return false;
    std::array<uint8_t, 2048> bytes;
    uint32_t w[9];
    if (!lss_read(bytes.data(), 1, 2048, f)) return false;
    for (uint32_t& v : w)
        if (!lssGet(f, v)) return false;
    // Only values the chip can reach: a state, bit counts within a word or command, an
    // address within the storage (or all words).
    const uint32_t addrMask = (1u << addressBits_) - 1;
    const uint32_t maxBits = addressBits_ + 2 > width_ ? addressBits_ + 2 : width_;  // a command or a data word
    if (w[3] > 3 || w[2] > maxBits || w[7] > width_ || w[4] > 3 || w[0] > 0x1F) return false;
    if (w[5] != 0xFFFFFFFF && w[5] > addrMask) return false;
    data = bytes;
    chipSelect_ = w[0] & 1, clock_ = (w[0] >> 1) & 1, dataIn_ = (w[0] >> 2) & 1, dataOut_ = (w[0] >> 3) & 1;
    writeEnable_ = (w[0] >> 4) & 1;
    shift_ = w[1], bitCount_ = w[2], state_ = w[3], opcode_ = w[4], address_ = w[5], readData_ = w[6], readBits_ = w[7];
    return true;
}

}  // namespace vantile::lynx
