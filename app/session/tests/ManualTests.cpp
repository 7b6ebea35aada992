/*
 * Checks how a game's manual is named, placed, opened and fetched, with the test standing in for
 * the viewer and the fetch service. Opener gives a ManualOpener its own folder under the temporary
 * directory and routes the request, notice and dialog callbacks into an Outcome. A test calls open
 * and reads those lists to see which way the call went: straight to a request when the PDF is on
 * disk, else to the fetch function or a dialog.
 */
#include "app/session/Manual.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
struct Outcome {
    std::vector<ManualRequest> requests;
    std::vector<std::string> notices;
    std::vector<std::pair<std::string, std::string>> dialogs;
};
struct Opener {
    // The process id keeps two test programs running at once out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vantile-manual-" + std::to_string(getpid()));
    ManualOpener opener;
    Outcome out;
    Opener() {
        fs::remove_all(dir);
        opener.documents = dir;
        // The callbacks hold this, so an Opener has to stay where it was built; a copy's callbacks
        // would still record into the first one.
        opener.onRequest = [this](ManualRequest r) { out.requests.push_back(r); };
        opener.onNotice = [this](const std::string& n) { out.notices.push_back(n); };
        opener.onDialog = [this](const std::string& t, const std::string& x) { out.dialogs.emplace_back(t, x); };
    }
    ~Opener() { fs::remove_all(dir); }
};
}  // namespace

TEST(Manual, FileNamesAndFolders) {
    EXPECT_EQ(manualFileName({"snes", "Quest", std::string("Quest: Part 2?"), "quest"}), "Quest_ Part 2_.pdf");
    // With no third field the fourth gives the name, and each of the nine reserved characters
    // becomes one underscore.
    EXPECT_EQ(manualFileName({"snes", "Quest", std::nullopt, "A/B\\C|D\"E*F&G`H<I>J"}), "A_B_C_D_E_F_G_H_I_J.pdf");
    EXPECT_EQ(manualFileName({"snes", "x", std::string(".."), "x"}), "__.pdf");
    EXPECT_EQ(manualFolder("/docs", "nes"), fs::path("/docs/Vantile/Media/manual/nes"));
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_FALSE(manualFolder("/docs", bad)) << bad;
}

TEST(Manual, PresentFileOpensAtOnceEachTimeWithANewRequest) {
    Opener o;
    int fetches = 0;
    o.opener.fetch = [&](const ManualGame&, std::function<void(ManualResult)>) { ++fetches; };
    ManualGame game{"nes", "zelda", std::nullopt, "Zelda (USA)"};
    fs::create_directories(o.dir / "Vantile/Media/manual/nes");
    std::ofstream(o.dir / "Vantile/Media/manual/nes/Zelda (USA).pdf") << "%PDF-1.4";
    o.opener.open(game);
    o.opener.open(game);
    ASSERT_EQ(o.out.requests.size(), 2u);
    EXPECT_NE(o.out.requests[0].id, o.out.requests[1].id);
    EXPECT_EQ(o.out.requests[0].title, "zelda");  // the title, not the file title
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(o.out.notices.empty());
}

TEST(Manual, MissingFileIsFetchedOrExplained) {
    Opener o;
    ManualGame game{"snes", "quest", std::string("Quest"), "quest"};
    // No fetch service: the "No manual" dialog at once.
    o.opener.open(game);
    ASSERT_EQ(o.out.dialogs.size(), 1u);
    EXPECT_EQ(o.out.dialogs[0], std::make_pair(std::string("No manual"), std::string("ScreenScraper has no manual for Quest.")));
    EXPECT_TRUE(fs::is_directory(o.dir / "Vantile/Media/manual/snes"));

    std::function<void(ManualResult)> answer;
    // The callback is kept rather than called, so the test can look at the notice while the fetch
    // is pending and then choose the answer.
    o.opener.fetch = [&](const ManualGame&, std::function<void(ManualResult)> done) { answer = std::move(done); };
    o.opener.open(game);
    EXPECT_EQ(o.out.notices, std::vector<std::string>{"Fetching the manual\u2026"});
    answer({ManualResult::Kind::failed, {}, "Couldn't reach ScreenScraper."});
    EXPECT_EQ(o.out.notices.back(), "");
    EXPECT_EQ(o.out.dialogs.back(), std::make_pair(std::string("Manual"), std::string("Couldn't reach ScreenScraper.")));
    o.opener.open(game);
    answer({ManualResult::Kind::ready, "/somewhere/Quest.pdf", ""});
    ASSERT_EQ(o.out.requests.size(), 1u);
    EXPECT_EQ(o.out.requests[0].path, fs::path("/somewhere/Quest.pdf"));
    EXPECT_EQ(o.out.requests[0].title, "Quest");
}
