#pragma once
// The window's one view: the page of the screen on top of the stack, the game while one
// plays, the progress panel while one starts, the dialog over everything, the look of
// the moment and, once, the launch arguments.

#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/ManualView.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/ui/DialogViews.hpp"
#include "app/shell/ui/Pages.hpp"
#include "app/shell/ui/ScreenFade.hpp"

#include <SDL2/SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantile::platform {
class Window;
}

namespace vantile::shell::ui {

class RootView {
public:
    RootView(AppModel& app, std::vector<std::string> arguments);
    ~RootView();

    // The browsing screens' pages; the shell's own are registered already.
    void setPageMaker(Screen::Kind kind, PageMaker maker);

    // One SDL event: the game's while one plays, else the keys go to the text field that
    // has them or to the menu input.
    void handleEvent(const SDL_Event& event);
    // One frame inside the window's beginFrame/endFrame: polls the controllers, draws.
    void draw(platform::Window& window);
    // Draws without a window (the benchmark): `width` × `height` points.
    void drawHeadless(float width, float height);
    // After the window's swap, with the time of the display tick the pass was drawn for.
    void noteSwap(double time);
    // Whether something on the window moves on its own (the game screen's layers), so
    // the loop draws its next pass even without input or a new picture.
    bool animating() const;
    // Whether the cross-fade from the screen that left to the one on top still runs.
    bool fading() const { return fade_.running(); }
    // The clock of the cross-fade, seconds (ImGui's frame time when unset).
    std::function<double()> fadeClock;

    Page* page() { return page_.get(); }
    const std::string& pageIdentity() const { return identity_; }
    session::GameScreen* gameScreen() { return game_.get(); }
    // The manual viewer while the model publishes a manual request.
    session::ManualView* manualView() { return manual_.get(); }

private:
    void firstAppearance();
    void syncGame();
    void drawLayers(float width, float height, platform::Window* window);
    void drawManual(float width, float height);

    AppModel& app_;
    std::vector<std::string> arguments_;
    bool appeared_ = false;
    // Started to play a named file: until that start ends, no library page shows.
    bool playsNamedFile_ = false;
    std::map<Screen::Kind, PageMaker> makers_;
    std::unique_ptr<Page> page_;
    std::string identity_;
    std::string screen_;  // the identity of the screen the page shows
    ScreenFade fade_;
    DialogHostView dialogs_;
    std::unique_ptr<session::GameScreen> game_;
    std::unique_ptr<session::ManualView> manual_;
    uint64_t manualID_ = 0;  // the request the viewer shows
    bool editing_ = false;
};

}  // namespace vantile::shell::ui
