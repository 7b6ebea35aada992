#pragma once
// What the Commodore core state fuzz programs share. A state holds the machine's RAM
// (64 KiB, 32 KiB on the PET) right after its head (tag, version, game CRC and processor state), which the
// fuzzer must not spend its inputs on: an input is the head and everything after the RAM,
// the RAM put back from a real state. A refused state must leave the core's own state
// byte for byte; an accepted one must still run a frame (one: under the sanitizers a
// frame costs as much as dozens of loads, and is most of an accepted input's time).
#include "emukit/testing/FuzzSeeds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantile::cbm::fuzzing {

constexpr size_t ramBytes = 65536;

// The state after 40 frames of a fresh core.
template <typename MakeCore>
std::vector<uint8_t> validState(MakeCore makeCore) {
    auto c = makeCore();
    for (int i = 0; i < 40; ++i) c->runFrame();
    return *c->saveState();
}

// The seed: a valid state without its RAM.
template <typename MakeCore>
void writeSeed(MakeCore makeCore, size_t headBytes, size_t ram = ramBytes) {
    vantile::testing::writeFuzzSeeds([&] {
        std::vector<uint8_t> valid = validState(makeCore);
        valid.erase(valid.begin() + static_cast<std::ptrdiff_t>(headBytes),
                    valid.begin() + static_cast<std::ptrdiff_t>(headBytes + ram));
        return std::vector<std::vector<uint8_t>>{valid};
    });
}

template <typename Core>
void loadOne(Core& core, const std::vector<uint8_t>& valid, size_t headBytes, const uint8_t* data, size_t size,
             size_t ram = ramBytes) {
    if (size < headBytes) return;
    // Buffers kept from input to input: a state reserves more than the 128 KiB past which
    // a fresh allocation under AddressSanitizer is a new mapping whose pages all fault in
    // (most of an input's time with one for the state and each save). The RAM in the
    // middle is the valid state's for every input: copied once.
    static std::vector<uint8_t> state, before, after;
    static const std::vector<uint8_t>* holds = nullptr;  // whose RAM `state` holds
    state.resize(headBytes + ram);
    if (holds != &valid) {
        std::copy_n(valid.begin() + static_cast<std::ptrdiff_t>(headBytes), ram,
                    state.begin() + static_cast<std::ptrdiff_t>(headBytes));
        holds = &valid;
    }
    std::memcpy(state.data(), data, headBytes);
    state.insert(state.end(), data + headBytes, data + size);
    if (!core.saveStateInto(before)) __builtin_trap();
    if (core.loadState(state)) {
        core.runFrame();
    } else if (!core.saveStateInto(after) || after != before) {
        __builtin_trap();
    }
}

// One input of a fuzz program. The core is made once and kept across inputs: a refused
// state must leave even a core that has taken hostile states and run frames on them as it
// was. A program fuzzes one kind of core, made by one function.
template <typename MakeCore>
void testOne(MakeCore makeCore, size_t headBytes, const uint8_t* data, size_t size, size_t ram = ramBytes) {
    static const std::vector<uint8_t> valid = validState(makeCore);
    static auto core = makeCore();
    loadOne(*core, valid, headBytes, data, size, ram);
}

}  // namespace vantile::cbm::fuzzing
