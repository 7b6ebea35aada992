#pragma once
// What the CPC and GX4000 state fuzz programs share. Their states hold 128 KB of RAM
// and the Gate Array's finished picture, which the fuzzer must not spend its inputs
// on: an input is the rest of a valid state with both blocks cut out, put back from
// the good save before loading. Byte 0 bit 7 asks for a frame after a good load. A
// refused state must leave the core exactly as it was; an accepted one must save
// again into a state that loads.
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vantile::cpc::fuzzing {

// Where the blocks lie: the header and processor come before the RAM; the machine's
// fields and the Gate Array's come between it and the picture.
struct StateLayout {
    size_t ramAt;
    size_t ramSize = 131072;
    size_t betweenSize = 37 + 98;
    size_t pixelsSize = 768 * 272 * 4;
};

inline std::vector<uint8_t> strip(const StateLayout& l, const std::vector<uint8_t>& state) {
    std::vector<uint8_t> out(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(l.ramAt));
    const size_t between = l.ramAt + l.ramSize;
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between),
               state.begin() + static_cast<std::ptrdiff_t>(between + l.betweenSize));
    out.insert(out.end(), state.begin() + static_cast<std::ptrdiff_t>(between + l.betweenSize + l.pixelsSize),
               state.end());
    return out;
}

inline void dress(const StateLayout& l, const std::vector<uint8_t>& good, const uint8_t* fields, size_t size,
                  std::vector<uint8_t>& out) {
    out.clear();
    const size_t first = std::min(size, l.ramAt);
    out.insert(out.end(), fields, fields + first);
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(l.ramAt),
               good.begin() + static_cast<std::ptrdiff_t>(l.ramAt + l.ramSize));
    const size_t second = std::min(size - first, l.betweenSize);
    out.insert(out.end(), fields + first, fields + first + second);
    const size_t pixelsAt = l.ramAt + l.ramSize + l.betweenSize;
    out.insert(out.end(), good.begin() + static_cast<std::ptrdiff_t>(pixelsAt),
               good.begin() + static_cast<std::ptrdiff_t>(pixelsAt + l.pixelsSize));
    out.insert(out.end(), fields + first + second, fields + size);
}

// Seeds: the good save's fields, with and without a frame after loading. `good` makes
// the core only when seeds are asked for.
template <typename Good>
void writeSeeds(const StateLayout& l, Good good) {
    vantile::testing::writeFuzzSeeds([&] {
        auto fields = strip(l, good());
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t run : {0, 0x80}) {
            std::vector<uint8_t> seed{run};
            seed.insert(seed.end(), fields.begin(), fields.end());
            seeds.push_back(std::move(seed));
        }
        return seeds;
    });
}

template <typename Core>
void testOne(const StateLayout& l, Core& core, const std::vector<uint8_t>& good, const uint8_t* data, size_t size) {
    if (size < 1) return;
    // Buffers kept from input to input: under AddressSanitizer a fresh one of a whole
    // state is a new mapping whose every page faults in.
    static std::vector<uint8_t> state, again;
    dress(l, good, data + 1, size - 1, state);
    if (core.loadState(state)) {
        if (!core.saveStateInto(again) || !core.loadState(again)) std::abort();
        if (data[0] & 0x80) core.runFrame();
        if (!core.loadState(good)) std::abort();
    } else if (!core.saveStateInto(again) || again != good) {
        std::abort();
    }
}

}  // namespace vantile::cpc::fuzzing
