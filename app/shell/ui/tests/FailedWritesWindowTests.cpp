// A data folder where nothing can be written: each failed write is said in its own
// sentence on the status line, the latest one shown, none hidden behind the library's.
#include "ShellHarness.hpp"

#include "app/session/ui/GameMenuView.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/shell/Settings.hpp"

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

namespace {

// Writes into `folder` fail from now on, whoever runs the tests (root writes into
// read-only folders): the folder becomes a file. Its files wait beside it.
void blockFolder(const fs::path& folder) {
    fs::rename(folder, fs::path(folder) += ".away");
    std::ofstream(folder) << "not a folder";
}

// The settings file can no longer be replaced: a folder stands in its place.
void blockFile(const fs::path& file) {
    fs::rename(file, fs::path(file) += ".away");
    fs::create_directories(file / "in the way");
}

// A game with battery RAM that is to be saved when it stops.
class BatteryCore : public vantile::testing::TestCore {
public:
    std::string title() const override { return "Battery Game"; }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::vector<uint8_t>{1, 2, 3}; }
};

// The model over a library of one game, its first write landed; then the data folder
// is blocked and a favourite fails to be written.
struct BlockedData {
    Harness& h;
    fs::path data;
    std::string librarySentence;

    explicit BlockedData(Harness& h) : h(h), data(h.f.root / "support" / "Vantile") {}

    void libraryFails(AppModel& app) {
        ASSERT_TRUE(h.until([&] {
            return app.library().gameCount() == 1 && !app.library().scanning() && !app.library().identifying();
        }));
        h.f.advance(5);
        app.library().waitForWrites();
        h.frames(2);
        ASSERT_TRUE(fs::exists(data / "library.json"));
        ASSERT_EQ(app.status(), "");
        blockFolder(data);
        app.library().toggleFavorite(app.library().allGames().front());
        h.f.advance(5);
        app.library().waitForWrites();
        h.frames(2);
        librarySentence = "Couldn't save the library: " + data.string() + ": Not a directory";
        ASSERT_EQ(app.status(), librarySentence);
    }
};

}  // namespace

// The library could not be saved; then a setting is changed on the settings screen and
// cannot be saved either: the line says so, and when the settings write lands again the
// library's sentence is back.
TEST(FailedWritesWindow, ASettingsWriteFailingAfterTheLibrarySaysItsOwnSentence) {
    Harness h("failed-settings-write");
    SKIP_WITHOUT_WINDOW(h);
    h.layOutOneGame();
    AppModel& app = h.open({"vantile"}, false);
    BlockedData blocked(h);
    ASSERT_NO_FATAL_FAILURE(blocked.libraryFails(app));

    fs::path settings = h.f.defaults.file();
    blockFile(settings);
    app.push(Screen::settings());
    h.frames(3);
    auto rows = SettingsModel(app).rows();
    auto pixel = std::find_if(rows.begin(), rows.end(), [](const Setting& s) { return s.id == "pixel"; });
    ASSERT_NE(pixel, rows.end());
    ASSERT_FALSE(h.f.defaults.boolean("Pixel Perfect"));
    h.key(SDL_SCANCODE_HOME);
    h.key(SDL_SCANCODE_DOWN, static_cast<int>(pixel - rows.begin()));
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    ASSERT_TRUE(h.f.defaults.boolean("Pixel Perfect")) << "Return did not turn Pixel-perfect on";
    const std::string settingsSentence = "Couldn't save the settings: " + settings.parent_path().string() + ": Is a directory";
    EXPECT_EQ(app.status(), settingsSentence) << "the settings write is hidden behind the library's";
    EXPECT_TRUE(statusIsFailure(app.status()));
    h.shot("failed-settings-write");

    // Another favourite fails the same way: the settings sentence keeps the line.
    app.library().toggleFavorite(app.library().allGames().front());
    h.f.advance(5);
    app.library().waitForWrites();
    h.frames(2);
    EXPECT_EQ(app.status(), settingsSentence);

    // The settings file writable again: the next change lands and the library's
    // failure, still standing, shows again.
    fs::remove_all(settings);
    h.key(SDL_SCANCODE_RETURN);
    h.frames(2);
    EXPECT_FALSE(h.f.defaults.boolean("Pixel Perfect"));
    EXPECT_EQ(app.status(), blocked.librarySentence);
}

// The library could not be saved; then a game whose battery save cannot be written is
// quit from its menu: the line names the battery save.
TEST(FailedWritesWindow, ABatterySaveFailingAtQuitAfterTheLibrarySaysItsOwnSentence) {
    Harness h("failed-battery-save");
    SKIP_WITHOUT_WINDOW(h);
    h.layOutOneGame();
    fs::path saves = h.f.root / "blocked-saves";
    std::ofstream(saves) << "not a folder";
    auto env = h.f.environment();
    env.makeSession = [saves](BuiltInSystem, const std::string&, const std::string&) {
        return std::make_shared<session::GameSession>(std::make_unique<BatteryCore>(), "Battery Game",
                                                      (saves / "Battery Game.sav").string());
    };
    AppModel& app = h.open(env, {"vantile"});
    BlockedData blocked(h);
    ASSERT_NO_FATAL_FAILURE(blocked.libraryFails(app));

    app.launch(app.library().allGames().front());
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr; }));
    h.frames(5);
    session::GameScreen* screen = h.root->gameScreen();
    ASSERT_NE(screen, nullptr);
    h.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(app.gameMenuOpen());
    auto& menu = dynamic_cast<session::GameMenuView&>(*screen->menuLayer()).menu();
    for (int i = 0; i < 12 && menu.items()[size_t(menu.selection)] != session::GameMenu::Item::quit; ++i)
        h.key(SDL_SCANCODE_RIGHT);
    ASSERT_EQ(menu.items()[size_t(menu.selection)], session::GameMenu::Item::quit);
    h.key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.until([&] { return app.session() == nullptr; }));
    h.frames(2);
    EXPECT_EQ(app.status(), "Couldn't save the game's battery save: " + saves.string() + ": Not a directory")
        << "the battery save's failure is hidden behind the library's";
    EXPECT_TRUE(statusIsFailure(app.status()));
    h.shot("failed-battery-save");
}
