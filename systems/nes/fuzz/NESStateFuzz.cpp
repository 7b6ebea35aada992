// Save states with hostile values, loaded into live machines built once per process.
// The first input byte picks the machine (the bundled demo, an MMC3 and an MMC5 board,
// a Disk System game); the rest is the state. The corpus starts from real saves of each
// (writeFuzzSeeds), so mutations land deep inside the format.
// An accepted state must keep the machine runnable (a slice of a frame, or with the
// top bits of the first byte set two whole frames, end without reading out of bounds)
// and must save again into a state that loads; a refused one must leave the machine
// exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/nes/NESCore.hpp"
#include "systems/nes/tests/CoreFixture.hpp"
#include "systems/nes/tests/FDSFixture.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

std::vector<uint8_t> readFile([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<NESCore> makeMachine(int which) {
    switch (which) {
    case 0: {
        std::vector<uint8_t> demo;
#ifdef VANTILE_NES_DEMO
        demo = readFile(VANTILE_NES_DEMO);
#endif
        if (demo.empty()) demo = nes::testing::demoCartridge();
        return std::make_unique<NESCore>(demo, "demo.nes", BuiltInSystem::nes);
    }
    case 1: return std::make_unique<NESCore>(nes::testing::mmc3Cartridge(), "mmc3.nes", BuiltInSystem::nes);
    case 2: return std::make_unique<NESCore>(nes::testing::mmc5Cartridge(), "mmc5.nes", BuiltInSystem::nes);
    default: {
        std::vector<uint8_t> bios;
#ifdef VANTILE_FDS_TEST_BIOS
        bios = readFile(VANTILE_FDS_TEST_BIOS);
#endif
        if (bios.size() < 8192) {  // a firmware that only idles, vectors at $E000
            bios.assign(8192, 0xEA);
            bios[0] = 0x4C, bios[1] = 0x00, bios[2] = 0xE0;
            for (int i = 0x1FFA; i < 0x2000; i += 2) bios[i] = 0x00, bios[i + 1] = 0xE0;
        }
        const auto image = nes::testing::makeImage({nes::testing::makeSide(0, 0, {{1, 0x6000, 0, {'S', 'I', 'D', 'E', '-', 'A'}}}),
                                               nes::testing::makeSide(0, 1, {{1, 0x6000, 0, {'S', 'I', 'D', 'E', '-', 'B'}}})});
        return std::make_unique<NESCore>(image, "game.fds", BuiltInSystem::nes, bios);
    }
    }
}

constexpr int kMachines = 4;

struct Live {
    std::unique_ptr<NESCore> core;
    std::vector<uint8_t> good;  // what the machine is put back to after an accepted state
};

Live& live(int which) {
    static Live machines[kMachines];
    Live& m = machines[which];
    if (!m.core) {
        m.core = makeMachine(which);
        for (int i = 0; i < 3; ++i) m.core->runFrame();
        m.good = *m.core->saveState();
    }
    return m;
}

// Saves of each machine at several points, some between two instructions mid-frame.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (int which = 0; which < kMachines; ++which) {
        auto core = makeMachine(which);
        const struct {
            int frames;
            int64_t cycles;
        } points[] = {{1, 0}, {12, 9000}, {20, 17000}, {45, 21000}, {90, 4000}};
        for (const auto& p : points) {
            for (int i = 0; i < p.frames; ++i) {
                core->setInput(0, (i / 8) % 2 ? 0x09 : 0x16);
                core->runFrame();
            }
            if (p.cycles) core->runCPUCycles(p.cycles);
            std::vector<uint8_t> seed{static_cast<uint8_t>(which)};
            const auto state = *core->saveState();
            seed.insert(seed.end(), state.begin(), state.end());
            out.push_back(std::move(seed));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Live& m = live(data[0] % kMachines);
    NESCore& core = *m.core;
    static std::vector<uint8_t> state;  // keeps its storage from input to input
    state.assign(data + 1, data + size);

    if (core.loadState(state)) {
        const auto again = core.saveState();
        if (!again || !core.loadState(*again)) std::abort();  // what it saves must load
        if ((data[0] & 0xF0) == 0xF0) {
            core.runFrame();
            core.runFrame();
        } else {
            core.runCPUCycles(1500);  // about thirteen scanlines
        }
        if (!core.loadState(m.good)) std::abort();
    } else if (*core.saveState() != m.good) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
