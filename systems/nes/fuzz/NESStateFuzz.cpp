// Save states with hostile values: the input patches a real state at a chosen place.
// An accepted state must keep the machine runnable (frames end, nothing is read out of
// bounds); a refused one must leave it as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "systems/nes/NESCore.hpp"
#include "systems/nes/tests/CoreFixture.hpp"

using namespace vantile;
using namespace vantile::nes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NESCore* core = [] {
        auto* c = new NESCore(testing::demoCartridge(), "fuzz.nes", BuiltInSystem::nes);
        for (int i = 0; i < 5; ++i) c->runFrame();
        return c;
    }();
    static const std::vector<uint8_t> good = *core->saveState();
    if (size < 4) return 0;
    std::vector<uint8_t> state = good;
    uint32_t at;
    std::memcpy(&at, data, 4);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 4, state.size() - at);
    std::memcpy(state.data() + at, data + 4, n);
    if (size & 1) state.resize(at + n);  // sometimes cut it short as well

    if (core->loadState(state)) {
        core->runFrame();
        core->runFrame();
        core->loadState(good);
    } else if (*core->saveState() != good) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
