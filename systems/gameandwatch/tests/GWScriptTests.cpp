// The built-in scripts: the unit loader, labels, and the compatibility start with its
// zone probe.
#include "systems/gameandwatch/gwhost.hpp"
#include "systems/gameandwatch/tests/GWTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vantile::gw {
namespace {

using test::Bytes;

std::unique_ptr<GameAndWatchHost> open(const std::vector<std::pair<std::string, Bytes>>& entries) {
    auto host = std::make_unique<GameAndWatchHost>();
    const Bytes bytes = test::tar(entries);
    host->gwhost_open(bytes.data(), bytes.size(), 1000);
    return host;
}

std::string scriptKept(const GameAndWatchHost& host, const char* key) {
    int type = 0;
    const char* value = host.gwlua_load_value(key, &type);
    return value ? value : "";
}

TEST(GWScripts, UnitsAndLabels) {
    const char* lua = R"(
local class = system.loadunit('class')
system.savevalue('same', class == system.loadunit('class') and class.new ~= nil)
system.savevalue('mine', system.loadunit('mine').answer)
local label = system.createlabel(100, 50, 'AB')
system.savevalue('label', label.length .. ' ' .. label.images[1].left .. ' ' .. label.images[1].top .. ' ' .. label.images[2].left)
local right = system.createlabel(100, 50, 'x', 'right')
system.savevalue('right', right.images[1].left)
local A = class.new()
function A:new(v) self.v = v end
function A:get() return self.v end
local a = A(7)
local get = a.get
system.savevalue('bound', a:get() .. ' ' .. get())
local B = class.new(A)
system.savevalue('inherits', B(3):get())
local ok, err = pcall(class.abstract, a, 'draw')
system.savevalue('abstract', err)
local sysutils = system.loadunit('sysutils')
system.savevalue('sysutils', sysutils.inttostr(5))
return function() return true end
)";
    auto host = open({{"main.bs", test::coded(lua)},
                      {"class.lua", test::bytesOf("return {new = false}")},
                      {"mine.lua", test::bytesOf("return {answer = 42}")}});
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    EXPECT_EQ(scriptKept(*host, "same"), "true");  // the built-in unit comes first
    EXPECT_EQ(scriptKept(*host, "mine"), "42");
    // 12-pixel glyphs overlapping by one: 1 + 11 + 11 = 23 long, centred: 100 - 11.
    EXPECT_EQ(scriptKept(*host, "label"), "23 89 42 100");
    EXPECT_EQ(scriptKept(*host, "right"), "88");
    EXPECT_EQ(scriptKept(*host, "bound"), "7 7");
    EXPECT_EQ(scriptKept(*host, "inherits"), "3");
    EXPECT_NE(scriptKept(*host, "abstract").find(".draw is abstract, please implement it."), std::string::npos);
    EXPECT_EQ(scriptKept(*host, "sysutils"), "5");
}

// A game of the older kind: a form with button pictures, a key map, and key handlers.
// Up and down light the two halves of one rocker picture.
const char* kUnit1 = R"(
local form1 = {}
local function image(x, y, w, h)
  local img = system.newimage()
  img.picture.data = system.loadbin('seg.rle')
  img.left, img.top, img.visible = x, y, false
  return img
end
form1.btn_rocker = image(40, 100, 20, 40)
form1.btn_fire = image(300, 200, 20, 40)
form1.pressed = {}
function form1.keydown(key)
  if key == -1 or key == -2 then form1.btn_rocker.visible = true end
  if key == 1 then form1.btn_fire.visible = true end
  form1.pressed[key] = true
  system.savevalue('last', key)
end
function form1.keyup(key)
  form1.btn_rocker.visible = false
  form1.btn_fire.visible = false
  form1.pressed[key] = nil
end
return {form1 = form1}
)";

const char* kCompatMain = R"(
local unit1 = system.loadunit('unit1')
local form1 = unit1.form1
local bg = system.newimage()
bg.picture.data = system.loadbin('bg.rle')
return system.init(bg, {up = {-1, 'Up'}, down = {-2, 'Down'}, a = {1, 'Fire'}},
                   form1.keydown, form1.keyup, {}, nil, nil)
)";

TEST(GWScripts, CompatibilityStartProbesItsZones) {
    auto host = open({{"main.bs", test::coded(kCompatMain)},
                      {"unit1.lua", test::bytesOf(kUnit1)},
                      {"bg.rle", test::solid(400, 300, 0x1111)},
                      {"seg.rle", test::solid(20, 40, 0xFFFF)}});
    ASSERT_TRUE(host->running()) << host->gwhost_error();
    gwhost_zone_t zones[16];
    ASSERT_EQ(host->gwhost_zones(zones, 16), 3);
    // The background is centred in 480: zones move by 40.
    EXPECT_EQ(zones[0].button, 1);
    EXPECT_EQ(zones[0].x0, 80);
    EXPECT_EQ(zones[0].y0, 100);
    EXPECT_EQ(zones[0].arrows, 1);
    EXPECT_EQ(zones[1].button, 2);
    EXPECT_EQ(zones[1].arrows, 2);
    EXPECT_EQ(zones[2].button, 5);
    EXPECT_EQ(scriptKept(*host, "last"), "");  // the probing run's presses were thrown away
    // The upper half of the rocker is up, the lower half down.
    EXPECT_EQ(host->gwhost_button_at(90, 105), 1);
    EXPECT_EQ(host->gwhost_button_at(90, 135), 2);
    // A touch on the fire button sends its key code to the game.
    host->gwhost_pointer(350, 220, true);
    host->gwhost_frame(0, 0);
    EXPECT_EQ(scriptKept(*host, "last"), "1");
    host->gwhost_pointer(350, 220, false);
    host->gwhost_frame(0, 0);
    // The help screen (start) stops game time.
    const int64_t now = host->state.now;
    host->gwhost_frame(1u << 16, 0);
    host->gwhost_frame(1u << 16, 0);
    EXPECT_EQ(host->state.now, now + 0);
    host->gwhost_frame(0, 0);
    host->gwhost_frame(0, 0);
    EXPECT_GT(host->state.now, now);
}

}  // namespace
}  // namespace vantile::gw
