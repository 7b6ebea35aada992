// Save states with hostile values, on a plain and on a DPC game: the input patches a
// real state at a chosen place. An accepted state must keep the machine runnable; a
// refused one must leave it as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "systems/atari/a2600/Atari2600Core.hpp"
#include "systems/atari/a2600/tests/Fixture.hpp"

using namespace vantile;
using namespace vantile::atari2600;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Atari2600Core* cores[2] = {new Atari2600Core(atari2600::testing::frameProgram(262), "fuzz.a26"),
                                      new Atari2600Core(atari2600::testing::dpcProgram(), "fuzz.bin")};
    static std::vector<uint8_t> good[2] = {*cores[0]->saveState(), *cores[1]->saveState()};
    if (size < 5) return 0;
    int which = data[0] & 1;
    Atari2600Core* core = cores[which];
    // Buffers kept from input to input: under AddressSanitizer a fresh one this large
    // is a new mapping whose every page faults in.
    static std::vector<uint8_t> state, check;
    state.resize(good[which].size());
    std::memcpy(state.data(), good[which].data(), state.size());
    uint32_t at;
    std::memcpy(&at, data + 1, 4);
    // Mostly the fields before the stored picture.
    size_t span = (data[0] & 2) ? state.size() : std::min<size_t>(state.size(), 4096);
    at %= static_cast<uint32_t>(span);
    const size_t n = std::min(size - 5, state.size() - at);
    std::memcpy(state.data() + at, data + 5, n);
    if (data[0] & 4) state.resize(at + n);
    if (core->loadState(state)) {
        core->runFrame();
        core->runFrame();
        core->loadState(good[which]);
    } else if (!core->saveStateInto(check) || check != good[which]) {
        std::abort();
    }
    return 0;
}
