// Console states with a valid tag over arbitrary contents, loaded into a machine whose
// program runs in the interpreter, so the stream reaches the interpreter's unpersist:
// the loader refuses them whole or takes them (loading only: no frame runs after it,
// a signed state being trusted). Seeded with real states of the demo.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/Host.hpp"
#include "systems/pico8/LuaScript.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <iterator>

namespace {
const uint8_t key[] = {'f', 'u', 'z', 'z'};

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_PICO8_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pico8host* open_demo() {
    static std::vector<uint8_t> d = demo();
    vantile::p8::pico8host_set_script_factory(vantile::p8::pico8::make_lua_script);
    return pico8host_open(d.data(), d.size(), 5);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::p8::pico8host_set_state_key(key, sizeof key);
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        pico8host* h = open_demo();
        for (int frames : {1, 40}) {
            for (int i = 0; i < frames; ++i) pico8host_tick(h);
            uint8_t* buf = nullptr;
            size_t n = pico8host_save_state(h, &buf);
            // Seeds carry the contents only; the target signs them.
            seeds.emplace_back(buf, buf + n - vantile::p8::state_tag_size);
            pico8host_free(buf);
        }
        pico8host_close(h);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pico8host* h = open_demo();
    std::vector<uint8_t> state(data, data + size);
    uint8_t mac[32];
    unsigned len = 0;
    HMAC(EVP_sha256(), key, sizeof key, state.data(), state.size(), mac, &len);
    state.insert(state.end(), mac, mac + 32);
    pico8host_load_state(h, state.data(), state.size());
    return 0;
}
