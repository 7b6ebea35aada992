// CDiCore::loadState on fuzzed states: the input replaces the bytes of a valid demo state
// after its memories and video decoder block (so header, ROM checksum, processor and
// memories stay valid and the fuzzer works on the devices, on-chip units, time line and
// sound path), with the picture kept from the valid state. A refused state must leave
// the core's own state unchanged; an accepted one runs a frame (when no event would
// fire thousands of times in it).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "emukit/CoreTypes.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/CDiCore.hpp"

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixture {
    std::unique_ptr<vantile::cdi::CDiCore> core;
    std::vector<uint8_t> state;
    std::vector<std::vector<uint8_t>> seeds;
    size_t middleStart = 0, middleEnd = 0;
    Fixture() {
        vantile::GameLocation::path = VANTILE_CDI_DEMO;
        vantile::CoreContext c;
        const auto rom = readFile(std::string(VANTILE_CDI_FIRMWARE) + "/cdi200.rom");
        c.loadBIOS = [rom](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            for (const auto& n : names)
                if (n == "cdi200.rom") return rom;
            return std::nullopt;
        };
        core = std::make_unique<vantile::cdi::CDiCore>("demo.cue", c);
        auto& m = core->machine();
        // Header (11 bytes) and checksum, then the processor, the memories and the video block.
        vantile::StateWriter head;
        m.cpu().saveState(head);
        for (const auto* mem : {&m.planeA, &m.planeB, &m.ram5, &m.dvcRAM1, &m.dvcRAM2}) head.raw(mem->data(), mem->size());
        m.video.save(head);
        middleStart = 15 + head.data.size();
        const size_t picture = size_t(768) * 560 * 4;
        for (int frames : {20, 20, 40}) {
            while (frames-- > 0) core->runFrame();
            auto s = *core->saveState();
            seeds.emplace_back(s.begin() + long(middleStart), s.end() - long(picture));
        }
        state = *core->saveState();
        middleEnd = state.size() - picture;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fixture plays 80 frames: built here, outside the time limit of the first input.
    fixture();
    vantile::testing::writeFuzzSeeds([] { return fixture().seeds; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& f = fixture();
    std::vector<uint8_t> s(f.state.begin(), f.state.begin() + long(f.middleStart));
    const size_t middle = f.middleEnd - f.middleStart;
    s.insert(s.end(), data, data + std::min(size, middle + 64));
    if (size <= middle) s.insert(s.end(), f.state.begin() + long(f.middleStart + size), f.state.end());
    const auto before = *f.core->saveState();
    if (!f.core->loadState(s)) {
        if (*f.core->saveState() != before) std::abort();
        int16_t sample[2];
        if (f.core->readAudio(sample, 1) != 0) std::abort();
    } else {
        // A frame on the loaded state, unless a period would fire thousands of times in
        // it (one cycle is valid but slow under the sanitizers).
        bool quick = true;
        for (const auto& p : f.core->machine().scheduler.period)
            if (p != vantile::cdi::AttoTime::zero() && p < vantile::cdi::AttoTime::fromCycles(700)) quick = false;
        if (quick) f.core->runFrame();
        if (!f.core->loadState(f.state)) std::abort();
    }
    return 0;
}
