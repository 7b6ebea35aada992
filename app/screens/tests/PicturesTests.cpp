/*
 * Checks how game pictures are keyed, chosen and loaded, and that a slow answer cannot appear on
 * the wrong game. A PictureSlot starts its load on the pool and takes the result on the main
 * executor, which the test drains by hand. SlowPictures holds a request at a gate until the test
 * opens it by game id, so answers can be made to arrive in an awkward order. The remaining tests
 * cover placeholder words and column sizes.
 */
#include "app/screens/GameArt.hpp"

#include "Fixtures.hpp"
#include "SlowServices.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using library::Game;
using testing::game;
using testing::nameOf;
using testing::SlowPictures;

// A work pool and a main executor the test drains itself.
struct Loop {
    shell::WorkPool pool{2};
    platform::Executor main;
    void settle() {
        // Waiting for the pool before draining main ensures that finished loads have posted their
        // results.
        pool.waitIdle();
        main.drain();
    }
};

TEST(Pictures, KeysOfEachView) {
    // A key decides whether a view reloads, so it must change with whatever changes the picture
    // and with nothing else. The box-art key holds the id, the name to look up and the kind; the
    // canonical name replaces the title once it is known.
    Game g = game("nes", "Zelda");
    EXPECT_EQ(boxArtKey(g, ArtKind::box), "nes/Zelda.rom|Zelda|Named_Boxarts");
    g.canonical = "The Legend of Zelda (USA)";
    EXPECT_EQ(boxArtKey(g, ArtKind::snap), "nes/Zelda.rom|The Legend of Zelda (USA)|Named_Snaps");
    EXPECT_EQ(artKey(g, CoverArt::box3d), "nes/Zelda.rom3D boxes");
    EXPECT_EQ(artKey(g, CoverArt::snap), "nes/Zelda.romScreenshots");
    EXPECT_EQ(thumbKey(g), "nes/Zelda.rom");
    Game favourite = g;
    favourite.favorite = true;  // the same key: nothing reloads
    EXPECT_EQ(boxArtKey(favourite, ArtKind::box), boxArtKey(g, ArtKind::box));
}

// The information panel names the game beside its picture: its placeholder leaves the
// title out. With no thumbnail server set every placeholder says pictures are off.
TEST(Pictures, PlaceholderWords) {
    struct Case {
        bool beside, off;
        const char* title;
        const char* note;
    };
    // The first entry names Case so that the element type of the list can be deduced; the rest can
    // then be bare braces.
    for (Case c : {Case{false, false, "Zelda", ""}, {true, false, "", ""}, {false, true, "Zelda", kPicturesOffNote},
                   {true, true, "", kPicturesOffNote}}) {
        auto words = placeholderWords("Zelda", c.beside, c.off);
        EXPECT_EQ(words.title, c.title) << c.beside << c.off;
        EXPECT_EQ(words.note, c.note) << c.beside << c.off;
    }
    EXPECT_EQ(std::string(kPicturesOffNote), "Pictures are off until a thumbnail server is set");
}

TEST(Pictures, ThreeDBoxFallsBackToBoxArt) {
    SlowPictures services;
    Game a = game("nes", "A"), b = game("nes", "B");
    // A alone has a 3D box, so asking for B's has to fall back to the flat box art. Requests for
    // the box or the snap go straight to that kind, even for A.
    services.with3D = {a.id};
    // Both gates open first because loadArt is called directly on the test's thread, which would
    // otherwise wait at a gate that nobody else can open.
    services.gate.open(a.id);
    services.gate.open(b.id);
    struct Row {
        Game game;
        CoverArt art;
        std::string picture;
    };
    const Row rows[] = {
        {a, CoverArt::box3d, "3D:nes/A.rom"},
        {b, CoverArt::box3d, "Named_Boxarts:nes/B.rom"},
        {a, CoverArt::box, "Named_Boxarts:nes/A.rom"},
        {a, CoverArt::snap, "Named_Snaps:nes/A.rom"},
    };
    for (const auto& r : rows) EXPECT_EQ(nameOf(loadArt(services, r.game, r.art, {})), r.picture);
}

// Game A's picture arriving after B was selected never shows on B, in every view that
// loads a picture: the box-art view (which keeps A's picture until B's), the card,
// the cover and the playlist tile.
TEST(Pictures, ALateAnswerNeverLandsOnTheNextGame) {
    Game a = game("nes", "A"), b = game("nes", "B");
    // One row per view, with its own key, its loader and whether the old picture stays up during a
    // load. With keepOld false the slot is empty until the new answer arrives.
    struct Row {
        const char* view;
        std::function<std::string(const Game&)> key;
        std::function<PicturePtr(SlowPictures&, const Game&, std::stop_token)> load;
        bool keepOld;
    };
    const Row rows[] = {
        {"box art view", [](const Game& g) { return boxArtKey(g, ArtKind::box); },
         [](SlowPictures& s, const Game& g, std::stop_token t) { return s.boxArt(g, ArtKind::box, t); }, true},
        {"card", [](const Game& g) { return artKey(g, CoverArt::box3d); },
         [](SlowPictures& s, const Game& g, std::stop_token t) { return loadArt(s, g, CoverArt::box3d, t); }, false},
        {"cover", [](const Game& g) { return artKey(g, CoverArt::snap); },
         [](SlowPictures& s, const Game& g, std::stop_token t) { return loadArt(s, g, CoverArt::snap, t); }, false},
        {"playlist tile", [](const Game& g) { return thumbKey(g); },
         [](SlowPictures& s, const Game& g, std::stop_token t) { return s.boxArt(g, ArtKind::box, t); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.view);
        Loop loop;
        SlowPictures services;
        Game start = game("nes", "Start");
        services.gate.open(start.id);
        // Declared after the loop and the services, so the slot is destroyed before the things its
        // loads use.
        PictureSlot slot(loop.pool, loop.main);
        auto show = [&](const Game& g) {
            // The game is copied into the closure because the load runs later on a pool thread;
            // the services and the row are taken by reference and outlive it.
            slot.load(r.key(g), [&, g](std::stop_token t) { return r.load(services, g, t); }, r.keepOld);
        };
        show(start);
        loop.settle();
        std::string startPicture = nameOf(slot.image());
        // There must be a real first picture, or the keepOld checks below could not tell a kept
        // picture from an empty slot.
        ASSERT_NE(startPicture, "(none)");

        show(a);
        // The count includes the request for Start, so A's is the second.
        services.gate.waitAsked(2);  // A's request is under way
        show(b);
        EXPECT_EQ(nameOf(slot.image()), r.keepOld ? startPicture : "(none)");
        services.gate.open(a.id);  // A answers late (or was stopped)
        // Waits for A alone. B is still held at its closed gate, so settle() would wait for the
        // pool without end here.
        services.gate.waitDone(a.id);
        loop.main.drain();
        EXPECT_EQ(nameOf(slot.image()), r.keepOld ? startPicture : "(none)");
        services.gate.open(b.id);
        loop.settle();
        // Picture names contain the game's id, which shows whose picture ended up in the slot.
        EXPECT_NE(nameOf(slot.image()).find(b.id), std::string::npos);
        EXPECT_EQ(nameOf(slot.image()).find(a.id), std::string::npos);
    }
}

TEST(Pictures, AViewGoneDropsItsAnswer) {
    Loop loop;
    SlowPictures services;
    Game a = game("nes", "A");
    {
        PictureSlot slot(loop.pool, loop.main);
        slot.load(thumbKey(a), [&](std::stop_token t) { return services.boxArt(a, ArtKind::box, t); });
        // The load must be under way when the slot goes out of scope. The services and the game
        // live in the outer scope because the load still refers to them afterwards.
        services.gate.waitAsked(1);
    }
    services.gate.open(a.id);
    loop.settle();  // nothing to write into: no crash, nothing applied
    SUCCEED();
}

TEST(Pictures, GridColumnsAndCarouselWidths) {
    struct Row {
        double width;
        CoverArt art;
        int columns;
    };
    // Screenshots get fewer columns than boxes at the same width, 2 against 3 at 390. The result
    // is at least 1, even at width 0, so it can be used as a divisor.
    const Row rows[] = {{390, CoverArt::box3d, 3}, {390, CoverArt::snap, 2}, {390, CoverArt::box, 3},
                        {1280, CoverArt::box3d, 11}, {100, CoverArt::snap, 1}, {0, CoverArt::box, 1}};
    for (const auto& r : rows) EXPECT_EQ(gridColumns(r.width, r.art), r.columns) << r.width << " " << label(r.art);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion and gives one column.
    EXPECT_EQ(gridColumns(std::numeric_limits<double>::quiet_NaN(), CoverArt::box), 1);
    // Upright the column is 0.52 of the width: 390 x 0.52 = 202.8. That value has no exact binary
    // form, hence the tolerance, while 400 and 230 can be compared exactly.
    EXPECT_NEAR(carouselColumnWidth(390, true), 202.8, 1e-9);
    EXPECT_EQ(carouselColumnWidth(1200, false), 400);
    EXPECT_EQ(carouselColumnWidth(500, false), 230);
}

}  // namespace
}  // namespace vantile::screens
