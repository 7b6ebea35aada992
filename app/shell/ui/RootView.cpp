#include "app/shell/ui/RootView.hpp"

#include "app/screens/ui/CoverTextures.hpp"
#include "app/session/ui/GameMenuView.hpp"
#include "app/shell/RootLogic.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/Parts.hpp"
#include "platform/GameControllers.hpp"
#include "platform/gui/Window.hpp"

#include <imgui.h>

namespace vantile::shell::ui {

RootView::RootView(AppModel& app, std::vector<std::string> arguments)
    : app_(app), arguments_(std::move(arguments)), playsNamedFile_(AppModel::startsAGame(arguments_)), dialogs_(app) {
    makers_[Screen::Kind::settings] = [](AppModel& a, const Screen&) { return makeSettingsPage(a); };
    makers_[Screen::Kind::biosFiles] = [](AppModel& a, const Screen&) { return makeBIOSPage(a); };
    makers_[Screen::Kind::credits] = [](AppModel& a, const Screen&) { return makeCreditsPage(a); };
    makers_[Screen::Kind::wizard] = [](AppModel& a, const Screen&) { return makeWizardPage(a); };
    setDefaults(&app.defaults());
    session::setAppMenuInput(&app.menuInput());
}

RootView::~RootView() {
    manual_.reset();
    if (game_) game_->disappear();
    game_.reset();
    page_.reset();
    screens::ui::CoverTextures::holdDeletes(false);
    dropLater();
    session::setAppMenuInput(nullptr);
    setDefaults(nullptr);
}

void RootView::setPageMaker(Screen::Kind kind, PageMaker maker) {
    makers_[kind] = std::move(maker);
    identity_.clear();  // build the page again with the new maker
}

void RootView::firstAppearance() {
    if (appeared_) return;
    appeared_ = true;
    applyLaunchArguments(app_, arguments_);
}

namespace {
bool leavesField(const SDL_Event& e) { return e.key.keysym.scancode == SDL_SCANCODE_ESCAPE; }
}  // namespace

void RootView::handleEvent(const SDL_Event& e) {
    if (game_) {
        if ((e.type == SDL_AUDIODEVICEADDED || e.type == SDL_AUDIODEVICEREMOVED) && !e.adevice.iscapture)
            game_->session().audio().handleDeviceChange();
        // While the game's menu or a dialog is up, the keyboard navigates instead of playing;
        // releases still reach the game so that no key stays held there.
        bool navigating = app_.gameMenuOpen() || app_.dialog() || app_.manual();
        if (navigating && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) {
            if (!e.key.repeat && !(editing_ && app_.dialog() && !leavesField(e))) app_.menuInput().key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
            if (e.type == SDL_KEYDOWN) return;
        }
        if (!app_.dialog() && !app_.manual()) game_->handleEvent(e);
        return;
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        // A text field with the focus takes the keys ("x" and backspace are its letters),
        // all but Escape, which closes what the field is in.
        if (editing_ && !leavesField(e)) return;
        if (!e.key.repeat) app_.menuInput().key(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
    }
}

void RootView::syncGame() {
    auto session = app_.session();
    if (game_ && (!session || game_->sessionPointer() != session)) {
        game_->disappear();
        game_.reset();
    }
    if (session && !game_) {
        game_ = std::make_unique<session::GameScreen>(session, [this] { later([this] { app_.end(); }); },
                                                      session::standardScreenParts());
        game_->menuInput = &app_.menuInput();
        game_->onMenuOpenChanged = [this](bool open) { app_.gameMenuOpen = open; };
        game_->openManual = [this](const session::LibraryGame&) {
            if (const auto& game = app_.playingGame()) app_.openManual(*game);
        };
        game_->appear();
        // A game that ends by itself says why.
        std::weak_ptr<session::GameSession> weak = session;
        session->onEnded = [this, weak](std::optional<std::string> failure) {
            later([this, weak, failure] {
                auto s = weak.lock();
                if (!s || app_.session() != s) return;
                std::string title = s->title();
                app_.end();
                if (failure && !failure->empty()) app_.dialog = AppDialog::message(title, *failure);
            });
        };
    }
}

void RootView::draw(platform::Window& window) {
    auto pads = platform::GameControllers::shared().connected();
    app_.menuInput().poll(pads);
    app_.menuInput().tick();
    drawLayers(static_cast<float>(window.width()), static_cast<float>(window.height()), &window);
}

void RootView::drawHeadless(float width, float height) { drawLayers(width, height, nullptr); }

void RootView::noteSwap(double time) {
    if (game_) game_->noteSwap(time);
}

bool RootView::animating() const { return (game_ && game_->animating()) || fade_.running(); }

void RootView::drawLayers(float width, float height, platform::Window* window) {
    firstAppearance();
    // The fading copy of the last screen still draws its pictures' textures.
    screens::ui::CoverTextures::holdDeletes(fade_.running());
    if (window) {
        syncGame();
        if (!fade_.running()) collectTextures();
    }
    Look look = app_.look(isUpright(width, height));
    Palette::setLook(look);
    PageFrame frame{width, height, isUpright(width, height)};

    double now = fadeClock ? fadeClock() : ImGui::GetTime();
    std::string identity = shell::pageIdentity(app_, look);
    if (identity != identity_ || !page_) {
        // A new screen on top cross-fades from the last; a new look, layout or theme of
        // the same screen, and a game starting or ending, swap at once.
        std::string shown = app_.screen().identity();
        if (page_ && shown != screen_)
            fade_.capture("##page", now);
        else
            fade_.stop();
        screen_ = shown;
        screens::ui::CoverTextures::holdDeletes(fade_.running());  // before the old page frees them
        page_.reset();
        Screen screen = app_.screen();
        auto it = makers_.find(screen.kind);
        page_ = it != makers_.end() && it->second ? it->second(app_, screen) : makeBackgroundPage(app_);
        identity_ = identity;
    }

    // The first start of a named file shows only its progress over black.
    if (playsNamedFile_ && !app_.starting()) playsNamedFile_ = false;
    if (game_ && window) {
        fade_.stop();  // the game covers the screens at once
        game_->draw(*window);
    } else if (playsNamedFile_) {
        fade_.stop();
    } else {
        beginLayer("##page", width, height);
        page_->draw(frame);
        endLayer();
        page_->drawOverlays(frame);
        fade_.draw(width, height, now);
        // Scanlines over the phosphor looks.
        if (look == Look::green || look == Look::amber || look == Look::monochrome) {
            ImDrawList* dl = ImGui::GetForegroundDrawList();
            for (float y = 0; y < height; y += 3) dl->AddRectFilled(ImVec2(0, y), ImVec2(width, y + 1), IM_COL32(0, 0, 0, 41));
        }
    }
    if (window) drawManual(width, height);  // its pages are GL textures
    if (app_.starting()) progressPanel(width, height);
    dialogs_.draw(width, height);
    editing_ = (page_ && page_->editing() && !app_.dialog()) || dialogs_.editing();
    runLater();
}

// The manual covers the whole window, the game and its menu included, for as long as a
// request is published; closing it clears the request, and the menu input's layer, which
// follows the request, goes back to the menu or screen below.
void RootView::drawManual(float width, float height) {
    const auto& request = app_.manual();
    if (!request) {
        manual_.reset();
        return;
    }
    if (!manual_ || manualID_ != request->id) {
        manual_ = std::make_unique<session::ManualView>(request->path, request->title, &app_.menuInput());
        manualID_ = request->id;
        uint64_t id = request->id;
        manual_->onDismiss = [this, id] {
            later([this, id] {
                if (app_.manual() && app_.manual()->id == id) app_.manual = std::nullopt;
            });
        };
    }
    manual_->look = {Palette::background(), Palette::text(), Fonts::face(style(18, Weight::semibold), 18)};
    manual_->draw(width, height);
}

}  // namespace vantile::shell::ui
