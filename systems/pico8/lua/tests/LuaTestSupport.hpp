// Runs chunks of the cartridge language in a fresh interpreter and collects what they
// print, one line per print call.
#pragma once

#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lstate.hpp"

#include <string>

namespace vantile::p8::lua::testing {

// Interpreters created while one of these lives collect at every collection check
// (1 a step, 2 a full collection, 3 a generational minor collection).
class CollectorStress {
public:
    explicit CollectorStress(int level) { luaC_setdefaultstress(level); }
    ~CollectorStress() { luaC_setdefaultstress(0); }
    CollectorStress(const CollectorStress&) = delete;
    CollectorStress& operator=(const CollectorStress&) = delete;
};

class Interp {
public:
    Interp() {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &Interp::capture, 1);
        lua_setglobal(L, "print");
    }
    ~Interp() { lua_close(L); }
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // The printed output, or "error: <message>" appended when the chunk fails.
    std::string run(const std::string& code, const char* name = "=test") {
        out.clear();
        int st = luaL_loadbufferx(L, code.data(), code.size(), name, "t");
        if (st == LUA_OK) st = lua_pcall(L, 0, 0, 0);
        if (st != LUA_OK) {
            const char* m = lua_tostring(L, -1);
            out += "error: ";
            out += m ? m : "?";
            lua_pop(L, 1);
        }
        return out;
    }

    lua_State* L;
    std::string out;

private:
    static int capture(lua_State* L) {
        auto* self = static_cast<Interp*>(lua_touserdata(L, lua_upvalueindex(1)));
        int n = lua_gettop(L);
        for (int i = 1; i <= n; i++) {
            if (i > 1) self->out += '\t';
            size_t l;
            const char* s = luaL_tolstring(L, i, &l);
            self->out.append(s, l);
            lua_pop(L, 1);
        }
        self->out += '\n';
        return 0;
    }
};

}  // namespace vantile::p8::lua::testing
