// The project's own Inform 6 test stories, each built for the versions it names: every
// check prints "PASS name" or "FAIL name" and the story ends with "DONE passes fails".
// A story asks for input by printing "INPUT: text" (a line to type), "KEY: c" (a key)
// or "WAIT" (type nothing: a timed read ends by itself).
#include "systems/zmachine/tests/ZTestSupport.hpp"

#include <regex>

using namespace vantile;
using namespace vantile::zmachine;
using namespace vantile::zmachine::testing;

namespace {

struct StoryRun {
    std::vector<std::string> lines;
    int passes = -1, fails = -1;
    std::vector<std::string> failures;
    int passLines = 0;
};

// Plays a story to its end, answering its requests; `core` may carry battery memory.
StoryRun play(ZMachineCore& core, int maxPrompts = 20) {
    size_t consumed = 0;
    for (int prompt = 0; prompt < maxPrompts; ++prompt) {
        runToPrompt(core, 2000);
        if (core.endShown()) break;
        const auto lines = screenLines(core);
        std::string request;
        for (size_t i = consumed; i < lines.size(); ++i)
            if (lines[i].rfind("INPUT: ", 0) == 0 || lines[i].rfind("KEY: ", 0) == 0 || lines[i] == "WAIT")
                request = lines[i];
        consumed = lines.size();
        if (request.rfind("INPUT: ", 0) == 0 && core.mode() == ZMachineCore::Mode::line) {
            typeLine(core, request.substr(7));
        } else if (request.rfind("KEY: ", 0) == 0 && core.mode() == ZMachineCore::Mode::character) {
            typeText(core, request.substr(5, 1));
        } else if (request == "WAIT") {
            for (int i = 0; i < 600 && core.mode() != ZMachineCore::Mode::none; ++i) core.runFrame();
        } else {
            ADD_FAILURE() << "the story waits for input it did not ask for";
            break;
        }
    }
    StoryRun run;
    run.lines = screenLines(core);
    std::regex done("^DONE (\\d+) (\\d+)$");
    for (const auto& line : run.lines) {
        std::smatch m;
        if (std::regex_match(line, m, done)) {
            run.passes = std::stoi(m[1]);
            run.fails = std::stoi(m[2]);
        }
        if (line.rfind("FAIL", 0) == 0) run.failures.push_back(line);
        if (line.rfind("PASS", 0) == 0) ++run.passLines;
    }
    return run;
}

struct StoryCase {
    const char* name;
    int version;
};

class StoryTest : public ::testing::TestWithParam<StoryCase> {};

std::string caseName(const ::testing::TestParamInfo<StoryCase>& info) {
    return std::string(info.param.name) + "_v" + std::to_string(info.param.version);
}

}  // namespace

TEST_P(StoryTest, EveryCheckPasses) {
    const auto& c = GetParam();
    auto bytes = readFile(storyPath(c.name, c.version));
    ASSERT_FALSE(bytes.empty()) << storyPath(c.name, c.version);
    ZMachineCore core(bytes, std::string(c.name) + ".z" + std::to_string(c.version));
    const auto run = play(core);
    for (const auto& f : run.failures) ADD_FAILURE() << f;
    EXPECT_GT(run.passes, 0) << screenText(core);
    EXPECT_EQ(run.fails, 0);
    // A restore takes the counters back to the save's moment.
    if (std::string(c.name) != "save") {
        EXPECT_EQ(run.passLines, run.passes);
    }
    EXPECT_TRUE(core.machine().state.is(ZState::Kind::quit)) << core.machine().state.message;
    EXPECT_FALSE(core.failureMessage());
    std::printf("%s v%d: %d checks passed\n", c.name, c.version, run.passLines);
}

INSTANTIATE_TEST_SUITE_P(Stories, StoryTest,
                         ::testing::Values(StoryCase{"arith", 3}, StoryCase{"arith", 4}, StoryCase{"arith", 5},
                                           StoryCase{"arith", 8}, StoryCase{"objects", 3}, StoryCase{"objects", 4},
                                           StoryCase{"objects", 5}, StoryCase{"objects", 8}, StoryCase{"text", 3},
                                           StoryCase{"text", 4}, StoryCase{"text", 5}, StoryCase{"text", 8},
                                           StoryCase{"save", 3}, StoryCase{"save", 4}, StoryCase{"save", 5},
                                           StoryCase{"save", 8}, StoryCase{"timed", 4}, StoryCase{"timed", 5},
                                           StoryCase{"timed", 8}, StoryCase{"status", 3},
                                           StoryCase{"streams11", 5}, StoryCase{"streams11", 8}),
                         caseName);

// The story's save is the core's battery memory: a later start of the same story with
// that memory finds it at its first restore.
TEST(StoryTest, SaveIsRestoredOnTheNextStart) {
    for (int version : {3, 4, 5, 8}) {
        auto bytes = readFile(storyPath("save", version));
        ASSERT_FALSE(bytes.empty());
        ZMachineCore first(bytes, "save.z" + std::to_string(version));
        play(first);
        const auto battery = first.batteryRAM();
        ASSERT_TRUE(battery) << version;
        EXPECT_EQ(std::string(battery->begin(), battery->begin() + 4), "FORM");
        ZMachineCore second(bytes, "save.z" + std::to_string(version));
        second.setBatteryRAM(battery);
        const auto run = play(second);
        const std::string text = screenText(second);
        EXPECT_EQ(text.find("NO SAVE YET"), std::string::npos) << text;
        EXPECT_NE(text.find("RESTORED"), std::string::npos) << text;
        EXPECT_TRUE(run.failures.empty()) << text;
        // reset() keeps the save slot.
        second.reset();
        EXPECT_EQ(second.batteryRAM(), battery);
    }
}

// Version 3's status line: location on the left, score and moves on the right, in
// reverse video across row 0.
TEST(StoryTest, StatusLineOfVersion3) {
    auto bytes = readFile(storyPath("status", 3));
    ASSERT_FALSE(bytes.empty());
    ZMachineCore core(bytes, "status.z3");
    runToPrompt(core);
    ASSERT_EQ(core.mode(), ZMachineCore::Mode::line);
    const auto composed = core.screen().composedCells();
    std::u32string row;
    for (int c = 0; c < 80; ++c) {
        row.push_back(static_cast<char32_t>(composed.cells[static_cast<size_t>(c)].scalar));
        EXPECT_EQ(composed.cells[static_cast<size_t>(c)].style & 1, 1) << c;
    }
    EXPECT_EQ(utf8(row.substr(0, 13)), " Wine Cellar ");
    EXPECT_EQ(utf8(row.substr(58)), " Score: 15   Moves: 3 ");
}

// A true colour from set_true_colour reaches the cells printed after it: a red
// background ($001F) behind the default foreground (-1); set_colour 1 1 ends it.
TEST(StoryTest, TrueColourBackground) {
    for (int version : {5, 8}) {
        auto bytes = readFile(storyPath("streams11", version));
        ASSERT_FALSE(bytes.empty());
        ZMachineCore core(bytes, "streams11.z" + std::to_string(version));
        play(core);
        const ZLine* line = nullptr;
        for (const auto& l : core.screen().lines)
            if (utf8(ZScreen::text(l)).rfind("TRUE COLOUR", 0) == 0) line = &l;
        ASSERT_TRUE(line) << screenText(core);
        ASSERT_GE(line->cells.size(), 11u);
        for (size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(line->cells[i].background, 0xFF0000u) << i;
            EXPECT_EQ(line->cells[i].foreground, ZScreen::defaultForeground) << i;
        }
        for (const auto& l : core.screen().lines)
            if (utf8(ZScreen::text(l)).rfind("DONE", 0) == 0) EXPECT_EQ(l.cells[0].background, ZScreen::defaultBackground);
    }
}
