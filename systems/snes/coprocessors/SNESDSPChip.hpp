#pragma once
// The command-level math chips behind a data port and a status port (DSP-1, DSP-2).

#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SNESDSPChip {
public:
    virtual ~SNESDSPChip() = default;
    virtual void power() = 0;
    virtual uint8_t readData() = 0;
    virtual uint8_t readStatus() = 0;
    virtual void writeData(uint8_t value) = 0;
    virtual void saveState(StateWriter& w) const = 0;
    virtual void loadState(StateReader& r) = 0;
};

}  // namespace vantile::snes
