#pragma once
// What the machine asks of an ST-V board (stv/STVBoard.hpp) when it runs as one: the
// cartridge image it reads directly, the cartridge's traced reads and its writes, the
// I/O registers, the EEPROM lines the SMPC's ports carry, and the frame count for the
// board's traces. The board sits above the machine, so the machine sees only this.

#include <cstdint>

namespace vantile::saturn {

class STVSlot {
public:
    virtual ~STVSlot() = default;
    // 48 MiB in bus byte order, read at (address - 0x02000000).
    virtual const uint8_t* cartImage() const = 0;
    // When true every cartridge read goes through cartRead16 (its trace).
    virtual bool cartTraced() const = 0;
    virtual uint16_t cartRead16(uint32_t address) = 0;
    virtual void cartWrite(uint32_t address, uint32_t value, int size) = 0;
    virtual uint8_t ioRead8(uint32_t address) = 0;
    virtual void ioWrite8(uint32_t address, uint8_t value) = 0;
    virtual void eepromLines(bool cs, bool clk, bool di) = 0;
    virtual bool eepromDataOut() const = 0;
    virtual void setFrame(int64_t frame) = 0;
};

}  // namespace vantile::saturn
