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
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

namespace mdfuzz {

using vantile::testing::inputHash;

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
