/*
 * Feeds a menu input object made-up controller polls and key codes, moves its clock by hand, and
 * compares the commands that come out. A small harness holds the clock, the keyboard hub and a
 * subscription that records what is sent. Commands come at once from a changed poll or a key
 * press, and later from ticks while a direction stays held.
 */
#include "app/session/HardwareKeyboard.hpp"
#include "app/session/MenuInput.hpp"

#include "platform/UserDefaults.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::session;
using C = MenuCommand;

namespace {
struct Menu {
    double now = 0;
    KeyboardHub hub;
    // The lambdas here and below capture this struct's address, so it must not be copied or moved.
    // The hub is declared first because the input takes its address.
    MenuInput input{&hub, [this] { return now; }};
    std::vector<C> sent;
    MenuInput::Subscription sub = input.subscribe([this](C c) { sent.push_back(c); });

    void advance(double to) {
        // Steps of 1/60 s stand for frames, the last one cut to land on the target; the 1e-9 keeps
        // rounding from adding a near-empty extra tick.
        while (now + 1e-9 < to) {
            now = std::min(to, now + 1.0 / 60);
            input.tick();
        }
    }
};
platform::Gamepad menuPad(uint64_t id = 1) {
    platform::Gamepad p;
    p.id = id;
    return p;
}
}  // namespace

TEST(MenuInput, DirectionRule) {
    // A tie goes to the horizontal axis. The tilt must pass 0.5: exactly 0.5 gives nothing, -0.51
    // gives left.
    EXPECT_EQ(MenuInput::direction(0.7, 0.7), C::right);
    EXPECT_EQ(MenuInput::direction(0.5, 0), std::nullopt);
    EXPECT_EQ(MenuInput::direction(0, 0.9), C::up);
    EXPECT_EQ(MenuInput::direction(-0.2, -0.6), C::down);
    EXPECT_EQ(MenuInput::direction(-0.51, 0), C::left);
}

TEST(MenuInput, HeldDirectionRepeatsAndChangesAtOnce) {
    Menu m;
    auto right = menuPad();
    right.dpadRight = true;
    m.input.poll({right});
    EXPECT_EQ(m.sent, std::vector<C>{C::right});
    m.input.poll({right});  // no change: no new move
    m.advance(0.39);
    EXPECT_EQ(m.sent.size(), 1u);
    m.advance(0.41);
    EXPECT_EQ(m.sent.size(), 2u);
    // The press, the first repeat at 0.4 s and then one each 0.1 s: 1 + 1 + 3 = 5.
    m.advance(0.705);
    EXPECT_EQ(m.sent.size(), 5u);  // 0.5, 0.6, 0.7
    auto down = menuPad();
    down.dpadDown = true;
    m.input.poll({down});
    EXPECT_EQ(m.sent.back(), C::down);
    m.input.poll({menuPad()});
    size_t count = m.sent.size();
    m.advance(2);
    EXPECT_EQ(m.sent.size(), count);
}

TEST(MenuInput, ButtonsKeysSwapEnabledAndLayers) {
    Menu m;
    // This default is shared by the whole process, so it is removed before other input is read.
    // While set, A sends back and B confirm, but Return still confirms.
    platform::UserDefaults::standard().set("Menu Buttons Swapped", true);
    auto a = menuPad();
    a.buttonA = true;
    m.input.poll({a});
    m.input.poll({a});  // held: once
    m.input.key(SDL_SCANCODE_RETURN, true);
    auto b = menuPad();
    b.buttonB = true;
    b.buttonOptions = true;
    m.input.poll({b});
    platform::UserDefaults::standard().remove("Menu Buttons Swapped");
    EXPECT_EQ(m.sent, (std::vector<C>{C::back, C::confirm, C::confirm, C::settings}));

    // Keys through the keyboard hub, which the menu holds.
    m.sent.clear();
    for (int sc : {SDL_SCANCODE_X, SDL_SCANCODE_TAB, SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_SPACE, SDL_SCANCODE_F5})
        m.hub.key(sc, true);
    EXPECT_EQ(m.sent, (std::vector<C>{C::back, C::options, C::previous, C::next, C::settings}));

    // Arrow release stops only the held direction.
    m.sent.clear();
    m.input.key(SDL_SCANCODE_LEFT, true);
    m.input.key(SDL_SCANCODE_UP, false);
    EXPECT_EQ(m.input.held(), C::left);
    m.input.key(SDL_SCANCODE_LEFT, false);
    EXPECT_EQ(m.input.held(), std::nullopt);

    // Disabled during play: the timers still run; opening the menu lets the next repeat out.
    m.sent.clear();
    bool open = false;
    m.input.enabled = [&] { return open; };
    m.input.key(SDL_SCANCODE_DOWN, true);
    // The press and the repeat at 0.4 s are swallowed. The repeat at 0.5 s falls in the next 0.1
    // s, after opening, so exactly one command gets out.
    m.advance(m.now + 0.45);
    EXPECT_TRUE(m.sent.empty());
    open = true;
    m.advance(m.now + 0.1);
    EXPECT_EQ(m.sent, std::vector<C>{C::down});

    // Layers: a screen receiver ignores commands meant for a dialog.
    std::vector<C> screen;
    auto sub = m.input.onMenuCommand([&](C c) { screen.push_back(c); });
    m.input.currentLayer = [] { return MenuInput::Layer::dialog; };
    m.input.key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(m.input.layer(), MenuInput::Layer::dialog);
    EXPECT_TRUE(screen.empty());
    m.input.currentLayer = [] { return MenuInput::Layer::screen; };
    m.input.key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(screen, std::vector<C>{C::confirm});
    sub.reset();
    m.input.key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(screen.size(), 1u);

    // A controller without the extended profile never sends.
    m.sent.clear();
    auto plain = menuPad(9);
    plain.hasExtendedProfile = false;
    plain.buttonA = true;
    m.input.poll({plain});
    EXPECT_TRUE(m.sent.empty());
}
