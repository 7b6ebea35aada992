// Save states with hostile values loaded into a Color Computer part way through a tape
// load and a Dragon 32 running the demo. The RAM block of a state is kept from a valid
// save; an input is the rest, byte 0 choosing the machine and whether to run frames. A
// refused state must leave the core exactly as it was.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace vantile;

namespace {

struct Live {
    std::unique_ptr<coco::CoCoCore> core;
    std::vector<uint8_t> good;
    size_t ramAt = 0;
};

Live& live(int which) {
    static Live machines[2];
    Live& m = machines[which];
    if (!m.core) {
        if (which == 0) {
            m.core = coco::test::makeCore(BuiltInSystem::coco,
                                          coco::test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded()),
                                          "game.cas");
            m.core->setFastForwardFrames(0);
            for (int i = 0; i < 130; ++i) m.core->runFrame();
        } else {
            m.core = coco::test::makeCore(BuiltInSystem::dragon32, coco::programs::demo(), "vantile-demo.ccc");
            for (int i = 0; i < 100; ++i) m.core->runFrame();
        }
        m.good = *m.core->saveState();
        // The RAM follows the chips: find it by its 64 KB and keep it out of the input.
        vantile::StateWriter probe;
        m.core->machine().save(probe);
        const auto& ram = m.core->machine().ram;
        auto at = std::search(m.good.begin(), m.good.end(), ram.begin(), ram.end());
        m.ramAt = static_cast<size_t>(at - m.good.begin());
    }
    return m;
}

std::vector<uint8_t> stateFrom(Live& m, const uint8_t* data, size_t size) {
    std::vector<uint8_t> state(m.good.begin(), m.good.begin() + static_cast<long>(m.ramAt));
    const size_t head = std::min(size, m.ramAt);
    std::copy(data, data + head, state.begin());
    state.insert(state.end(), m.good.begin() + static_cast<long>(m.ramAt),
                 m.good.begin() + static_cast<long>(m.ramAt + 65536));
    state.insert(state.end(), data + head, data + size);
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (int which = 0; which < 2; ++which) {
            Live& m = live(which);
            std::vector<uint8_t> seed = {static_cast<uint8_t>(which)};
            seed.insert(seed.end(), m.good.begin(), m.good.begin() + static_cast<long>(m.ramAt));
            seed.insert(seed.end(), m.good.begin() + static_cast<long>(m.ramAt + 65536), m.good.end());
            seeds.push_back(seed);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Live& m = live(data[0] & 1);
    auto state = stateFrom(m, data + 1, size - 1);
    const auto before = *m.core->saveState();
    if (m.core->loadState(state)) {
        if (data[0] & 2)
            for (int i = 0; i < 2; ++i) m.core->runFrame();
        if (!m.core->loadState(*m.core->saveState())) __builtin_trap();
        m.core->loadState(m.good);
    } else if (*m.core->saveState() != before) {
        __builtin_trap();
    }
    return 0;
}
