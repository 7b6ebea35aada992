// Whole-core save states: the raw memories (main memory, SRAM and the video block)
// come from a real state of the stand-in firmware running; the fuzzer supplies the
// processor block (after a u16 length) and everything after the video. A state that
// loads is run for two frames and saved again.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/x68000/X68000Core.hpp"

#include <fstream>
#include <iterator>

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
        for (int i = 0; i < 30; ++i) made->runFrame();
        return made;
    }();
    return *c;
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
std::vector<uint8_t> input(const Parts& p) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(p.cpu.size()), static_cast<uint8_t>(p.cpu.size() >> 8)};
    out.insert(out.end(), p.cpu.begin(), p.cpu.end());
    out.insert(out.end(), p.tail.begin(), p.tail.end());
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        auto& c = core();
        std::vector<std::vector<uint8_t>> seeds = {input(split(*c.saveState(), c.machine()))};
        c.runFrame();
        seeds.push_back(input(split(*c.saveState(), c.machine())));
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 200'000) return 0;
    auto& c = core();
    static const Parts base = split(*c.saveState(), c.machine());
    const size_t cpu = data[0] | size_t{data[1]} << 8;
    if (cpu > size - 2) return 0;
    std::vector<uint8_t> state = base.head;
    state.insert(state.end(), data + 2, data + 2 + cpu);
    state.insert(state.end(), base.memories.begin(), base.memories.end());
    state.insert(state.end(), data + 2 + cpu, data + size);
    if (!c.loadState(state)) return 0;
    c.runFrame();
    c.runFrame();
    c.saveState();
    return 0;
}
