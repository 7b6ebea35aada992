#pragma once
// The cartridge's backup memory: SRAM, 64 or 128 KiB flash with its command protocol, or
// a serial EEPROM reached bit by bit, chosen by the library marker strings in the ROM.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::gba {

class GBASave {
public:
    enum class Kind { none, sram, flash64, flash128, eeprom };
    enum FlashState { ready, firstByte, secondByte, erase, eraseFirst, eraseSecond, program, bankSwitch };
    enum EEPROMState { idle, collecting, reading };
    // The longest request a game sends (write to a 14-bit address) and the longest reply.
    static constexpr size_t maxRequestBits = 81, maxReplyBits = 68;

    explicit GBASave(const std::vector<uint8_t>& rom);
    static Kind detect(const std::vector<uint8_t>& rom);

    Kind kind = Kind::sram;
    std::vector<uint8_t> data;
    bool dirty = false;
    int flashState = ready;
    bool flashID = false;
    int flashBank = 0;
    int eepromState = idle;
    std::vector<uint8_t> eepromBits;
    int eepromAddressBits = 0;
    std::vector<uint8_t> eepromOutput;
    int eepromOutputPosition = 0;

    uint8_t read(uint32_t offset) const;
    void writeSRAM(uint32_t offset, uint8_t value) {
        data[offset & 0x7FFF] = value;
        dirty = true;
    }
    void writeFlash(uint32_t offset, uint8_t value);
    uint16_t readEEPROM();
    void writeEEPROM(uint16_t value);

    std::optional<std::vector<uint8_t>> battery() const;
    void setBattery(const std::optional<std::vector<uint8_t>>& image);

    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

private:
    void finishRequest();
    size_t mask() const { return data.size() - 1; }
};

}  // namespace vantile::gba
