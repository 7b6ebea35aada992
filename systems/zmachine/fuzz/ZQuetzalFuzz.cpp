// Quetzal files from arbitrary bytes restored into the demo's interpreter (the battery
// file is the user's): a refused file must leave the machine as it was, an accepted one
// must leave it runnable. Seeded with the demo's own saves.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/zmachine/ZMachine.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace vantile::zmachine;

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo after `steps` instructions.
ZMachine demoAfter(int steps) {
    ZMachine m(readFile(VANTILE_ZMACHINE_DEMO));
    m.start();
    for (int i = 0; i < steps && m.state.is(ZState::Kind::running); ++i) m.step();
    return m;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (int steps : {10, 1000, 100000}) {
            ZMachine m = demoAfter(steps);
            seeds.push_back(m.snapshot(m.pc));
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ZMachine base = demoAfter(2000);
    ZMachine m = base;
    const std::vector<uint8_t> q(data, data + size);
    if (!m.restore(q)) {
        if (m.memory != base.memory || m.stack != base.stack || m.pc != base.pc || m.frames.size() != base.frames.size())
            std::abort();
        return 0;
    }
    for (int i = 0; i < 2000 && m.state.is(ZState::Kind::running); ++i) m.step();
    return 0;
}
