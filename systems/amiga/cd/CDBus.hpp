#pragma once
// What the CD32 and CDTV hardware need of the machine around them: its colour-clock
// counter and rate, byte access to memory for DMA, the level-2 ports interrupt and a
// place for the device's next due time. The machine provides one per device; tests
// and fuzz targets provide their own.

#include <cstdint>

namespace vantile::amiga {

class CDBus {
public:
    virtual ~CDBus() = default;
    virtual int64_t ccks() const = 0;
    virtual int64_t cckHz() const = 0;
    // 24-bit addresses: chip memory below its size, configured fast memory, else dropped / 0.
    virtual uint8_t dmaRead8(uint32_t address) const = 0;
    virtual void dmaWrite8(uint32_t address, uint8_t value) = 0;
    // Sets INTREQ bit 3 (PORTS) and updates the processor's interrupt level.
    virtual void raisePorts() = 0;
    // The colour clock at which the device wants its event() call; INT64_MAX for none.
    virtual void setNextEvent(int64_t due) = 0;
    // For trace lines only.
    virtual uint32_t pc() const { return 0; }
    virtual int64_t frameCounter() const { return 0; }
};

}  // namespace vantile::amiga
