#pragma once
// The Lua host of one game: the scripting state (Lua 5.3 with only the safe
// libraries), the `system` table, start-up, one tick, and the host objects.

#include <cstddef>
#include <cstdint>

#include "systems/gameandwatch/gwrom.hpp"

struct lua_State;

namespace vantile::gw {

class GameAndWatchHost;
struct rl_sound;

inline constexpr int GWLUA_NOREF = -2;
// The scripting state's memory may not grow beyond this; past it Lua raises its
// memory error.
inline constexpr size_t GWLUA_MAX_MEMORY = size_t(64) << 20;
// Lua instructions one protected call may run before it is stopped with an error, so a
// script that never returns cannot hang the play session.
inline constexpr int64_t GWLUA_MAX_INSTRUCTIONS = 200'000'000;

struct gwlua_state {
    GameAndWatchHost* host;
    gwrom_package* rom;
    int width, height;
    uint16_t* screen;
    int zoom_x0, zoom_y0, zoom_width, zoom_height;
    lua_State* L;
    int64_t now;
    uint8_t buttons[2][17];
    int pointer_x, pointer_y;
    uint8_t pointer_pressed;
    uint16_t next_layer;
    int tick_ref;
    // bookkeeping of this host
    size_t memory;
    int64_t instructions;
};

int gwlua_create(gwlua_state* state, gwrom_package* rom);
void gwlua_destroy(gwlua_state* state);
void gwlua_tick(gwlua_state* state);
void gwlua_set_button(gwlua_state* state, int player, int button, int pressed);
void gwlua_set_pointer(gwlua_state* state, int x, int y, int pressed);
uint32_t gwlua_djb2(const char* text);

void gwlua_ref_create(lua_State* L, int index, int* ref);
void gwlua_ref_new(lua_State* L, int index, int* ref);
void gwlua_ref_destroy(lua_State* L, int* ref);
void gwlua_ref_get(lua_State* L, int ref);

// The host objects (image.cpp, sound.cpp, timer.cpp) and the table of host functions.
int l_newimage(lua_State* L);
int l_newsound(lua_State* L);
int l_newtimer(lua_State* L);
void register_functions(lua_State* L, gwlua_state* state);
gwlua_state* gwlua_upvalue_state(lua_State* L);  // the host state of a system function
rl_sound* gwlua_check_sound(lua_State* L, int index, int* loop);

// A built-in file by exact name (the units, pictures and glyphs loadbin serves), or none.
const uint8_t* gwlua_builtin(const char* name, size_t* size);
// The module script run over the system table at every start.
const uint8_t* gwlua_system_script(size_t* size);

}  // namespace vantile::gw
