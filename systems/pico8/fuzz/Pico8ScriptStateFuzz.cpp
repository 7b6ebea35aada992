// Console states with a valid tag over damaged contents, loaded into a machine whose
// program runs in the interpreter, so the stream reaches the interpreter's unpersist:
// the loader refuses them whole or takes them (loading only: no frame runs after it,
// a signed state being trusted). The states are edits of the demo's own
// (SignedStates.hpp).
#include "systems/pico8/LuaScript.hpp"
#include "systems/pico8/fuzz/SignedStates.hpp"

namespace {
pico8host* open_demo() {
    static std::vector<uint8_t> d = vantile::p8::fuzz::demoCartridge();
    vantile::p8::pico8host_set_script_factory(vantile::p8::pico8::make_lua_script);
    return pico8host_open(d.data(), d.size(), 5);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::p8::fuzz::writeStateSeeds(open_demo);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pico8host* h = open_demo();
    const std::vector<uint8_t>* state = vantile::p8::fuzz::stateOf(open_demo, data, size);
    if (!state) return 0;
    pico8host_load_state(h, state->data(), state->size());
    // A full collection (what stat(0) runs) frees what the load let go: left to the
    // collector's own pace, an input's allocations and frees rarely match, and each
    // mismatch sends the fuzzer through a leak scan of the whole heap.
    vantile::p8::pico8host_machine(h)->api_stat(0);
    return 0;
}
