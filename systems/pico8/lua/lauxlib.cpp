// The auxiliary library.
#include "systems/pico8/lua/lauxlib.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vantile::p8::lua {

namespace {
constexpr int LEVELS1 = 12, LEVELS2 = 10;

// Looks for the value at objidx among the fields of the table on the top, and then
// among the fields of its fields (direct names first, so "print" wins over "_G.print").
int findfield(lua_State* L, int objidx, int level) {
    if (level == 0 || !lua_istable(L, -1)) return 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, objidx, -1)) {
            lua_pop(L, 1);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && findfield(L, objidx, level - 1)) {
            lua_remove(L, -2);
            lua_pushstring(L, ".");
            lua_insert(L, -2);
            lua_concat(L, 3);
            return 1;
        }
        lua_pop(L, 1);
    }
    return 0;
}

int pushglobalfuncname(lua_State* L, lua_Debug* ar) {
    int top = lua_gettop(L);
    lua_getinfo(L, "f", ar);
    lua_pushglobaltable(L);
    if (findfield(L, top + 1, 2)) {
        lua_copy(L, -1, top + 1);
        lua_pop(L, 2);
        return 1;
    }
    lua_settop(L, top);
    return 0;
}

int countlevels(lua_State* L) {
    lua_Debug ar;
    int li = 1, le = 1;
    while (lua_getstack(L, le, &ar)) {
        li = le;
        le *= 2;
    }
    while (li < le) {
        int m = (li + le) / 2;
        if (lua_getstack(L, m, &ar)) li = m + 1;
        else le = m;
    }
    return le - 1;
}

void interror(lua_State* L, int arg) {
    if (lua_isnumber(L, arg)) luaL_argerror(L, arg, "number has no integer representation");
    luaL_typeerror(L, arg, lua_typename(L, LUA_TNUMBER));
}

void* l_alloc(void*, void* ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, nsize);
}

int panic(lua_State* L) {
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    std::fflush(stderr);
    return 0;
}

struct LoadS {
    const char* s;
    size_t size;
};

const char* getS(lua_State*, void* ud, size_t* size) {
    LoadS* ls = static_cast<LoadS*>(ud);
    if (ls->size == 0) return nullptr;
    *size = ls->size;
    ls->size = 0;
    return ls->s;
}

struct LoadF {
    int n;
    FILE* f;
    char buff[LUAL_BUFFERSIZE];
};

const char* getF(lua_State*, void* ud, size_t* size) {
    LoadF* lf = static_cast<LoadF*>(ud);
    if (lf->n > 0) {
        *size = size_t(lf->n);
        lf->n = 0;
    } else {
        if (std::feof(lf->f)) return nullptr;
        *size = std::fread(lf->buff, 1, sizeof(lf->buff), lf->f);
    }
    return lf->buff;
}

int errfile(lua_State* L, const char* what, int fnameindex) {
    const char* serr = std::strerror(errno);
    const char* filename = lua_tostring(L, fnameindex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

int skipBOM(LoadF* lf) {
    const char* p = "\xEF\xBB\xBF";
    int c;
    lf->n = 0;
    do {
        c = std::getc(lf->f);
        if (c == EOF || c != *reinterpret_cast<const unsigned char*>(p++)) return c;
        lf->buff[lf->n++] = char(c);
    } while (*p != '\0');
    lf->n = 0;
    return std::getc(lf->f);
}

int skipcomment(LoadF* lf, int* cp) {
    int c = *cp = skipBOM(lf);
    if (c == '#') {
        do {
            c = std::getc(lf->f);
        } while (c != EOF && c != '\n');
        *cp = std::getc(lf->f);
        return 1;
    }
    return 0;
}

char* resizebox(luaL_Buffer* B, size_t newsize) {
    // The storage is a userdata block kept on the stack under the buffer's values.
    lua_State* L = B->L;
    char* newbuff = static_cast<char*>(lua_newuserdata(L, newsize));
    std::memcpy(newbuff, B->b, B->n);
    if (B->b != B->initb) lua_remove(L, -2);
    return newbuff;
}
}  // namespace

void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level) {
    lua_Debug ar;
    int top = lua_gettop(L);
    int numlevels = countlevels(L1);
    int mark = (numlevels > LEVELS1 + LEVELS2) ? LEVELS1 : 0;
    if (msg) lua_pushfstring(L, "%s\n", msg);
    lua_pushstring(L, "stack traceback:");
    while (lua_getstack(L1, level++, &ar)) {
        if (level == mark) {
            lua_pushstring(L, "\n\t...");
            level = numlevels - LEVELS2;
        } else {
            lua_getinfo(L1, "Slnt", &ar);
            lua_pushfstring(L, "\n\t%s:", ar.short_src);
            if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
            lua_pushstring(L, " in ");
            if (*ar.namewhat != '\0') lua_pushfstring(L, "function '%s'", ar.name);
            else if (*ar.what == 'm') lua_pushstring(L, "main chunk");
            else if (*ar.what == 'C') {
                if (pushglobalfuncname(L, &ar)) {
                    lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
                    lua_remove(L, -2);
                } else lua_pushstring(L, "?");
            } else lua_pushfstring(L, "function <%s:%d>", ar.short_src, ar.linedefined);
            if (ar.istailcall) lua_pushstring(L, "\n\t(...tail calls...)");
            lua_concat(L, lua_gettop(L) - top);
        }
    }
    lua_concat(L, lua_gettop(L) - top);
}

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) luaL_error(L, "bad argument #%d (%s)", narg, extramsg);
    lua_getinfo(L, "n", &ar);
    if (std::strcmp(ar.namewhat, "method") == 0) {
        narg--;
        if (narg == 0) luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    if (ar.name == nullptr) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
    luaL_error(L, "bad argument #%d to '%s' (%s)", narg, ar.name, extramsg);
}

int luaL_typeerror(lua_State* L, int narg, const char* tname) {
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    luaL_argerror(L, narg, msg);
}

void luaL_where(lua_State* L, int level) {
    lua_Debug ar;
    if (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushstring(L, "");
}

int luaL_error(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    lua_error(L);
    throw LuaError{LUA_ERRRUN};
}

int luaL_newmetatable(lua_State* L, const char* tname) {
    luaL_getmetatable(L, tname);
    if (!lua_isnil(L, -1)) return 0;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void luaL_setmetatable(lua_State* L, const char* tname) {
    luaL_getmetatable(L, tname);
    lua_setmetatable(L, -2);
}

void* luaL_testudata(lua_State* L, int ud, const char* tname) {
    void* p = lua_touserdata(L, ud);
    if (p != nullptr && lua_getmetatable(L, ud)) {
        luaL_getmetatable(L, tname);
        if (!lua_rawequal(L, -1, -2)) p = nullptr;
        lua_pop(L, 2);
        return p;
    }
    return nullptr;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
    void* p = luaL_testudata(L, ud, tname);
    if (p == nullptr) luaL_typeerror(L, ud, tname);
    return p;
}

int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]) {
    const char* name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i]; i++)
        if (std::strcmp(lst[i], name) == 0) return i;
    luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

void luaL_checkstack(lua_State* L, int space, const char* msg) {
    if (!lua_checkstack(L, space + LUA_MINSTACK)) {
        if (msg) luaL_error(L, "stack overflow (%s)", msg);
        else luaL_error(L, "stack overflow");
    }
}

void luaL_checktype(lua_State* L, int narg, int t) {
    if (lua_type(L, narg) != t) luaL_typeerror(L, narg, lua_typename(L, t));
}

void luaL_checkany(lua_State* L, int narg) {
    if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
    const char* s = lua_tolstring(L, narg, len);
    if (!s) luaL_typeerror(L, narg, lua_typename(L, LUA_TSTRING));
    return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
    if (lua_isnoneornil(L, narg)) {
        if (len) *len = def ? std::strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
    int isnum;
    lua_Number d = lua_tonumberx(L, narg, &isnum);
    if (!isnum) luaL_typeerror(L, narg, lua_typename(L, LUA_TNUMBER));
    return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checknumber(L, narg);
}

lua_Integer luaL_checkinteger(lua_State* L, int narg) {
    int isnum;
    lua_Integer d = lua_tointegerx(L, narg, &isnum);
    if (!isnum) interror(L, narg);
    return d;
}

lua_Unsigned luaL_checkunsigned(lua_State* L, int narg) {
    int isnum;
    lua_Unsigned d = lua_tounsignedx(L, narg, &isnum);
    if (!isnum) interror(L, narg);
    return d;
}

lua_Integer luaL_optinteger(lua_State* L, int narg, lua_Integer def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checkinteger(L, narg);
}

lua_Unsigned luaL_optunsigned(lua_State* L, int narg, lua_Unsigned def) {
    return lua_isnoneornil(L, narg) ? def : luaL_checkunsigned(L, narg);
}

char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz) {
    if (B->size - B->n < sz) {
        size_t newsize = B->size * 2;
        if (newsize - B->n < sz) newsize = B->n + sz;
        if (newsize < B->n || newsize - B->n < sz) luaL_error(B->L, "buffer too large");
        B->b = resizebox(B, newsize);
        B->size = newsize;
    }
    return &B->b[B->n];
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
    char* b = luaL_prepbuffsize(B, l);
    std::memcpy(b, s, l);
    luaL_addsize(B, l);
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, std::strlen(s)); }

void luaL_pushresult(luaL_Buffer* B) {
    lua_State* L = B->L;
    lua_pushlstring(L, B->b, B->n);
    if (B->b != B->initb) lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer* B, size_t sz) {
    luaL_addsize(B, sz);
    luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer* B) {
    lua_State* L = B->L;
    size_t l;
    const char* s = lua_tolstring(L, -1, &l);
    if (B->b != B->initb) lua_insert(L, -2);
    luaL_addlstring(B, s, l);
    lua_remove(L, (B->b != B->initb) ? -2 : -1);
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
    B->L = L;
    B->b = B->initb;
    B->n = 0;
    B->size = LUAL_BUFFERSIZE;
}

char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz) {
    luaL_buffinit(L, B);
    if (sz > LUAL_BUFFERSIZE) {
        size_t n = sz < 2048 ? 2048 : sz;
        B->b = static_cast<char*>(lua_newuserdata(L, n));
        B->size = n;
    }
    return luaL_prepbuffsize(B, sz);
}

int luaL_loadfilex(lua_State* L, const char* filename, const char* mode) {
    LoadF lf;
    int status, readstatus;
    int c;
    int fnameindex = lua_gettop(L) + 1;
    if (filename == nullptr) {
        lua_pushstring(L, "=stdin");
        lf.f = stdin;
    } else {
        lua_pushfstring(L, "@%s", filename);
        lf.f = std::fopen(filename, "r");
        if (lf.f == nullptr) return errfile(L, "open", fnameindex);
    }
    if (skipcomment(&lf, &c)) lf.buff[lf.n++] = '\n';
    if (c == 0x1B && filename) {
        lf.f = std::freopen(filename, "rb", lf.f);
        if (lf.f == nullptr) return errfile(L, "reopen", fnameindex);
        skipcomment(&lf, &c);
    }
    if (c != EOF) lf.buff[lf.n++] = char(c);
    status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
    readstatus = std::ferror(lf.f);
    if (filename) std::fclose(lf.f);
    if (readstatus) {
        lua_settop(L, fnameindex);
        return errfile(L, "read", fnameindex);
    }
    lua_remove(L, fnameindex);
    return status;
}

int luaL_loadbufferx(lua_State* L, const char* buff, size_t size, const char* name, const char* mode) {
    LoadS ls;
    ls.s = buff;
    ls.size = size;
    return lua_load(L, getS, &ls, name, mode);
}

int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbuffer(L, s, std::strlen(s), s); }

int luaL_getmetafield(lua_State* L, int obj, const char* event) {
    if (!lua_getmetatable(L, obj)) return 0;
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
    obj = lua_absindex(L, obj);
    if (!luaL_getmetafield(L, obj, event)) return 0;
    lua_pushvalue(L, obj);
    lua_call(L, 1, 1);
    return 1;
}

int luaL_len(lua_State* L, int idx) {
    int isnum;
    lua_len(L, idx);
    int l = lua_tointegerx(L, -1, &isnum);
    if (!isnum) luaL_error(L, "object length is not a number");
    lua_pop(L, 1);
    return l;
}

const char* luaL_tolstring(lua_State* L, int idx, size_t* len) {
    if (!luaL_callmeta(L, idx, "__tostring")) {
        switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: lua_pushvalue(L, idx); break;
        case LUA_TBOOLEAN: lua_pushstring(L, (lua_toboolean(L, idx) ? "true" : "false")); break;
        case LUA_TNIL: lua_pushstring(L, "nil"); break;
        default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx)); break;
        }
    }
    return lua_tolstring(L, -1, len);
}

void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup) {
    luaL_checkversion(L);
    luaL_checkstack(L, nup, "too many upvalues");
    for (; l->name != nullptr; l++) {
        for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

int luaL_getsubtable(lua_State* L, int idx, const char* fname) {
    lua_getfield(L, idx, fname);
    if (lua_istable(L, -1)) return 1;
    lua_pop(L, 1);
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, idx, fname);
    return 0;
}

void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb) {
    lua_pushcfunction(L, openf);
    lua_pushstring(L, modname);
    lua_call(L, 1, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, modname);
    lua_pop(L, 1);
    if (glb) {
        lua_pushvalue(L, -1);
        lua_setglobal(L, modname);
    }
}

lua_State* luaL_newstate() {
    lua_State* L = lua_newstate(l_alloc, nullptr);
    if (L) lua_atpanic(L, &panic);
    return L;
}

void luaL_checkversion_(lua_State* L, lua_Number ver) {
    const lua_Number* v = lua_version(L);
    if (v != lua_version(nullptr)) luaL_error(L, "multiple Lua VMs detected");
    else if (*v != ver)
        luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", ver.bits(), v->bits());
    lua_pushnumber(L, lua_Number(-0x1234));
    if (lua_tointeger(L, -1) != -0x1234 || lua_tounsigned(L, -1) != lua_Unsigned(-0x1234))
        luaL_error(L, "bad conversion number->int; must recompile Lua with proper settings");
    lua_pop(L, 1);
}

}  // namespace vantile::p8::lua
