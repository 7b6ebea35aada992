// string.find/match/gsub/gmatch and string.format with arbitrary patterns, subjects and
// formats: the first byte splits the input into pattern and subject.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/pico8/lua/lauxlib.hpp"

#include <string>

using namespace vantile::p8::lua;

// Drives the Lua string library with patterns, subjects and format strings cut from one input.
// Each input gets a new interpreter, which runs a fixed Lua program on the two pieces and is then
// closed, so nothing carries over between inputs. The calls in that program sit inside pcall, so
// an error from one does not keep the next from running.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::string> src = {std::string("\x05") + "(%w+)key = value", std::string("\x03") + "%b()(a(b)c)",
                                        std::string("\x06") + "%5.2fx", std::string("\x04") + "[^%s]hello world",
                                        std::string("\x07") + "%f[%a]%d THE (quick) fox"};
        std::vector<std::vector<uint8_t>> seeds;
        for (auto& s : src) seeds.emplace_back(s.begin(), s.end());
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    size_t n = size - 1;
    // The first byte can ask for more than there is: 200 followed by 9 bytes gives a 9-byte
    // pattern and an empty subject.
    if (split > n) split = n;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    static const char* prog =
        "local p, s = ... "
        "pcall(string.find, s, p) pcall(string.match, s, p) pcall(string.gsub, s, p, '%0%0') "
        "pcall(string.gsub, s, p, function(...) return ... end) "
        "pcall(function() for a, b in string.gmatch(s, p) do end end) "
        "pcall(string.format, p, s, 1, 2.5, s) pcall(string.format, p, 3) pcall(string.rep, s, 3, p)";
    if (luaL_loadstring(L, prog) == LUA_OK) {
        lua_pushlstring(L, rest, split);
        lua_pushlstring(L, rest + split, n - split);
        // The count hook raises an error after 100000 VM instructions, which ends an endless loop.
        lua_sethook(L, [](lua_State* L, lua_Debug*) { luaL_error(L, "budget"); }, LUA_MASKCOUNT, 100000);
        lua_pcall(L, 2, 0, 0);
    }
    lua_close(L);
    return 0;
}
