/*
 * Runs one game's Lua script in a state with limits on memory and run time. gwlua_create opens a
 * reduced set of libraries and runs main.bs under l_pcall; the value that script returns is kept
 * as a registry reference, which gwlua_tick then calls. l_hook and l_pcall find the gwlua_state
 * through the allocator's user pointer, so the two must stay paired. The host field must be set
 * before gwlua_create, since print and error logging go through it.
 */
#include "systems/gameandwatch/gwlua.hpp"

#include "systems/gameandwatch/bsreader.hpp"
#include "systems/gameandwatch/gwhost.hpp"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

namespace vantile::gw {

namespace {

// The state's memory, capped: past the cap the allocation fails and Lua raises its
// memory error.
void* l_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* state = static_cast<gwlua_state*>(ud);
    // For a new block Lua passes a type tag in osize, not a size, so the old size counts as 0.
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        state->memory -= old;
        return nullptr;
    }
    // Only growth is refused, because Lua expects shrinking to succeed. With memory at the cap,
    // going from 100 to 50 bytes passes and from 100 to 101 fails.
    if (nsize > old && state->memory - old + nsize > GWLUA_MAX_MEMORY) return nullptr;
    void* block = std::realloc(ptr, nsize);
    if (block) state->memory = state->memory - old + nsize;
    return block;
}

constexpr int kHookEvery = 10000;

// Runs after every 10000 instructions. The error comes on call 20001 of a budget, when the sum of
// 200,010,000 first exceeds the limit.
void l_hook(lua_State* L, lua_Debug*) {
    void* ud;
    lua_getallocf(L, &ud);
    auto* state = static_cast<gwlua_state*>(ud);
    state->instructions += kHookEvery;
    if (state->instructions > GWLUA_MAX_INSTRUCTIONS) {
        state->instructions = 0;
        luaL_error(L, "the script ran too long without returning");
    }
}

// print goes to the host's log writer.
int l_print(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t length;
        const char* text = luaL_tolstring(L, i, &length);
        if (i > 1) state->host->gwhost_lua_write("\t", 1);
        state->host->gwhost_lua_write(text, length);
        lua_pop(L, 1);
    }
    state->host->gwhost_lua_write("\n", 1);
    return 0;
}

// load, for text only: Lua 5.3 does not verify binary chunks, so crafted bytecode
// could reach outside the state.
int l_load(lua_State* L) {
    // Counted before the padding: an explicit nil environment in slot 4 must be passed on, while
    // an absent one leaves the chunk the normal globals.
    const int n = lua_gettop(L);
    lua_settop(L, 4);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    if (n >= 4) lua_pushvalue(L, 4);
    lua_call(L, n >= 4 ? 4 : 3, LUA_MULTRET);
    return lua_gettop(L) - 4;
}

void openSafeLibraries(lua_State* L, gwlua_state* state) {
    static const luaL_Reg libraries[] = {
        {"_G", luaopen_base},           {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},   {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const auto& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // No file access from the base library.
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, l_load, 1);
    lua_setglobal(L, "load");
    lua_pushlightuserdata(L, state);
    lua_pushcclosure(L, l_print, 1);
    lua_setglobal(L, "print");
}

// Message handler for l_pcall. It runs before the stack unwinds, so the traceback still shows
// where the error arose.
int l_traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) message = luaL_tolstring(L, 1, nullptr);
    luaL_traceback(L, L, message, 1);
    return 1;
}

}  // namespace

// Gives the call a fresh instruction budget. Returns 0 with the results on the stack, or -1 with
// the error logged and nothing left, so callers pop only after success.
int l_pcall(lua_State* L, int arguments, int results) {
    void* ud;
    lua_getallocf(L, &ud);
    auto* state = static_cast<gwlua_state*>(ud);
    // Index of the function, where the handler goes in beneath it. With one argument and top 2,
    // base is 1, and handler, function and argument end up at 1, 2 and 3.
    const int base = lua_gettop(L) - arguments;
    lua_pushcfunction(L, l_traceback);
    lua_insert(L, base);
    state->instructions = 0;
    const int result = lua_pcall(L, arguments, results, base);
    lua_remove(L, base);
    if (result != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        state->host->gwlua_log("\n==============================\n%s\n------------------------------\n",
                               text ? text : "(error object is not a string)");
        lua_pop(L, 1);
        return -1;
    }
    return 0;
}

namespace {

// The start-up, run protected with the host state as its argument.
int l_create(lua_State* L) {
    auto* state = static_cast<gwlua_state*>(lua_touserdata(L, 1));
    register_functions(L, state);  // leaves the system table on the stack

    gwrom_entry entry;
    int code = state->rom->find(&entry, state->rom, "main.bs");
    if (code != GWROM_OK) return luaL_error(L, "%s", gwrom_error_message(code));
    bs_reader* reader = bsnew(entry.data, entry.size);
    if (!reader) return luaL_error(L, "out of memory allocating the bs reader");
    code = lua_load(L, bsread, reader, "main.lua", "t");
    // lua_load reports failure by its return code instead of raising, so the reader is freed on
    // both paths.
    bsfree(reader);
    if (code != LUA_OK) return lua_error(L);
    lua_call(L, 0, 1);
    gwlua_ref_create(L, -1, &state->tick_ref);
    return 0;
}

}  // namespace

int gwlua_create(gwlua_state* state, gwrom_package* rom) {
    state->rom = rom;
    // Zeroed before lua_newstate, which already allocates through l_alloc.
    state->memory = 0;
    lua_State* L = lua_newstate(l_alloc, state);
    if (!L) return -1;
    state->L = L;
    state->width = state->height = 0;
    state->screen = nullptr;
    state->zoom_x0 = state->zoom_y0 = state->zoom_width = state->zoom_height = -1;
    state->now = 0;
    std::memset(state->buttons, 0, sizeof state->buttons);
    state->pointer_x = state->pointer_y = 0;
    state->pointer_pressed = 0;
    state->next_layer = 16383;
    state->tick_ref = GWLUA_NOREF;
    lua_sethook(L, l_hook, LUA_MASKCOUNT, kHookEvery);
    openSafeLibraries(L, state);

    lua_pushcfunction(L, l_create);
    lua_pushlightuserdata(L, state);
    if (l_pcall(L, 1, 0) != 0) {
        lua_close(L);
        state->L = nullptr;
        return -1;
    }
    return 0;
}

void gwlua_destroy(gwlua_state* state) {
    // Closing runs l_image_gc on the remaining images, which writes to their sprites, so the
    // sprites must still exist here.
    if (state->L) lua_close(state->L);
    state->L = nullptr;
}

void gwlua_tick(gwlua_state* state) {
    lua_State* L = state->L;
    if (!L) return;
    gwlua_ref_get(L, state->tick_ref);
    if (l_pcall(L, 0, 1) == 0) {
        // The time advances only when the tick function returned a true value; an error or false
        // leaves it still.
        if (lua_toboolean(L, -1)) state->now += 16666;
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCSTEP, 0);
}

void gwlua_set_button(gwlua_state* state, int player, int button, int pressed) {
    if (player >= 0 && player < 2 && button >= 1 && button <= 16) state->buttons[player][button] = pressed != 0;
}

void gwlua_set_pointer(gwlua_state* state, int x, int y, int pressed) {
    state->pointer_x = x;
    state->pointer_y = y;
    state->pointer_pressed = pressed != 0;
}

uint32_t gwlua_djb2(const char* text) {
    uint32_t h = 5381;
    // Bytes are read unsigned, so characters above 127 add rather than subtract, and the sum wraps
    // at 32 bits. "a" gives 5381 * 33 + 97 = 177670.
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) h = h * 33 + *p;
    return h;
}

void gwlua_ref_create(lua_State* L, int index, int* ref) {
    lua_pushvalue(L, index);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// For a reference that may already hold something. The new value is on the stack, so it survives
// the release even when it is the same function.
void gwlua_ref_new(lua_State* L, int index, int* ref) {
    if (*ref != GWLUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    gwlua_ref_create(L, index, ref);
}

void gwlua_ref_destroy(lua_State* L, int* ref) {
    if (*ref != GWLUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    *ref = GWLUA_NOREF;
}

// Pushes exactly one value in either case, so callers can count on the stack height.
void gwlua_ref_get(lua_State* L, int ref) {
    if (ref == GWLUA_NOREF) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

}  // namespace vantile::gw
