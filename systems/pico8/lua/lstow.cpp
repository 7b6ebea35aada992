// The persistence library: a graph of values to a byte stream and back (tables with
// metatables, strings, Lua functions with prototypes and shared upvalues, C closures,
// userdata, suspended threads with their stacks, frames and open upvalues, permanents
// and special persistence). Reading checks every count and length against the bytes
// left, refuses light userdata, bounds every stack index and program counter, and
// checks rebuilt code as binary chunks are checked, so a stream can never make the
// reader allocate past its input, rebuild a raw pointer or run stray instructions.
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lopcodes.hpp"
#include "systems/pico8/lua/lstate.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantile::p8::lua {

// Each of these hands out a C function, which addBuiltinPermanents pairs with a fixed name.
lua_CFunction luaB_nextfunction();
lua_CFunction luaB_ipairsauxfunction();
lua_CFunction luaB_pcallcontfunction();
lua_CFunction luaB_auxwrapfunction();
lua_CFunction luaS_gmatchauxfunction();

namespace {
// Only the address of this constant matters: it is the registry key under which the settings table
// is kept. The character itself is not read.
const char kSettingsKey = 's';
// A reference is written as TAG_REFBASE plus the object's number. Numbers start at 1, so the
// lowest reference tag is 15, and the third object is referred to as 17.
constexpr int TAG_PERMANENT = 13, TAG_REFBASE = 14;
// Indexed by Lua type number and used for error messages only. It has 13 entries, so an index read
// from a stream must be checked to be below 13 first.
const char* const kTypeNames[] = {"nil", "boolean", "lightuserdata", "number", "string", "table", "function",
                                  "userdata", "thread", "proto", "upval", "deadkey", "permanent"};

// The initial values are the defaults: readSettings leaves a field alone when the settings table
// has no value of a fitting type for it.
struct Settings {
    std::string spkey = "__persist";
    bool spio = false;
    bool debug = true;
    bool path = false;
    int maxrec = 10000;
};

// The order is part of the code: stow_settings finds a name's position here and switches on it (0
// for spkey up to 4 for maxrec). The null entry ends that search.
const char* const kSettingNames[] = {"spkey", "spio", "debug", "path", "maxrec", nullptr};

Settings readSettings(lua_State* L) {
    Settings s;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kSettingsKey);
    if (lua_istable(L, -1)) {
        // Each lua_getfield leaves its value on the stack, so the table's relative index moves
        // from -1 down to -5. A field added here needs the next index and a larger lua_pop.
        lua_getfield(L, -1, "spkey");
        if (lua_isstring(L, -1)) s.spkey = lua_tostring(L, -1);
        lua_getfield(L, -2, "spio");
        if (lua_isboolean(L, -1)) s.spio = lua_toboolean(L, -1);
        lua_getfield(L, -3, "debug");
        if (lua_isboolean(L, -1)) s.debug = lua_toboolean(L, -1);
        lua_getfield(L, -4, "path");
        if (lua_isboolean(L, -1)) s.path = lua_toboolean(L, -1);
        lua_getfield(L, -5, "maxrec");
        // A negative limit falls back to the default of 10000, while 0 is kept as it stands.
        if (lua_isnumber(L, -1)) s.maxrec = lua_tointeger(L, -1) < 0 ? 10000 : lua_tointeger(L, -1);
        lua_pop(L, 5);
    }
    // Removes whatever lua_rawgetp pushed, a table or nil, so the stack is balanced on both paths.
    lua_pop(L, 1);
    return s;
}

// The five C functions the interpreter's own closures and frames hold.
void addBuiltinPermanents(lua_State* L, int perms, bool writing) {
    struct {
        lua_CFunction f;
        const char* name;
    } list[] = {{luaS_gmatchauxfunction(), "__stow.strlib_gmatch_aux"},
                {luaB_pcallcontfunction(), "__stow.baselib_pcallcont"},
                {luaB_nextfunction(), "__stow.baselib_luaB_next"},
                {luaB_ipairsauxfunction(), "__stow.baselib_ipairsaux"},
                {luaB_auxwrapfunction(), "__stow.corolib_luaB_auxwrap"}};
    for (auto& e : list) {
        // The two directions need opposite tables. Writing looks up a function to find its name,
        // reading looks up the name to find the function.
        if (writing) {
            lua_pushcfunction(L, e.f);
            lua_pushstring(L, e.name);
        } else {
            lua_pushstring(L, e.name);
            lua_pushcfunction(L, e.f);
        }
        // The entries go straight into the table at perms, which may be the caller's own, and
        // replace entries with the same keys. The index must be absolute, because two values have
        // just been pushed.
        lua_rawset(L, perms);
    }
}

// What writing and reading share: the state, a copy of the settings taken at construction, the
// nesting depth, and the trail of steps shown in error messages.
class Base {
protected:
    lua_State* L;
    Settings set;
    int depth = 0;
    // The steps from the root to the current value. fail joins them without a separator, so each
    // step brings its own dot or brackets, as in "root.a[2]".
    std::vector<std::string> path;

    Base(lua_State* L) : L(L), set(readSettings(L)) { path.push_back("root"); }

    // Raises a Lua error and does not return, so callers need no return or break after it. The
    // stack is emptied first, so arguments must not point into values that only the stack keeps
    // alive.
    [[noreturn]] void fail(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        lua_settop(L, 0);
        luaL_where(L, 1);
        lua_pushvfstring(L, fmt, ap);
        va_end(ap);
        if (set.path) {
            std::string p = " (";
            for (auto& e : path) p += e;
            p += ")";
            lua_pushstring(L, p.c_str());
            // Two pieces are on the stack without the path (position and message), three with it.
            lua_concat(L, 3);
        } else lua_concat(L, 2);
        lua_error(L);
        // lua_error does not return; the throw keeps the promise of [[noreturn]] in the eyes of
        // the compiler.
        throw LuaError{LUA_ERRRUN};
    }
    // Pushes and pops must pair up on each path that goes on. Both test the same setting, which
    // stays fixed for the object's lifetime, so they cannot fall out of step when it is off.
    void pushPath(std::string e) {
        if (set.path) path.push_back(std::move(e));
    }
    void popPath() {
        if (set.path) path.pop_back();
    }
    // Built by appending: GCC 12 misjudges the sizes in `"[" + s + "]"` (a false
    // -Wstringop-overflow).
    static std::string bracketed(std::string_view inside) {
        std::string e = "[";
        e += inside;
        e += ']';
        return e;
    }
    // Positions within a list (stack slots, constants, upvalues, frames, ...) count from 1.
    void pushIndex(int i) {
        if (set.path) path.push_back(bracketed(std::to_string(i)));
    }
    // A string key reads as a field; any other key as its text, through __tostring.
    void pushKey(int idx) {
        // Leaving here when paths are off also means that no __tostring metamethod runs just for
        // the sake of a message.
        if (!set.path) return;
        // luaL_tolstring pushes its result, which would shift a relative index.
        idx = lua_absindex(L, idx);
        if (lua_type(L, idx) == LUA_TSTRING) {
            std::string e = ".";
            e += lua_tostring(L, idx);
            path.push_back(std::move(e));
            return;
        }
        size_t n;
        // The text is a new value on the stack, so the key itself is not converted. That matters
        // to table(), whose lua_next loop continues from the same key.
        const char* s = luaL_tolstring(L, idx, &n);
        path.push_back(bracketed(std::string_view(s, n)));
        lua_pop(L, 1);
    }
    // An upvalue reads as its name when the prototype keeps one.
    void pushUpvalue(const Proto* p, int i) {
        if (!set.path) return;
        // For i = 0 this gives ".x" if the prototype names the upvalue x, and "[1]" if it has no
        // name for it.
        if (p && i < p->sizeupvalues && p->upvalues[i].name) path.push_back(std::string(".") + getstr(p->upvalues[i].name));
        else pushIndex(i + 1);
    }
};

// Turns a value into bytes by recursion: value() writes simple values in place and hands the rest
// to object(), which numbers them and calls the method for their type. That method calls value()
// or object() again for the parts.
class Writer : public Base {
public:
    Writer(lua_State* L, int perms) : Base(L), perms(perms) {
        // The Reader constructor checks this header in the same order: signature, size of a number
        // in bytes, and a fixed word that must match exactly.
        out.append("STOW", 4);
        out.push_back(4);
        u32(0xFFFEC3F4u);
        // The sizes of ints and of lengths in this stream. The Reader decodes by these two bytes,
        // so they must agree with what i32 and u64 write.
        out.push_back(4);
        out.push_back(8);
    }
    std::string out;

    // The writer handed to special persistence functions with "spio".
    static int writeRaw(lua_State*, const void* p, size_t n, void* ud) {
        // ud is the Writer that special() passed as the last argument, so the bytes land at the
        // current end of the same stream.
        static_cast<Writer*>(ud)->out.append(static_cast<const char*>(p), n);
        return 0;
    }

    // Writes the value at the top of the stack and pops it.
    void value() {
        // Each level of recursion pushes a few values of its own, so room is asked for at each
        // level and not once at the start.
        luaL_checkstack(L, 8, "persist");
        int t = lua_type(L, -1);
        // Nil, booleans, light userdata and numbers take no object number and are written out in
        // full each time they occur.
        switch (t) {
        case LUA_TNIL: i32(0); break;
        case LUA_TBOOLEAN:
            i32(1);
            out.push_back(char(lua_toboolean(L, -1) ? 1 : 0));
            break;
        case LUA_TLIGHTUSERDATA:
            i32(2);
            u64(uint64_t(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1))));
            break;
        case LUA_TNUMBER:
            i32(3);
            // The raw bits are stored, not a text form, so frombits in the Reader restores exactly
            // the same number.
            u32(lua_tonumber(L, -1).ubits());
            break;
        // Light C functions come this way too, since their type is LUA_TFUNCTION.
        default: object(L->top - 1); break;
        }
        lua_pop(L, 1);
    }

private:
    // Absolute stack index of the permanents table, valid while values are pushed and popped above
    // it.
    int perms;
    // The last number given out. It is raised before use, so the first object gets 1.
    int next = 0;
    // Maps an object's identity to its number. Identity is the address, so two equal but distinct
    // tables get two numbers.
    std::unordered_map<const void*, int> refs;

    void u32(uint32_t v) {
        // Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; i++) out.push_back(char(v >> (8 * i)));
    }
    void i32(int v) { u32(uint32_t(v)); }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; i++) out.push_back(char(v >> (8 * i)));
    }
    // Pushes a raw value without going through the API, which lets the caller push from another
    // thread's stack, a constant table or an upvalue.
    void pushobj(const TValue* v) {
        setobj(L->top, v);
        incr_top(L);
    }

    // Numbered objects: a reference when seen before, else a permanent or a full body.
    void object(const TValue* v) {
        const void* id = gcvalue(v);
        // A light C function is not a collected object, so the function's own address serves as
        // its identity.
        if (ttislcf(v)) id = reinterpret_cast<const void*>(v->value_.f);
        auto it = refs.find(id);
        if (it != refs.end()) {
            i32(TAG_REFBASE + it->second);
            return;
        }
        // The number is given before anything of the object is written, so a table that contains
        // itself meets its own number and ends the recursion. The Reader hands out numbers in the
        // same order; moving this line would shift the references that follow.
        refs[id] = ++next;
        // Prototypes and upvalues are not Lua values that a script could use as a key, so they are
        // not looked up among the permanents.
        if (ttype(v) != LUA_TPROTO && ttype(v) != LUA_TUPVAL) {
            pushobj(v);
            // This is not a raw lookup, so a metatable on the permanents table can supply entries
            // through __index.
            lua_gettable(L, perms);
            if (!lua_isnil(L, -1)) {
                i32(TAG_PERMANENT);
                // The type of the replaced value, which the Reader compares with the type of
                // whatever it finds under the key.
                out.push_back(char(ttypenv(v)));
                // Writes the key found in the permanents table and pops it. The key may be
                // numbered itself: a function given number 1 whose key is a new string makes that
                // string number 2.
                value();
                return;
            }
            lua_pop(L, 1);
        }
        // Counts nested bodies; references and permanents have returned by now. With maxrec 2 a
        // table may hold a table, but a new string key in the inner one is a third level and
        // fails.
        if (depth >= set.maxrec) fail("object too complex");
        depth++;
        switch (ttypenv(v)) {
        case LUA_TSTRING: {
            i32(4);
            TString* s = rawtsvalue(v);
            // The length goes first, so a string may contain zero bytes.
            u64(s->len);
            out.append(getstr(s), s->len);
            break;
        }
        case LUA_TTABLE: table(v); break;
        case LUA_TFUNCTION: function(v); break;
        case LUA_TUSERDATA: userdata(v); break;
        case LUA_TPROTO: proto(gco2<Proto>(gcvalue(v))); break;
        case LUA_TUPVAL: {
            i32(10);
            // Follows the pointer v, which finds the current value whether the upvalue is still
            // open on a stack or already closed.
            pushobj(gco2<UpVal>(gcvalue(v))->v);
            value();
            break;
        }
        case LUA_TTHREAD:
            // Only the thread that is doing the persisting is refused, as its stack changes with
            // each value written.
            if (thvalue(v) == L) fail("cannot persist currently running thread");
            thread(thvalue(v));
            break;
        default: fail("trying to persist unknown type %d", ttypenv(v));
        }
        depth--;
    }

    // Returns true when the object was written specially (flag 1).
    bool special(const TValue* v, bool istable) {
        pushobj(v);
        // An absolute index, needed further down when the object is pushed again as an argument.
        int obj = lua_gettop(L);
        // An object without a metatable is treated like one whose metatable has no entry under
        // spkey.
        if (!lua_getmetatable(L, obj)) lua_pushnil(L);
        else {
            lua_pushstring(L, set.spkey.c_str());
            // A raw read, so the metatable's own __index cannot supply a handler.
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
        int t = lua_type(L, -1);
        if (t == LUA_TFUNCTION) {
            lua_pushvalue(L, obj);
            if (set.spio) {
                // Native persistence functions may add raw bytes of their own to the stream.
                lua_pushlightuserdata(L, reinterpret_cast<void*>(&Writer::writeRaw));
                lua_pushlightuserdata(L, this);
            }
            // Whatever a handler appends during the call lands after this point, ahead of the flag
            // and the restore function, and has to be moved behind them.
            size_t mark = out.size();
            lua_call(L, set.spio ? 3 : 1, 1);
            if (!lua_isfunction(L, -1)) fail("%s did not return a function", set.spkey.c_str());
            // Raw bytes follow the restore function, which reads them back with the reader.
            std::string raw = out.substr(mark);
            // Example: the mark is 100 and the handler added 12 bytes. The stream is cut back to
            // 100, the flag and the function are written, and the 12 bytes follow.
            out.resize(mark);
            out.push_back(1);
            value();
            out += raw;
            // value() has popped the function, so only the copy of the object is left to remove.
            lua_pop(L, 1);
            return true;
        }
        // False forbids persisting in both cases. A table is written literally on nil or true,
        // whereas userdata needs an explicit true.
        if (t == LUA_TBOOLEAN && !lua_toboolean(L, -1))
            fail(istable ? "attempt to persist forbidden table" : "attempt to literally persist userdata");
        if (t == LUA_TNIL && !istable) fail("attempt to literally persist userdata");
        if (t != LUA_TNIL && t != LUA_TBOOLEAN) fail("%s not nil, boolean, or function", set.spkey.c_str());
        lua_pop(L, 2);
        out.push_back(0);
        return false;
    }

    void table(const TValue* v) {
        // A literal table is a flag of 0, the pairs, a nil tag, and then the metatable or nil. An
        // empty table without a metatable takes 13 bytes: 4 for the tag, 1 for the flag and 4 for
        // each of the two nils.
        i32(5);
        if (special(v, true)) return;
        pushobj(v);
        int t = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, t)) {
            // lua_next needs the key again for the next step, so a copy is written. The first
            // value() pops that copy, the second pops the table value, and the original key stays.
            lua_pushvalue(L, -2);
            pushKey(-1);
            value();
            value();
            popPath();
        }
        pushPath("@metatable");
        if (!lua_getmetatable(L, t)) lua_pushnil(L);
        // Nil cannot be a table key, so its tag can mark the end without a count up front.
        i32(0);  // the end of the pairs
        value();
        popPath();
        lua_pop(L, 1);
    }

    void userdata(const TValue* v) {
        i32(7);
        if (special(v, false)) return;
        Udata* u = uvalue(v);
        // The block is copied byte for byte, which is why special() requires the metatable to
        // allow it.
        u64(u->len);
        out.append(static_cast<const char*>(u->data()), u->len);
        // The metatable is pushed directly, so a __metatable field has no say in what is written.
        if (u->metatable) sethvalue(L->top, u->metatable);
        else setnilvalue(L->top);
        incr_top(L);
        value();
    }

    void function(const TValue* v) {
        i32(6);
        // object() has already looked in the permanents, so a light C function that gets here has
        // no entry there.
        if (ttislcf(v)) fail("attempt to persist a light C function (%p)", reinterpret_cast<void*>(v->value_.f));
        if (ttisCclosure(v)) {
            CClosure* c = &clvalue(v)->c;
            out.push_back(1);
            out.push_back(char(c->nupvalues));
            // A C closure is stored as its bare C function plus its upvalues. The function is
            // wrapped as a light C function so that it can be looked up among the permanents.
            TValue f;
            setfvalue(&f, c->f);
            // Uses the same identity as object(), so two closures over one C function, or the
            // plain function elsewhere in the graph, share a single number.
            auto it = refs.find(reinterpret_cast<const void*>(c->f));
            if (it != refs.end()) i32(TAG_REFBASE + it->second);
            else {
                // The closure took its number in object() and the C function takes the next one.
                // The Reader reserves in that order as well.
                refs[reinterpret_cast<const void*>(c->f)] = ++next;
                pushobj(&f);
                lua_gettable(L, perms);
                if (lua_isnil(L, -1)) fail("attempt to persist a light C function (%p)", reinterpret_cast<void*>(c->f));
                i32(TAG_PERMANENT);
                out.push_back(char(LUA_TFUNCTION));
                value();
            }
            pushPath(".upvalues");
            for (int i = 0; i < c->nupvalues; i++) {
                pushIndex(i + 1);
                pushobj(&c->upvalue[i]);
                value();
                popPath();
            }
            popPath();
            return;
        }
        LClosure* cl = &clvalue(v)->l;
        out.push_back(0);
        out.push_back(char(cl->nupvalues));
        TValue pv;
        // Wrapped as a value so that object() gives the prototype a number: closures made from the
        // same source function store its code once and refer to it afterwards.
        setgcovalue(&pv, obj2gco(cl->p), LUA_TPROTO);
        pushPath(".proto");
        object(&pv);
        popPath();
        pushPath(".upvalues");
        for (int i = 0; i < cl->nupvalues; i++) {
            TValue uv;
            // Upvalues get numbers too. Two closures that share a variable write it once, and
            // still share it after reading.
            setgcovalue(&uv, obj2gco(cl->upvals[i]), LUA_TUPVAL);
            pushUpvalue(cl->p, i);
            object(&uv);
            popPath();
        }
        popPath();
    }

    // Stack positions are stored as slot numbers, since the addresses mean nothing to the thread
    // that will be rebuilt.
    static uint64_t slot(lua_State* th, const TValue* p) { return uint64_t(p - th->stack); }

    void thread(lua_State* th) {
        i32(8);
        i32(th->stacksize);
        // Counts the slots below top, including slot 0. Only these are written; the stack size
        // above lets the Reader allocate the rest.
        uint64_t used = slot(th, th->top);
        u64(used);
        pushPath(".stack");
        for (uint64_t i = 0; i < used; i++) {
            pushIndex(int(i + 1));
            pushobj(th->stack + i);
            value();
            popPath();
        }
        popPath();
        out.push_back(char(th->status));
        // errfunc is a byte offset into the stack. It is stored as a slot number, with 0 for none:
        // with values of 16 bytes, offset 48 becomes slot 3.
        u64(th->errfunc ? uint64_t(th->errfunc) / sizeof(TValue) : 0);
        pushPath(".callinfo");
        int frame = 0;
        for (CallInfo* ci = &th->base_ci; ci; ci = ci->next) {
            pushIndex(++frame);
            u64(slot(th, ci->func));
            u64(slot(th, ci->top));
            // Two bytes, low byte first. A count of -1, for a variable number of results, goes out
            // as FF FF.
            out.push_back(char(ci->nresults & 0xFF));
            out.push_back(char((ci->nresults >> 8) & 0xFF));
            out.push_back(char(ci->callstatus));
            if (ci->callstatus & CIST_YPCALL) u64(uint64_t(ci->extra) / sizeof(TValue));
            if (ci->callstatus & CIST_LUA) {
                if (ci->callstatus & CIST_HOOKYIELD) u64(uint64_t(ci->extra) / sizeof(TValue));
                u64(slot(th, ci->l.base));
                // A frame that yielded inside a hook has its real function at the slot kept in
                // extra and not at func, and the code pointer belongs to that one.
                const TValue* fn = (ci->callstatus & CIST_HOOKYIELD) ? restorestack(th, ci->extra) : ci->func;
                // The saved program counter is stored as an index into the code, not as an
                // address.
                u64(uint64_t(ci->l.savedpc - clvalue(fn)->l.p->code));
            } else {
                // The status counts only under these flags; for other C frames a plain 0 is
                // written.
                out.push_back(char((ci->callstatus & (CIST_YIELDED | CIST_STAT)) ? ci->c.status : 0));
                if (ci->callstatus & (CIST_YIELDED | CIST_YPCALL)) {
                    i32(ci->c.ctx);
                    if (ci->c.k) {
                        TValue k;
                        setfvalue(&k, ci->c.k);
                        // The continuation is a light C function, so it has to be among the
                        // permanents, otherwise function() refuses it.
                        object(&k);
                    } else i32(0);
                }
            }
            out.push_back(ci == th->ci ? 1 : 0);
            popPath();
            // The list of frames can go on past the current one with entries kept for reuse, so
            // the walk ends here and not at a null link.
            if (ci == th->ci) break;
        }
        popPath();
        // The Reader takes this slot right after the last frame and under the same condition, so
        // the two tests must stay alike.
        if (th->status == LUA_YIELD) u64(uint64_t(th->ci->extra) / sizeof(TValue));
        pushPath(".openupval");
        int open = 0;
        for (UpVal* uv = th->openupval; uv; uv = uv->nextopen) {
            // Slots are stored plus one, which leaves 0 free to end the list.
            u64(slot(th, uv->v) + 1);
            TValue t;
            setgcovalue(&t, obj2gco(uv), LUA_TUPVAL);
            pushIndex(++open);
            // An upvalue that a closure has already written comes out as a reference. That ties
            // the closure's variable to its stack slot again on reading.
            object(&t);
            popPath();
        }
        popPath();
        u64(0);
    }

    void optstring(TString* s) {
        // A missing string becomes a plain nil tag, which Reader::optstring turns back into null.
        if (s == nullptr) i32(0);
        else {
            TValue v;
            setsvalue(&v, s);
            object(&v);
        }
    }

    void proto(Proto* p) {
        i32(9);
        i32(p->linedefined);
        i32(p->lastlinedefined);
        out.push_back(char(p->numparams));
        out.push_back(char(p->is_vararg));
        out.push_back(char(p->maxstacksize));
        i32(p->sizecode);
        for (int i = 0; i < p->sizecode; i++) u32(p->code[i]);
        i32(p->sizek);
        pushPath(".constants");
        for (int i = 0; i < p->sizek; i++) {
            pushIndex(i + 1);
            // The constant is pushed for value() to write and pop, so nested strings are numbered
            // along with the rest of the graph.
            pushobj(&p->k[i]);
            value();
            popPath();
        }
        popPath();
        i32(p->sizep);
        pushPath(".protos");
        for (int i = 0; i < p->sizep; i++) {
            TValue pv;
            setgcovalue(&pv, obj2gco(p->p[i]), LUA_TPROTO);
            pushIndex(i + 1);
            object(&pv);
            popPath();
        }
        popPath();
        i32(p->sizeupvalues);
        // Only the two bytes that say where a closure finds each upvalue. The names are debug data
        // and come last.
        for (int i = 0; i < p->sizeupvalues; i++) {
            out.push_back(char(p->upvalues[i].instack));
            out.push_back(char(p->upvalues[i].idx));
        }
        out.push_back(set.debug ? 1 : 0);
        // Without debug data the source name, line table, local variables and upvalue names are
        // left out. The flag before this tells the Reader to expect none.
        if (!set.debug) return;
        optstring(p->source);
        i32(p->sizelineinfo);
        for (int i = 0; i < p->sizelineinfo; i++) i32(p->lineinfo[i]);
        i32(p->sizelocvars);
        pushPath(".locvars");
        for (int i = 0; i < p->sizelocvars; i++) {
            i32(p->locvars[i].startpc);
            i32(p->locvars[i].endpc);
            pushIndex(i + 1);
            optstring(p->locvars[i].varname);
            popPath();
        }
        popPath();
        pushPath(".upvalnames");
        for (int i = 0; i < p->sizeupvalues; i++) {
            pushIndex(i + 1);
            optstring(p->upvalues[i].name);
            popPath();
        }
        popPath();
    }
};

// The mirror of Writer: a cursor moves through the bytes while objs collects each numbered object
// in the order the Writer numbered them. Changing what one side writes or numbers means changing
// the other.
class Reader : public Base {
public:
    // The reader handed to restore functions with "spio": takes n raw bytes.
    void raw(void* dst, size_t n) {
        need(n);
        std::memcpy(dst, p, n);
        // Moving the cursor matters: the next value in the stream begins right behind the raw
        // bytes.
        p += n;
    }

    Reader(lua_State* L, int perms, const char* data, size_t size) : Base(L), perms(perms), p(data), end(data + size) {
        // Input shorter than the signature passes this test and fails in need() below, before any
        // of it is used.
        if (size >= 4 && std::memcmp(data, "STOW", 4) != 0) fail("invalid data");
        need(4);
        p += 4;
        int w = u8();
        // A zero in place of the number size marks a longer header: three more bytes are skipped
        // and the size follows them.
        if (w == 0) {
            need(3);
            p += 3;
            w = u8();
        }
        if (w != 4) fail("incompatible floating point type");
        if (u32() != 0xFFFEC3F4u) fail("incompatible floating point representation");
        // Both sizes are stored as read. readint and readsize refuse unsupported ones on first
        // use.
        intsize = u8();
        sizesize = u8();
    }

    // Reads one value and pushes it. Prototypes and upvalues are only ever a closure's
    // parts: as a plain value (in a table, say) they would reach code that knows only
    // the language's own types.
    void value() {
        partValue();
        if (ttype(L->top - 1) == LUA_TPROTO || ttype(L->top - 1) == LUA_TUPVAL) fail("could not read data");
    }

    // Reads one value that may also be a prototype or an upvalue, and pushes it.
    void partValue() {
        luaL_checkstack(L, 8, "unpersist");
        if (depth >= set.maxrec) fail("object too complex");
        int tag = readint();
        // Example: tag 17 gives number 3, which is objs[2].
        if (tag >= TAG_REFBASE + 1) {
            size_t r = size_t(tag - TAG_REFBASE);
            // A nil entry is a number that has been reserved but not filled: the object is still
            // being made by its restore function or looked up, so there is nothing to refer to
            // yet.
            if (r > objs.size() || ttisnil(&objs[r - 1]))
                fail("invalid reference #%d. this usually means a special persistence callback of a table "
                     "referenced said table (directly or indirectly via an upvalue).",
                     tag - TAG_REFBASE);
            setobj(L->top, &objs[r - 1]);
            incr_top(L);
            return;
        }
        depth++;
        switch (tag) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, u8()); break;
        case 2: fail("refusing light userdata in a stream");
        case 3: lua_pushnumber(L, lua_Number::frombits(int32_t(u32()))); break;
        case 4: {
            size_t n = readsize();
            need(n);
            lua_pushlstring(L, p, n);
            p += n;
            // Strings are numbered like other objects, since the Writer numbers them too.
            number(L->top - 1);
            break;
        }
        case 5: table(); break;
        case 6: function(); break;
        case 7: userdata(); break;
        case 8: thread(); break;
        case 9: proto(); break;
        case 10: upval(); break;
        case TAG_PERMANENT: {
            int type = u8();
            // The number is taken before the key is read, because the key may be a string that
            // takes the next number.
            size_t slot = reserve();
            value();
            // Replaces the key on the stack with the permanent value.
            lua_gettable(L, perms);
            if (lua_isnil(L, -1)) fail("bad permanent value (no value)");
            // Guards against a permanents table that has a different kind of value under the same
            // key than the one that was written.
            if (lua_type(L, -1) != type)
                fail("bad permanent value (%s expected, got %s)", type < 13 ? kTypeNames[type] : "?",
                     luaL_typename(L, -1));
            fill(slot, L->top - 1);
            break;
        }
        default: fail("trying to unpersist unknown type %d", tag);
        }
        depth--;
    }

private:
    int perms;
    // The cursor and the end of the input. The bytes belong to the string at stack index 2 of
    // stow_unpersist, which has to stay there while reading goes on.
    const char* p;
    const char* end;
    int intsize = 4, sizesize = 8;
    std::vector<TValue> objs;  // the collector is held off while reading, so no anchor is needed

    void need(size_t n) {
        // Compares with the distance left instead of computing p + n, which could run past the end
        // of the address space for a huge n.
        if (size_t(end - p) < n) fail("could not read data");
    }
    int u8() {
        need(1);
        return static_cast<uint8_t>(*p++);
    }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(static_cast<uint8_t>(p[i])) << (8 * i);
        p += 4;
        return v;
    }
    uint64_t uN(int n) {
        need(size_t(n));
        uint64_t v = 0;
        // Puts the bytes together low byte first. n must not exceed 8, or the shift would be wider
        // than the result.
        for (int i = 0; i < n; i++) v |= uint64_t(static_cast<uint8_t>(p[i])) << (8 * i);
        p += n;
        return v;
    }
    int readint() {
        switch (intsize) {
        // The cast to a signed type of the stream's width keeps the sign: the two bytes FF FF give
        // -1.
        case 2: return int16_t(uN(2));
        case 4: return int32_t(uN(4));
        case 8: {
            int64_t v = int64_t(uN(8));
            if (v < INT32_MIN || v > INT32_MAX) fail("int value would get truncated");
            return int(v);
        }
        default: fail("unsupported int type");
        }
    }
    size_t readsize() {
        if (sizesize != 2 && sizesize != 4 && sizesize != 8) fail("unsupported size_t type");
        uint64_t v = uN(sizesize);
        // What is measured takes at least one byte per unit, so a size beyond the bytes left
        // cannot be genuine. Checking here keeps callers from allocating for it.
        if (v > uint64_t(end - p)) fail("could not read data");
        return size_t(v);
    }
    // A count of elements that each take at least `unit` bytes must fit in what is left.
    int count(size_t unit) {
        int n = readint();
        // Example: 1000 elements with a unit of 4 need 4000 bytes still to come; with 3999 left
        // the stream is refused before an array is allocated.
        if (n < 0 || size_t(n) * unit > size_t(end - p)) fail("could not read data");
        return n;
    }
    size_t reserve() {
        // The entry stays nil until fill() sets it, and partValue refuses references to it until
        // then.
        objs.push_back(TValue{{nullptr}, LUA_TNIL});
        // The new size is the object's number, counted from 1, so the first call returns 1.
        return objs.size();
    }
    void fill(size_t slot, const TValue* v) {
        objs[slot - 1] = *v;
    }
    void number(const TValue* v) { fill(reserve(), v); }

    void table() {
        int flag = u8();
        if (flag == 1) {
            special(LUA_TTABLE);
            return;
        }
        lua_newtable(L);
        // Numbered while still empty, so keys and values that refer back to this table find it.
        number(L->top - 1);
        int t = lua_gettop(L);
        for (;;) {
            pushPath("@key");
            value();
            popPath();
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            pushKey(-1);
            value();
            // A pair with a nil value is not something the Writer produces, and storing it would
            // quietly drop the key.
            if (lua_isnil(L, -1)) fail("bad table value, got a nil value");
            popPath();
            lua_rawset(L, t);
        }
        pushPath("@metatable");
        value();
        popPath();
        // The metatable is set after the pairs, when the table is complete. lua_setmetatable pops
        // it, so just the table is left on the stack.
        if (lua_istable(L, -1)) lua_setmetatable(L, t);
        else if (lua_isnil(L, -1)) lua_pop(L, 1);
        else fail("bad metatable, not nil or table");
    }

    void special(int type) {
        // The object does not exist until the restore function has run, but its number comes first
        // in the stream. A reference to it from within that function is what the long message in
        // partValue reports.
        size_t slot = reserve();
        value();
        if (!lua_isfunction(L, -1)) fail("invalid restore function");
        // The restore function gets this Reader so that it can take its raw bytes through
        // stow_readraw. The cursor already stands on them.
        if (set.spio) lua_pushlightuserdata(L, this);
        lua_call(L, set.spio ? 1 : 0, 1);
        if (lua_type(L, -1) != type)
            fail("bad unpersist function (%s expected, returned %s)", kTypeNames[type], luaL_typename(L, -1));
        fill(slot, L->top - 1);
    }

    void userdata() {
        int flag = u8();
        if (flag == 1) {
            special(LUA_TUSERDATA);
            return;
        }
        // readsize has checked the length against the input before the block is allocated.
        size_t n = readsize();
        need(n);
        void* b = lua_newuserdata(L, n);
        std::memcpy(b, p, n);
        p += n;
        // Numbered before the metatable is read, because the metatable may lead back to this
        // userdata.
        number(L->top - 1);
        int u = lua_gettop(L);
        value();
        if (lua_istable(L, -1)) lua_setmetatable(L, u);
        else if (lua_isnil(L, -1)) lua_pop(L, 1);
        else fail("bad metatable, not nil or table");
    }

    void function() {
        int kind = u8();
        int nups = u8();
        if (kind == 1) {
            size_t slot = reserve();
            value();
            // Nested values decide which function this is: the stream holds only a reference or a
            // permanent, so the function comes from the permanents table and not from the bytes.
            if (!lua_iscfunction(L, -1)) {
                if (lua_isnil(L, -1)) fail("bad C closure (C function expected, got null)");
                fail("bad C closure (C function expected, got %s)", luaL_typename(L, -1));
            }
            lua_CFunction f = lua_tocfunction(L, -1);
            lua_pop(L, 1);
            // The closure exists and has its number before its upvalues are read, so
            // an upvalue that leads back to the closure finds it.
            for (int i = 0; i < nups; i++) lua_pushnil(L);
            lua_pushcclosure(L, f, nups);
            fill(slot, L->top - 1);
            int c = lua_gettop(L);
            pushPath(".upvalues");
            for (int i = 0; i < nups; i++) {
                pushIndex(i + 1);
                value();
                // Pops the value into the closure in place of the nil put there at creation.
                lua_setupvalue(L, c, i + 1);
                popPath();
            }
            popPath();
            return;
        }
        if (kind != 0) fail("attempt to persist unknown function type");
        Closure* cl = luaF_newLclosure(L, nups);
        setclLvalue(L->top, &cl->l);
        incr_top(L);
        // The closure takes its number before its prototype and upvalues, as in the Writer, so a
        // recursive function can hold itself as an upvalue.
        number(L->top - 1);
        pushPath(".proto");
        partValue();
        popPath();
        if (ttype(L->top - 1) != LUA_TPROTO) fail("bad C closure (C function expected, got %s)", luaL_typename(L, -1));
        Proto* pr = gco2<Proto>(gcvalue(L->top - 1));
        // Instructions address upvalues by position in the prototype's list, so the closure must
        // have exactly as many.
        if (pr->sizeupvalues != nups) fail("could not read data");
        cl->l.p = pr;
        lua_pop(L, 1);
        pushPath(".upvalues");
        for (int i = 0; i < nups; i++) {
            pushUpvalue(pr, i);
            partValue();
            if (ttype(L->top - 1) != LUA_TUPVAL) fail("could not read data");
            cl->l.upvals[i] = gco2<UpVal>(gcvalue(L->top - 1));
            lua_pop(L, 1);
            popPath();
        }
        popPath();
    }

    void upval() {
        UpVal* uv = luaF_newupval(L);
        TValue v;
        setgcovalue(&v, obj2gco(uv), LUA_TUPVAL);
        setobj(L->top, &v);
        incr_top(L);
        // Numbered before its value is read, since that value may be a closure using this very
        // upvalue.
        number(L->top - 1);
        value();
        // Stored in the upvalue's own field and not through v: a thread read inside value() may
        // already have pointed v at one of its stack slots.
        setobj(&uv->value, L->top - 1);
        lua_pop(L, 1);
    }

    void thread() {
        lua_State* th = lua_newthread(L);
        number(L->top - 1);
        int stacksize = readint();
        size_t used = readsize();
        // The size must hold the used slots plus the reserve, stay under the interpreter's limit
        // and be in proportion to the input. With 100 bytes left, at most 16 * 100 + 4096 = 5696
        // slots are accepted.
        if (stacksize < 0 || size_t(stacksize) < used + EXTRA_STACK || stacksize > LUAI_MAXSTACK + 200 + EXTRA_STACK ||
            size_t(stacksize) > 16 * size_t(end - p) + 4096)
            fail("stack index out of bounds");
        // The stack gets its size before any frame or upvalue is set, because those hold plain
        // pointers into it that a later move would leave behind.
        luaD_reallocstack(th, stacksize - EXTRA_STACK);
        th->top = th->stack + used;
        // Gives the base frame usable bounds while the slots are read; the real ones come with the
        // first frame below.
        th->ci->func = th->stack;
        th->ci->top = th->top;
        pushPath(".stack");
        for (size_t i = 0; i < used; i++) {
            pushIndex(int(i + 1));
            value();
            setobj(th->stack + i, L->top - 1);
            lua_pop(L, 1);
            popPath();
        }
        popPath();
        th->status = uint8_t(u8());
        // readsize has run above and checked sizesize, so uN can be called with it directly from
        // here on.
        size_t ef = size_t(uN(sizesize));
        if (ef) {
            if (ef >= used) fail("stack index out of bounds");
            // The slots are filled already, so it is possible to test that the handler really is a
            // function.
            if (!ttisfunction(th->stack + ef)) fail("invalid errfunc");
            th->errfunc = ptrdiff_t(ef * sizeof(TValue));
        }
        pushPath(".callinfo");
        CallInfo* ci = &th->base_ci;
        for (int n = 0;; n++) {
            if (n > 0) {
                // luaE_extendCI adds a frame after th->ci, so that must first be moved to the
                // frame just finished. The first round uses the base frame that the thread was
                // created with.
                th->ci = ci;
                ci = luaE_extendCI(th);
                popPath();
            }
            pushIndex(n + 1);
            size_t fn = size_t(uN(sizesize)), top = size_t(uN(sizesize));
            // The function must lie in a slot that was read, whereas top may reach into the unused
            // part of the stack, which a frame can claim in advance.
            if (fn + 1 > used || top > size_t(th->stacksize)) fail("stack index out of bounds");
            ci->func = th->stack + fn;
            ci->top = th->stack + top;
            ci->nresults = short(uint16_t(u8() | (u8() << 8)));
            ci->callstatus = uint8_t(u8());
            ci->extra = 0;
            if (ci->callstatus & CIST_YPCALL) {
                size_t pc = size_t(uN(sizesize));
                if (pc >= used) fail("stack index out of bounds");
                if (!ttisfunction(th->stack + pc)) fail("invalid callinfo");
                ci->extra = ptrdiff_t(pc * sizeof(TValue));
            }
            if (ci->callstatus & CIST_LUA) {
                const TValue* own = ci->func;
                if (ci->callstatus & CIST_HOOKYIELD) {
                    size_t o = size_t(uN(sizesize));
                    if (o >= used) fail("stack index out of bounds");
                    // This is the function whose code the frame runs, so the checks below use it
                    // in place of func.
                    own = th->stack + o;
                    ci->extra = ptrdiff_t(o * sizeof(TValue));
                }
                size_t base = size_t(uN(sizesize));
                if (base > used || base > top) fail("stack index out of bounds");
                ci->l.base = th->stack + base;
                if (!ttisLclosure(own)) fail("invalid callinfo");
                Proto* pr = clvalue(own)->l.p;
                uint64_t pc = uN(sizesize);
                // The running function may write to all its registers, so they must fit: base 10
                // with a maxstacksize of 20 needs a stack of at least 30 slots.
                if (pc > uint64_t(pr->sizecode) || base + pr->maxstacksize > size_t(th->stacksize))
                    fail("saved program counter out of bounds");
                ci->l.savedpc = pr->code + pc;
            } else {
                ci->c.status = uint8_t(u8());
                // Defaults for the fields that the stream leaves out or holds only under the flags
                // tested below.
                ci->c.k = nullptr;
                ci->c.ctx = 0;
                ci->c.old_errfunc = 0;
                ci->c.old_allowhook = 1;
                if (ci->callstatus & (CIST_YIELDED | CIST_YPCALL)) {
                    ci->c.ctx = readint();
                    value();
                    // The continuation comes back through the permanents as a C function; nil
                    // means the call had none.
                    if (lua_iscfunction(L, -1)) ci->c.k = lua_tocfunction(L, -1);
                    else if (!lua_isnil(L, -1)) fail("bad C continuation function");
                    lua_pop(L, 1);
                }
            }
            int last = u8();
            if (last) {
                popPath();
                break;
            }
            if (n > LUAI_MAXCCALLS * 1000) fail("stack index out of bounds");
        }
        // luaE_extendCI was given the previous frame, so the thread is moved to its last one here.
        th->ci = ci;
        popPath();
        if (th->status == LUA_YIELD) {
            size_t r = size_t(uN(sizesize));
            if (r >= used) fail("stack index out of bounds");
            if (!ttisfunction(th->stack + r)) fail("invalid callinfo");
            ci->extra = ptrdiff_t(r * sizeof(TValue));
        }
        pushPath(".openupval");
        // New entries are linked at the end, which keeps the order in which the Writer walked the
        // list.
        UpVal** tail = &th->openupval;
        for (int open = 1;; open++) {
            size_t idx = size_t(uN(sizesize));
            if (idx == 0) break;
            pushIndex(open);
            if (idx - 1 >= used) fail("stack index out of bounds");
            partValue();
            popPath();
            if (ttype(L->top - 1) != LUA_TUPVAL) fail("could not read data");
            UpVal* uv = gco2<UpVal>(gcvalue(L->top - 1));
            lua_pop(L, 1);
            // Only an upvalue that still holds its own value is attached. One already tied to a
            // slot is skipped, so a repeated entry cannot link the list into a loop.
            if (uv->v == &uv->value) {
                // From here on the closures holding this upvalue and the thread's local variable
                // share the same slot.
                uv->v = th->stack + (idx - 1);
                uv->owner = th;
                uv->nextopen = nullptr;
                *tail = uv;
                tail = &uv->nextopen;
            }
        }
        popPath();
    }

    TString* optstring() {
        value();
        // Anything that is not a string counts as missing. The pointer outlives the pop because
        // collection is held off until the caller has stored it.
        TString* s = ttisstring(L->top - 1) ? rawtsvalue(L->top - 1) : nullptr;
        lua_pop(L, 1);
        return s;
    }

    void proto() {
        Proto* f = luaF_newproto(L);
        TValue v;
        setgcovalue(&v, obj2gco(f), LUA_TPROTO);
        setobj(L->top, &v);
        incr_top(L);
        // Numbered before its constants and nested prototypes, in the order the Writer used.
        number(L->top - 1);
        f->linedefined = readint();
        f->lastlinedefined = readint();
        f->numparams = uint8_t(u8());
        f->is_vararg = uint8_t(u8());
        f->maxstacksize = uint8_t(u8());
        int n = count(4);
        f->code = luaM_newvector<Instruction>(L, size_t(n));
        f->sizecode = n;
        // count(4) has made sure that 4 * n bytes are left, so this loop cannot fail halfway.
        for (int i = 0; i < n; i++) f->code[i] = u32();
        n = count(4);
        f->k = luaM_newvector<TValue>(L, size_t(n));
        // All constants are set to nil before sizek covers them, so an error halfway leaves no
        // unset entry in the prototype. The nested prototypes and local names below are handled
        // the same way.
        for (int i = 0; i < n; i++) setnilvalue(&f->k[i]);
        f->sizek = n;
        pushPath(".constants");
        for (int i = 0; i < n; i++) {
            pushIndex(i + 1);
            value();
            int t = lua_type(L, -1);
            // A constant can only be one of these simple types; a table or function here would be
            // something the language itself does not put there.
            if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER && t != LUA_TSTRING) fail("could not read data");
            setobj(&f->k[i], L->top - 1);
            lua_pop(L, 1);
            popPath();
        }
        popPath();
        n = count(4);
        f->p = luaM_newvector<Proto*>(L, size_t(n));
        for (int i = 0; i < n; i++) f->p[i] = nullptr;
        f->sizep = n;
        pushPath(".protos");
        for (int i = 0; i < n; i++) {
            pushIndex(i + 1);
            partValue();
            // partValue also lets upvalues and ordinary values through, so the type is checked
            // before the pointer is used as a prototype.
            if (ttype(L->top - 1) != LUA_TPROTO) fail("could not read data");
            f->p[i] = gco2<Proto>(gcvalue(L->top - 1));
            lua_pop(L, 1);
            popPath();
        }
        popPath();
        n = count(2);
        // A closure's upvalue count is a single byte in the stream, so a larger number could not
        // match any closure.
        if (n > 255) fail("could not read data");
        f->upvalues = luaM_newvector<Upvaldesc>(L, size_t(n));
        f->sizeupvalues = n;
        for (int i = 0; i < n; i++) {
            // The names stay null unless debug data follows, and pushUpvalue then shows positions
            // instead.
            f->upvalues[i].name = nullptr;
            f->upvalues[i].instack = uint8_t(u8());
            f->upvalues[i].idx = uint8_t(u8());
        }
        // Without debug data the fields in this block keep the state luaF_newproto gave them.
        if (u8()) {
            f->source = optstring();
            n = count(4);
            f->lineinfo = luaM_newvector<int>(L, size_t(n));
            f->sizelineinfo = n;
            for (int i = 0; i < n; i++) f->lineinfo[i] = readint();
            n = count(9);
            f->locvars = luaM_newvector<LocVar>(L, size_t(n));
            for (int i = 0; i < n; i++) f->locvars[i].varname = nullptr;
            f->sizelocvars = n;
            pushPath(".locvars");
            for (int i = 0; i < n; i++) {
                f->locvars[i].startpc = readint();
                f->locvars[i].endpc = readint();
                pushIndex(i + 1);
                f->locvars[i].varname = optstring();
                popPath();
            }
            popPath();
            pushPath(".upvalnames");
            for (int i = 0; i < f->sizeupvalues; i++) {
                pushIndex(i + 1);
                f->upvalues[i].name = optstring();
                popPath();
            }
            popPath();
        }
        // The line table is indexed by instruction, so it must be absent or have one entry for
        // each.
        if (f->sizelineinfo != 0 && f->sizelineinfo != f->sizecode) fail("could not read data");
        // Rebuilt code runs only when it is sound; the binary-chunk checks apply.
        checkProto(f);
    }

    // Defined after the class, because luaU_checkcode must first be declared outside the unnamed
    // namespace; declared inside, it would be a different function, local to this source.
    void checkProto(Proto* f);
};

}  // namespace

// Shared with the undumper: refuses instructions that reach outside their function.
bool luaU_checkcode(const Proto* f);

namespace {
void Reader::checkProto(Proto* f) {
    if (!luaU_checkcode(f)) fail("could not read data");
}

// No collection while a graph is half written or half rebuilt (threads' stacks and
// frames are filled step by step).
struct GCBlock {
    lua_State* L;
    // A counter and not a flag, so blocks can nest. The destructor releases it when the scope is
    // left.
    explicit GCBlock(lua_State* L) : L(L) { G(L)->gcblocked++; }
    ~GCBlock() { G(L)->gcblocked--; }
};

// Brings both call forms to one layout: permanents at index 1, the value or stream at index 2.
// With a single argument an empty table is slipped in below it.
int getperms(lua_State* L, int nargs) {
    if (nargs >= 2) {
        luaL_checktype(L, 1, LUA_TTABLE);
        return 1;
    }
    lua_newtable(L);
    lua_insert(L, 1);
    return 1;
}

int stow_persist(lua_State* L) {
    int n = lua_gettop(L);
    if (n >= 2) luaL_checktype(L, 1, LUA_TTABLE);
    // checkany accepts an explicit nil, so nil can be persisted, while a missing argument is an
    // error.
    luaL_checkany(L, n >= 2 ? 2 : 1);
    getperms(L, n);
    // Drops extra arguments, so both positions are fixed from here on.
    lua_settop(L, 2);
    addBuiltinPermanents(L, 1, true);
    // Declared outside the inner scope so that the bytes outlast the Writer, and the result string
    // is made when collection is allowed again.
    std::string out;
    {
        GCBlock block(L);
        Writer w(L, 1);
        // value() pops what it writes, so it is given a copy and the argument stays on the stack.
        lua_pushvalue(L, 2);
        w.value();
        out.swap(w.out);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int stow_unpersist(lua_State* L) {
    int n = lua_gettop(L);
    if (n >= 2) luaL_checktype(L, 1, LUA_TTABLE);
    size_t len;
    // Checked before getperms moves the arguments, so an error message names the position the
    // caller used.
    luaL_checklstring(L, n >= 2 ? 2 : 1, &len);
    getperms(L, n);
    lua_settop(L, 2);
    addBuiltinPermanents(L, 1, false);
    luaC_makeroom(L);  // nothing is collected while the stream is read
    size_t size;
    const char* data = lua_tolstring(L, 2, &size);
    // Declared before the Reader, so it is released after the Reader is gone.
    GCBlock block(L);
    Reader r(L, 1, data, size);
    // Leaves the rebuilt value on top, where it becomes the single result.
    r.value();
    return 1;
}

int stow_settings(lua_State* L) {
    int nargs = lua_gettop(L);
    const char* given = luaL_checkstring(L, 1);
    int opt = 0;
    while (kSettingNames[opt] && std::strcmp(kSettingNames[opt], given) != 0) opt++;
    if (!kSettingNames[opt]) luaL_argerror(L, 1, "no such setting");
    const char* name = kSettingNames[opt];
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kSettingsKey);
    // The settings table is made on first use, and anything that is not a table under the key is
    // replaced.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kSettingsKey);
    }
    int tab = lua_gettop(L);
    // With only a name this is a query. The argument count decides, so passing an explicit nil is
    // a change and not a query.
    if (nargs < 2) {
        // Read through readSettings, so a query shows the default for a setting that was not made.
        Settings s = readSettings(L);
        switch (opt) {
        case 0: lua_pushstring(L, s.spkey.c_str()); break;
        case 1: lua_pushboolean(L, s.spio); break;
        case 2: lua_pushboolean(L, s.debug); break;
        case 3: lua_pushboolean(L, s.path); break;
        default: lua_pushinteger(L, lua_Integer(s.maxrec)); break;
        }
        return 1;
    }
    // Nil passes unchecked: storing it removes the field, which brings the default back.
    if (!lua_isnil(L, 2)) {
        if (opt == 0) luaL_checkstring(L, 2);
        else if (opt == 4) luaL_checknumber(L, 2);
        else if (!lua_isboolean(L, 2)) luaL_argerror(L, 2, lua_pushfstring(L, "boolean expected, got %s", luaL_typename(L, 2)));
    }
    lua_pushvalue(L, 2);
    lua_setfield(L, tab, name);
    return 0;
}

const luaL_Reg stowlib[] = {{"persist", stow_persist}, {"unpersist", stow_unpersist}, {"settings", stow_settings},
                            {nullptr, nullptr}};
}  // namespace

// The way in for native restore functions with "spio": reader is the light userdata they were
// given. It is valid only during that call, since the Reader is a local variable of
// stow_unpersist.
void stow_readraw(void* reader, void* dst, size_t n) { static_cast<Reader*>(reader)->raw(dst, n); }

int luaopen_stow(lua_State* L) {
    // Leaves the library table as the only result; no global is set here.
    luaL_newlib(L, stowlib);
    return 1;
}

}  // namespace vantile::p8::lua
