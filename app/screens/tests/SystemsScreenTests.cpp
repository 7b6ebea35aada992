/*
 * Runs a SystemsScreen against an in-memory host and checks what reaches that host: saved
 * selection, theme, pushed screens and launched games. The screen tests set up the host's shelves,
 * theme and saved id first, then build the screen, call show() and send commands or hint taps. The
 * host outlives the screen and is shared with it by reference, so a test can change the shelf list
 * in between and call refresh() to have the screen take it in. The theme table alone needs neither
 * host nor screen, as it checks free functions on the layout.
 */
#include "app/screens/SystemsScreen.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using session::MenuCommand;
using shell::Screen;
using shell::Shelf;
using shell::SystemTheme;

struct FakeHost : HomeHost {
    std::vector<Shelf> list;
    // EmptyLibraryKeepsThemeAndSettingsOnly counts its theme steps from this starting value.
    SystemTheme currentTheme = SystemTheme::line;
    std::optional<std::string> saved;
    int columns = 4;
    std::vector<Screen> pushed;
    std::vector<std::string> launched;
    int savedWrites = 0;

    std::vector<Shelf> shelves() const override { return list; }
    SystemTheme theme() const override { return currentTheme; }
    void setTheme(SystemTheme theme) override { currentTheme = theme; }
    std::optional<std::string> selectedShelfID() const override { return saved; }
    // Counts each call, even one that writes the id already held, so a test can tell a selection
    // that was merely restored from one that was saved again.
    void setSelectedShelfID(std::optional<std::string> id) override {
        saved = std::move(id);
        ++savedWrites;
    }
    int gridColumns() const override { return columns; }
    void push(Screen screen) override { pushed.push_back(std::move(screen)); }
    void launch(const library::Game& game) override { launched.push_back(game.id); }
};

// The id is the system id and the path joined by a slash; launch() records it, and
// OpenPerShelfKind expects exactly this text.
library::Game recent() {
    library::Game g;
    g.systemID = "nes";
    g.path = "Demo.nes";
    g.id = "nes/Demo.nes";
    g.title = "Demo";
    return g;
}

// The four special shelves take indices 0 to 3, so system i sits at index 4 + i; the tests rely on
// this when they index the list. `systems` must not exceed the number of known systems, because
// all() is indexed directly.
std::vector<Shelf> homeShelves(int systems) {
    std::vector<Shelf> shelves{Shelf::forGame(recent()), Shelf::all(), Shelf::favorites(), Shelf::playlists()};
    const auto& all = library::GameSystem::all();
    for (int i = 0; i < systems; ++i) shelves.push_back(Shelf::forSystem(all[i]));
    return shelves;
}

// Starting from the last theme makes the first step wrap round to Monochrome, and the tenth lands
// on Amber again. The host has no shelves here, so the cycle is also shown not to depend on any.
TEST(SystemsScreen, ThemeCycleReturnsAfterTenWithTenToasts) {
    FakeHost host;
    host.currentTheme = SystemTheme::amber;
    SystemsScreen screen(host);
    screen.show();
    std::vector<std::string> toasts;
    for (int i = 0; i < 10; ++i) {
        screen.hear(MenuCommand::theme);
        // Read inside the loop because the next theme change replaces the text.
        toasts.push_back(screen.toast());
    }
    EXPECT_EQ(host.currentTheme, SystemTheme::amber);
    EXPECT_EQ(screen.toastCount(), 10);
    std::vector<std::string> expected{"Monochrome", "Line", "Grid", "Carousel left", "Carousel right",
                                      "Full screen", "Cover Flow", "8-bit", "Green phosphor", "Amber"};
    EXPECT_EQ(toasts, expected);
}

TEST(SystemsScreen, ThemeTable) {
    using shell::SystemLayout;
    struct Row {
        SystemTheme theme;
        HomeBackground background;
        double dim;
    } rows[] = {
        {SystemTheme::line, HomeBackground::backdrop, 0.45},       {SystemTheme::grid, HomeBackground::backdrop, 0.62},
        {SystemTheme::carouselLeft, HomeBackground::backdrop, 0.5}, {SystemTheme::carouselRight, HomeBackground::backdrop, 0.5},
        {SystemTheme::full, HomeBackground::backdrop, 0.3},        {SystemTheme::coverFlow, HomeBackground::coverFlowGradient, 0},
        {SystemTheme::eightBit, HomeBackground::backdrop, 0.62},   {SystemTheme::green, HomeBackground::backdrop, 0.5},
        {SystemTheme::amber, HomeBackground::backdrop, 0.45},      {SystemTheme::mono, HomeBackground::backdrop, 0.3},
    };
    for (const auto& r : rows) {
        // Background and dimming are functions of the layout, not of the theme, so each row goes
        // through shell::layout first.
        auto layout = shell::layout(r.theme);
        EXPECT_EQ(background(layout), r.background) << shell::rawValue(r.theme);
        EXPECT_DOUBLE_EQ(layoutDim(layout), r.dim) << shell::rawValue(r.theme);
    }
}

// In the grid and 8-bit themes up and down move by gridColumns(), elsewhere by one. The ends
// clamp: from 1 up is 1 - 4, held at 0, and from 7 down is 7 + 4 = 11, held at 9. The back,
// favorite and options rows check that these commands leave the selection where it is.
TEST(SystemsScreen, MovesPerLayoutAreClamped) {
    // 4 special shelves and 6 systems: 10 shelves, in rows of 4 in the grid.
    struct Case {
        SystemTheme theme;
        int from;
        MenuCommand command;
        int to;
    } cases[] = {
        {SystemTheme::grid, 1, MenuCommand::up, 0},          {SystemTheme::eightBit, 5, MenuCommand::up, 1},
        {SystemTheme::grid, 1, MenuCommand::down, 5},        {SystemTheme::grid, 7, MenuCommand::down, 9},
        {SystemTheme::grid, 5, MenuCommand::left, 4},        {SystemTheme::grid, 5, MenuCommand::next, 6},
        {SystemTheme::line, 5, MenuCommand::up, 4},          {SystemTheme::line, 5, MenuCommand::down, 6},
        {SystemTheme::carouselRight, 5, MenuCommand::left, 4}, {SystemTheme::full, 5, MenuCommand::right, 6},
        {SystemTheme::coverFlow, 0, MenuCommand::up, 0},     {SystemTheme::coverFlow, 9, MenuCommand::down, 9},
        {SystemTheme::green, 0, MenuCommand::previous, 0},   {SystemTheme::amber, 5, MenuCommand::back, 5},
        {SystemTheme::mono, 5, MenuCommand::favorite, 5},    {SystemTheme::line, 5, MenuCommand::options, 5},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.list = homeShelves(6);
        host.currentTheme = c.theme;
        // Seeding the saved id is how a case chooses its starting shelf: show() picks the position
        // up from the host.
        host.saved = host.list[c.from].id;
        SystemsScreen screen(host);
        screen.show();
        screen.hear(c.command);
        EXPECT_EQ(screen.position(), host.list[c.to].id) << shell::rawValue(c.theme) << " from " << c.from;
        // In rows where nothing moves this holds through the seeded id, so it does not show
        // whether a write took place.
        EXPECT_EQ(host.saved, host.list[c.to].id);
        EXPECT_TRUE(host.pushed.empty());
    }
}

TEST(SystemsScreen, OpenPerShelfKind) {
    FakeHost host;
    host.list = homeShelves(1);
    // Appended after the system, which therefore stays at index 4, where the expected list looks
    // for it.
    host.list.push_back(Shelf::lastPlayed());
    SystemsScreen screen(host);
    screen.show();
    // The game shelf is the only one that launches; the other five push a screen, in list order.
    for (const auto& shelf : host.list) screen.open(shelf);
    EXPECT_EQ(host.launched, std::vector<std::string>{"nes/Demo.nes"});
    std::vector<Screen> expected{Screen::games(Shelf::all()), Screen::games(Shelf::favorites()), Screen::playlists(),
                                 Screen::games(host.list[4]), Screen::games(Shelf::lastPlayed())};
    EXPECT_EQ(host.pushed, expected);

    // The confirm command and the "Open" hint open the current shelf.
    host.pushed.clear();
    screen.setPosition("playlists");
    screen.hear(MenuCommand::confirm);
    screen.tapHint(0);
    // One push comes from the command and one from the hint.
    EXPECT_EQ(host.pushed, (std::vector<Screen>{Screen::playlists(), Screen::playlists()}));
}

// With no shelf to select, moves, confirm and the first hint must do nothing, while the second
// hint (theme) and the third (settings) still work.
TEST(SystemsScreen, EmptyLibraryKeepsThemeAndSettingsOnly) {
    FakeHost host;
    SystemsScreen screen(host);
    screen.show();
    EXPECT_EQ(screen.position(), std::nullopt);
    for (auto command : {MenuCommand::up, MenuCommand::down, MenuCommand::left, MenuCommand::right,
                         MenuCommand::confirm, MenuCommand::next})
        screen.hear(command);
    screen.tapHint(0);
    EXPECT_TRUE(host.pushed.empty());
    EXPECT_TRUE(host.launched.empty());
    screen.tapHint(1);
    screen.hear(MenuCommand::theme);
    // Two steps from Line: the hint goes to Grid, the command on to Carousel left.
    EXPECT_EQ(host.currentTheme, SystemTheme::carouselLeft);
    screen.tapHint(2);
    screen.hear(MenuCommand::settings);
    EXPECT_EQ(host.pushed, (std::vector<Screen>{Screen::settings(), Screen::settings()}));
}

TEST(SystemsScreen, SelectionRestoredAndMovedWhenItsShelfGoes) {
    FakeHost host;
    host.list = homeShelves(3);
    // Index 5 is the second system, after four special shelves and the first system.
    std::string second = host.list[5].id;
    host.saved = second;
    {
        SystemsScreen screen(host);
        screen.show();
        EXPECT_EQ(screen.position(), second);
        // Restoring must not write the id back.
        EXPECT_EQ(host.savedWrites, 0);
        // A rescan that keeps the system keeps the selection.
        host.list.erase(host.list.begin() + 6);
        screen.refresh();
        EXPECT_EQ(screen.position(), second);
        // A rescan that removes it moves the selection to the first shelf, and saves it.
        host.list.erase(host.list.begin() + 5);
        screen.refresh();
        EXPECT_EQ(screen.position(), host.list.front().id);
        EXPECT_EQ(host.saved, host.list.front().id);
        // With no shelves left the saved id is cleared too, not kept for a later scan.
        host.list.clear();
        screen.refresh();
        EXPECT_EQ(screen.position(), std::nullopt);
        EXPECT_EQ(host.saved, std::nullopt);
    }
    // A saved id that names no shelf is drawn as the first shelf, and kept until a change.
    host.list = homeShelves(2);
    host.saved = "gone";
    SystemsScreen screen(host);
    screen.show();
    EXPECT_EQ(screen.position(), "gone");
    EXPECT_EQ(currentShelf(host.list, screen.position())->id, host.list.front().id);
    // The move counts from the shelf drawn, index 0, and so ends on index 1 although the saved id
    // matched nothing.
    screen.hear(MenuCommand::right);
    EXPECT_EQ(screen.position(), host.list[1].id);
    EXPECT_DOUBLE_EQ(screen.positionAnimation(), 0.2);
}

}  // namespace
}  // namespace vantile::screens
