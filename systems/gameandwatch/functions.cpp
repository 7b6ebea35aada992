// The `system` table: the host functions a game's scripts call.
#include "systems/gameandwatch/bsreader.hpp"
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/gwlua.hpp"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vantile::gw {

int l_pcall(lua_State* L, int arguments, int results);

// Works only inside a closure that carries the state as its first upvalue, which is how
// register_functions installs each function of the table.
gwlua_state* gwlua_upvalue_state(lua_State* L) {
    return static_cast<gwlua_state*>(lua_touserdata(L, lua_upvalueindex(1)));
}

namespace {

// Entry k - 1 names button k, the 1 to 16 numbering of state->buttons and of the bits in
// gwhost_frame's masks, so the order must not change.
const char* const kButtonNames[16] = {"up", "down", "left", "right", "a", "b", "x", "y",
                                       "l1", "r1", "l2", "r2", "l3", "r3", "select", "start"};

// luaL_argerror does not return, so the cast only sees -1 to 7. -1 passes only with allowAll and
// must not be used as an index into host.channels.
int checkChannel(lua_State* L, int index, bool allowAll) {
    const lua_Integer channel = luaL_checkinteger(L, index);
    if (channel < (allowAll ? -1 : 0) || channel > 7) luaL_argerror(L, index, "channel must be -1 or 0 to 7");
    return static_cast<int>(channel);
}

// Frees the channel the voice was started on. (The sound's own word only names the
// channel it was last played on, which is another one when it plays on several.)
void soundstopped(void* context, rl_sound*) { *static_cast<int*>(context) = -1; }

// Channel -1 takes the lowest free channel, and with all eight busy the call returns without
// playing. A channel given by number is taken over: its current voice is stopped first.
int l_playsound(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    GameAndWatchHost& host = *state->host;
    int loop = 0;
    rl_sound* sound = gwlua_check_sound(L, 1, &loop);
    const int channel = checkChannel(L, 2, true);
    if (!sound) return luaL_error(L, "sound data not set");
    int ch = channel;
    if (ch == -1) {
        for (int i = 0; i < 8 && ch == -1; ++i)
            if (host.channels[i] == -1) ch = i;
        if (ch == -1) return 0;
    } else if (host.channels[ch] != -1) {
        rl_sound_stop(host.rl, host.channels[ch]);
    }
    sound->user = ch;
    // The callback receives the address of this channel's slot, so the end of the voice writes -1
    // there and the channel counts as free again. The slot lies inside the host, which must
    // outlive the voice.
    host.channels[ch] = rl_sound_play(host.rl, sound, loop, soundstopped, &host.channels[ch]);
    return 0;
}

// The channel is required: a missing argument raises a Lua error instead of meaning -1.
int l_stopsounds(lua_State* L) {
    GameAndWatchHost& host = *gwlua_upvalue_state(L)->host;
    const int channel = checkChannel(L, 1, true);
    if (channel == -1) rl_sound_stop_all(host.rl);
    else if (host.channels[channel] != -1) rl_sound_stop(host.rl, host.channels[channel]);
    return 0;
}

int l_pausesounds(lua_State* L) {
    rl_sound_pause(gwlua_upvalue_state(L)->host->rl);
    return 0;
}

int l_resumesounds(lua_State* L) {
    rl_sound_resume(gwlua_upvalue_state(L)->host->rl);
    return 0;
}

int l_issoundactive(lua_State* L) {
    lua_pushboolean(L, rl_sound_is_active(gwlua_upvalue_state(L)->host->rl));
    return 1;
}

// The clock counts whole seconds, so calls within the same second seed with the same value, and
// under a fixed clock every call does.
int l_randomize(lua_State* L) {
    GameAndWatchHost& host = *gwlua_upvalue_state(L)->host;
    rl_srand(host.rl, static_cast<uint64_t>(host.gwhost_time()));
    return 0;
}

// With a number n the bounds passed on are 0 and n - 1, so random(6) asks for 0 to 5. Any other
// argument, even a string such as "6", selects the fractional form.
int l_random(lua_State* L) {
    rl_layer& rl = gwlua_upvalue_state(L)->host->rl;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        int isInteger = 0;
        lua_Integer n = lua_tointegerx(L, 1, &isInteger);
        // A number with no exact integer value, such as 2.5, counts as 0.
        if (!isInteger) n = 0;
        lua_pushinteger(L, rl_random(rl, 0, static_cast<int32_t>(n - 1)));
    } else {
        lua_pushnumber(L, rl_rand(rl) / 4294967296.0);
    }
    return 1;
}

// Thus 2.5 gives 2 and 3.5 gives 4. The result stays a Lua float.
int l_round(lua_State* L) {
    // The default rounding mode takes the even neighbour at exactly one half.
    lua_pushnumber(L, std::nearbyint(luaL_checknumber(L, 1)));
    return 1;
}

int l_now(lua_State* L) {
    lua_pushinteger(L, gwlua_upvalue_state(L)->host->gwhost_time());
    return 1;
}

// Returns seven values in a fixed order: hour, minute, second, a constant 0, day, month, year. The
// time is broken down in the machine's local time zone.
int l_splittime(lua_State* L) {
    const time_t seconds = static_cast<time_t>(luaL_checkinteger(L, 1));
    struct tm local {};
    localtime_r(&seconds, &local);
    lua_pushinteger(L, local.tm_hour);
    lua_pushinteger(L, local.tm_min);
    lua_pushinteger(L, local.tm_sec);
    lua_pushinteger(L, 0);
    lua_pushinteger(L, local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, so 0 and 125 come out as month 1 of 2025.
    lua_pushinteger(L, local.tm_mon + 1);
    lua_pushinteger(L, local.tm_year + 1900);
    return 7;
}

// Only numbers are converted; any other value comes back unchanged, and a missing argument is an
// error. The integer 3 gives "3", the float 3.0 gives "3.0".
int l_inttostr(lua_State* L) {
    luaL_checkany(L, 1);
    if (lua_type(L, 1) == LUA_TNUMBER) luaL_tolstring(L, 1, nullptr);
    else lua_pushvalue(L, 1);
    return 1;
}

// Turns the kept text back into a Lua value by its type code: 1 boolean, 2 number, 3 string,
// anything else nil. The codes must match those l_savevalue writes.
int l_loadvalue(lua_State* L) {
    GameAndWatchHost& host = *gwlua_upvalue_state(L)->host;
    const char* key = luaL_checkstring(L, 1);
    int type = 0;
    const char* value = host.gwlua_load_value(key, &type);
    // An unknown key has no text to read, so it is sent to the nil case.
    if (!value) type = 0;
    switch (type) {
    case 1: lua_pushboolean(L, std::strcmp(value, "true") == 0); break;
    case 2:
        // lua_stringtonumber pushes nothing when the text is no number; the 0 pushed instead keeps
        // the result count at one.
        if (lua_stringtonumber(L, value) == 0) lua_pushinteger(L, 0);
        break;
    case 3: lua_pushstring(L, value); break;
    default: lua_pushnil(L);
    }
    return 1;
}

// lua_type tells the string "12" (code 3) from the number 12 (code 2), so each loads back as the
// type it was saved with. Nil and unsupported types are kept as code 0, which loads as nil but
// still occupies a registry entry.
int l_savevalue(lua_State* L) {
    GameAndWatchHost& host = *gwlua_upvalue_state(L)->host;
    const char* key = luaL_checkstring(L, 1);
    switch (lua_type(L, 2)) {
    case LUA_TSTRING: host.gwlua_save_value(key, lua_tostring(L, 2), 3); break;
    case LUA_TNUMBER: host.gwlua_save_value(key, luaL_tolstring(L, 2, nullptr), 2); break;
    case LUA_TBOOLEAN: host.gwlua_save_value(key, lua_toboolean(L, 2) ? "true" : "false", 1); break;
    default: host.gwlua_save_value(key, "", 0);
    }
    return 0;
}

// Replaces the background with one at least 480 pixels wide and centres a narrower picture in it:
// a width of 400 gives an offset of 40 on the left.
int l_setbackground(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    GameAndWatchHost& host = *state->host;
    auto** slot = static_cast<const rl_image***>(luaL_checkudata(L, 1, "picture"));
    const rl_image* picture = **slot;
    if (!picture) return luaL_error(L, "the picture has no data");
    const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
    const int W = std::max(w, 480);
    if (rl_backgrnd_create(host.rl, W, h) != 0) return luaL_error(L, "out of memory allocating the background framebuffer");
    // The framebuffer pointer and its size are fetched again after each creation; gwhost_screen
    // uses this width as the row pitch.
    state->screen = rl_backgrnd_fb(host.rl, &state->width, &state->height);
    rl_backgrnd_clear(host.rl, 0);
    rl_image_blit_nobg(host.rl, picture, (W - w) / 2, 0);
    // Sprites get the same offset as the picture, so the script's coordinates stay relative to the
    // picture's left edge.
    rl_sprites_translate(host.rl, (W - w) / 2, 0);
    host.gwlua_set_fb(W, h);
    return 0;
}

// Takes a table of x, y, width and height. A missing table, or one element that is no integer or
// lies beyond 100000 either way, gives four times -1, which means no zoom.
int l_setzoom(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    int values[4] = {-1, -1, -1, -1};
    if (lua_type(L, 1) == LUA_TTABLE) {
        bool ok = true;
        int read[4];
        for (int i = 0; i < 4; ++i) {
            lua_rawgeti(L, 1, i + 1);
            int isInteger = 0;
            const lua_Integer v = lua_tointegerx(L, -1, &isInteger);
            lua_pop(L, 1);
            if (!isInteger || v < -100000 || v > 100000) ok = false;
            read[i] = static_cast<int>(v);
        }
        // Copied only when all four passed, so a bad table never leaves a half-set rectangle.
        if (ok) std::copy(read, read + 4, values);
    }
    // Stored before the call to gwlua_zoom, because that may overwrite these fields with the
    // clipped rectangle.
    state->zoom_x0 = values[0];
    state->zoom_y0 = values[1];
    state->zoom_width = values[2];
    state->zoom_height = values[3];
    state->host->gwlua_zoom(state, values[0], values[1], values[2], values[3]);
    return 0;
}

int l_iszoomed(lua_State* L) {
    lua_pushboolean(L, gwlua_upvalue_state(L)->zoom_x0 != -1);
    return 1;
}

// Fills and returns the table passed in, so a script can reuse one table; without one it creates a
// new table. The second player's buttons carry the suffix "/2", as in "a/2".
int l_inputstate(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    if (lua_type(L, 1) != LUA_TTABLE) lua_createtable(L, 0, 37);
    else lua_pushvalue(L, 1);
    char name[16];
    for (int k = 1; k <= 16; ++k) {
        lua_pushboolean(L, state->buttons[0][k]);
        lua_setfield(L, -2, kButtonNames[k - 1]);
        std::snprintf(name, sizeof name, "%s/2", kButtonNames[k - 1]);
        lua_pushboolean(L, state->buttons[1][k]);
        lua_setfield(L, -2, name);
    }
    int64_t x, y;
    if (state->zoom_x0 != -1) {
        // Undoes the scaling of gwhost_frame: adding 32767 gives 0 to 65534, which is spread over
        // the zoomed width. With zoom_x0 100 and zoom_width 200, a centred pointer (0) lands on
        // 200. The product needs 64 bits.
        x = (int64_t(state->pointer_x) + 32767) * state->zoom_width / 65534 + state->zoom_x0;
        y = (int64_t(state->pointer_y) + 32767) * state->zoom_height / 65534 + state->zoom_y0;
    } else {
        x = (int64_t(state->pointer_x) + 32767) * state->width / 65534;
        y = (int64_t(state->pointer_y) + 32767) * state->height / 65534;
    }
    lua_pushinteger(L, x);
    lua_setfield(L, -2, "pointer_x");
    lua_pushinteger(L, y);
    lua_setfield(L, -2, "pointer_y");
    lua_pushboolean(L, state->pointer_pressed);
    lua_setfield(L, -2, "pointer_pressed");
    return 1;
}

// Built-in files win over package entries of the same name. A name found in neither returns no
// value rather than raising an error.
int l_loadbin(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    const char* name = luaL_checkstring(L, 1);
    size_t size;
    if (const uint8_t* builtin = gwlua_builtin(name, &size)) {
        lua_pushlstring(L, reinterpret_cast<const char*>(builtin), size);
        return 1;
    }
    gwrom_entry entry;
    if (state->rom->find(&entry, state->rom, name) != GWROM_OK) return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(entry.data), entry.size);
    return 1;
}

// Hands out one token per call and returns nothing at the end, the form Lua's load expects of a
// reader function.
int l_bsreader_next(lua_State* L) {
    auto* reader = static_cast<bs_reader*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t size;
    const char* text = bsread(L, reader, &size);
    if (!text || size == 0) {
        reader->finished = true;
        return 0;
    }
    lua_pushlstring(L, text, size);
    return 1;
}

// The reader points into the package's own bytes, so the returned function may only be used while
// the package is open.
int l_loadbs(lua_State* L) {
    auto* state = gwlua_upvalue_state(L);
    const char* name = luaL_checkstring(L, 1);
    gwrom_entry entry;
    if (state->rom->find(&entry, state->rom, name) != GWROM_OK) return 0;
    // The reader lives in the closure's userdata, collected with it.
    auto* reader = static_cast<bs_reader*>(lua_newuserdata(L, sizeof(bs_reader)));
    reader->position = entry.data;
    reader->end = entry.data + entry.size;
    // Reading starts at the top bit of the first byte.
    reader->mask = 0x80;
    reader->finished = false;
    lua_pushcclosure(L, l_bsreader_next, 1);
    return 1;
}

int l_log(lua_State* L) {
    // The script's text is passed as an argument and not as the format, so percent signs in it
    // stay literal.
    gwlua_upvalue_state(L)->host->gwlua_log("%s\n", luaL_optstring(L, 1, ""));
    return 0;
}

int l_vantileprobing(lua_State* L) {
    lua_pushboolean(L, gwlua_upvalue_state(L)->host->gwhost_probing());
    return 1;
}

// Takes a button, two corners and an optional arrow mask of four bits. Clamping before the cast
// keeps huge script values from wrapping in an int.
int l_vantilezone(lua_State* L) {
    int v[6];
    for (int i = 0; i < 5; ++i) v[i] = static_cast<int>(std::clamp<lua_Integer>(luaL_checkinteger(L, i + 1), -100000, 100000));
    v[5] = static_cast<int>(luaL_optinteger(L, 6, 0) & 15);
    gwlua_upvalue_state(L)->host->gwhost_zone(v[0], v[1], v[2], v[3], v[4], v[5]);
    return 0;
}

}  // namespace

// Builds the table, lets the module script extend it, and publishes it as the global "system".
// Errors are raised as Lua errors, so it must run inside a protected call. One reference to the
// table stays on the stack.
void register_functions(lua_State* L, gwlua_state* state) {
    static const luaL_Reg functions[] = {
        {"newimage", l_newimage},         {"newsound", l_newsound},
        {"newtimer", l_newtimer},         {"playsound", l_playsound},
        {"stopsounds", l_stopsounds},     {"pausesounds", l_pausesounds},
        {"resumesounds", l_resumesounds}, {"issoundactive", l_issoundactive},
        {"randomize", l_randomize},       {"random", l_random},
        {"round", l_round},               {"now", l_now},
        {"splittime", l_splittime},       {"inttostr", l_inttostr},
        {"loadvalue", l_loadvalue},       {"savevalue", l_savevalue},
        {"setbackground", l_setbackground}, {"setzoom", l_setzoom},
        {"iszoomed", l_iszoomed},         {"inputstate", l_inputstate},
        {"loadbin", l_loadbin},           {"loadbs", l_loadbs},
        {"log", l_log},                   {"vantileprobing", l_vantileprobing},
        {"vantilezone", l_vantilezone},   {nullptr, nullptr},
    };
    lua_newtable(L);
    lua_pushlightuserdata(L, state);
    // Pops the light userdata and gives every function its own copy as upvalue 1.
    luaL_setfuncs(L, functions, 1);
    lua_pushliteral(L, "1.0-Vantile");
    lua_setfield(L, -2, "GW_VERSIONSTR");
    lua_pushliteral(L, "0000000");
    lua_setfield(L, -2, "GW_GITHASH");

    size_t size;
    const uint8_t* text = gwlua_system_script(&size);
    if (!text || luaL_loadbufferx(L, reinterpret_cast<const char*>(text), size, "system.lua", "t") != LUA_OK)
        lua_error(L);
    // The module script returns a function, which is then called with the table as its only
    // argument.
    lua_call(L, 0, 1);
    lua_pushvalue(L, -2);
    lua_call(L, 1, 0);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "system");
    state->host->gwhost_reset_channels();
}

}  // namespace vantile::gw
