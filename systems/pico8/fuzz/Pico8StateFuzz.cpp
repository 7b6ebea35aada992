// Console states with a valid tag over damaged contents (SignedStates.hpp): the loader
// refuses them whole or leaves a machine whose sound and picture run.
#include "systems/pico8/fuzz/SignedStates.hpp"

namespace {
pico8host* open_demo() {
    static std::vector<uint8_t> d = vantile::p8::fuzz::demoCartridge();
    return pico8host_open(d.data(), d.size(), 5);
}

// The seeds' machine: the demo with its music playing.
pico8host* open_playing() {
    pico8host* h = open_demo();
    vantile::p8::pico8host_machine(h)->api_music(0, 0, 0);
    return h;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::p8::fuzz::writeStateSeeds(open_playing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pico8host* h = open_demo();
    const std::vector<uint8_t>* state = vantile::p8::fuzz::stateOf(open_playing, data, size);
    if (state && pico8host_load_state(h, state->data(), state->size())) {
        int16_t samples[400];
        vantile::p8::pico8host_machine(h)->get_audio(samples, 400);
    }
    return 0;
}
