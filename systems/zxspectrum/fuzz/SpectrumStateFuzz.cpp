// Save states with hostile values, loaded into cores built once per process (the demo
// tape on the 48K part way through its loading, the demo snapshot on the 128K). The
// raw RAM and picture blocks of a state are kept from a valid save: an input is the
// rest of a state, byte 0 choosing the machine and whether to run a frame. A refused
// state must leave the core exactly as it was; an accepted one must save again into a
// state that loads.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/zxspectrum/SpectrumCore.hpp"
#include "systems/zxspectrum/programs/Programs.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace vantile;
using namespace vantile::zx;

namespace {

// Where the raw blocks lie in a state: the header (18), CRC (4), model (8) and the
// processor (47) come first, then the RAM; 42 bytes of machine fields and 21 of the
// video's come before its pixels.
constexpr size_t ramAt = 18 + 4 + 8 + 47;
constexpr size_t ramSize = 131072;
constexpr size_t betweenSize = 42 + 21;
constexpr size_t pixelsSize = 352 * 288 * 4;

struct Live {
    std::unique_ptr<SpectrumCore> core;
    std::vector<uint8_t> good;
};

Live& live(int which) {
    static Live machines[2];
    Live& m = machines[which];
    if (!m.core) {
        if (which == 0) {
            m.core = std::make_unique<SpectrumCore>(programs::demoTap(), "vantile-demo.tap", programs::zx48(),
                                                    std::nullopt);
            m.core->setTapeTraps(false);
            m.core->setFastForwardLimit(2);
            for (int f = 0; f < 120; ++f) m.core->runFrame();
        } else {
            m.core = std::make_unique<SpectrumCore>(programs::demoZ80(), "vantile-demo.z80", programs::zx48(),
                                                    programs::zx128());
            for (int f = 0; f < 30; ++f) m.core->runFrame();
        }
        m.core->saveStateInto(m.good);
    }
    return m;
}

// The state without its raw blocks.
std::vector<uint8_t> strip(const std::vector<uint8_t>& state) {
    std::vector<uint8_t> out(state.begin(), state.begin() + ramAt);
    const size_t between = ramAt + ramSize;
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between),
               state.begin() + static_cast<std::ptrdiff_t>(between + betweenSize));
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between + betweenSize + pixelsSize), state.end());
    return out;
}

// An input's fields put back around the raw blocks of a valid state.
void dress(const std::vector<uint8_t>& good, const uint8_t* fields, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    const size_t first = std::min(size, ramAt);
    out.insert(out.end(), fields, fields + first);
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(ramAt),
               good.begin() + static_cast<std::ptrdiff_t>(ramAt + ramSize));
    const size_t second = std::min(size - first, betweenSize);
    out.insert(out.end(), fields + first, fields + first + second);
    const size_t pixelsAt = ramAt + ramSize + betweenSize;
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(pixelsAt),
               good.begin() + static_cast<std::ptrdiff_t>(pixelsAt + pixelsSize));
    out.insert(out.end(), fields + first + second, fields + size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (int which = 0; which < 2; ++which) {
            auto fields = strip(live(which).good);
            for (uint8_t run : {0, 0x80}) {
                std::vector<uint8_t> seed{static_cast<uint8_t>(which | run)};
                seed.insert(seed.end(), fields.begin(), fields.end());
                seeds.push_back(std::move(seed));
            }
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Live& m = live(data[0] & 1);
    static std::vector<uint8_t> state, check;
    dress(m.good, data + 1, size - 1, state);
    if (m.core->loadState(state)) {
        if (!m.core->saveStateInto(check) || !m.core->loadState(check)) std::abort();
        if (data[0] & 0x80) m.core->runFrame();
        if (!m.core->loadState(m.good)) std::abort();
    } else if (!m.core->saveStateInto(check) || check != m.good) {
        std::abort();
    }
    return 0;
}
