#pragma once
// A stand-in for the SCSP's 68000 sound CPU with the calls the chip makes of it:
// reset, run to a cycle target, the interrupt input, wait states, its state record,
// the cycle counter and the program counter. It executes nothing; it only keeps time,
// so the chip's scheduling, timers and interrupts can be exercised on their own.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <functional>

namespace vantile::chips {

class SoundCPUStandIn {
public:
    int64_t cycles = 0;
    uint32_t pc = 0;
    int irqLevel = 0;
    int nmiEdges = 0;    // changes to level 7 from another level
    int resets = 0;
    std::function<void(SoundCPUStandIn&)> traceHook;

    void reset() {
        ++resets;
        cycles += 40;  // the reset sequence's own cycles
    }
    void run(int64_t until) {
        if (cycles < until) cycles = until;
    }
    void setIRQ(int level) {
        if (level == 7 && irqLevel != 7) ++nmiEdges;
        irqLevel = level;
    }
    void addWaitStates(int n) { cycles += n; }

    void saveState(StateWriter& w) const {
        w.integer(cycles);
        w.u32(pc);
        w.integer(irqLevel);
    }
    void loadState(StateReader& r) {
        int64_t c = r.integer();
        uint32_t p = r.u32();
        int64_t level = r.integer();
        if (c < 0 || level < 0 || level > 7) r.fail();
        if (!r.ok()) return;
        cycles = c;
        pc = p;
        irqLevel = static_cast<int>(level);
    }
    static constexpr int64_t stateSize = 20;
};

}  // namespace vantile::chips
