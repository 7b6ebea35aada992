#pragma once
// The Mega Drive and 32X state fuzz programs' loads over the held state and checks of a
// refused one: each machine (one per save, StateFuzzer's machinePerSave) loads an edit of
// the save it holds copying only the edited bytes of its memories and picture
// (MegaDriveCore::loadStateOver), and a refused state's check compares of the memories
// and the picture only the pages written since they last matched (the memory watch,
// MemoryWatch.hpp): whole passes over a megabyte of them had been several times per
// input. The watched memories are the console's, the picture, and those an add-on's
// program names (the 32X's SDRAM, cache RAMs and frame buffers).
// After a run the held state goes back over as well: the watch puts back into the
// memories only the pages written since they last matched (by the run or the load
// before it), and the rest of the state is loaded over them with none of their bytes
// given as changed. That needs every memory the load takes to be a watched block (of
// 2 KiB or more, StateWriter::BlockCheck::minimum), and the machine checked once so the
// watch knows them: until then, and for a machine with a smaller memory, all of the
// state is given as changed, and only the 4 KiB pieces the run changed are copied (each
// piece compared first, a pass over all the memories).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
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

// The memories of an add-on that a load takes with the console's (takeMemories).
using AddOnMemories = std::function<std::vector<std::span<const uint8_t>>(vantile::md::MegaDriveCore&)>;

// `ownOnly`: after a run only the machine's own memories are put back, not every
// machine's (a program of many machines, the other machines' pages written since they
// last matched copied again after every input otherwise).
inline void loadOverHeldStates(vantile::testing::StateFuzzer& fuzzer, AddOnMemories addOn = {},
                               bool ownOnly = false) {
    using vantile::EmulatorCore;
    using vantile::md::MegaDriveCore;
    using vantile::testing::MemoryWatch;
    using Loaded = vantile::testing::StateFuzzer::Loaded;
    struct Held {
        const MegaDriveCore* core;
        bool restorable;  // every memory its load takes is a watched block
        std::vector<const uint8_t*> starts;  // its watched memories
    };
    // Each machine's memories are watched from its first check on; the rest of a save
    // (registers, sound buffers, small memories) is compared whole each time.
    static std::vector<Held> seen;
    static std::vector<const uint8_t*> starts;
    static AddOnMemories addOnMemories;
    addOnMemories = std::move(addOn);
    auto find = [](const MegaDriveCore& core) -> const Held* {
        for (const Held& h : seen)
            if (h.core == &core) return &h;
        return nullptr;
    };
    auto check = [find](MegaDriveCore& core, const std::vector<uint8_t>& state) {
        auto& watch = MemoryWatch::instance();
        if (!find(core)) {
            auto& m = core.machine();
            std::vector<const uint8_t*> own{m.ram.data(), m.zram.data(), m.vdp.vram.data(),
                                            reinterpret_cast<const uint8_t*>(m.vdp.screen.data()),
                                            reinterpret_cast<const uint8_t*>(core.framebuffer())};
            // Those are all blocks; the cartridge RAM and an add-on's memories may not be.
            std::vector<std::span<const uint8_t>> more;
            if (m.sram) more.emplace_back(*m.sram);
            if (addOnMemories)
                for (auto b : addOnMemories(core)) more.push_back(b);
            bool restorable = true;
            for (auto b : more) {
                own.push_back(b.data());
                restorable = restorable && b.size() >= watch.minimum;
            }
            starts.insert(starts.end(), own.begin(), own.end());
            seen.push_back({&core, restorable, std::move(own)});
            watch.watchOnly(starts);
        }
        return watch.stateEquals(core, state);
    };
    fuzzer.loadOverWith(
        [find, check, ownOnly](EmulatorCore& c, const std::vector<uint8_t>& state, size_t from, size_t to,
                               bool mustLoad) {
            auto& core = dynamic_cast<MegaDriveCore&>(c);
            if (std::exchange(ranSinceLoad(), false)) {
                const Held* held = find(core);
                if (mustLoad && held && held->restorable) {
                    // With ownOnly, this machine's memories alone: every other machine
                    // was put back at the end of its own input.
                    auto& watch = MemoryWatch::instance();
                    if (!(ownOnly ? watch.restore(held->starts) : watch.restore())) std::abort();
                    from = to = 0;
                } else {
                    from = 0, to = state.size();
                    // The load back of a machine the watch does not know yet: checked
                    // (as it must match), so from now on the watch knows its memories.
                    if (mustLoad && !held)
                        return core.loadStateOver(state, from, to, true) && check(core, state) ? Loaded::over
                                                                                              : Loaded::refused;
                }
            }
            return core.loadStateOver(state, from, to, mustLoad) ? Loaded::over : Loaded::refused;
        },
        true);
    fuzzer.checkWith([check](EmulatorCore& c, const std::vector<uint8_t>& state) {
        return check(dynamic_cast<MegaDriveCore&>(c), state);
    });
}

}  // namespace mdfuzz
