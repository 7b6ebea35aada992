// Host keys and the on-screen keyboard, through a running GameSession to the core.
#include "emukit/testing/WaitOnProgress.hpp"
#include "emukit/testing/TestCore.hpp"
#include "app/session/GameSession.hpp"
#include "app/session/HardwareKeyboard.hpp"
#include "app/session/KeyboardView.hpp"

#include "emukit/InputSpec.hpp"
#include "emukit/StubCore.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vantile;
using namespace vantile::session;

namespace {
// One call into the fake core. Fields that a kind of call does not use keep fixed values, so whole
// records can be compared.
struct Received {
    std::string what;  // "key", "modifiers" or "release"
    uint16_t code = 0;
    // No text is distinct from empty text: keys such as Tab carry a code but no characters.
    std::optional<std::string> characters;
    uint32_t modifiers = 0;
    bool down = false;
    bool operator==(const Received&) const = default;
};
// Lets a failed comparison print readable events. It is found through argument-dependent lookup,
// so it has to stay in the same namespace as the struct.
std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << r.what << " " << r.code << " '" << r.characters.value_or("<none>") << "' m" << r.modifiers
               << (r.down ? " down" : " up");
}

// Records the keyboard calls in the order they arrive. The lock guards the list, because the
// session's loop appends to it while the test polls it.
class KeyboardFakeCore : public vantile::testing::TestCore, public KeyboardCore {
public:
    explicit KeyboardFakeCore(BuiltInSystem system = BuiltInSystem::c64) : TestCore(system, 8, 8) {}
    std::mutex lock;
    std::vector<Received> received;

    void keyEvent(uint16_t code, const std::optional<std::string>& characters, HostModifiers m, bool down) override {
        std::lock_guard<std::mutex> g(lock);
        received.push_back({"key", code, characters, m.rawValue, down});
    }
    void modifiersChanged(HostModifiers m) override {
        std::lock_guard<std::mutex> g(lock);
        received.push_back({"modifiers", 0, std::nullopt, m.rawValue, false});
    }
    void releaseAllKeys() override {
        std::lock_guard<std::mutex> g(lock);
        received.push_back({"release", 0, std::nullopt, 0, false});
    }
};

// Runs a session around the recording core. Input sent before the loop starts waits in the
// session, which makes the order of delivery predictable.
struct KeyFixture {
    KeyboardFakeCore* core;
    std::shared_ptr<GameSession> session;

    explicit KeyFixture(BuiltInSystem system = BuiltInSystem::c64) {
        auto owned = std::make_unique<KeyboardFakeCore>(system);
        // The pointer is taken before ownership moves into the session. It is borrowed, and valid
        // only as long as the session keeps the core.
        core = owned.get();
        session = std::make_shared<GameSession>(std::move(owned), "Keys", std::nullopt);
        // Posted callbacks are dropped, as no main loop runs here to execute them.
        session->post = [](std::function<void()>) {};
        // Time stands still and the sleep function returns at once, so pacing does not hold the
        // loop back.
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
    }
    // Covers tests that never call receive. After receive the session is stopped a second time, so
    // stopping must bear repetition.
    ~KeyFixture() { session->stop(); }

    // The core's events once the loop has delivered `count` of them.
    std::vector<Received> receive(size_t count) {
        session->start();
        // The loop runs unthrottled: the events come within a few hundred frames.
        vantile::test::waitOnProgress(
            [&] {
                std::lock_guard<std::mutex> g(core->lock);
                return core->received.size() >= count;
            },
            [&] { return session->emulatedFrames(); }, 2000, std::chrono::milliseconds(1));
        // Stopping comes before the lock is taken for the copy, so the loop is not asked to finish
        // while the test holds a lock it may need. The copy may hold more than the requested
        // count, so comparing it in full also catches surplus events that have arrived.
        session->stop();
        std::lock_guard<std::mutex> g(core->lock);
        return core->received;
    }
};

Received key(uint16_t code, std::optional<std::string> characters, uint32_t modifiers, bool down) {
    return {"key", code, std::move(characters), modifiers, down};
}
Received mods(uint32_t m) { return {"modifiers", 0, std::nullopt, m, false}; }

// The index counts from 0 among keys with the same label. It is lowered only on a label match,
// because the && skips the decrement otherwise: "Shift" with 1 passes over the left key and
// returns the right one.
std::optional<KeyboardView::Placed> placed(const KeyboardView& view, const std::string& label, int nth = 0) {
    for (const auto& p : view.frames())
        if (p.key.label == label && nth-- == 0) return p;
    return std::nullopt;
}
// Aims at the middle of the key. A missing label records a failure and yields a touch at 0, 0
// instead of dereferencing an empty optional.
Touch touchOn(const KeyboardView& view, const std::string& label, int64_t id, int nth = 0) {
    auto p = placed(view, label, nth);
    EXPECT_TRUE(p.has_value()) << label;
    return {id, p ? p->rect.midX() : 0, p ? p->rect.midY() : 0, Touch::Phase::began, 0};
}
}  // namespace

// The table maps SDL's scancodes to the Macintosh virtual key numbers.
TEST(HostKeys, TableHoldsTheKeyCodesAndTexts) {
    const auto& t = HostKeys::table();
    EXPECT_EQ(t.size(), 73u);
    struct Row {
        int scancode;
        uint16_t code;
        const char* character;
        const char* shifted;
    };
    const Row rows[] = {
        {SDL_SCANCODE_A, 0, "a", "A"},          {SDL_SCANCODE_S, 1, "s", "S"},      {SDL_SCANCODE_B, 11, "b", "B"},
        {SDL_SCANCODE_Y, 16, "y", "Y"},         {SDL_SCANCODE_Z, 6, "z", "Z"},      {SDL_SCANCODE_1, 18, "1", "!"},
        {SDL_SCANCODE_5, 23, "5", "%"},         {SDL_SCANCODE_6, 22, "6", "^"},     {SDL_SCANCODE_0, 29, "0", ")"},
        {SDL_SCANCODE_APOSTROPHE, 39, "'", "\""}, {SDL_SCANCODE_GRAVE, 50, "`", "~"}, {SDL_SCANCODE_SPACE, 49, " ", " "},
        {SDL_SCANCODE_RETURN, 36, "\r", "\r"},  {SDL_SCANCODE_TAB, 48, nullptr, nullptr},
        {SDL_SCANCODE_ESCAPE, 53, nullptr, nullptr}, {SDL_SCANCODE_BACKSPACE, 51, nullptr, nullptr},
        {SDL_SCANCODE_LEFT, 123, nullptr, nullptr}, {SDL_SCANCODE_UP, 126, nullptr, nullptr},
        {SDL_SCANCODE_F1, 122, nullptr, nullptr}, {SDL_SCANCODE_F12, 111, nullptr, nullptr},
        {SDL_SCANCODE_DELETE, 117, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        auto it = t.find(r.scancode);
        // Has to be the fatal form, since the next lines dereference the iterator.
        ASSERT_NE(it, t.end()) << r.code;
        EXPECT_EQ(it->second.code, r.code);
        // A null in the row stands for a key without text, which the table stores as no value, not
        // as an empty string.
        EXPECT_EQ(it->second.character, r.character ? std::optional<std::string>(r.character) : std::nullopt);
        EXPECT_EQ(it->second.shifted, r.shifted ? std::optional<std::string>(r.shifted) : std::nullopt);
    }
    // Codes are unique.
    std::set<uint16_t> codes;
    // Bindings and held keys go by code alone, so two host keys with one code could not be told
    // apart.
    for (const auto& [sc, m] : t) codes.insert(m.code);
    EXPECT_EQ(codes.size(), t.size());
    for (int ignored : {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_KP_1, SDL_SCANCODE_INSERT, SDL_SCANCODE_F13})
        EXPECT_EQ(t.count(ignored), 0u);
    EXPECT_EQ(HostKeys::modifier(SDL_SCANCODE_RALT), HostModifiers::option);
    EXPECT_EQ(HostKeys::modifier(SDL_SCANCODE_LGUI), HostModifiers::command);
    // An ordinary key is reported as no modifier, which is what separates the two kinds of event.
    EXPECT_EQ(HostKeys::modifier(SDL_SCANCODE_A), std::nullopt);
}

TEST(HardwareKeyboard, KeyEventsReachAKeyboardCoreWithCharactersAndModifiers) {
    KeyFixture f;
    KeyboardHub hub;
    {
        // The inner scope ends the keyboard before the events are collected, so the release sent
        // by its destructor is part of the expected list.
        HardwareKeyboard keyboard(f.session, hub);
        ASSERT_TRUE(hub.hasHandler());
        hub.key(SDL_SCANCODE_LSHIFT, true);
        hub.key(SDL_SCANCODE_A, true);
        hub.key(SDL_SCANCODE_A, false);
        // This key and the later ones are never let go one by one. The release-all on stopping
        // covers them, so no separate up events are expected.
        hub.key(SDL_SCANCODE_1, true);
        hub.key(SDL_SCANCODE_RETURN, true);
        hub.key(SDL_SCANCODE_LSHIFT, false);
        hub.key(SDL_SCANCODE_A, true);
        hub.key(SDL_SCANCODE_TAB, true);
        hub.key(SDL_SCANCODE_RETURN, true);
        hub.key(SDL_SCANCODE_CAPSLOCK, true);  // ignored
        hub.key(SDL_SCANCODE_KP_5, true);      // ignored
        hub.key(SDL_SCANCODE_RSHIFT, false);   // not held: still published
        EXPECT_TRUE(keyboard.modifiers().isEmpty());
        // Stopping both releases the held keys in the core and takes the handler off the hub.
        keyboard.stop();
        EXPECT_FALSE(hub.hasHandler());
    }  // the destructor stops again: a second release-all, harmless
    // Modifier changes go out before the frame's key events; only the last set waits.
    std::vector<Received> want = {
        mods(0),
        key(0, "A", 1, true),  key(0, "A", 1, false), key(18, "!", 1, true), key(36, "\r", 1, true),
        key(0, "a", 0, true),  key(48, std::nullopt, 0, true), key(36, "\r", 0, true),
        Received{"release", 0, std::nullopt, 0, false}, Received{"release", 0, std::nullopt, 0, false},
    };
    // The session first starts here, after all the input. That is why the Shift press and release
    // collapse into one modifier event with 0, while the keys typed under Shift keep their own
    // value of 1.
    EXPECT_EQ(f.receive(want.size()), want);
}

TEST(HardwareKeyboard, OtherCoresSeeHeldKeyCodesThroughTheBindings) {
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "NES", 256, 240, 60, 1), "NES", std::nullopt);
    KeyboardHub hub;
    // Declared after the hub, so it is destroyed first: its destructor still needs the hub to
    // remove the handler.
    HardwareKeyboard keyboard(session, hub);
    uint32_t aBit = 0, selectBit = 0;
    for (const auto& b : inputSpec(BuiltInSystem::nes).buttons) {
        if (b.id == "a") aBit = b.mask();
        if (b.id == "select") selectBit = b.mask();
    }
    // With a mask of 0 the comparisons for this button would hold whatever the reader returned.
    ASSERT_NE(aBit, 0u);
    hub.key(SDL_SCANCODE_X, true);  // key 7, bound to a
    EXPECT_EQ(session->input().state(0) & aBit, aBit);
    hub.key(SDL_SCANCODE_X, false);
    EXPECT_EQ(session->input().state(0) & aBit, 0u);
    // Right shift (60) is listed for select, but modifiers never reach the bindings.
    hub.key(SDL_SCANCODE_RSHIFT, true);
    EXPECT_EQ(session->input().state(0) & selectBit, 0u);
    hub.key(SDL_SCANCODE_TAB, true);  // 48, also select
    EXPECT_EQ(session->input().state(0) & selectBit, selectBit);
}

// On the computers whose keyboard does not steer the joystick itself the arrows reach the
// keyboard and hold the pad's directions; elsewhere they reach the keyboard only.
TEST(HardwareKeyboard, ArrowsHoldThePadOnComputersWhoseKeyboardDoesNotSteer) {
    const std::pair<BuiltInSystem, bool> cases[] = {
        {BuiltInSystem::odyssey2, true}, {BuiltInSystem::bbcmicro, true},   {BuiltInSystem::x68000, true},
        {BuiltInSystem::apple2, true},   {BuiltInSystem::c64, false},       {BuiltInSystem::zxspectrum, false},
        {BuiltInSystem::amiga, false},   {BuiltInSystem::amstradcpc, false},
    };
    for (auto [system, padToo] : cases) {
        // Adds the system's number to a failure message, as the loop runs the same checks for
        // several systems.
        SCOPED_TRACE(static_cast<int>(system));
        KeyFixture f(system);
        uint32_t right = 0;
        for (const auto& b : inputSpec(system).buttons)
            if (b.id == "right") right = b.mask();
        ASSERT_NE(right, 0u);
        KeyboardHub hub;
        HardwareKeyboard keyboard(f.session, hub);
        hub.key(SDL_SCANCODE_RIGHT, true);
        EXPECT_EQ(f.session->input().state(0) & right, padToo ? right : 0u);
        hub.key(SDL_SCANCODE_RIGHT, false);
        EXPECT_EQ(f.session->input().state(0) & right, 0u);
        // Pressed again and left down on purpose, so that stopping has a held direction to clear.
        hub.key(SDL_SCANCODE_RIGHT, true);
        keyboard.stop();  // no direction stays held after the keyboard is let go
        EXPECT_EQ(f.session->input().state(0) & right, 0u);
        // The core saw the arrow as a key either way.
        std::vector<Received> keys;
        // Other events, such as the release on stopping, are filtered out. What remains is press,
        // release, press of code 124, the right arrow, without text.
        for (const auto& r : f.receive(5))
            if (r.what == "key") keys.push_back(r);
        EXPECT_EQ(keys, (std::vector<Received>{key(124, std::nullopt, 0, true), key(124, std::nullopt, 0, false),
                                               key(124, std::nullopt, 0, true)}));
    }
}

TEST(HardwareKeyboard, StoppingLeavesALaterHandlerInPlace) {
    KeyboardHub hub;
    auto session = std::make_shared<GameSession>(
        std::make_unique<StubCore>(BuiltInSystem::nes, "NES", 256, 240, 60, 1), "NES", std::nullopt);
    auto keyboard = std::make_unique<HardwareKeyboard>(session, hub);
    int menuKeys = 0;
    // The second argument identifies the owner of the handler. Stopping the old keyboard must
    // clear the hub only if that keyboard still owns it, or the menu would go deaf.
    hub.setHandler([&](int, bool) { ++menuKeys; }, &menuKeys);  // the menu took the keyboard back
    keyboard.reset();
    hub.key(SDL_SCANCODE_A, true);
    EXPECT_EQ(menuKeys, 1);
    // Events after the session is gone are ignored.
    HardwareKeyboard orphan(session, hub);
    session.reset();
    // No expectation follows; the check is that the call returns without touching the destroyed
    // session.
    hub.key(SDL_SCANCODE_A, true);
}

TEST(KeyboardView, TypesTheSameAsTheHardwareKeyboard) {
    KeyFixture f;
    KeyboardView view;
    view.setBounds({1024, 768}, {});
    view.connect(f.session);
    auto tap = [&](const std::string& label, int nth = 0) {
        Touch t = touchOn(view, label, 1, nth);
        view.touchesBegan({t});
        // The same touch is reused with a new phase, so its id and position match the one that
        // began.
        t.phase = Touch::Phase::ended;
        view.touchesEnded({t});
    };
    // Lifting the finger does not end Shift: the latch stays on across the following keys until
    // Shift is tapped again, and the key captions follow it.
    tap("Shift");
    EXPECT_EQ(view.caption(placed(view, "A")->key), "A");
    tap("A");
    tap("1");
    EXPECT_EQ(view.caption(placed(view, "1")->key), "!");
    tap("Return");
    tap("Shift", 1);  // the right Shift shares the latch
    tap("A");
    tap("Tab");
    // Unlike the hardware test, each tap gives a press and a release, and no release-all appears
    // because the view is still connected when the events are collected.
    std::vector<Received> want = {
        mods(0),
        key(0, "A", 1, true),  key(0, "A", 1, false), key(18, "!", 1, true), key(18, "!", 1, false),
        key(36, "\r", 1, true), key(36, "\r", 1, false), key(0, "a", 0, true), key(0, "a", 0, false),
        key(48, std::nullopt, 0, true), key(48, std::nullopt, 0, false),
    };
    EXPECT_EQ(f.receive(want.size()), want);
}

TEST(KeyboardView, LatchesTwoFingersAndLayout) {
    KeyboardView view;
    view.setBounds({1366, 600}, {});
    // The panel stops growing at 980 points and is centred in the rest: (1366 - 980) / 2 = 193 on
    // each side.
    EXPECT_DOUBLE_EQ(view.panel().width, 980);
    EXPECT_DOUBLE_EQ(view.panel().x, (1366 - 980) / 2.0);
    EXPECT_DOUBLE_EQ(view.rowHeight(), 46);
    view.setBounds({390, 360}, {});
    // A lower view gets lower rows: 34 points at a height of 360, against 46 at 600.
    EXPECT_DOUBLE_EQ(view.rowHeight(), 34);
    view.setBounds({1024, 768}, {0, 0, 20, 0});
    TouchRect panel = view.panel();
    // The bottom inset of 20 and a margin of 2 are taken off the height, which puts the panel's
    // lower edge at 746.
    EXPECT_DOUBLE_EQ(panel.maxY(), 768 - 20 - 2);

    std::vector<std::string> log;
    HostModifiers latched;
    view.onKey = [&](uint16_t code, const std::optional<std::string>& ch, HostModifiers, bool down) {
        // Builds entries such as "0da": code 0, down, text "a".
        log.push_back(std::to_string(code) + (down ? "d" : "u") + ch.value_or(""));
    };
    view.onModifiers = [&](HostModifiers m) { latched = m; };

    // Both Shift keys light together and toggle one latch.
    view.touchesBegan({touchOn(view, "Shift", 1)});
    // The left key was touched and the right one is examined, so this shows that the light is
    // shared.
    EXPECT_TRUE(view.isLit(placed(view, "Shift", 1)->key));
    EXPECT_EQ(latched, HostModifiers::shift);
    // The first finger is still down. A second touch on the other Shift turns the latch off at
    // once, without waiting for a release.
    view.touchesBegan({touchOn(view, "Shift", 2, 1)});
    EXPECT_TRUE(latched.isEmpty());
    // Shift is reported through the modifier callback only and must not show up as a key.
    EXPECT_TRUE(log.empty());

    // Two fingers on A: two downs; the key stays lit until the second lifts.
    Touch a1 = touchOn(view, "A", 3), a2 = touchOn(view, "A", 4);
    view.touchesBegan({a1});
    view.touchesBegan({a2});
    view.touchesEnded({a1});
    EXPECT_TRUE(view.isLit(placed(view, "A")->key));
    view.touchesEnded({a2});
    EXPECT_FALSE(view.isLit(placed(view, "A")->key));
    // Each finger produces its own press and release, although the light goes out only with the
    // last one. Releases carry the text as well.
    EXPECT_EQ(log, (std::vector<std::string>{"0da", "0da", "0ua", "0ua"}));

    // Space and Return show their labels at 11 points.
    EXPECT_EQ(view.caption(placed(view, "Space")->key), "Space");
    EXPECT_EQ(view.captionSize("Return", placed(view, "Return")->rect), 11);

    // A touch between Q and W within reach of both goes to Q; Hide and MENU buttons.
    auto q = placed(view, "Q")->rect;
    // The point lies 1.5 points to the right of the key's own rectangle, so the hit test has to
    // allow some reach beyond the edge.
    EXPECT_EQ(view.key(q.maxX() + 1.5, q.midY())->label, "Q");
    int closes = 0, menus = 0;
    view.onClose = [&] { ++closes; };
    view.onMenu = [&] { ++menus; };
    TouchRect hide = view.hideButton(), menu = view.menuButton();
    // Both buttons act when the touch begins; no end of the touch is sent before the counts are
    // checked.
    view.touchesBegan({{9, hide.midX(), hide.midY()}});
    view.touchesBegan({{10, menu.midX(), menu.midY()}});
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(view.pointInside(hide.midX(), hide.midY()));
    // Y grows downwards, so this point lies 60 points above the panel and does not belong to the
    // keyboard.
    EXPECT_FALSE(view.pointInside(panel.midX(), panel.y - 60));
}
