#pragma once
// The shell's pages: one object per screen shown, holding its view state, drawn each
// frame. The root view makes a new one whenever the page's identity changes.

#include "app/shell/AppModel.hpp"
#include "app/shell/FolderBrowser.hpp"
#include "app/shell/ui/UIKit.hpp"

#include <functional>
#include <memory>

namespace vantile::shell::ui {

struct PageFrame {
    float width = 0, height = 0;
    bool upright = false;
};

class Page {
public:
    virtual ~Page() = default;
    // Draws inside the page's layer (already begun, covering the window).
    virtual void draw(const PageFrame& frame) = 0;
    // Layers over the page (folder browser, login, help), drawn after the page.
    virtual void drawOverlays(const PageFrame&) {}
    // A text field of the page has the keyboard.
    virtual bool editing() const { return false; }
};

using PageMaker = std::function<std::unique_ptr<Page>(AppModel&, const Screen&)>;

// The pages of this shell; the browsing screens register their own makers.
std::unique_ptr<Page> makeSettingsPage(AppModel& app);
std::unique_ptr<Page> makeBIOSPage(AppModel& app);
std::unique_ptr<Page> makeCreditsPage(AppModel& app);
std::unique_ptr<Page> makeWizardPage(AppModel& app);
// Only the background (screens not built here yet).
std::unique_ptr<Page> makeBackgroundPage(AppModel& app);

// The folder browser as a layer; its answer goes to `done` (once).
class FolderBrowserLayer {
public:
    FolderBrowserLayer(AppModel& app, std::string title, std::filesystem::path start, FolderBrowser::Done done);
    void draw(const PageFrame& frame);
    FolderBrowser& browser() { return browser_; }

private:
    FolderBrowser browser_;
    ScrollModel scroll_;
    int shownSelection_ = -1;
    std::filesystem::path shownFolder_;
    session::MenuInput::Subscription subscription_;
};

// The help page on adding games, over whatever presents it; back or its hint close it.
class AddGamesLayer {
public:
    AddGamesLayer(AppModel& app, std::function<void()> onClose);
    void draw(const PageFrame& frame);

private:
    AppModel& app_;
    std::function<void()> onClose_;
    ScrollModel scroll_;
    session::MenuInput::Subscription subscription_;
};

}  // namespace vantile::shell::ui
