// Whole-core save states: the raw memories (main memory, SRAM and the video block)
// come from a real state of the stand-in firmware running; the fuzzer supplies the
// processor block (after a u16 length) and everything after the video, after byte 0:
// bits 0-1 the frames a state that loads is run for (0-2: a frame under the sanitizers
// costs as much as many loads, so the fuzzer chooses which inputs pay for it), bit 2
// whether it is then saved again (a save is megabytes, as much as a load). The core is
// then put back to the real state, so every input starts from it.
#include "emukit/testing/FuzzCache.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68kCore.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace vantile;
using namespace vantile::x68k;

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

X68kCore& core() {
    static std::unique_ptr<X68kCore> c = [] {
        X68kSettings::fixedTime = 1700000000;
        CoreContext context;
        context.system = BuiltInSystem::x68000;
        context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            if (names.empty()) return std::nullopt;
            return readFile(std::string(VANTILE_X68K_FIRMWARE) + "/" + names[0]);
        };
        auto made = std::make_unique<X68kCore>(std::vector<uint8_t>(1261568, 0), "game.xdf", context);
        // The state after the frames is kept in the fuzz cache (FuzzCache.hpp) for the
        // program's next process.
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache("core", {30}, cached) && cached.size() == 1) {
            std::vector<uint8_t> check;
            if (made->loadState(cached[0]) && made->saveStateInto(check) && check == cached[0]) return made;
            made = std::make_unique<X68kCore>(std::vector<uint8_t>(1261568, 0), "game.xdf", context);
        }
        for (int i = 0; i < 30; ++i) made->runFrame();
        vantile::testing::writeFuzzCache("core", {30}, {*made->saveState()});
        return made;
    }();
    return *c;
}

// The real state every input starts from.
const std::vector<uint8_t>& good() {
    static const std::vector<uint8_t> s = *core().saveState();
    return s;
}

struct Parts {
    std::vector<uint8_t> head, cpu, memories, tail;
};
Parts split(const std::vector<uint8_t>& state, X68kMachine& m) {
    StateWriter c(0), v(0);
    m.cpu().saveState(c);
    m.video.saveState(v);
    const size_t head = 14 + 4, cpu = c.data.size();
    const size_t memories = m.ram.size() + 4 + m.sram.size() + v.data.size();
    auto at = [&](size_t o) { return state.begin() + static_cast<ptrdiff_t>(o); };
    return {{state.begin(), at(head)}, {at(head), at(head + cpu)}, {at(head + cpu), at(head + cpu + memories)},
            {at(head + cpu + memories), state.end()}};
}
std::vector<uint8_t> input(uint8_t frames, const Parts& p) {
    std::vector<uint8_t> out = {frames, static_cast<uint8_t>(p.cpu.size()), static_cast<uint8_t>(p.cpu.size() >> 8)};
    out.insert(out.end(), p.cpu.begin(), p.cpu.end());
    out.insert(out.end(), p.tail.begin(), p.tail.end());
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto& c = core();
        const auto now = split(good(), c.machine());
        std::vector<std::vector<uint8_t>> seeds = {input(0, now), input(4 | 2, now)};
        c.runFrame();
        seeds.push_back(input(4 | 2, split(*c.saveState(), c.machine())));
        if (!c.loadState(good())) std::abort();
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 200'000) return 0;
    auto& c = core();
    static const Parts base = split(good(), c.machine());
    const int frames = std::min(data[0] & 3, 2);
    const bool saveAgain = data[0] & 4;
    ++data, --size;
    const size_t cpu = data[0] | size_t{data[1]} << 8;
    if (cpu > size - 2) return 0;
    // Kept: fresh buffers of megabytes are new mappings under ASan. The real memories
    // are copied in only when the processor block's length moves them; the state is
    // otherwise the last one with this input's blocks written over it.
    static std::vector<uint8_t> state, saved;
    static size_t placedCpu = SIZE_MAX;
    const size_t head = base.head.size(), memories = base.memories.size(), tail = size - 2 - cpu;
    if (cpu != placedCpu) {
        state.resize(head + cpu + memories);
        std::memcpy(state.data(), base.head.data(), head);
        std::memcpy(state.data() + head + cpu, base.memories.data(), memories);
        placedCpu = cpu;
    }
    state.resize(head + cpu + memories + tail);
    if (cpu) std::memcpy(state.data() + head, data + 2, cpu);
    if (tail) std::memcpy(state.data() + head + cpu + memories, data + 2 + cpu, tail);
    if (!c.loadState(state)) return 0;
    for (int f = 0; f < frames; ++f) c.runFrame();
    if (saveAgain) c.saveStateInto(saved);
    if (!c.loadState(good())) std::abort();
    return 0;
}
