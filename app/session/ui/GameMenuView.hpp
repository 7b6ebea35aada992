#pragma once
// The in-game menu drawn over the paused game: a dimmed backdrop and a panel with the
// title, the page (tiles, chooser cards or the achievement list), the hint line and
// the button row. What it shows and does is GameMenu's; this draws it with ImGui,
// hit-tests taps and clicks, and follows the app's menu commands on the game layer.

#include "app/session/GameMenu.hpp"
#include "app/session/MenuInput.hpp"
#include "app/session/ui/PlayDrawing.hpp"
#include "app/session/ui/ScreenLayer.hpp"

#include <functional>
#include <memory>
#include <cstdint>
#include <set>
#include <vector>

namespace vantile::session {

class GameScreen;

class GameMenuView : public ScreenLayer {
public:
    // `input` is the app's menu input (absent: taps and clicks only). The host's
    // callbacks may drop this view: they run last, after the view is done.
    GameMenuView(std::shared_ptr<GameSession> session, GameMenu::Host host, GameMenu::Page first,
                 MenuInput* input = nullptr);

    void draw(const ScreenFrame& frame) override;
    bool handleEvent(const SDL_Event& event, const ScreenFrame& frame) override;
    bool animating() const override { return drawing::badgesLoading(); }
    // One command, as from the menu input (honoured only on the game layer).
    void hear(MenuCommand command);

    GameMenu& menu() { return *menu_; }

    // Hit areas of the last drawn frame, in points.
    struct Hit {
        ImVec2 min, max;
        std::function<void()> action;
    };
    const std::vector<Hit>& hits() const { return hits_; }
    ImVec2 panelMin() const { return panelMin_; }
    ImVec2 panelMax() const { return panelMax_; }
    // Taps at a point, as a click there would.
    void tap(float x, float y);

private:
    void drawMain(ImDrawList* dl, ImVec2 origin, float width);
    float mainHeight(float width) const;
    void drawCards(ImDrawList* dl, ImVec2 origin, float width, float visible);
    float cardsHeight(float width) const;
    void drawAchievements(ImDrawList* dl, ImVec2 origin, float width, float visible);
    float achievementsHeight(float width) const;
    void runDeferred();

    std::unique_ptr<GameMenu> menu_;
    MenuInput* input_;
    MenuInput::Subscription subscription_;
    std::vector<MenuCommand> heard_;
    std::vector<Hit> hits_;
    ImVec2 panelMin_{0, 0}, panelMax_{0, 0};
    ImVec2 contentMin_{0, 0}, contentMax_{0, 0};
    float scroll_ = 0;
    drawing::ThumbnailTextures thumbnails_;
    // Host callbacks waiting for the view to finish its pass.
    std::vector<std::function<void()>> deferred_;
    // Presses that began on the menu: a release without one (the click that opened it)
    // is no tap.
    bool mousePressed_ = false;
    std::set<int64_t> fingersDown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The app's menu input, for the screen's menu maker (set by the app at start).
void setAppMenuInput(MenuInput* input);
MenuInput* appMenuInput();

// The menu as the game screen makes it: its callbacks are the screen's.
std::unique_ptr<ScreenLayer> makeGameMenu(GameScreen& screen);

}  // namespace vantile::session
