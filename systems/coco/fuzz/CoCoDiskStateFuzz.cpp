// Save states of a disk-system core with hostile values: the machine, the controller
// with its engine and PLL, and both drives with their written tracks. Seeds are real
// states taken in the middle of a sector read and after a sector was written back (a
// written track in the drive's list). The RAM block is kept from a valid save; byte 0
// of an input picks the seed and whether to run frames. A refused state must leave the
// core exactly as it was.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <algorithm>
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

std::vector<uint8_t> disk() {
    auto code = coco::programs::loaded();
    code.resize(3000, 0x12);
    return coco::test::diskImage({{"BIG", "BIN", 2, coco::test::machineCode(0x3000, code, 0x3000)}});
}

Live& live(int which) {
    static Live machines[2];
    Live& m = machines[which];
    if (!m.core) {
        m.core = coco::test::makeCore(BuiltInSystem::coco, disk(), "Big.dsk");
        m.core->setFastForwardFrames(0);
        auto& wd = m.core->machine().fdc->wd;
        for (int i = 0; i < 900; ++i) {
            m.core->runFrame();
            if (wd.mainState == 4 && wd.curLive.state == 41) break;
        }
        if (which == 1) {
            // A written track in the drive's list.
            auto& drive = *m.core->machine().fdc->drives[0];
            const auto now = m.core->machine().diskNow();
            drive.writeFlux(now, now + chips::microseconds(200), {now + chips::microseconds(100)}, 1);
        }
        m.good = *m.core->saveState();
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
