#pragma once
// Fuzz-only: the load back of a machine's own save after an accepted input, for a state
// fuzz program whose core loads over the state it holds (`loadStateOver(state, from, to,
// mustLoad)`) and whose memories the watch guards (MemoryWatch.hpp): the memories put
// back where the watch saw them written (by the load or a run), then the save loaded over
// them with nothing changed. The watch learns a machine's memories at its first check:
// until then the save is loaded whole and checked. The same steps whatever the input: no
// coverage. Below it, such a program's resave check.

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

// A resave check (StateFuzzer::resaveWith) for such a core: whether its save now is
// `state`, compared as it is written; where `state` was loaded over the save `base` the
// machine held, of the watched pages unwritten since they matched `base` only the bytes
// [from, to) are compared.
template <class Core>
VANTILE_NO_COVERAGE bool resavedAs(const Core& core, const std::vector<uint8_t>& state,
                                   const std::vector<uint8_t>* base, size_t from, size_t to) {
    if (!base) return core.stateEquals(state);
    MemoryWatch::EditOf check(MemoryWatch::instance(), *base, state, from, to);
    return core.stateEquals(state, &check);
}

}  // namespace vantile::testing
