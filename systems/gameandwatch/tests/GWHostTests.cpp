// The host and the Lua host: start-up and its failures, the system functions, the safe
// libraries, touches and zones, the registry, and the view.
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/tests/GWTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vantile::gw {
namespace {

using test::Bytes;

Bytes package(const std::string& lua, std::vector<std::pair<std::string, Bytes>> more = {}) {
    more.insert(more.begin(), {"main.bs", test::coded(lua)});
    return test::tar(more);
}

std::unique_ptr<GameAndWatchHost> open(const Bytes& bytes, int* result = nullptr) {
    auto host = std::make_unique<GameAndWatchHost>();
    int r = host->gwhost_open(bytes.data(), bytes.size(), 1000);
    if (result) *result = r;
    return host;
}

// The value a script kept under key, as text ("" when none).
std::string kept(const GameAndWatchHost& host, const char* key) {
    int type = 0;
    const char* value = host.gwlua_load_value(key, &type);
    return value ? std::to_string(type) + ":" + value : "";
}

const char* kTick = "\nreturn function() return true end\n";

TEST(GWHost, StartFailures) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"empty", {}, "This is not a Game & Watch package (Invalid ROM (corrupted file?))."},
        {"foreign", test::bytesOf(std::string(2048, 'x')), "This is not a Game & Watch package (Invalid ROM (corrupted file?))."},
        {"no main.bs", test::tar({{"main.lua", test::bytesOf("return function() end")}}),
         "This is not a Game & Watch package (it has no main.bs)."},
        {"syntax error", package("local = 1"), "main.lua"},
        {"error at start", package("error('boom')"), "boom"},
    };
    for (const auto& c : cases) {
        int result = 0;
        auto host = open(c.bytes, &result);
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_NE(std::string(host->gwhost_error()).find(c.message), std::string::npos)
            << c.what << ": " << host->gwhost_error();
        EXPECT_FALSE(host->running());
        host->gwhost_frame(0, 0);  // nothing happens
        EXPECT_EQ(host->gwhost_audio(), nullptr);
    }
    // Script errors are framed.
    auto host = open(package("error('boom')"));
    EXPECT_EQ(std::string(host->gwhost_error()).rfind("\n==============================\n", 0), 0u);
}

TEST(GWHost, TickWithoutAFunctionFailsEveryTickAndGoesOn) {
    int result = -1;
    auto host = open(package("local x = 1"), &result);
    ASSERT_EQ(result, 0);
    host->gwhost_frame(0, 0);
    EXPECT_NE(std::string(host->gwhost_error()).find("attempt to call a nil value"), std::string::npos);
    EXPECT_EQ(host->state.now, 0);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(host->tickCount(), 2);
}

TEST(GWHost, UnsafeFacilitiesAreAbsent) {
    // Each attempt is a script error in a tick; the host goes on with the next.
    const char* attempts[] = {
        "require('os')", "package.loadlib('x', 'y')", "debug.getinfo(1)", "io.open('/etc/passwd')",
        "os.execute('true')", "dofile('/etc/passwd')", "loadfile('/etc/passwd')",
        "assert(load(string.dump(function() end)))", "assert(load('\\27Lua'))",
    };
    std::string lua = "local attempts = {\n";
    for (const char* a : attempts) lua += "  function() " + std::string(a) + " end,\n";
    lua += "}\nlocal n = 0\nreturn function()\n  n = n + 1\n  system.savevalue('reached', n)\n  attempts[n]()\n"
           "  system.savevalue('survived' .. n, true)\n  return true\nend\n";
    int result = -1;
    auto host = open(package(lua), &result);
    ASSERT_EQ(result, 0) << host->gwhost_error();
    for (size_t i = 1; i <= std::size(attempts); ++i) {
        host->gwhost_frame(0, 0);
        EXPECT_EQ(kept(*host, "reached"), "2:" + std::to_string(i));
        EXPECT_EQ(kept(*host, ("survived" + std::to_string(i)).c_str()), "") << attempts[i - 1];
        EXPECT_NE(std::string(host->gwhost_error()).find("=========="), std::string::npos) << attempts[i - 1];
    }
    EXPECT_EQ(host->state.now, 0);
    // Text chunks still load.
    auto ok = open(package("system.savevalue('v', load('return 6 * 7')())" + std::string(kTick)));
    EXPECT_EQ(kept(*ok, "v"), "2:42");
}

TEST(GWHost, RunawayScriptsAreStopped) {
    struct Case {
        const char* lua;
        const char* message;
    } cases[] = {
        {"return function() while true do end end", "ran too long"},
        {"return function() local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1000) .. i end end", "not enough memory"},
    };
    for (const auto& c : cases) {
        auto host = open(package(c.lua));
        ASSERT_TRUE(host->running());
        host->gwhost_frame(0, 0);
        EXPECT_NE(std::string(host->gwhost_error()).find(c.message), std::string::npos) << host->gwhost_error();
        EXPECT_LE(host->state.memory, GWLUA_MAX_MEMORY);
    }
}

TEST(GWHost, PictureMemoryIsCapped) {
    // Each picture stays until the game closes; making them without end meets the cap.
    const char* lua = R"(
local img = system.newimage()
local data = system.loadbin('big.rle')
return function()
  for i = 1, 20 do img.picture.data = data end
  system.setbackground(img.picture)
  return true
end
)";
    auto host = open(package(lua, {{"big.rle", test::solid(1024, 1024, 0x1234)}}));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    for (int i = 0; i < 4; ++i) host->gwhost_frame(0, 0);
    EXPECT_NE(std::string(host->gwhost_error()).find("out of memory creating the image"), std::string::npos);
    EXPECT_LE(host->alloc.bytes(), TrackedAllocator::limit);
    host->gwhost_close();
    EXPECT_EQ(host->alloc.bytes(), 0u);
}

TEST(GWHost, SystemFunctionTable) {
    const char* lua = R"(
local s = system
local function keep(k, v) s.savevalue(k, v) end
keep('round25', s.round(2.5)) keep('round35', s.round(3.5)) keep('roundm25', s.round(-2.5)) keep('round24', s.round(2.4))
local ok = true
for i = 1, 200 do local r = s.random(6) if r < 0 or r > 5 or math.type(r) ~= 'integer' then ok = false end end
keep('random6', ok)
keep('random25', s.random(2.5))
local f = s.random() keep('randomf', f >= 0 and f < 1 and math.type(f) == 'float')
keep('int', 120) keep('flag', true) keep('text', 'hello') keep('bad', 'abc')
keep('n', s.loadvalue('int')) keep('ntype', math.type(s.loadvalue('int')))
keep('b', s.loadvalue('flag')) keep('t', s.loadvalue('text'))
keep('missing', s.loadvalue('never') == nil)
keep('inttostr', s.inttostr(5) .. '|' .. s.inttostr(2.5) .. '|' .. s.inttostr('x'))
keep('version', s.GW_VERSION == (1 << 16 | 6 << 8 | 4) and s.GW_VERSIONSTR == '1.0-Vantile')
keep('units', s.loadunit('class') == s.loadunit('class'))
local okunit, err = pcall(s.loadunit, 'nosuch') keep('nounit', err)
keep('hand', #s.loadbin('hand.rle') > 8 and s.loadbs('hand.rle') == nil)
keep('bs', load(s.loadbs('extra.bs'))())
for _, c in ipairs({8, -2, 100}) do
  local okc, e = pcall(s.playsound, s.newsound(), c) keep('ch' .. c, okc and 'ok' or 'refused')
  local oks = pcall(s.stopsounds, c) keep('stop' .. c, oks and 'ok' or 'refused')
end
local okp, ep = pcall(s.playsound, s.newsound(), 0) keep('nodata', ep)
return function() return true end
)";
    // The objects, in a second game (the registry holds 32 values).
    const char* objects = R"(
local s = system
local function keep(k, v) s.savevalue(k, v) end
local img = s.newimage()
local okb, eb = pcall(s.setbackground, img.picture) keep('emptybg', okb and 'ok' or 'refused')
local okl, el = pcall(function() return img.layer end) keep('layer', el)
keep('w0', img.width)
img.picture.data = s.loadbin('hand.rle') keep('w', img.width .. 'x' .. img.height)
img.width = 10 keep('w10', img.width)
img.onclick = function() end
local okd, ed = pcall(function() img.picture.data = 'junk' end) keep('junk', ed)
return function() return true end
)";
    Bytes extra = test::coded("return 'from bs'");
    int result = -1;
    auto host = open(package(lua, {{"extra.bs", extra}}), &result);
    ASSERT_EQ(result, 0) << host->gwhost_error();
    const std::pair<const char*, std::string> expected[] = {
        {"round25", "2:2.0"},     {"round35", "2:4.0"},       {"roundm25", "2:-2.0"}, {"round24", "2:2.0"},
        {"random6", "1:true"},    {"random25", "2:0"},         {"randomf", "1:true"},  {"n", "2:120"},
        {"ntype", "3:integer"},   {"b", "1:true"},             {"t", "3:hello"},       {"missing", "1:true"},
        {"inttostr", "3:5|2.5|x"}, {"version", "1:true"},      {"units", "1:true"},
        {"nounit", "3:unit nosuch.lua not found"},              {"hand", "1:true"},     {"bs", "3:from bs"},
        {"ch8", "3:refused"},     {"ch-2", "3:refused"},       {"ch100", "3:refused"}, {"stop8", "3:refused"},
        {"stop-2", "3:refused"},  {"stop100", "3:refused"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(kept(*host, key), value) << key;
    EXPECT_NE(kept(*host, "nodata").find("sound data not set"), std::string::npos);
    host = open(package(objects), &result);
    ASSERT_EQ(result, 0) << host->gwhost_error();
    const std::pair<const char*, std::string> images[] = {
        {"emptybg", "3:refused"}, {"w0", "2:0"}, {"w", "3:24x32"}, {"w10", "2:10"}};
    for (const auto& [key, value] : images) EXPECT_EQ(kept(*host, key), value) << key;
    EXPECT_NE(kept(*host, "layer").find("layer not found in image"), std::string::npos);
    EXPECT_NE(kept(*host, "junk").find("damaged"), std::string::npos);
    // A value of type 2 whose text is not a number reads as 0.
    const char text[] = "2\tbad\tabc\n";
    host->gwhost_registry_load(text, sizeof text - 1);
    int type = 0;
    EXPECT_STREQ(host->gwlua_load_value("bad", &type), "abc");
}

TEST(GWHost, PlaysoundChannels) {
    const char* lua = R"(
local s = system.newsound()
s.data = string.rep('\1\0', 44100)
s.loop = true
for i = 1, 8 do system.playsound(s, -1) end
system.playsound(s, -1)  -- all eight busy: nothing plays
system.playsound(s, 3)   -- the voice on channel 3 is stopped first
return function() return true end
)";
    auto host = open(package(lua));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    int busy = 0;
    for (int c : host->channels) busy += c != -1;
    EXPECT_EQ(busy, 8);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(host->gwhost_audio()[0], 8 * 256);
}

TEST(GWHost, TimerFiresAfterSevenTicks) {
    const char* lua = R"(
local n = 0
local t = system.newtimer()
t.interval = 100
t.ontimer = function() n = n + 1 system.savevalue('fired', n) system.savevalue('at', system.vantileticks) end
t.enabled = true
local ticks = 0
return function() ticks = ticks + 1 system.vantileticks = ticks t:tick() return true end
)";
    auto host = open(package(lua));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    // Enabled at game time 0, it fires at the eighth tick (game time 116,662; 99,996
    // after six is short) and then every seven.
    for (int i = 0; i < 8; ++i) host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "at"), "2:8");
    for (int i = 0; i < 7; ++i) host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "fired"), "2:2");
    EXPECT_EQ(kept(*host, "at"), "2:15");
}

const char* kProbeZones = R"(
if system.vantileprobing() then
  system.vantilezone(1, 0, 100, 40, 140, 1)
  system.vantilezone(2, 0, 100, 40, 140, 2)
  system.vantilezone(5, 200, 200, 300, 300)
  system.vantilezone(6, 220, 220, 240, 240)
  system.vantilezone(17, 0, 0, 10, 10)
  system.vantilezone(7, 10, 10, 10, 20)
  system.savevalue('probe', true)
end
local img = system.newimage()
img.picture.data = system.loadbin('bg.rle')
system.setbackground(img.picture)
local state = {}
return function()
  system.inputstate(state)
  local down = ''
  for _, name in ipairs({'up', 'down', 'a', 'b'}) do if state[name] then down = down .. name end end
  system.savevalue('down', down)
  system.savevalue('pointer', state.pointer_x .. ',' .. state.pointer_y .. ',' .. tostring(state.pointer_pressed))
  return true
end
)";

TEST(GWHost, ZonesWithArrowsAndNesting) {
    auto host = open(package(kProbeZones, {{"bg.rle", test::solid(480, 320, 0x1234)}}));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    EXPECT_EQ(kept(*host, "probe"), "");  // the probing run's values are dropped
    gwhost_zone_t zones[16];
    EXPECT_EQ(host->gwhost_zones(zones, 16), 4);
    struct Case {
        int x, y, button;
    } cases[] = {{20, 105, 1}, {20, 130, 2}, {20, 120, 1}, {250, 250, 5}, {225, 225, 6}, {5, 5, 0}, {20, 99, 0}};
    for (const auto& c : cases) EXPECT_EQ(host->gwhost_button_at(c.x, c.y), c.button) << c.x << "," << c.y;
}

TEST(GWHost, TapShorterThanATickPressesForOneTick) {
    auto host = open(package(kProbeZones, {{"bg.rle", test::solid(480, 320, 0x1234)}}));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    host->gwhost_pointer(20, 130, true);
    host->gwhost_pointer(20, 130, false);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "down"), "3:down");
    EXPECT_EQ(kept(*host, "pointer"), "3:19,129,true");  // a point can come back one lower
    host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "down"), "3:");
    EXPECT_EQ(kept(*host, "pointer"), "3:19,129,false");
    // Outside every zone: no button, but the pointer is pressed.
    host->gwhost_pointer(400, 10, true);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "down"), "3:");
    EXPECT_EQ(kept(*host, "pointer").substr(0, 7), "3:399,9");
    host->gwhost_pointer(400, 10, false);
    // Pointers far outside the view do not overflow: they clamp to the edges.
    host->gwhost_pointer(100000, -100000, true);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(kept(*host, "pointer"), "3:480,0,true");
    // Pad buttons come through the button words.
    host->gwhost_frame(1u << 5, 0);
    EXPECT_EQ(kept(*host, "down"), "3:a");
}

TEST(GWHost, RegistryText) {
    GameAndWatchHost host;
    const std::string text = "2\tbest\t120\nno tabs here\n1\tsound\ttrue\n";
    host.gwhost_registry_load(text.data(), text.size());
    const size_t length = host.gwhost_registry_save(nullptr, 0);
    EXPECT_EQ(length, std::string("2\tbest\t120\n1\tsound\ttrue\n").size());
    std::string out(length, '\0');
    EXPECT_EQ(host.gwhost_registry_save(out.data(), out.size()), length);
    EXPECT_EQ(out, "2\tbest\t120\n1\tsound\ttrue\n");
    // A short buffer gets the whole lines that fit; the full length is still returned.
    char small[14] = {};
    EXPECT_EQ(host.gwhost_registry_save(small, 13), length);
    EXPECT_EQ(std::string(small), "2\tbest\t120\n");
    // Forty good lines keep the first 32.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "3\tk" + std::to_string(i) + "\tv\n";
    host.gwhost_registry_load(many.data(), many.size());
    int type;
    EXPECT_NE(host.gwlua_load_value("k31", &type), nullptr);
    EXPECT_EQ(host.gwlua_load_value("k32", &type), nullptr);
    // Long keys are compared cut, so saving one again overwrites it.
    host.gwhost_registry_load("", 0);
    const std::string longKey(40, 'k');
    host.gwlua_save_value(longKey.c_str(), "1", 2);
    host.gwlua_save_value(longKey.c_str(), "2", 2);
    EXPECT_EQ(host.gwhost_registry_save(nullptr, 0), std::string("2\t" + std::string(31, 'k') + "\t2\n").size());
    EXPECT_STREQ(host.gwlua_load_value(longKey.c_str(), &type), "2");
    // A kept text may hold a key twice; a save changes the entry that loads read (the first).
    const std::string twice = "2\tbest\t1\n2\tbest\t2\n";
    host.gwhost_registry_load(twice.data(), twice.size());
    host.gwlua_save_value("best", "9", 2);
    EXPECT_STREQ(host.gwlua_load_value("best", &type), "9");
    // A full registry refuses new keys with a log line.
    for (int i = 0; i < 40; ++i) host.gwlua_save_value(("x" + std::to_string(i)).c_str(), "v", 3);
    EXPECT_NE(std::string(host.gwhost_error()).find("no room left to keep"), std::string::npos);
}

TEST(GWHost, ZoomIsClippedToTheBackground) {
    const char* lua = R"(
local img = system.newimage()
img.picture.data = system.loadbin('bg.rle')
system.setbackground(img.picture)
local n = 0
return function()
  n = n + 1
  if n == 1 then system.setzoom({400, 300, 200, 100}) end
  if n == 2 then system.setzoom({1000, 1000, 10, 10}) end
  if n == 3 then system.setzoom({10, 20, 30, 40}) end
  if n == 4 then system.setzoom(nil) end
  system.savevalue('zoomed', system.iszoomed())
  return true
end
)";
    auto host = open(package(lua, {{"bg.rle", test::solid(320, 320, 0x1234)}}));
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    int w, h, pitch;
    const uint16_t* p = host->gwhost_screen(&w, &h, &pitch);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 480);  // a narrower picture is centred in 480
    EXPECT_EQ(p[80], 0x1234);
    EXPECT_EQ(p[79], 0);
    struct Case {
        int w, h;
    } cases[] = {{80, 20}, {480, 320}, {30, 40}, {480, 320}};
    for (const auto& c : cases) {
        host->gwhost_frame(0, 0);
        host->gwhost_screen(&w, &h, &pitch);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Run by CTest twice, with GW_FIXED_TIME set to 0 and to -5 (the switch is read once
// per process).
TEST(GWClock, FixedTimeSwitch) {
    const char* fixed = std::getenv("GW_FIXED_TIME");
    if (!fixed) GTEST_SKIP() << "runs with GW_FIXED_TIME set";
    auto host = open(package("return function() system.savevalue('now', system.now()) return true end"));
    ASSERT_TRUE(host->running());
    for (int i = 0; i < 120; ++i) host->gwhost_frame(0, 0);
    // 0 stops the clock; a negative value leaves it running from the start's second.
    EXPECT_EQ(kept(*host, "now"), std::atoi(fixed) >= 0 ? "2:0" : "2:1001");
}

}  // namespace
}  // namespace vantile::gw
