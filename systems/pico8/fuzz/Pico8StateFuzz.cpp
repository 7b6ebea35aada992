// Console states with a valid tag over arbitrary contents: the loader refuses them
// whole or leaves a machine whose sound and picture run. Seeded with real states.
#include "systems/pico8/fuzz/SignedStates.hpp"

namespace {
pico8host* open_demo() {
    static std::vector<uint8_t> d = vantile::p8::fuzz::demoCartridge();
    return pico8host_open(d.data(), d.size(), 5);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::p8::fuzz::writeStateSeeds([] {
        pico8host* h = open_demo();
        vantile::p8::pico8host_machine(h)->api_music(0, 0, 0);
        return h;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pico8host* h = open_demo();
    const auto& state = vantile::p8::fuzz::signedState(data, size);
    if (pico8host_load_state(h, state.data(), state.size())) {
        int16_t samples[400];
        vantile::p8::pico8host_machine(h)->get_audio(samples, 400);
    }
    return 0;
}
