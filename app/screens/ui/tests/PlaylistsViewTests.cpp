// The playlists list without a window: which rows are built for a scroll position,
// the tiles of each row and their pictures, and what taps and long presses do.
#include "app/screens/ui/PlaylistsScreenView.hpp"

#include "../../tests/FakeHost.hpp"
#include "../../tests/SlowServices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantile::screens::ui {
namespace {

using testing::FakeHost;
using testing::game;
using testing::nameOf;
using testing::SlowPictures;

// Records the texts and pictures drawn, and answers touches the test sets up.
struct RecordingCanvas final : Canvas {
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, Box>> pictures;  // picture name, frame
    std::map<std::string, Touch> touches;

    void fill(const Box&, uint32_t, float) override {}
    float text(float, float, std::string_view s, float size, shell::Weight, uint32_t) override {
        texts.emplace_back(s);
        return float(s.size()) * size / 2;
    }
    float textWidth(std::string_view s, float size, shell::Weight) override { return float(s.size()) * size / 2; }
    void picture(const library::PicturePtr& p, const Box& frame, float) override {
        pictures.emplace_back(nameOf(p), frame);
    }
    Touch touch(const std::string& id, const Box&) override {
        auto it = touches.find(id);
        return it == touches.end() ? Touch::none : it->second;
    }
    void clear() {
        texts.clear();
        pictures.clear();
    }
    bool drew(const std::string& s) const { return std::find(texts.begin(), texts.end(), s) != texts.end(); }
};

struct Loop {
    shell::WorkPool pool{2};
    platform::Executor main;
    void settle() {
        pool.waitIdle();
        main.drain();
    }
};

TEST(PlaylistsView, RowsInViewFromTheScrollOffset) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float offset, height;
        int rows, first, end;
    };
    const Row rows[] = {
        {0, 300, 3, 0, 3},        // all fit
        {0, 128, 100, 0, 2},      // exactly two rows high
        {1, 128, 100, 0, 3},      // a sliver of the third
        {100, 128, 100, 1, 4},    // scrolled into the second row
        {-40, 128, 100, 0, 2},    // pulled past the top
        {6400, 300, 100, 100, 100},  // past the end
        {0, 0, 10, 0, 0},         // no height
        {nan, 300, 10, 0, 0},
        {0, nan, 10, 0, 0},
        {0, 300, 0, 0, 0},
    };
    for (const auto& r : rows) {
        auto [first, end] = PlaylistsScreenView::rowsInView(r.offset, r.height, r.rows);
        EXPECT_EQ(first, r.first) << r.offset << " " << r.height;
        EXPECT_EQ(end, r.end) << r.offset << " " << r.height;
    }
}

// Thirty playlists: only the rows in view are drawn and only their tiles load; a row
// shows at most five tiles, in playlist order, and a game gone from the library is
// neither counted nor tiled.
TEST(PlaylistsView, OnlyRowsInViewAndFiveTilesEach) {
    std::vector<library::Game> games;
    for (char c = 'A'; c <= 'G'; ++c) games.push_back(game("nes", std::string(1, c)));
    FakeHost host(games);
    auto& lib = host.library();
    auto seven = lib.createPlaylist("Aaa Seven", std::nullopt);
    ASSERT_TRUE(seven);
    for (const auto& g : games) lib.addToPlaylist(seven->id, g);
    auto ghost = lib.createPlaylist("Aab Ghost", std::nullopt);
    lib.addToPlaylist(ghost->id, game("nes", "Not There"));
    lib.addToPlaylist(ghost->id, games[2]);
    for (int i = 0; i < 28; ++i) lib.createPlaylist("List " + std::to_string(10 + i), std::nullopt);

    Loop loop;
    SlowPictures services;
    for (const auto& g : games) services.gate.open(g.id);
    PlaylistsScreenModel model(host);
    PlaylistsScreenView view(model, services, loop.pool, loop.main);
    EXPECT_EQ(view.rowCount(), 31);
    RecordingCanvas canvas;
    auto noLater = [](std::function<void()>) {};
    // A view of 200 points at the top: rows 0 to 3 (the fourth only just).
    view.draw(canvas, 0, 800, 44, 44, 200, noLater);
    EXPECT_TRUE(canvas.drew("New Playlist"));
    EXPECT_TRUE(canvas.drew("Aaa Seven"));
    EXPECT_TRUE(canvas.drew("7 games"));
    EXPECT_TRUE(canvas.drew("1 game")) << "the ghost's missing game is not counted";
    EXPECT_TRUE(canvas.drew("List 10"));
    EXPECT_FALSE(canvas.drew("List 11"));
    EXPECT_EQ(view.tileCount(), 6u) << "five tiles and one";
    loop.settle();
    canvas.clear();
    view.draw(canvas, 0, 800, 44, 44, 200, noLater);
    std::vector<std::string> drawn;
    for (const auto& [name, frame] : canvas.pictures) drawn.push_back(name);
    EXPECT_EQ(drawn, (std::vector<std::string>{"Named_Boxarts:nes/A.rom", "Named_Boxarts:nes/B.rom",
                                               "Named_Boxarts:nes/C.rom", "Named_Boxarts:nes/D.rom",
                                               "Named_Boxarts:nes/E.rom", "Named_Boxarts:nes/C.rom"}));
    // Tiles 36 × 48 points, 4 apart, ending 18 points before the right edge.
    ASSERT_EQ(canvas.pictures.size(), 6u);
    EXPECT_FLOAT_EQ(canvas.pictures[4].second.x + 36, 800 - 18);
    EXPECT_FLOAT_EQ(canvas.pictures[1].second.x - canvas.pictures[0].second.x, 40);
    EXPECT_FLOAT_EQ(canvas.pictures[0].second.h, 48);

    // Scrolled to the end: the first rows' tiles are gone (their loads stopped).
    canvas.clear();
    view.draw(canvas, 0, 800, 44 - (view.contentHeight() - 200), 44, 200, noLater);
    EXPECT_FALSE(canvas.drew("Aaa Seven"));
    EXPECT_TRUE(canvas.drew("List 37"));
    EXPECT_EQ(view.tileCount(), 0u);
}

// Game A's picture arriving after the tile moved on to game B never shows on B.
TEST(PlaylistsView, ALateTileAnswerNeverLandsOnTheNextGame) {
    auto a = game("nes", "A"), b = game("nes", "B");
    FakeHost host({a, b});
    auto rock = host.library().createPlaylist("Rock", a);
    ASSERT_TRUE(rock);
    Loop loop;
    SlowPictures services;
    PlaylistsScreenModel model(host);
    PlaylistsScreenView view(model, services, loop.pool, loop.main);
    RecordingCanvas canvas;
    auto noLater = [](std::function<void()>) {};
    view.draw(canvas, 0, 800, 0, 0, 600, noLater);
    services.gate.waitAsked(1);  // A's picture is on its way
    host.library().removeFromPlaylist(rock->id, a);
    host.library().addToPlaylist(rock->id, b);
    view.draw(canvas, 0, 800, 0, 0, 600, noLater);
    services.gate.open(a.id);
    services.gate.waitDone(a.id);
    loop.main.drain();
    ASSERT_NE(view.tile(rock->id, 0), nullptr);
    EXPECT_EQ(nameOf(view.tile(rock->id, 0)->image()), "(none)");
    canvas.clear();
    view.draw(canvas, 0, 800, 0, 0, 600, noLater);
    EXPECT_TRUE(canvas.pictures.empty()) << "only the plain fill until B's picture comes";
    services.gate.open(b.id);
    loop.settle();
    canvas.clear();
    view.draw(canvas, 0, 800, 0, 0, 600, noLater);
    ASSERT_EQ(canvas.pictures.size(), 1u);
    EXPECT_EQ(canvas.pictures[0].first, "Named_Boxarts:nes/B.rom");
    // The row follows the next change of the library too.
    host.library().addToPlaylist(rock->id, a);
    canvas.clear();
    view.draw(canvas, 0, 800, 0, 0, 600, noLater);
    EXPECT_TRUE(canvas.drew("2 games"));
    EXPECT_EQ(view.tileCount(), 2u);
}

// A name too long for its row ends in "…", cut between whole characters.
TEST(PlaylistsView, LongNamesEndInAnEllipsis) {
    FakeHost host({game("nes", "A")});
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "\u00E9";  // two bytes each
    host.library().createPlaylist(std::string(60, 'x'), std::nullopt);
    host.library().createPlaylist(accents, std::nullopt);
    Loop loop;
    SlowPictures services;
    PlaylistsScreenModel model(host);
    PlaylistsScreenView view(model, services, loop.pool, loop.main);
    RecordingCanvas canvas;
    // 400 points wide: 400 - 18 - 22 = 360 points of room, 8.5 per byte at 17 points.
    view.draw(canvas, 0, 400, 0, 0, 600, [](std::function<void()>) {});
    std::vector<std::string> cut;
    for (const auto& t : canvas.texts)
        if (t.size() > 3 && t.substr(t.size() - 3) == "\u2026") cut.push_back(t);
    ASSERT_EQ(cut.size(), 2u);
    for (const auto& t : cut) {
        EXPECT_LE(canvas.textWidth(t, 17, shell::Weight::medium), 360);
        EXPECT_GT(canvas.textWidth(t, 17, shell::Weight::medium), 340) << "cut no more than needed";
    }
    for (const auto& t : cut)
        if (t[0] != 'x') {
            EXPECT_EQ(t.size() % 2, 1u) << "whole two-byte characters and the three-byte ellipsis";
        }
}

// A tap on a row selects and opens it, a long press selects it and opens its options,
// a tap on the first row asks for a new playlist's name. Each acts after the frame.
TEST(PlaylistsView, TapsAndLongPresses) {
    FakeHost host({game("nes", "A")});
    auto arcade = host.library().createPlaylist("Arcade", std::nullopt);
    auto kids = host.library().createPlaylist("Kids", std::nullopt);
    Loop loop;
    SlowPictures services;
    PlaylistsScreenModel model(host);
    PlaylistsScreenView view(model, services, loop.pool, loop.main);
    struct Row {
        std::string target;
        Touch touch;
        int selection;
        std::optional<shell::Screen> pushed;
        std::string dialogTitle;
    };
    const Row rows[] = {
        {"playlist:" + kids->id, Touch::tap, 2, shell::Screen::games(shell::Shelf::forPlaylist(kids->id, "Kids")), ""},
        {"playlist:" + arcade->id, Touch::longPress, 1, std::nullopt, "Arcade"},
        {"new-playlist", Touch::tap, 0, std::nullopt, "New Playlist"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        host.stack = {shell::Screen::systems(), shell::Screen::playlists()};
        host.setDialog(std::nullopt);
        model.setSelection(0);
        RecordingCanvas canvas;
        canvas.touches[r.target] = r.touch;
        std::vector<std::function<void()>> queued;
        view.draw(canvas, 0, 800, 0, 0, 600, [&](std::function<void()> a) { queued.push_back(std::move(a)); });
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(host.stack.size(), 2u) << "nothing happens during the frame";
        queued[0]();
        EXPECT_EQ(model.selection(), r.selection);
        if (r.pushed) {
            ASSERT_EQ(host.stack.size(), 3u);
            EXPECT_EQ(host.stack.back(), *r.pushed);
        } else {
            EXPECT_EQ(host.stack.size(), 2u);
        }
        if (r.dialogTitle.empty()) {
            EXPECT_FALSE(host.dialog());
        } else {
            ASSERT_TRUE(host.dialog());
            const auto& d = host.dialog();
            std::string title = d->asChoices() ? d->asChoices()->title : d->asName() ? d->asName()->title : "";
            EXPECT_EQ(title, r.dialogTitle);
        }
    }
}

// The "New Playlist" row has no long-press action: a long press on it opens no name
// dialog (a tap does).
TEST(PlaylistsView, ALongPressOnTheNewPlaylistRowDoesNothing) {
    FakeHost host({game("nes", "A")});
    Loop loop;
    SlowPictures services;
    PlaylistsScreenModel model(host);
    PlaylistsScreenView view(model, services, loop.pool, loop.main);
    RecordingCanvas canvas;
    canvas.touches["new-playlist"] = Touch::longPress;
    std::vector<std::function<void()>> queued;
    view.draw(canvas, 0, 800, 0, 0, 600, [&](std::function<void()> a) { queued.push_back(std::move(a)); });
    for (auto& action : queued) action();
    EXPECT_TRUE(queued.empty());
    EXPECT_FALSE(host.dialog());
}

}  // namespace
}  // namespace vantile::screens::ui
