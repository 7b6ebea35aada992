#pragma once
// Fuzz-only: the load back of a machine's own save after an accepted input, for a state
// fuzz program whose core loads over the state it holds (`loadStateOver(state, from, to,
// mustLoad)`) and whose memories the watch guards (MemoryWatch.hpp): the memories put
// back where the watch saw them written (by the load or a run), then the save loaded over
// them with nothing changed. The watch learns a machine's memories at its first check:
// until then the save is loaded whole and checked. The same steps whatever the input: no
// coverage.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"

namespace vantile::testing {

template <class Core>
VANTILE_NO_COVERAGE StateFuzzer::Loaded loadBackWatched(Core& core, const std::vector<uint8_t>& state) {
    auto& watch = MemoryWatch::instance();
    static std::vector<const Core*> watched;
    if (std::find(watched.begin(), watched.end(), &core) == watched.end()) {
        if (!core.loadState(state) || !watch.stateEquals(core, state)) return StateFuzzer::Loaded::refused;
        watched.push_back(&core);
        return StateFuzzer::Loaded::whole;
    }
    return watch.restore() && core.loadStateOver(state, 0, 0, true) ? StateFuzzer::Loaded::over
                                                                     : StateFuzzer::Loaded::refused;
}

}  // namespace vantile::testing
