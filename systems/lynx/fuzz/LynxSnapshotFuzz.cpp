// The machine's own "LYS3"/"LYS2" snapshot reader, given untrusted bytes directly; an
// accepted snapshot must leave a machine that runs. Seeded with real snapshots.
#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/lynx/LynxCore.hpp"
#include "systems/lynx/LynxSystem.hpp"
#include "systems/lynx/fuzz/LynxFuzzInputs.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <cstring>

using namespace vantile;

namespace {
lynx::LynxHost& host() {
    static lynx::LynxHost h;
    static bool opened = false;
    if (!opened) {
        const auto rom = lynx::fuzzing::ramProgram();
        const auto boot = lynx::testing::standInBootROM();
        lynx::lynxhost_open(&h, rom.data(), uint32_t(rom.size()), boot.data(), 512, 0);
        opened = true;
    }
    return h;
}

std::vector<uint8_t> snapshot() {
    lynx::LynxHost& h = host();
    StateWriter w;
    lynx::lynxhost_save_state(&h, w);
    return w.data;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds{snapshot()};
        for (int f = 0; f < 20; ++f) lynx::lynxhost_run(&host(), 213333);
        seeds.push_back(snapshot());
        // The older form: no CRC, then the boot ROM after the cartridge block.
        auto old = seeds.back();
        std::memcpy(old.data(), "LYS2", 4);
        old.erase(old.begin() + 4, old.begin() + 8);
        seeds.push_back(old);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> good = [] {
        for (int f = 0; f < 5; ++f) lynx::lynxhost_run(&host(), 213333);
        return snapshot();
    }();
    lynx::LynxHost& h = host();
    StateReader r(data, size);
    if (lynx::lynxhost_load_state(&h, r)) {
        lynx::lynxhost_run(&h, 20000);
        std::vector<uint32_t> t(65536);
        std::vector<int32_t> d(65536);
        std::vector<uint8_t> s(65536);
        uint32_t len;
        lynx::lynxhost_sound(&h, t.data(), d.data(), s.data(), 65536, &len);
    }
    // Back to a known machine for the next input.
    StateReader again(good);
    if (!lynx::lynxhost_load_state(&h, again)) std::abort();
    return 0;
}
