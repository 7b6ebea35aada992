#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Nintendo MMC2 (PxROM) and MMC4 (FxROM): the pattern banks flip when the picture
// unit fetches the magic tiles $FD / $FE.
class MMC2 : public Mapper {
public:
    MMC2(Cartridge& c, CPUMap& cm, PPUMap& pm, bool mmc4) : Mapper(c, cm, pm), mmc4(mmc4) { watchesPPU = true; }
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    uint8_t ppuFetch(int address, int kind) override;
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    bool mmc4;
    int chr[4] = {};
    int latch0 = 1, latch1 = 1;

private:
    void updateCHR();
};

}  // namespace vantile::nes
