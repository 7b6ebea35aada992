/*
 * Declares the mapper and its per-cycle counter, which runs down on each cpuCycle call and shares
 * its state with the register writes in cpuWrite.
 */
#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Sunsoft FME-7: command/parameter registers and a 16-bit CPU-cycle IRQ counter.
class FME7 : public Mapper {
public:
    FME7(Cartridge& c, CPUMap& cm, PPUMap& pm) : Mapper(c, cm, pm) { wantsCPUCycle = true; }
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    void cpuCycle() override {
        if (!irqCountEnabled) return;
        // The IRQ comes on the wrap from 0 to 0xFFFF, not on reaching 0, so a counter of 3 fires
        // on the fourth counted cycle. Counting goes on even when irqEnabled is false.
        if (irqCounter == 0) {
            irqCounter = 0xFFFF;
            if (irqEnabled) irqLine = true;
        } else {
            --irqCounter;
        }
    }
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    int command = 0;
    int irqCounter = 0;
    bool irqCountEnabled = false, irqEnabled = false;
    int prg6000 = 0;

private:
    void mapLow(int value);
};

}  // namespace vantile::nes
