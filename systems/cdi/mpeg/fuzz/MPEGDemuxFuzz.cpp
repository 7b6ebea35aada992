// The demultiplexer on hostile streams and states: the first byte picks the stream id,
// the next decides whether a saved state is loaded from the following 67 bytes. The
// payload flag must never stay set without a packet length counting down, and a refused
// state must leave the demultiplexer as it was.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/mpeg/MPEGDemux.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

constexpr size_t stateSize = 67;

std::vector<uint8_t> saved(const MPEGDemux& d) {
    StateWriter w;
    d.save(w);
    return w.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/system.mpg", std::ios::binary);
        const std::vector<uint8_t> system{std::istreambuf_iterator<char>(in), {}};
        std::vector<uint8_t> plain = {0xC0, 0};
        plain.insert(plain.end(), system.begin(), system.end());
        // Stopped inside the first video packet, then the rest of the stream.
        MPEGDemux d;
        for (size_t i = 0; i < 40 && i < system.size(); ++i) d.byte(system[i], 0xE0);
        std::vector<uint8_t> resumed = {0xE0, 1};
        const auto state = saved(d);
        resumed.insert(resumed.end(), state.begin(), state.end());
        if (system.size() > 40) resumed.insert(resumed.end(), system.begin() + 40, system.end());
        return std::vector<std::vector<uint8_t>>{plain, resumed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t stream = data[0];
    MPEGDemux d;
    size_t at = 2;
    if (data[1] & 1) {
        if (size < 2 + stateSize) return 0;
        d.pts = 5;
        const auto before = saved(d);
        StateReader r(data + 2, stateSize);
        if (!d.load(r) && saved(d) != before) __builtin_trap();
        at += stateSize;
    }
    for (; at < size; ++at) {
        d.byte(data[at], stream);
        if (d.packetBody && !d.lengthDecreasing) __builtin_trap();
        if (d.pts < 0 || d.dts < 0 || d.scr < 0 || d.pts >= (int64_t(1) << 33)) __builtin_trap();
    }
    return 0;
}
