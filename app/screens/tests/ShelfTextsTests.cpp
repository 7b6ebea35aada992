/*
 * Checks the wording shown for a shelf: when a game was last played, a system's history, the about
 * text and the detail line. Times are seconds since 2001, and the current time, language and zone
 * are passed in, so results do not hang on the machine's clock or settings. The history table and
 * the touch screen flag are shared by the whole process, so the test that sets them also resets
 * them at its end.
 */
#include "app/screens/ShelfTexts.hpp"
#include "app/session/MenuInput.hpp"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <fstream>
#include <unistd.h>

namespace vantile::screens {
namespace {

using shell::Shelf;

const TextCalendar kParis{"en_GB", "Europe/Paris"};

// Seconds since 2001-01-01 UTC of a wall-clock time in Paris.
double paris(int year, int month, int day, int hour, int minute, int second = 0) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the time zone object, so it is not deleted here.
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Paris"), icu::Locale("en_GB"), status));
    // A new calendar starts at the current time. Without clearing, its milliseconds would remain
    // in the result, as set does not cover them.
    cal->clear();
    // ICU counts months from 0, so March, given as 3, is passed as 2.
    cal->set(year, month - 1, day, hour, minute, second);
    // ICU gives milliseconds since 1970, and the constant is the number of seconds from 1970 to
    // 2001.
    return cal->getTime(status) / 1000.0 - 978307200.0;
}

TEST(PlayedText, PhraseByCalendarDays) {
    struct Case {
        const char* what;
        double played, now;
        const char* text;
    } cases[] = {
        {"one second before midnight, two seconds later", paris(2024, 3, 13, 23, 59, 59), paris(2024, 3, 14, 0, 0, 1),
         "last played yesterday, 23:59"},
        {"same day", paris(2024, 3, 14, 8, 5), paris(2024, 3, 14, 22, 0), "last played today, 08:05"},
        {"six days back", paris(2024, 3, 8, 10, 0), paris(2024, 3, 14, 9, 0), "last played Friday"},
        {"seven days back", paris(2024, 3, 7, 10, 0), paris(2024, 3, 14, 9, 0), "last played 7 March"},
        {"December seen in January", paris(2023, 12, 20, 10, 0), paris(2024, 1, 5, 9, 0),
         "last played 20 December 2023"},
        {"a clock set back", paris(2024, 3, 20, 10, 30), paris(2024, 3, 14, 9, 0), "last played today, 10:30"},
        // 31 March 2024 is 23 hours long in Paris: still one calendar day.
        {"across the clock change", paris(2024, 3, 30, 23, 30), paris(2024, 3, 31, 23, 0),
         "last played yesterday, 23:30"},
    };
    // Calendar days decide, not hours passed: two seconds across midnight already make yesterday.
    // Six days back still gives the weekday, seven gives the date. Another year adds the year,
    // even for 20 December seen 16 days later, and a time after now reads as today.
    for (const auto& c : cases) EXPECT_EQ(playedText(c.played, c.now, kParis), c.text) << c.what;
}

TEST(PlayedText, DaysCountInTheGivenZone) {
    // 23:30 in Paris is 22:30 UTC the same day; seen from Tokyo it is already tomorrow.
    double played = paris(2024, 3, 13, 23, 30), now = paris(2024, 3, 14, 0, 30);
    EXPECT_EQ(playedText(played, now, kParis), "last played yesterday, 23:30");
    // Now is 08:30 on 14 March in Tokyo and the game was played at 07:30 that same morning, so
    // yesterday becomes today.
    EXPECT_EQ(playedText(played, now, {"en_GB", "Asia/Tokyo"}), "last played today, 07:30");
}

TEST(SystemHistory, ParsesLines) {
    // Leading tabs are skipped, a repeated key takes the later text, and the last line needs no
    // newline. Spaces after the tab still make an entry, with empty text, while a line with
    // nothing after its tab, or with no tab, is dropped.
    auto table = SystemHistory::parse(
        "nes\tA console.\tWith a tab.\n"
        "\n"
        "\t\tgb\t  Handheld.  \t\n"
        "blank\t   \n"
        "none\t\n"
        "nokey\n"
        "nes\tLater wins.\n"
        "snes\tNo final newline");
    std::map<std::string, std::string> expected{
        {"nes", "Later wins."}, {"gb", "Handheld."}, {"blank", ""}, {"snes", "No final newline"}};
    EXPECT_EQ(table, expected);
    EXPECT_TRUE(SystemHistory::parse("").empty());
}

TEST(SystemHistory, FileNeedsUTF8AndMayBeMissing) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("vantile-history-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, std::string bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before load opens the file.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    EXPECT_EQ(SystemHistory::load(write("good.tsv", "nes\tFamicom \xE2\x80\x93 1983\n")).at("nes"),
              "Famicom \xE2\x80\x93 1983");
    // \xC3 begins a two-byte character, but a newline follows. That one bad byte rejects the whole
    // file, including the key before it.
    EXPECT_TRUE(SystemHistory::load(write("bad.tsv", "nes\tbroken \xC3\n")).empty());
    EXPECT_TRUE(SystemHistory::load(folder / "missing.tsv").empty());
    std::filesystem::remove_all(folder);
}

TEST(SystemHistory, ShippedFileCoversTheDemoSystem) {
    auto table = SystemHistory::load(SystemHistory::defaultFile());
    ASSERT_TRUE(table.count("nes"));
    for (const auto& [key, text] : table) {
        // A key that names no known system would fail here, which catches a misspelt one in the
        // file.
        EXPECT_NE(library::GameSystem::named(key), nullptr) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

library::Game game(const char* system, std::optional<double> lastPlayed) {
    library::Game g;
    g.systemID = system;
    g.path = "Some Game.bin";
    g.id = std::string(system) + "/" + g.path;
    g.title = "Some Game";
    g.lastPlayed = lastPlayed;
    return g;
}

TEST(ShelfTexts, AboutAndDetailByShelf) {
    SystemHistory::setTexts({{"nes", "The NES history."}});
    const auto& nes = *library::GameSystem::named("nes");
    Shelf playlist = Shelf::forPlaylist("0F8C2D1A-1B2C-4D3E-8F90-A1B2C3D4E5F6", "Mine");
    // No system has this id, so the detail line comes out empty while the about text stays the
    // same.
    Shelf noSystem = Shelf::forGame(game("nosuchsystem", std::nullopt));
    Shelf nesUnplayed = Shelf::forGame(game("nes", std::nullopt));
    double now = paris(2024, 3, 14, 12, 0);
    Shelf nesPlayed = Shelf::forGame(game("nes", paris(2024, 3, 14, 9, 41)));
    struct Case {
        Shelf shelf;
        int count;
        const char* about;
        std::string detail;
    } cases[] = {
        {Shelf::forSystem(nes), 12, "The NES history.", "Nintendo \u00B7 1983 \u00B7 12 games"},
        {Shelf::forSystem(nes), 1, "The NES history.", "Nintendo \u00B7 1983 \u00B7 1 game"},
        {Shelf::forSystem(*library::GameSystem::named("snes")), 0, "", "Nintendo \u00B7 1990 \u00B7 0 games"},
        {Shelf::all(), 10000, "Every game in your library, from every system, in one list.", "10000 games"},
        {Shelf::favorites(), 1, "The games you have starred: the star on a game adds it here, or takes it away.",
         "1 game"},
        {Shelf::lastPlayed(), 3, "The games you played last, the latest first.", "3 games"},
        {Shelf::playlists(), 1, "Lists of your own: a game's Options adds it to one.", "1 playlist"},
        {Shelf::playlists(), 0, "Lists of your own: a game's Options adds it to one.", "0 playlists"},
        {playlist, 2, "", "2 games"},
        {noSystem, 5, "Click to carry on where you left off.", ""},
        {nesUnplayed, 5, "Click to carry on where you left off.", "Nintendo Entertainment System"},
        {nesPlayed, 5, "Click to carry on where you left off.",
         "Nintendo Entertainment System \u00B7 last played today, 09:41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aboutText(c.shelf), c.about) << c.shelf.id;
        // Game shelves ignore the count of 5 and show the system's name, with the played phrase
        // added when a time is known. Elsewhere only a count of 1 is singular; 0 takes the plural.
        EXPECT_EQ(detailLine(c.shelf, c.count, now, kParis), c.detail) << c.shelf.id << " " << c.count;
    }
    // On a touch screen a game's tile is tapped.
    session::setTouchScreenPresent(true);
    EXPECT_EQ(aboutText(nesPlayed), "Tap to carry on where you left off.");
    session::setTouchScreenPresent(false);
    SystemHistory::setTexts({});
    // With the table emptied, nes has no text, just as snes had none above.
    EXPECT_EQ(aboutText(Shelf::forSystem(nes)), "");
}

}  // namespace
}  // namespace vantile::screens
