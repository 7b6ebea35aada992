/*
 * Builds the pages for browsing the library, namely the home screen of systems, the games of one
 * shelf and the playlists, and registers a maker for each with the root view. The makers hold one
 * Shared object between them, so the pages read the same shelf cache and the home screen keeps its
 * state when its page is rebuilt. A page passes menu commands to its model and draws from that
 * model in each frame. Taps and arrow presses found while drawing are put off with later(), so
 * that the model does not change halfway through a frame.
 */
#include "app/shell/ui/BrowsingPages.hpp"

#include "app/screens/AppModelHost.hpp"
#include "app/screens/EmptyLibrary.hpp"
#include "app/screens/Backdrop.hpp"
#include "app/screens/GamesScreenModel.hpp"
#include "app/screens/PlaylistsScreenModel.hpp"
#include "app/screens/ShelfQueries.hpp"
#include "app/screens/ShelfFacts.hpp"
#include "app/screens/SystemsScreen.hpp"
#include "app/screens/ui/GamesScreenView.hpp"
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/shell/GridArt.hpp"
#include "app/shell/ListMoves.hpp"
#include "app/screens/ui/PlaylistsScreenView.hpp"
#include "app/shell/Logos.hpp"
#include "app/library/BoxArt.hpp"
#include "app/library/SystemArt.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/Parts.hpp"
#include "app/shell/ui/ScreensCanvas.hpp"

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
    // Both references are kept for the life of this object, so the host and its app model must
    // outlive it.
    explicit AppHomeHost(screens::AppModelHost& host) : host_(host), app_(host.app()) {}

    std::vector<Shelf> shelves() const override { return host_.shelves().shelves(); }
    // Theme, selected shelf and column count are read from and written to the app model directly.
    // No copy is kept here that could fall out of step with it.
    SystemTheme theme() const override { return app_.systemTheme(); }
    void setTheme(SystemTheme theme) override { app_.systemTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return app_.selectedShelfID(); }
    void setSelectedShelfID(std::optional<std::string> id) override { app_.selectedShelfID = std::move(id); }
    int gridColumns() const override { return app_.systemGridColumns; }
    void setGridColumns(int columns) override { app_.systemGridColumns = columns; }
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
    // Called in each frame of the home page, so the unchanged case has to be cheap: it compares
    // one number and returns.
    void revise(screens::AppModelHost& host) {
        uint64_t revision = host.shelves().revision();
        // revision_ starts empty and not at 0, so the first call builds the map even if the
        // library's first revision is 0.
        if (revision_ == revision) return;
        revision_ = revision;
        std::map<std::string, library::Game> chosen;
        for (const auto& shelf : host.shelves().shelves()) {
            // Shelves such as favourites have no system. A single game's shelf does carry one, so
            // it needs its own check, or it would be handled like the shelf of its system.
            if (!shelf.system || shelf.game) continue;
            auto games = host.library().games(*shelf.system);
            auto game = library::showcaseGame(*shelf.system, games);
            // Without a showcase game the first game with a canonical name stands in. If there is
            // none either, the system gets no entry and its showcase picture is null.
            if (!game)
                for (const auto& g : games)
                    if (g.canonical) {
                        game = g;
                        break;
                    }
            if (game) chosen.emplace(shelf.system->id, *game);
        }
        // The map is built before the lock is taken, so a pool thread in of() waits for no more
        // than this move, not for the walk through the library.
        std::lock_guard lock(lock_);
        games_ = std::move(chosen);
    }
    // Returns a copy, so the caller can load a picture from it after the lock is released, even if
    // revise replaces the map meanwhile.
    std::optional<library::Game> of(const library::GameSystem& system) const {
        std::lock_guard lock(lock_);
        auto it = games_.find(system.id);
        return it == games_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    // Not covered by the lock: only revise touches it, and that stays on the main thread.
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
    // The function owns a share of the games, so a picture task that still holds a copy of these
    // sources can run after Shared has gone. The lock is held for the lookup alone and not while
    // the picture loads.
    sources.showcase = [showcase](const library::GameSystem& system) -> library::PicturePtr {
        auto game = showcase->of(system);
        return game ? library::BoxArt::shared().image(*game, library::ArtKind::snap) : nullptr;
    };
    sources.picturesOff = [] { return !library::BoxArt::shared().hasServer(); };
    return sources;
}

// What the browsing pages have in common. Its members hold references to one another and its
// callbacks capture this, so it must stay at one address; it is created once through make_shared
// and never copied or moved.
struct Shared {
    explicit Shared(AppModel& app, std::optional<screens::PictureSources> pictures)
        : host(app),
          home(host),
          facts({[this](const Shelf& shelf) { return host.shelves().count(shelf); },
                 [this](const std::string& id) {
                     // The library's cover choice for the special shelves.
                     if (id == "all" || id == "favorites" || id == "lastplayed" || id == "playlists")
                         return library::covers(host.library(), id);
                     // Other ids are looked up among the current shelves, and the first six games
                     // serve as covers: a shelf of 40 gives 6, a shelf of 4 gives 4. An id that
                     // matches no shelf gives an empty list.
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
        // The view works with screens::Rect and knows nothing of the shell's drawing, so these
        // callbacks convert the rectangle and pass the picture on to lookImage.
        systemsView.setPictures(sources, [](ImDrawList* dl, const library::PicturePtr& picture, const screens::Rect& r,
                                            bool fill) {
            lookImage(dl, picture, Rect{float(r.x), float(r.y), float(r.width), float(r.height)}, fill);
        });
        systemsView.setFonts([](float size, Weight weight) { return Fonts::face(style(size, weight), size); });
        systemsView.setRoundedPictures([](ImDrawList* dl, const library::PicturePtr& picture, const screens::Rect& r,
                                          bool fill, double radius, int corners) {
            lookImage(dl, picture, Rect{float(r.x), float(r.y), float(r.width), float(r.height)}, fill, float(radius),
                      corners);
        });
    }

    // Members are initialised in the order they are declared here, whatever the constructor's list
    // says. host comes first because home and the callbacks use it, showcase must precede the
    // sources that capture it, and systemsView comes last because it takes most of the others.
    screens::AppModelHost host;
    AppHomeHost home;
    screens::ShelfFacts facts;
    // Made even when the caller brings its own pictures, because the home page revises it in each
    // frame regardless.
    std::shared_ptr<ShowcaseGames> showcase = std::make_shared<ShowcaseGames>();
    screens::PictureSources sources;
    screens::Backdrop backdrop;
    // The home screen outlives its pages: a theme change rebuilds the page (a new look)
    // and the toast naming the theme must survive that.
    screens::SystemsScreen systems;
    screens::SystemsScreenView systemsView;
};

// The home screen's page. It only borrows the screen and its view from Shared and owns nothing but
// the help layer and its subscription, so it can be thrown away and rebuilt without losing the
// position or a toast.
class SystemsPage final : public Page {
public:
    SystemsPage(AppModel& app, Shared& shared)
        : app_(app), shared_(shared), screen_(shared.systems), view_(shared.systemsView) {
        screen_.show();
        // The games screen may have stepped to another shelf meanwhile.
        if (auto saved = app.selectedShelfID(); saved && saved != screen_.position()) screen_.setPosition(saved);
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) {
            if (help_) return;  // the help page has the controller
            // An empty library's confirm chooses the pill with the ring, Left and Right
            // move the ring; theme and settings still work.
            if (shared_.home.shelves().empty()) {
                // The index of the last pill, used as the upper bound for the ring.
                const int last = int(std::size(screens::EmptyLibrary::kPills)) - 1;
                if (c == MenuCommand::left || c == MenuCommand::right) {
                    // The ring stops at the ends and does not wrap: Left on pill 0 gives -1, which
                    // is clamped back to 0. The return keeps the press from also reaching the home
                    // screen.
                    view_.emptyFocus = std::clamp(view_.emptyFocus + (c == MenuCommand::left ? -1 : 1), 0, last);
                    return;
                }
                if (c == MenuCommand::confirm) {
                    // Clamped once more because emptyFocus is a public field of the view, and it
                    // indexes the array here.
                    auto action = screens::EmptyLibrary::kPills[std::clamp(view_.emptyFocus, 0, last)].action;
                    if (action == screens::EmptyLibrary::Action::lookAgain)
                        app_.library().rescan();
                    else
                        later([this] { openHelp(); });
                    return;
                }
            }
            screen_.hear(c);
        });
    }

    // The facts and showcase games are brought up to the library's revision first, then the screen
    // is refreshed and drawn, so the frame does not mix old covers with new shelves.
    void draw(const PageFrame& f) override {
        shared_.facts.revise(shared_.host.shelves().revision());
        shared_.showcase->revise(shared_.host);
        screen_.refresh();
        // The view outlives this page, so its callback is bound again in each frame to the page
        // that is drawing now; otherwise it could still point at an earlier page.
        view_.onHelp = [this] { later([this] { openHelp(); }); };
        // The pointer is ignored while help or a dialog lies on top. The flag keeps the hover test
        // true while a mouse button holds an item, which would otherwise cut a press short.
        view_.pointerInput =
            !help_ && !app_.dialog() && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        view_.draw(f.width, f.height);
        // Cards, plates, arrows and hints take taps; where they overlap the front one wins.
        if (!help_) {
            const auto& taps = view_.taps();
            // Walked from the back because the view lists what it draws last at the end, and the
            // target registered first gets the tap.
            for (auto it = taps.rbegin(); it != taps.rend(); ++it) {
                const auto& t = *it;
                if (tapTarget(t.name(), Rect{float(t.area.x), float(t.area.y), float(t.area.width),
                                             float(t.area.height)})) {
                    // Copied, as the action runs later and the view may have rebuilt its list of
                    // taps by then.
                    auto tap = t;
                    // Read now and not in the deferred action, when another click may have changed
                    // it. ImGui keeps this count after the button is released, and a third quick
                    // click also passes the test.
                    bool second = ImGui::GetIO().MouseClickedLastCount[0] >= 2;  // of a double-click
                    later([this, tap, second] { view_.tap(tap, second); });
                }
            }
        }
    }
    void drawOverlays(const PageFrame& f) override {
        if (help_) help_->draw(f);
    }

private:
    void openHelp() {
        // Closing the layer empties help_, and that alone gives commands and taps back to the
        // page.
        help_ = std::make_unique<AddGamesLayer>(app_, [this] { help_.reset(); });
    }

    AppModel& app_;
    Shared& shared_;
    screens::SystemsScreen& screen_;
    screens::SystemsScreenView& view_;
    std::unique_ptr<AddGamesLayer> help_;
    // Declared last and so destroyed first, while the members its callback uses still exist.
    session::MenuInput::Subscription subscription_;
};

// The games screen: the bars around the layout view of the shelf's games.
class GamesPage final : public Page {
public:
    // The grid art is passed as a function and not as a value, so a setting changed while the page
    // is open is picked up.
    GamesPage(AppModel& app, Shared& shared, const Shelf& shelf)
        : app_(app), shared_(shared), model_(shared.host, shelf),
          view_(model_, screens::appPictures(), screens::appInfoSource(), drawing(),
                [&app] { return GridArts::current(app.defaults()); }) {
        // The model appears before the subscription exists, so no command can reach it earlier.
        model_.appear();
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) { model_.hear(c); });
    }

    void draw(const PageFrame& f) override {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::background()));
        double now = shared_.host.now();
        float top = kTopBarHeight, bottom = f.height - kBottomBarHeight;
        // The games get the space between the bars. The toast is drawn after both bars and over
        // the full window, so it lies on top of everything else on the page.
        view_.draw(dl, ImVec2(0, top), ImVec2(f.width, bottom), f.upright, now);
        shelfBar(f.width, model_.games().size());
        bottomBar(model_.hints(), model_.barNote(), bottom, f.width, f.upright);
        view_.drawToast(dl, ImVec2(0, 0), ImVec2(f.width, f.height), now);
    }

private:
    // Static because it runs in the constructor's initialiser list, before the page is complete,
    // and needs nothing from it. The view gives two corners where lookImage wants a position and
    // size: (10, 20) and (110, 80) become x 10, y 20, width 100, height 60.
    static screens::ui::GamesDrawing drawing() {
        screens::ui::GamesDrawing d;
        d.picture = [](ImDrawList* dl, const library::PicturePtr& p, ImVec2 a, ImVec2 b, bool fill) {
            lookImage(dl, p, Rect{a.x, a.y, b.x - a.x, b.y - a.y}, fill);
        };
        d.roundedPicture = [](ImDrawList* dl, const library::PicturePtr& p, ImVec2 a, ImVec2 b, bool fill, float radius,
                              ImDrawFlags corners) {
            lookImage(dl, p, Rect{a.x, a.y, b.x - a.x, b.y - a.y}, fill, radius, corners);
        };
        d.font = [](float size, bool semibold) {
            return Fonts::face(style(size, semibold ? Weight::semibold : Weight::regular), size);
        };
        d.later = [](std::function<void()> action) { later(std::move(action)); };
        return d;
    }

    // ‹ name or logo › and the count of games.
    void shelfBar(float width, size_t count) {
        const Shelf& shelf = model_.shelf();
        // Null both for a shelf without a logo key, such as a single game or a playlist with a
        // UUID, and for a key whose image is not there. The name is written out in either case.
        library::PicturePtr logo = shelf.logoID() ? Logos::image(*shelf.logoID()) : nullptr;
        TextStyle name = style(18, Weight::semibold), small = style(14);
        std::string countText = screens::gameCountText(count);
        float nameW = logo ? 0 : textWidth(shelf.name, name);
        // The width the left group needs, worked out before topBar runs: an arrow of 36 on each
        // side, a gap of 8 and the count. With a logo 120 is set aside for it, which makes 200
        // plus the count's width.
        float left = 36 + (logo ? 120 : nameW) + 36 + 8 + textWidth(countText, small);
        topBar(app_.status(), width, left, [&](ImDrawList* dl, float x, float midY) {
            // Deferred because shelf is a reference into the model and the rest of the bar is
            // still to be drawn from it.
            if (shelfArrow("previous shelf", x, midY - 20, "\u2039")) later([this] { model_.step(-1); });
            x += 36;
            if (logo)
                x += logoChip(dl, logo, x, midY);
            else
                x += text(dl, x, midY - measure().lineHeight(name) / 2, shelf.name, name, Palette::text());
            if (shelfArrow("next shelf", x, midY - 20, "\u203A")) later([this] { model_.step(+1); });
            x += 36 + 8;
            text(dl, x, midY - measure().lineHeight(small) / 2, countText, small, Palette::secondary());
        });
    }

    AppModel& app_;
    Shared& shared_;
    // Must stay ahead of view_, which is constructed with a reference to it.
    screens::GamesScreenModel model_;
    screens::ui::GamesScreenView view_;
    session::MenuInput::Subscription subscription_;
};

// The playlists screen: the shelf arrows and the count in the top bar, the list of
// playlists with their tiles, the hints and the note below.
class PlaylistsPage final : public Page {
public:
    PlaylistsPage(AppModel& app, Shared& shared) : app_(app), model_(shared.host), view_(model_) {
        subscription_ = app.menuInput().onMenuCommand([this](MenuCommand c) { model_.hear(c); });
    }

    void draw(const PageFrame& f) override {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(f.width, f.height), colour(Palette::panel()));
        TextStyle countStyle = style(14);
        std::string count = model_.countText();
        auto logo = Logos::image("playlists");
        // Without its logo the shelf is named in words, as the games shelves are.
        TextStyle name = style(18, Weight::semibold);
        const char* title = "Playlists";
        // Measured from the logo's own size, or from the title when there is no logo, so that the
        // width given to topBar matches what is drawn.
        float chipW = logo ? logoChipSize(float(logo->width), float(logo->height)).width : textWidth(title, name);
        float leftW = 36 + chipW + 36 + 8 + textWidth(count, countStyle);
        topBar(app_.status(), f.width, leftW, [&](ImDrawList* d, float x, float midY) {
            if (shelfArrow("playlists-previous", x, midY - 20, "\u2039")) later([this] { model_.step(-1); });
            x += 36;
            if (logo)
                x += logoChip(d, logo, x, midY);
            else
                x += text(d, x, midY - measure().lineHeight(name) / 2, title, name, Palette::text());
            if (shelfArrow("playlists-next", x, midY - 20, "\u203A")) later([this] { model_.step(+1); });
            x += 36 + 8;
            text(d, x, midY - measure().lineHeight(countStyle) / 2, count, countStyle, Palette::secondary());
        });

        float top = kTopBarHeight, height = f.height - top - kBottomBarHeight;
        // Set again in each frame because the window's height can change, and with it the number
        // of rows a page step should cover.
        model_.setPageRows(pageRows(height, screens::ui::PlaylistsScreenView::kRowHeight));
        int selected = model_.selection();
        // A controller has no other way to the rows below the fold: the selected row
        // comes into view when the selection moves.
        std::optional<std::pair<float, float>> reveal;
        // Revealed only in the frame where the selection has changed. Doing it in each frame would
        // pull the list back to the selected row whenever the user scrolled away with the pointer.
        if (selected != shownSelection_) {
            // The row's offset within the content and its height: row 3 starts at three row
            // heights.
            reveal = std::make_pair(selected * screens::ui::PlaylistsScreenView::kRowHeight,
                                    screens::ui::PlaylistsScreenView::kRowHeight);
            shownSelection_ = selected;
        }
        // contentTop moves with the scrolling, while top and height describe the fixed window the
        // rows are seen through; the view needs both.
        scrollArea("playlists", Rect{0, top, f.width, height}, view_.contentHeight(), scroll_, [&](float contentTop) {
            view_.draw(canvas_, 0, f.width, contentTop, top, height, [](std::function<void()> a) { later(std::move(a)); });
        }, reveal, true);
        bottomBar(model_.hints(), model_.note(), f.height - kBottomBarHeight, f.width, f.upright);
    }

private:
    AppModel& app_;
    screens::PlaylistsScreenModel model_;
    screens::ui::PlaylistsScreenView view_;
    ScreensCanvas canvas_;
    ScrollModel scroll_;
    // Starts at the first row, which is in view anyway, so a page opened with another row selected
    // scrolls to it in its first frame.
    int shownSelection_ = 0;
    session::MenuInput::Subscription subscription_;
};

}  // namespace

// An empty pictures means the app's own stores; a caller that passes sources replaces them for the
// home screen, while the games page keeps using screens::appPictures(). The app model must outlive
// the makers, as Shared keeps references into it.
void addBrowsingPages(RootView& root, AppModel& app, std::optional<screens::PictureSources> pictures) {
    // Each maker captures a share, so this object lives as long as the root view keeps any of
    // them. The pages themselves get a plain reference and must not outlast the makers.
    auto shared = std::make_shared<Shared>(app, std::move(pictures));
    root.setPageMaker(Screen::Kind::systems, [shared](AppModel& a, const Screen&) -> std::unique_ptr<Page> {
        return std::make_unique<SystemsPage>(a, *shared);
    });
    // The one maker that reads its screen argument: the shelf to open travels inside the Screen.
    root.setPageMaker(Screen::Kind::games, [shared](AppModel& a, const Screen& s) -> std::unique_ptr<Page> {
        return std::make_unique<GamesPage>(a, *shared, s.shelf);
    });
    root.setPageMaker(Screen::Kind::playlists, [shared](AppModel& a, const Screen&) -> std::unique_ptr<Page> {
        return std::make_unique<PlaylistsPage>(a, *shared);
    });
}

}  // namespace vantile::shell::ui
