/*
 * Runs GameMenu on a real GameSession whose core is a stepping fake, and checks which items it
 * lists, what it says and what its actions do to the session. MenuFixture stands in for the app
 * around them: the session's posted work goes into an Executor that the test thread must drain,
 * and the host callbacks just count or record calls. A result such as a save notice therefore
 * shows up after a drain, which waitFor repeats while it waits. Tests that need frames start the
 * session, wait for a frame count and pause before they read the core; others call prepareStates()
 * without running the loop. Touch screen and last input device are set through free functions, so
 * a test that changes them sets them again before it ends.
 */
#include "app/session/GameMenu.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "app/session/tests/FakeStateCores.hpp"
#include "app/session/tests/Unprivileged.hpp"

#include "platform/Files.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vantile;
using namespace vantile::session;
using vantile::testing::SteppingCore;
namespace fs = std::filesystem;
using Item = GameMenu::Item;
using Page = GameMenu::Page;

namespace {

// Reports three discs, enough for the menu to offer Next Disc, and keeps the index passed to
// selectDisk so that a test can see which disc was chosen.
class DiskCore : public SteppingCore, public MultiDiskCore {
public:
    int disk = 0;
    int diskCount() const override { return 3; }
    int currentDisk() const override { return disk; }
    void selectDisk(int index) override { disk = index; }
};

// The handlers are empty because being a KeyboardCore is what puts the keyboard item in the menu;
// no test here sends it a key.
class TypingCore : public SteppingCore, public KeyboardCore {
public:
    void keyEvent(uint16_t, const std::optional<std::string>&, HostModifiers, bool) override {}
    void modifiersChanged(HostModifiers) override {}
};

using vantile::testing::FakeAchievements;

// Owns one session and the queue that stands for its main thread. main is declared before session
// and so is destroyed after it: the session's post callback refers to that queue. Menus made from
// a fixture must go before it, since their callbacks point back into it.
struct MenuFixture {
    platform::Executor main;
    // Not owned: the session holds the core, so this pointer is good only as long as the session
    // is.
    SteppingCore* core;
    std::shared_ptr<GameSession> session;
    int resumed = 0, quitted = 0, keyboards = 0;
    std::vector<std::string> manuals;

    explicit MenuFixture(std::unique_ptr<SteppingCore> owned = std::make_unique<SteppingCore>(),
                         std::string title = "Menu Game") {
        // Taken before the move in the next statement, which leaves owned empty.
        core = owned.get();
        session = std::make_shared<GameSession>(std::move(owned), std::move(title), std::nullopt);
        session->post = [this](std::function<void()> t) { main.post(std::move(t)); };
        // Delayed work is dropped, so nothing that the session schedules for later runs in these
        // tests.
        session->postAfter = [](double, std::function<void()>) {};
        // The time stands still and the sleep returns at once, so frames run as fast as the
        // machine allows. Two minutes of play then take far less than two minutes.
        session->pacingClock = {[] { return 1000.0; }, [](double) {}};
        // The same for each fixture, so two fixtures with equal titles stand for the same game.
        // The launch test relies on this.
        session->romCRC = 0x5EED0001;
    }
    // Stops the session before removing its checkpoint folder, so that the loop is not running
    // while its files go. A test that resets session skips both steps and leaves the files for the
    // next fixture.
    ~MenuFixture() {
        if (!session) return;  // handed its files on to the next session of the game
        session->stop();
        if (auto store = session->checkpointStore()) fs::remove_all(store->folder());
    }
    // Each callback leaves a trace in the fixture instead of acting: resume does not unpause the
    // session, so a test must call setPaused(false) itself. screenScraperID is left unset, and
    // tests that need it add it to the returned copy.
    GameMenu::Host host() {
        GameMenu::Host h;
        h.resume = [this] { ++resumed; };
        h.quit = [this] { ++quitted; };
        h.keyboard = [this] { ++keyboards; };
        h.openManual = [this](const LibraryGame& g) { manuals.push_back(g.title); };
        h.setControlsShown = [](bool) {};
        return h;
    }
    // Calls onShow() before handing the menu over, as tests read the selection and the items
    // straight away.
    std::unique_ptr<GameMenu> menu(Page first = Page::main) {
        auto m = std::make_unique<GameMenu>(session, host(), first);
        m->onShow();
        return m;
    }
    // Runs the main thread's posted work while it waits; gives up only when stuck.
    bool waitFor(const std::function<bool()>& done) {
        // The comma runs drain() first, so done() already sees the effects of whatever was posted
        // up to then.
        return vantile::test::waitUntil([&] { return main.drain(), done(); }, std::chrono::milliseconds(1));
    }
    // Pauses and waits until the loop has stopped running frames.
    void pause() {
        session->setPaused(true);
        // No frame count equals -1, so at least two samples are taken. A loop that comes to rest
        // at frame 700 compares 700 with -1, then 700 with 700, and the wait ends.
        int64_t last = -1;
        waitFor([&] {
            // With no pacing, a loop that still runs gets through frames in this time, so two
            // equal counts mean that it has stopped.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            int64_t now = session->emulatedFrames();
            bool still = now == last;
            last = now;
            return still;
        });
    }
};

// The row for a plain core with no library game and no achievements. Other tests rely on the
// positions: Save 0, Load 1, Rewind 2, Touch 3, Reset 4, Quit 5.
std::vector<Item> baseItems() { return {Item::save, Item::load, Item::rewind, Item::touch, Item::reset, Item::quit}; }

}  // namespace

TEST(GameMenu, ItemsFollowTheSessionAndTheCore) {
    {
        MenuFixture f;
        EXPECT_EQ(f.menu()->items(), baseItems());
    }
    {
        // Achievements only while tracking; the manual for library games whose system
        // the game database knows (or that the catalogue lacks).
        MenuFixture f;
        auto ra = std::make_shared<FakeAchievements>();
        f.session->setAchievements(ra);
        f.session->libraryGame = LibraryGame{"nes", "Sky Quest", std::nullopt, "Sky Quest (E)"};
        auto m = f.menu();
        // The two extra items go between Rewind and Touch, which makes 6 + 2 = 8. In landscape
        // each item has its own column.
        EXPECT_EQ(m->items(), (std::vector<Item>{Item::save, Item::load, Item::rewind, Item::achievements, Item::manual,
                                                 Item::touch, Item::reset, Item::quit}));
        EXPECT_EQ(m->mainColumns(), 8);
        // The menu is not shown again after this change, yet the next call lists 7 items: the list
        // follows the achievement phase at the time of the call.
        ra->current = RAGameSession::Phase::loading;
        EXPECT_EQ(m->items().size(), 7u);
        EXPECT_EQ(m->mainColumns(), 7);
        m->upright = true;
        // Held upright, the seven items wrap into rows of three.
        EXPECT_EQ(m->mainColumns(), 3);

        GameMenu::Host h = f.host();
        // An id of 0 counts as a system without a manual source and takes the item away, while 3
        // keeps it. These menus are built directly, without onShow(), which items() does not need.
        h.screenScraperID = [](const std::string&) { return std::optional<int>(0); };
        GameMenu noSource(f.session, h, Page::main);
        auto without = noSource.items();
        EXPECT_EQ(std::count(without.begin(), without.end(), Item::manual), 0);
        h.screenScraperID = [](const std::string&) { return std::optional<int>(3); };
        GameMenu withSource(f.session, h, Page::main);
        auto with = withSource.items();
        EXPECT_EQ(std::count(with.begin(), with.end(), Item::manual), 1);
    }
    {
        MenuFixture f(std::make_unique<TypingCore>());
        auto items = f.menu()->items();
        EXPECT_NE(std::find(items.begin(), items.end(), Item::keyboard), items.end());
    }
    {
        // Next Disc appears once the loop has published a count of 2 or more, and stays.
        MenuFixture f(std::make_unique<DiskCore>());
        f.session->start();
        ASSERT_TRUE(f.waitFor([&] { return f.session->diskCount() == 3; }));
        auto m = f.menu();
        auto items = m->items();
        ASSERT_NE(std::find(items.begin(), items.end(), Item::disc), items.end());
        // Changing the disc leaves the menu open, so resumed stays 0. The request reaches the core
        // through the running loop, hence the wait for disk to go from 0 to 1.
        m->choose(Item::disc);
        EXPECT_EQ(f.resumed, 0);
        EXPECT_TRUE(f.waitFor([&] { return static_cast<DiskCore*>(f.core)->disk == 1; }));
    }
}

// The loop is never started here; prepareStates() alone is enough for the menu to learn that the
// core keeps no states.
TEST(GameMenu, CoreWithoutStatesLeavesSaveLoadAndRewindInert) {
    auto owned = std::make_unique<SteppingCore>();
    owned->savesStates = false;
    MenuFixture f(std::move(owned));
    f.session->prepareStates();
    auto m = f.menu();
    for (Item item : {Item::save, Item::load, Item::rewind}) {
        EXPECT_FALSE(m->enabled(item));
        m->choose(item);
        // Load and Rewind would switch the page if a greyed item still acted.
        EXPECT_EQ(m->page, Page::main);
    }
    // Runs anything a wrongly accepted save might have posted; without it the notice could be
    // empty merely because it had not arrived yet.
    f.main.drain();
    EXPECT_TRUE(m->notice.empty());
    EXPECT_TRUE(f.session->checkpointStore()->list().empty());
    for (Item item : {Item::touch, Item::reset, Item::quit}) EXPECT_TRUE(m->enabled(item));
}

// The cursor starts on the first item that works, and a greyed item's hint says why it
// is greyed.
TEST(GameMenu, GreyedItemsSayWhyAndTheCursorStartsPastThem) {
    const std::string noStates =
        "This system's emulator can't keep the game's state, so Save, Load and Rewind are off.";
    {
        auto owned = std::make_unique<SteppingCore>();
        owned->savesStates = false;
        MenuFixture f(std::move(owned));
        f.session->prepareStates();
        auto m = f.menu();
        const auto items = m->items();
        // selection is a position in the item list, so it is looked up there: the three greyed
        // items are passed over and the cursor lands on position 3.
        EXPECT_EQ(items[static_cast<size_t>(m->selection)], Item::touch);
        for (int i : {0, 1, 2}) {
            EXPECT_EQ(m->whyOff(items[static_cast<size_t>(i)]), noStates);
            m->selection = i;
            EXPECT_EQ(m->hint(), noStates);
        }
        EXPECT_EQ(m->whyOff(Item::touch), std::nullopt);
        // Past them, the row still says why they are greyed.
        m->selection = 3;
        // rfind with position 0 tests for a prefix: the reason comes first and the usual hint
        // follows it, whose wording is checked elsewhere.
        EXPECT_EQ(m->hint().rfind(noStates + " ", 0), 0u) << m->hint();
    }
    {
        // A core with states but nothing kept yet: Save works, Load and Rewind say why not.
        MenuFixture f;
        f.session->prepareStates();
        auto m = f.menu();
        EXPECT_EQ(m->selection, 0);
        EXPECT_EQ(m->whyOff(Item::save), std::nullopt);
        m->selection = 1;
        EXPECT_EQ(m->hint(), "No checkpoints yet: Save Checkpoint keeps one.");
        m->selection = 2;
        EXPECT_EQ(m->hint(), "Nothing to rewind to yet: a moment is kept every 15 seconds of play.");
    }
}

TEST(GameMenu, LabelsHintsTitlesAndButtons) {
    MenuFixture f;
    f.session->libraryGame = LibraryGame{"nes", "Sky Quest", std::string("Sky: Quest?"), "sky"};
    auto file = GameMenu::manualFile(*f.session->libraryGame);
    // The file is named after the third field, with the colon and the question mark each turned
    // into an underscore: "Sky: Quest?" gives "Sky_ Quest_.pdf", in a folder named after the
    // system.
    EXPECT_EQ(file.filename(), "Sky_ Quest_.pdf");
    EXPECT_EQ(file.parent_path().filename(), "nes");
    EXPECT_EQ(file.parent_path().parent_path().filename(), "manual");
    auto m = f.menu();
    EXPECT_EQ(m->label(Item::manual), "Get Manual");
    { std::ofstream(file) << "%PDF"; }
    m->onShow();
    EXPECT_EQ(m->label(Item::manual), "Manual");
    // Removed so that a later run does not find it and read "Manual" where the first check expects
    // "Get Manual".
    fs::remove(file);
    m->choose(Item::manual);
    EXPECT_EQ(f.manuals, std::vector<std::string>{"Sky Quest"});

    EXPECT_EQ(m->title(), "Game Menu");
    // A desktop is clicked; a touch screen tapped.
    const std::tuple<bool, bool, const char*> hints[] = {
        {false, false, "Click one. Back, or a click outside, goes to the game."},
        {false, true, "Click one: Back goes to the game."},
        {true, false, "Tap one. Back, or a tap outside, goes to the game."},
        {true, true, "Tap one: Back goes to the game."},
    };
    for (auto [touch, upright, text] : hints) {
        // This holds for the whole process, not for this menu, so it is set back to false after
        // the loop.
        setTouchScreenPresent(touch);
        m->upright = upright;
        EXPECT_EQ(m->hint(), text);
    }
    setTouchScreenPresent(false);
    m->upright = true;
    // The pills name the controller's buttons, or after a key press the keyboard's keys.
    setLastInputDevice(InputDevice::controller);
    auto pills = m->buttons();
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_EQ(pills[0].key + pills[0].title, "ASelect");
    EXPECT_EQ(pills[1].key + pills[1].title, "BBack");
    setLastInputDevice(InputDevice::keyboard);
    // The pills are built for the device in use at the time of the call, so they are fetched again
    // after the switch.
    pills = m->buttons();
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_EQ(pills[0].key + " " + pills[0].title, "Enter Select");
    EXPECT_EQ(pills[1].key + " " + pills[1].title, "Esc Back");
    setLastInputDevice(InputDevice::controller);

    // Touch controls flip the setting and close the menu; reset asks and closes.
    EXPECT_EQ(m->label(Item::touch), "Hide Touch Controls");
    m->choose(Item::touch);
    // The label changes although the host's setControlsShown does nothing here, so it does not
    // depend on the host's answer.
    EXPECT_EQ(m->label(Item::touch), "Show Touch Controls");
    EXPECT_EQ(f.resumed, 1);
    m->choose(Item::reset);
    EXPECT_EQ(f.resumed, 2);
    // Quit goes through its own callback and does not resume the game first.
    m->choose(Item::quit);
    EXPECT_EQ(f.quitted, 1);

    // The page is set directly because nothing has been kept yet, and choosing a greyed Load or
    // Rewind would stay on the main page. The hint is then the greyed item's reason followed by
    // how to leave.
    m->page = Page::rewind;
    EXPECT_EQ(m->hint(), "Nothing to rewind to yet: a moment is kept every 15 seconds of play. Back goes back.");
    EXPECT_EQ(m->buttons().size(), 1u);  // no card: only Back
    m->page = Page::load;
    EXPECT_EQ(m->hint(), "No checkpoints yet: Save Checkpoint keeps one. Back goes back.");
    m->page = Page::launch;
    EXPECT_EQ(m->title(), "Continue or Start Fresh");
    // On the launch page the last pill starts the game afresh instead of going back to the main
    // page.
    EXPECT_EQ(m->buttons().back().title, "Start Fresh");
    m->page = Page::achievements;
    EXPECT_EQ(m->hint(), "Look through them. Back goes back.");
    EXPECT_EQ(m->buttons().size(), 1u);
}

TEST(GameMenu, NavigationByCommands) {
    MenuFixture f;
    f.session->prepareStates();  // Save works: the cursor starts on it
    auto m = f.menu();
    // Steps are not independent: each one begins at the selection that the step before it left.
    struct Step {
        bool upright;
        MenuCommand command;
        int expected;
    };
    // Six tiles. Landscape: one row, up and down do nothing. Portrait: rows of three.
    const Step steps[] = {
        {false, MenuCommand::left, 0},  {false, MenuCommand::right, 1}, {false, MenuCommand::down, 1},
        {false, MenuCommand::right, 2}, {false, MenuCommand::right, 3}, {false, MenuCommand::right, 4},
        {false, MenuCommand::right, 5}, {false, MenuCommand::right, 5}, {false, MenuCommand::up, 5},
        {true, MenuCommand::up, 2},     {true, MenuCommand::up, 0},     {true, MenuCommand::down, 3},
        {true, MenuCommand::down, 5},   {true, MenuCommand::next, 5},   {true, MenuCommand::theme, 5},
    };
    // Portrait moves go by three and stop at the ends of the list. From 5, up gives 2; up again
    // would be -1 and becomes 0; down gives 3; down again would be 6 and becomes 5. The commands
    // next and theme do not move the cursor on this page.
    for (const auto& s : steps) {
        m->upright = s.upright;
        m->hear(s.command);
        EXPECT_EQ(m->selection, s.expected) << static_cast<int>(s.command);
    }
    m->hear(MenuCommand::confirm);  // Quit
    EXPECT_EQ(f.quitted, 1);
    m->selection = 42;  // the list shrank under it: confirm does nothing, A saves
    m->hear(MenuCommand::confirm);
    EXPECT_EQ(f.quitted, 1);
    // Back on the main page returns to the game even while the selection lies outside the list.
    m->hear(MenuCommand::back);
    EXPECT_EQ(f.resumed, 1);
}

TEST(GameMenu, AgeCaptions) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 seconds ago"},      {1, "1 seconds ago"},    {-3, "0 seconds ago"},   {59.4, "59 seconds ago"},
        {59.5, "1 minute ago"},    {119.4, "1 minute ago"}, {119.5, "2 minutes ago"}, {900, "15 minutes ago"},
    };
    // The ages fit rounding to whole seconds before minutes are counted: 59.4 gives 59 seconds,
    // 59.5 gives 60 and so 1 minute, 119.4 gives 119 and still 1 minute, 119.5 gives 120 and so 2.
    // An age below zero reads as 0 seconds.
    for (const auto& [age, text] : cases) EXPECT_EQ(GameMenu::ageCaption(age), text) << age;
    auto t = std::chrono::system_clock::now();
    EXPECT_EQ(GameMenu::dateCaption(t), GameMenu::dateCaption(t + std::chrono::seconds(0)));
    // The date's text depends on when the test runs, so nothing more than a colon is looked for.
    EXPECT_EQ(GameMenu::dateCaption(t).find(':') != std::string::npos, true);
}

TEST(GameMenu, SaveFromMenuThenLoadRestoresTheExactState) {
    MenuFixture f;
    f.session->start();
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() > 100; }));
    f.pause();
    auto m = f.menu();
    EXPECT_FALSE(m->enabled(Item::load));
    // The session is paused, so this is the frame that the save below captures.
    uint64_t savedFrame = f.core->frame;
    m->choose(Item::save);
    // The save reports back through the posted queue, so the notice has to be waited for.
    ASSERT_TRUE(f.waitFor([&] { return !m->notice.empty(); }));
    EXPECT_EQ(m->notice, "Checkpoint saved.");
    ASSERT_EQ(m->checkpoints.size(), 1u);
    EXPECT_TRUE(fs::exists(m->checkpoints[0].url));
    ASSERT_TRUE(m->checkpoints[0].thumbnail);
    auto image = m->checkpoints[0].thumbnail->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, StateThumbnail::width);

    // Play on 30 frames past the save and note the picture there.
    const uint64_t n = 30;
    f.session->setPaused(false);
    // Runs 20 frames beyond the one of interest. For a save at frame 150, the picture noted is
    // that of frame 180 and the wait ends past 200.
    ASSERT_TRUE(f.waitFor([&] { return f.core->frame > savedFrame + n + 20; }));
    f.pause();
    auto recorded = f.core->hashAt(savedFrame + n);
    ASSERT_TRUE(recorded);

    // The load page lists it; opening the page clears the notice; A loads and resumes.
    m->choose(Item::load);
    EXPECT_EQ(m->page, Page::load);
    EXPECT_TRUE(m->notice.empty());
    auto cards = m->cardList();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].id, m->checkpoints[0].id);
    auto pills = m->buttons();
    ASSERT_EQ(pills.size(), 3u);
    EXPECT_EQ(pills[0].title, "Load");
    EXPECT_EQ(pills[1].title, "Remove");
    // The pill does the same as pressing its button. resumed counts the call, but the session
    // itself stays paused.
    pills[0].action();
    EXPECT_EQ(f.resumed, 1);
    // The state is put back while the session is still paused, so the core can be seen resting on
    // exactly the saved frame.
    ASSERT_TRUE(f.waitFor([&] { return f.core->frame == savedFrame; }));
    // Drops the pictures noted in the first run; otherwise the wait below could be met by the old
    // entry and would prove nothing about the replay.
    f.core->forget();
    f.session->setPaused(false);
    ASSERT_TRUE(f.waitFor([&] { return f.core->hashAt(savedFrame + n).has_value(); }));
    f.pause();
    EXPECT_EQ(f.core->hashAt(savedFrame + n), recorded);
    // The frame before must differ, or equal hashes would say nothing about being on the right
    // frame.
    EXPECT_NE(f.core->hashAt(savedFrame + n - 1), recorded);

    // Remove takes the file away; the last one gone returns to the main page.
    m->onShow();
    m->choose(Item::load);
    // Copied first, because removing the checkpoint also takes its entry out of the list.
    fs::path file = m->checkpoints[0].url;
    // On a page of cards this command is Remove, for the selected card.
    m->hear(MenuCommand::theme);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(m->checkpoints.empty());
    EXPECT_EQ(m->page, Page::main);
}

// A data folder that cannot be written: the failed save names that folder as read-only,
// not the checkpoint folder it could not make ("No such file or directory" sends the
// player looking for a folder that was never there). Run as the unprivileged user
// "nobody" when the tests run as root, who writes anywhere.
namespace {
// Returns an empty string when all went as expected, otherwise a sentence saying what did not.
// REQUIRE returns early with the text of the failed condition, so it can be used only directly in
// this function and not inside a lambda.
std::string readOnlyDataFolderCheckpoint() {
#define REQUIRE(condition) \
    if (!(condition)) return "failed: " #condition
    // The process id keeps runs at the same time out of each other's folder.
    fs::path data = fs::temp_directory_path() / ("vantile-menu-read-only-" + std::to_string(getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    // Set before the fixture exists, so that the session made below already finds its data folder
    // here.
    setenv("VANTILE_DOCUMENTS", data.c_str(), 1);
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // created in it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    std::string notice;
    {
        MenuFixture f(std::make_unique<SteppingCore>(), "Read Only Game");
        f.session->start();
        REQUIRE(f.waitFor([&] { return f.session->emulatedFrames() > 10; }));
        f.pause();
        auto m = f.menu();
        m->choose(Item::save);
        REQUIRE(f.waitFor([&] { return !m->notice.empty(); }));
        // Copied out because the menu ends with this block, while the text is compared after the
        // folder has been cleaned up.
        notice = m->notice;
        REQUIRE(m->noticeIsError);
        REQUIRE(m->checkpoints.empty());
    }
    // Write permission has to come back before anything inside the folder can be deleted.
    fs::permissions(data, fs::perms::owner_all);
    fs::remove_all(data);
    const std::string said = "Couldn't save the checkpoint: " + data.string() + ": the folder is read-only (Permission denied)";
    if (notice != said) return "said \"" + notice + "\", not \"" + said + "\"";
    return "";
#undef REQUIRE
}
}  // namespace

TEST(GameMenuDeathTest, ACheckpointInAReadOnlyDataFolderNamesThatFolder) {
    // This style starts the test program again for the child instead of continuing from a fork,
    // which matters because the body starts a session with its own thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result; the empty pattern matches whatever the child prints.
    EXPECT_EXIT(vantile::testing::exitUnprivileged(readOnlyDataFolderCheckpoint), ::testing::ExitedWithCode(0), "");
}

// "Checkpoint saved." shows only once the file is in the game's folder, where Load
// and the next start find it; a write that fails says why and lists nothing.
TEST(GameMenu, SavedIsSaidOnlyForACheckpointOnDisk) {
    MenuFixture f(std::make_unique<SteppingCore>(), "Blocked Game");
    // Makes the store available before the loop starts, so that its folder can be blocked in
    // advance.
    f.session->prepareStates();
    auto store = f.session->checkpointStore();
    fs::create_directories(store->folder().parent_path());
    platform::writeFileAtomically(store->folder(), std::vector<uint8_t>{1});  // a file where the folder goes
    f.session->start();
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() > 10; }));
    f.pause();
    auto m = f.menu();
    m->choose(Item::save);
    ASSERT_TRUE(f.waitFor([&] { return !m->notice.empty(); }));
    // Only the beginning is compared: the reason after the folder comes from the system.
    EXPECT_EQ(m->notice.rfind("Couldn't save the checkpoint: " + store->folder().string() + ": ", 0), 0u) << m->notice;
    EXPECT_TRUE(m->noticeIsError);
    EXPECT_TRUE(m->checkpoints.empty());
    EXPECT_FALSE(m->enabled(Item::load));

    fs::remove(store->folder());
    // Without this the old error would satisfy the wait below at once, before the second save had
    // reported.
    m->notice.clear();
    m->choose(Item::save);
    ASSERT_TRUE(f.waitFor([&] { return !m->notice.empty(); }));
    EXPECT_EQ(m->notice, "Checkpoint saved.");
    ASSERT_EQ(m->checkpoints.size(), 1u);
    EXPECT_EQ(m->checkpoints[0].url.parent_path(), store->folder());
    EXPECT_TRUE(store->state(m->checkpoints[0])) << "the whole file is there to load";
    // The next start of the game finds it.
    EXPECT_TRUE(GameMenu::decideLaunchChoice(*f.session));
}

TEST(GameMenu, LaunchChoiceForAGameWithCheckpoints) {
    {
        MenuFixture f(std::make_unique<SteppingCore>(), "Launch Game");
        EXPECT_FALSE(GameMenu::decideLaunchChoice(*f.session));  // none yet
        EXPECT_FALSE(f.session->asksAtStart);
        auto store = f.session->checkpointStore();
        // The core has not run a frame; any state it can write will do, as this test looks at the
        // list and not at the play.
        std::vector<uint8_t> state = *f.core->saveState();
        auto now = std::chrono::system_clock::now();
        // The times lie one second apart, so the three checkpoints can be told apart by date.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->save(state, std::nullopt, now + std::chrono::seconds(i)));
        f.session.reset();  // keep the files: the next session is the same game
    }
    MenuFixture f(std::make_unique<SteppingCore>(), "Launch Game");
    // Called before the menu is made: it finds the files left by the first session, marks the
    // session as asking at the start and holds it paused until the player has chosen.
    ASSERT_TRUE(GameMenu::decideLaunchChoice(*f.session));
    EXPECT_TRUE(f.session->asksAtStart);
    EXPECT_TRUE(f.session->paused());
    auto m = f.menu(Page::launch);
    ASSERT_EQ(m->cardList().size(), 3u);
    EXPECT_EQ(m->hint(), "Pick where to continue from. Remove takes a checkpoint away. Back starts fresh.");
    // The selection moves over the three checkpoint cards only.
    for (int i = 0; i < 5; ++i) m->hear(MenuCommand::right);
    // Five moves to the right stop at the last of three cards, position 2.
    EXPECT_EQ(m->selection, 2);
    auto pills = m->buttons();
    ASSERT_EQ(pills.size(), 3u);
    EXPECT_EQ(pills[0].title, "Continue");
    EXPECT_EQ(pills[1].title, "Remove");
    EXPECT_EQ(pills[2].title, "Start Fresh");
    // Removing every checkpoint keeps the launch page (only Start Fresh is left).
    for (int i = 0; i < 3; ++i) m->hear(MenuCommand::theme);
    // The cursor began on position 2, so it must follow the shrinking list; if it stayed there,
    // the second removal would find no card.
    EXPECT_TRUE(m->cardList().empty());
    // Unlike the load page, which returns to the main page when its last checkpoint goes.
    EXPECT_EQ(m->page, Page::launch);
    EXPECT_EQ(m->buttons().size(), 1u);
    m->hear(MenuCommand::back);  // starts fresh
    EXPECT_EQ(f.resumed, 1);
}

TEST(GameMenu, RewindChooserAfterTwoMinutesRestoresThePickedFrame) {
    MenuFixture f;
    f.session->start();
    // 121 seconds at 60 frames a second are 7,260 frames, just past the eighth moment at 120
    // seconds.
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() >= 60 * 121; }));
    f.pause();
    f.session->rewind().state(0);  // let packing finish
    auto m = f.menu();
    ASSERT_TRUE(m->enabled(Item::rewind));
    m->choose(Item::rewind);
    ASSERT_EQ(m->page, Page::rewind);
    EXPECT_EQ(m->hint(), "Pick a moment to go back to. Back goes back.");
    auto cards = m->cardList();
    auto entries = f.session->rewind().entries();
    ASSERT_GE(cards.size(), 8u);
    ASSERT_EQ(cards.size(), entries.size());
    double now = static_cast<double>(f.session->emulatedFrames()) / 60.0;
    for (size_t k = 0; k < cards.size(); ++k) {
        // The cards run opposite to the entries. With eight entries, card 0 is entry 7, named r7,
        // at 15 * 8 = 120 seconds, and card 7 is entry 0 at 15 seconds.
        size_t i = entries.size() - 1 - k;  // newest first
        EXPECT_EQ(cards[k].id, std::string("r").append(std::to_string(i)));
        EXPECT_DOUBLE_EQ(cards[k].rewindTime, 15.0 * static_cast<double>(i + 1));
        EXPECT_EQ(cards[k].caption, GameMenu::ageCaption(now - cards[k].rewindTime));
        ASSERT_TRUE(cards[k].thumbnail);
        EXPECT_TRUE(cards[k].thumbnail->image());
    }
    // Go to the snapshot at 45 s: down and across with the commands, then confirm.
    size_t target = cards.size() - 3;
    // 45 seconds * 60 = frame 2,700. The third card from the end is entry 2 however many there
    // are, and 15 * 3 = 45. The picture is noted now, to compare with the one after going back.
    auto recorded = f.core->hashAt(2700);
    ASSERT_TRUE(recorded);
    while (m->selection < static_cast<int>(target)) m->hear(MenuCommand::right);
    m->hear(MenuCommand::confirm);
    EXPECT_EQ(f.resumed, 1);
    // The session's own frame count goes back together with the core's, not just the machine's
    // state.
    ASSERT_TRUE(f.waitFor([&] { return f.session->emulatedFrames() == 2700; }));
    EXPECT_EQ(f.core->frame, 2700u);
    EXPECT_EQ(f.core->pictureHash(), *recorded);
    // The moments after the chosen one are dropped, which leaves those at 15, 30 and 45 seconds.
    EXPECT_EQ(f.session->rewind().entries().size(), 3u);
}

TEST(GameMenu, AchievementsPageTakesTheListOnce) {
    MenuFixture f;
    auto ra = std::make_shared<FakeAchievements>();
    RAListedAchievement locked{1, "First Steps", "Walk", 5, false, std::nullopt, "3/10", 30, std::nullopt};
    RAListedAchievement done{2, "Done", "", 1, true, std::chrono::system_clock::now(), "1/1", 100, "u"};
    ra->list = {{1, "Locked", {locked}}, {2, "Unlocked", {done}}};
    f.session->setAchievements(ra);
    f.session->prepareStates();  // Save works: the cursor starts on it
    auto m = f.menu();
    m->choose(Item::achievements);
    EXPECT_EQ(m->page, Page::achievements);
    ASSERT_EQ(m->groups.size(), 2u);
    ra->list[0].achievements[0].unlocked = true;  // unlocked meanwhile: shows next time
    // The page holds its own copy of the list, taken when it was opened, so a change in the source
    // does not alter rows being looked at.
    EXPECT_FALSE(m->groups[0].achievements[0].unlocked);
    m->hear(MenuCommand::right);
    // This page has nothing to select, so moving right leaves the cursor alone.
    EXPECT_EQ(m->selection, 0);
    m->hear(MenuCommand::back);
    EXPECT_EQ(m->page, Page::main);
    // Back went to the main page and not to the game.
    EXPECT_EQ(f.resumed, 0);

    struct Case {
        bool unlocked;
        std::string progress;
        double percent;
        bool showsProgress;
        float fill;
    };
    const Case cases[] = {
        {false, "3/10", 30, true, 42}, {false, "", 30, false, 42},   {true, "1/1", 100, false, 140},
        {false, "x", 150, true, 140},  {false, "x", 0, true, 0},     {false, "x", -5, true, 0},
    };
    // The full bar is 140 wide: 30 percent gives 42, 150 is held to 140 and -5 to 0. Progress
    // shows only for a locked achievement that has a progress text; the width is worked out even
    // when it is hidden, as with the empty text that still gives 42.
    for (const auto& c : cases) {
        RAListedAchievement a;
        a.points = 1;
        a.unlocked = c.unlocked;
        a.progress = c.progress;
        a.percent = c.percent;
        auto row = achievementRow(a);
        EXPECT_EQ(row.showsProgress, c.showsProgress);
        EXPECT_FLOAT_EQ(row.fillWidth, c.fill);
        EXPECT_EQ(row.points, "1 points");
        EXPECT_EQ(row.showsUnlocked, c.unlocked);
    }
}
