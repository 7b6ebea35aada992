// The public interpreter test story praxix.z5 (beside the checkout): its tests typed at
// its prompt, every check passing, and the colours its 1.1 tests draw.
#include "systems/zmachine/tests/ZTestSupport.hpp"

#include <filesystem>
#include <set>

using namespace vantile;
using namespace vantile::zmachine;
using namespace vantile::zmachine::testing;

namespace {

const std::filesystem::path praxix = std::filesystem::path(VANTILE_SHARED_DIR) / "testroms/zmachine/praxix.z5";

struct Praxix {
    ZMachineCore core{readFile(praxix), "praxix.z5"};
    Praxix() { runToPrompt(core, 2000); }
    // Types a command and returns the lower window's lines it printed.
    std::vector<ZLine> run(const std::string& command) {
        const size_t before = core.screen().lines.size();
        typeLine(core, command);
        runToPrompt(core, 20000);
        const auto& lines = core.screen().lines;
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end()};
    }
};

std::string text(const std::vector<ZLine>& lines) {
    std::string all;
    for (const auto& line : lines) all += utf8(ZScreen::text(line)) + "\n";
    return all;
}

// The background colours of the first line beginning with `label` (`same`), or of the
// next line after it that holds anything.
std::set<uint32_t> backgrounds(const std::vector<ZLine>& lines, const std::string& label, bool same) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (utf8(ZScreen::text(lines[i])).rfind(label, 0) != 0) continue;
        size_t at = i + (same ? 0 : 1);
        while (at < lines.size() && lines[at].cells.empty()) ++at;
        std::set<uint32_t> colours;
        if (at < lines.size())
            for (const auto& cell : lines[at].cells) colours.insert(cell.background);
        return colours;
    }
    return {};
}

}  // namespace

TEST(Praxix, EveryTestPasses) {
    if (!std::filesystem::exists(praxix)) GTEST_SKIP() << praxix << " is absent";
    Praxix story;
    const std::string all = text(story.run("all"));
    EXPECT_NE(all.find("All tests passed."), std::string::npos) << all;
    // The three that failed once, each on its own.
    const struct {
        const char* name;
        const char* shows;
    } tests[] = {
        {"streamtrip", "Number of characters read: 166\n"},
        {"multiundo", "Undo 1 succeeded, return value 2."},
        {"undo", "Undo succeeded, return value 2."},
    };
    for (const auto& t : tests) {
        const std::string out = text(story.run(t.name));
        EXPECT_NE(out.find(t.shows), std::string::npos) << out;
        EXPECT_NE(out.find("Passed."), std::string::npos) << out;
        EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    }
}

// The 1.1 tests are looked at: a rainbow of true-colour backgrounds, and the basic
// colours beside the recommended true colours.
TEST(Praxix, TrueAndBasicColoursShow) {
    if (!std::filesystem::exists(praxix)) GTEST_SKIP() << praxix << " is absent";
    Praxix story;
    const auto lines = story.run("spec11");
    EXPECT_GE(backgrounds(lines, "rainbow depends", false).size(), 8u) << text(lines);
    EXPECT_GE(backgrounds(lines, "Recommended:", true).size(), 8u) << text(lines);
    EXPECT_GE(backgrounds(lines, "Interpreter:", true).size(), 8u) << text(lines);
}
