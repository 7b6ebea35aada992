// Timer objects: a function called at a fixed interval of game time.
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/gwlua.hpp"

#include <lua.hpp>

namespace vantile::gw {

namespace {

// Gives Lua scripts a timer userdata that calls a handler at a set interval of game time. Nothing
// here fires by itself: the object's tick method has to be called, and it compares the shared
// state's clock with the stored expiry. Writing interval or enabled restarts the countdown. The
// collector's hook gives up the handler reference.
struct gwlua_timer {
    gwlua_state* state;
    int64_t interval;  // microseconds
    int64_t expiry;
    int enabled;
    int ontimer;
};

// gwlua_djb2 hashes of the property names, which let the accessors switch on a string key.
constexpr uint32_t kInterval = 0x8c344f2a, kEnabled = 0x6a23e990, kOnTimer = 0x6d45f5a3, kTick = 0x7c9e7750,
                   kLeft = 0x7c9a03b0, kTop = 0x0b88af18;

int l_timer_tick(lua_State* L) {
    auto* self = static_cast<gwlua_timer*>(luaL_checkudata(L, 1, "timer"));
    const int64_t now = self->state->now;
    if (self->enabled && self->ontimer != GWLUA_NOREF && self->interval != 0 && now >= self->expiry) {
        // Rearmed from the present time, so missed periods are dropped: with a 100 ms interval due
        // at 100000, a tick at 350000 calls once and sets 450000. Doing this before the call lets
        // the handler's own writes to interval or enabled stand.
        self->expiry = now + self->interval;
        gwlua_ref_get(L, self->ontimer);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    return 0;
}

int l_timer_index(lua_State* L) {
    auto* self = static_cast<gwlua_timer*>(luaL_checkudata(L, 1, "timer"));
    const char* key = luaL_checkstring(L, 2);
    switch (gwlua_djb2(key)) {
    case kInterval: lua_pushinteger(L, self->interval / 1000); return 1;
    case kEnabled: lua_pushboolean(L, self->enabled); return 1;
    case kOnTimer: gwlua_ref_get(L, self->ontimer); return 1;
    case kTick: lua_pushcfunction(L, l_timer_tick); return 1;
    default: return luaL_error(L, "%s not found in timer", key);
    }
}

int l_timer_newindex(lua_State* L) {
    auto* self = static_cast<gwlua_timer*>(luaL_checkudata(L, 1, "timer"));
    const char* key = luaL_checkstring(L, 2);
    switch (gwlua_djb2(key)) {
    case kInterval: {
        const lua_Integer ms = luaL_checkinteger(L, 3);
        // The bound keeps the microsecond value, about 1.1e15 at most, well inside 64 bits.
        if (ms < -(int64_t(1) << 40) || ms > (int64_t(1) << 40)) return luaL_argerror(L, 3, "interval out of range");
        self->interval = ms * 1000;
        self->expiry = self->state->now + self->interval;
        return 0;
    }
    case kEnabled:
        self->enabled = lua_toboolean(L, 3);
        // Even writing true to a running timer starts a full new interval.
        self->expiry = self->state->now + self->interval;
        return 0;
    case kOnTimer:
        if (!lua_isnil(L, 3)) luaL_checktype(L, 3, LUA_TFUNCTION);
        gwlua_ref_new(L, 3, &self->ontimer);
        return 0;
    // Writes are accepted and ignored; reading either raises an error.
    case kLeft:
    case kTop: return 0;
    default: return luaL_error(L, "%s not found in timer", key);
    }
}

int l_timer_tostring(lua_State* L) {
    lua_pushfstring(L, "timer@%p", luaL_checkudata(L, 1, "timer"));
    return 1;
}

int l_timer_gc(lua_State* L) {
    auto* self = static_cast<gwlua_timer*>(lua_touserdata(L, 1));
    gwlua_ref_destroy(L, &self->ontimer);
    return 0;
}

}  // namespace

int l_newtimer(lua_State* L) {
    auto* self = static_cast<gwlua_timer*>(lua_newuserdata(L, sizeof(gwlua_timer)));
    *self = gwlua_timer{gwlua_upvalue_state(L), 0, 0, 0, GWLUA_NOREF};
    // True only for the first timer of a Lua state; later calls just push the existing metatable.
    if (luaL_newmetatable(L, "timer")) {
        static const luaL_Reg methods[] = {{"__index", l_timer_index}, {"__newindex", l_timer_newindex},
                                           {"__tostring", l_timer_tostring}, {"__gc", l_timer_gc},
                                           {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
    }
    lua_setmetatable(L, -2);
    return 1;
}

}  // namespace vantile::gw
