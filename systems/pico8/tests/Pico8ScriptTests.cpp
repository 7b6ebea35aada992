// The cartridge language joined to the machine: the boot cartridge, the built-in
// functions as globals, the instruction budget and the interpreter's part of states.
#include "systems/pico8/Host.hpp"
#include "systems/pico8/LuaScript.hpp"
#include "systems/pico8/NativeDemo.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace vantile::p8;
using namespace vantile::p8::pico8;

namespace {

std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t hash(const std::vector<uint32_t>& p) {
    uint64_t v = 1469598103934665603ull;
    for (uint32_t w : p) v = (v ^ w) * 1099511628211ull;
    return v;
}

// A cartridge of the given program text, run by the interpreter.
struct Cart {
    pico8host* h = nullptr;
    explicit Cart(const std::string& code, bool real = true) {
        std::string text = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n" + code + "\n";
        pico8host_set_script_factory(real ? script_factory(make_lua_script) : script_factory([](vm& v) {
            return std::make_unique<native_demo>(v);
        }));
        h = pico8host_open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 7);
        pico8host_set_script_factory(nullptr);
    }
    Cart(const std::vector<uint8_t>& bytes, bool real) {
        pico8host_set_script_factory(real ? script_factory(make_lua_script) : script_factory([](vm& v) {
            return std::make_unique<native_demo>(v);
        }));
        h = pico8host_open(bytes.data(), bytes.size(), 7);
        pico8host_set_script_factory(nullptr);
    }
    ~Cart() { pico8host_close(h); }
    vm& m() { return *pico8host_machine(h); }
    int tick() { return pico8host_tick(h); }
    std::vector<uint32_t> picture() {
        std::vector<uint32_t> p(16384);
        pico8host_render(h, p.data());
        return p;
    }
    int32_t peek_num(uint16_t a) {
        return int32_t(uint32_t(m().ram[a]) | uint32_t(m().ram[a + 1]) << 8 | uint32_t(m().ram[a + 2]) << 16 |
                       uint32_t(m().ram[a + 3]) << 24);
    }
};

}  // namespace

TEST(Pico8Script, DemoUnderTheInterpreterDrawsWhatTheNativeProgramDraws) {
    auto bytes = file_bytes(VANTILE_PICO8_DEMO);
    Cart real(bytes, true), native(bytes, false);
    ASSERT_NE(real.h, nullptr);
    ASSERT_NE(native.h, nullptr);
    for (int f = 1; f <= 200; ++f) {
        uint32_t b = f > 100 && f < 150 ? 1 << 0 : f > 20 && f < 60 ? 1 << 3 : 0;
        pico8host_buttons(real.h, 0, b);
        pico8host_buttons(native.h, 0, b);
        ASSERT_EQ(real.tick(), 1) << "frame " << f;
        native.tick();
        if (f % 20 == 0) ASSERT_EQ(hash(real.picture()), hash(native.picture())) << "frame " << f;
    }
}
