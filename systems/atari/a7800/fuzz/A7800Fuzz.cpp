// Hostile 7800 images and saved states. The first byte picks the mode: build a
// cartridge from the bytes and read its whole window, or patch a real state (of a
// plain game or of a POKEY game) at a chosen place and load it into a live core.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "systems/atari/a7800/Atari7800Core.hpp"
#include "systems/atari/a7800/tests/Programs.hpp"

using namespace vantile;
using namespace vantile::atari7800;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    if (data[0] & 1) {
        Cartridge7800 cart(std::vector<uint8_t>(data + 1, data + size));
        uint8_t v = 0;
        for (int a = 0x4000; a < 0x10000; a += 97) {
            v ^= cart.read(a);
            cart.write(a, v);
        }
        return 0;
    }
    static Atari7800Core* cores[2] = {new Atari7800Core(atari7800::testing::displayListProgram(false), "fuzz.a78"),
                                      new Atari7800Core(atari7800::testing::displayListProgram(true), "pokey.a78")};
    static const std::vector<uint8_t> goods[2] = {*cores[0]->saveState(), *cores[1]->saveState()};
    Atari7800Core* core = cores[(data[0] >> 2) & 1];
    const std::vector<uint8_t>& good = goods[(data[0] >> 2) & 1];
    std::vector<uint8_t> state = good;
    uint32_t at;
    std::memcpy(&at, data + 1, 4);
    at %= static_cast<uint32_t>(state.size());
    const size_t n = std::min(size - 5, state.size() - at);
    std::memcpy(state.data() + at, data + 5, n);
    if (data[0] & 2) state.resize(at + n);
    if (core->loadState(state)) {
        core->runFrame();
        core->loadState(good);
    } else if (*core->saveState() != good) {
        std::abort();
    }
    return 0;
}
