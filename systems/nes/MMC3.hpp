/*
 * Declares the mapper and holds its A12 edge detector inline. PPU fetches and address changes both
 * feed watchA12, which times the low phase and hands each rise to clockCounter.
 */
#pragma once

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

// Nintendo MMC3 (TxROM) with its scanline counter clocked by PPU A12, plus the MMC6
// (1 KB internal RAM) and the TxSROM (118) and TQROM (119) wirings.
class MMC3 : public Mapper {
public:
    MMC3(Cartridge& c, CPUMap& cm, PPUMap& pm, int variant, bool mmc6);
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    uint8_t cpuReadHook(int address, uint8_t value) override;
    uint8_t ppuFetch(int address, int kind) override {
        const uint8_t v = Mapper::ppuFetch(address, kind);
        watchA12(address);
        return v;
    }
    void ppuAddressChanged(int address) override { watchA12(address); }
    int clocksUntilIRQ() const override {
        // 0 stands for no upcoming IRQ, either because the line is already up or because IRQs are
        // off.
        if (irqLine || !irqEnabled) return 0;
        // One clock does the reload and irqLatch more count down to 0. A latch of 3 therefore
        // needs 4 clocks, and a latch of 0 needs 1.
        if (irqCounter == 0 || irqReload) return irqLatch == 0 ? 1 : irqLatch + 1;
        return irqCounter;
    }
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;

    int variant;
    bool mmc6;
    bool mmc6Enable = false;
    int mmc6Protect = 0;
    int bankSelect = 0;
    int registers[8] = {};
    int irqLatch = 0, irqCounter = 0;
    bool irqReload = false, irqEnabled = false;
    bool a12 = false;
    int64_t a12LowCycle = 0;
    bool ramEnabled = true, ramWritable = true;
    int mirroringValue = 0;

private:
    void watchA12(int address) {
        const bool high = (address & 0x1000) != 0;
        // Only level changes count, so repeated fetches in the same half do not restart the
        // low-time measurement.
        if (high == a12) return;
        a12 = high;
        // Stored so that clockCounter can reject a rise that follows too soon.
        if (!high) a12LowCycle = cycleAt(ppuTime);
        else clockCounter();
    }
    void clockCounter();
    void updatePRG();
    void updateCHR();
    void updateMirroring();
    void updatePRGRAM();
};

}  // namespace vantile::nes
