// The persistence library's interface. Writing and reading streams is not built yet:
// both functions refuse with a clear error so a save state fails instead of lying.
#include "systems/pico8/lua/lauxlib.hpp"

namespace vantile::p8::lua {

namespace {
int stow_persist(lua_State* L) { return luaL_error(L, "persistence is not available"); }
int stow_unpersist(lua_State* L) { return luaL_error(L, "persistence is not available"); }
int stow_settings(lua_State* L) { return luaL_error(L, "persistence is not available"); }
const luaL_Reg stowlib[] = {{"persist", stow_persist}, {"unpersist", stow_unpersist}, {"settings", stow_settings},
                            {nullptr, nullptr}};
}  // namespace

int luaopen_stow(lua_State* L) {
    luaL_newlib(L, stowlib);
    return 1;
}

}  // namespace vantile::p8::lua
