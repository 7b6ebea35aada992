// Save states with hostile fields, loaded into a core running the demo. The memory
// blocks come from a real state; the input replaces the fields around them. A refused
// state must leave the core's own state unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.hpp"
#include "emukit/testing/FuzzCache.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

using namespace vantile::apple2;

namespace {

// In the state: "Apple2" header and snapshot length (18), then the snapshot: fields up
// to the soft-switch page (44), the page and both RAM banks, then the paddle, video and
// Disk II fields and the first floppy's head fields (the timers' due cycles among them).
constexpr size_t kSnap = 18;
constexpr size_t kHead = kSnap + 44;
constexpr size_t kMiddle = kSnap + 131372;
constexpr size_t kMiddleSize = 570 + 160;

struct Live {
    std::unique_ptr<Apple2Core> core;
    std::vector<uint8_t> good;
};

Live& live() {
    static Live l;
    if (!l.core) {
        auto demo = fuzz::demoDisk();
        l.core = fuzz::makeCore({{"demo.dsk", demo, demo}});
        // The state after the frames is kept in the fuzz cache (FuzzCache.hpp) for the
        // program's next process: a core loaded with it is where the core is after any
        // accepted input.
        std::vector<std::vector<uint8_t>> cached;
        if (vantile::testing::readFuzzCache("core", {130}, cached) && cached.size() == 1) {
            std::vector<uint8_t> check;
            if (l.core->loadState(cached[0]) && l.core->saveStateInto(check) && check == cached[0]) {
                l.good = std::move(cached[0]);
                return l;
            }
            l.core = fuzz::makeCore({{"demo.dsk", demo, demo}});  // a cache of another build
        }
        for (int i = 0; i < 130; ++i) l.core->runFrame();
        l.good = *l.core->saveState();
        vantile::testing::writeFuzzCache("core", {130}, {l.good});
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        const auto& g = live().good;
        std::vector<uint8_t> seed(g.begin(), g.begin() + kHead);
        seed.insert(seed.end(), g.begin() + kMiddle, g.begin() + kMiddle + kMiddleSize);
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Live& l = live();
    // Buffers kept from input to input: under AddressSanitizer a fresh one this large is
    // a new mapping whose every page faults in. The state is the valid one but for the
    // head and the middle, which each input writes over the valid bytes: the memory
    // blocks between them are copied once.
    static std::vector<uint8_t> state, before, after;
    if (state.size() != l.good.size()) state = l.good;
    std::copy(l.good.begin(), l.good.begin() + kHead, state.begin());
    std::copy(l.good.begin() + kMiddle, l.good.begin() + kMiddle + kMiddleSize, state.begin() + kMiddle);
    const size_t head = std::min(size, kHead);
    std::copy(data, data + head, state.begin());
    if (size > kHead) {
        const size_t mid = std::min(size - kHead, kMiddleSize);
        std::copy(data + kHead, data + kHead + mid, state.begin() + kMiddle);
    }
    if (!l.core->saveStateInto(before)) std::abort();
    if (!l.core->loadState(state)) {
        if (!l.core->saveStateInto(after) || after != before) std::abort();
        return 0;
    }
    l.core->runFrame();
    if (!l.core->saveStateInto(after) || !l.core->loadState(after)) std::abort();
    l.core->loadState(l.good);
    return 0;
}
