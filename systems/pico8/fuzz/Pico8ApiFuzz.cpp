// The built-in functions with arbitrary arguments: each input is a list of calls, a
// function chosen by one byte and up to ten arguments of any kind.
#include "systems/pico8/Api.hpp"

#include <cstring>

using namespace vantile::p8;
using namespace vantile::p8::pico8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The machine is built and loaded once and kept between inputs; api_init_ram is what runs anew
    // for each one.
    static vm m;
    static bool started = false;
    if (!started) {
        const std::string t = "pico-8 cartridge\nversion 8\n__lua__\n";
        m.load(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        started = true;
    }
    m.api_init_ram();
    const auto& api = api::exported_api();
    size_t i = 0;
    // Past the end this yields 0, so a call cut short still gets its arguments. Each turn of the
    // loop takes at least one byte, so it ends.
    auto byte = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        auto& [name, fn] = api[byte() % api.size()];
        if (name == "run" || name == "extcmd") continue;
        bindings::args a;
        int count = byte() % 11;
        for (int k = 0; k < count; ++k) {
            uint8_t kind = byte();
            uint32_t raw = uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24;
            switch (kind % 5) {
            case 0: a.push_back(value::of_nil()); break;
            case 1: a.push_back(value::of_bool(raw & 1)); break;
            // The text is copied from the input without advancing `i`, so the same bytes are also
            // read as later arguments and calls.
            case 2: a.push_back(value::of_str(std::string(reinterpret_cast<const char*>(data + std::min(i, size)),
                                                           std::min<size_t>(raw % 40, size - std::min(i, size))))); break;
            // Kinds 3 and 4 both land here, making numbers twice as likely.
            default: a.push_back(value::of_num(int32_t(raw))); break;
            }
        }
        try {
            // An api_error is an expected outcome; any other exception escapes.
            fn(m, a);
        } catch (const bindings::api_error&) {
        }
        int16_t s[64];
        // Audio is rendered after each call, so the sound code runs on whatever that call left
        // behind.
        m.get_audio(s, 64);
    }
    return 0;
}
