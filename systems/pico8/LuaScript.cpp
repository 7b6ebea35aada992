// The cartridge program's interpreter: the console's built-in functions as globals, the
// boot cartridge run as the main chunk, the instruction budget as a count hook, and
// the interpreter's part of a save state through the boot cartridge's persistence.
#include "systems/pico8/LuaScript.hpp"

#include "systems/pico8/Api.hpp"
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lstate.hpp"
#include "systems/pico8/lua/lua.hpp"

#include <string>

namespace vantile::p8::pico8 {

using namespace vantile::p8::lua;

namespace {

class lua_script final : public script {
public:
    explicit lua_script(vm& m);
    ~lua_script() override {
        if (L_) lua_close(L_);
    }
    bool run_cart(const std::string& code) override;
    std::optional<int> tick() override;
    void enter_pause() override { call_global("__p8_enter_pause", nullptr, 0); }
    void debug_trace() override;
    void debug_calls(bool on) override;
    int32_t memory_used() override;
    std::optional<std::string> persist() override;
    bool unpersist(const std::string& s) override;

    vm& machine() { return m_; }
    int call_events = 0;

private:
    vm& m_;
    lua_State* L_ = nullptr;

    // Calls a global with an optional string argument in protected mode, leaving
    // `results` values on the stack on success; logs the failure otherwise.
    bool call_global(const char* name, const std::string* arg, int results, int error_number = 1);
};

lua_script* self_of(lua_State* L) { return static_cast<lua_script*>(lua_touserdata(L, lua_upvalueindex(1))); }

// One built-in: its arguments become `value`s, its results are pushed back.
int call_builtin(lua_State* L) {
    lua_script* s = self_of(L);
    const auto& table = api::exported_api();
    size_t index = size_t(lua_tonumber(L, lua_upvalueindex(2)).toint());
    if (index >= table.size()) return 0;
    bindings::function fn = table[index].second;
    int n = lua_gettop(L);
    bindings::args a(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        value& v = a[size_t(i)];
        switch (lua_type(L, i + 1)) {
        case LUA_TNIL: v.k = value::nil; break;
        case LUA_TBOOLEAN: v = value::of_bool(lua_toboolean(L, i + 1) != 0); break;
        case LUA_TNUMBER: v = value::of_num(lua_tonumber(L, i + 1).bits()); break;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* p = lua_tolstring(L, i + 1, &len);
            v = value::of_str(std::string(p, len));
            break;
        }
        case LUA_TTABLE: v.k = value::table; break;
        case LUA_TTHREAD: v.k = value::thread; break;
        case LUA_TFUNCTION: v.k = value::function; break;
        default: v.k = value::boolean; v.b = true; break;
        }
    }
    std::string failure;
    bindings::results r;
    try {
        r = fn(s->machine(), a);
    } catch (const bindings::api_error& e) {
        failure = e.what();
    }
    if (!failure.empty()) return luaL_error(L, "%s", failure.c_str());
    if (r.size() > 0) luaL_checkstack(L, int(r.size()), "too many results");
    for (const value& v : r) {
        switch (v.k) {
        case value::boolean: lua_pushboolean(L, v.b); break;
        case value::number: lua_pushnumber(L, fix32::frombits(v.n)); break;
        case value::string: lua_pushlstring(L, v.s.data(), v.s.size()); break;
        default: lua_pushnil(L); break;
        }
    }
    return int(r.size());
}

int set_builtins(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_setpico8builtins(L, 1);
    return 0;
}

// Every 1,000 instructions of any coroutine. The cartridge's main coroutine yields
// its frame at the budget; code that cannot yield is ended at the hard ceiling.
void count_hook(lua_State* L, lua_Debug*) {
    lua_getfield(L, LUA_REGISTRYINDEX, "vantile.pico8script");
    auto* s = static_cast<lua_script*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!s) return;
    lua_getglobal(L, "__p8_loop");
    bool main_coroutine = lua_tothread(L, -1) == L;
    lua_pop(L, 1);
    lua_getglobal(L, "__p8_is_inside_main_loop");
    bool inside = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    bool can_yield = L->nny == 0 && L != G(L)->mainthread;
    switch (s->machine().count_instructions(main_coroutine, can_yield, inside)) {
    case vm::budget_action::run_on: return;
    case vm::budget_action::yield_frame: lua_yield(L, 0); return;
    case vm::budget_action::raise_error:
        // What runs after the error (the rest of the boot cartridge's frame) gets the
        // remaining budgets again before the next one.
        s->machine().instructions = s->machine().instruction_budget;
        luaL_error(L, "the program ran past its time for this frame");
        return;
    }
}

// The call trace of one frame: the built-in functions the main coroutine calls, up to
// 5,000 events, with the budget still counted.
void call_hook(lua_State* L, lua_Debug* ar) {
    if (ar->event == LUA_HOOKCOUNT) return count_hook(L, ar);
    lua_getfield(L, LUA_REGISTRYINDEX, "vantile.pico8script");
    auto* s = static_cast<lua_script*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!s || ++s->call_events > 5000) return;
    if (lua_getinfo(L, "nS", ar) && ar->what && std::string(ar->what) == "C")
        p8log::info("p8:stub:call %s\n", ar->name ? ar->name : "?");
}

lua_script::lua_script(vm& m) : m_(m) {
    L_ = luaL_newstate();
    if (!L_) return;
    try {
        luaL_openlibs(L_);
        // Strings share one metatable whose __index is the whole string library, dump
        // included: locked, getmetatable("") cannot hand a cartridge that library (or
        // let it change what every string's methods do for the boot cartridge too).
        lua_pushstring(L_, "");
        if (lua_getmetatable(L_, -1)) {
            lua_pushboolean(L_, 0);
            lua_setfield(L_, -2, "__metatable");
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        lua_setpico8memory(L_, m_.ram.data());
        lua_pushlightuserdata(L_, this);
        lua_setfield(L_, LUA_REGISTRYINDEX, "vantile.pico8script");
        const auto& table = api::exported_api();
        for (size_t i = 0; i < table.size(); ++i) {
            lua_pushlightuserdata(L_, this);
            lua_pushinteger(L_, lua_Integer(i));
            lua_pushcclosure(L_, call_builtin, 2);
            lua_setglobal(L_, table[i].first.c_str());
        }
        lua_register(L_, "__set_builtins", set_builtins);
        lua_sethook(L_, count_hook, LUA_MASKCOUNT, 1000);
        const std::string& text = m_.bios.code;
        if (luaL_loadbufferx(L_, text.data(), text.size(), "=bios", "t") != LUA_OK ||
            lua_pcall(L_, 0, 0, 0) != LUA_OK) {
            const char* msg = lua_tostring(L_, -1);
            p8log::info("error %d loading bios.p8: %s\n", 1, msg ? msg : "?");
            lua_settop(L_, 0);
        }
    } catch (const LuaError&) {
        p8log::info("error %d loading bios.p8: %s\n", 1, "the interpreter failed");
        lua_settop(L_, 0);
    }
}

bool lua_script::call_global(const char* name, const std::string* arg, int results, int error_number) {
    if (!L_) return false;
    int top = lua_gettop(L_);
    try {
        lua_getglobal(L_, name);
        if (arg) lua_pushlstring(L_, arg->data(), arg->size());
        int st = lua_pcall(L_, arg ? 1 : 0, results, 0);
        if (st == LUA_OK) return true;
        const char* msg = lua_tostring(L_, -1);
        p8log::info("error %d in %s: %s\n", error_number == 2 ? st : error_number, name, msg ? msg : "?");
    } catch (const LuaError&) {
        p8log::info("error in %s: the interpreter failed\n", name);
    }
    lua_settop(L_, top);
    return false;
}

bool lua_script::run_cart(const std::string& code) {
    return call_global("__p8_run_cart", &code, 0);
}

// Each frame starts the hook's countdown afresh, from what a save state holds: the
// countdown itself is not in the state, so a frame after a load counts the same
// instructions as the frame after the save. A coroutine the budget suspended re-runs
// its instruction with the hook skipped, which a count of 1 arranges (as the yield
// left it).
void restart_countdown(lua_State* L) {
    L->hookcount = L->basehookcount;
    lua_getglobal(L, "__p8_loop");
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!co) return;
    bool hook_yield = co->status == LUA_YIELD && (co->ci->callstatus & CIST_HOOKYIELD);
    co->hookcount = hook_yield ? 1 : co->basehookcount;
}

std::optional<int> lua_script::tick() {
    if (L_) restart_countdown(L_);
    if (!call_global("__p8_tick", nullptr, 1, 2)) return std::nullopt;
    int r = lua_isnil(L_, -1) ? 0 : lua_tonumber(L_, -1).toint();
    lua_pop(L_, 1);
    return r;
}

void lua_script::debug_trace() {
    if (!L_) return;
    try {
        if (luaL_dostring(L_, "__stub(trace(__p8_loop, 'tick trace'))") != LUA_OK) lua_settop(L_, 0);
    } catch (const LuaError&) {
        lua_settop(L_, 0);
    }
}

void lua_script::debug_calls(bool on) {
    if (!L_) return;
    lua_getglobal(L_, "__p8_loop");
    lua_State* co = lua_tothread(L_, -1);
    lua_pop(L_, 1);
    if (!co) return;
    call_events = 0;
    if (on) lua_sethook(co, call_hook, LUA_MASKCALL | LUA_MASKCOUNT, 1000);
    else lua_sethook(co, count_hook, LUA_MASKCOUNT, 1000);
}

int32_t lua_script::memory_used() {
    if (!L_) return 0;
    lua_gc(L_, LUA_GCCOLLECT, 0);
    int64_t bytes = int64_t(lua_gc(L_, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L_, LUA_GCCOUNTB, 0);
    return int32_t(bytes * 64);  // KiB in 16.16
}

std::optional<std::string> lua_script::persist() {
    if (!call_global("__vt_persist", nullptr, 1)) return std::nullopt;
    std::optional<std::string> out;
    size_t len = 0;
    if (lua_type(L_, -1) == LUA_TSTRING) {
        const char* p = lua_tolstring(L_, -1, &len);
        out = std::string(p, len);
    }
    lua_pop(L_, 1);
    return out;
}

bool lua_script::unpersist(const std::string& s) {
    if (s.empty()) return false;
    int top = lua_gettop(L_);
    if (!call_global("__vt_unpersist", &s, 1)) return false;
    bool coroutine = lua_type(L_, -1) == LUA_TTHREAD;
    if (!coroutine) p8log::info("load state: %s\n", "the main loop is not a coroutine");
    lua_settop(L_, top);
    return coroutine;
}

}  // namespace

std::unique_ptr<script> make_lua_script(vm& m) { return std::make_unique<lua_script>(m); }

}  // namespace vantile::p8::pico8
