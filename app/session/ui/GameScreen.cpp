#include "app/session/ui/GameScreen.hpp"

#include "app/session/PlaySettings.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vantile::session {

namespace {
const char* kControlsShownKey = "Touch Controls Shown";
const char* kPixelPerfectKey = "Pixel Perfect";
}  // namespace

PictureLayout layoutPicture(const PictureLayoutInput& in) {
    PictureLayout out;
    const ScreenInsets& I = in.insets;
    double shape = in.shape > 0 ? in.shape : 4.0 / 3.0;
    float aw = std::max(0.0f, in.width - I.left - I.right);
    out.portrait = in.width < in.height;
    float room = in.usesPad ? (in.height - I.top) - in.padNeed : (in.height - I.top) * 0.98f;
    float h0 = out.portrait ? std::min(room, float(aw / shape)) : in.height - I.top - I.bottom;
    h0 = std::max(0.0f, h0);
    out.roomHeight = h0;
    out.frameWidth = aw;
    out.frameHeight = h0;
    if (in.pixelPerfect) {
        int v = std::max(1, in.visibleLines);
        double k = std::floor(std::min(double(aw) / shape, double(h0)) * in.pixelsPerPoint / v);
        if (k >= 1) {
            out.frameHeight = float(k * v / in.pixelsPerPoint);
            out.frameWidth = float(shape * out.frameHeight);
        }
    }
    out.centreX = I.left + aw / 2;
    out.centreY = out.portrait ? I.top + out.frameHeight / 2 : I.top + h0 / 2;
    return out;
}

VideoSmoothing smoothingFromSetting(int value) {
    if (value == 0) return VideoSmoothing::pixels;
    if (value == 2) return VideoSmoothing::smooth;
    return VideoSmoothing::sharp;
}

GameScreen::GameScreen(std::shared_ptr<GameSession> session, std::function<void()> onExit, GameScreenParts parts)
    : session_(std::move(session)), onExit_(std::move(onExit)), parts_(std::move(parts)) {
    controlsShown_ = platform::UserDefaults::standard().boolean(kControlsShownKey, true);
    padInUse_ = SDL_GetNumTouchDevices() > 0;  // a desktop shows them once the mouse is used
    pictureTouches_.touchTarget = session_;
    makeTouchPad();
    if (parts_.overlay) overlay_ = parts_.overlay(*this);
}

GameScreen::~GameScreen() {
    if (appeared_) disappear();
}

void GameScreen::makeTouchPad() {
    touchPad_.reset();
    if (parts_.touchPad) touchPad_ = parts_.touchPad(*this);
}

void GameScreen::appear() {
    if (appeared_) return;
    appeared_ = true;
    SDL_DisableScreenSaver();  // the display stays on while a game runs
    if (parts_.hardwareKeyboard) hardwareKeyboard_ = parts_.hardwareKeyboard(*this);
    // The session posts these to the UI thread; the screen outlives neither.
    session_->onMenuRequested = [this] { openMenu(); };
    session_->onEnded = [this](std::optional<std::string>) {
        if (onExit_) onExit_();
    };
    if (session_->asksAtStart) setMenuOpen(true);
}

void GameScreen::disappear() {
    if (!appeared_) return;
    appeared_ = false;
    SDL_EnableScreenSaver();
    if (hardwareKeyboard_) hardwareKeyboard_->stop();
    hardwareKeyboard_.reset();
    session_->onMenuRequested = nullptr;
    session_->onEnded = nullptr;
}

void GameScreen::setMenuOpen(bool open) {
    if (open == menuOpen_) return;
    menuOpen_ = open;
    if (open && parts_.menu) menu_ = parts_.menu(*this);
    if (!open) menu_.reset();
    if (onMenuOpenChanged) onMenuOpenChanged(open);
}

void GameScreen::openMenu() {
    if (menuOpen_) return;
    session_->setPaused(true);
    setMenuOpen(true);
}

void GameScreen::resume() {
    session_->asksAtStart = false;
    setMenuOpen(false);
    session_->setPaused(false);
}

void GameScreen::quit() {
    session_->stop();
    if (onExit_) onExit_();
}

void GameScreen::showKeyboard() {
    resume();
    if (keyboardShown_) return;
    keyboardShown_ = true;
    touchPad_.reset();
    if (parts_.keyboard) keyboard_ = parts_.keyboard(*this);
}

void GameScreen::hideKeyboard() {
    if (!keyboardShown_) return;
    keyboardShown_ = false;
    keyboard_.reset();
    makeTouchPad();  // a new pad, with the screen's current keypad setting
}

void GameScreen::padAction(PadAction action) {
    switch (action) {
    case PadAction::menu:
        openMenu();
        break;
    case PadAction::keyboard:
        if (!keyboardShown_) {
            keyboardShown_ = true;
            touchPad_.reset();
            if (parts_.keyboard) keyboard_ = parts_.keyboard(*this);
        }
        break;
    case PadAction::keypad:
        keypadShown_ = !keypadShown_;
        break;
    }
}

void GameScreen::setControlsShown(bool shown) {
    controlsShown_ = shown;
    if (shown) padInUse_ = true;  // asked for: shown at once, until a key or button
    platform::UserDefaults::standard().set(kControlsShownKey, shown);
}

void GameScreen::setAppActive(bool active) {
    // Leaving releases keys and saves the battery; coming back only lets the game run.
    session_->setAppActive(active);
}

void GameScreen::handleEvent(const SDL_Event& event) {
    // Every mouse and finger event passes the picture's translator, so it knows the
    // mouse button's state whoever takes the event.
    auto sdlTouch = pictureEvents_.translate(event, frame_.width, frame_.height);

    // The touch controls come with the first touch or mouse press (which they may take
    // at once) and go when the keyboard or a controller plays the game. Keys that work the
    // menu (Escape opening it included) leave them as they are: the menu's Touch Controls
    // item then names what the screen will show once it closes.
    bool menuKey = menuOpen_ || (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
    if (event.type == SDL_FINGERDOWN || (event.type == SDL_MOUSEBUTTONDOWN && event.button.which != SDL_TOUCH_MOUSEID)) {
        padInUse_ = true;
        frame_.controlsVisible = controlsShown_ && !menuOpen_;
    } else if (((event.type == SDL_KEYDOWN && !event.key.repeat) || event.type == SDL_CONTROLLERBUTTONDOWN) && !menuKey) {
        padInUse_ = false;
    }

    // A release goes to the layer its press began in, even when the menu has opened over
    // it since: otherwise a pad button held while the menu opened stays down for good.
    bool release = event.type == SDL_FINGERUP || event.type == SDL_MOUSEBUTTONUP;
    bool pictureRelease = release && sdlTouch && pictureOwned_.count(sdlTouch->touch.id);
    if (release && menu_) {
        if (keyboard_ && keyboard_->handleEvent(event, frame_)) return;
        if (touchPad_ && touchPad_->handleEvent(event, frame_)) return;
    }

    // Top of the stack first.
    if (!pictureRelease && menu_ && menu_->handleEvent(event, frame_)) return;
    if (overlay_ && overlay_->handleEvent(event, frame_)) return;
    if (keyboard_ && keyboard_->handleEvent(event, frame_)) return;
    if (touchPad_ && touchPad_->handleEvent(event, frame_)) return;

    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
            setAppActive(false);
            return;
        case SDL_WINDOWEVENT_RESTORED:
            setAppActive(true);
            return;
        default:
            break;
        }
    }
    if (event.type == SDL_APP_WILLENTERBACKGROUND) setAppActive(false);
    if (event.type == SDL_APP_DIDENTERFOREGROUND) setAppActive(true);

    // Escape opens the game menu, so a keyboard alone reaches it (computers keep their
    // own Esc on the touch controls).
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !event.key.repeat &&
        !menuOpen_) {
        openMenu();
        return;
    }
    if (hardwareKeyboard_ && hardwareKeyboard_->handleEvent(event)) return;

    // Touches no layer took go to the picture (pointer, mouse or light gun of the core).
    if (!sdlTouch) return;
    Touch touch = sdlTouch->touch;
    bool ending = touch.phase == Touch::Phase::ended || touch.phase == Touch::Phase::cancelled;
    if (menuOpen_ && !(ending && pictureRelease)) return;
    if (touch.phase == Touch::Phase::began) {
        bool inside = touch.x >= frame_.pictureX && touch.x < frame_.pictureX + frame_.pictureWidth &&
                      touch.y >= frame_.pictureY && touch.y < frame_.pictureY + frame_.pictureHeight;
        if (!inside) return;
        pictureOwned_.insert(touch.id);
    } else if (!pictureOwned_.count(touch.id)) {
        return;
    }
    if (touch.phase == Touch::Phase::ended || touch.phase == Touch::Phase::cancelled) pictureOwned_.erase(touch.id);
    touch.x -= frame_.pictureX;
    touch.y -= frame_.pictureY;
    pictureTouches_.handle(touch, sdlTouch->touchCount);
}

ScreenFrame GameScreen::computeFrame(platform::Window& window) {
    ScreenFrame f;
    f.width = float(window.width());
    f.height = float(window.height());
    f.pixelsPerPoint = f.width > 0 ? float(window.drawableWidth()) / f.width : 1.0f;
    f.portrait = f.width < f.height;

    PictureLayoutInput in;
    in.width = f.width;
    in.height = f.height;
    in.insets = f.insets;
    in.shape = session_->pictureShape();
    in.usesPad = touchPad_ && touchPad_->usesPad();
    if (in.usesPad) in.padNeed = touchPad_->padNeed(f.width, f.height, f.insets);
    in.pixelPerfect = platform::UserDefaults::standard().boolean(kPixelPerfectKey, false);
    in.visibleLines = session_->frames().latestPicture().height;
    in.pixelsPerPoint = f.pixelsPerPoint;
    PictureLayout layout = layoutPicture(in);

    f.pictureWidth = layout.frameWidth;
    f.pictureHeight = layout.frameHeight;
    f.pictureX = layout.centreX - layout.frameWidth / 2;
    f.pictureY = layout.centreY - layout.frameHeight / 2;
    f.padTopInset = layout.portrait ? f.insets.top + layout.roomHeight : f.insets.top;
    f.controlsVisible = controlsShown_ && padInUse_ && !menuOpen_;
    f.keypadShown = keypadShown_;
    f.menuOpen = menuOpen_;
    return f;
}

void GameScreen::updateLook() {
    view_->setSmoothing(smoothingFromSetting(PlaySettings::shared().smoothing()));
    view_->setLook(chosenLook(session_->screenSystem(), false));
}

void GameScreen::draw(platform::Window& window) {
    if (!view_) view_ = std::make_unique<GameGLView>(session_->frames());
    updateLook();
    frame_ = computeFrame(window);

    int dw = window.drawableWidth(), dh = window.drawableHeight();
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    float s = frame_.pixelsPerPoint;
    view_->render({frame_.pictureX * s, frame_.pictureY * s, frame_.pictureWidth * s, frame_.pictureHeight * s}, dh);
    PixelRect shown = view_->drawn().picture;
    frame_.shownX = shown.x / s;
    frame_.shownY = shown.y / s;
    frame_.shownWidth = shown.width / s;
    frame_.shownHeight = shown.height / s;
    GameGLView::Drawn drawn = view_->drawn();
    pictureTouches_.setBounds(frame_.pictureWidth, frame_.pictureHeight);
    pictureTouches_.setDrawn({double(drawn.width), double(drawn.height), drawn.aspect});

    if (keyboardShown_) {
        if (keyboard_) keyboard_->draw(frame_);
    } else if (touchPad_) {
        touchPad_->draw(frame_);
    }
    if (overlay_) overlay_->draw(frame_);
    if (menuOpen_) {
        if (menu_) {
            menu_->draw(frame_);
        } else {
            // Without the full menu: a small pause box, so the game can be resumed or left.
            ImGui::SetNextWindowPos(ImVec2(frame_.width / 2, frame_.height / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            ImGui::Begin("Paused", nullptr,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove);
            if (ImGui::Button("Resume", ImVec2(160, 0))) resume();
            if (ImGui::Button("Quit", ImVec2(160, 0))) quit();
            ImGui::End();
        }
    }
}

bool GameScreen::animating() const {
    const ScreenLayer* layers[] = {touchPad_.get(), keyboard_.get(), overlay_.get(), menu_.get()};
    for (const ScreenLayer* layer : layers)
        if (layer && layer->animating()) return true;
    return false;
}

void GameScreen::noteSwap(double swapTime) {
    if (view_) view_->displayTick(swapTime);
}

}  // namespace vantile::session
