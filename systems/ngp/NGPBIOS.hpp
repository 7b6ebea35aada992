#pragma once
// The console's firmware, replaced: a 64 KiB image of trap stubs and vector tables at
// 0xFF0000, and the host side that answers them (start-up, interrupt dispatch to the
// handlers a game keeps in RAM, and the system calls a game makes).

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace vantile::ngp {

class NGPMachine;

class NGPBIOS {
public:
    static constexpr uint32_t base = 0xFF0000;
    static constexpr uint32_t defaultHandler = 0xFF1200;
    static constexpr uint32_t haltLoop = 0xFF1210;

    explicit NGPBIOS(NGPMachine& machine) : machine_(machine) {}

    static void build(std::vector<uint8_t>& image);
    // The processor's undefined-opcode hook.
    void trap(uint8_t opcode);

    void save(StateWriter& writer) const;
    void load(StateReader& reader);

    // 256 glyphs of 8 rows; bit 0x80 is the leftmost pixel.
    static const std::array<std::array<uint8_t, 8>, 256>& font();

    uint8_t language = 1;
    bool poweredOff = false;
    uint8_t clockGear = 0;
    std::map<int, int64_t> trapCounts;

private:
    void startUp();
    void systemCall(uint32_t number);
    void intLevelSet(uint32_t level, uint32_t number);
    void systemFont(uint8_t colours);
    void flashWrite();
    void flashEraseAll();
    void flashErase();
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    void setA3(uint8_t value);
    void setDisplayMode(bool colour);

    NGPMachine& machine_;
};

}  // namespace vantile::ngp
