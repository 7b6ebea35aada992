#pragma once
// A 93C46-family serial EEPROM of 16-bit words as the WonderSwan's programs see it: a data
// word, a command word (opcode and address) and a control byte written through six
// ports, the command carried out at once.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <vector>

namespace vantile::ws {

class WSEEPROM {
public:
    // `size` words, all 0xFFFF as a new part; size 0 is the dead port set of a
    // cartridge without an EEPROM.
    explicit WSEEPROM(int size = 0) : words(static_cast<size_t>(size), 0xFFFF) {}

    std::vector<uint16_t> words;
    uint16_t data = 0;        // what WRITE and WRAL store
    uint16_t readBuffer = 0;  // what the last READ fetched
    uint16_t command = 0;     // address in the low bits, opcode in the two above
    bool writeEnabled = false;
    uint8_t status = 3;  // bit 0 read done, bit 1 command done

    // Port offsets 0-5: data low/high, command low/high, control/status, unused.
    uint8_t read(int offset) const;
    void write(int offset, uint8_t value);
    void control(uint8_t value);

    // The console's owner data: the name "VANTILE" and the colour flag.
    void loadOwner(bool color);

    // The words low byte first; setting takes as many whole words as fit.
    std::vector<uint8_t> bytes() const;
    void setBytes(const std::vector<uint8_t>& buffer);

    void save(StateWriter& w) const;
    // A word count other than this EEPROM's fails the reader.
    void load(StateReader& r);

private:
    int addressBits() const;
};

}  // namespace vantile::ws
