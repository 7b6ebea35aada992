#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Nintendo MMC1 (SxROM): five serial writes load one of four internal registers.
class MMC1 : public Mapper {
public:
    MMC1(Cartridge& c, CPUMap& cm, PPUMap& pm) : Mapper(c, cm, pm) {}
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    int shift = 0, count = 0;
    int control = 0x0C, chr0 = 0, chr1 = 0, prg = 0;
    int64_t lastWriteCycle = -10;

private:
    void update();
};

}  // namespace vantile::nes
