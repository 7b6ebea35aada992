#pragma once
// What the console bus asks of the boards that plug into it: the Mega-CD under the
// console and the 32X on the cartridge slot. The bus checks for them at the head of
// each decode; the boards themselves live in their own folders.

#include "emukit/StateSerializer.hpp"
#include "systems/megadrive/RecordSpan.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vantile::md {

class SegaCDBoard {
public:
    virtual ~SegaCDBoard() = default;
    virtual void run(int64_t untilMaster) = 0;
    virtual void powerOn() = 0;
    virtual uint16_t mainRead16(uint32_t address) = 0;
    virtual void mainWrite8(uint32_t address, uint8_t value) = 0;
    virtual uint16_t mainWordRAMRead16(uint32_t address) = 0;
    virtual uint16_t mainRegisterRead16(uint32_t address) = 0;
    virtual void mainRegisterWrite8(uint32_t address, uint8_t value) = 0;
    virtual void mainRegisterWrite16(uint32_t address, uint16_t value) = 0;
    virtual void save(StateWriter& w) const = 0;
    virtual void load(StateReader& r) = 0;
};

class MarsBoard {
public:
    virtual ~MarsBoard() = default;
    // The 68000 addresses a 32X can answer: its vector block, the windows from 0x840000
    // up and its registers (the rest go straight to the console's map).
    static bool mayAnswer(uint32_t a) {
        a &= 0xFFFFFF;
        return a < 0x100 || a >= 0x840000;
    }
    virtual void beginLine(int line, int active) = 0;
    virtual void run(int64_t untilMaster) = 0;
    virtual void powerOn() = 0;
    virtual std::optional<uint16_t> mainRead16(uint32_t address) = 0;
    virtual bool mainWrite(uint32_t address, uint16_t value, uint16_t mask) = 0;
    virtual std::optional<uint16_t> dmaRead(uint32_t address) = 0;
    virtual void mixLine(int line, uint32_t* row, int width, const bool* backdrop) = 0;
    void save(StateWriter& w) const { save(w, true); }
    void load(StateReader& r) {
        if (readState(r, true)) takeMemories();
    }
    // As the console's own (MegaDriveMachine::readState): the memories (SDRAM, the cache
    // RAMs, the frame buffers) noted where they lie and copied by takeMemories once the
    // whole state has read well; a record without them with `memories` false.
    virtual void save(StateWriter& w, bool memories) const = 0;
    virtual bool readState(StateReader& r, bool memories) = 0;
    virtual void takeMemories() = 0;
    // Only the record bytes in `within` (RecordSpan.hpp); a board that cannot tells
    // takes them all.
    virtual void takeMemoriesWithin(const RecordSpan&) { takeMemories(); }
    // Where the last readState found the memories (null: left out), in its order.
    virtual std::array<const uint8_t*, 5> memoriesNoted() const { return {}; }
};

}  // namespace vantile::md
