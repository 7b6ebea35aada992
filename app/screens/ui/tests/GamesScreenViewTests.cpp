// The games screen's views drawn into ImGui without a window: only what is in view is
// built, late pictures never land on another game, the carousel column and the cover
// flow follow a finger and settle on a game.
#include "app/screens/ui/GamesScreenView.hpp"

#include "../../tests/FakeHost.hpp"
#include "../../tests/SlowServices.hpp"

#include "app/screens/Scrolling.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

namespace vantile::screens::ui {
namespace {

using screens::testing::FakeHost;
using screens::testing::game;
using screens::testing::nameOf;
using screens::testing::SlowPictures;

// An ImGui context whose frames draw the view inside one full-screen window, the mouse
// scripted by the test.
struct Frames {
    ImGuiContext* context = ImGui::CreateContext();
    float width, height;
    Frames(float w, float h) : width(w), height(h) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {w, h};
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels;
        int tw, th;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    }
    ~Frames() { ImGui::DestroyContext(context); }
    void frame(GamesScreenView& view, double now, ImVec2 mouse = {-1, -1}, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({width, height});
        ImGui::Begin("games", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        view.draw(ImGui::GetWindowDrawList(), {0, 44}, {width, height - 36}, height > width, now);
        ImGui::End();
        ImGui::Render();
    }
};

std::vector<library::Game> manyGames(int n) {
    std::vector<library::Game> games;
    for (int i = 0; i < n; ++i) games.push_back(game("nes", "Game " + std::to_string(100000 + i), i < 3));
    return games;
}

// Every answer at once.
struct QuickPictures : PictureServices {
    PicturePtr boxArt(const library::Game& g, ArtKind kind, std::stop_token) override {
        return testing::pictureNamed(std::string(library::rawValue(kind)) + ":" + g.id);
    }
    std::optional<GameInfo> info(const library::Game&) override { return std::nullopt; }
    PicturePtr box3D(const library::Game&, const GameInfo&, std::stop_token) override { return nullptr; }
};

void settle() {
    shell::WorkPool::shared().waitIdle();
    platform::mainExecutor().drain();
}

// A synopsis 100 points taller than its box: 4 s still, 4.5 s up, 3 s down there, and
// again every 11.5 s; another game or another text starts over at the top.
TEST(ScrollingText, CycleAndRestartOnANewKey) {
    ScrollingText s;
    struct Case {
        double at, offset;
    };
    for (Case c : {Case{0, 0}, {3.9, 0}, {6.25, -50}, {8.5, -100}, {11.4, -100}, {11.5, 0}, {17.75, -50}})
        EXPECT_NEAR(s.offset("a", "text", 200, 100, 100 + c.at), c.offset, 1e-6) << c.at;
    EXPECT_EQ(s.offset("b", "text", 200, 100, 120), 0) << "another game";
    EXPECT_NEAR(s.offset("b", "text", 200, 100, 126.25), -50, 1e-6);
    EXPECT_EQ(s.offset("b", "other", 200, 100, 126.3), 0) << "another text";
    EXPECT_EQ(s.offset("b", "", 200, 100, 140), 0) << "empty text";
    EXPECT_EQ(s.offset("c", "fits", 100, 100, 150), 0);
    EXPECT_EQ(s.offset("c", "fits", 100, 100, 160), 0);
}

TEST(GamesScreenView, OnlyWhatIsInViewIsBuiltInEveryLayout) {
    testing::rootCollation();
    FakeHost host(manyGames(10000));
    QuickPictures pictures;
    struct Case {
        int layout;
        int most;
    };
    for (Case c : {Case{0, 24}, Case{1, 80}, Case{2, 18}, Case{3, 18}, Case{4, 25}}) {
        host.layout = c.layout;
        GamesScreenModel model(host, shell::Shelf::all());
        model.appear();
        GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
        Frames f(1280, 800);
        f.frame(view, host.clock);
        model.hear(MenuCommand::down);  // the selection moves: still only a screenful
        f.frame(view, host.clock += 1);
        EXPECT_GT(view.builtItems(), 0) << c.layout;
        EXPECT_LE(view.builtItems(), c.most) << c.layout;
        settle();
    }
    // The grid tells the screen how many columns it laid out: (1280 - 20) / 104, then
    // (1280 - 20) / 108 for 3-D boxes.
    EXPECT_EQ(host.columns, 12);
    host.layout = 1;
    GamesScreenModel grid(host, shell::Shelf::all());
    GamesScreenView view(grid, pictures, {}, {}, [] { return CoverArt::box3d; });
    Frames f(1280, 800);
    f.frame(view, host.clock);
    EXPECT_EQ(host.columns, 11);
}

TEST(GamesScreenView, SelectionFarBelowScrollsIntoViewAndBuildsItsRow) {
    testing::rootCollation();
    FakeHost host(manyGames(500));
    QuickPictures pictures;
    host.layout = 1;  // grid
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    f.frame(view, host.clock);
    EXPECT_EQ(view.pictureAt(400), nullptr);
    model.select(model.games()[400].id);
    for (int i = 0; i < 12; ++i) f.frame(view, host.clock += 0.02);  // past the 0.15 s glide
    settle();
    f.frame(view, host.clock += 0.02);
    EXPECT_EQ(nameOf(view.pictureAt(400)), "Named_Boxarts:" + model.games()[400].id);
    EXPECT_EQ(view.pictureAt(0), nullptr);  // scrolled out: its slot is gone
}

// Game A's picture arriving after its place shows game B never shows on B.
TEST(GamesScreenView, LatePicturesNeverLandOnAnotherGame) {
    testing::rootCollation();
    for (int layout : {1, 4}) {
        FakeHost host({game("nes", "Alpha", true), game("nes", "Bravo", true)});
        SlowPictures pictures;
        host.layout = layout;
        GamesScreenModel model(host, shell::Shelf::favorites());
        model.appear();
        GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
        Frames f(1280, 800);
        f.frame(view, host.clock);
        ASSERT_EQ(model.games().size(), 2u);
        ASSERT_EQ(view.builtItems(), 2);
        pictures.gate.waitAsked(2);
        // Alpha leaves the shelf before its picture comes: Bravo takes place 0.
        host.library().toggleFavorite(model.games()[0]);
        platform::mainExecutor().drain();
        f.frame(view, host.clock += 0.1);
        ASSERT_EQ(model.games().size(), 1u);
        pictures.gate.open("nes/Alpha.rom");
        pictures.gate.waitDone("nes/Alpha.rom");
        platform::mainExecutor().drain();
        f.frame(view, host.clock += 0.1);
        EXPECT_EQ(view.pictureAt(0), nullptr) << layout;
        pictures.gate.open("nes/Bravo.rom");
        for (int i = 0; i < 50 && !view.pictureAt(0); ++i) {
            settle();
            f.frame(view, host.clock += 0.1);
        }
        EXPECT_EQ(nameOf(view.pictureAt(0)), "Named_Boxarts:nes/Bravo.rom") << layout;
    }
}

TEST(GamesScreenView, PanelBoxArtKeepsTheOldPictureAndDropsALateOne) {
    testing::rootCollation();
    FakeHost host({game("nes", "Alpha"), game("nes", "Bravo"), game("nes", "Charlie")});
    SlowPictures pictures;
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    f.frame(view, host.clock);
    pictures.gate.open("nes/Alpha.rom");
    pictures.gate.waitDone("nes/Alpha.rom");
    settle();
    f.frame(view, host.clock += 0.1);
    EXPECT_EQ(nameOf(view.panel().boxArt().image()), "Named_Boxarts:nes/Alpha.rom");
    model.hear(MenuCommand::down);  // Bravo: Alpha's picture stays until Bravo's comes
    f.frame(view, host.clock += 0.1);
    pictures.gate.waitAsked(2);
    model.hear(MenuCommand::down);  // Charlie, before Bravo answered
    f.frame(view, host.clock += 0.1);
    pictures.gate.open("nes/Bravo.rom");
    pictures.gate.waitDone("nes/Bravo.rom");
    platform::mainExecutor().drain();
    f.frame(view, host.clock += 0.1);
    EXPECT_EQ(nameOf(view.panel().boxArt().image()), "Named_Boxarts:nes/Alpha.rom");
    pictures.gate.open("nes/Charlie.rom");
    pictures.gate.waitDone("nes/Charlie.rom");
    settle();
    f.frame(view, host.clock += 0.1);
    EXPECT_EQ(nameOf(view.panel().boxArt().image()), "Named_Boxarts:nes/Charlie.rom");
}

// A list shown before any game was selected (the scan brought the games after the
// screen appeared) shows the first game as the current one, in the panel too.
TEST(GamesScreenView, ListWithoutASelectionShowsTheFirstGame) {
    testing::rootCollation();
    FakeHost host({game("nes", "Alpha"), game("nes", "Bravo")});
    QuickPictures pictures;
    GamesScreenModel model(host, shell::Shelf::all());  // not appeared: nothing selected
    ASSERT_FALSE(model.selected());
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    f.frame(view, host.clock);
    settle();
    f.frame(view, host.clock += 0.1);
    EXPECT_EQ(nameOf(view.panel().boxArt().image()), "Named_Boxarts:nes/Alpha.rom");
    model.hear(MenuCommand::down);
    EXPECT_EQ(model.selected(), model.games()[1].id) << "Down goes on from the game shown";
}

// No picture for any game; a thumbnail server set or not.
struct NoPictures : PictureServices {
    bool off = false;
    PicturePtr boxArt(const library::Game&, ArtKind, std::stop_token) override { return nullptr; }
    std::optional<GameInfo> info(const library::Game&) override { return std::nullopt; }
    PicturePtr box3D(const library::Game&, const GameInfo&, std::stop_token) override { return nullptr; }
    bool picturesOff() override { return off; }
};

// Vertices of the last frame strictly inside [a, b): letters, as a card's own shape
// and its bar lie along its edges.
int verticesInside(ImVec2 a, ImVec2 b) {
    int n = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.pos.x > a.x && v.pos.x < b.x && v.pos.y > a.y && v.pos.y < b.y) ++n;
    return n;
}

// The panel's placeholder does not repeat the title written beside it, and says so
// when pictures are off; a grid card keeps its title and adds the same note.
TEST(GamesScreenView, PlaceholdersNameTheGameOnceAndSayWhenPicturesAreOff) {
    testing::rootCollation();
    FakeHost host({game("nes", "Alpha Quest")});
    NoPictures pictures;
    struct Case {
        int layout;
        ImVec2 a, b;  // the picture's placeholder, 6 points in
    };
    const float panel = static_cast<float>(listPanelSize(1280, 800 - 44 - 36, false));
    const float panelX = 1280 - panel + 14;
    const Case cases[] = {
        {0, ImVec2(panelX + 6, 44 + 14 + 6), ImVec2(panelX + 124 - 6, 44 + 14 + 172 - 6)},
        {1, ImVec2(15 + 6, 44 + 13 + 6), ImVec2(15 + 95 - 6, 44 + 13 + 95 / 0.75f - 6)},
    };
    for (const Case& c : cases) {
        host.layout = c.layout;
        GamesScreenModel model(host, shell::Shelf::all());
        model.appear();
        GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
        Frames f(1280, 800);
        int letters[2];
        for (bool off : {false, true}) {
            pictures.off = off;
            f.frame(view, host.clock += 0.1);
            settle();
            f.frame(view, host.clock += 0.1);
            letters[off] = verticesInside(c.a, c.b);
        }
        if (c.layout == 0) EXPECT_EQ(letters[false], 0) << "the panel's placeholder repeats the title";
        else EXPECT_GT(letters[false], 0) << "a card's placeholder names its game";
        EXPECT_GT(letters[true], letters[false] + 40) << c.layout << ": no note that pictures are off";
    }
}

// A game the information service does not know: once the answer is in, the head holds
// its title and subtitle and nothing under them (no facts, no note); a game it knows
// shows its facts there.
TEST(GamesScreenView, PanelWithoutInformationShowsNoFacts) {
    testing::rootCollation();
    NoPictures pictures;
    const float panel = static_cast<float>(listPanelSize(1280, 800 - 44 - 36, false));
    // The text column right of the box art, down to the end of the head.
    const float left = 1280 - panel + 14 + 124 + 14, right = 1280 - 14, top = 44 + 14, bottom = 44 + 14 + 172;
    auto lowestInk = [&] {
        float lowest = top;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.pos.x > left && v.pos.x < right && v.pos.y > top && v.pos.y < bottom) lowest = std::max(lowest, v.pos.y);
        return lowest;
    };
    // The lowest ink once the answer is in: for a game the service does not know, one it
    // knows with no facts (the title alone), and one with its developer.
    enum Answer { unknown, noFacts, developer };
    float lowest[3] = {0, 0, 0};
    for (Answer answer : {unknown, noFacts, developer}) {
        SCOPED_TRACE(answer);
        FakeHost host({game("nes", "Alpha")});
        InfoSource info;
        info.fetch = [answer](const library::Game&, std::stop_token) {
            library::InfoResult r;
            r.kind = answer == unknown ? library::InfoResult::Kind::unknown : library::InfoResult::Kind::found;
            if (answer == developer) r.info.developer = "Somebody";
            return r;
        };
        GamesScreenModel model(host, shell::Shelf::forSystem(*library::GameSystem::named("nes")));
        model.appear();
        GamesScreenView view(model, pictures, info, {}, [] { return CoverArt::box; });
        Frames f(1280, 800);
        double t = host.clock;
        f.frame(view, t);
        f.frame(view, t += 0.4);  // rested: asked
        for (int i = 0; i < 200 && (view.panel().lookup().asking() || i < 2); ++i) {
            settle();
            f.frame(view, t += 0.01);
        }
        ASSERT_FALSE(view.panel().lookup().asking());
        EXPECT_EQ(view.panel().lookup().details().has_value(), answer != unknown);
        lowest[answer] = lowestInk();
    }
    EXPECT_EQ(lowest[unknown], lowest[noFacts]) << "something under the title of a game without information";
    EXPECT_GT(lowest[developer], lowest[noFacts] + 8) << "the developer's line under the title";
}

// A lookup stopped because another game was chosen leaves that game's note alone, and
// an answer for the first game never fills the panel of the second.
TEST(GamesScreenView, PanelLookupOfAPreviousGameChangesNothing) {
    testing::rootCollation();
    FakeHost host({game("nes", "Alpha"), game("nes", "Bravo")});
    QuickPictures pictures;
    testing::Gate gate;
    InfoSource info;
    info.fetch = [&gate](const library::Game& g, std::stop_token stop) {
        library::InfoResult r;
        if (!gate.pass(g.id, stop)) return r;
        r.kind = library::InfoResult::Kind::found;
        r.info.title = "Found " + g.title;
        return r;
    };
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, info, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    double t = host.clock;
    f.frame(view, t);
    f.frame(view, t += 0.4);  // Alpha rested 0.35 s: asked
    gate.waitAsked(1);
    model.hear(MenuCommand::down);
    f.frame(view, t += 0.01);  // Bravo: Alpha's lookup stops
    gate.open("nes/Alpha.rom");
    gate.waitDone("nes/Alpha.rom");
    platform::mainExecutor().drain();
    f.frame(view, t += 0.01);
    EXPECT_TRUE(view.panel().lookup().asking()) << "Bravo still shows \"Fetching game info…\"";
    EXPECT_FALSE(view.panel().lookup().details());
    f.frame(view, t += 0.4);
    gate.waitAsked(2);
    gate.open("nes/Bravo.rom");
    gate.waitDone("nes/Bravo.rom");
    for (int i = 0; i < 50 && view.panel().lookup().asking(); ++i) {
        settle();
        f.frame(view, t += 0.01);
    }
    EXPECT_FALSE(view.panel().lookup().asking());
    ASSERT_TRUE(view.panel().lookup().details());
    EXPECT_EQ(view.panel().lookup().details()->title, "Found Bravo");
}

TEST(GamesScreenView, ListLineTapSelectsThenStartsAndALongPressOpensOptions) {
    testing::rootCollation();
    FakeHost host(manyGames(5));
    QuickPictures pictures;
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    double t = host.clock;
    ImVec2 line2(200, 44 + 2 * 36 + 18);
    f.frame(view, t);
    for (int i = 0; i < 30; ++i) f.frame(view, t += 1.0 / 60, line2, true);  // 0.5 s
    ASSERT_TRUE(host.dialog() && host.dialog()->asChoices());
    EXPECT_EQ(host.labels()[0], "Add to a Playlist\u2026");
    f.frame(view, t += 1.0 / 60, line2, false);
    EXPECT_EQ(indexOf(model.games(), model.selected()), 2) << "the pressed game is the options' game";
    EXPECT_TRUE(host.launched.empty()) << "the release of a long press is no tap";
    host.setDialog(std::nullopt);
    for (int tap = 0; tap < 2; ++tap) {
        f.frame(view, t += 1.0 / 60, ImVec2(200, 44 + 3 * 36 + 18), true);
        f.frame(view, t += 1.0 / 60, ImVec2(200, 44 + 3 * 36 + 18), false);
    }
    EXPECT_EQ(indexOf(model.games(), model.selected()), 3);
    EXPECT_EQ(host.launched, std::vector<std::string>{model.games()[3].id});
}

TEST(GamesScreenView, AFingerScrollsTheListWithoutTappingALine) {
    testing::rootCollation();
    FakeHost host(manyGames(100));
    QuickPictures pictures;
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    double t = host.clock;
    float y = 500;
    f.frame(view, t);
    for (int i = 0; i < 121; ++i) f.frame(view, t += 1.0 / 60, {200, i ? y -= 3 : y}, true);  // up 10 lines
    f.frame(view, t += 1.0 / 60, {200, y}, false);
    EXPECT_EQ(indexOf(model.games(), model.selected()), 0) << "a drag is no tap";
    EXPECT_TRUE(host.dialog() == std::nullopt) << "nor a long press";
    f.frame(view, t += 1.0 / 60, {200, 44 + 18}, true);
    f.frame(view, t += 1.0 / 60, {200, 44 + 18}, false);
    EXPECT_EQ(indexOf(model.games(), model.selected()), 10);
}

TEST(GamesScreenView, CarouselColumnSnapsToAPlateAndSelectsIt) {
    testing::rootCollation();
    FakeHost host(manyGames(40));
    QuickPictures pictures;
    host.layout = 2;
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1280, 800);
    double t = host.clock;
    f.frame(view, t);
    // A slow drag of the column up by about three plates, then the finger lifts.
    float x = 100, y = 500;
    f.frame(view, t += 1.0 / 60, {x, y}, true);
    for (int i = 0; i < 52; ++i) f.frame(view, t += 1.0 / 60, {x, y -= 3}, true);
    f.frame(view, t += 1.0 / 60, {x, y}, true);
    f.frame(view, t += 1.0 / 60, {x, y}, false);
    EXPECT_EQ(indexOf(model.games(), model.selected()), 3);
    // A tap on the plate below the middle selects it and brings it to the middle; a
    // second tap there starts it.
    float mid = 44 + (800 - 44 - 36) / 2.0f;
    for (int i = 0; i < 30; ++i) f.frame(view, t += 1.0 / 60);
    for (float at : {mid + 52, mid}) {
        f.frame(view, t += 1.0 / 60, {x, at}, true);
        f.frame(view, t += 1.0 / 60, {x, at}, false);
        for (int i = 0; i < 30; ++i) f.frame(view, t += 1.0 / 60);
    }
    EXPECT_EQ(indexOf(model.games(), model.selected()), 4);
    ASSERT_EQ(host.launched.size(), 1u);
    EXPECT_EQ(host.launched[0], model.games()[4].id);
}

// The middle picture starts its game with one tap, also while nothing is selected yet
// (the games came after the screen appeared) and the first game stands there; a side
// picture is only selected.
TEST(GamesScreenView, CoverFlowMiddleTapStartsEvenWithoutASelection) {
    testing::rootCollation();
    FakeHost host(manyGames(5));
    QuickPictures pictures;
    host.layout = 4;
    GamesScreenModel model(host, shell::Shelf::all());  // not appeared: nothing selected
    ASSERT_FALSE(model.selected());
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1000, 600 + 80);
    double t = host.clock;
    f.frame(view, t);
    auto tap = [&](ImVec2 at) {
        f.frame(view, t += 1.0 / 60, at, true);
        f.frame(view, t += 1.0 / 60, at, false);
    };
    double near = view.coverRow().geometry()->spread.near;
    tap(ImVec2(500 + static_cast<float>(near), 300));  // the picture right of the middle
    EXPECT_TRUE(host.launched.empty());
    EXPECT_EQ(indexOf(model.games(), model.selected()), 1);
    model.select(std::nullopt);
    f.frame(view, t += 1);
    tap(ImVec2(500, 300));
    EXPECT_EQ(host.launched, std::vector<std::string>{model.games()[0].id});
}

TEST(GamesScreenView, CoverFlowFlingsAndIgnoresAnAreaWithoutRoom) {
    testing::rootCollation();
    FakeHost host(manyGames(20));
    QuickPictures pictures;
    host.layout = 4;
    GamesScreenModel model(host, shell::Shelf::all());
    model.appear();
    model.select(model.games()[5].id);
    GamesScreenView view(model, pictures, {}, {}, [] { return CoverArt::box; });
    Frames f(1000, 600 + 80);  // a content area of 1000 × 600
    double t = host.clock;
    f.frame(view, t);
    double step = view.coverRow().geometry()->spread.step;
    EXPECT_NEAR(step, 119.45, 0.01);
    struct Case {
        double steps;
        int to;
    };
    for (Case c : {Case{-3, 7}, Case{-0.8, 7}, Case{2, 6}, Case{-100, 19}}) {
        view.coverDrag(c.steps * step / 2, 20);
        view.coverRelease(c.steps * step, t);
        f.frame(view, t += 1);
        EXPECT_EQ(indexOf(model.games(), model.selected()), c.to) << c.steps;
    }
    Frames low(1000, 44 + 36 + 64);  // a content area 64 high: no room for a picture
    GamesScreenView flat(model, pictures, {}, {}, [] { return CoverArt::box; });
    low.frame(flat, t);
    flat.coverDrag(-500, 20);
    flat.coverRelease(-5000, t);
    low.frame(flat, t += 1);
    EXPECT_EQ(flat.builtItems(), 0);
    EXPECT_EQ(indexOf(model.games(), model.selected()), 19);
}

// A synopsis box that changes height part way through a pass (the panel's facts
// changed) keeps the pass under way; the new distance takes effect at the next pass,
// instead of the whole cycle re-phasing at once.
TEST(ScrollingText, ABoxHeightChangeTakesEffectAtTheNextPass) {
    ScrollingText s;
    // 300 points of text in a 200-point box: 4 s still, 4.5 s of glide, 3 s at the bottom.
    EXPECT_EQ(s.offset("g", "text", 300, 200, 0), 0);
    EXPECT_NEAR(s.offset("g", "text", 300, 200, 6), -100 * 2 / 4.5, 1e-9);
    EXPECT_EQ(s.offset("g", "text", 300, 200, 9), -100);
    // The box shrinks to 100 points: this pass still rests at its bottom, then starts over.
    struct Row {
        double now, offset;
    };
    const Row rows[] = {{9.5, -100}, {11.4, -100}, {11.6, 0}, {15.4, 0}, {16.5, -200 * 1.0 / 9}, {24.5, -200}};
    for (const Row& r : rows) EXPECT_NEAR(s.offset("g", "text", 300, 100, r.now), r.offset, 1e-9) << r.now;
}

}  // namespace
}  // namespace vantile::screens::ui
