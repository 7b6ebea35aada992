#pragma once
// A bounded slice of a Mega Drive frame for the fuzz programs: the lines that
// MegaDriveMachine::runFrame would run next from where the machine stands (the vertical
// blank of the last frame first, then the new frame's active lines), at most `budget` of
// them and no further than the frame's end. The sound is not closed off as the frame's
// end would: the programs load a saved state or build a new machine after it.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "emukit/Coverage.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

namespace mdfuzz {

// A hash of all of an input's bytes (FNV-1a), for a program choosing which inputs run a
// whole frame: almost any mutation changes it, so an input kept for what its frame
// reached does not pass the frame on to most of its offspring, as a choice in bytes the
// mutations mostly leave alone does. Harness code the same whatever the input: no
// coverage, and so no comparison the fuzzer could learn.
VANTILE_NO_COVERAGE inline uint32_t inputHash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

inline void runLines(vantile::md::MegaDriveMachine& m, int budget) {
    using vantile::md::MegaDriveMachine;
    const int lines = m.linesPerFrame();
    int active = m.vdp.visibleLines();
    const int64_t elapsed = m.ym.frameStartMaster - m.frameStartMaster;
    int line = elapsed > -MegaDriveMachine::lineClocks
                   ? int(std::min<int64_t>(elapsed / MegaDriveMachine::lineClocks, lines))
                   : 0;
    if (line >= active) {
        for (; line < lines && budget > 0; ++line, --budget) m.runLine(line, active);
        if (budget == 0) return;
        ++m.frameCount;
        m.frameStartMaster += lines * MegaDriveMachine::lineClocks;
        active = m.vdp.visibleLines();
        line = 0;
    }
    for (; line < active && budget > 0; ++line, --budget) m.runLine(line, active);
}

}  // namespace mdfuzz
