// The cartridge language joined to the machine: the boot cartridge, the built-in
// functions as globals, the instruction budget and the interpreter's part of states.
#include "systems/pico8/Host.hpp"
#include "systems/pico8/LuaScript.hpp"
#include "systems/pico8/NativeDemo.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "systems/pico8/Api.hpp"
#include "systems/pico8/lua/lauxlib.hpp"
#include "systems/pico8/lua/lstate.hpp"

using namespace vantile::p8;
using namespace vantile::p8::pico8;

namespace {

std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t hash(const std::vector<uint32_t>& p) {
    uint64_t v = 1469598103934665603ull;
    for (uint32_t w : p) v = (v ^ w) * 1099511628211ull;
    return v;
}

// A cartridge of the given program text, run by the interpreter.
struct Cart {
    pico8host* h = nullptr;
    explicit Cart(const std::string& code, bool real = true) {
        std::string text = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n" + code + "\n";
        pico8host_set_script_factory(real ? script_factory(make_lua_script) : script_factory([](vm& v) {
            return std::make_unique<native_demo>(v);
        }));
        h = pico8host_open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 7);
        pico8host_set_script_factory(nullptr);
    }
    Cart(const std::vector<uint8_t>& bytes, bool real) {
        pico8host_set_script_factory(real ? script_factory(make_lua_script) : script_factory([](vm& v) {
            return std::make_unique<native_demo>(v);
        }));
        h = pico8host_open(bytes.data(), bytes.size(), 7);
        pico8host_set_script_factory(nullptr);
    }
    ~Cart() { pico8host_close(h); }
    vm& m() { return *pico8host_machine(h); }
    int tick() { return pico8host_tick(h); }
    // A button held for one tick, then let go for one.
    void press(uint32_t mask) {
        pico8host_buttons(h, 0, mask);
        EXPECT_EQ(tick(), 1);
        pico8host_buttons(h, 0, 0);
        EXPECT_EQ(tick(), 1);
    }
    std::vector<uint32_t> picture() {
        std::vector<uint32_t> p(16384);
        pico8host_render(h, p.data());
        return p;
    }
    int32_t peek_num(uint16_t a) {
        return int32_t(uint32_t(m().ram[a]) | uint32_t(m().ram[a + 1]) << 8 | uint32_t(m().ram[a + 2]) << 16 |
                       uint32_t(m().ram[a + 3]) << 24);
    }
};

}  // namespace

TEST(Pico8Script, DemoUnderTheInterpreterDrawsWhatTheNativeProgramDraws) {
    auto bytes = file_bytes(VANTILE_PICO8_DEMO);
    Cart real(bytes, true), native(bytes, false);
    ASSERT_NE(real.h, nullptr);
    ASSERT_NE(native.h, nullptr);
    for (int f = 1; f <= 200; ++f) {
        uint32_t b = f > 100 && f < 150 ? 1 << 0 : f > 20 && f < 60 ? 1 << 3 : 0;
        pico8host_buttons(real.h, 0, b);
        pico8host_buttons(native.h, 0, b);
        ASSERT_EQ(real.tick(), 1) << "frame " << f;
        native.tick();
        if (f % 20 == 0) {
            ASSERT_EQ(hash(real.picture()), hash(native.picture())) << "frame " << f;
        }
    }
}

// The collector stepping, collecting fully or making a minor collection at every check
// (a test setting) changes nothing the demo draws, nor a state saved and loaded on the way.
TEST(Pico8Script, DemoUnderCollectorStressDrawsTheSame) {
    auto bytes = file_bytes(VANTILE_PICO8_DEMO);
    std::vector<uint8_t> key(32, 5);
    pico8host_set_state_key(key.data(), key.size());
    auto run = [&](int frames) {
        Cart c(bytes, true);
        std::vector<uint64_t> hashes;
        std::vector<uint8_t> state;
        for (int f = 1; f <= frames; ++f) {
            uint32_t b = f > 100 && f < 150 ? 1 << 0 : f > 20 && f < 60 ? 1 << 3 : 0;
            pico8host_buttons(c.h, 0, b);
            EXPECT_EQ(c.tick(), 1) << "frame " << f;
            if (f % 10 == 0) hashes.push_back(hash(c.picture()));
            if (f == frames / 2) {
                uint8_t* buf = nullptr;
                size_t size = pico8host_save_state(c.h, &buf);
                state.assign(buf, buf + size);
                pico8host_free(buf);
            }
        }
        EXPECT_EQ(pico8host_load_state(c.h, state.data(), state.size()), 1);
        for (int f = 0; f < 10; ++f) c.tick();
        hashes.push_back(hash(c.picture()));
        return hashes;
    };
    for (auto [level, frames] : {std::pair{1, 200}, {3, 200}, {2, 40}}) {
        auto plain = run(frames);
        vantile::p8::lua::luaC_setdefaultstress(level);
        auto stressed = run(frames);
        vantile::p8::lua::luaC_setdefaultstress(0);
        EXPECT_EQ(stressed, plain) << "stress level " << level;
    }
    pico8host_set_state_key(nullptr, 0);
}

TEST(Pico8Script, EndlessLoopEndsEachFrameAtTheBudgetAndButtonsStillMove) {
    Cart c("n = 0\nwhile true do n += 0x0.0001 poke4(0x4300, n) poke(0x4304, btn(0) and 1 or 0) end");
    ASSERT_NE(c.h, nullptr);
    std::vector<int32_t> counts;
    for (int f = 0; f < 4; ++f) {
        pico8host_buttons(c.h, 0, f >= 2 ? 1 : 0);
        ASSERT_EQ(c.tick(), 1);
        counts.push_back(c.peek_num(0x4300));
    }
    EXPECT_GT(counts[0], 0);
    for (int f = 1; f < 4; ++f) EXPECT_GT(counts[f], counts[f - 1]);
    // A pass takes a handful of instructions: thousands of passes a frame, but bounded.
    EXPECT_GT(counts[1] - counts[0], 1000);
    EXPECT_LT(counts[1] - counts[0], 300000 / 5);
    EXPECT_EQ(c.m().ram[0x4304], 1);  // the held button reached the loop
}

TEST(Pico8Script, CodeThatCannotYieldIsStoppedAtTheHardCeiling) {
    // A finaliser, a metamethod called from a native function, and the cartridge's own
    // coroutine: none can yield its frame, each is ended with an error.
    const char* loops[] = {
        "setmetatable({}, {__gc = function() while true do end end})\n"
        "function _update60() for i = 1, 2000 do local t = {i, i, i} end end",
        "function _update60() for k in pairs(setmetatable({}, {__pairs = function() while true do end end})) do end end",
        "function _update60() coresume(cocreate(function() while true do end end)) end",
    };
    // The finaliser and the metamethod end the cartridge; the error of the cartridge's
    // own coroutine only ends that coroutine. Either way every frame came back.
    const int still_running[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        Cart c(std::string(loops[i]) + "\nfunction _draw() cls(3) end");
        ASSERT_NE(c.h, nullptr);
        int running = 1;
        for (int f = 0; f < 30 && running; ++f) running = c.tick();
        EXPECT_EQ(running, still_running[i]) << loops[i];
    }
}

TEST(Pico8Script, MenuCallbackThatNeverReturnsClosesTheMenuNotTheConsole) {
    Cart c("menuitem(1, \"loop\", function() while true do end end)\n"
           "function _update60() poke(0x4300, peek(0x4300) + 1) end\nfunction _draw() end");
    ASSERT_NE(c.h, nullptr);
    auto press = [&](uint32_t mask) {
        pico8host_buttons(c.h, 0, mask);
        EXPECT_EQ(c.tick(), 1);
        pico8host_buttons(c.h, 0, 0);
        EXPECT_EQ(c.tick(), 1);
    };
    c.tick();
    press(1 << 6);  // pause: the menu opens
    ASSERT_TRUE(c.m().paused);
    uint8_t frozen = c.m().ram[0x4300];
    press(1 << 3);  // down to the item
    press(1 << 4);  // O runs the callback, which is stopped
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.tick(), 1);
    EXPECT_FALSE(c.m().paused);
    EXPECT_NE(c.m().ram[0x4300], frozen);  // the cartridge runs again
}

TEST(Pico8Script, BinaryChunksAndTheUndumperStayOutOfTheSandbox) {
    // A program that is a compiled chunk does not compile as text.
    std::string chunk = "\x1bLua";
    Cart bin(chunk);
    ASSERT_NE(bin.h, nullptr);
    bin.tick();
    EXPECT_EQ(bin.tick(), 0);
    // load(string.dump(f)) is out of reach: neither string.dump nor a binary load.
    Cart c("ok = load ~= nil and type(load(\"\\27Lua\")) == \"function\"\npoke(0x4300, ok and 1 or 2)\n"
           "poke(0x4301, string == nil and 1 or 2)\nfunction _update60() end");
    c.tick();
    EXPECT_EQ(c.m().ram[0x4300], 2);
    EXPECT_EQ(c.m().ram[0x4301], 1);
}

TEST(Pico8Script, BuiltinsConvertTheirArguments) {
    Cart c("poke(0x4300, peek(\"4096\") == peek(4096) and 1 or 0)\n"
           "circ(64, 64, 10, nil)\npoke(0x4301, pget(74, 64))\n"
           "poke(0x4302, flr(2.9) == 2 and 1 or 0)\n"
           "poke4(0x4304, 1.5)\n"
           "ok, e = coresume(cocreate(function() reload(-1, 0, 10) end))\n"
           "poke(0x4308, e and 1 or 0)\nfunction _update60() end");
    ASSERT_NE(c.h, nullptr);
    c.tick();
    EXPECT_EQ(c.m().ram[0x4300], 1);
    EXPECT_EQ(c.m().ram[0x4301], 0);  // nil is a present colour: 0
    EXPECT_EQ(c.m().ram[0x4302], 1);
    EXPECT_EQ(c.peek_num(0x4304), 0x18000);
    EXPECT_EQ(c.m().ram[0x4308], 1);  // "bad memory access" raised in the caller
}

TEST(Pico8Script, HeldButtonIsPressedOnceAndHeldEveryFrame) {
    Cart c("function _update60() poke(0x4300, peek(0x4300) + (btnp(4) and 1 or 0), peek(0x4301) + (btn(4) and 1 or 0)) end\n"
           "function _draw() end");
    c.tick();
    pico8host_buttons(c.h, 0, 1 << 4);
    for (int f = 0; f < 10; ++f) c.tick();  // under the first repeat (15 frames)
    EXPECT_EQ(c.m().ram[0x4300], 1);
    EXPECT_EQ(c.m().ram[0x4301], 10);
}

TEST(Pico8Script, StateTakenInsideALoopTheBudgetSuspendedResumesThere) {
    std::vector<uint8_t> key(32, 9);
    pico8host_set_state_key(key.data(), key.size());
    Cart c("n = 0\nlocal t = {}\nwhile true do n += 0x0.0001 t[#t % 50 + 1] = n poke4(0x4300, n) end");
    for (int f = 0; f < 3; ++f) c.tick();
    uint8_t* buf = nullptr;
    size_t size = pico8host_save_state(c.h, &buf);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> a(buf, buf + size);
    pico8host_free(buf);
    std::vector<int32_t> first, again;
    for (int f = 0; f < 3; ++f) {
        c.tick();
        first.push_back(c.peek_num(0x4300));
    }
    ASSERT_EQ(pico8host_load_state(c.h, a.data(), a.size()), 1);
    for (int f = 0; f < 3; ++f) {
        c.tick();
        again.push_back(c.peek_num(0x4300));
    }
    EXPECT_EQ(again, first);
    // A machine with another interpreter takes it too: the stream carries the program.
    Cart other("function _update60() end");
    ASSERT_EQ(pico8host_load_state(other.h, a.data(), a.size()), 1);
    other.tick();
    EXPECT_EQ(other.peek_num(0x4300), first[0]);
    pico8host_set_state_key(nullptr, 0);
}

TEST(Pico8Script, CallTraceNamesTheBuiltinsOfOneFrame) {
    Cart c("function _update60() cls(1) spr(1, 2, 3) end");
    c.tick();
    testing::internal::CaptureStderr();
    p8log::set_enabled(true);
    c.m().runner->debug_calls(true);
    c.tick();
    c.m().runner->debug_calls(false);
    c.tick();
    p8log::set_enabled(false);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("call cls"), std::string::npos) << log;
    EXPECT_NE(log.find("call spr"), std::string::npos) << log;
    EXPECT_EQ(log.find("call spr", log.find("call spr") + 1), std::string::npos) << log;  // one frame only
}

TEST(Pico8Script, RunFromTheProgramStartsItAgain) {
    for (const char* restart : {"run()", "extcmd(\"reset\")"}) {
        Cart c(std::string("function _update60() f = (f or 0) + 1 poke(0x4300, f) if (f == 10) ") + restart +
               " end\nfunction _draw() end");
        for (int i = 0; i < 15; ++i) ASSERT_EQ(c.tick(), 1) << restart;
        EXPECT_EQ(c.m().ram[0x4300], 5) << restart;
    }
}

// The frame loop finds the cartridge's frame functions as its own text would: top-level
// locals, globals, and functions the program puts in place later; a program that ends
// in a return statement of its own still runs.
TEST(Pico8Script, FrameLoopFindsTheCartridgesLocalAndGlobalFunctions) {
    struct Case {
        const char* code;
        int updates;  // expected at 0x4300 after four ticks
    } cases[] = {
        {"local function _update60() poke(0x4300, peek(0x4300) + 1) end", 4},
        {"function _update60() poke(0x4300, peek(0x4300) + 1) end", 4},
        {"local n = 0 local function _draw() n += 1 poke(0x4300, n) end", 2},
        {"function _update60() poke(0x4300, peek(0x4300) + 1) _update60 = function() end end", 1},
        {"function _update60() poke(0x4300, peek(0x4300) + 1) end\nreturn 5", 4},
        {"function _init() function _update60() poke(0x4300, peek(0x4300) + 1) end end", 4},
    };
    for (const Case& k : cases) {
        Cart c(k.code);
        ASSERT_NE(c.h, nullptr);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(c.tick(), 1) << k.code;
        EXPECT_EQ(c.m().ram[0x4300], k.updates) << k.code;
    }
}

TEST(Pico8Script, SortComparatorThatNeverReturnsIsStoppedAtTheHardCeiling) {
    // The sandbox has no table.sort, so the boot cartridge lends one of its public
    // functions to reach it: the comparator runs under a native call and cannot yield.
    pico8host_set_script_factory([](vm& v) {
        v.bios.code += "\nfunction _set_fps() local t = {3, 1, 2} table.sort(t, function(a, b) while true do end end) end\n";
        return make_lua_script(v);
    });
    std::string text = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n"
                       "function _update60() poke(0x4300, 1) _set_fps() poke(0x4300, 2) end\n";
    pico8host* h = pico8host_open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1);
    pico8host_set_script_factory(nullptr);
    ASSERT_NE(h, nullptr);
    int running = 1, frames = 0;
    for (; frames < 30 && running; ++frames) running = pico8host_tick(h);
    EXPECT_EQ(running, 0);
    EXPECT_LE(frames, 3);
    EXPECT_EQ(pico8host_machine(h)->ram[0x4300], 1);
    pico8host_close(h);
}

TEST(Pico8Script, SandboxHoldsExactlyTheConsolesNames) {
    Cart c("local s = \"\" for k in pairs(_ENV) do s = s .. k .. \",\" end\n"
           "for i = 1, #s do poke(0x8000 + i - 1, ord(s, i)) end\n"
           "poke2(0x7ffe, #s) mem = stat(0)\nfunction _update60() end");
    c.tick();
    const int n = c.m().ram[0x7ffe] | c.m().ram[0x7fff] << 8;
    std::string names(reinterpret_cast<const char*>(&c.m().ram[0x8000]), size_t(n));
    std::set<std::string> seen;
    for (size_t p = 0, q; (q = names.find(',', p)) != std::string::npos; p = q + 1) seen.insert(names.substr(p, q - p));
    for (const auto& name : seen) EXPECT_TRUE(api::is_api(name)) << name;
    for (const auto& [name, fn] : api::functions) EXPECT_TRUE(seen.count(name)) << name;
    EXPECT_FALSE(seen.count("stow"));
    EXPECT_FALSE(seen.count("__set_builtins"));
}

// Routes out of the cartridge's sandbox to the host's libraries: none leads anywhere.
TEST(Pico8Script, SandboxOffersNoWayToTheHostsLibraries) {
    const char* probes[] = {
        "debug", "io", "os", "package", "stow", "require", "dofile", "loadfile", "loadstring", "string",
        "coroutine", "collectgarbage", "_G", "__p8_load_code", "__set_builtins", "__vt_persist",
        "rawget(_ENV, 'debug')", "getmetatable(_ENV)", "getmetatable('') and getmetatable('').__index.dump",
        "getmetatable('') and rawget(getmetatable(''), '__index') and rawget(getmetatable(''), '__index').rep",
        "getmetatable(print)", "getmetatable(cocreate(print))",
        "(function() local ok, e = coresume(cocreate(function() getmetatable('').__index = 1 end)) return ok end)()",
    };
    std::string code = "local r = {}\n";
    int i = 0;
    for (const char* p : probes) code += "r[" + std::to_string(++i) + "] = " + p + "\n";
    code += "for i = 1, " + std::to_string(i) + " do poke(0x4300 + i, (r[i] == nil or r[i] == false) and 1 or 2) end\n"
            "poke(0x4300, 7)\nfunction _update60() end";
    Cart c(code);
    for (int f = 0; f < 3; ++f) c.tick();
    ASSERT_EQ(c.m().ram[0x4300], 7) << "the probe program did not run";
    i = 0;
    for (const char* p : probes) EXPECT_EQ(c.m().ram[0x4300 + ++i], 1) << p << " is reachable";
    // String methods still work.
    Cart s("poke(0x4300, (\"abc\"):sub(2, 2) == \"b\" and 1 or 2)\nfunction _update60() end");
    s.tick();
    EXPECT_EQ(s.m().ram[0x4300], 1);
}

// The machine functions only the frame loop and the boot cartridge's wrappers call are
// out of a cartridge's reach: a call of `__init_ram` or `__buttons` from a cartridge
// would clear memory or advance the buttons out of turn. The public functions built on
// them still work.
TEST(Pico8Script, FrameLoopInternalsAreOutOfTheCartridgesReach) {
    const char* internals[] = {"__buttons", "__mask_buttons", "__set_pause", "__end_render", "__cartdata",
                               "__is_api", "__init_ram", "__load", "__dir", "__stub", "__rnd", "__pal"};
    std::string code = "local r = {}\n";
    int i = 0;
    for (const char* n : internals) code += "r[" + std::to_string(++i) + "] = " + n + "\n";
    code += "for i = 1, " + std::to_string(i) + " do poke(0x4300 + i, r[i] == nil and 1 or 2) end\n"
            "poke(0x4320, flr(rnd(1)) == 0 and 1 or 0) pal(1, 2) poke(0x4321, peek(0x5f01))\n"
            "poke(0x4300, 7)\nfunction _update60() end";
    Cart c(code);
    for (int f = 0; f < 3; ++f) c.tick();
    ASSERT_EQ(c.m().ram[0x4300], 7) << "the probe program did not run";
    i = 0;
    for (const char* n : internals) EXPECT_EQ(c.m().ram[0x4300 + ++i], 1) << n << " reaches the cartridge";
    EXPECT_EQ(c.m().ram[0x4320], 1);  // rnd and pal still reach the machine
    EXPECT_EQ(c.m().ram[0x4321], 2);
    for (const char* n : internals) {
        EXPECT_FALSE(api::in_sandbox(n)) << n;
        EXPECT_TRUE(api::is_api(n)) << n;  // still a built-in, for the save state's list
    }
}

// A state whose interpreter part restores a main loop that is not a coroutine (here the
// number 5) is refused, and the running machine keeps its memory and goes on: before, it
// loaded, replaced memory and stopped the machine at the next tick.
TEST(Pico8Script, StateWhoseMainLoopIsNotACoroutineIsRefused) {
    Cart c("x = 0\nfunction _update60() x += 1 poke(0x4300, x % 256) end");
    for (int f = 0; f < 5; ++f) ASSERT_EQ(c.tick(), 1);
    auto good = c.m().save_state();
    ASSERT_TRUE(good);
    // The interpreter's string is the machine part's last: its length, then its bytes.
    const std::vector<uint8_t>& bytes = *good;
    size_t at = 0;
    for (size_t n = 0; n + 4 <= bytes.size(); ++n) {
        size_t p = bytes.size() - n - 4;
        uint32_t len = bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16 | uint32_t(bytes[p + 3]) << 24;
        if (len == n && n > 0) {
            at = p;
            break;
        }
    }
    ASSERT_GT(at, 0u);
    using namespace vantile::p8::lua;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "stow.settings('path', true) return stow.persist({}, {loop = 5, "
                               "menu = {items = {}, cursor = 0}, paused = false, hold = false, running = true, "
                               "inside = false})"), LUA_OK) << lua_tostring(L, -1);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    std::string bad(text, len);
    lua_close(L);
    std::vector<uint8_t> state(bytes.begin(), bytes.begin() + at);
    for (int i = 0; i < 4; ++i) state.push_back(uint8_t(len >> (8 * i)));
    state.insert(state.end(), bad.begin(), bad.end());
    std::fill(state.begin() + 8 + 0x4300, state.begin() + 8 + 0x4301, uint8_t(200));  // memory it would bring

    const uint8_t before = c.m().ram[0x4300];
    std::string why;
    EXPECT_FALSE(c.m().load_state(state.data(), state.size(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(c.m().ram[0x4300], before);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(c.tick(), 1) << "the machine stopped";
    EXPECT_EQ(c.m().ram[0x4300], uint8_t(before + 3));
    // The good state still loads.
    EXPECT_TRUE(c.m().load_state(good->data(), good->size(), &why)) << why;
}

// Only a new press of O, X or pause picks a pause-menu entry: O held for a second runs the
// entry's callback once, not again at every repeat of the held button; a second press
// runs it again.
TEST(Pico8Script, PauseMenuEntryRunsOnceForAHeldButton) {
    Cart c("menuitem(1, \"count\", function(b) if (b == 112) poke(0x4310, peek(0x4310) + 1) return true end)\n"
           "function _update60() end\nfunction _draw() end");
    ASSERT_NE(c.h, nullptr);
    c.tick();
    c.press(1 << 6);  // the menu opens
    ASSERT_TRUE(c.m().paused);
    c.press(1 << 3);  // down to the entry
    for (int f = 0; f < 60; ++f) {
        pico8host_buttons(c.h, 0, 1 << 4);
        ASSERT_EQ(c.tick(), 1);
    }
    EXPECT_EQ(c.m().ram[0x4310], 1);
    EXPECT_TRUE(c.m().paused);  // the callback keeps the menu open
    pico8host_buttons(c.h, 0, 0);
    c.tick();
    c.press(1 << 5);  // X is a new press
    EXPECT_EQ(c.m().ram[0x4310], 2);
}
