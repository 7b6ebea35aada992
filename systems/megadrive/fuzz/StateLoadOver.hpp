#pragma once
// The Mega Drive and 32X state fuzz programs' loads over the held state and checks of a
// refused one: each machine (one per save, StateFuzzer's machinePerSave) loads an edit of
// the save it holds copying only the edited bytes of its memories and picture
// (MegaDriveCore::loadStateOver), and a refused state's check compares of the console's
// memories and the picture only the pages written since they last matched (the memory
// watch, MemoryWatch.hpp): whole passes over a megabyte of them had been several times
// per input. A 32X's own memories are compared whole each time: its SH-2s write their
// pages so often that the watch's faults cost more than the comparison.
// After a run the held state goes back over as well, all of it given as changed: of the
// memories only the 4 KiB pieces the run changed are copied, so the watch sees only
// their pages written (a whole load writes every page, each a fault).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

namespace mdfuzz {

// Set by the programs' runners: the machine ran since its last load.
inline bool& ranSinceLoad() {
    static bool ran = false;
    return ran;
}

inline void loadOverHeldStates(vantile::testing::StateFuzzer& fuzzer) {
    using vantile::EmulatorCore;
    using vantile::md::MegaDriveCore;
    using Loaded = vantile::testing::StateFuzzer::Loaded;
    fuzzer.loadOverWith(
        [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
            if (std::exchange(ranSinceLoad(), false)) from = 0, to = state.size();
            return dynamic_cast<MegaDriveCore&>(core).loadStateOver(state, from, to, mustLoad) ? Loaded::over
                                                                                               : Loaded::refused;
        },
        true);
    fuzzer.checkWith([](EmulatorCore& c, const std::vector<uint8_t>& state) {
        auto& core = dynamic_cast<MegaDriveCore&>(c);
        auto& watch = vantile::testing::MemoryWatch::instance();
        // Each machine's memories are watched from its first check on; the rest of a save
        // (registers, sound buffers, small memories) is compared whole each time.
        static std::vector<const MegaDriveCore*> seen;
        static std::vector<const uint8_t*> starts;
        if (std::find(seen.begin(), seen.end(), &core) == seen.end()) {
            seen.push_back(&core);
            auto& m = core.machine();
            starts.insert(starts.end(), {m.ram.data(), m.zram.data(), m.vdp.vram.data(),
                                         reinterpret_cast<const uint8_t*>(m.vdp.screen.data()),
                                         reinterpret_cast<const uint8_t*>(core.framebuffer())});
            if (m.sram) starts.push_back(m.sram->data());
            watch.watchOnly(starts);
        }
        return watch.stateEquals(core, state);
    });
}

}  // namespace mdfuzz
