// Sound objects: 16-bit samples and a loop flag.
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/gwlua.hpp"

#include <lua.hpp>

namespace vantile::gw {

namespace {

struct gwlua_sound {
    rl_sound* samples;
    int loop;
};

// Keys are recognised by their gwlua_djb2 hash, not by comparing strings.
constexpr uint32_t kLoop = 0x7C9A2F5F, kData = 0x7c95915f;

// Relies on the Lua state having been created with a gwlua_state as its allocator's user data.
rl_layer& layerOf(lua_State* L) {
    void* ud;
    lua_getallocf(L, &ud);
    return static_cast<gwlua_state*>(ud)->host->rl;
}

// Scripts can set fields but not read them: every lookup raises an error.
int l_sound_index(lua_State* L) { return luaL_error(L, "%s not found in sound", luaL_checkstring(L, 2)); }

int l_sound_newindex(lua_State* L) {
    auto* self = static_cast<gwlua_sound*>(luaL_checkudata(L, 1, "sound"));
    const char* key = luaL_checkstring(L, 2);
    switch (gwlua_djb2(key)) {
    case kLoop: self->loop = lua_toboolean(L, 3); return 0;
    case kData: {
        size_t size;
        const char* bytes = luaL_checklstring(L, 3, &size);
        // The new samples are made before the old ones go, so a failed allocation leaves the
        // object with its earlier sound.
        rl_sound* samples = rl_sound_create(layerOf(L), bytes, size);
        if (!samples) return luaL_error(L, "out of memory creating the sound");
        rl_sound_destroy(layerOf(L), self->samples);  // stops the voices that play it
        self->samples = samples;
        return 0;
    }
    default: return luaL_error(L, "%s not found in sound", key);
    }
}

int l_sound_tostring(lua_State* L) {
    lua_pushfstring(L, "sound@%p", luaL_checkudata(L, 1, "sound"));
    return 1;
}

int l_sound_gc(lua_State* L) {
    auto* self = static_cast<gwlua_sound*>(lua_touserdata(L, 1));
    // Its voices stop first, so none plays freed samples.
    rl_sound_destroy(layerOf(L), self->samples);
    // A repeated call then does nothing, as destroying a null sound returns at once.
    self->samples = nullptr;
    return 0;
}

}  // namespace

// Null until a script has assigned data. The object keeps ownership, so the pointer lasts only
// until it is collected or given new data.
rl_sound* gwlua_check_sound(lua_State* L, int index, int* loop) {
    auto* self = static_cast<gwlua_sound*>(luaL_checkudata(L, index, "sound"));
    *loop = self->loop;
    return self->samples;
}

int l_newsound(lua_State* L) {
    // The fields are set before the metatable is attached, so the collector's handler cannot meet
    // an uninitialised pointer.
    auto* self = static_cast<gwlua_sound*>(lua_newuserdata(L, sizeof(gwlua_sound)));
    *self = gwlua_sound{nullptr, 0};
    // The metatable is pushed whether or not it already existed; its methods are filled in only
    // the first time in a Lua state.
    if (luaL_newmetatable(L, "sound")) {
        static const luaL_Reg methods[] = {{"__index", l_sound_index}, {"__newindex", l_sound_newindex},
                                           {"__tostring", l_sound_tostring}, {"__gc", l_sound_gc},
                                           {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
    }
    lua_setmetatable(L, -2);
    return 1;
}

}  // namespace vantile::gw
