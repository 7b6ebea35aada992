// The home screen's view without a window: which pictures it draws while slow picture
// services answer late and out of order, and which rectangles take taps in each layout.
#include "app/screens/ui/SystemsScreenView.hpp"
#include "app/screens/ui/SystemsScreenDrawing.hpp"

#include "app/screens/About.hpp"
#include "app/screens/ShelfTexts.hpp"

#include "app/screens/CoverFlow.hpp"
#include "app/screens/LineLayout.hpp"
#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsFull.hpp"

#include "app/shell/Palette.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vantile::screens {
namespace {

using library::PicturePtr;
using shell::Shelf;

struct Host : HomeHost {
    std::vector<Shelf> list;
    shell::SystemTheme currentTheme = shell::SystemTheme::line;
    std::optional<std::string> saved;
    std::vector<shell::Screen> pushed;
    std::vector<Shelf> shelves() const override { return list; }
    shell::SystemTheme theme() const override { return currentTheme; }
    void setTheme(shell::SystemTheme theme) override { currentTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return saved; }
    void setSelectedShelfID(std::optional<std::string> id) override { saved = std::move(id); }
    int gridColumns() const override { return 3; }
    void push(shell::Screen screen) override { pushed.push_back(std::move(screen)); }
    void launch(const library::Game&) override {}
};

// Answers only what the test lets through; a picture spells its request in its bytes.
class Gated {
public:
    PictureSources sources() {
        PictureSources s;
        s.boxArt = [this](const library::Game& game, library::ArtKind kind) {
            return answer(game.id + (kind == library::ArtKind::box ? ":box" : ":snap"));
        };
        s.systemArt = [this](const library::GameSystem& system, library::SystemArtKind kind) {
            return answer(system.id + ":" + library::kindName(kind));
        };
        s.showcase = [this](const library::GameSystem& system) { return answer(system.id + ":showcase"); };
        return s;
    }
    // Lets every request whose name starts with `prefix` through, now and later.
    void release(const std::string& prefix) {
        std::lock_guard guard(lock_);
        open_.push_back(prefix);
        wake_.notify_all();
    }

private:
    bool isOpen(const std::string& name) const {
        return std::any_of(open_.begin(), open_.end(), [&](const std::string& p) { return name.rfind(p, 0) == 0; });
    }
    PicturePtr answer(const std::string& name) {
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return isOpen(name); });
        }
        auto picture = std::make_shared<library::Picture>();
        picture->width = int(name.size());
        picture->height = 1;
        picture->rgba.assign(name.begin(), name.end());
        return picture;
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::string> open_;
};

std::string nameOf(const PicturePtr& p) { return std::string(p->rgba.begin(), p->rgba.end()); }

struct Fixture {
    ImGuiContext* context;
    Host host;
    Gated gated;
    double now = 0;
    double tick = 1.0;  // how far each frame moves the clock: by default past every fade
    platform::Executor main{[this] { return now; }};
    shell::WorkPool pool{32};
    std::vector<library::Game> covers;
    ShelfFacts facts{{[](const Shelf&) { return 3; }, [this](const std::string&) { return covers; }}};
    Backdrop backdrop{gated.sources(), [this] { return now; }, pool, main};
    SystemsScreen screen{host};
    SystemsScreenView view{screen, host, facts, backdrop, [this] { return now; }};
    std::vector<std::string> drawn;  // the pictures of the last frame

    Fixture() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 800};
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        view.setPictures(gated.sources(),
                         [this](ImDrawList*, const PicturePtr& p, const Rect&, bool) { drawn.push_back(nameOf(p)); },
                         [](const std::string&) { return PicturePtr(); }, pool, main);
    }
    ~Fixture() {
        gated.release("");  // nothing stays blocked
        pool.waitIdle();
        ImGui::DestroyContext(context);
    }
    void frame(double width = 1280, double height = 800) {
        now += tick;
        main.drain();
        drawn.clear();
        ImGui::GetIO().DisplaySize = {float(width), float(height)};
        ImGui::NewFrame();
        view.draw(width, height);
        ImGui::EndFrame();
    }
    // Every request finished (none may still be held back).
    void settle() {
        pool.waitIdle();
        frame();
    }
    // Frames until `done` holds; gives up only when the work is stuck.
    template <typename P>
    bool until(P done) {
        return vantile::test::waitUntil([&] { return frame(), done(); });
    }
    std::set<std::string> shown() const { return {drawn.begin(), drawn.end()}; }
};

std::vector<Shelf> systems(std::initializer_list<const char*> ids) {
    std::vector<Shelf> out{Shelf::all(), Shelf::favorites(), Shelf::playlists()};
    for (const char* id : ids) out.push_back(Shelf::forSystem(*library::GameSystem::named(id)));
    return out;
}

// On a narrow screen the status is cut with "…" short of the title, never drawn over it.
TEST(SystemsScreenView, TheStatusIsCutToTheRoomBesideTheTitle) {
    Fixture f;
    f.frame();
    const std::string status = "Game info is off: no usable screenscraper.json in /home/someone/.config/vantile";
    EXPECT_EQ(home::topBarStatus(status, 1280), status);
    for (double width : {640.0, 480.0, 320.0}) {
        const std::string shown = home::topBarStatus(status, width);
        const double room = width - 16 - (16 + home::textWidth(18, "Vantile") + 24);
        EXPECT_LE(home::textWidth(13, shown), room) << width;
        ASSERT_GE(shown.size(), 3u) << width;
        EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
        EXPECT_EQ(status.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << shown;
    }
    EXPECT_EQ(home::topBarStatus(status, 130), "");  // not even "…" beside the title
}

// A face without the narrow no-break space ICU puts before "PM" (ImGui's own font here)
// shows a plain space there, not its "?" ("8:37?PM").
TEST(SystemsScreenView, ANarrowSpaceTheFaceLacksIsDrawnAsASpace) {
    Fixture f;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    ASSERT_EQ(font->FindGlyphNoFallback(0x202F), nullptr) << "the test needs a face without it";
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    home::text(list, 14, 10, 10, 0xFFFFFF, "8:37\u202FPM");
    const ImFontGlyph* question = font->FindGlyph('?');
    int questionQuads = 0, quads = 0;
    for (int v = 0; v < list->VtxBuffer.Size; v += 4) {
        ++quads;
        questionQuads += list->VtxBuffer[v].uv.x == question->U0 && list->VtxBuffer[v].uv.y == question->V0;
    }
    ImGui::EndFrame();
    EXPECT_EQ(quads, 6) << "8, :, 3, 7, P and M";
    EXPECT_EQ(questionQuads, 0);
}

// In the grid a new selection already in view scrolls nothing; one in the row below the
// view is brought in by the smallest scroll (the rows above move up by about a row),
// gliding over 0.2 s rather than jumping there.
TEST(SystemsScreenView, TheGridScrollsOnlyAsFarAsTheSelectionNeedsAndGlides) {
    Fixture f;
    f.tick = 0.05;
    std::vector<Shelf> list{Shelf::all(), Shelf::favorites(), Shelf::playlists()};
    for (const auto& system : library::GameSystem::all()) list.push_back(Shelf::forSystem(system));
    f.host.list = list;
    f.host.currentTheme = shell::SystemTheme::grid;
    f.screen.show();
    for (int i = 0; i < 3; ++i) f.frame();
    auto area = [&](const std::string& id) -> std::optional<Rect> {
        for (const auto& t : f.view.taps())
            if (t.card && t.shelfID == id) return t.area;
        return std::nullopt;
    };
    ASSERT_TRUE(area(list[0].id));
    const double top = area(list[0].id)->y;
    size_t second = 0, below = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        auto a = area(list[i].id);
        if (a && !second && a->y > top + 1) second = i;
        if (!a) {
            below = i;
            break;
        }
    }
    ASSERT_NE(second, 0u);
    ASSERT_NE(below, 0u) << "every card is in view";

    f.screen.setPosition(list[second].id);
    for (int i = 0; i < 6; ++i) {
        f.frame();
        ASSERT_TRUE(area(list[0].id));
        EXPECT_EQ(area(list[0].id)->y, top) << "a selection in view scrolled the grid, frame " << i;
    }

    const double before = area(list[second].id)->y;
    const double rowStep = before - top;
    f.screen.setPosition(list[below].id);
    std::vector<double> ys;
    for (int i = 0; i < 8; ++i) {
        f.frame();
        ASSERT_TRUE(area(list[second].id));
        ys.push_back(area(list[second].id)->y);
    }
    EXPECT_TRUE(area(list[below].id)) << "the selection was not brought into view";
    EXPECT_LT(ys.back(), before);
    EXPECT_LE(before - ys.back(), rowStep + 1) << "more than the smallest scroll";
    EXPECT_GT(ys[1], ys.back()) << "the grid jumped instead of gliding";
    EXPECT_EQ(ys[6], ys.back()) << "still moving after 0.2 s";
    for (size_t i = 1; i < ys.size(); ++i) EXPECT_LE(ys[i], ys[i - 1]);
}

// A carousel plate keeps its label 18 points in from its sides and 8 from its top and
// bottom: a long name wraps inside that, never reaching the plate's edge.
TEST(SystemsScreenView, TheCarouselPlateKeepsItsInnerPadding) {
    Fixture f;
    f.host.list = systems({"nes", "snes"});
    // A name too long for the plate: cut with "…" at the label's width.
    for (auto& shelf : f.host.list)
        if (shelf.id == "nes") shelf.name = "Supercalifragilisticexpialidociouslysupercalifragilisticexpialidocious";
    f.host.currentTheme = shell::SystemTheme::carouselLeft;
    f.screen.setPosition("nes");
    f.screen.show();
    f.frame();
    f.frame();
    std::optional<Rect> plate;
    for (const auto& t : f.view.taps())
        if (t.card && t.shelfID == "nes") plate = t.area;
    ASSERT_TRUE(plate);
    // Letters are the vertices at a glyph's corners in the font atlas.
    std::set<std::pair<float, float>> corners;
    for (const ImFontGlyph& g : ImGui::GetIO().Fonts->Fonts[0]->Glyphs)
        if (g.Visible) corners.insert({{g.U0, g.V0}, {g.U1, g.V0}, {g.U1, g.V1}, {g.U0, g.V1}});
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
        if (!corners.count({v.uv.x, v.uv.y})) continue;  // shapes, not letters
        if (v.pos.x < plate->x || v.pos.x > plate->x + plate->width || v.pos.y < plate->y ||
            v.pos.y > plate->y + plate->height)
            continue;
        left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
        top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
    }
    ASSERT_LT(left, right) << "no letters on the plate";
    EXPECT_GE(left, plate->x + 18 - 0.5);
    EXPECT_LE(right, plate->x + plate->width - 18 + 0.5);
    EXPECT_GE(top, plate->y + 8 - 0.5);
    EXPECT_LE(bottom, plate->y + plate->height - 8 + 0.5);
}

TEST(SystemsScreenView, MovingAcrossSlowSystemsShowsOnlyTheLastOnesPictures) {
    Fixture f;
    f.host.list = systems({"nes", "snes", "megadrive", "gb"});
    f.host.currentTheme = shell::SystemTheme::full;
    f.host.saved = "nes";
    f.screen.show();
    f.frame();
    for (int i = 0; i < 3; ++i) {
        f.screen.hear(session::MenuCommand::right);
        f.frame();
    }
    ASSERT_EQ(f.screen.position(), std::optional<std::string>("gb"));
    EXPECT_TRUE(f.drawn.empty());

    // The last system answers first, the ones left behind after it.
    f.gated.release("gb:");
    const std::set<std::string> last{"gb:background", "gb:photo"};
    EXPECT_TRUE(f.until([&] { return f.shown() == last; })) << "backdrop and console photo";
    for (const char* late : {"megadrive:", "snes:", "nes:"}) f.gated.release(late);
    f.settle();
    f.frame();
    EXPECT_EQ(f.shown(), last) << "late answers are dropped";
}

TEST(SystemsScreenView, ACollageCellGivenAnotherGameNeverShowsTheOldCover) {
    Fixture f;
    f.host.list = {Shelf::all()};
    library::Game a, b;
    a.id = "A", b.id = "B";
    f.covers = {a};
    f.screen.show();
    f.facts.revise(1);
    f.frame();
    f.covers = {b};
    f.facts.revise(2);
    f.frame();
    f.gated.release("B:");
    EXPECT_TRUE(f.until([&] { return f.drawn.size() == 6; }));
    EXPECT_EQ(f.drawn, std::vector<std::string>(6, "B:box")) << "six cells of the one cover";
    f.gated.release("A:");
    f.settle();
    f.frame();
    EXPECT_EQ(f.drawn, std::vector<std::string>(6, "B:box"));
    EXPECT_EQ(f.view.pictureCount(), 6u) << "only the drawn cells keep a picture";
}

TEST(SystemsScreenView, SystemCardFallsBackToTheShowcaseAndAGameShelfToItsBoxArt) {
    Fixture f;
    library::Game g;
    g.id = "G";
    g.systemID = "nes";
    g.title = "Game";
    f.host.list = {Shelf::forGame(g), Shelf::forSystem(*library::GameSystem::named("snes"))};
    f.host.currentTheme = shell::SystemTheme::grid;
    // No snapshot and no background: the box art and the showcase show.
    f.gated.release("");
    PictureSources none = f.gated.sources();
    none.systemArt = [&](const library::GameSystem& s, library::SystemArtKind k) {
        return k == library::SystemArtKind::background ? nullptr : f.gated.sources().systemArt(s, k);
    };
    none.boxArt = [&](const library::Game& game, library::ArtKind kind) {
        return kind == library::ArtKind::snap ? nullptr : f.gated.sources().boxArt(game, kind);
    };
    std::map<std::string, Rect> frames;
    f.view.setPictures(none,
                       [&](ImDrawList*, const PicturePtr& p, const Rect& r, bool) {
                           f.drawn.push_back(nameOf(p));
                           frames[nameOf(p)] = r;
                       },
                       nullptr, f.pool, f.main);
    // Only what reaches the card's top corners is rounded, like the card.
    std::map<std::string, std::pair<double, int>> rounded;
    f.view.setRoundedPictures([&](ImDrawList*, const PicturePtr& p, const Rect& r, bool, double radius, int corners) {
        f.drawn.push_back(nameOf(p));
        frames[nameOf(p)] = r;
        rounded[nameOf(p)] = {radius, corners};
    });
    f.screen.show();
    f.frame();
    f.settle();
    f.frame();
    f.settle();
    EXPECT_EQ(f.shown(), (std::set<std::string>{"G:box", "snes:showcase", "snes:photo"}));
    EXPECT_EQ(rounded, (std::map<std::string, std::pair<double, int>>{
                           {"snes:showcase", {ShelfCard::kCorner, int(ImDrawFlags_RoundCornersTop)}}}));
    // The box art (5 × 1 here) fits the margin's width and stands at its top, not in the
    // middle; the two cards share a row, so their picture areas share a top.
    const Rect box = frames["G:box"], area = frames["snes:showcase"];
    EXPECT_DOUBLE_EQ(box.y, area.y + 6);
    EXPECT_DOUBLE_EQ(box.width, area.width - 12);
    EXPECT_DOUBLE_EQ(box.height, (area.width - 12) / 5);
}

// While the saved selection names no shelf, the first shelf stands selected in every
// layout. The line's first tile then selects before it opens; the cover flow's middle
// card and the full layout's page open at once. A tile other than the selected one
// selects in all three.
TEST(SystemsScreenView, ALostSelectionsFirstShelfFollowsEachLayoutsTapRule) {
    using Kind = SystemsScreenView::Tap::Kind;
    const struct {
        shell::SystemTheme theme;
        bool opensAtOnce;  // the first shelf's tap opens without selecting first
    } cases[] = {
        {shell::SystemTheme::line, false},
        {shell::SystemTheme::coverFlow, true},
        {shell::SystemTheme::full, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shell::rawValue(c.theme));
        Fixture f;
        f.host.list = systems({"nes"});
        f.host.currentTheme = c.theme;
        f.host.saved = "snes";  // gone since it was saved
        f.screen.show();
        f.frame();
        // The tap on `id`'s tile, card or page (the full layout's arrow and strip label
        // for a neighbour select too; the first found stands for them).
        auto tapOn = [&](const std::string& id) {
            for (const auto& t : f.view.taps())
                if (t.shelfID == id && t.kind != Kind::hint) return t;
            ADD_FAILURE() << "no tap on " << id;
            return SystemsScreenView::Tap{};
        };
        for (const auto& t : f.view.taps())
            if (t.shelfID == "favorites") EXPECT_EQ(t.kind, Kind::select) << "a neighbour of the selected shelf";
        EXPECT_EQ(tapOn("all").kind, c.opensAtOnce ? Kind::open : Kind::select);
        f.view.tap(tapOn("all"));
        if (!c.opensAtOnce) {
            EXPECT_EQ(f.host.saved, std::optional<std::string>("all"));
            EXPECT_TRUE(f.host.pushed.empty()) << "the first tap selects";
            f.frame();
            EXPECT_EQ(tapOn("all").kind, Kind::open);
            f.view.tap(tapOn("all"));
        }
        ASSERT_EQ(f.host.pushed.size(), 1u) << "the first shelf opens";
        EXPECT_EQ(f.host.pushed[0].shelf.id, "all");
        f.frame();
        f.view.tap(tapOn("favorites"));
        EXPECT_EQ(f.host.saved, std::optional<std::string>("favorites"));
        EXPECT_EQ(f.host.pushed.size(), 1u) << "a tap on a neighbour selects it";
    }
}

// A collage cell lies on the look's panel colour, under its cover or in place of a
// missing one.
TEST(SystemsScreenView, CollageCellsLieOnThePanelColour) {
    const struct {
        shell::Look look;
        uint32_t panel;
    } cases[] = {{shell::Look::normal, 0x262930}, {shell::Look::amber, 0x1C1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.look));
        shell::Palette::setLook(c.look);
        Fixture f;
        library::Game a;
        a.id = "A";  // its box art never comes
        f.covers = {a};
        f.host.list = {Shelf::all()};
        f.screen.show();
        f.facts.revise(1);
        f.frame();
        const ImDrawList* list = ImGui::GetBackgroundDrawList();
        const ImU32 want = home::colour(c.panel);
        int cells = 0;
        for (const ImDrawVert& v : list->VtxBuffer) cells += v.col == want;
        EXPECT_GE(cells, 6 * 4) << "six cells";
    }
    shell::Palette::setLook(shell::Look::normal);
}

// A shelf without a logo is named in the bold face, in every layout that shows labels:
// glyphs of its name come from the bold font (only the title, in other letters, is bold
// besides; the information panel names the shelf in the regular face).
TEST(SystemsScreenView, ShelfLabelsAreDrawnInTheBoldFace) {
    for (auto theme : {shell::SystemTheme::line, shell::SystemTheme::grid, shell::SystemTheme::carouselLeft,
                       shell::SystemTheme::full}) {
        SCOPED_TRACE(shell::rawValue(theme));
        Fixture f;
        ImGuiIO& io = ImGui::GetIO();
        ImFont* bold = io.Fonts->AddFontDefault();  // its own glyphs in the atlas
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImFont* regular = io.Fonts->Fonts[0];
        f.view.setFonts([&](float, bool semibold) { return semibold ? bold : regular; });
        Shelf shelf = Shelf::favorites();
        shelf.name = "Quizzical";  // letters the screen's other texts do not draw
        f.host.list = {shelf};
        f.host.currentTheme = theme;
        f.screen.show();
        f.frame();
        auto glyphCorners = [](ImFont* font) {
            std::set<std::pair<float, float>> corners;
            for (char c : std::string("Qzz")) {
                const ImFontGlyph* g = font->FindGlyph(ImWchar(c));
                corners.insert({g->U0, g->V0});
            }
            return corners;
        };
        auto boldCorners = glyphCorners(bold);
        int boldSeen = 0;
        for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer)
            boldSeen += boldCorners.count({v.uv.x, v.uv.y}) > 0;
        EXPECT_GT(boldSeen, 0) << "the name is not drawn in bold";
    }
}

// A game's card with no picture to show says that pictures are off while no thumbnail
// server is set, and stays plain once one is.
TEST(SystemsScreenView, AGameCardWithoutPicturesSaysWhenPicturesAreOff) {
    Fixture f;
    library::Game g;
    g.id = "G";
    g.systemID = "nes";
    g.title = "Game";
    f.host.list = {Shelf::forGame(g)};
    f.host.currentTheme = shell::SystemTheme::grid;
    f.gated.release("");
    bool off = false;
    PictureSources none = f.gated.sources();
    none.boxArt = [](const library::Game&, library::ArtKind) { return PicturePtr(); };
    none.picturesOff = [&off] { return off; };
    f.view.setPictures(none, [&](ImDrawList*, const PicturePtr& p, const Rect&, bool) { f.drawn.push_back(nameOf(p)); },
                       nullptr, f.pool, f.main);
    f.screen.show();
    int vertices[2];
    for (bool o : {false, true}) {
        off = o;
        f.frame();
        f.settle();
        vertices[o] = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
    }
    EXPECT_TRUE(f.drawn.empty());
    EXPECT_GT(vertices[true], vertices[false] + 40) << "no note that pictures are off";
}

// A game's shelf whose pictures have not come (or never will) shows the box art's
// stand-in card: the raised card with the game's title in faint letters and the
// system's colour along its bottom, not an empty area.
TEST(SystemsScreenView, AGameShelfWithoutPicturesShowsTheBoxArtPlaceholderCard) {
    Fixture f;
    library::Game g;
    g.id = "G";
    g.systemID = "nes";
    g.title = "Quiz";
    f.host.list = {Shelf::forGame(g)};
    f.host.currentTheme = shell::SystemTheme::grid;
    f.gated.release("");
    PictureSources none = f.gated.sources();
    none.boxArt = [](const library::Game&, library::ArtKind) { return PicturePtr(); };
    f.view.setPictures(none, [&](ImDrawList*, const PicturePtr& p, const Rect&, bool) { f.drawn.push_back(nameOf(p)); },
                       nullptr, f.pool, f.main);
    f.screen.show();
    f.frame();
    f.settle();
    std::optional<Rect> card;
    for (const auto& t : f.view.taps())
        if (t.card && t.shelfID == Shelf::forGame(g).id) card = t.area;
    ASSERT_TRUE(card);
    const ImU32 faint = home::colour(shell::Palette::faint()), raised = home::colour(shell::Palette::panel()),
                bar = home::colour(shell::Palette::system(library::GameSystem::named("nes")->color));
    int faintInside = 0, raisedInside = 0, barInside = 0;
    for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
        if (v.pos.x < card->x || v.pos.x > card->x + card->width || v.pos.y < card->y ||
            v.pos.y > card->y + card->height)
            continue;
        faintInside += v.col == faint;
        raisedInside += v.col == raised;
        barInside += v.col == bar;
    }
    EXPECT_GE(faintInside, 4 * 4) << "the title's four letters";
    EXPECT_GT(raisedInside, 0) << "the raised card";
    EXPECT_GE(barInside, 4) << "the system's colour along the bottom";
}

TEST(SystemsScreenView, LabelNamesWrapToTwoLinesAndCutTheSecond) {
    auto bytes = [](const std::string& s) { return double(s.size()); };  // a point per byte
    struct Case {
        std::string name;
        double room;
        std::vector<std::string> lines;
    } cases[] = {
        {"Short", 10, {"Short"}},
        {"Super Mario Bros", 11, {"Super Mario", "Bros"}},
        {"The Legend of Zelda A Link", 10, {"The Legend", "of Zeld..."}},
        {"Abcdefghijklmnop", 6, {"Abcdef", "ghi..."}},
        {"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC", 5, {"\u00C4\u00D6", "\u00DC..."}},  // whole characters only
        {"", 4, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(labelLines(c.name, c.room, bytes), c.lines) << c.name;
}

TEST(SystemsScreenView, TapAreasPerLayout) {
    using Kind = SystemsScreenView::Tap::Kind;
    struct Case {
        shell::SystemTheme theme;
        std::map<std::string, Kind> shelves;  // the tap kind of each shelf listed
        int arrows;                           // select taps beside the strip
    };
    const Case cases[] = {
        {shell::SystemTheme::line, {{"playlists", Kind::open}, {"favorites", Kind::select}, {"nes", Kind::select}}, 0},
        {shell::SystemTheme::grid, {{"playlists", Kind::choose}, {"all", Kind::choose}, {"snes", Kind::choose}}, 0},
        {shell::SystemTheme::carouselRight, {{"playlists", Kind::choose}, {"nes", Kind::choose}}, 0},
        {shell::SystemTheme::coverFlow, {{"playlists", Kind::open}, {"nes", Kind::select}}, 0},
        {shell::SystemTheme::full, {{"playlists", Kind::open}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shell::rawValue(c.theme));
        Fixture f;
        f.host.list = systems({"nes", "snes"});
        f.host.currentTheme = c.theme;
        f.host.saved = "playlists";
        f.screen.show();
        f.frame();
        std::map<std::string, Kind> kinds;
        int hints = 0, selects = 0;
        for (const auto& t : f.view.taps()) {
            if (t.kind == Kind::hint) ++hints;
            else if (!kinds.count(t.shelfID) || t.kind != Kind::select) kinds[t.shelfID] = t.kind;
            if (t.kind == Kind::select) ++selects;
        }
        EXPECT_EQ(hints, 3);
        for (const auto& [id, kind] : c.shelves) EXPECT_EQ(kinds[id], kind) << id;
        if (c.theme == shell::SystemTheme::full) {
            EXPECT_EQ(selects, 2 + 4) << "two arrows and four neighbour labels";
        }
    }
}

TEST(SystemsScreenView, TapsSelectThenOpenAndHintsAct) {
    Fixture f;
    f.host.list = systems({"nes", "snes"});
    f.host.currentTheme = shell::SystemTheme::grid;
    f.screen.show();
    f.frame();
    auto find = [&](const std::string& id) {
        for (const auto& t : f.view.taps())
            if (t.shelfID == id) return t;
        ADD_FAILURE() << id;
        return SystemsScreenView::Tap{};
    };
    f.view.tap(find("nes"));
    EXPECT_EQ(f.host.saved, std::optional<std::string>("nes"));
    EXPECT_TRUE(f.host.pushed.empty()) << "the first tap selects";
    f.frame();
    f.view.tap(find("nes"));
    ASSERT_EQ(f.host.pushed.size(), 1u) << "the second opens";
    EXPECT_EQ(f.host.pushed[0].shelf.id, "nes");
    for (const auto& t : f.view.taps())
        if (t.kind == SystemsScreenView::Tap::Kind::hint && t.hint == 1) f.view.tap(t);
    EXPECT_EQ(f.host.currentTheme, shell::SystemTheme::carouselLeft) << "the Theme hint";

    // The empty library's buttons and link.
    f.host.list.clear();
    f.frame();
    std::vector<EmptyLibrary::Action> actions;
    for (const auto& t : f.view.taps())
        if (t.kind == SystemsScreenView::Tap::Kind::empty) actions.push_back(t.action);
    EXPECT_EQ(actions, (std::vector<EmptyLibrary::Action>{EmptyLibrary::Action::lookAgain, EmptyLibrary::Action::help,
                                                          EmptyLibrary::Action::settings}));
}

}  // namespace
}  // namespace vantile::screens

namespace vantile::screens {
namespace {

// A press, a slow drag of `dx`, `dy` points in ten moves, and a release.
void drag(Fixture& f, double x, double y, double dx, double dy) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(float(x), float(y));
    f.frame();
    io.MouseDown[0] = true;
    f.frame();
    for (int i = 1; i <= 10; ++i) {
        io.MousePos = ImVec2(float(x + dx * i / 10), float(y + dy * i / 10));
        f.frame();
    }
    io.MouseDown[0] = false;
    f.frame();
}

// The shelves whose photos the last frames drew.
std::set<std::string> photosDrawn(const Fixture& f) {
    std::set<std::string> out;
    for (const auto& name : f.drawn)
        if (name.ends_with(":photo")) out.insert(name);
    return out;
}

// A press at (x, y), `moves` moves of `step` points to the left with `tick` seconds a
// frame, and a release on a frame that takes no time; the slide position just before the
// release comes back.
double swipe(Fixture& f, float x, float y, int moves, float step, double tick) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    f.frame();
    io.MouseDown[0] = true;
    f.tick = tick;
    f.frame();
    for (int i = 1; i <= moves; ++i) {
        io.MousePos = ImVec2(x - step * i, y);
        f.frame();
    }
    const double held = f.view.slidePosition();
    io.MouseDown[0] = false;
    f.tick = 0;
    f.frame();
    return held;
}

TEST(SystemsScreenView, AFullPageSwipeBringsTheNextPageInBeside) {
    Fixture f;
    f.host.list = systems({"nes", "snes"});
    f.host.currentTheme = shell::SystemTheme::full;
    f.gated.release("");
    f.screen.show();
    f.screen.setPosition(f.host.list[3].id, 0);
    auto photos = [&] { return photosDrawn(f); };
    f.frame();
    f.settle();
    EXPECT_EQ(photos(), (std::set<std::string>{"nes:photo"})) << "at rest only the page itself";
    // A finger holds the page 200 points to the left: the next page shows at its right.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(640, 600);
    f.frame();
    io.MouseDown[0] = true;
    f.frame();
    for (int i = 1; i <= 4; ++i) {
        io.MousePos = ImVec2(float(640 - 50 * i), 600);
        f.frame();
    }
    f.settle();
    EXPECT_EQ(photos(), (std::set<std::string>{"nes:photo", "snes:photo"}));
    io.MouseDown[0] = false;
    f.frame();
    f.frame();
    EXPECT_EQ(shelfIndex(f.host.list, f.screen.position()), 3) << "a slow short swipe turns no page";
    EXPECT_EQ(photos(), (std::set<std::string>{"nes:photo"}));
}

TEST(SystemsScreenView, DragsSnapToAShelfAndOpenNothing) {
    struct Case {
        shell::SystemTheme theme;
        double dx, dy;
        int expected;  // index after the drag, from "all" (index 0)
    };
    double mh = 800 - 88;
    double lineStep = LineLayout::sizes(1280, mh, false).tile + LineLayout::kSpacing;
    double plate = SystemsCarousel::sizes(1280, mh, false).plate;
    auto flow = SystemsCoverFlow::sizes(1280, mh);
    auto spread = FlowSpread::make(1280, flow->cover);
    const Case cases[] = {
        {shell::SystemTheme::line, -2 * lineStep, 0, 2},
        {shell::SystemTheme::carouselLeft, 0, -3 * plate, 3},
        {shell::SystemTheme::full, -700, 0, 1},  // a swipe turns one page
        {shell::SystemTheme::coverFlow, -300, 0, flingTarget(0, -300, *spread, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shell::rawValue(c.theme));
        Fixture f;
        f.host.list = systems({"nes", "snes", "megadrive", "gb"});
        f.host.currentTheme = c.theme;
        f.screen.show();
        f.frame();
        double x = c.theme == shell::SystemTheme::carouselLeft ? 100 : 640, y = 600;
        if (c.theme == shell::SystemTheme::carouselLeft) y = 44 + SystemsCarousel::sizes(1280, mh, false).margin + plate / 2;
        ASSERT_GT(c.expected, 0) << "the drag moves";
        drag(f, x, y, c.dx, c.dy);
        EXPECT_EQ(shelfIndex(f.host.list, f.screen.position()), c.expected);
        // The release was no tap: an open tap of that press does nothing.
        f.view.tap({{0, 0, 1, 1}, SystemsScreenView::Tap::Kind::open, f.host.list[0].id});
        EXPECT_TRUE(f.host.pushed.empty());
    }
}

}  // namespace
}  // namespace vantile::screens

namespace vantile::screens {
namespace {

using Kind = SystemsScreenView::Tap::Kind;

// The tap of `kind` on `id` (the `ordinal`-th when several share them).
std::optional<SystemsScreenView::Tap> tapOf(const Fixture& f, Kind kind, const std::string& id, int ordinal = 0) {
    for (const auto& t : f.view.taps())
        if (t.kind == kind && t.shelfID == id && t.ordinal == ordinal) return t;
    return std::nullopt;
}

// How a test moves the selection on from shelf 3 of systems({"nes", "snes", "megadrive", "gb"}).
enum class Move { arrow, stripLabel, card, command };

struct GlideCase {
    shell::SystemTheme theme;
    Move move;
    int to;          // the shelf selected after the move
    double seconds;  // the glide's length
};

// Runs `move` towards shelf `to`; false when its tap is not on screen.
bool perform(Fixture& f, Move move, int to) {
    const std::string id = f.host.list[size_t(to)].id;
    std::optional<SystemsScreenView::Tap> tap;
    switch (move) {
    case Move::arrow: tap = tapOf(f, Kind::select, id, 1); break;  // after its strip label
    case Move::stripLabel:
    case Move::card: tap = tapOf(f, Kind::select, id); break;
    case Move::command: f.screen.hear(session::MenuCommand::right); return true;
    }
    if (!tap) return false;
    f.view.tap(*tap);
    return true;
}

// The full pager and the cover flow's row glide to a new selection with an ease-out:
// from where they stood, ahead of an even pace at half time, still short of it just
// before the end, at rest exactly at the end. The full layout's arrows, neighbour labels
// and commands glide 0.25 s; the cover flow's side cards and commands 0.3 s.
TEST(SystemsScreenView, PagerAndCoverFlowGlideToANewSelection) {
    const GlideCase cases[] = {
        {shell::SystemTheme::full, Move::arrow, 4, 0.25},
        {shell::SystemTheme::full, Move::stripLabel, 5, 0.25},
        {shell::SystemTheme::full, Move::command, 4, 0.25},
        {shell::SystemTheme::coverFlow, Move::card, 4, 0.3},
        {shell::SystemTheme::coverFlow, Move::card, 5, 0.3},
        {shell::SystemTheme::coverFlow, Move::command, 4, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(shell::rawValue(c.theme)) + " move " + std::to_string(int(c.move)) + " to " +
                     std::to_string(c.to));
        Fixture f;
        f.host.list = systems({"nes", "snes", "megadrive", "gb"});
        f.host.currentTheme = c.theme;
        f.gated.release("");
        f.screen.show();
        f.screen.setPosition(f.host.list[3].id, 0);
        f.tick = 0;
        f.frame();
        EXPECT_DOUBLE_EQ(f.view.slidePosition(), 3) << "the layout comes in at rest";
        ASSERT_TRUE(perform(f, c.move, c.to));
        ASSERT_EQ(shelfIndex(f.host.list, f.screen.position()), c.to);
        f.frame();
        EXPECT_DOUBLE_EQ(f.view.slidePosition(), 3) << "the glide starts where the row stood";
        std::vector<double> done;  // the share of the way covered at each tenth of the glide
        f.tick = c.seconds / 10;
        for (int k = 1; k <= 10; ++k) {
            f.frame();
            done.push_back((f.view.slidePosition() - 3) / (c.to - 3));
        }
        for (int k = 1; k < 10; ++k) EXPECT_GT(done[size_t(k)], done[size_t(k - 1)]) << "tenth " << k + 1;
        EXPECT_GT(done[4], 0.6) << "an ease-out is past the middle at half time";
        EXPECT_LT(done[8], 0.999) << "still gliding at nine tenths of " << c.seconds << " s";
        EXPECT_NEAR(done[9], 1, 1e-9) << "at rest after " << c.seconds << " s";
        f.tick = 1;
        f.frame();
        EXPECT_DOUBLE_EQ(f.view.slidePosition(), c.to);
    }
}

// While the full pager turns, the page it leaves and the page it brings in both show
// their photos; at rest only the one page.
TEST(SystemsScreenView, AFullPageTurnShowsBothPagesOnTheWay) {
    Fixture f;
    f.host.list = systems({"nes", "snes", "megadrive", "gb"});
    f.host.currentTheme = shell::SystemTheme::full;
    f.gated.release("");
    f.screen.show();
    f.screen.setPosition(f.host.list[3].id, 0);
    auto photos = [&] { return photosDrawn(f); };
    f.frame();
    f.settle();
    ASSERT_TRUE(f.until([&] { return photos() == std::set<std::string>{"nes:photo"}; }));
    ASSERT_TRUE(perform(f, Move::arrow, 4));
    f.tick = 0;
    f.frame();  // the turn starts
    f.tick = SystemsFull::kGlide / 2;
    f.frame();
    f.tick = 0;
    EXPECT_TRUE(f.until([&] { return photos() == std::set<std::string>{"nes:photo", "snes:photo"}; }));
    f.tick = SystemsFull::kGlide / 2;
    f.frame();
    f.tick = 0;
    EXPECT_TRUE(f.until([&] { return photos() == std::set<std::string>{"snes:photo"}; }));
}

// A second tap while the row still glides: the shelf gliding in is the selection, so a
// tap on it opens it; a tap on the next shelf turns the glide there from where the row
// stands, and that glide takes its full time from the second tap.
TEST(SystemsScreenView, ASecondTapDuringAGlideCarriesOnFromWhereTheRowStands) {
    const GlideCase cases[] = {
        {shell::SystemTheme::full, Move::arrow, 4, SystemsFull::kGlide},
        {shell::SystemTheme::coverFlow, Move::card, 4, SystemsCoverFlow::kGlide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shell::rawValue(c.theme));
        Fixture f;
        f.host.list = systems({"nes", "snes", "megadrive", "gb"});
        f.host.currentTheme = c.theme;
        f.screen.show();
        f.screen.setPosition(f.host.list[3].id, 0);
        f.frame();
        f.tick = 0;
        ASSERT_TRUE(perform(f, c.move, 4));
        f.frame();
        f.tick = c.seconds / 2;
        f.frame();
        const double halfway = f.view.slidePosition();
        ASSERT_GT(halfway, 3);
        ASSERT_LT(halfway, 4);

        auto gliding = tapOf(f, Kind::open, f.host.list[4].id);
        ASSERT_TRUE(gliding) << "the shelf gliding in opens";
        f.view.tap(*gliding);
        ASSERT_EQ(f.host.pushed.size(), 1u);
        EXPECT_EQ(f.host.pushed[0].shelf.id, f.host.list[4].id);

        ASSERT_TRUE(perform(f, c.move, 5));
        ASSERT_EQ(shelfIndex(f.host.list, f.screen.position()), 5);
        f.tick = 0;
        f.frame();
        EXPECT_DOUBLE_EQ(f.view.slidePosition(), halfway) << "no jump when the glide turns";
        f.tick = c.seconds * 0.9;
        f.frame();
        EXPECT_GT(f.view.slidePosition(), 4.9);
        EXPECT_LT(f.view.slidePosition(), 5 - 1e-4) << "the new glide has its own full time";
        f.tick = c.seconds * 0.1 + 1e-9;
        f.frame();
        EXPECT_DOUBLE_EQ(f.view.slidePosition(), 5);
    }
}

// A released cover-flow drag settles on a shelf and the row glides there from where the
// finger left it, in the cover flow's 0.3 s.
TEST(SystemsScreenView, ACoverFlowDragGlidesFromTheFingerToTheShelfItSettlesOn) {
    Fixture f;
    f.host.list = systems({"nes", "snes", "megadrive", "gb"});
    f.host.currentTheme = shell::SystemTheme::coverFlow;
    f.screen.show();
    f.frame();
    const double held = swipe(f, 640, 400, 10, 30, 0.05);
    ASSERT_GT(held, 1) << "the row follows the finger";
    const int target = shelfIndex(f.host.list, f.screen.position());
    ASSERT_GT(std::abs(held - target), 0.1) << "the drag ends between two shelves";
    EXPECT_DOUBLE_EQ(f.view.slidePosition(), held) << "the row leaves from the finger's place";
    f.tick = SystemsCoverFlow::kGlide / 2;
    f.frame();
    double mid = f.view.slidePosition();
    EXPECT_GT(std::abs(mid - held), 0.5 * std::abs(target - held)) << "ease-out: most of the way at half time";
    EXPECT_GT(std::abs(mid - held), 0);
    EXPECT_LT(std::abs(mid - held), std::abs(target - held));
    f.frame();
    EXPECT_NEAR(f.view.slidePosition(), target, 1e-9);
    EXPECT_TRUE(f.host.pushed.empty()) << "a drag opens nothing";
}

// A swipe turns the full pager once: 0.25 s from the finger's release to rest.
TEST(SystemsScreenView, AFullPageSwipeTurnsInAQuarterSecondFromTheRelease) {
    Fixture f;
    f.host.list = systems({"nes", "snes", "megadrive", "gb"});
    f.host.currentTheme = shell::SystemTheme::full;
    f.screen.show();
    f.screen.setPosition(f.host.list[3].id, 0);
    f.frame();
    const double held = swipe(f, 640, 600, 5, 60, 0.02);
    ASSERT_GT(held, 3.1) << "the page follows the finger";
    ASSERT_EQ(shelfIndex(f.host.list, f.screen.position()), 4) << "a quick swipe turns one page";
    EXPECT_DOUBLE_EQ(f.view.slidePosition(), held);
    f.tick = 0.01;
    for (int k = 0; k < 22; ++k) f.frame();
    EXPECT_LT(f.view.slidePosition(), 4 - 1e-4) << "still turning 0.22 s after the release";
    f.tick = 0.03 + 1e-9;
    f.frame();
    EXPECT_DOUBLE_EQ(f.view.slidePosition(), 4);
}

}  // namespace
}  // namespace vantile::screens
