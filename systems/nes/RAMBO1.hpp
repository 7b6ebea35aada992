#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Tengen RAMBO-1: an MMC3-like bank layout with an IRQ counter clocked either by
// PPU A12 or by every fourth CPU cycle.
class RAMBO1 : public Mapper {
public:
    RAMBO1(Cartridge& c, CPUMap& cm, PPUMap& pm) : Mapper(c, cm, pm) {
        wantsCPUCycle = true;
        watchesPPU = true;
    }
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    void cpuCycle() override;
    uint8_t ppuFetch(int address, int kind) override {
        const uint8_t v = Mapper::ppuFetch(address, kind);
        watchA12(address);
        return v;
    }
    void ppuAddressChanged(int address) override { watchA12(address); }
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    int bankSelect = 0;
    int registers[16] = {};
    int irqLatch = 0, irqCounter = 0;
    bool irqReload = false, irqEnabled = false, cycleMode = false;
    int prescaler = 0, irqDelay = 0;
    bool a12 = false;
    int64_t a12LowCycle = 0;

private:
    void watchA12(int address) {
        const bool high = (address & 0x1000) != 0;
        if (high == a12) return;
        a12 = high;
        if (cycleMode) return;
        // Like the MMC3, A12 must have stayed low for more than three CPU cycles: with
        // the background at $1000 the rise at dot 5, after nine low dots (exactly three
        // cycles) from the previous line's dot 337, must not clock a second time.
        const int64_t cycle = cycleAt(ppuTime);
        if (!high) a12LowCycle = cycle;
        else if (cycle - a12LowCycle > 3) clockCounter();
    }
    void clockCounter();
    void updateBanks();
};

}  // namespace vantile::nes
