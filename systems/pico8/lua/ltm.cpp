// Metamethod event names and lookup.
#include "systems/pico8/lua/lstate.hpp"

namespace vantile::p8::lua {

// Gives each event its name string and finds an event's handler in a metatable. luaT_init must run
// before any lookup by tmname; it pairs entry i with event i, so the order here must match TMS.
const char* const luaT_eventname[] = {
    "__index", "__newindex", "__gc", "__mode", "__len", "__eq", "__add", "__sub", "__mul", "__div",
    "__mod", "__pow", "_idiv", "__and", "__or", "__xor", "__shl", "__shr", "__lshr", "__rotl",
    "rotr", "__unm", "__not", "__peek", "__peek2", "__peek4", "__lt", "__le", "__concat", "__call"};

void luaT_init(lua_State* L) {
    for (int i = 0; i < TM_N; i++) {
        G(L)->tmname[i] = luaS_new(L, luaT_eventname[i]);
        luaC_fix(obj2gco(G(L)->tmname[i]));  // never collected
    }
}

// A missing event of the first six marks the table's absence cache.
const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
    const TValue* tm = luaH_getstr(events, ename);
    if (ttisnil(tm)) {
        // flags is set as eight bits, so only low event numbers fit; a missing __eq, event 5, sets
        // 0x20.
        if (event <= TM_EQ) events->flags |= uint8_t(1u << event);
        return nullptr;
    }
    return tm;
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
    Table* mt;
    switch (ttypenv(o)) {
    case LUA_TTABLE: mt = hvalue(o)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(o)->metatable; break;
    // Values of the other types have no metatable of their own and share one per basic type.
    default: mt = G(L)->mt[ttypenv(o)];
    }
    return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject();
}

}  // namespace vantile::p8::lua
