#include "app/shell/ui/BrowsingPages.hpp"

#include "app/screens/AppModelHost.hpp"
#include "app/screens/Backdrop.hpp"
#include "app/screens/GamesScreenModel.hpp"
#include "app/screens/PlaylistsScreenModel.hpp"
#include "app/screens/ShelfQueries.hpp"
#include "app/screens/ShelfFacts.hpp"
#include "app/screens/SystemsScreen.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/library/BoxArt.hpp"
#include "app/library/SystemArt.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/Parts.hpp"

#include <imgui.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace vantile::shell::ui {

namespace {

using session::MenuCommand;

// The home screen's view of the app model, through the screens' shared host so that
// both read the same shelf cache.
class AppHomeHost final : public screens::HomeHost {
public:
    explicit AppHomeHost(screens::AppModelHost& host) : host_(host), app_(host.app()) {}

    std::vector<Shelf> shelves() const override { return host_.shelves().shelves(); }
    SystemTheme theme() const override { return app_.systemTheme(); }
    void setTheme(SystemTheme theme) override { app_.systemTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return app_.selectedShelfID(); }
    void setSelectedShelfID(std::optional<std::string> id) override { app_.selectedShelfID = std::move(id); }
    int gridColumns() const override { return app_.systemGridColumns; }
    void push(Screen screen) override { app_.push(std::move(screen)); }
    void launch(const library::Game& game) override { app_.launch(game); }
    bool scanning() const override { return app_.library().scanning(); }
    std::string status() const override { return app_.status(); }
    std::string documentsFolder() const override { return app_.environment().documents.string(); }
    void rescan() override { app_.library().rescan(); }

private:
    screens::AppModelHost& host_;
    AppModel& app_;
};

// The showcase game of each system, chosen on the main thread once per library
// revision, so that the picture work on the pool never reads the library itself.
class ShowcaseGames {
public:
    void revise(screens::AppModelHost& host) {
        uint64_t revision = host.shelves().revision();
        if (revision_ == revision) return;
        revision_ = revision;
        std::map<std::string, library::Game> chosen;
        for (const auto& shelf : host.shelves().shelves()) {
            if (!shelf.system || shelf.game) continue;
            auto games = host.library().games(*shelf.system);
            auto game = library::showcaseGame(*shelf.system, games);
            if (!game)
                for (const auto& g : games)
                    if (g.canonical) {
                        game = g;
                        break;
                    }
            if (game) chosen.emplace(shelf.system->id, *game);
        }
        std::lock_guard lock(lock_);
        games_ = std::move(chosen);
    }
    std::optional<library::Game> of(const library::GameSystem& system) const {
        std::lock_guard lock(lock_);
        auto it = games_.find(system.id);
        return it == games_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::optional<uint64_t> revision_;
    mutable std::mutex lock_;
    std::map<std::string, library::Game> games_;
};

// The app's picture services for the home screen: the shared thumbnail and system
// picture stores (both block; the pictures' tasks call them on the pool).
screens::PictureSources appPictureSources(std::shared_ptr<ShowcaseGames> showcase) {
    screens::PictureSources sources;
    sources.boxArt = [](const library::Game& game, library::ArtKind kind) {
        return library::BoxArt::shared().image(game, kind);
    };
    sources.systemArt = [](const library::GameSystem& system, library::SystemArtKind kind) {
        return library::SystemArt::shared().picture(system, kind);
    };
    sources.showcase = [showcase](const library::GameSystem& system) -> library::PicturePtr {
        auto game = showcase->of(system);
        return game ? library::BoxArt::shared().image(*game, library::ArtKind::snap) : nullptr;
    };
    return sources;
}

struct Shared {
    explicit Shared(AppModel& app, std::optional<screens::PictureSources> pictures)
        : host(app),
          home(host),
          facts({[this](const Shelf& shelf) { return host.shelves().count(shelf); },
                 [this](const std::string& id) {
                     // The library's cover choice for the special shelves.
                     if (id == "all" || id == "favorites" || id == "lastplayed" || id == "playlists")
                         return library::covers(host.library(), id);
                     for (const auto& shelf : host.shelves().shelves())
                         if (shelf.id == id) {
                             auto games = host.shelves().games(shelf);
                             if (games.size() > 6) games.resize(6);
                             return games;
                         }
                     return std::vector<library::Game>{};
                 }}),
          sources(pictures ? *pictures : appPictureSources(showcase)),
          backdrop(sources, [this] { return host.now(); }),
          systems(home),
          systemsView(systems, home, facts, backdrop, [this] { return host.now(); }) {
        systemsView.setPictures(sources, [](ImDrawList* dl, const library::PicturePtr& picture, const screens::Rect& r,
                                            bool fill) {
            lookImage(dl, picture, Rect{float(r.x), float(r.y), float(r.width), float(r.height)}, fill);
        });
    }

    screens::AppModelHost host;
    AppHomeHost home;
    screens::ShelfFacts facts;
    std::shared_ptr<ShowcaseGames> showcase = std::make_shared<ShowcaseGames>();
    screens::PictureSources sources;
    screens::Backdrop backdrop;
    // The home screen outlives its pages: a theme change rebuilds the page (a new look)
    // and the toast naming the theme must survive that.
    screens::SystemsScreen systems;
    screens::SystemsScreenView systemsView;
};

class SystemsPage final : public Page {
public:
    SystemsPage(AppModel& app, Shared& shared)
        : app_(app), shared_(shared), screen_(shared.systems), view_(shared.systemsView) {
        screen_.show();
        // The games screen may have stepped to another shelf meanwhile.
        if (auto saved = app.selectedShelfID(); saved && saved != screen_.position()) screen_.setPosition(saved);
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) {
            if (help_) return;  // the help page has the controller
            // An empty library's confirm opens the help; theme and settings still work.
            if (c == MenuCommand::confirm && shared_.home.shelves().empty()) {
                later([this] { openHelp(); });
                return;
            }
            screen_.hear(c);
        });
    }

    void draw(const PageFrame& f) override {
        shared_.facts.revise(shared_.host.shelves().revision());
        shared_.showcase->revise(shared_.host);
        screen_.refresh();
        view_.onHelp = [this] { later([this] { openHelp(); }); };
        view_.pointerInput =
            !help_ && !app_.dialog() && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        view_.draw(f.width, f.height);
        // Cards, plates, arrows and hints take taps; where they overlap the front one wins.
        if (!help_) {
            const auto& taps = view_.taps();
            for (auto it = taps.rbegin(); it != taps.rend(); ++it) {
                const auto& t = *it;
                if (tapTarget(t.name(), Rect{float(t.area.x), float(t.area.y), float(t.area.width),
                                             float(t.area.height)})) {
                    auto tap = t;
                    later([this, tap] { view_.tap(tap); });
                }
            }
        }
    }
    void drawOverlays(const PageFrame& f) override {
        if (help_) help_->draw(f);
    }

private:
    void openHelp() {
        help_ = std::make_unique<AddGamesLayer>(app_, [this] { help_.reset(); });
    }

    AppModel& app_;
    Shared& shared_;
    screens::SystemsScreen& screen_;
    screens::SystemsScreenView& view_;
    std::unique_ptr<AddGamesLayer> help_;
    session::MenuInput::Subscription subscription_;
};

constexpr float kRowHeight = 40;

// Keeps row `selected` of `count` inside the list's height.
float listScroll(int selected, int count, float height) {
    float top = (selected + 1) * kRowHeight - height + kRowHeight / 2;
    float most = std::max(0.0f, count * kRowHeight - height);
    return std::clamp(top, 0.0f, most);
}

void drawRow(ImDrawList* dl, float y, float width, const std::string& name, const std::string& detail, bool selected) {
    if (selected)
        dl->AddRectFilled(ImVec2(12, y + 2), ImVec2(width - 12, y + kRowHeight - 2), colour(Palette::highlight()), 8);
    TextStyle st = style(17, selected ? Weight::semibold : Weight::regular);
    text(dl, 28, y + (kRowHeight - 17) / 2 - 2, name, st, selected ? Palette::accent() : Palette::text());
    if (!detail.empty()) {
        TextStyle ds = style(13);
        text(dl, width - 28 - textWidth(detail, ds), y + (kRowHeight - 13) / 2 - 2, detail, ds, Palette::secondary());
    }
}

// The games screen as a list. The grid, carousel and cover-flow layouts draw this list
// too until their own views exist.
class GamesPage final : public Page {
public:
    GamesPage(AppModel& app, Shared& shared, const Shelf& shelf) : app_(app), model_(shared.host, shelf) {
        model_.appear();
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) { model_.hear(c); });
    }

    void draw(const PageFrame& f) override {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
        topBarTitle(model_.shelf().name, f.width, app_.status());
        const auto& games = model_.games();
        float top = kTopBarHeight + 6, height = f.height - top - kBottomBarHeight - 6;
        if (games.empty()) {
            TextStyle st = style(16);
            std::string empty = model_.emptyText();
            text(dl, (f.width - textWidth(empty, st)) / 2, top + height / 2 - 8, empty, st, Palette::secondary());
        } else {
            const library::Game* current = model_.current();
            int selected = 0;
            for (size_t i = 0; i < games.size(); ++i)
                if (current && games[i].id == current->id) selected = int(i);
            float scroll = listScroll(selected, int(games.size()), height);
            dl->PushClipRect(ImVec2(0, top), ImVec2(f.width, top + height), true);
            for (size_t i = 0; i < games.size(); ++i) {
                float y = top + i * kRowHeight - scroll;
                if (y + kRowHeight < top || y > top + height) continue;
                const auto& g = games[i];
                std::string detail;
                if (model_.mixed())
                    if (const auto* system = library::GameSystem::named(g.systemID)) detail = system->shortName;
                if (tapTarget("game" + std::to_string(i), Rect{0, y, f.width, kRowHeight})) {
                    library::Game tapped = g;
                    later([this, tapped] { model_.tap(tapped); });
                }
                drawRow(dl, y, f.width, screens::displayTitle(g), detail, int(i) == selected);
            }
            dl->PopClipRect();
        }
        bottomBar(model_.hints(), model_.barNote(), f.height - kBottomBarHeight, f.width, f.upright);
    }

private:
    AppModel& app_;
    screens::GamesScreenModel model_;
    session::MenuInput::Subscription subscription_;
};

class PlaylistsPage final : public Page {
public:
    PlaylistsPage(AppModel& app, Shared& shared) : app_(app), model_(shared.host) {
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) { model_.hear(c); });
    }

    void draw(const PageFrame& f) override {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
        topBarTitle("Playlists", f.width, app_.status());
        const auto& lists = model_.playlists();
        float top = kTopBarHeight + 6, height = f.height - top - kBottomBarHeight - 6;
        int selected = model_.selection();
        float scroll = listScroll(selected, int(lists.size()), height);
        dl->PushClipRect(ImVec2(0, top), ImVec2(f.width, top + height), true);
        for (size_t i = 0; i < lists.size(); ++i) {
            float y = top + i * kRowHeight - scroll;
            if (y + kRowHeight < top || y > top + height) continue;
            if (tapTarget("playlist" + std::to_string(i), Rect{0, y, f.width, kRowHeight}))
                later([this, i] {
                    model_.setSelection(int(i));
                    if (i < model_.playlists().size()) model_.open(model_.playlists()[i]);
                });
            drawRow(dl, y, f.width, lists[i].name, screens::gameCountText(model_.games(lists[i]).size()),
                    int(i) == selected);
        }
        dl->PopClipRect();
        std::string note = model_.note();
        bottomBar(model_.hints(), note.empty() ? model_.countText() : note, f.height - kBottomBarHeight,
                  f.width, f.upright);
    }

private:
    AppModel& app_;
    screens::PlaylistsScreenModel model_;
    session::MenuInput::Subscription subscription_;
};

}  // namespace

void addBrowsingPages(RootView& root, AppModel& app, std::optional<screens::PictureSources> pictures) {
    auto shared = std::make_shared<Shared>(app, std::move(pictures));
    root.setPageMaker(Screen::Kind::systems, [shared](AppModel& a, const Screen&) -> std::unique_ptr<Page> {
        return std::make_unique<SystemsPage>(a, *shared);
    });
    root.setPageMaker(Screen::Kind::games, [shared](AppModel& a, const Screen& s) -> std::unique_ptr<Page> {
        return std::make_unique<GamesPage>(a, *shared, s.shelf);
    });
    root.setPageMaker(Screen::Kind::playlists, [shared](AppModel& a, const Screen&) -> std::unique_ptr<Page> {
        return std::make_unique<PlaylistsPage>(a, *shared);
    });
}

}  // namespace vantile::shell::ui
