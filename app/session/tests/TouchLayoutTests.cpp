/*
 * Checks where the on-screen controls of each system are placed and which controls a system gets.
 * Layout lists hold controls as offsets from an anchor, in units of a 390 point wide view; the
 * geometry functions then turn a control, a view size and the safe areas into a rectangle. The
 * tests follow that path: broad sweeps over all systems and screens first, then exact lists for
 * single consoles, then the scaling and label arithmetic with worked numbers.
 */
#include "app/session/TouchLayout.hpp"

#include "emukit/InputSpec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace vantile;
using namespace vantile::session;
using Shape = TouchControl::Shape;

namespace {
std::vector<std::string> labels(const std::vector<TouchControl>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.label);
    return out;
}
// Gives the first match, or null when there is none. The pointer leads into the list passed in, so
// that list has to outlive it; a temporary would leave it dangling.
const TouchControl* find(const std::vector<TouchControl>& list, const std::string& label) {
    for (const auto& c : list)
        if (c.label == label) return &c;
    return nullptr;
}
}  // namespace

// Every system's pad (with and without the keyboard pill, and its keypad) lies inside
// the view in both orientations, on small and large screens, with and without safe
// areas.
TEST(TouchLayout, EverySystemPlacesItsControlsInsideTheView) {
    struct Screen {
        double w, h;
        TouchInsets safe;
    };
    // The insets are ordered top, left, bottom, right: {47, 0, 34, 0} is an upright phone with a
    // notch, {0, 47, 21, 47} the same phone on its side.
    const std::vector<Screen> screens = {
        {320, 568, {}},     {568, 320, {}},     {390, 844, {47, 0, 34, 0}}, {844, 390, {0, 47, 21, 47}},
        {768, 1024, {24, 0, 20, 0}}, {1024, 768, {24, 0, 20, 0}}, {1280, 720, {}}, {720, 1280, {}},
    };
    for (BuiltInSystem system : allBuiltInSystems()) {
        for (bool keyboard : {false, true}) {
            auto list = TouchLayout::controls(system, keyboard);
            auto keypad = TouchLayout::keypad(system);
            // The keypad's keys are checked together with the pad, so the height asked for below
            // also covers both sets at once.
            list.insert(list.end(), keypad.begin(), keypad.end());
            for (const auto& screen : screens) {
                TouchSize size{screen.w, screen.h};
                double topInset = screen.safe.top;
                for (const auto& c : list) {
                    TouchRect r = TouchGeometry::rect(c, size, screen.safe, topInset);
                    SCOPED_TRACE(rawValue(system) + " '" + c.label + "' on " + std::to_string(int(screen.w)) + "x" +
                                 std::to_string(int(screen.h)));
                    // The 1e-9 allows for rounding in controls that touch an edge exactly. The top
                    // is held only to the view itself, not to the safe area as the other three
                    // sides are.
                    EXPECT_GE(r.x, screen.safe.left - 1e-9);
                    EXPECT_LE(r.maxX(), screen.w - screen.safe.right + 1e-9);
                    EXPECT_GE(r.y, 0);
                    EXPECT_LE(r.maxY(), screen.h - screen.safe.bottom + 1e-9);
                    EXPECT_GT(r.width, 0);
                    EXPECT_GT(r.height, 0);
                }
                double need = TouchGeometry::padNeed(list, size, screen.safe);
                EXPECT_LE(need, screen.h) << rawValue(system);
            }
        }
    }
}

TEST(TouchLayout, ListsFilterByTheSystemsButtonsAndAddActionPills) {
    for (BuiltInSystem system : allBuiltInSystems()) {
        const InputSpec& spec = inputSpec(system);
        std::set<std::string> known;
        for (const auto& b : spec.buttons) known.insert(b.id);
        for (const auto& b : spec.console) known.insert(b.id);
        auto body = TouchLayout::body(system);
        // A control stays only if the system knows each of its ids. One without ids passes too,
        // since all_of is true for an empty range; that is how an analog stick survives the
        // filter.
        size_t kept = std::count_if(body.begin(), body.end(), [&](const TouchControl& c) {
            return std::all_of(c.ids.begin(), c.ids.end(), [&](const std::string& id) { return known.count(id); });
        });
        auto list = TouchLayout::controls(system, false);
        SCOPED_TRACE(rawValue(system));
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].action, TouchAction::menu);
        bool keypad = !TouchLayout::keypad(system).empty();
        // MENU, the kept controls, and one KEYPAD pill where the system has a keypad. For the NES
        // that is 1 + 5 + 0 = 6, the six labels listed in the next test.
        EXPECT_EQ(list.size(), 1 + kept + (keypad ? 1 : 0));
        for (const auto& c : list)
            for (const auto& id : c.ids) EXPECT_TRUE(known.count(id)) << id;
        auto withKeyboard = TouchLayout::controls(system, true);
        ASSERT_EQ(withKeyboard.size(), list.size() + 1);
        EXPECT_EQ(withKeyboard.back().label, "KEYBOARD");
    }
}

TEST(TouchLayout, SystemListsMatchTheirConsoles) {
    auto nes = TouchLayout::controls(BuiltInSystem::nes, false);
    EXPECT_EQ(labels(nes), (std::vector<std::string>{"MENU", "", "B", "A", "SELECT", "START"}));
    // The indexes rest on the order of labels just checked: 0 is MENU, 1 the d-pad, 2 B and 3 A.
    // Lists from body() have no MENU in front, so there the first control is at 0.
    EXPECT_EQ(nes[1].shape, Shape::dpad);
    EXPECT_EQ(nes[2].color, TouchColors::red);
    EXPECT_EQ(nes[2].dx, -140);
    EXPECT_EQ(nes[3].dy, -146);

    // The Neo Geo's COIN pill presses select.
    auto neo = TouchLayout::body(BuiltInSystem::neogeo);
    ASSERT_NE(find(neo, "COIN"), nullptr);
    EXPECT_EQ(find(neo, "COIN")->ids, std::vector<std::string>{"select"});

    // The 5200 steers a stick instead of a d-pad; the stick has no ids.
    auto a5200 = TouchLayout::body(BuiltInSystem::atari5200);
    EXPECT_EQ(a5200[0].shape, Shape::stick);
    EXPECT_TRUE(a5200[0].ids.empty());

    // Game & Watch: only the MENU pill, so the screen shows no pad.
    auto gw = TouchLayout::controls(BuiltInSystem::gameandwatch, false);
    // One control is still a list, so whether a pad is shown is asked of usesPad rather than of
    // the list being empty.
    ASSERT_EQ(gw.size(), 1u);
    EXPECT_FALSE(usesPad(BuiltInSystem::gameandwatch, false));
    EXPECT_TRUE(usesPad(BuiltInSystem::nes, false));

    // Arcade positions.
    auto arcade = TouchLayout::arcade();
    std::vector<double> dx, dy;
    // Entries 1 to 6 are the buttons, in two rows of three: columns 56 apart from -160, rows 58
    // apart from -152. Entry 4 therefore starts the lower row.
    for (int i = 1; i <= 6; ++i) {
        dx.push_back(arcade[i].dx);
        dy.push_back(arcade[i].dy);
    }
    EXPECT_EQ(dx, (std::vector<double>{-160, -104, -48, -160, -104, -48}));
    EXPECT_EQ(dy, (std::vector<double>{-152, -152, -152, -94, -94, -94}));
    EXPECT_EQ(arcade[4].color, TouchColors::red);

    // The CD32's shoulder labels are two arrow characters each.
    auto cd32 = TouchLayout::body(BuiltInSystem::amigacd32);
    EXPECT_NE(find(cd32, "\u25C0\u25C0"), nullptr);
}

TEST(TouchLayout, KeypadAndKeyboardPillsJoinTheBottomRow) {
    // ColecoVision has a keypad; with a keyboard core both pills follow its own pill.
    auto list = TouchLayout::controls(BuiltInSystem::colecovision, true);
    std::vector<std::string> row;
    // Bottom row pills are recognised by their anchor and their height of 22 above the edge; the
    // order they are collected in is the list's order.
    for (const auto& c : list)
        if (c.shape == Shape::pill && c.anchor == TouchAnchor::centerBottom && c.dy == -22) row.push_back(c.label);
    EXPECT_EQ(row, (std::vector<std::string>{"RESET", "KEYPAD", "KEYBOARD"}));

    auto keypad = TouchLayout::keypad(BuiltInSystem::odyssey2);
    ASSERT_EQ(keypad.size(), 10u);
    EXPECT_EQ(keypad.back().label, "SPACE");
    EXPECT_EQ(keypad.back().width, 192);
    EXPECT_EQ(keypad.front().dy, -204);
    EXPECT_TRUE(TouchLayout::keypad(BuiltInSystem::nes).empty());
}

TEST(TouchLayout, BottomRowNarrowsLongLabelsAndKeepsMinimumWidths) {
    auto longRow = TouchLayout::arrangedBottomRow(TouchLayout::row(
        {{"LONGLABEL1", "a"}, {"LONGLABEL2", "b"}, {"LONGLABEL3", "c"}, {"LONGLABEL4", "d"}, {"LONGLABEL5", "e"}}));
    // Four gaps of 8 lie between five pills, which leaves 366 - 32 = 334 for the pills themselves.
    // The row is centred, so it runs from -183 to 183.
    double total = 8 * 4;
    for (const auto& c : longRow) total += c.width;
    EXPECT_NEAR(total, 366, 1e-9);
    EXPECT_NEAR(longRow.front().dx - longRow.front().width / 2, -183, 1e-9);
    EXPECT_NEAR(longRow.back().dx + longRow.back().width / 2, 183, 1e-9);

    // Short labels stop at the least width of 56. With the gap of 8 the centres are 64 apart, and
    // the middle one of three sits at 0.
    auto shortRow = TouchLayout::arrangedBottomRow(TouchLayout::row({{"A", "a"}, {"B", "b"}, {"C", "c"}}));
    for (const auto& c : shortRow) EXPECT_EQ(c.width, 56);
    EXPECT_EQ(shortRow[0].dx, -64);
    EXPECT_EQ(shortRow[1].dx, 0);
    EXPECT_EQ(shortRow[2].dx, 64);
}

TEST(TouchGeometry, ScaleKeypadShrinkAndPadNeed) {
    // The scale is size over 390, held between 0.8 and 1.5: 300 / 390 is about 0.77 and is raised
    // to 0.8, while 320 / 390, about 0.82, stays as it is.
    EXPECT_DOUBLE_EQ(TouchGeometry::layoutScale({300, 568}), 0.8);
    EXPECT_DOUBLE_EQ(TouchGeometry::layoutScale({320, 568}), 320.0 / 390);
    EXPECT_DOUBLE_EQ(TouchGeometry::layoutScale({1024, 768}), 1.5);
    EXPECT_DOUBLE_EQ(TouchGeometry::layoutScale({390, 844}), 1.0);
    EXPECT_DOUBLE_EQ(TouchGeometry::keypadShrink({1024, 1366}, {}, 0), 1.0);
    EXPECT_DOUBLE_EQ(TouchGeometry::keypadShrink({568, 80}, {}, 0), 0.3);
    // Between its limits of 0.3 and 1 the shrink is the free height over the keypad's height: (220
    // - 41.2) / 184, about 0.97. With a height of 80 the same sum gives about 0.21, so the lower
    // limit applies.
    double mid = TouchGeometry::keypadShrink({500, 220}, {}, 0);
    EXPECT_NEAR(mid, (220 - (0.8 * 39 + 10)) / (0.8 * 230), 1e-9);

    // With no controls only the fixed gap of 12 remains; the NES case below adds that same 12 and
    // comes to 39 + 232 + 12 = 283.
    EXPECT_EQ(TouchGeometry::padNeed({}, {390, 844}, {}), 12);
    // NES at scale 1: the d-pad reaches 124 + 74 above the bottom, the MENU pill 24 + 15 below the top.
    auto nes = TouchLayout::controls(BuiltInSystem::nes, false);
    EXPECT_DOUBLE_EQ(TouchGeometry::padNeed(nes, {390, 844}, {0, 0, 34, 0}), 39 + (34 + 74 + 124) + 12);

    // A placed control: the d-pad's centre at (104, H - safe.bottom - 124) at scale 1.
    TouchRect r = TouchGeometry::rect(TouchLayout::standardDpad(), {390, 844}, {0, 10, 34, 0}, 0);
    EXPECT_DOUBLE_EQ(r.midX(), 114);
    EXPECT_DOUBLE_EQ(r.midY(), 844 - 34 - 124);
    EXPECT_DOUBLE_EQ(r.width, 148);
}

TEST(TouchGeometry, LabelSizesFitTheirShapes) {
    // A crude bold font: each character 0.6 of the size wide, caps 0.7 high.
    TextMeasure measure = [](const std::string& text, double size) {
        return std::make_pair(0.6 * size * static_cast<double>(text.size()), 0.7 * size);
    };
    TouchControl circle = TouchLayout::body(BuiltInSystem::nes)[2];
    EXPECT_DOUBLE_EQ(TouchGeometry::labelSize(circle, {0, 0, 62, 62}, measure), 22);

    TouchControl pill = TouchLayout::row({{"A VERY LONG CAPTION", "a"}})[0];
    TouchRect frame{0, 0, 72, 28};
    double size = TouchGeometry::labelSize(pill, frame, measure);
    // The search for a size starts at 10.64 here. The caption's 19 characters would then be about
    // 121 wide in a frame of 72, so the size has to come down.
    double start = std::max(28 * 0.38, 10.0);
    EXPECT_LT(size, start);
    auto [tw, ch] = measure(pill.label, size);
    // The pill's ends are half circles of radius 14, centred 22 from the middle. A corner of the
    // text may reach 14 - 3 = 11 from such a centre; text that ends before the round part counts
    // as 0 sideways.
    EXPECT_LE(std::hypot(std::max(tw / 2 - (72 - 28) / 2.0, 0.0), ch / 2), 28 / 2.0 - 3 + 1e-9);
    // A d-pad is never measured.
    EXPECT_DOUBLE_EQ(TouchGeometry::labelSize(TouchLayout::standardDpad(), {0, 0, 148, 148}, measure), 148 * 0.38);
}
