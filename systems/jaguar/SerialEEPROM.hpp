#pragma once
// The cartridge's 64 x 16-bit serial EEPROM (a 93C46), driven bit by bit through Jerry:
// an access to one address range selects it (starting a new command), a write to another
// clocks in a data bit, a read there clocks out a bit of a READ, and the data-out line
// shows in the joystick word. Jerry has no line that deselects the chip, so a WRITE or
// WRAL stores its data at its last bit. Its 128 bytes are the cartridge's battery RAM.

#include "chips/eeprom93c46/EEPROM93C46.hpp"

#include <span>

namespace vantile::jaguar {

class SerialEEPROM : public chips::EEPROM93C46 {
public:
    enum class Phase : uint8_t { idle = 0, command, dataIn, dataOut, done };

    SerialEEPROM() : EEPROM93C46(WriteCommit::atLastDataBit) {}

    // Where the current command stands, read off the chip's shift register and counts.
    Phase phase() const;

    // A battery file from disk: only a 128-byte image is taken; any other length is
    // ignored (returns false) so a foreign or damaged file never overwrites the chip.
    bool loadBattery(std::span<const uint8_t> bytes);

    // The chip's record, then whether it holds data and its store count (the core carries
    // the contents over a reset only when it holds data).
    void saveState(StateWriter& w) const;
    // A refused record (short, or refused by the chip) changes nothing.
    bool loadState(StateReader& r);
};

}  // namespace vantile::jaguar
