// The C interface of the cartridge language's interpreter (a Lua 5.2 dialect with
// 16.16 fixed-point numbers). Names keep their Lua spelling but live in namespace
// vantile::p8::lua, so they never clash with the system's Lua 5.3.
//
// How the console drives it (the small entry point):
//   lua_State* L = luaL_newstate();          // 64 MiB cap, errors as C++ exceptions
//   luaL_openlibs(L);                         // base, pico8, coroutine, table, string, debug, stow
//   lua_setpico8memory(L, ram);               // the 64 KiB console memory for @ % $
//   lua_register(L, "spr", my_spr);           // console functions as globals
//   luaL_loadbufferx(L, src, n, "=cart", "t");  // text only: never the undumper
//   lua_State* co = lua_newthread(L); lua_pushvalue(L, -2); lua_xmove(L, co, 1);
//   lua_sethook(co, hook, LUA_MASKCOUNT, 1000); // in the hook: lua_yield(co, 0) ends the slice
//   int st = lua_resume(co, L, 0);            // LUA_YIELD while the cart still runs
// An error that finds no protected call unwinds to the caller as vantile::p8::lua::LuaError.
#pragma once

#include "systems/pico8/lua/fix32.hpp"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vantile::p8::lua {

// Declares the calls through which a host drives the interpreter. Values pass over a stack: the
// caller pushes a function and its arguments, makes the call and reads the results by index,
// counted from 1 at the bottom or from -1 at the top. Negative values beyond the stack's limit
// address the registry and upvalues instead. Status codes tell how protected calls, loads and
// resumes ended, and the inline shorthands wrap the general functions with default arguments.
struct lua_State;
struct lua_Debug;

using lua_Number = p8::fix32;
using lua_Integer = int16_t;
using lua_Unsigned = uint32_t;
using lua_CFunction = int (*)(lua_State*);
using lua_Reader = const char* (*)(lua_State*, void*, size_t*);
using lua_Writer = int (*)(lua_State*, const void*, size_t, void*);
using lua_Alloc = void* (*)(void*, void*, size_t, size_t);
using lua_Hook = void (*)(lua_State*, lua_Debug*);

// What an interpreter error that no protected call caught carries to the host.
struct LuaError {
    // Holds the status alone; no message travels with it.
    int status;
};

constexpr int LUA_VERSION_NUM = 502;
constexpr int LUA_MULTRET = -1;
constexpr int LUAI_MAXSTACK = 1000000;
constexpr int LUA_REGISTRYINDEX = -LUAI_MAXSTACK - 1000;
// The registry is -1001000 and upvalue 1 is -1001001, both below any real stack index, so one int
// can name all three.
constexpr int lua_upvalueindex(int i) { return LUA_REGISTRYINDEX - i; }
constexpr int LUA_RIDX_MAINTHREAD = 1;
constexpr int LUA_RIDX_GLOBALS = 2;
// A C function that needs more slots than this must ask for room first, as the table sort does
// with 40.
constexpr int LUA_MINSTACK = 20;

// Only values above LUA_YIELD are errors; 0 and 1 mean finished and suspended.
constexpr int LUA_OK = 0, LUA_YIELD = 1, LUA_ERRRUN = 2, LUA_ERRSYNTAX = 3, LUA_ERRMEM = 4,
              LUA_ERRGCMM = 5, LUA_ERRERR = 6, LUA_ERRFILE = 7;

// None and nil must stay the only values <= 0, since lua_isnoneornil tests just that.
// luaT_gettmbyobj also uses the tags as indices into the metatables kept per type.
constexpr int LUA_TNONE = -1, LUA_TNIL = 0, LUA_TBOOLEAN = 1, LUA_TLIGHTUSERDATA = 2, LUA_TNUMBER = 3,
              LUA_TSTRING = 4, LUA_TTABLE = 5, LUA_TFUNCTION = 6, LUA_TUSERDATA = 7, LUA_TTHREAD = 8,
              LUA_NUMTAGS = 9;

constexpr int LUA_OPEQ = 0, LUA_OPLT = 1, LUA_OPLE = 2;

constexpr int LUA_GCSTOP = 0, LUA_GCRESTART = 1, LUA_GCCOLLECT = 2, LUA_GCCOUNT = 3, LUA_GCCOUNTB = 4,
              LUA_GCSTEP = 5, LUA_GCSETPAUSE = 6, LUA_GCSETSTEPMUL = 7, LUA_GCSETMAJORINC = 8,
              LUA_GCISRUNNING = 9, LUA_GCGEN = 10, LUA_GCINC = 11;

constexpr int LUA_HOOKCALL = 0, LUA_HOOKRET = 1, LUA_HOOKLINE = 2, LUA_HOOKCOUNT = 3, LUA_HOOKTAILCALL = 4;
// The first four are 1 << event, so LUA_HOOKCOUNT, 3, gives 8. The fifth breaks the pattern: 16
// equals 1 << LUA_HOOKTAILCALL but is the yield mask.
constexpr int LUA_MASKCALL = 1, LUA_MASKRET = 2, LUA_MASKLINE = 4, LUA_MASKCOUNT = 8, LUA_MASKYIELD = 16;

constexpr int LUA_IDSIZE = 60;

struct lua_Debug {
    int event;
    const char* name;
    const char* namewhat;
    const char* what;
    const char* source;
    int currentline;
    int linedefined;
    int lastlinedefined;
    unsigned char nups;
    unsigned char nparams;
    char isvararg;
    char istailcall;
    char short_src[LUA_IDSIZE];
    // Ties the record to one call level: lua_getstack sets it and lua_getinfo and lua_getlocal go
    // by it, so it is valid only while that call is active.
    struct CallInfo* i_ci;
};

// State.
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
// The new thread is also pushed on L. It must stay reachable there or elsewhere, or the collector
// may free it while the host still holds the pointer.
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
const lua_Number* lua_version(lua_State* L);

// Stack.
int lua_absindex(lua_State* L, int idx);
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
void lua_copy(lua_State* L, int fromidx, int toidx);
// Returns 0 when the stack cannot grow, so the caller can raise its own error, as unpack does.
int lua_checkstack(lua_State* L, int sz);
void lua_xmove(lua_State* from, lua_State* to, int n);

// Access.
int lua_isnumber(lua_State* L, int idx);
// Also true for numbers, which is why concat accepts them.
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum);
lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum);
lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum);
int lua_toboolean(lua_State* L, int idx);
// Turns a number into a string in its stack slot, so it must not be used on the key during a
// lua_next walk. The pointer holds only while the string stays reachable.
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
size_t lua_rawlen(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_compare(lua_State* L, int idx1, int idx2, int op);

// Push.
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
// lua_Integer has 16 bits, so an argument of 40000 arrives as -25536.
void lua_pushinteger(lua_State* L, lua_Integer n);
void lua_pushunsigned(lua_State* L, lua_Unsigned n);
const char* lua_pushlstring(lua_State* L, const char* s, size_t l);
const char* lua_pushstring(lua_State* L, const char* s);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
// Pops n values and keeps them as upvalues, which fn reads from lua_upvalueindex(1) up to
// lua_upvalueindex(n).
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlightuserdata(lua_State* L, void* p);
int lua_pushthread(lua_State* L);

// Get.
void lua_getglobal(lua_State* L, const char* var);
void lua_gettable(lua_State* L, int idx);
void lua_getfield(lua_State* L, int idx, const char* k);
void lua_rawget(lua_State* L, int idx);
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_rawgetp(lua_State* L, int idx, const void* p);
void lua_createtable(lua_State* L, int narr, int nrec);
void* lua_newuserdata(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int objindex);
void lua_getuservalue(lua_State* L, int idx);

// Set.
void lua_setglobal(lua_State* L, const char* var);
void lua_settable(lua_State* L, int idx);
void lua_setfield(lua_State* L, int idx, const char* k);
void lua_rawset(lua_State* L, int idx);
// Pops the value, so several calls in a row store from the top down, as set2 and pack rely on.
void lua_rawseti(lua_State* L, int idx, int n);
void lua_rawsetp(lua_State* L, int idx, const void* p);
int lua_setmetatable(lua_State* L, int objindex);
void lua_setuservalue(lua_State* L, int idx);

// Calls, loading.
void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k);
int lua_getctx(lua_State* L, int* ctx);
// errfunc is a stack index, with 0 for no handler. On failure the function and its arguments are
// replaced by one error value.
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k);
int lua_load(lua_State* L, lua_Reader reader, void* dt, const char* chunkname, const char* mode);
int lua_dump(lua_State* L, lua_Writer writer, void* data);

// Coroutines.
int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k);
// The first resume needs the function on L's stack below its narg arguments; that is why the
// sequence above moves it over with lua_xmove.
int lua_resume(lua_State* L, lua_State* from, int narg);
int lua_status(lua_State* L);

int lua_gc(lua_State* L, int what, int data);

// Miscellaneous.
int lua_error(lua_State* L);
// Takes the key off the stack and pushes the next key and value, or returns 0 with nothing pushed.
// Adding keys during the walk can cause a rehash, which changes the order.
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
void lua_len(lua_State* L, int idx);

// The two PICO-8 additions: the console memory the peek operators read (null
// unbinds it) and the table of built-ins that nil global reads fall back to.
void lua_setpico8memory(lua_State* L, const uint8_t* ram);
void lua_setpico8builtins(lua_State* L, int idx);

// Debug interface.
int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);
void* lua_upvalueid(lua_State* L, int fidx, int n);
void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2);
// count is used only with LUA_MASKCOUNT: 1000 calls the hook after every 1000 instructions.
int lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

// Shorthands of the manual.
inline void lua_call(lua_State* L, int n, int r) { lua_callk(L, n, r, 0, nullptr); }
inline int lua_pcall(lua_State* L, int n, int r, int f) { return lua_pcallk(L, n, r, f, 0, nullptr); }
inline int lua_yield(lua_State* L, int n) { return lua_yieldk(L, n, 0, nullptr); }
// This and the next two drop the isnum result, so a 0 may be a real zero or a value that is not a
// number.
inline lua_Number lua_tonumber(lua_State* L, int i) { return lua_tonumberx(L, i, nullptr); }
inline lua_Integer lua_tointeger(lua_State* L, int i) { return lua_tointegerx(L, i, nullptr); }
inline lua_Unsigned lua_tounsigned(lua_State* L, int i) { return lua_tounsignedx(L, i, nullptr); }
// Popping 1 calls lua_settop(L, -2), which makes the second value from the top the new top.
inline void lua_pop(lua_State* L, int n) { lua_settop(L, -n - 1); }
inline void lua_newtable(lua_State* L) { lua_createtable(L, 0, 0); }
inline void lua_pushcfunction(lua_State* L, lua_CFunction f) { lua_pushcclosure(L, f, 0); }
inline void lua_register(lua_State* L, const char* n, lua_CFunction f) {
    lua_pushcfunction(L, f);
    // Pops the function again, leaving the stack as it was.
    lua_setglobal(L, n);
}
inline bool lua_isfunction(lua_State* L, int n) { return lua_type(L, n) == LUA_TFUNCTION; }
inline bool lua_istable(lua_State* L, int n) { return lua_type(L, n) == LUA_TTABLE; }
inline bool lua_islightuserdata(lua_State* L, int n) { return lua_type(L, n) == LUA_TLIGHTUSERDATA; }
inline bool lua_isnil(lua_State* L, int n) { return lua_type(L, n) == LUA_TNIL; }
inline bool lua_isboolean(lua_State* L, int n) { return lua_type(L, n) == LUA_TBOOLEAN; }
inline bool lua_isthread(lua_State* L, int n) { return lua_type(L, n) == LUA_TTHREAD; }
inline bool lua_isnone(lua_State* L, int n) { return lua_type(L, n) == LUA_TNONE; }
inline bool lua_isnoneornil(lua_State* L, int n) { return lua_type(L, n) <= 0; }
inline const char* lua_tostring(lua_State* L, int i) { return lua_tolstring(L, i, nullptr); }
inline void lua_pushglobaltable(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS); }

}  // namespace vantile::p8::lua
