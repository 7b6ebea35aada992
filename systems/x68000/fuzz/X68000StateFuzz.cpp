// Whole-core save states: the raw memories (main memory, SRAM and the video block)
// come from a real state of the stand-in firmware running; the fuzzer supplies the
// processor block (after a u16 length) and everything after the video, after byte 0,
// the frames a state that loads is run for (0-2: a frame under the sanitizers costs as
// much as many loads, so the fuzzer chooses which inputs pay for it) before it is saved
// again. The core is then put back to the real state, so every input starts from it.
#include "emukit/testing/FuzzCache.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68000Core.hpp"

#include <algorithm>
#include <cstdlib>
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

X68000Core& core() {
    static std::unique_ptr<X68000Core> c = [] {
        X68kSettings::fixedTime = 1700000000;
        CoreContext context;
        context.system = BuiltInSystem::x68000;
        context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            if (names.empty()) return std::nullopt;
            return readFile(std::string(VANTILE_X68K_FIRMWARE) + "/" + names[0]);
        };
        auto made = std::make_unique<X68000Core>(std::vector<uint8_t>(1261568, 0), "game.xdf", context);
        // The state after the frames is kept in the fuzz cache (FuzzCache.hpp) for the
        // program's next process.
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache("core", {30}, cached) && cached.size() == 1) {
            std::vector<uint8_t> check;
            if (made->loadState(cached[0]) && made->saveStateInto(check) && check == cached[0]) return made;
            made = std::make_unique<X68000Core>(std::vector<uint8_t>(1261568, 0), "game.xdf", context);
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
        std::vector<std::vector<uint8_t>> seeds = {input(0, now), input(2, now)};
        c.runFrame();
        seeds.push_back(input(2, split(*c.saveState(), c.machine())));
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
    ++data, --size;
    const size_t cpu = data[0] | size_t{data[1]} << 8;
    if (cpu > size - 2) return 0;
    static std::vector<uint8_t> state, saved;  // kept: fresh buffers of megabytes are new mappings under ASan
    state = base.head;
    state.insert(state.end(), data + 2, data + 2 + cpu);
    state.insert(state.end(), base.memories.begin(), base.memories.end());
    state.insert(state.end(), data + 2 + cpu, data + size);
    if (!c.loadState(state)) return 0;
    for (int f = 0; f < frames; ++f) c.runFrame();
    c.saveStateInto(saved);
    if (!c.loadState(good())) std::abort();
    return 0;
}
