#pragma once
// The shape of the console-state fuzz programs: the input's bytes signed with the fuzz
// key as a state, seeded with the contents of states the demo saves itself.

#include "emukit/testing/FuzzSeeds.hpp"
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

// The input with its tag, so it passes the check and reaches the loader. Written over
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

// Sets the fuzz key and writes the seeds: the contents (tag cut off: the program signs
// them) of the states a freshly opened demo saves after 1 and 41 frames.
template <class Open>
void writeStateSeeds(Open open) {
    pico8host_set_state_key(key, sizeof key);
    testing::writeFuzzSeeds([&] {
        std::vector<std::vector<uint8_t>> seeds;
        pico8host* h = open();
        for (int frames : {1, 40}) {
            for (int i = 0; i < frames; ++i) pico8host_tick(h);
            uint8_t* buf = nullptr;
            size_t n = pico8host_save_state(h, &buf);
            seeds.emplace_back(buf, buf + n - state_tag_size);
            pico8host_free(buf);
        }
        pico8host_close(h);
        return seeds;
    });
}

}  // namespace vantile::p8::fuzz
