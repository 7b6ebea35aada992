#pragma once
// The full-window screen while a game runs: black, the game picture, the touch pad or
// the on-screen keyboard, the achievement overlay and, while open, the in-game menu.
// It lays the picture out, opens and closes the menu (pausing the game), forwards host
// keys, mouse and touches to its layers and tells the session when the app leaves or
// regains the foreground. Everything here runs on the UI thread; it reads the picture's
// shape and size only from what the session publishes.

#include "app/session/GameSession.hpp"
#include "app/session/MenuInput.hpp"
#include "app/session/PictureTouchTarget.hpp"
#include "app/session/TouchPadView.hpp"
#include "app/session/ui/GameGLView.hpp"
#include "app/session/ui/SDLTouches.hpp"
#include "app/session/ui/ScreenLayer.hpp"

#include <functional>
#include <set>
#include <memory>
#include <string>

namespace vantile::platform {
class Window;
}

namespace vantile::session {

// Where the picture goes, in points.
struct PictureLayout {
    float frameWidth = 0, frameHeight = 0;  // PW x PH
    float centreX = 0, centreY = 0;         // CX, CY
    float roomHeight = 0;                   // H0
    bool portrait = false;
};

struct PictureLayoutInput {
    float width = 0, height = 0;  // W x H
    ScreenInsets insets;
    double shape = 4.0 / 3.0;  // visible width / height
    bool usesPad = false;
    float padNeed = 0;       // when usesPad
    bool pixelPerfect = false;
    int visibleLines = 0;    // V: the published picture's height
    float pixelsPerPoint = 1;  // S
};

PictureLayout layoutPicture(const PictureLayoutInput& in);

class GameScreen;

// The mouse acts as one finger with this id.
inline constexpr int64_t kMouseTouchId = -1;
// A touch from an SDL finger or left-mouse event, in window points; none for others.
std::optional<Touch> touchFromEvent(const SDL_Event& event, float width, float height);

// Makers of the layers; whichever is empty is simply left out.
struct GameScreenParts {
    std::function<std::unique_ptr<TouchPadLayer>(GameScreen&)> touchPad;
    std::function<std::unique_ptr<ScreenLayer>(GameScreen&)> keyboard;  // the on-screen keyboard
    std::function<std::unique_ptr<ScreenLayer>(GameScreen&)> overlay;   // achievement overlay
    std::function<std::unique_ptr<ScreenLayer>(GameScreen&)> menu;      // in-game menu
    std::function<std::unique_ptr<KeyboardBridge>(GameScreen&)> hardwareKeyboard;
};

class GameScreen {
public:
    // Actions from the touch pad's controls.
    enum class PadAction { menu, keyboard, keypad };

    // `defaults` reads and writes the user defaults ("Touch Controls Shown", "Pixel
    // Perfect", "Period Look ..."); the app's own when not given.
    GameScreen(std::shared_ptr<GameSession> session, std::function<void()> onExit, GameScreenParts parts = {});
    ~GameScreen();
    GameScreen(const GameScreen&) = delete;
    GameScreen& operator=(const GameScreen&) = delete;

    // The screen comes up / goes away (session callbacks, keyboard bridge).
    void appear();
    void disappear();

    // One SDL event; the layers see it first (top down), then the app-level handling.
    void handleEvent(const SDL_Event& event);
    // One pass of the UI loop, between the window's beginFrame and endFrame: draws the
    // picture with GL and the layers with ImGui.
    void draw(platform::Window& window);
    // After the window's swap, with the time of the display tick the pass was drawn for.
    void noteSwap(double swapTime);
    // Whether a layer moves on its own: the window draws on while it does, even when the
    // game has no new picture (a paused game's menu, an achievement card's fade).
    bool animating() const;

    // Actions of the pad, keyboard, menu and session.
    void openMenu();
    void resume();
    void quit();
    void showKeyboard();  // the menu's keyboard action
    void hideKeyboard();
    void padAction(PadAction action);
    void setControlsShown(bool shown);
    // The touch controls are on the screen now (the setting on and a touch or the mouse
    // used since the keyboard or a controller).
    bool controlsOnScreen() const { return controlsShown_ && padInUse_; }
    void setAppActive(bool active);

    bool menuOpen() const { return menuOpen_; }
    bool keyboardShown() const { return keyboardShown_; }
    bool keypadShown() const { return keypadShown_; }
    bool controlsShown() const { return controlsShown_; }
    // Called with the new value whenever the menu opens or closes (the app's record of
    // the open menu, which controller navigation follows).
    std::function<void(bool)> onMenuOpenChanged;
    // The app's navigation input (controller and keyboard commands for the in-game menu);
    // owned by the app, absent in tests.
    MenuInput* menuInput = nullptr;
    // Opens the playing game's manual (the app's manual viewer, or its dialog saying why
    // there is none); the game menu's Manual item calls it. Absent in tests.
    std::function<void(const LibraryGame&)> openManual;

    GameSession& session() { return *session_; }
    std::shared_ptr<GameSession> sessionPointer() const { return session_; }
    GameGLView* view() { return view_.get(); }
    const ScreenFrame& frame() const { return frame_; }
    ScreenLayer* menuLayer() { return menu_.get(); }  // the open menu, if any

private:
    void makeTouchPad();
    void setMenuOpen(bool open);
    void updateLook();
    ScreenFrame computeFrame(platform::Window& window);

    std::shared_ptr<GameSession> session_;
    std::function<void()> onExit_;
    GameScreenParts parts_;
    bool menuOpen_ = false;
    bool keypadShown_ = false;
    bool keyboardShown_ = false;
    bool controlsShown_ = true;
    bool padInUse_ = true;  // the touch controls are drawn: touched or clicked since the last key
    bool appeared_ = false;
    std::unique_ptr<GameGLView> view_;
    std::unique_ptr<TouchPadLayer> touchPad_;
    std::unique_ptr<ScreenLayer> keyboard_;
    std::unique_ptr<ScreenLayer> overlay_;
    std::unique_ptr<ScreenLayer> menu_;
    std::unique_ptr<KeyboardBridge> hardwareKeyboard_;
    ScreenFrame frame_;
    PictureTouches pictureTouches_;
    SDLTouches pictureEvents_;
    std::set<int64_t> pictureOwned_;
};

// The layers of the app's game screen (each maker is added here as its layer lands).
GameScreenParts standardScreenParts();

// The sampling mode from the "Video Smoothing" setting: 0 pixels, 2 smooth, else sharp.
VideoSmoothing smoothingFromSetting(int value);

}  // namespace vantile::session
