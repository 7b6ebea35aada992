// Opening the libraries: base first, then PICO-8, coroutine, table, string, debug and
// the persistence library. No package, io, os or math.
#include "systems/pico8/lua/lauxlib.hpp"

namespace vantile::p8::lua {

void luaL_openlibs(lua_State* L) {
    // The PICO-8 functions go straight into the global table, which their opener returns,
    // so it is required as "_G" too.
    static const luaL_Reg loadedlibs[] = {{"_G", luaopen_base},         {"_G", luaopen_pico8},
                                          {"coroutine", luaopen_coroutine}, {"table", luaopen_table},
                                          {"string", luaopen_string},   {"debug", luaopen_debug},
                                          {"stow", luaopen_stow},       {nullptr, nullptr}};
    for (const luaL_Reg* lib = loadedlibs; lib->func; lib++) {
        luaL_requiref(L, lib->name, lib->func, 1);
        lua_pop(L, 1);
    }
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pop(L, 1);
}

}  // namespace vantile::p8::lua
