#pragma once
// The DSP-2 at the level of its commands: 4-bit bitmap operations (tile conversion,
// transparent overlay, mirroring, row scaling) and 32-bit arithmetic.

#include <cstdint>
#include <vector>

#include "systems/snes/coprocessors/SNESDSPChip.hpp"

namespace vantile::snes {

class DSP2 final : public SNESDSPChip {
public:
    void power() override;
    uint8_t readData() override;
    uint8_t readStatus() override { return 0x80; }
    void writeData(uint8_t value) override;
    void saveState(StateWriter& w) const override;
    void loadState(StateReader& r) override;

    int64_t command = -1;
    std::vector<uint8_t> parameters;
    int64_t wanted = 0;
    bool lengthsRead = false;
    int64_t lengthIn = 0, lengthOut = 0;
    std::vector<uint8_t> output;
    int64_t outputIndex = 0;
    int64_t transparent = 0;

private:
    void execute();
};

}  // namespace vantile::snes
