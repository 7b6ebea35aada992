/*
 * Declares cartridge boards as subclasses of Mapper, with cpuWrite as the point where a CPU write
 * reaches the board. Some boards also override powerOn, and the rest inherit what Mapper does
 * there. Quattro alone overrides saveBoard and loadBoard, because it holds two numbers of its own
 * between writes.
 */
#pragma once
// Boards made of latches: one register written through the ROM space picks banks.

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

class UxROM : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
};

class CNROM : public Mapper {
public:
    using Mapper::Mapper;
    void cpuWrite(int address, uint8_t value) override;
};

class AxROM : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
};

class ColorDreams : public Mapper {
public:
    using Mapper::Mapper;
    void cpuWrite(int address, uint8_t value) override;
};

class CPROM : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
};

// Two boards share number 34: BNROM (no CHR ROM to speak of) and NINA-001.
class Mapper34 : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;

private:
    // The CHR size alone tells the two boards apart: 16384 bytes means NINA-001, while exactly
    // 8192 or none means BNROM.
    bool isNINA() const { return cart.chrSize > 8192; }
};

class GxROM : public Mapper {
public:
    using Mapper::Mapper;
    void cpuWrite(int address, uint8_t value) override;
};

class Camerica : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
};

class NINA03 : public Mapper {
public:
    NINA03(Cartridge& c, CPUMap& cm, PPUMap& pm, bool is113) : Mapper(c, cm, pm), is113(is113) {}
    void cpuWrite(int address, uint8_t value) override;
    bool is113;
};

class Quattro : public Mapper {
public:
    using Mapper::Mapper;
    void powerOn() override;
    void cpuWrite(int address, uint8_t value) override;
    void saveBoard(StateWriter& w) const override;
    void loadBoard(StateReader& r) override;
    // Board state that Mapper has no knowledge of, so saveBoard and loadBoard have to carry both
    // fields in the same order.
    int outer = 0, inner = 0;

private:
    void update();
};

}  // namespace vantile::nes
