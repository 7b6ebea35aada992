// Save states with hostile values: the input patches a real state of the demo near the
// machine's fields, the picture unit's registers or the sound unit's block. An accepted
// state must keep the machine runnable; a refused one must leave it as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_SNES_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t find(const std::vector<uint8_t>& haystack, const std::string& needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? 0 : static_cast<size_t>(it - haystack.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SNESCore* core = [] {
        auto* c = new SNESCore(demo(), "fuzz.sfc");
        for (int i = 0; i < 40; ++i) c->runFrame();
        return c;
    }();
    static const std::vector<uint8_t> good = *core->saveState();
    static const size_t apuBlock = find(good, "SNESAPU") - 4;
    static const size_t anchors[4] = {0, 12 + 8 + 4 + 21 + 131072 + 8, apuBlock - 2 * 978944 - 512 - 700, apuBlock};
    if (size < 4) return 0;
    std::vector<uint8_t> state = good;
    uint16_t offset;
    std::memcpy(&offset, data, 2);
    size_t at = std::min(anchors[data[2] & 3] + (offset % 1200), state.size() - 1);
    const size_t n = std::min(size - 4, state.size() - at);
    std::memcpy(state.data() + at, data + 4, n);
    if (data[3] & 1) state.resize(at + n);

    if (core->loadState(state)) {
        core->runFrame();
        core->runFrame();
        if (!core->loadState(good)) std::abort();
    } else if (*core->saveState() != good) {
        std::abort();  // a refused state changed the machine
    }
    return 0;
}
