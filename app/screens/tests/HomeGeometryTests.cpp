/*
 * Checks the home screens' layout and selection rules against worked numbers: tile, wheel and card
 * sizes, tap results, label choices, colours and crop rectangles. Most tests run a table of inputs
 * through static functions that take plain numbers, so no window is needed. The tests are linked
 * by the card's proportions, 209 high for 196 wide, which the line's row height also uses. The
 * palette look and the input device are shared state outside the tests, so a test that changes
 * them sets what it needs first and resets it before it ends.
 */
#include "app/screens/About.hpp"
#include "app/screens/Collage.hpp"
#include "app/screens/LineLayout.hpp"
#include "app/screens/ShelfCard.hpp"
#include "app/screens/ShelfLabel.hpp"
#include "app/screens/SystemsCarousel.hpp"
#include "app/screens/SystemsCoverFlow.hpp"
#include "app/screens/SystemsFull.hpp"
#include "app/screens/SystemsGrid.hpp"
#include "app/shell/Palette.hpp"
#include "app/session/MenuInput.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

// Expected sizes are written to two decimals, such as 116.67 for 350 / 3, so a comparison has to
// allow for that rounding.
constexpr double kTolerance = 0.01;

TEST(LineLayout, TileWidths) {
    // Upright, 390 and 320 give half the width, while 600 stops at 260 instead of 300 and 200 is
    // held up at 150 instead of 100. In landscape the height matters too: at width 900, a height
    // of 400 gives 172.6 and 250 gives 120.
    struct Case {
        double width, height;
        bool upright;
        double tile;
    } cases[] = {
        {390, 700, true, 195}, {320, 700, true, 160}, {600, 900, true, 260}, {200, 500, true, 150},
        {900, 400, false, 172.6}, {900, 250, false, 120}, {1200, 600, false, 196},
    };
    for (const auto& c : cases) {
        auto s = LineLayout::sizes(c.width, c.height, c.upright);
        // The looser 0.05 is needed because 172.6 is written to one decimal.
        EXPECT_NEAR(s.tile, c.tile, 0.05) << c.width << " x " << c.height;
        // The ratio 209 / 196 is that of a whole ShelfCard, picture and strip, so a tile of 196
        // needs a row of 209 + 24 = 233. A change to the card's proportions has to reach this row
        // height as well.
        EXPECT_NEAR(s.row, s.tile * 209 / 196 + 24, kTolerance);
        // The first and the last tile can stand in the middle.
        EXPECT_NEAR(s.margin + s.tile / 2, c.width / 2, kTolerance);
    }
    auto s = LineLayout::sizes(390, 700, true);
    // A scroll that stops 20 points past tile 3 still rests on tile 3. Offsets beyond either end
    // are clamped to a valid index, here 0 and 9 for ten tiles.
    EXPECT_EQ(LineLayout::restingIndex(LineLayout::offsetFor(3, s) + 20, s, 10), 3);
    EXPECT_EQ(LineLayout::restingIndex(-500, s, 10), 0);
    EXPECT_EQ(LineLayout::restingIndex(1e9, s, 10), 9);
}

TEST(LineLayout, TapSelectsThenOpens) {
    using Tap = LineLayout::Tap;
    EXPECT_EQ(LineLayout::tap(std::nullopt, "all"), Tap::select);  // first tile drawn selected
    EXPECT_EQ(LineLayout::tap(std::string("all"), "all"), Tap::open);
    // The first argument is the stored selection and the second the tapped tile. A selection that
    // differs from the tapped tile, even one whose shelf may no longer exist, makes the tap
    // select; an exact match opens.
    EXPECT_EQ(LineLayout::tap(std::string("gone"), "all"), Tap::select);
    EXPECT_EQ(LineLayout::tap(std::string("all"), "nes"), Tap::select);
}

TEST(SystemsGrid, ColumnsAndTileWidth) {
    // Upright, three columns lose 40 points to spacing, (390 - 40) / 3 = 116.67, and two lose 30,
    // (300 - 30) / 2 = 135. At 200 there are still two columns although the tile shrinks to 85,
    // and at 2000 there are still eight, so the tile grows to 237.25.
    struct Case {
        double width;
        bool upright;
        int columns;
        double tile, footer;
    } cases[] = {
        {390, true, 3, 116.67, 52}, {1024, false, 8, 115.25, 44}, {300, true, 2, 135, 52},
        {200, true, 2, 85, 52},     {2000, false, 8, 237.25, 44},
    };
    for (const auto& c : cases) {
        auto s = SystemsGrid::sizes(c.width, c.upright);
        EXPECT_EQ(s.columns, c.columns) << c.width;
        EXPECT_NEAR(s.tile, c.tile, kTolerance) << c.width;
        EXPECT_EQ(s.footer, c.footer);
    }
}

TEST(SystemsCarousel, WheelSizes) {
    // The wheel is 0.44 of the width upright (390 gives 171.6) and 0.34 in landscape (1024 gives
    // 348.16), held between 230 and 380 in the landscape rows. The plate is a sixth of the height
    // within 46 to 86, so 400 gives 66.67. The margin centres a plate, (844 - 86) / 2 = 379, and
    // stops at 0 when the height of 40 is less than the plate.
    struct Case {
        double width, height;
        bool upright;
        double wheel, plate, margin;
    } cases[] = {
        {390, 844, true, 171.6, 86, 379},     {1024, 768, false, 348.16, 86, 341},
        {600, 400, false, 230, 66.67, 166.67}, {1400, 900, false, 380, 86, 407},
        {800, 200, false, 272, 46, 77},        {800, 40, false, 272, 46, 0},
    };
    for (const auto& c : cases) {
        auto s = SystemsCarousel::sizes(c.width, c.height, c.upright);
        EXPECT_NEAR(s.wheel, c.wheel, kTolerance) << c.width << " x " << c.height;
        EXPECT_NEAR(s.plate, c.plate, kTolerance);
        EXPECT_NEAR(s.margin, c.margin, kTolerance);
    }
}

TEST(SystemsCarousel, EdgeEffectIsLinearInTheCrossing) {
    // The effect follows the share of the plate that is outside the wheel. At top -43, half of the
    // 86 is out, so scale is 1 - 0.1 / 2 = 0.95 and opacity 1 - 0.4 / 2 = 0.8. Once the plate is
    // wholly out, both values stay at 0.9 and 0.6 however far it goes.
    struct Case {
        double top, scale, opacity;
    } cases[] = {
        {100, 1, 1}, {0, 1, 1}, {414, 1, 1},  // wholly inside a 500-point wheel, plates 86 high
        {-43, 0.95, 0.8}, {457, 0.95, 0.8},   // half across an edge
        {-86, 0.9, 0.6}, {-300, 0.9, 0.6}, {600, 0.9, 0.6},
    };
    for (const auto& c : cases) {
        auto e = SystemsCarousel::edgeEffect(c.top, 86, 500);
        EXPECT_NEAR(e.scale, c.scale, 1e-9) << c.top;
        EXPECT_NEAR(e.opacity, c.opacity, 1e-9) << c.top;
    }
}

// The strip has five slots in landscape and three upright, with the current shelf at position 0.
// Positions before the first shelf or after the last stay as empty slots and do not wrap round,
// which keeps the current shelf in the middle.
TEST(SystemsFull, StripAndCounter) {
    using Slot = SystemsFull::Slot;
    // Landscape, first of three shelves: two empty spaces, the first shelf, then two.
    std::vector<Slot> landscape{{-2, std::nullopt, 96, 36, 0.42}, {-1, std::nullopt, 96, 36, 0.42},
                                {0, 0, 150, 50, 1},              {1, 1, 96, 36, 0.42},
                                {2, 2, 96, 36, 0.42}};
    EXPECT_EQ(SystemsFull::strip(0, 3, false), landscape);
    // Index 12 is the last of 13 shelves, so position -1 holds shelf 11 and position 1 is empty.
    std::vector<Slot> upright{{-1, 11, 96, 36, 0.42}, {0, 12, 150, 50, 1}, {1, std::nullopt, 96, 36, 0.42}};
    EXPECT_EQ(SystemsFull::strip(12, 13, true), upright);
    EXPECT_EQ(SystemsFull::counter(0, 3), "1 / 3");
    EXPECT_EQ(SystemsFull::counter(2, 12), "3 / 12");
    // An arrow shows when there is a shelf on that side, so a lone shelf has neither. Indices
    // count from 0, while the counter text counts from 1.
    struct Arrows {
        int index, count;
        bool left, right;
    } arrows[] = {{0, 3, false, true}, {2, 3, true, false}, {0, 1, false, false}, {1, 3, true, true}};
    for (const auto& a : arrows) {
        EXPECT_EQ(SystemsFull::leftArrow(a.index), a.left);
        EXPECT_EQ(SystemsFull::rightArrow(a.index, a.count), a.right);
    }
}

TEST(SystemsCoverFlow, CardSizesAndNoRoom) {
    auto wide = SystemsCoverFlow::sizes(1000, 600);
    ASSERT_TRUE(wide);
    // The row is the height less 62, so 600 gives 538. The card is the cover times 209 / 196,
    // 360.38 becoming 384.29, and the reflection is 0.3 of the cover, 108.11.
    EXPECT_NEAR(wide->cover, 360.38, kTolerance);
    EXPECT_NEAR(wide->card, 384.29, kTolerance);
    EXPECT_NEAR(wide->row, 538, kTolerance);
    EXPECT_NEAR(wide->reflection, 108.11, kTolerance);
    auto tall = SystemsCoverFlow::sizes(390, 700);
    ASSERT_TRUE(tall);
    EXPECT_NEAR(tall->cover, 171.6, kTolerance);
    EXPECT_NEAR(tall->card, 182.98, kTolerance);
    // A height of 62 leaves a row of exactly 0, which counts as no room, as do a zero or negative
    // width. The result is then empty and must be tested before use.
    for (auto [w, h] : {std::pair{0.0, 600.0}, {1000.0, 62.0}, {1000.0, 10.0}, {-5.0, 600.0}})
        EXPECT_FALSE(SystemsCoverFlow::sizes(w, h)) << w << " x " << h;
    // The view needs both room and at least one shelf.
    EXPECT_TRUE(SystemsCoverFlow::active(1000, 600, 1));
    EXPECT_FALSE(SystemsCoverFlow::active(1000, 600, 0));
    EXPECT_FALSE(SystemsCoverFlow::active(1000, 62, 5));
}

TEST(About, LineBudget) {
    // The quotient is rounded down, so 11.33 gives 11 lines, and the result is held at 1 or more,
    // even for a negative room. Leaving out the detail frees the 18 points that it would take.
    struct Case {
        double room;
        bool upright, detail;
        int lines;
    } cases[] = {
        {300, true, true, 10},   // (300-20-34-18-8)/21 = 10.0
        {300, false, true, 10},  // 214/21 = 10.19
        {300, true, false, 11},  // 238/21 = 11.33
        {100, false, true, 1},   // 14/21
        {10, true, false, 1},    {-50, false, false, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(About::lineBudget(c.room, c.upright, c.detail), c.lines) << c.room;
    EXPECT_DOUBLE_EQ(About::room(600, true, true), 300);
    EXPECT_DOUBLE_EQ(About::room(600, true, false), 584);
    EXPECT_DOUBLE_EQ(About::room(600, false, true), 590);
}

TEST(ShelfLabel, ContentChoice) {
    using Content = ShelfLabel::Content;
    // The game's system has a logo in this test, yet its shelf must still show the game's own
    // name.
    library::Game game;
    game.id = "nes/Demo.nes";
    game.systemID = "nes";
    game.title = "Demo";
    const auto& nes = *library::GameSystem::named("nes");
    // Stands in for the lookup of available logos: nes and all have one, snes has none and so
    // falls back to its name. The playlist is named "all" on purpose, since its title must not be
    // taken for the key of the shelf that has that logo.
    auto logos = [](const std::string& key) { return key == "nes" || key == "all"; };
    struct Case {
        shell::Shelf shelf;
        ShelfLabel::Choice choice;
    } cases[] = {
        {shell::Shelf::forGame(game), {Content::gameName, 14, 3}},
        {shell::Shelf::forSystem(nes), {Content::logo, 0, 0}},
        {shell::Shelf::all(), {Content::logo, 0, 0}},
        {shell::Shelf::forSystem(*library::GameSystem::named("snes")), {Content::name, 34, 0}},
        {shell::Shelf::forPlaylist("0F8C2D1A-1B2C-4D3E-8F90-A1B2C3D4E5F6", "all"), {Content::name, 34, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ShelfLabel::choose(c.shelf, 34, logos), c.choice) << c.shelf.id;

    // The look is set explicitly, so the expected colours do not depend on what an earlier test
    // left behind.
    shell::Palette::setLook(shell::Look::normal);
    EXPECT_EQ(ShelfLabel::colour(false), 0x16181Cu);
    EXPECT_EQ(ShelfLabel::colour(true), 0xF2F4F8u);
    shell::Palette::setLook(shell::Look::amber);
    EXPECT_EQ(ShelfLabel::colour(false), 0xFFD27Au);
    // A failed EXPECT does not leave the test, so this reset is still reached and later tests
    // start from the normal look.
    shell::Palette::setLook(shell::Look::normal);
}

TEST(ShelfCard, ProportionsColoursAndTileStates) {
    // The picture is 4:3, so a width of 196 gives 147, and the strip of 62 begins where it ends:
    // 147 + 62 = 209.
    auto p = ShelfCard::parts(196);
    EXPECT_EQ(p.picture, (Rect{0, 0, 196, 147}));
    EXPECT_NEAR(p.strip.y, 147, 1e-9);
    EXPECT_NEAR(p.strip.height, 62, 1e-9);
    EXPECT_NEAR(p.height, 209, 1e-9);
    EXPECT_FALSE(ShelfCard::badge(196, std::nullopt, 10, 13));
    auto badge = ShelfCard::badge(196, std::string("12"), 14, 13);
    ASSERT_TRUE(badge);
    // The badge hangs from the top right corner with 5 points to spare on both sides: 196 - 5 =
    // 191. It is 28 wide for a text width of 14, so x is 163.
    EXPECT_DOUBLE_EQ(badge->x + badge->width, 191);
    EXPECT_DOUBLE_EQ(badge->y, 5);
    EXPECT_DOUBLE_EQ(badge->width, 28);

    shell::Palette::setLook(shell::Look::amber);
    auto amber = ShelfCard::colours();
    EXPECT_EQ(amber.ring, 0xFFB000u);
    EXPECT_EQ(amber.strip, 0x1C1100u);
    EXPECT_EQ(amber.backdrop, 0x2E1D00u);
    EXPECT_EQ(amber.badgeText, 0xFFD27Au);
    EXPECT_EQ(amber.badgeCapsule, 0x080500u);
    shell::Palette::setLook(shell::Look::normal);
    auto normal = ShelfCard::colours();
    EXPECT_EQ(normal.strip, 0xF7F7F5u);
    EXPECT_EQ(normal.backdrop, 0x31353Du);

    using State = ShelfTile::State;
    // A true first flag decides the state alone; the second flag matters just when the first is
    // false, where it gives the larger scale and opacity.
    EXPECT_EQ(ShelfTile::state(true, false), (State{true, 1, 1}));
    EXPECT_EQ(ShelfTile::state(true, true), (State{true, 1, 1}));
    EXPECT_EQ(ShelfTile::state(false, true), (State{false, 0.94, 0.8}));
    EXPECT_EQ(ShelfTile::state(false, false), (State{false, 0.86, 0.7}));
}

TEST(Collage, CellsRepeatInReadingOrder) {
    // Indexed by the number of games. Cell i shows game i modulo that number, so four games fill
    // the six cells as ABCD and then AB; no games give no cells.
    const char* expected[] = {"", "AAAAAA", "ABABAB", "ABCABC", "ABCDAB", "ABCDEA", "ABCDEF", "ABCDEF"};
    for (int n = 0; n <= 7; ++n) {
        // The count is capped at six before the call, which is why seven games expect the same
        // letters as six.
        auto cells = Collage::cells(300, 150, std::min(n, 6));
        std::string letters;
        double area = 0;
        for (const auto& cell : cells) {
            letters += static_cast<char>('A' + cell.game);
            area += cell.frame.width * cell.frame.height;
            EXPECT_DOUBLE_EQ(cell.frame.width, 100);
            EXPECT_DOUBLE_EQ(cell.frame.height, 75);
        }
        EXPECT_EQ(letters, expected[n]) << n;
        if (n) {
            EXPECT_DOUBLE_EQ(area, 300 * 150);  // no gaps, no overlaps
        }
    }
    // The way the games screen offers: its Favorite hint, by the key of the device last used.
    const auto device = session::lastInputDevice();
    session::setLastInputDevice(session::InputDevice::keyboard);
    EXPECT_EQ(Collage::hint("favorites"), "Press A (Favorite)\non a game");
    session::setLastInputDevice(session::InputDevice::controller);
    EXPECT_EQ(Collage::hint("favorites"), "Press X (Favorite)\non a game");
    // The controller is still the last device used here, so this shows that a touch screen takes
    // precedence over it in the wording.
    session::setTouchScreenPresent(true);
    EXPECT_EQ(Collage::hint("favorites"), "Tap Favorite\non a game");
    session::setLastInputDevice(device);
    session::setTouchScreenPresent(false);
    EXPECT_EQ(Collage::hint("playlists"), "A game's Options\nadds it to one");
    EXPECT_EQ(Collage::hint("all"), "");
    EXPECT_EQ(Collage::hint("lastplayed"), "");
}

TEST(CoverCrop, FillsAndCentres) {
    // The larger of the two scales wins, so the cell is always covered. For 200 x 300 they are 80
    // / 200 = 0.4 and 90 / 300 = 0.3; 0.4 gives 80 x 120, and y becomes 20 - (120 - 90) / 2 = 5.
    // The result can therefore reach outside the cell, and whoever draws it has to clip.
    Rect cell{10, 20, 80, 90};  // 8:9
    struct Case {
        double w, h;
        Rect drawn;
    } cases[] = {
        {200, 300, {10, 5, 80, 120}},    // portrait box: full width, equal strips off top and bottom
        {300, 200, {-17.5, 20, 135, 90}},  // landscape box: full height, equal strips off the sides
        {80, 90, {10, 20, 80, 90}},
    };
    for (const auto& c : cases) {
        Rect r = CoverCrop::fill(cell, c.w, c.h);
        EXPECT_NEAR(r.x, c.drawn.x, 1e-9);
        EXPECT_NEAR(r.y, c.drawn.y, 1e-9);
        EXPECT_NEAR(r.width, c.drawn.width, 1e-9);
        EXPECT_NEAR(r.height, c.drawn.height, 1e-9);
    }
}

}  // namespace
}  // namespace vantile::screens
