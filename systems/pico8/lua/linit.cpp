// Opening the libraries: base first, then PICO-8, coroutine, table, string, debug and
// the persistence library. No package, io, os or math.
#include "systems/pico8/lua/lauxlib.hpp"

#include <cstring>

namespace vantile::p8::lua {

void luaL_openlibs(lua_State* L) {
    static const luaL_Reg loadedlibs[] = {{"_G", luaopen_base},         {"pico8", luaopen_pico8},
                                          {"coroutine", luaopen_coroutine}, {"table", luaopen_table},
                                          {"string", luaopen_string},   {"debug", luaopen_debug},
                                          {"stow", luaopen_stow},       {nullptr, nullptr}};
    for (const luaL_Reg* lib = loadedlibs; lib->func; lib++) {
        luaL_requiref(L, lib->name, lib->func, std::strcmp(lib->name, "pico8") != 0);
        lua_pop(L, 1);
    }
}

}  // namespace vantile::p8::lua
