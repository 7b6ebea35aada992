#pragma once
// What the GPU and DSP need of the console's memory map: DRAM as a plain byte block
// (read and written directly on the hot path), the write-watch window that must not
// be bypassed, and non-throwing word accessors for everything else. The console's
// bus implements it; tests stand in for it.

#include <cstdint>

namespace vantile::jaguar {

class RiscBus {
public:
    virtual ~RiscBus() = default;

    // Each returns false when the access faults (the processor then reads 0 or drops it).
    virtual bool tryRead32(uint32_t address, uint32_t& value) = 0;
    virtual bool tryRead16(uint32_t address, uint16_t& value) = 0;
    virtual bool tryRead8(uint32_t address, uint8_t& value) = 0;
    virtual bool tryWrite32(uint32_t address, uint32_t value) = 0;
    virtual bool tryWrite16(uint32_t address, uint16_t value) = 0;
    virtual bool tryWrite8(uint32_t address, uint8_t value) = 0;

    uint8_t* dramPtr = nullptr;  // big-endian contents
    uint32_t dramCount = 0;      // bytes
    uint32_t dramWindow = 0;     // min(dramCount, 2 MiB)
    uint32_t watchBase = 0xFFFFFFFF;
    uint32_t watchEnd = 0;
};

}  // namespace vantile::jaguar
