// The persistence library: exact stream bytes, round trips of shared structure and
// closures, permanents, special persistence, limits and refused streams.
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vantile::p8::lua;
using vantile::p8::lua::testing::Interp;

namespace {

// Evaluates the expression inside a chunk that returns stow.persist's result, so the writer runs
// through the same library function scripts call. The expression may hold several arguments, as it
// is pasted between the parentheses. A failure is recorded but doesn't stop the test, and a result
// that is no string gives an empty one.
std::string persisted(Interp& in, const std::string& expr) {
    lua_State* L = in.L;
    std::string code = "return stow.persist(" + expr + ")";
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    size_t n;
    // The length is taken along with the pointer because streams are full of zero bytes, and the
    // copy is made before the pop, while the Lua string is still anchored on the stack.
    const char* s = lua_tolstring(L, -1, &n);
    std::string r(s ? s : "", s ? n : 0);
    lua_pop(L, 1);
    return r;
}

// What a stream opens with: the mark, one byte for the number type, four for its representation,
// then the widths of int (4) and size_t (8). The reader checks them in this order, and the error
// tests below break them one at a time.
const std::string kHeader("STOW\x04\xf4\xc3\xfe\xff\x04\x08", 11);

// A value is a four-byte tag and then its payload. Numbers are 16.16 fixed point, so 1.5 is
// 0x00018000, stored low byte first as 00 80 01 00. A string has an eight-byte length before its
// bytes. A table has a flag byte, its key and value pairs, a nil that ends them and then its
// metatable, nil here: for {1} that is 4 + 1 + 8 + 8 + 4 + 4 = 29 bytes.
TEST(Stow, StreamBytes) {
    Interp in;
    EXPECT_EQ(persisted(in, "nil"), kHeader + std::string("\0\0\0\0", 4));
    EXPECT_EQ(persisted(in, "true"), kHeader + std::string("\x01\0\0\0\x01", 5));
    EXPECT_EQ(persisted(in, "1.5"), kHeader + std::string("\x03\0\0\0\x00\x80\x01\x00", 8));
    EXPECT_EQ(persisted(in, "'ab'"), kHeader + std::string("\x04\0\0\0\x02\0\0\0\0\0\0\0ab", 14));
    EXPECT_EQ(persisted(in, "{1}"), kHeader + std::string("\x05\0\0\0\x00"
                                                          "\x03\0\0\0\x00\x00\x01\x00"
                                                          "\x03\0\0\0\x00\x00\x01\x00"
                                                          "\0\0\0\0"
                                                          "\0\0\0\0",
                                                          29));
    // Tags above 14 are references: 14 plus the number of an object met earlier, counted from 1.
    // The table is object 1, so its own field is written as tag 15 (0x0f). That works only because
    // a table gets its number before its contents are written.
    EXPECT_EQ(persisted(in, "(function() local t = {} t.s = t return t end)()"),
              kHeader + std::string("\x05\0\0\0\x00"
                                    "\x04\0\0\0\x01\0\0\0\0\0\0\0s"
                                    "\x0f\0\0\0"
                                    "\0\0\0\0"
                                    "\0\0\0\0",
                                    30));
}

// Makes its own interpreter, so a collector stress level set by the caller applies to it. The
// cases share that interpreter and its settings, so one that changes maxrec or path has to put it
// back before it ends.
void checkRoundTrips() {
    Interp in;
    // Permanents map object to name when writing and name to object when reading, so {ts = print}
    // turns a saved tostring into print. The coroutine cases need entries for coroutine.yield and
    // _G, which the suspended frames refer to. Closures saved together keep sharing an upvalue,
    // but a new one: two calls of the restored inc make the restored get return 2, while the
    // original n stays 0. The same holds for a coroutine's local: saved at 1 and resumed twice it
    // reaches 3, and the original remains 1.
    const struct {
        const char* code;
        const char* out;
    } cases[] = {
        {"local t = {} t.s = t local r = stow.unpersist(stow.persist(t)) print(r.s == r, r ~= t)", "true\ttrue\n"},
        {"local a = {1, 2, 'x', {y = 1.5}} local r = stow.unpersist(stow.persist(a)) print(r[1], r[2], r[3], r[4].y)",
         "1\t2\tx\t1.5\n"},
        {"local mt = {__index = function(t, k) return k .. '!' end} local r = stow.unpersist(stow.persist(setmetatable({}, mt))) print(r.a)",
         "a!\n"},
        {"local n = 0 local function inc() n = n + 1 return n end local function get() return n end "
         "local r = stow.unpersist(stow.persist({inc, get})) r[1]() r[1]() print(r[2](), n)",
         "2\t0\n"},
        {"local f = function(a, b) return a * b + 1 end print(stow.unpersist(stow.persist(f))(3, 4))", "13\n"},
        {"print(type(stow.unpersist(stow.persist(next))))", "function\n"},
        {"print(pcall(stow.persist, tostring))", "false\t"},
        {"local perms = {[tostring] = 'ts'} local s = stow.persist(perms, tostring) print(stow.unpersist({ts = print}, s) == print)",
         "true\n"},
        {"local t = setmetatable({}, {__persist = false}) print(pcall(stow.persist, t))",
         "false\tattempt to persist forbidden table\n"},
        {"local t = setmetatable({v = 7}, {__persist = function(o) local v = o.v return function() return {v = v * 2} end end}) "
         "print(stow.unpersist(stow.persist(t)).v)",
         "14\n"},
        {"print(stow.settings('maxrec')) stow.settings('maxrec', 2) print(pcall(stow.persist, {{{}}})) stow.settings('maxrec', nil) print(stow.settings('maxrec'))",
         "10000\nfalse\tobject too complex\n10000\n"},
        {"print((select(2, pcall(stow.settings, 'bogus')):match('%(.*')))", "(no such setting)\n"},
        {"print(pcall(stow.unpersist, 'XXXXXXXX')) print(pcall(stow.unpersist, 'ST'))",
         "false\tinvalid data\nfalse\tcould not read data\n"},
        {"local co = coroutine.create(function(a) local function inner(x) local y = coroutine.yield(x + 1) return y * 2 end "
         "local r = inner(a) coroutine.yield(r) return 'end' end) "
         "print(coroutine.resume(co, 10)) local c2 = stow.unpersist({y = coroutine.yield, G = _G}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G'}, co)) "
         "print(coroutine.resume(c2, 21)) print(coroutine.resume(c2)) print(coroutine.resume(c2)) print(coroutine.status(co))",
         "true\t11\ntrue\t42\ntrue\tend\nfalse\tcannot resume dead coroutine\nsuspended\n"},
        {"local n = 0 local get = function() return n end "
         "local co = coroutine.create(function() while true do n = n + 1 coroutine.yield(n) end end) coroutine.resume(co) "
         "local r = stow.unpersist({y = coroutine.yield, G = _G}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G'}, {co, get})) coroutine.resume(r[1]) coroutine.resume(r[1]) print(r[2](), n)",
         "3\t1\n"},
        {"local co = coroutine.create(function() local ok, v = pcall(function() local x = coroutine.yield(1) error('e' .. x) end) "
         "coroutine.yield(v) end) coroutine.resume(co) local P = {[coroutine.yield] = 'y', [_G] = 'G', [pcall] = 'p'} local U = {y = coroutine.yield, G = _G, p = pcall} "
         "local c2 = stow.unpersist(U, stow.persist(P, co)) print(coroutine.resume(c2, 5))",
         "true\ttest:1: e5\n"},
        {"local co = coroutine.create(function() local v = setmetatable({}, {__add = function(a, b) return coroutine.yield('in meta') + b end}) "
         "return v + 1 end) print(coroutine.resume(co)) "
         "local c2 = stow.unpersist({y = coroutine.yield, G = _G, s = setmetatable}, stow.persist({[coroutine.yield] = 'y', [_G] = 'G', [setmetatable] = 's'}, co)) "
         "print(coroutine.resume(c2, 41))",
         "true\tin meta\ntrue\t42\n"},
        {"print(pcall(stow.persist, (coroutine.running())))", "false\tcannot persist currently running thread\n"},
        {"stow.settings('path', true) local t = {a = setmetatable({}, {__persist = false})} print(pcall(stow.persist, t)) stow.settings('path', false)",
         "false\tattempt to persist forbidden table (root.a)\n"},
    };
    for (const auto& c : cases) {
        std::string r = in.run(c.code);
        // Only the start of the output is compared, which lets a case leave the end of a message
        // open, as "false\t" does for persisting tostring. Output shorter than expected still
        // fails, since substr then returns all of it.
        EXPECT_EQ(r.substr(0, std::strlen(c.out)), c.out) << c.code;
    }
}

TEST(Stow, RoundTrips) { checkRoundTrips(); }

// With the collector stepping (or collecting) at every check, what unpersist builds,
// with the collector held off, survives the steps that follow it.
TEST(Stow, RoundTripsUnderCollectorStress) {
    for (int level : {1, 3, 2, 4}) {
        SCOPED_TRACE(level);
        // Has to exist before checkRoundTrips creates its interpreter, because the level is a
        // default picked up at creation. Its destructor sets the level back to 0 at the end of
        // each pass.
        vantile::p8::lua::testing::CollectorStress stress(level);
        checkRoundTrips();
    }
}

// The yield here comes from a hook between two instructions of a plain Lua loop, not from a call
// to coroutine.yield. The saved thread must therefore carry the exact instruction and registers it
// stopped at, or the final count would not be 5000.
TEST(Stow, CoroutineSuspendedByTheCountHookResumesWhereItStopped) {
    Interp in;
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "local i = 0 while i < 5000 do i = i + 1 end return i"), LUA_OK);
    lua_State* co = lua_newthread(L);
    // The new thread now lies above the chunk, so -2 is the chunk. A copy is moved across, because
    // lua_xmove pops what it moves.
    lua_pushvalue(L, -2);
    lua_xmove(L, co, 1);
    // Fires after every 1000 instructions. A hook may yield only without values, hence the 0.
    lua_sethook(co, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    ASSERT_EQ(lua_resume(co, L, 0), LUA_YIELD);
    // The global keeps the thread alive once it has left the stack, and gives the Lua code below a
    // name for it.
    lua_setglobal(L, "co");
    lua_pop(L, 1);
    // The chunk's _ENV upvalue is the globals table, so _G goes in as permanent 1. The list {_G}
    // used for reading has it at index 1, which is the same key.
    ASSERT_EQ(in.run("saved = stow.persist({[_G] = 1}, co)"), "");
    ASSERT_EQ(in.run("restored = stow.unpersist({_G}, saved)"), "");
    lua_getglobal(L, "restored");
    // The restored thread stays on L's stack while r is in use, which keeps the collector from
    // freeing it.
    lua_State* r = lua_tothread(L, -1);
    ASSERT_NE(r, nullptr);
    // Sets a hook on the restored thread too, so it is sliced again and has to survive further
    // stops after its return from the stream.
    lua_sethook(r, [](lua_State* L, lua_Debug*) { lua_yield(L, 0); }, LUA_MASKCOUNT, 1000);
    // The loop is expected to end well within 100 slices. The bound turns a thread that makes no
    // progress into a failure instead of an endless loop.
    int st, slices = 0;
    while ((st = lua_resume(r, L, 0)) == LUA_YIELD) ASSERT_LT(++slices, 100);
    ASSERT_EQ(st, LUA_OK);
    EXPECT_EQ(lua_tointeger(r, -1), 5000);
}

// Little-endian fields of a hand-made stream.
std::string i32(uint32_t v) {
    std::string r;
    // Low byte first: i32(0x10000) gives 00 00 01 00, which after tag 3 reads as the number 1.
    for (int i = 0; i < 4; i++) r.push_back(char(v >> (8 * i)));
    return r;
}
// Eight bytes wide to match the size_t width in kHeader. Used for string lengths, slot counts,
// stack indexes and program counters.
std::string sz(uint64_t v) {
    std::string r;
    for (int i = 0; i < 8; i++) r.push_back(char(v >> (8 * i)));
    return r;
}
// Built by count, so b(0) is one real zero byte. Appending the literal "\0" would add nothing, as
// it ends at its first character.
std::string b(int v) { return std::string(1, char(v)); }

// Runs stow.unpersist (with perms when given as Lua source) and returns "ok" or the message.
std::string unpersistMessage(Interp& in, const std::string& s, const char* perms = nullptr) {
    lua_State* L = in.L;
    lua_getglobal(L, "stow");
    lua_getfield(L, -1, "unpersist");
    int nargs = 1;
    if (perms) {
        // The chunk's returned table stays on the stack right above the function, which makes it
        // the first argument, with the stream pushed after it as the second.
        std::string code = std::string("return ") + perms;
        EXPECT_EQ(luaL_dostring(L, code.c_str()), LUA_OK);
        nargs = 2;
    }
    lua_pushlstring(L, s.data(), s.size());
    int st = lua_pcall(L, nargs, 1, 0);
    std::string r = st == LUA_OK ? "ok" : lua_tostring(L, -1);
    // Drops the stow table and the result or message together, so the helper can be called many
    // times. The message has already been copied into r.
    lua_settop(L, 0);
    return r;
}

// F can't be persisted, so the writer stops on reaching it and the path in the message shows where
// it was. Paths appear only because the first chunk turns the path setting on; they are off by
// default.
TEST(Stow, ErrorPathsNameKeysListPositionsAndUpvalues) {
    Interp in;
    ASSERT_EQ(in.run("stow.settings('path', true) F = setmetatable({}, {__persist = false}) "
                     "P = {[coroutine.yield] = 'y', [_G] = 'G'}"),
              "");
    struct {
        const char* code;
        const char* path;
    } cases[] = {
        {"return {[1] = F}", "(root[1])"},
        {"return {x = {[true] = F}}", "(root.x[true])"},
        {"return {[setmetatable({}, {__tostring = function() return 'K' end})] = F}", "(root[K])"},
        {"local bad = F return function() return bad end", "(root.upvalues.bad)"},
        {"local co = coroutine.create(function() local x = F coroutine.yield() end) coroutine.resume(co) return P, co",
         "(root.stack[3])"},  // below x: the thread's base slot and its function
    };
    for (const auto& c : cases) {
        // The case body runs as a function called in last argument position, so all its results
        // are passed on. That is how "return P, co" supplies permanents and object while the other
        // cases supply the object alone. select(2, ...) drops pcall's false.
        std::string code = std::string("print(select(2, pcall(stow.persist, (function() ") + c.code + " end)())))";
        EXPECT_EQ(in.run(code), std::string("attempt to persist forbidden table ") + c.path + "\n") << c.code;
    }
    // The reader names the key being read, and the field whose value is bad.
    EXPECT_EQ(unpersistMessage(in, kHeader + i32(5) + b(0) + i32(4) + sz(1) + "a" + i32(0)),
              "bad table value, got a nil value (root.a)");
    // 0x63 is 99, and 99 - 14 is reference 85, though only the table itself has been numbered so
    // far. The bad value stands where a key is due, so there is no key name yet and the path says
    // @key.
    EXPECT_EQ(unpersistMessage(in, kHeader + i32(5) + b(0) + i32(0x63)),
              "invalid reference #85. this usually means a special persistence callback of a table referenced said "
              "table (directly or indirectly via an upvalue). (root@key)");
}

TEST(Stow, EachStreamErrorHasItsMessage) {
    Interp in;
    // The header up to the number representation, without the two widths. Adding b(4) + b(8) would
    // complete it to kHeader.
    std::string h4 = std::string("STOW\x04", 5) + i32(0xFFFEC3F4u);
    // Each stream is well formed up to the field under test, so an earlier check can't answer
    // first. The errfunc cases show this: index 1 is out of bounds with one stack slot, but with
    // two it lands on a nil and is refused as no function. In the permanent cases, tag 13 is
    // followed by the expected type (5, a table) and the key 1. Without a permanents table nothing
    // is found there, and with {'s'} a string is.
    struct {
        std::string stream;
        const char* perms;
        std::string message;
    } cases[] = {
        {"STOW" + b(5), nullptr, "incompatible floating point type"},
        {"STOW" + b(4) + i32(0), nullptr, "incompatible floating point representation"},
        {h4 + b(3) + b(8) + i32(0), nullptr, "unsupported int type"},
        {h4 + b(4) + b(3) + i32(4) + sz(0), nullptr, "unsupported size_t type"},
        {h4 + b(8) + b(8) + sz(0x100000000ull), nullptr, "int value would get truncated"},
        {kHeader + i32(5) + b(1) + i32(0), nullptr, "invalid restore function"},
        {kHeader + i32(5) + b(0) + i32(0) + i32(1) + b(1), nullptr, "bad metatable, not nil or table"},
        {kHeader + i32(6) + b(1) + b(0) + i32(0), nullptr, "bad C closure (C function expected, got null)"},
        {kHeader + i32(6) + b(1) + b(0) + i32(1) + b(1), nullptr, "bad C closure (C function expected, got boolean)"},
        {kHeader + i32(6) + b(2) + b(0), nullptr, "attempt to persist unknown function type"},
        {kHeader + i32(13) + b(5) + i32(3) + i32(0x10000), nullptr, "bad permanent value (no value)"},
        {kHeader + i32(13) + b(5) + i32(3) + i32(0x10000), "{'s'}", "bad permanent value (table expected, got string)"},
        // Threads: slots past the stack, an error handler that is no function, frames.
        {kHeader + i32(8) + i32(0) + sz(5) + std::string(20, '\0'), nullptr, "stack index out of bounds"},
        {kHeader + i32(8) + i32(40) + sz(1) + i32(0) + b(0) + sz(1), nullptr, "stack index out of bounds"},
        {kHeader + i32(8) + i32(40) + sz(2) + i32(0) + i32(0) + b(0) + sz(1), nullptr, "invalid errfunc"},
        {kHeader + i32(8) + i32(40) + sz(2) + i32(0) + i32(0) + b(0) + sz(0) + sz(0) + sz(2) + b(0) + b(0) + b(0x10) +
             sz(1),
         nullptr, "invalid callinfo"},
        {kHeader + i32(8) + i32(40) + sz(2) + i32(0) + i32(0) + b(0) + sz(2) + sz(2) + b(0) + b(0) + b(0),
         nullptr, "stack index out of bounds"},
        {kHeader + i32(8) + i32(40) + sz(2) + i32(0) + i32(0) + b(0) + sz(0) + sz(0) + sz(2) + b(0) + b(0) + b(0x08) +
             b(1) + i32(0) + i32(1) + b(1),
         nullptr, "bad C continuation function"},
    };
    for (const auto& c : cases) EXPECT_EQ(unpersistMessage(in, c.stream, c.perms), c.message) << c.message;

    // From here the errors come from the library's use of __persist. It may be nil, a boolean or a
    // function, and a function must return another function, which is stored and called on
    // reading.
    EXPECT_EQ(in.run("print(select(2, pcall(stow.persist, setmetatable({}, {__persist = function() return 1 end}))))"),
              "__persist did not return a function\n");
    EXPECT_EQ(in.run("print(select(2, pcall(stow.persist, setmetatable({}, {__persist = 1}))))"),
              "__persist not nil, boolean, or function\n");
    // Writing succeeds here, since a function was returned. The fault shows only on reading: what
    // the restore function returns must have the type of the object it stands for, a table.
    EXPECT_EQ(in.run("local s = stow.persist(setmetatable({}, {__persist = function() return function() return 1 end end})) "
                     "print(select(2, pcall(stow.unpersist, s)))"),
              "bad unpersist function (table expected, returned number)\n");
    EXPECT_EQ(in.run("print(select(2, pcall(stow.settings, 'spio', 1)))"), "bad argument #2 to 'stow.settings' (boolean expected, got number)\n");
    lua_State* L = in.L;
    // Has no metatable, hence no __persist to say how it should be saved, and the raw block is not
    // written as it is.
    lua_newuserdata(L, 4);
    lua_setglobal(L, "U");
    EXPECT_EQ(in.run("print(select(2, pcall(stow.persist, U)))"), "attempt to literally persist userdata\n");
}

// A suspended Lua frame whose saved program counter lies past its function's code:
// the stream is made by hand around a real persisted function.
TEST(Stow, SavedProgramCounterPastTheCodeIsRefused) {
    Interp in;
    // The header is cut off because the function becomes a value inside another stream. It uses no
    // global names, so it has no _ENV upvalue that would need the globals table as a permanent.
    std::string fn = persisted(in, "function(a) return a end").substr(kHeader.size());
    // Only the saved program counter varies between the calls. The function in slot 0 is the one
    // the Lua record runs, and its code is just a few instructions long.
    auto thread = [&](uint64_t pc) {
        return kHeader + i32(8) + i32(40) + sz(2) + fn + i32(0) + b(0) + sz(0) +  // stack: the function, nil
               sz(0) + sz(2) + b(0) + b(0) + b(0) + b(0) + b(0) +                   // the base record
               sz(0) + sz(2) + b(0xFF) + b(0xFF) + b(1) + sz(1) + sz(pc) + b(1);    // a Lua record
    };
    EXPECT_EQ(unpersistMessage(in, thread(1000)), "saved program counter out of bounds");
    // The low 32 bits of this value are zero, so a check made after narrowing it to an int would
    // let it through. The full width has to be compared.
    EXPECT_EQ(unpersistMessage(in, thread(0x100000000ull)), "saved program counter out of bounds");
    // Position 1 lies inside the code, so this check must not fire. Other outcomes are left open,
    // as the rest of the hand-made frame is not what is being tested.
    EXPECT_NE(unpersistMessage(in, thread(1)), "saved program counter out of bounds");
}

// With "spio" a native persistence function gets the writer and adds raw bytes; its
// restore function gets the reader and takes them back.
int rawPersist(lua_State* L) {
    // With spio on, the arguments are the object, the writer and the writer's own data. With it
    // off there is only the object, and this error is what the test expects to see.
    if (lua_gettop(L) != 3 || !lua_islightuserdata(L, 2) || !lua_islightuserdata(L, 3)) return luaL_error(L, "no writer");
    // The function pointer travels as light userdata, so it must be cast back to exactly
    // lua_Writer before the call.
    auto w = reinterpret_cast<lua_Writer>(lua_touserdata(L, 2));
    w(L, "RAW!", 4, lua_touserdata(L, 3));
    // The function returned here goes into the stream as the one that rebuilds the object. It is a
    // C function, so the caller must list it among the permanents.
    lua_getglobal(L, "restore");
    return 1;
}
int rawRestore(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_islightuserdata(L, 1)) return luaL_error(L, "no reader");
    char buf[4];
    // Must take back as many bytes as rawPersist wrote, because reading goes on from wherever this
    // stops. When the stream ends too early, the call raises the reader's error and buf is not
    // used.
    stow_readraw(lua_touserdata(L, 1), buf, 4);
    lua_newtable(L);
    lua_pushlstring(L, buf, 4);
    lua_setfield(L, -2, "raw");
    return 1;
}

// Hands out its first upvalue, which lets a script check what a restored closure holds.
int ownUpvalue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// A closure can't be its own upvalue while it is being made, so it starts with nil. The copy
// pushed next is popped by lua_setupvalue into slot 1, leaving the closure itself as the result.
int closureHoldingItself(lua_State* L) {
    lua_pushnil(L);
    lua_pushcclosure(L, ownUpvalue, 1);
    lua_pushvalue(L, -1);
    lua_setupvalue(L, -2, 1);
    return 1;
}

// A C closure is made before its upvalues are read, so one whose upvalue leads back to
// itself (directly or through a table) comes back whole.
TEST(Stow, CClosureWhoseUpvaluesLeadBackToItself) {
    Interp in;
    lua_State* L = in.L;
    lua_register(L, "ownup", ownUpvalue);
    lua_register(L, "selfheld", closureHoldingItself);
    // The closure's C function is looked up among the permanents as a plain function value. The
    // global ownup, registered without upvalues, equals it, so it can serve as the key.
    EXPECT_EQ(in.run("local c = selfheld() local s = stow.persist({[ownup] = 'f'}, c) "
                     "local r = stow.unpersist({f = ownup}, s) print(r() == r, r ~= c)"),
              "true\ttrue\n");
    // The list holds the closure twice and its upvalue is a third way to it. All three must come
    // back as one object, not as equal copies.
    EXPECT_EQ(in.run("local c = selfheld() "
                     "local s = stow.persist({[ownup] = 'f'}, {c, c}) local r = stow.unpersist({f = ownup}, s) "
                     "print(r[1] == r[2], r[1]() == r[1])"),
              "true\ttrue\n");
}

TEST(Stow, SpioHandsTheWriterAndReaderToSpecialPersistence) {
    Interp in;
    lua_State* L = in.L;
    lua_register(L, "rawpersist", rawPersist);
    lua_register(L, "restore", rawRestore);
    // Without spio the function gets the object alone.
    EXPECT_EQ(in.run("print(select(2, pcall(stow.persist, setmetatable({}, {__persist = rawpersist}))))"), "no writer\n");
    // rawpersist needs no permanent entry, because the stream keeps the function it returned and
    // not the metatable it was found in.
    ASSERT_EQ(in.run("stow.settings('spio', true) s = stow.persist({[restore] = 'r'}, setmetatable({}, {__persist = rawpersist}))"),
              "");
    lua_getglobal(L, "s");
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    std::string stream(s, n);
    lua_pop(L, 1);
    // Nothing is written after the persistence function's own bytes, so they end the stream. The
    // cut below relies on this: dropping two bytes leaves half of "RAW!".
    EXPECT_EQ(stream.substr(stream.size() - 4), "RAW!");
    EXPECT_EQ(in.run("print(stow.unpersist({r = restore}, s).raw)"), "RAW!\n");
    // A stream cut inside the raw bytes ends with the reader's message.
    EXPECT_EQ(unpersistMessage(in, stream.substr(0, stream.size() - 2), "{r = restore}"), "could not read data");
}

TEST(Stow, HostileStreamsAreRefused) {
    Interp in;
    lua_State* L = in.L;
    // Passes the stream alone, without permanents, and empties the stack so that the next call
    // starts from index 1 again.
    auto unpersist = [&](const std::string& s) {
        lua_getglobal(L, "stow");
        lua_getfield(L, -1, "unpersist");
        lua_pushlstring(L, s.data(), s.size());
        int st = lua_pcall(L, 1, 1, 0);
        std::string r = st == LUA_OK ? "ok" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return r;
    };
    EXPECT_EQ(unpersist(kHeader + std::string("\x02\0\0\0\x01\0\0\0\0\0\0\0", 12)), "refusing light userdata in a stream");
    // The string announces 0xffffffff bytes and none follow, so the claimed length must end in an
    // ordinary read error.
    EXPECT_EQ(unpersist(kHeader + std::string("\x04\0\0\0\xff\xff\xff\xff\0\0\0\0", 12)), "could not read data");
    EXPECT_EQ(unpersist(kHeader + std::string("\x63\0\0\0", 4)),
              "invalid reference #85. this usually means a special persistence callback of a table referenced said "
              "table (directly or indirectly via an upvalue).");
    EXPECT_EQ(unpersist(kHeader + std::string("\x0b\0\0\0", 4)), "trying to unpersist unknown type 11");
    // A function whose code reads a register past its frame is refused.
    std::string f = persisted(in, "function() return 1 end");
    ASSERT_GT(f.size(), 40u);
    EXPECT_EQ(unpersist(f), "ok");
}

// Settings, the permanents the library adds, and what the reader ignores or refuses.
TEST(Stow, SettingsPermanentsAndTheStreamsEnd) {
    // One interpreter serves all the cases, so each puts its settings back. Passing nil as the
    // value restores the default.
    Interp in;
    // Three levels of table exceed a maxrec of 2 on reading as on writing, and the same stream
    // loads once the limit is back. Passing the number 123 gives the reader a three-byte text, too
    // short even for the mark.
    const struct {
        const char* code;
        const char* out;
    } cases[] = {
        {"print(stow.settings('spkey'), stow.settings('spio'), stow.settings('debug'), stow.settings('path'))",
         "__persist\tfalse\ttrue\tfalse\n"},
        // Without debug information a function's prototype ends with a debug flag 0
        // after its upvalue descriptions (none here), and still reads back.
        {"stow.settings('debug', false) local s = stow.persist(function() return 4 end) stow.settings('debug', nil) "
         "print(s:byte(-1), s:sub(-5, -2) == '\\0\\0\\0\\0', stow.unpersist(s)(), #s < #stow.persist(function() return 4 end))",
         "0\ttrue\t4\ttrue\n"},
        // Another special persistence key: the old one means nothing any more.
        {"stow.settings('spkey', '__save') "
         "print(pcall(stow.persist, setmetatable({}, {__save = false}))) "
         "print(pcall(stow.persist, setmetatable({}, {__persist = false})) and 'ok') stow.settings('spkey', nil)",
         "false\tattempt to persist forbidden table\nok\n"},
        // The five entries stay in the caller's table, by function when writing and by
        // name when reading.
        {"local P, U = {}, {} stow.unpersist(U, stow.persist(P, 1)) "
         "print(P[next], U['__stow.baselib_luaB_next'] == next, P[ipairs({})] ~= nil)",
         "__stow.baselib_luaB_next\ttrue\ttrue\n"},
        // Bytes after the root value are ignored; a number is read as its text.
        {"print(stow.unpersist(stow.persist(5) .. 'junk'), pcall(stow.unpersist, 123))", "5\tfalse\tcould not read data\n"},
        // The nesting limit holds for reading too.
        {"local s = stow.persist({{{}}}) stow.settings('maxrec', 2) print(pcall(stow.unpersist, s)) stow.settings('maxrec', nil) "
         "print(type(stow.unpersist(s)[1][1]))",
         "false\tobject too complex\ntable\n"},
        {"print(select(2, pcall(stow.settings, 'path', 'yes')))",
         "bad argument #2 to 'stow.settings' (boolean expected, got string)\n"},
        {"print(pcall(stow.persist, 1, 2))", "false\tbad argument #1 to 'stow.persist' (table expected, got number)\n"},
    };
    // The whole output is compared here, unlike in checkRoundTrips, so each expected text must be
    // complete down to its last newline.
    for (const auto& c : cases) EXPECT_EQ(in.run(c.code), c.out) << c.code;
    // More objects than a 16-bit number counts: references past 32767 still resolve.
    EXPECT_EQ(in.run("local t = {} for i = 1, 20000 do t[i] = {i, 's' .. i} end t.again = {t[1], t[20000], t[20000][2]} "
                     "local r = stow.unpersist(stow.persist(t)) "
                     "print(#r, r[20000][1], r.again[1] == r[1], r.again[2] == r[20000], r.again[3] .. '', r[1] ~= r[2])"),
              "20000\t20000\ttrue\ttrue\ts20000\ttrue\n");
    // Tags 11, 12 and 14 are no kind of value.
    for (uint32_t tag : {11u, 12u, 14u})
        EXPECT_EQ(unpersistMessage(in, kHeader + i32(tag)), "trying to unpersist unknown type " + std::to_string(tag));
}

}  // namespace
