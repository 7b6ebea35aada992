#pragma once
// The cartridge's serial EEPROM (93C46 family). Chip select and clock are bits 7 and 1 of
// the cartridge's address counter; data in and data out share Mikey's I/O bit 4.

#include "systems/lynx/LynxState.hpp"

#include <array>
#include <cstdint>

namespace vantile::lynx {

class LynxEEPROM {
public:
    LynxEEPROM() { data.fill(0xFF); }
    void Reset();
    void SetEEPROMType(uint8_t b);
    void ProcessEepromCounter(uint32_t counter);
    void ProcessEepromIO(uint32_t direction, uint32_t data);
    void Edge();
    bool ContextSave(lynxStateFile* f);
    bool ContextLoad(lynxStateFile* f);

    uint8_t type() const { return type_; }
    uint32_t size() const { return size_; }
    uint32_t width() const { return width_; }
    uint32_t addressBits() const { return addressBits_; }
    uint8_t dataOut() const { return dataOut_; }

    std::array<uint8_t, 2048> data;

private:
    uint32_t readWord(uint32_t a) const;
    void writeWord(uint32_t a, uint32_t v);

    uint8_t type_ = 0;
    uint32_t size_ = 0, addressBits_ = 6, width_ = 16;
    uint8_t chipSelect_ = 0, clock_ = 0, dataIn_ = 0, dataOut_ = 1, writeEnable_ = 0;
    uint32_t shift_ = 0, bitCount_ = 0, state_ = 0, opcode_ = 0, address_ = 0, readData_ = 0, readBits_ = 0;
};

}  // namespace vantile::lynx
