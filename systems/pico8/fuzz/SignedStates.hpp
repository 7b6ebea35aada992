#pragma once
// The shape of the console-state fuzz programs: a state signed with the fuzz key, so it
// passes the check and reaches the loader whole. A state is 168 KB, too large for the
// fuzzer to mutate usefully or quickly (libFuzzer copies and hashes every input, and a
// fresh buffer past 128 KiB under AddressSanitizer is a new mapping whose pages all
// fault in), so an input is a small edit (StateEdit) of one of the contents of two states
// the demo saves itself, byte 1 choosing which; edit kind 3 takes the rest of the input
// as the whole contents instead.

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/pico8/Host.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantile::p8::fuzz {

inline const uint8_t key[] = {'f', 'u', 'z', 'z'};

inline std::vector<uint8_t> demoCartridge() {
    std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The contents with their tag, so they pass the check and reach the loader. Written over
// storage kept from input to input: a state is hundreds of kilobytes, and a fresh buffer
// past 128 KiB under AddressSanitizer is a new mapping whose every page faults in.
inline const std::vector<uint8_t>& signedState(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> state;
    state.resize(size + 32);
    if (size) std::memcpy(state.data(), data, size);
    unsigned length = 0;
    HMAC(EVP_sha256(), key, sizeof key, state.data(), size, state.data() + size, &length);
    return state;
}

// The contents (tag cut off: the program signs them) of the states a freshly opened
// demo saves after 1 and 41 frames, taken once a process; the fuzz key set first.
inline const std::vector<std::vector<uint8_t>>& demoStates(pico8host* (*open)()) {
    static const std::vector<std::vector<uint8_t>> states = [open] {
        pico8host_set_state_key(key, sizeof key);
        std::vector<std::vector<uint8_t>> out;
        pico8host* h = open();
        for (int frames : {1, 40}) {
            for (int i = 0; i < frames; ++i) pico8host_tick(h);
            uint8_t* buf = nullptr;
            size_t n = pico8host_save_state(h, &buf);
            out.emplace_back(buf, buf + n - state_tag_size);
            pico8host_free(buf);
        }
        pico8host_close(h);
        return out;
    }();
    return states;
}

// The signed state of an input (see above), or none for one shorter than an edit's head.
inline const std::vector<uint8_t>* stateOf(pico8host* (*open)(), const uint8_t* data, size_t size) {
    if (size < testing::StateEdit::header) return nullptr;
    const auto& states = demoStates(open);
    static testing::StateEdit edit;
    const auto& contents = edit.of(states[data[1] % states.size()], data, size);
    return &signedState(contents.data(), contents.size());
}

// Writes the seeds: each state with a few of its bytes rewritten as themselves at four
// places across it, so mutations of the offset and the bytes start from states that load.
inline void writeStateSeeds(pico8host* (*open)()) {
    testing::writeFuzzSeeds([&] {
        const auto& states = demoStates(open);
        std::vector<std::vector<uint8_t>> seeds;
        for (size_t s = 0; s < states.size(); ++s)
            for (size_t part = 0; part < 4; ++part)
                seeds.push_back(testing::StateEdit::seed(0, uint8_t(s), states[s], states[s].size() * part / 4));
        return seeds;
    });
    demoStates(open);  // the key set even where no seeds are asked for
}

}  // namespace vantile::p8::fuzz
