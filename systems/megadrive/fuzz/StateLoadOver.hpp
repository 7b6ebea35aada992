#pragma once
// The Mega Drive and 32X state fuzz programs' loads over the held state and checks of a
// refused one: each machine (one per save, StateFuzzer's machinePerSave) loads an edit of
// the save it holds copying only the edited bytes of its memories and picture
// (MegaDriveCore::loadStateOver), and a refused state's check compares of those only the
// pages written since they last matched (the memory watch, MemoryWatch.hpp): a whole
// pass over a megabyte of memories and picture had been several times per input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

namespace mdfuzz {

// `boardMemories`: the starts of an add-on's memories to watch as well; none: no watch,
// each check compares the whole save.
template <class BoardMemories>
void loadOverHeldStates(vantile::testing::StateFuzzer& fuzzer, BoardMemories boardMemories) {
    using vantile::EmulatorCore;
    using vantile::md::MegaDriveCore;
    fuzzer.loadOverWith([](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
        return dynamic_cast<MegaDriveCore&>(core).loadStateOver(state, from, to, mustLoad);
    });
    fuzzer.checkWith([boardMemories](EmulatorCore& c, const std::vector<uint8_t>& state) {
        auto& core = dynamic_cast<MegaDriveCore&>(c);
        if constexpr (std::is_same_v<BoardMemories, std::nullptr_t>) return core.stateEquals(state);
        auto& watch = vantile::testing::MemoryWatch::instance();
        // Each machine's memories are watched from its first check on; the rest of a save
        // (registers, sound buffers) is compared whole each time.
        static std::vector<const MegaDriveCore*> seen;
        static std::vector<const uint8_t*> starts;
        if (std::find(seen.begin(), seen.end(), &core) == seen.end()) {
            seen.push_back(&core);
            auto& m = core.machine();
            starts.insert(starts.end(), {m.ram.data(), m.zram.data(), m.vdp.vram.data(),
                                         reinterpret_cast<const uint8_t*>(m.vdp.screen.data()),
                                         reinterpret_cast<const uint8_t*>(core.framebuffer())});
            if (m.sram) starts.push_back(m.sram->data());
            if constexpr (!std::is_same_v<BoardMemories, std::nullptr_t>) boardMemories(core, starts);
            watch.watchOnly(starts);
        }
        return watch.stateEquals(core, state);
    });
}

}  // namespace mdfuzz
