/*
 * Feeds hand-made SDL events to one translator and checks the touches that come out, or that none
 * do. The left-button steps build on each other: the press begins a touch, which lets the next
 * motion count as a move, and the release ends it. Each event is cleared before its fields are
 * filled, as SDL_Event is a union and old values would show through.
 */
#include "app/session/ui/SDLTouches.hpp"

#include <gtest/gtest.h>

using namespace vantile::session;

TEST(SDLTouches, MouseIsOneFingerAndFingersScaleToTheWindow) {
    SDLTouches touches;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 5;
    EXPECT_FALSE(touches.translate(e, 800, 600));  // no button held: no touch

    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 20;
    // SDL's milliseconds become seconds: 1500 gives 1.5.
    e.common.timestamp = 1500;
    auto t = touches.translate(e, 800, 600);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->touch.id, SDLTouches::kMouseFinger);
    EXPECT_EQ(t->touch.phase, Touch::Phase::began);
    EXPECT_DOUBLE_EQ(t->touch.timestamp, 1.5);

    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = 40;
    // The same kind of event gave nothing at the top; now the button is down.
    t = touches.translate(e, 800, 600);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->touch.phase, Touch::Phase::moved);
    EXPECT_DOUBLE_EQ(t->touch.x, 30);

    e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    t = touches.translate(e, 800, 600);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->touch.phase, Touch::Phase::ended);

    // The right button is a two-finger tap.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    t = touches.translate(e, 800, 600);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->touchCount, 2);

    // Mouse events SDL made from touches are dropped; fingers come normalised.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = SDL_TOUCH_MOUSEID;
    e.button.button = SDL_BUTTON_LEFT;
    EXPECT_FALSE(touches.translate(e, 800, 600));
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.touchId = 7;
    e.tfinger.fingerId = 3;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    t = touches.translate(e, 800, 600);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->touch.id, 3);
    // 0.5 of 800 is 400 across, and 0.25 of 600 is 150 down.
    EXPECT_DOUBLE_EQ(t->touch.x, 400);
    EXPECT_DOUBLE_EQ(t->touch.y, 150);
    // Only the touch id changes, so that alone gets the finger dropped.
    e.tfinger.touchId = SDL_MOUSE_TOUCHID;
    EXPECT_FALSE(touches.translate(e, 800, 600));
}
