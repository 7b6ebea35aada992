// The public WonderSwan test programs beside the checkout (shared/testroms/wonderswan),
// which pass on the console, run headless: their menus driven as a player would and
// their verdicts read from the screen (their font's tiles are numbered by ASCII code) and,
// where the screen cannot tell a wait for the player from a long check, from where the
// program stands. Checks still failing are listed as known failures: the test fails when
// the list is wrong either way, so it can only shrink.
#include "systems/wonderswan/WSCore.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vantile::ws {
namespace {

constexpr uint32_t keyDown = 0x2, keyLeft = 0x4, keyRight = 0x8, keyA = 0x100, keyB = 0x200;

std::vector<uint8_t> publicProgram(const char* name) {
    return testing::readFile(std::string(VANTILE_SHARED_DIR) + "/testroms/wonderswan/" + name);
}

// The same program with the colour flag of its header cleared, for the mono model.
std::vector<uint8_t> monoCopy(std::vector<uint8_t> rom) {
    rom[rom.size() - 16 + 7] = 0;
    return rom;
}

// The 28 x 18 characters shown by screen 1, its scroll taken into account; trailing
// blanks dropped.
std::vector<std::string> screenText(WSCore& core) {
    const WSMachine& m = core.machine();
    const int base = (m.io[0x07] & (m.isColor ? 0x0F : 0x07)) * 0x800;
    const int scrollX = m.io[0x10] / 8, scrollY = m.io[0x11] / 8;
    std::vector<std::string> rows;
    for (int y = 0; y < 18; ++y) {
        std::string row;
        for (int x = 0; x < 28; ++x) {
            const int at = base + (((scrollY + y) & 31) * 32 + ((scrollX + x) & 31)) * 2;
            const int tile = (m.ram[static_cast<size_t>(at)] | m.ram[static_cast<size_t>(at + 1)] << 8) & 0x1FF;
            row += tile >= 0x20 && tile < 0x7F ? static_cast<char>(tile) : ' ';
        }
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& r : rows) all += "  " + r + "\n";
    return all;
}

struct Player {
    WSCore& core;
    int frames = 0;
    void run(uint32_t keys, int n) {
        for (int i = 0; i < n; ++i) {
            core.setInput(0, keys);
            core.runFrame();
            ++frames;
        }
    }
    // A key held about four frames, then the program given time to act on it.
    void press(uint32_t key, int wait = 60) {
        run(key, 4);
        run(0, wait);
    }
};

// ---- the CPU test ----

// Where the program waits for A or B (after a failed check, and after a group), and the
// return addresses of that wait's calls from the menu: a group finished.
constexpr uint16_t cpuKeyWaitStart = 0x4A32, cpuKeyWaitEnd = 0x4A4C;
constexpr uint16_t cpuMenuReturnFirst = 0x024A, cpuMenuReturnLast = 0x028C;

struct CpuRun {
    std::set<std::string> failed;  // titles of the checks that failed, with their first input
    std::vector<std::string> details;
    bool finished = false;
};

// Runs "Test All", skipping (B) each failed check after noting it.
CpuRun runCpuTest(const std::vector<uint8_t>& rom, bool colour) {
    WSCore core(rom, "WSCpuTest.wsc", colour);
    Player p{core};
    CpuRun result;
    p.run(0, 60);
    EXPECT_EQ(screenText(core)[2], "> Test All.");
    p.run(keyA, 4);
    const WSMachine& m = core.machine();
    // The longest group checks every pair of 16-bit inputs: about a million frames in all.
    while (p.frames < 4'000'000) {
        p.run(0, 1);
        if (m.cpu.s[1] != 0xF000 || m.cpu.ip < cpuKeyWaitStart || m.cpu.ip >= cpuKeyWaitEnd) continue;
        const uint32_t sp = (static_cast<uint32_t>(m.cpu.s[2]) << 4) + m.cpu.r[4];
        const int from = m.ram[sp & 0xFFFF] | m.ram[(sp + 1) & 0xFFFF] << 8;
        if (from >= cpuMenuReturnFirst && from <= cpuMenuReturnLast) {
            result.finished = true;
            break;
        }
        const auto rows = screenText(core);
        std::string title;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].rfind("Testing", 0) == 0) title = rows[i - 1];
        // The misc group's checks print their own title as they fail.
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i + 1].rfind("Input:", 0) == 0 || rows[i + 1].rfind("I:", 0) == 0) {
                if (title.empty()) title = rows[i];
            }
        result.failed.insert(title);
        result.details.push_back(joined(rows));
        p.run(keyB, 4);
    }
    return result;
}

class WSCpuTestLong : public ::testing::TestWithParam<bool> {};

TEST_P(WSCpuTestLong, EveryCheckPasses) {
    const bool colour = GetParam();
    auto rom = publicProgram("WSCpuTest.wsc");
    if (rom.empty()) GTEST_SKIP() << "the public WonderSwan test programs are not beside the checkout";
    if (!colour) rom = monoCopy(std::move(rom));
    const CpuRun run = runCpuTest(rom, colour);
    EXPECT_TRUE(run.finished) << "the program never came back to its menu";
    std::string shown;
    for (const auto& d : run.details) shown += d + "\n";
    EXPECT_TRUE(run.failed.empty()) << shown;
}

INSTANTIATE_TEST_SUITE_P(Models, WSCpuTestLong, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Colour" : "Mono"; });


// ---- the hardware test ----

// The rows a sub-test shows, read as it runs: "label: Ok!", "label:" over "Failed!", and
// the I/O page's "<port>:<bits>:Failed!". A stable screen that is not the menu waits for A.
struct HardwareRun {
    std::set<std::string> passed, failed;
    bool finished = false;
};

void noteVerdicts(const std::vector<std::string>& rows, HardwareRun& run) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        auto note = [&](const std::string& key, bool ok) { (ok ? run.passed : run.failed).insert(key); };
        if (row == "Done.")  // the I/O page's end, after its failures if any
            note(rows[0] + " done", true);
        else if ((row == "Ok!" || row == "Failed!") && i > 0)
            note(rows[i - 1] + " " + row, row == "Ok!");
        else if (row.size() > 3 && row.compare(row.size() - 3, 3, "Ok!") == 0)
            note(row, true);
        else if (row.size() > 7 && row.compare(row.size() - 7, 7, "Failed!") == 0)
            note(row, false);
    }
}

HardwareRun runHardwareTest(const std::vector<uint8_t>& rom, bool colour, int item) {
    WSCore core(rom, "WSHWTest.wsc", colour);
    Player p{core};
    HardwareRun run;
    p.run(0, 60);
    for (int i = 0; i < item; ++i) p.press(keyDown, 30);
    p.run(keyA, 4);
    std::vector<std::string> last;
    int still = 0;
    for (int step = 0; step < 400; ++step) {
        p.run(0, 20);
        const auto rows = screenText(core);
        if (rows[0].find("WonderSwan HW Test") != std::string::npos) {
            run.finished = true;
            break;
        }
        noteVerdicts(rows, run);
        still = rows == last ? still + 1 : 0;
        last = rows;
        if (still == 6) {
            p.run(keyA, 4);
            still = 0;
        }
    }
    // A verdict once failed and later passed (a row redrawn) counts as failed.
    for (const auto& f : run.failed) run.passed.erase(f);
    return run;
}

struct HardwareItem {
    const char* name;
    int row;  // menu row below "ShowStartup Registers."
    std::vector<std::string> knownFailures;
};

class WSHardwareTestLong : public ::testing::TestWithParam<bool> {};

TEST_P(WSHardwareTestLong, SubTestsPass) {
    const bool colour = GetParam();
    auto rom = publicProgram("WSHWTest.wsc");
    if (rom.empty()) GTEST_SKIP() << "the public WonderSwan test programs are not beside the checkout";
    if (!colour) rom = monoCopy(std::move(rom));
    const HardwareItem items[] = {
        {"interrupt manager", 2, {}},
        {"timers", 3, {}},
        {"I/O ports", 4, {}},
        {"channel 3 sweep", 6, {}},
    };
    for (const HardwareItem& item : items) {
        SCOPED_TRACE(item.name);
        const HardwareRun run = runHardwareTest(rom, colour, item.row);
        std::string failed;
        for (const auto& f : run.failed) failed += "\"" + f + "\", ";
        EXPECT_FALSE(run.passed.empty() && run.failed.empty()) << "no verdict read";
        EXPECT_EQ(std::vector<std::string>(run.failed.begin(), run.failed.end()), item.knownFailures)
            << "failed now: " << failed;
    }
}

// The windows page changes screen 2's window three times a frame, each time as the line
// counter reads a given line, over maps whose tiles around the window are black: what
// shows is a 16 x 16 grey square on white, with no black border (a change shown a line
// early, or a window without its edges, lets black through).
TEST_P(WSHardwareTestLong, WindowsPageShowsAGreySquare) {
    const bool colour = GetParam();
    auto rom = publicProgram("WSHWTest.wsc");
    if (rom.empty()) GTEST_SKIP() << "the public WonderSwan test programs are not beside the checkout";
    if (!colour) rom = monoCopy(std::move(rom));
    WSCore core(rom, "WSHWTest.wsc", colour);
    Player p{core};
    p.run(0, 60);
    for (int i = 0; i < 7; ++i) p.press(keyDown, 30);
    p.press(keyA);
    constexpr uint32_t white = 0xFFFFFFFF, grey = 0xFF888888;
    for (int frame = 0; frame < 3; ++frame) {
        p.run(0, 1);
        const auto& picture = core.machine().display.picture;
        int left = 224, right = -1, top = 144, bottom = -1, greys = 0;
        std::string others;
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 224; ++x) {
                const uint32_t c = picture[static_cast<size_t>(y * 224 + x)];
                if (c == grey) {
                    ++greys;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                } else if (c != white && others.size() < 200) {
                    char at[48];
                    std::snprintf(at, sizeof at, "%08X at %d,%d; ", c, x, y);
                    others += at;
                }
            }
        EXPECT_EQ(others, "") << "frame " << frame;
        EXPECT_EQ(greys, 16 * 16) << "frame " << frame;
        EXPECT_EQ(right - left, 15) << "frame " << frame;
        EXPECT_EQ(bottom - top, 15) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WSHardwareTestLong, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Colour" : "Mono"; });

// ---- the timing test ----

// Every page's rows ("Name: correct actual o/x"), Right for the next page; a page whose
// rows stop coming (a test that never ends) ends the run.
struct TimingRun {
    std::vector<std::string> failed;
    int rows = 0, pages = 0;
};

TimingRun runTimingTest(const std::vector<uint8_t>& rom) {
    WSCore core(rom, "timingtest.ws", true);
    Player p{core};
    TimingRun run;
    auto verdicts = [](const std::vector<std::string>& rows) {
        std::vector<std::string> out;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].size() >= 25 && (rows[i][24] == 'o' || rows[i][24] == 'x')) out.push_back(rows[i]);
        return out;
    };
    for (int page = 0; page < 29; ++page) {
        // A page's tests take a few hundred frames: it is done when its rows stop changing.
        std::vector<std::string> rows, last;
        for (int still = 0; still < 15;) {
            p.run(0, 20);
            rows = screenText(core);
            still = rows == last ? still + 1 : 0;
            last = rows;
        }
        const auto shown = verdicts(rows);
        for (const auto& row : shown)
            if (row[24] == 'x') run.failed.push_back(std::to_string(page) + " " + row);
        run.rows += static_cast<int>(shown.size());
        ++run.pages;
        if (page == 28) break;
        // The keys are read only between tests: a page that takes no key has hung.
        p.run(keyRight, 8);
        p.run(0, 20);
        if (screenText(core) == rows) {
            run.failed.push_back(std::to_string(page) + " stops after " + std::to_string(shown.size()) + " rows");
            break;
        }
    }
    return run;
}

// Rows still off the console's count ("<page> <row>"): none now.
const std::vector<std::string> knownTimingFailures = {};

TEST(WSTimingTestLong, RowsMatchTheConsole) {
    const auto rom = publicProgram("timingtest.ws");
    if (rom.empty()) GTEST_SKIP() << "the public WonderSwan test programs are not beside the checkout";
    const TimingRun run = runTimingTest(rom);
    std::string failed;
    for (const auto& f : run.failed) failed += "        \"" + f + "\",\n";
    const std::vector<std::string>& known = knownTimingFailures;
    EXPECT_EQ(run.failed, known) << "failing now:\n" << failed;
}

}  // namespace
}  // namespace vantile::ws
