// The one-cycle DMG collection (gbmicrotest): each program reads or writes one register
// at one exact cycle after the hand-off from the start-up program, then writes what it
// read to $FF80, what a DMG-CPU-08 console reads to $FF81 and its verdict to $FF82 ($01
// passed, $FF failed), and fills the first tile so the screen shows thin stripes on a
// pass and black on a failure. Programs whose source never reaches a verdict macro
// (benches and experiments) are left out. They run on the monochrome model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb::microtest {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb/gbmicrotest";

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A program writes a verdict when its source uses one of the macros that end in one.
bool writesVerdict(const std::string& source) {
    for (const char* macro : {"test_finish", "test_pass", "test_fail", "test_end2", "test_assert"})
        if (source.find(macro) != std::string::npos) return true;
    return false;
}

std::vector<std::string> programs() {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(suiteDir / "bin")) {
        if (entry.path().extension() != ".gb") continue;
        const fs::path source = suiteDir / "tests" / (entry.path().stem().string() + ".s");
        const std::vector<uint8_t> text = readFile(source);
        if (writesVerdict({text.begin(), text.end()})) list.push_back(entry.path().stem().string());
    }
    std::sort(list.begin(), list.end());
    return list;
}

// Programs this core still fails, with the reason.
const std::map<std::string, const char*>& knownFailures() {
    // Its prebuilt program is line_153_lyc_a's and _c's byte for byte but for the value
    // it expects: the three read STAT at the same cycle, where _a and _c expect no match.
    const char* const kLyc = "built with _a's and _c's timing";
    const char* const kOther = "not modelled";
    static const std::map<std::string, const char*> known = {
        {"halt_op_dupe_delay", kOther},
        {"line_153_lyc_b", kLyc},
        {"stat_write_glitch_l154_d", kOther},
    };
    return known;
}

struct Verdict {
    bool written = false;
    bool passed = false;
    bool stripes = false;  // tile 0's first row holds the pass pattern
    std::string detail;
};

Verdict runProgram(const std::string& name) {
    GBTestBench bench(readFile(suiteDir / "bin" / (name + ".gb")), name, GBModel::dmg);
    // High RAM starts cleared, so $FF82 reads 0 until the program has written its verdict.
    for (int frame = 0; frame < 30 && bench.peek(0xFF82) == 0; ++frame) bench.runFrame();
    bench.runFrame();  // lets the pattern loop fill the tile
    const uint8_t verdict = bench.peek(0xFF82);
    const GBMachine& m = bench.core.machine();
    char text[96];
    std::snprintf(text, sizeof text, "read $%02X, expected $%02X, verdict $%02X", bench.peek(0xFF80),
                  bench.peek(0xFF81), verdict);
    return {verdict == 0x01 || verdict == 0xFF, verdict == 0x01, m.vram[0] == 0x01 && m.vram[1] == 0x01, text};
}

// Every program with a verdict passes, and its screen shows the pass stripes.
TEST(Microtest, EveryProgramWithAVerdictPassesOnTheDMG) {
    if (!fs::exists(suiteDir / "bin")) GTEST_SKIP() << "no gbmicrotest programs at " << suiteDir;
    const auto list = programs();
    ASSERT_GT(list.size(), 400u);
    std::set<std::string> seen(list.begin(), list.end());
    int passed = 0;
    for (const std::string& name : list) {
        const Verdict v = runProgram(name);
        const auto known = knownFailures().find(name);
        if (known != knownFailures().end()) {
            EXPECT_FALSE(v.passed) << name << " passes now: take it off the known failures";
            continue;
        }
        EXPECT_TRUE(v.written) << name << ": no verdict within 30 frames";
        EXPECT_TRUE(v.passed) << name << ": " << v.detail;
        if (v.passed) EXPECT_TRUE(v.stripes) << name << ": passed without the stripes on screen";
        passed += v.passed;
    }
    for (const auto& [name, reason] : knownFailures())
        EXPECT_TRUE(seen.count(name)) << name << " is not a program of the collection";
    std::printf("%d of %zu programs pass, %zu known failures\n", passed, list.size(), knownFailures().size());
}

}  // namespace
}  // namespace vantile::gb::microtest
