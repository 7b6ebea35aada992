/*
 * Sends made-up touches through the on-screen pad, the picture behind it and the router that
 * chooses between them, and checks what each reports. The pad turns fingers into pressed ids,
 * one-time actions and a stick tilt; the picture turns them into pointer, mouse or light gun calls
 * on a target. A touch is known by its id from began to ended, so the order of phases matters
 * throughout. Fake targets and stub cores record the outcome, and only the overscan test starts a
 * game session.
 */
#include "emukit/testing/TestCore.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "app/session/GameSession.hpp"
#include "app/session/PictureTouchTarget.hpp"
#include "app/session/TouchPadView.hpp"

#include "emukit/InputSpec.hpp"
#include "emukit/StubCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <tuple>

using namespace vantile;
using namespace vantile::session;
using Phase = Touch::Phase;

namespace {
struct Pad {
    TouchPadView view;
    std::vector<std::set<std::string>> changes;
    std::vector<TouchAction> actions;
    std::vector<std::pair<double, double>> tilts;

    explicit Pad(BuiltInSystem system) {
        // At 390 points wide the layout scale is 1, so distances in the tests are plain layout
        // units.
        view.setBounds({390, 844}, {});
        view.onChange = [this](const std::set<std::string>& ids) { changes.push_back(ids); };
        view.onAction = [this](TouchAction a) { actions.push_back(a); };
        view.onStick = [this](double x, double y) { tilts.emplace_back(x, y); };
        view.setControls(TouchLayout::controls(system, false));
        view.setKeypad(TouchLayout::keypad(system));
        // Setting the controls and the keypad may already report a release, so the records are
        // emptied to hold only what the test's own touches cause.
        changes.clear();
        tilts.clear();
    }
    // Looks only among the controls active now, so a keypad key is found only while the keypad is
    // shown. The shape tells apart controls that share a label. A miss is reported without
    // stopping the test, because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    TouchRect frame(const std::string& label, TouchControl::Shape shape = TouchControl::Shape::circle) const {
        for (const auto& c : view.active())
            if (c.label == label && c.shape == shape) return view.rect(c);
        ADD_FAILURE() << label;
        return {};
    }
    // The flag marks a batch of lifted or cancelled fingers. Tests end a touch at 0, 0 because the
    // release goes by the finger's id, not by where it lifts.
    void touch(int64_t id, double x, double y, Phase phase = Phase::began) {
        view.update({{id, x, y, phase, 0}}, phase == Phase::ended || phase == Phase::cancelled);
    }
};
}  // namespace

TEST(TouchPadView, DpadDirectionsCentreAndDiagonals) {
    Pad pad(BuiltInSystem::nes);
    TouchRect d = pad.frame("", TouchControl::Shape::dpad);
    struct Case {
        double dx, dy;
        std::set<std::string> ids;
    };
    const Case cases[] = {
        {0, -50, {"up"}}, {50, 0, {"right"}}, {0, 50, {"down"}}, {-50, 0, {"left"}},
        {40, 40, {"right", "down"}}, {-40, -40, {"left", "up"}},
        {50, 10, {"right"}},   // about 11 degrees off the axis: one direction
        {5, 5, {}},            // within 12 % of the width: nothing, yet taken by the pad
    };
    // Each case lifts its finger again, so the next one starts with nothing pressed. For {5, 5}
    // the finger is about 7 from the centre, inside the dead zone of 0.12 * 148, about 17.8.
    for (const auto& c : cases) {
        pad.touch(1, d.midX() + c.dx, d.midY() + c.dy);
        EXPECT_EQ(pad.view.pressed(), c.ids) << c.dx << "," << c.dy;
        EXPECT_TRUE(pad.view.pointInside(d.midX() + c.dx, d.midY() + c.dy));
        pad.touch(1, 0, 0, Phase::ended);
    }
    // Far from every control the touch falls through to the picture.
    EXPECT_FALSE(pad.view.pointInside(195, 300));
}

TEST(TouchPadView, LooseReachTwoFingersSlidingAndActions) {
    Pad pad(BuiltInSystem::nes);
    TouchRect a = pad.frame("A");
    // 4 points outside A's rim (its loose reach is 16 % of the radius): no exact hit
    // anywhere, so the loose pass presses A.
    pad.touch(1, a.midX() + a.width / 2 + 4, a.midY());
    EXPECT_EQ(pad.view.pressed(), std::set<std::string>{"a"});
    // A second finger on A; the first lifts and A stays pressed until the second does.
    pad.touch(2, a.midX(), a.midY());
    pad.touch(1, 0, 0, Phase::ended);
    EXPECT_EQ(pad.view.pressed(), std::set<std::string>{"a"});
    pad.touch(2, 0, 0, Phase::ended);
    EXPECT_TRUE(pad.view.pressed().empty());
    // Four touch events make only two reports: the pressed ids are the union over all fingers, and
    // a change is sent only when that union differs from before.
    EXPECT_EQ(pad.changes, (std::vector<std::set<std::string>>{{"a"}, {}}));

    // Sliding from the d-pad onto MENU fires once, away and back again does not.
    TouchRect d = pad.frame("", TouchControl::Shape::dpad);
    TouchRect menu = pad.frame("MENU", TouchControl::Shape::pill);
    // The finger starts on the d-pad, so the action comes from sliding and not from landing. What
    // has fired is remembered for the finger's whole life; finger 4 is a new one and fires again.
    pad.touch(3, d.midX(), d.midY() - 50);
    pad.touch(3, menu.midX(), menu.midY(), Phase::moved);
    pad.touch(3, 195, 400, Phase::moved);
    pad.touch(3, menu.midX(), menu.midY(), Phase::moved);
    EXPECT_EQ(pad.actions, std::vector<TouchAction>{TouchAction::menu});
    pad.touch(3, 0, 0, Phase::ended);
    pad.touch(4, menu.midX(), menu.midY());
    EXPECT_EQ(pad.actions.size(), 2u);
}

TEST(TouchPadView, StickTiltAndKeypad) {
    Pad pad(BuiltInSystem::atari5200);
    auto stick = pad.view.stickFrame();
    ASSERT_TRUE(stick.has_value());
    double r = stick->width / 2;
    pad.touch(1, stick->midX() + r / 2, stick->midY());
    ASSERT_EQ(pad.tilts.size(), 1u);
    // The tilt is the offset from the centre over the radius, so half a radius gives 0.5. Downward
    // is positive: the drag of 5 radii below is cut to 1.0, not turned to -1.0.
    EXPECT_DOUBLE_EQ(pad.tilts[0].first, 0.5);
    // The stick keeps its finger wherever it goes; the tilt is at most 1 long.
    pad.touch(1, stick->midX(), stick->midY() + 5 * r, Phase::moved);
    EXPECT_DOUBLE_EQ(pad.view.stickTilt().second, 1.0);
    // A second finger landing on the stick presses nothing.
    pad.touch(2, stick->midX(), stick->midY());
    EXPECT_TRUE(pad.view.pressed().empty());

    // Showing the keypad releases buttons but keeps the stick's tilt.
    TouchRect fire = pad.frame("1");
    pad.touch(3, fire.midX(), fire.midY());
    EXPECT_EQ(pad.view.pressed(), std::set<std::string>{"fire"});
    // Finger 3 is still down here, yet its press is dropped, since its button is no longer active.
    // Finger 1 still holds the stick, which stays in use beside the keypad.
    pad.view.setKeypadShown(true);
    EXPECT_TRUE(pad.view.pressed().empty());
    EXPECT_EQ(pad.changes.back(), std::set<std::string>{});
    EXPECT_DOUBLE_EQ(pad.view.stickTilt().second, 1.0);
    // Only the stay-up pills and the keypad are active now.
    for (const auto& c : pad.view.active()) EXPECT_TRUE(c.staysUp || c.keypadKey) << c.label;
    TouchRect five = pad.frame("5", TouchControl::Shape::pill);
    pad.touch(4, five.midX(), five.midY());
    EXPECT_EQ(pad.view.pressed(), std::set<std::string>{"key5"});

    // The stick springs back only when its own finger lifts, which shows that finger 1 kept it
    // through the change to the keypad.
    pad.touch(1, 0, 0, Phase::ended);
    EXPECT_EQ(pad.tilts.back(), std::make_pair(0.0, 0.0));
}

TEST(TouchPadView, FeedsTheSessionsInputReader) {
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "NES", 256, 240, 60, 1), "NES", std::nullopt);
    TouchPadView view;
    view.setBounds({390, 844}, {});
    // Connecting gives the view its controls and ties its reports to the session's input, so the
    // position of A can be looked up only after this.
    view.connect(session, session->hasKeyboard());
    uint32_t aBit = 0;
    for (const auto& b : inputSpec(BuiltInSystem::nes).buttons)
        if (b.id == "a") aBit = b.mask();
    TouchRect a;
    for (const auto& c : view.controls())
        if (c.label == "A") a = view.rect(c);
    view.update({{1, a.midX(), a.midY(), Phase::began, 0}}, false);
    // The session has not been started; the pad writes straight into the input reader, and the bit
    // can be read back at once for player 0.
    EXPECT_EQ(session->input().state(0) & aBit, aBit);
    view.update({{1, a.midX(), a.midY(), Phase::ended, 0}}, true);
    EXPECT_EQ(session->input().state(0) & aBit, 0u);
}

namespace {
// Writes each call as a short string, so a test can compare kind, order and values in one go. The
// three flags choose which way a touch is routed and may be changed between touches.
struct RecordingTarget : PictureTouchTarget {
    bool pointer = false, mouse = false, gun = false;
    std::vector<std::string> log;
    bool takesPointer() const override { return pointer; }
    bool takesMouse() const override { return mouse; }
    bool usesLightGun() const override { return gun; }
    void pointerTouch(double x, double y, bool down) override {
        // Floored rather than cut toward zero, so a point just left of the picture, such as -0.5,
        // is logged as -1 and not as 0.
        log.push_back("p " + std::to_string(int(std::floor(x))) + " " + std::to_string(int(std::floor(y))) + (down ? " d" : " u"));
    }
    void mouseMotion(double dx, double dy) override { log.push_back("m " + std::to_string(dx) + " " + std::to_string(dy)); }
    void mouseButton(bool right, bool down) override { log.push_back(std::string(right ? "R" : "L") + (down ? "d" : "u")); }
    void gunAimTouch(std::optional<double> x, std::optional<double>) override {
        log.push_back(x ? "aim " + std::to_string(int(std::floor(*x))) : "aim none");
    }
    void gunButtonsTouch(bool trigger, bool reload) override {
        log.push_back(std::string("gun ") + (trigger ? "T" : "-") + (reload ? "R" : "-"));
    }
};
}  // namespace

TEST(PictureTouches, MapsToThePictureAndRoutesByCore) {
    auto target = std::make_shared<RecordingTarget>();
    PictureTouches touches;
    std::vector<std::function<void()>> later;
    // Delayed tasks are kept instead of run, so the test decides when a mouse button comes up
    // again and needs no real waiting.
    touches.postAfter = [&](double seconds, std::function<void()> task) {
        EXPECT_DOUBLE_EQ(seconds, 0.09);
        later.push_back(std::move(task));
    };
    touches.touchTarget = target;
    touches.setBounds(800, 600);
    // Nothing drawn yet: no point.
    EXPECT_FALSE(touches.picturePoint(400, 300).has_value());
    touches.setDrawn({256, 240, 1.0});
    auto centre = touches.picturePoint(400, 300);
    ASSERT_TRUE(centre);
    EXPECT_DOUBLE_EQ(centre->first, 128);
    EXPECT_DOUBLE_EQ(centre->second, 120);
    // A point beside the picture still has coordinates, which run on past the edge; only a picture
    // that was not drawn yet gives none. The light gun case below depends on telling the two
    // apart.
    EXPECT_LT(touches.picturePoint(10, 300)->first, 0);  // the bar left of the picture

    target->pointer = true;
    touches.handle({1, 400, 300, Phase::began, 0});
    touches.handle({1, 400, 300, Phase::ended, 0});
    EXPECT_EQ(target->log, (std::vector<std::string>{"p 128 120 d", "p 128 120 u"}));

    // Mouse: a tap clicks for 0.09 s, two fingers click right, a long press nothing,
    // a drag is still for 6 points then moves 1.6 per point.
    target->log.clear();
    target->pointer = false;
    target->mouse = true;
    touches.handle({2, 100, 100, Phase::began, 1.0});
    touches.handle({2, 100, 100, Phase::ended, 1.2});
    touches.handle({3, 100, 100, Phase::began, 2.0});
    touches.handle({3, 100, 100, Phase::ended, 2.1}, 2);
    touches.handle({4, 100, 100, Phase::began, 3.0});
    touches.handle({4, 100, 100, Phase::ended, 3.35});
    // Two tasks for three touches: the 0.2 s tap and the two-finger tap each queue a release,
    // while the 0.35 s press sends nothing. As both tasks run later, the log has both presses
    // before both releases.
    ASSERT_EQ(later.size(), 2u);
    for (auto& task : later) task();
    touches.handle({5, 100, 100, Phase::began, 4.0});
    // 4 points from the start is within the still zone of 6, so nothing is sent. The next move
    // counts from here and not from the start: (110 - 104) * 1.6 = 9.6. Having moved, the finger
    // does not click when it lifts.
    touches.handle({5, 104, 100, Phase::moved, 4.1});
    touches.handle({5, 110, 100, Phase::moved, 4.2});
    touches.handle({5, 110, 100, Phase::ended, 4.25});
    EXPECT_EQ(target->log, (std::vector<std::string>{"Ld", "Rd", "Lu", "Ru", "m 9.600000 0.000000"}));

    // Light gun: left bar reloads without aim; lifting releases both.
    target->log.clear();
    target->mouse = false;
    target->gun = true;
    // A touch in the bar reports no aim and holds reload; lifting sends both buttons up and leaves
    // the aim alone. On the picture the aim goes first and the trigger after it, so a shot lands
    // where the finger is.
    touches.handle({6, 10, 300, Phase::began, 0});
    touches.handle({6, 10, 300, Phase::ended, 0});
    touches.handle({7, 400, 300, Phase::began, 0});
    EXPECT_EQ(target->log, (std::vector<std::string>{"aim none", "gun -R", "gun --", "aim 128", "gun T-"}));
}

TEST(PictureTouches, SessionAddsOverscanAndRefusesPressesWhilePaused) {
    class PointerStub : public vantile::testing::TestCore, public PointerCore {
    public:
        PointerStub() : TestCore(BuiltInSystem::nes, 64, 64) {}
        std::vector<std::tuple<double, double, bool>> events;
        // The picture shown starts inside the core's full frame, so the session adds the cut-off
        // edge: 10 + 4 = 14 across and 20 + 8 = 28 down.
        OverscanInsets overscan() const override { return {8, 8, 4, 4}; }
        void pointerEvent(double x, double y, bool down) override { events.emplace_back(x, y, down); }
        bool isClickable(double, double) override { return true; }
    };
    auto owned = std::make_unique<PointerStub>();
    // The session owns the core; this plain pointer is good only as long as the session lives.
    PointerStub* core = owned.get();
    auto session = std::make_shared<GameSession>(std::move(owned), "P", std::nullopt);
    session->post = [](std::function<void()>) {};
    // The clock stands still and the sleep does nothing, so the loop runs frames as fast as it
    // can.
    session->pacingClock = {[] { return 1000.0; }, [](double) {}};
    EXPECT_TRUE(session->takesPointer());
    EXPECT_FALSE(session->takesMouse());
    session->setPaused(true);
    session->pointerTouch(10, 20, true);   // refused while paused
    // Sent before the loop starts, so it waits until the core runs. A release has to pass while
    // paused, or a finger lifted during a pause would leave the button held.
    session->pointerTouch(10, 20, false);  // releases always go
    session->setPaused(false);
    session->start();
    vantile::test::waitUntil([&] { return session->emulatedFrames() >= 2; }, std::chrono::milliseconds(1));
    // Stopped before the events are read, since the core fills that list while the game runs.
    session->stop();
    ASSERT_EQ(core->events.size(), 1u);
    EXPECT_EQ(core->events[0], std::make_tuple(14.0, 28.0, false));
}

#include "app/session/TouchRouter.hpp"

TEST(TouchRouter, TouchesStayWithTheLayerTheyBeganOn) {
    TouchPadView pad;
    pad.setBounds({844, 390}, {});
    pad.setControls(TouchLayout::controls(BuiltInSystem::nes, true));
    KeyboardView keyboard;
    keyboard.setBounds({844, 390}, {});
    auto target = std::make_shared<RecordingTarget>();
    target->pointer = true;
    PictureTouches picture;
    picture.touchTarget = target;
    picture.setBounds(844, 390);
    picture.setDrawn({256, 240, 1});
    std::vector<uint16_t> keys;
    keyboard.onKey = [&](uint16_t code, const std::optional<std::string>&, HostModifiers, bool down) {
        if (down) keys.push_back(code);
    };
    TouchRouter router;
    router.pad = &pad;
    router.picture = &picture;

    TouchRect menu;
    for (const auto& c : pad.controls())
        if (c.label == "MENU") menu = pad.rect(c);
    // A finger beginning on the picture stays there even over the MENU pill.
    router.handle({1, 422, 150, Phase::began, 0});
    router.handle({1, menu.midX(), menu.midY(), Phase::moved, 0});
    EXPECT_EQ(router.owner(1), TouchRouter::Owner::picture);
    // The press and the move both reached the picture's target, although the move ended over the
    // MENU pill: the owner is chosen once, when the touch begins.
    EXPECT_EQ(target->log.size(), 2u);
    router.handle({1, menu.midX(), menu.midY(), Phase::ended, 0});
    EXPECT_FALSE(router.owner(1));

    // With the keyboard shown its panel takes the touch before the pad beneath it.
    router.keyboard = &keyboard;
    KeyboardView::Placed a{};
    for (const auto& p : keyboard.frames())
        if (p.key.label == "A") a = p;
    router.handle({2, a.rect.midX(), a.rect.midY(), Phase::began, 0});
    EXPECT_EQ(router.owner(2), TouchRouter::Owner::keyboard);
    // The code 0 is a real key here, so the test compares the whole list of presses instead of
    // looking for a code other than zero.
    EXPECT_EQ(keys, std::vector<uint16_t>{0});
    // Forgets the owner of each touch still down without waiting for its end, so a later event
    // with the same id needs a new began.
    router.cancelAll();
    EXPECT_FALSE(router.owner(2));
    // A stray move of an unknown touch goes nowhere.
    router.handle({3, 10, 10, Phase::moved, 0});
    EXPECT_FALSE(router.owner(3));
}

// The KEYBOARD pill and the keyboard's Hide button replace the view that reports them.
TEST(TouchPadView, ActionsMayDestroyTheView) {
    auto pad = std::make_unique<TouchPadView>();
    pad->setBounds({390, 844}, {});
    pad->setControls(TouchLayout::controls(BuiltInSystem::c64, true));
    TouchRect pill;
    for (const auto& c : pad->controls())
        if (c.action == TouchAction::keyboard) pill = pad->rect(c);
    // This destroys the view while its own update is still running, and the stored callback with
    // it. Update may therefore not read any member once the action has been called.
    pad->onAction = [&](TouchAction) { pad.reset(); };
    pad->update({{1, pill.midX(), pill.midY(), Phase::began, 0}}, false);
    EXPECT_FALSE(pad);

    auto keyboard = std::make_unique<KeyboardView>();
    keyboard->setBounds({1024, 768}, {});
    // Copied out before the touch, because the view it came from is gone afterwards.
    TouchRect hide = keyboard->hideButton();
    keyboard->onClose = [&] { keyboard.reset(); };
    // The first touch closes the keyboard while the second is still waiting in the same batch, so
    // the loop over the touches must stop there rather than look up a key for finger 3.
    keyboard->touchesBegan({{2, hide.midX(), hide.midY(), Phase::began, 0}, {3, 500, 700, Phase::began, 0}});
    EXPECT_FALSE(keyboard);
}
