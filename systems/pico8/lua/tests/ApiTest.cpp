// The C interface: conversions, stack discipline, the PICO-8 additions, the memory
// ceiling, errors outside protected calls, the load modes and binary chunks.
#include "systems/pico8/lua/lopcodes.hpp"
#include "systems/pico8/lua/lstate.hpp"
#include "systems/pico8/lua/tests/LuaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vantile::p8::lua;
using vantile::p8::fix32;
using vantile::p8::lua::testing::Interp;

namespace {

TEST(Api, NumberAndIntegerConversions) {
    Interp in;
    lua_State* L = in.L;
    // Conversion to an integer rounds toward minus infinity instead of cutting off the fraction,
    // which shows on the negative rows: -2.25 gives -3 and -0.5 gives -1.
    struct Case {
        fix32 n;
        int integer;
    } cases[] = {{fix32::fromdouble(2.75), 2}, {fix32::fromdouble(-2.25), -3}, {fix32::fromdouble(-0.5), -1}};
    for (const Case& c : cases) {
        lua_pushnumber(L, c.n);
        EXPECT_EQ(lua_tointeger(L, -1), c.integer);
        lua_pop(L, 1);
    }
    // A numeric string is converted to a number first and then floored, so "12.9" gives 12.
    lua_pushstring(L, "12.9");
    EXPECT_EQ(lua_tointeger(L, -1), 12);
    lua_newtable(L);
    // Starts at 1 so that the check below proves the call cleared it; a result of 0 alone could
    // also come from a real number 0.
    int isnum = 1;
    EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 0);
    EXPECT_EQ(isnum, 0);
    lua_settop(L, 0);
    // Negative numbers wrap modulo 2^32, so -1 becomes 4294967295, while 32767.5 just loses its
    // fraction.
    lua_pushnumber(L, fix32(-1));
    EXPECT_EQ(lua_tounsigned(L, -1), 4294967295u);
    lua_pushnumber(L, fix32::fromdouble(32767.5));
    EXPECT_EQ(lua_tounsigned(L, -1), 32767u);
    // An unsigned value keeps its low 16 bits as the signed whole part: 40000 becomes 40000 -
    // 65536 = -25536, and 65536 becomes 0.
    lua_pushunsigned(L, 10000);
    lua_pushunsigned(L, 40000);
    lua_pushunsigned(L, 65536);
    lua_pushinteger(L, -32768);
    EXPECT_EQ(lua_tonumber(L, -4), fix32(10000));
    EXPECT_EQ(lua_tonumber(L, -3), fix32(-25536));
    EXPECT_EQ(lua_tonumber(L, -2), fix32(0));
    EXPECT_EQ(lua_tonumber(L, -1), fix32(-32768));
    lua_settop(L, 0);
    lua_pushnumber(L, fix32::fromdouble(1.5));
    // Reading a number as a string converts the stack slot itself, which is why the type at index
    // 1 is a string afterwards.
    EXPECT_STREQ(lua_tostring(L, 1), "1.5");
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
    // Index 5 lies above the single value on the stack, so it reports "none", which is distinct
    // from nil.
    EXPECT_EQ(lua_type(L, 5), LUA_TNONE);
    EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
    lua_CFunction f = [](lua_State*) { return 0; };
    lua_pushcfunction(L, f);
    EXPECT_EQ(lua_tocfunction(L, -1), f);
    EXPECT_EQ(lua_getupvalue(L, -1, 1), nullptr);
    EXPECT_EQ(*lua_version(L), fix32(502));
    // Compares addresses, not values: a state and a null state must yield the same pointer.
    EXPECT_EQ(lua_version(L), lua_version(nullptr));
    EXPECT_EQ(lua_gc(L, 99, 0), -1);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
}

TEST(Api, BuiltinsAndMemory) {
    Interp in;
    lua_State* L = in.L;
    // With no memory attached yet, the three peek operators read zeros instead of failing.
    EXPECT_EQ(in.run("print(@0, %0, $0)"), "0\t0\t0\n");
    uint8_t ram[65536] = {};
    ram[0] = 0x11;
    ram[1] = 0x22;
    ram[2] = 0x33;
    ram[3] = 0x44;
    ram[0x6000] = 0x99;
    ram[0x7FFF] = 0x01;
    ram[0x8000] = 0x80;
    ram[0xFFFF] = 0x05;
    ram[0x5F55] = 0x60;  // the screen at its usual place
    lua_setpico8memory(L, ram);
    // Reads are little-endian. The bytes 11 22 33 44 give 0x2211 = 8721 for the two-byte peek and
    // 0x4433.2211 for the four-byte one, with the two higher bytes forming the whole part.
    EXPECT_EQ(in.run("print(@0, %0, tostr($0, 1))"), "17\t8721\t0x4433.2211\n");
    // The two-byte result is signed: 0x01 and 0x80 make 0x8001, which is -32767. Address -1 is
    // 0xFFFF and the read wraps round to 0, so the bytes 05 11 22 33 give 0x3322.1105.
    EXPECT_EQ(in.run("print(%0x7fff, tostr($-1,1))"), "-32767\t0x3322.1105\n");
    // Writing to the array after attaching it takes effect at once, because the state works on
    // this array and not on a copy. Address 0 now reads the byte at 0x6000, 0x99 = 153.
    ram[0x5F54] = 0x60;
    EXPECT_EQ(in.run("print(@0)"), "153\n");
    // Both addresses now give 0x11 = 17, the byte at 0, although 0x5F54 still holds 0x60.
    ram[0x5F55] = 0;
    EXPECT_EQ(in.run("print(@0, @0x6000)"), "17\t17\n");
    // The array is declared after the interpreter and so is destroyed before it; detaching keeps
    // the state from holding a pointer to a dead array.
    lua_setpico8memory(L, nullptr);
    // Built-ins answer nil global reads, even through a cartridge's own _ENV.
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushstring(L, "sprite");
        return 1;
    });
    // Takes the function off the stack, so the table is at -1 again for the next call.
    lua_setfield(L, -2, "spr");
    lua_setpico8builtins(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(in.run("print(spr())"), "sprite\n");
    EXPECT_EQ(in.run("local _ENV = {print=print} print(spr())"), "sprite\n");
    // A value assigned to the global is found first, so a cartridge can replace a built-in under
    // its own name.
    EXPECT_EQ(in.run("spr = function() return 'mine' end print(spr())"), "mine\n");
    // An __index handler on the environment also comes before the built-ins, since they answer
    // only when the whole lookup, metamethods included, ends in nil.
    EXPECT_EQ(in.run("local _ENV = setmetatable({print=print}, {__index=function() return function() return 'idx' end end}) print(spr())"),
              "idx\n");
}

TEST(Api, MemoryCeilingEndsAllocationLoops) {
    Interp in;
    // The table keeps its strings reachable, so collecting garbage cannot rescue the loop. At
    // about 6 KiB a string, 64 MiB is used up after some 11,000 of the 32767 rounds.
    std::string r = in.run("local t = {} local s = string.rep('x', 1000) for i = 1, 32767 do t[i] = s .. i "
                           "t[i] = t[i] .. t[i] .. t[i] .. t[i] .. t[i] .. t[i] end");
    // 32767 strings of ~6 KiB do not fit in 64 MiB: the loop ends with the memory error.
    EXPECT_EQ(r, "error: not enough memory");
    lua_State* L = in.L;
    // Doubling from one byte asks for 2^26 bytes, the full 64 MiB, at the 26th step, so the loop
    // must fail there or earlier.
    std::string code = "local s = 'x' while true do s = s .. s end";
    int st = luaL_loadbufferx(L, code.data(), code.size(), "=loop", "t");
    ASSERT_EQ(st, LUA_OK);
    // The status must be the memory error itself, not the general run-time one, so that a host can
    // tell the two apart.
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    lua_pop(L, 1);
    // Frees what the failed loop left behind, so the next script starts well below the ceiling.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(in.run("print('still alive')"), "still alive\n");
}

// A request past the ceiling while garbage waits gets one emergency collection and
// succeeds; with the collector stopped nothing is collected and the request fails. The
// concatenation's buffer is one 10 MiB request with no collection check before it.
TEST(Api, RequestPastTheCeilingCollectsGarbageFirst) {
    // Builds the numbers the test rests on: a and b take 5 MiB each, and t holds 44 strings of 1
    // MiB that become garbage. That makes 54 MiB, and the 10 MiB buffer for the join goes past 64.
    // beforeJoin runs after t is dropped and before the join.
    auto script = [](const char* beforeJoin) {
        return std::string("local k = string.rep('x', 1024) local a, b = string.rep(k, 5120), string.rep(k, 5120) "
                           "local t = {} for i = 1, 44 do t[i] = string.rep(k, 1024) end t = nil ") +
               beforeJoin + " local c = a .. b print(#c == #c, 'joined')";
    };
    Interp in;
    EXPECT_EQ(in.run(script("")), "true\tjoined\n");
    EXPECT_EQ(in.run("print('still alive')"), "still alive\n");
    // A fresh interpreter, so that neither the first run's strings nor its collector state affect
    // the result.
    Interp stopped;
    EXPECT_EQ(stopped.run(script("collectgarbage('stop')")), "error: not enough memory");
}

TEST(Api, ErrorWithoutProtectedCallUnwindsToTheCaller) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The handler returns instead of leaving by itself, and the error must still arrive in this
    // frame as a LuaError.
    lua_atpanic(L, [](lua_State*) { return 0; });
    luaL_loadstring(L, "error('stray')");
    // The checks on the error sit inside the catch block and would be skipped if nothing were
    // thrown; this flag turns that case into a failure.
    bool caught = false;
    try {
        lua_call(L, 0, 0);
    } catch (const LuaError& e) {
        caught = true;
        EXPECT_EQ(e.status, LUA_ERRRUN);
        EXPECT_STREQ(lua_tostring(L, -1), "[string \"error('stray')\"]:1: stray");
    }
    EXPECT_TRUE(caught);
    // The message is still on the stack after the unwinding. It is dropped before the same state
    // runs another chunk, which shows that the state remains usable.
    lua_settop(L, 0);
    EXPECT_EQ(luaL_dostring(L, "x = 1 + 1"), LUA_OK);
    lua_close(L);
}

TEST(Api, LoadModesKeepBinaryChunksFromScripts) {
    Interp in;
    EXPECT_EQ(in.run("print(load(string.dump(function() return 1 end)))"),
              "nil\tattempt to load a binary chunk (mode is 't')\n");
    // The script asks for mode 'b', yet the message names 't': the mode a script passes cannot
    // open the way to binary chunks. The escape byte \27 at the front is enough for the text to
    // count as binary.
    EXPECT_EQ(in.run("print(load('\\27Lua junk', 'x', 'b'))"), "nil\tattempt to load a binary chunk (mode is 't')\n");
    EXPECT_EQ(in.run("print(load('return 1 + 1')())"), "2\n");
    // Passing nil for the name and the mode selects the defaults, while the fourth argument
    // becomes the environment in which x is looked up.
    EXPECT_EQ(in.run("local f = load('return x', nil, nil, {x = 5}) print(f())"), "5\n");
    EXPECT_EQ(in.run("print(load('x ='))"), "nil\t[string \"x =\"]:1: unexpected symbol near <eof>\n");
    // The host may still load its own binary chunks, and they round-trip.
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "local a = -1/3 return a, 'text', true"), LUA_OK);
    std::string chunk;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            // The writer receives the dump in pieces, so it appends. Returning 0 tells the dump to
            // go on.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &chunk);
    lua_pop(L, 1);
    ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=bin", "t"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to load a binary chunk (mode is 't')");
    lua_pop(L, 1);
    ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=bin", "b"), LUA_OK);
    // The stack is empty below the function, so the three results land at indexes 1 to 3.
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK);
    // One third of 65536 is 21845.33. Division drops the fraction, and -21845 as a 32-bit word is
    // 0xFFFFAAAB, so the constant came through the dump bit for bit.
    EXPECT_EQ(uint32_t(lua_tonumber(L, 1).bits()), 0xFFFFAAABu);
    EXPECT_STREQ(lua_tostring(L, 2), "text");
    lua_settop(L, 0);
    // Each row damages the good chunk in one way: a cut of 0 keeps the full length, and a byte of
    // -1 patches nothing. The row that changes byte 1 leaves byte 0 alone, so the chunk is still
    // taken as binary and fails on its signature.
    struct Case {
        size_t cut;
        int byte;
        uint8_t value;
        const char* message;
    } cases[] = {
        {10, -1, 0, "bin: truncated precompiled chunk"},
        {0, 10, 8, "bin: incompatible precompiled chunk"},
        {0, 4, 0x51, "bin: version mismatch in precompiled chunk"},
        {0, 1, 'X', "bin: not a precompiled chunk"},
        {chunk.size() - 3, -1, 0, "bin: truncated precompiled chunk"},
    };
    for (const Case& c : cases) {
        std::string bad = c.cut ? chunk.substr(0, c.cut) : chunk;
        if (c.byte >= 0) bad[size_t(c.byte)] = char(c.value);
        ASSERT_EQ(luaL_loadbufferx(L, bad.data(), bad.size(), "=bin", "b"), LUA_ERRSYNTAX);
        EXPECT_STREQ(lua_tostring(L, -1), c.message);
        lua_pop(L, 1);
    }
    // A string constant whose length field is 0 (an absent string) is refused.
    {
        ASSERT_EQ(luaL_loadstring(L, "return 'q'"), LUA_OK);
        std::string c;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &c);
        lua_pop(L, 1);
        // The eight-byte length is 2 because it counts the terminating zero after q. The
        // replacement has length 0 and no text, so the chunk becomes two bytes shorter and the
        // fields behind it still line up.
        const std::string k("\004\002\000\000\000\000\000\000\000q\000", 11);
        size_t at = c.find(k);
        // If the pattern were not found, the replacement would have no valid position to work on,
        // so the test stops here.
        ASSERT_NE(at, std::string::npos);
        c.replace(at, k.size(), std::string("\004\000\000\000\000\000\000\000\000", 9));
        ASSERT_EQ(luaL_loadbufferx(L, c.data(), c.size(), "=bin", "b"), LUA_ERRSYNTAX);
        EXPECT_STREQ(lua_tostring(L, -1), "bin: corrupted precompiled chunk");
        lua_pop(L, 1);
    }
    // A code count far beyond the bytes present fails as truncated, not as an allocation.
    std::string huge = chunk.substr(0, 18 + 11);
    // The count follows the 18-byte header and 11 bytes of function fields. In little-endian order
    // it reads 0x7FFFFFFF, over two billion instructions, with no bytes behind it.
    huge += std::string("\xff\xff\xff\x7f", 4);
    ASSERT_EQ(luaL_loadbufferx(L, huge.data(), huge.size(), "=bin", "b"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "bin: truncated precompiled chunk");
    lua_pop(L, 1);
    // A table constructor's size hints at their largest encodings (sizes past any int)
    // still make an ordinary table.
    {
        ASSERT_EQ(luaL_loadstring(L, "local t = {} t[1] = 'a' return t"), LUA_OK);
        std::string c;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &c);
        lua_pop(L, 1);
        // The plain word is what the compiler emits for an empty constructor; the other has the
        // same opcode and register, with both size fields at their maximum.
        Instruction plain = CREATE_ABC(OP_NEWTABLE, 0, 0, 0), big = CREATE_ABC(OP_NEWTABLE, 0, MAXARG_B, MAXARG_C);
        size_t at = c.find(std::string(reinterpret_cast<const char*>(&plain), 4));
        ASSERT_NE(at, std::string::npos);
        // An instruction is four bytes in both forms, so patching in place leaves the later
        // offsets unchanged.
        c.replace(at, 4, std::string(reinterpret_cast<const char*>(&big), 4));
        ASSERT_EQ(luaL_loadbufferx(L, c.data(), c.size(), "=bin", "b"), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
        lua_rawgeti(L, -1, 1);
        EXPECT_STREQ(lua_tostring(L, -1), "a");
        lua_pop(L, 2);
    }
    // A table store naming a register past the function's stack is refused by the loader.
    {
        ASSERT_EQ(luaL_loadstring(L, "local t = {} t[1] = 'a' return t"), LUA_OK);
        std::string c;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &c);
        lua_pop(L, 1);
        size_t at = std::string::npos;
        // Steps one byte at a time because instructions in the chunk need not start at a multiple
        // of four; for the same reason the word is copied out with memcpy and not read through a
        // cast pointer.
        for (size_t k = 0; k + 4 <= c.size() && at == std::string::npos; ++k) {
            Instruction i;
            std::memcpy(&i, c.data() + k, 4);
            // Matches t[1] = 'a': the table is in register 0, and both the key and the value are
            // constants.
            if (GET_OPCODE(i) == OP_SETTABLE && GETARG_A(i) == 0 && ISK(GETARG_B(i)) && ISK(GETARG_C(i))) at = k;
        }
        ASSERT_NE(at, std::string::npos);
        Instruction store;
        std::memcpy(&store, c.data() + at, 4);
        SETARG_A(store, 200);
        c.replace(at, 4, std::string(reinterpret_cast<const char*>(&store), 4));
        ASSERT_EQ(luaL_loadbufferx(L, c.data(), c.size(), "=bin", "b"), LUA_ERRSYNTAX);
        EXPECT_STREQ(lua_tostring(L, -1), "bin: corrupted precompiled chunk");
        lua_pop(L, 1);
    }
    // A list store into a register that holds no table is an error, not a wild write.
    {
        ASSERT_EQ(luaL_loadstring(L, "local t = {1, 2} return t"), LUA_OK);
        std::string c;
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &c);
        lua_pop(L, 1);
        // Replacing the table's creation with a nil load leaves register 0 empty of a table when
        // the list store for the two items reaches it.
        Instruction table = CREATE_ABC(OP_NEWTABLE, 0, 2, 0), nil = CREATE_ABC(OP_LOADNIL, 0, 0, 0);
        size_t at = c.find(std::string(reinterpret_cast<const char*>(&table), 4));
        ASSERT_NE(at, std::string::npos);
        c.replace(at, 4, std::string(reinterpret_cast<const char*>(&nil), 4));
        // Loading succeeds, since the instructions are well formed taken singly; the wrong type
        // shows up when the chunk runs.
        ASSERT_EQ(luaL_loadbufferx(L, c.data(), c.size(), "=bin", "b"), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
        // The message names the source text and not "bin", because the chunk carries its own
        // source name from the dump.
        EXPECT_STREQ(lua_tostring(L, -1), "[string \"local t = {1, 2} return t\"]:1: table expected in list store");
        lua_pop(L, 1);
    }
}

}  // namespace

namespace {

// Dump writer that collects the pieces in the std::string passed as ud.
int appendChunk(lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

TEST(Dump, FixedPointConstantsAndWriterFailure) {
    Interp in;
    lua_State* L = in.L;
    ASSERT_EQ(luaL_loadstring(L, "return 1.5"), LUA_OK);
    std::string chunk;
    EXPECT_EQ(lua_dump(L, appendChunk, &chunk), 0);
    EXPECT_EQ(chunk.substr(0, 18), std::string("\x1bLua\x52\x00\x01\x04\x08\x04\x04\x00\x19\x93\x0d\x0a\x1a\x0a", 18));
    // The count of 1 is followed by the number tag and the raw word: 1.5 * 65536 = 0x00018000,
    // stored low byte first.
    EXPECT_NE(chunk.find(std::string("\x01\0\0\0\x03\x00\x80\x01\x00", 9)), std::string::npos);  // one constant: 1.5
    // A writer that fails makes the dump report it.
    EXPECT_NE(lua_dump(L, [](lua_State*, const void*, size_t, void*) { return 1; }, nullptr), 0);
    lua_pop(L, 1);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    EXPECT_EQ(lua_dump(L, appendChunk, &chunk), 1);  // only Lua functions are dumped
    lua_pop(L, 1);
    // The library function turns the refusal into an error, where the C call above returns 1.
    EXPECT_EQ(in.run("print(pcall(string.dump, print))"), "false\tunable to dump given function\n");
}

// Extra arguments and values left open to the stack top: code the compiler cannot produce
// is refused, and what it produces (every form that leaves values open) still loads.
TEST(Dump, OpenValuesAndExtraArgumentsAreChecked) {
    Interp in;
    lua_State* L = in.L;
    auto dump = [&](const char* src) {
        EXPECT_EQ(luaL_loadstring(L, src), LUA_OK) << src;
        std::string c;
        lua_dump(L, appendChunk, &c);
        lua_pop(L, 1);
        return c;
    };
    // Loading leaves one value in either case, the function or the message, so one pop balances
    // the stack. The message is copied first because the popped string may be collected.
    auto load = [&](const std::string& c) {
        int st = luaL_loadbufferx(L, c.data(), c.size(), "=bin", "b");
        std::string msg = st == LUA_OK ? "" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return msg;
    };
    // These cover the places that accept an open number of values: returns, calls, method calls,
    // table constructors and the ? statement.
    const char* sources[] = {
        "return ...", "local a = ... return a, ...", "local t = {...} return #t", "print(...) return select('#', ...)",
        "local function f(...) return ... end return f(f(1, 2))", "local t = {f = print} t.f(...) return t:f(...)",
        "return {print(...)}", "? ...", "local a, b = ... return (...)", "return select(2, ...)",
    };
    for (const char* src : sources) EXPECT_EQ(load(dump(src)), "") << src;
    // A non-vararg function copying "extra arguments": its frame has none, and the copy would
    // set the stack top below its own registers (the first error then wrote outside the stack).
    const std::string found(
        "\x1b\x4c\x75\x61\x52\x00\x01\x04\x08\x04\x04\x00\x19\x93\x0d\x0a\x1a\x0a\x00\x00\xfc\x00\x00\x00"
        "\x00\x00\x10\x00\x3c\x08\x00\x00\x00\x35\x01\x00\x00\x00\x00\x00\x00\x1e\x00\x00\x00\xc3\x00\x80"
        "\x00\x04\x01\x00\x00\x6d\x00\x00\x02\x6e\x00\x00\x00\x2e\x00\x80\x00\x01\x00\x00\x00\x04\x02\x00"
        "\x00\x00\x00\x00\x00\x00\x78\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x6e\x63",
        114);
    EXPECT_EQ(load(found), "bin: corrupted precompiled chunk");
    std::string plain = dump("return ...");
    // Index 27 follows from the layout: 18 header bytes, two four-byte line numbers and one byte
    // for the parameter count.
    ASSERT_EQ(plain[27], 1);  // the main function takes extra arguments
    std::string fixed = plain;
    // Clearing the flag leaves the instruction that copies extra arguments inside a function that
    // now claims to take none.
    fixed[27] = 0;
    EXPECT_EQ(load(fixed), "bin: corrupted precompiled chunk");
    // Values left open followed by anything but the instruction that takes them.
    Instruction ret = CREATE_ABC(OP_RETURN, 0, 0, 0);
    // A return with B = 0 takes the values up to the stack top. The closing return that the
    // compiler adds has B = 1, so the search cannot hit that one.
    size_t at = plain.find(std::string(reinterpret_cast<const char*>(&ret), 4));
    ASSERT_NE(at, std::string::npos);
    struct Case {
        Instruction next;
        const char* what;
    } cases[] = {
        {CREATE_ABC(OP_UNM, 0, 0, 0), "an arithmetic operation"},
        {CREATE_ABC(OP_RETURN, 0, 1, 0), "a return of a fixed count"},
        {CREATE_ABC(OP_CALL, 0, 0, 1), "a call whose function is the first open value"},
    };
    // Starts from the intact chunk on each pass, so one replacement does not carry over into the
    // next.
    for (const Case& c : cases) {
        std::string bad = plain;
        bad.replace(at, 4, std::string(reinterpret_cast<const char*>(&c.next), 4));
        EXPECT_EQ(load(bad), "bin: corrupted precompiled chunk") << c.what;
    }
    // The compiler's own output runs.
    ASSERT_EQ(luaL_loadbufferx(L, plain.data(), plain.size(), "=bin", "b"), LUA_OK);
    // The two arguments reach the chunk as extra arguments, and with LUA_MULTRET both come back,
    // so the count at the end is 2.
    lua_pushinteger(L, 7);
    lua_pushinteger(L, 8);
    ASSERT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), LUA_OK);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tointeger(L, 2), 8);
    lua_settop(L, 0);
}

TEST(Auxiliary, ArgumentChecksAndBuffers) {
    Interp in;
    lua_State* L = in.L;
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushinteger(L, luaL_checkinteger(L, 1));
        return 1;
    });
    lua_setglobal(L, "ci");
    // Argument checks use the same conversions as the stack functions: a hexadecimal string is
    // accepted, 32767.99 becomes 32767, and -0.1 is floored to -1.
    EXPECT_EQ(in.run("print(ci('0x10'), ci(32767.99), ci(-0.1))"), "16\t32767\t-1\n");
    EXPECT_EQ(in.run("print(pcall(ci, {}))"), "false\tbad argument #1 to 'ci' (number expected, got table)\n");
    // In a method call the first argument is the object itself, so the message speaks of a bad
    // self and not of argument #1.
    EXPECT_EQ(in.run("local t = {ci = ci} print(pcall(function() return t:ci() end))"),
              "false\ttest:1: calling 'ci' on bad self (number expected, got table)\n");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // One byte more than 1024, so the buffer has to grow; it doubles to 2048 and does not settle
    // at the exact length.
    std::string big(1025, 'z');
    luaL_addlstring(&b, big.data(), big.size());
    EXPECT_EQ(b.size, 2048u);
    luaL_addstring(&b, "!");
    luaL_pushresult(&b);
    size_t n;
    const char* s = lua_tolstring(L, -1, &n);
    EXPECT_EQ(n, 1026u);
    EXPECT_EQ(s[1025], '!');
    lua_pop(L, 1);
    // The first seven characters are "table: ", which cuts off the address that differs from run
    // to run.
    EXPECT_EQ(in.run("print(tostring(false), tostring(nil), tostring({}):sub(1, 7))"), "false\tnil\ttable: \n");
}

}  // namespace
