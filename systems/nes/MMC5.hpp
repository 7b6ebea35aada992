#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Nintendo MMC5 (ExROM). Every picture-unit fetch is answered from the board's own
// registers, so the PPUMap tables are not used while it is plugged in.
class MMC5 : public Mapper {
public:
    MMC5(Cartridge& c, CPUMap& cm, PPUMap& pm) : Mapper(c, cm, pm) { watchesPPU = true; }
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    uint8_t cpuReadLow(int address, uint8_t openBus) override;
    void ppuScanlineStart(int line, bool rendering) override;
    uint8_t ppuFetch(int address, int kind) override;
    void ppuWriteNotify(int address, uint8_t value) override;
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    int prgMode = 3, chrMode = 0;
    int ramProtect1 = 0, ramProtect2 = 0;
    int exramMode = 0;
    int ntMapping = 0;
    int fillTile = 0, fillColour = 0;
    int prgRegs[5] = {0, 0, 0, 0, 255};
    int chrA[8] = {};
    int chrB[4] = {};
    int chrUpper = 0;
    bool lastSetB = false;
    int irqTarget = 0;
    bool irqEnabled = false, irqPending = false, inFrame = false;
    int scanline = 0;
    int multiplicand = 255, multiplier = 255;
    uint8_t exram[1024] = {};
    int exAttribute = 0;
    int exBank = 0;

private:
    bool ramUnlocked() const { return ramProtect1 == 2 && ramProtect2 == 1; }
    void updatePRG();
    void mapRAM8(int address, int bank);
    void mapSlot(int address, int size, int value, bool romOnly);
    uint8_t ntRead(int address) const;
    uint8_t chrRead(int address, bool setB) const;
    uint8_t chrByte(int64_t offset) const;
};

}  // namespace vantile::nes
