#pragma once
// What the Color Computer state fuzz programs share. A state holds the machine's 64 KB
// of RAM, which the fuzzer must not spend its inputs on: an input is the rest of a
// valid state, the RAM block put back from the good save before loading. Byte 0 picks
// one of two live cores (bit 0) and asks for frames after a good load (bit 1). A
// refused state must leave the core exactly as it was; an accepted one must save again
// into a state that loads.
#include "emukit/testing/FuzzCache.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/CoCoCore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::coco::fuzzing {

constexpr size_t ramSize = 65536;

struct Live {
    std::unique_ptr<CoCoCore> core;
    std::vector<uint8_t> good;
    size_t ramAt = 0;
};

// Takes the core's save as the good state and finds its RAM block in it.
inline void keepGoodState(Live& m) {
    m.good = *m.core->saveState();
    const auto& ram = m.core->machine().ram;
    auto at = std::search(m.good.begin(), m.good.end(), ram.begin(), ram.end());
    m.ramAt = static_cast<size_t>(at - m.good.begin());
}

// Makes a live core (`make`) and brings it to its good state: by `play`ing it there, or
// from the fuzz cache (FuzzCache.hpp) when the program's last process left the state
// there (a core loaded with it is where the core is after any accepted input).
template <typename Make, typename Play>
void start(Live& m, const std::string& entry, const std::vector<int64_t>& parameters, Make make, Play play) {
    m.core = make();
    std::vector<std::vector<uint8_t>> cached;
    if (vantile::testing::readFuzzCache(entry, parameters, cached) && cached.size() == 1) {
        std::vector<uint8_t> check;
        if (m.core->loadState(cached[0]) && m.core->saveStateInto(check) && check == cached[0]) {
            keepGoodState(m);
            return;
        }
        m.core = make();  // a cache of another build: from power on
    }
    play(*m.core);
    keepGoodState(m);
    vantile::testing::writeFuzzCache(entry, parameters, {m.good});
}

// Into storage kept from input to input: under AddressSanitizer a fresh buffer this
// large is a new mapping whose every page faults in.
inline const std::vector<uint8_t>& stateFrom(const Live& m, const uint8_t* data, size_t size) {
    static std::vector<uint8_t> state;
    state.assign(m.good.begin(), m.good.begin() + static_cast<long>(m.ramAt));
    const size_t head = std::min(size, m.ramAt);
    std::copy(data, data + head, state.begin());
    state.insert(state.end(), m.good.begin() + static_cast<long>(m.ramAt),
                 m.good.begin() + static_cast<long>(m.ramAt + ramSize));
    state.insert(state.end(), data + head, data + size);
    return state;
}

// `live(which)` makes each of the two cores on first use.
template <typename LiveOf>
void writeSeeds(LiveOf live) {
    vantile::testing::writeFuzzSeeds([&] {
        std::vector<std::vector<uint8_t>> seeds;
        for (int which = 0; which < 2; ++which) {
            Live& m = live(which);
            std::vector<uint8_t> seed = {static_cast<uint8_t>(which)};
            seed.insert(seed.end(), m.good.begin(), m.good.begin() + static_cast<long>(m.ramAt));
            seed.insert(seed.end(), m.good.begin() + static_cast<long>(m.ramAt + ramSize), m.good.end());
            seeds.push_back(seed);
        }
        return seeds;
    });
}

template <typename LiveOf>
int testOneInput(LiveOf live, const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Live& m = live(data[0] & 1);
    const auto& state = stateFrom(m, data + 1, size - 1);
    static std::vector<uint8_t> before, after;
    if (!m.core->saveStateInto(before)) __builtin_trap();
    if (m.core->loadState(state)) {
        if (data[0] & 2)
            for (int i = 0; i < 2; ++i) m.core->runFrame();
        if (!m.core->saveStateInto(after) || !m.core->loadState(after)) __builtin_trap();
        m.core->loadState(m.good);
    } else if (!m.core->saveStateInto(after) || after != before) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace vantile::coco::fuzzing
