// Save states with hostile values: the input patches a real state at a chosen place.
// An accepted state must keep the machine runnable; a refused one must leave it as it was.
#include "systems/mastersystem/MasterSystemCore.hpp"
#include "systems/mastersystem/fuzz/SMSProgram.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sms::MasterSystemCore* cores[2] = {};
    static std::vector<uint8_t> good[2];
    if (!cores[0]) {
        for (int k = 0; k < 2; ++k) {
            cores[k] = new sms::MasterSystemCore(sms::fuzzing::program(), k ? "Fuzz.gg" : "Fuzz.sms",
                                                 k ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem);
            for (int i = 0; i < 3; ++i) cores[k]->runFrame();
            good[k] = *cores[k]->saveState();
        }
    }
    if (size < 5) return 0;
    const int k = data[0] & 1;
    sms::MasterSystemCore& core = *cores[k];
    std::vector<uint8_t> state = good[k];
    uint32_t at;
    std::memcpy(&at, data + 1, 4);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 5, state.size() - at);
    std::memcpy(state.data() + at, data + 5, n);
    if (data[0] & 2) state.resize(at + n);

    if (core.loadState(state)) {
        core.runFrame();
        core.runFrame();
        core.loadState(good[k]);
    } else if (*core.saveState() != good[k]) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
