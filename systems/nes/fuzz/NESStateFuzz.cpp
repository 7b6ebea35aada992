// Save states with hostile values, loaded into live machines built once per process.
// Whole saves are hundreds of kilobytes (most of it the picture), too large for the
// fuzzer to mutate usefully or quickly; so each machine keeps real saves of its own in memory (the
// bundled demo, an MMC3 and an MMC5 board, a Disk System game, each at several points,
// some between two instructions mid-frame) and an input is a small edit of one of them:
//   byte 0  machine (bits 0-1), edit kind (bits 2-3), save again and load that (bit 4)
//   byte 1  which save of that machine
//   2-4     offset into the save (little-endian, modulo its size)
//   rest    bytes written over the save there, XORed into it, or the save cut at the
//           offset with these bytes as its new tail.
// An accepted state must keep the machine runnable for a slice of a frame (one save lies
// just before the vertical blank, so slices also cross the frame's end) and save again
// into a state that loads (each pass through a whole state is slow under the sanitizers,
// so not every input pays for it); a refused one must leave the machine as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/FuzzCache.hpp"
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

struct Save {
    int frames;
    int64_t cycles;
};
// Counted from power on; a frame is 29,781 CPU cycles.
constexpr Save kSaves[] = {{1, 0}, {12, 9000}, {20, 17000}, {45, 21000}, {60, 26800}, {90, 4000}};
constexpr int kSaveCount = static_cast<int>(std::size(kSaves));

// Saves of one machine at each point of kSaves, the pads changing now and then so the
// program takes other paths.
std::vector<std::vector<uint8_t>> savesOf(int which) {
    std::vector<std::vector<uint8_t>> out;
    auto core = makeMachine(which);
    int done = 0;
    for (const auto& p : kSaves) {
        for (; done < p.frames; ++done) {
            core->setInput(0, (done / 8) % 2 ? 0x09 : 0x16);
            core->runFrame();
        }
        if (p.cycles) core->machine().runCPUCycles(p.cycles);
        out.push_back(*core->saveState());
    }
    return out;
}

struct Live {
    std::unique_ptr<NESCore> core;
    std::vector<uint8_t> good;  // what the machine is put back to after an accepted state
    std::vector<std::vector<uint8_t>> saves;
};

// The saves and the machine's state after three frames are kept in the fuzz cache
// (FuzzCache.hpp) for the program's next process: a machine loaded with that state is
// where the machine is after any accepted input.
Live& live(int which) {
    static Live machines[kMachines];
    Live& m = machines[which];
    if (!m.core) {
        m.core = makeMachine(which);
        const std::string entry = "machine-" + std::to_string(which);
        std::vector<int64_t> parameters{3};
        for (const auto& p : kSaves) parameters.insert(parameters.end(), {p.frames, p.cycles});
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache(entry, parameters, cached) && cached.size() == static_cast<size_t>(kSaveCount) + 1) {
            m.good = std::move(cached.back());
            cached.pop_back();
            m.saves = std::move(cached);
            std::vector<uint8_t> check;
            if (m.core->loadState(m.good) && m.core->saveStateInto(check) && check == m.good) return m;
            m.core = makeMachine(which);  // a cache of another build: from power on
        }
        for (int i = 0; i < 3; ++i) m.core->runFrame();
        m.good = *m.core->saveState();
        m.saves = savesOf(which);
        auto blocks = m.saves;
        blocks.push_back(m.good);
        vantile::testing::writeFuzzCache(entry, parameters, blocks);
    }
    return m;
}

enum Edit { overwrite = 0, flip = 1, cut = 2 };

// Starting inputs: each save with a few of its bytes rewritten as themselves at sixteen
// places across it, so mutations of the offset and the bytes start from states that load.
// The saves are the live machines' (played once per process).
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    for (int which = 0; which < kMachines; ++which) {
        const auto& saves = live(which).saves;
        for (int s = 0; s < kSaveCount; ++s) {
            const auto& save = saves[static_cast<size_t>(s)];
            for (int part = 0; part < 16; ++part) {
                const size_t offset = save.size() * static_cast<size_t>(part) / 16;
                const int again = part % 2 ? 0x10 : 0;
                std::vector<uint8_t> seed{static_cast<uint8_t>(which | overwrite << 2 | again), static_cast<uint8_t>(s),
                                          static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                          static_cast<uint8_t>(offset >> 16)};
                const size_t n = std::min<size_t>(8, save.size() - offset);
                seed.insert(seed.end(), save.begin() + static_cast<std::ptrdiff_t>(offset),
                            save.begin() + static_cast<std::ptrdiff_t>(offset + n));
                out.push_back(std::move(seed));
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each machine plays 90 frames for its saves: done here, outside the time limit of
    // the first input that picks it.
    for (int which = 0; which < kMachines; ++which) live(which);
    vantile::testing::writeFuzzSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    Live& m = live(data[0] % kMachines);
    NESCore& core = *m.core;
    const auto& save = m.saves[data[1] % kSaveCount];
    const size_t offset = (data[2] | data[3] << 8 | data[4] << 16) % (save.size() + 1);
    const uint8_t* patch = data + 5;
    const size_t patchSize = size - 5;

    // Buffers kept from input to input and filled with memcpy: under AddressSanitizer a
    // fresh allocation this large is a new mapping whose every page faults in.
    static std::vector<uint8_t> state, check;
    const auto kind = (data[0] >> 2) & 3;
    state.resize(kind == cut ? offset + patchSize : save.size());
    if (const size_t kept = kind == cut ? offset : save.size()) std::memcpy(state.data(), save.data(), kept);
    switch (kind) {
    case flip:
        for (size_t i = 0; i < patchSize && offset + i < state.size(); ++i) state[offset + i] ^= patch[i];
        break;
    case cut:
        if (patchSize) std::memcpy(state.data() + offset, patch, patchSize);
        break;
    default:
        for (size_t i = 0; i < patchSize && offset + i < state.size(); ++i) state[offset + i] = patch[i];
        break;
    }

    if (core.loadState(state)) {
        if (data[0] & 0x10) {
            if (!core.saveStateInto(check) || !core.loadState(check)) std::abort();  // what it saves must load
        }
        core.machine().runCPUCycles(1500);  // about thirteen scanlines
        if (!core.loadState(m.good)) std::abort();
    } else if (!core.saveStateInto(check) || check != m.good) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
