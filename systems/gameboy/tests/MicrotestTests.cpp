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

// Programs whose expected value no console can give, each ruled out by the collection's own
// programs that pass (Microtest.ThreeProgramsExpectWhatNoConsoleGives): judged by that, not by
// their verdict.
const std::set<std::string>& contradicted() {
    static const std::set<std::string> names = {"halt_op_dupe_delay", "line_153_lyc_b", "stat_write_glitch_l154_d"};
    return names;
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
        if (contradicted().count(name)) {
            EXPECT_FALSE(v.passed) << name << " passes, though no console can give what it expects";
            continue;
        }
        EXPECT_TRUE(v.written) << name << ": no verdict within 30 frames";
        EXPECT_TRUE(v.passed) << name << ": " << v.detail;
        if (v.passed) EXPECT_TRUE(v.stripes) << name << ": passed without the stripes on screen";
        passed += v.passed;
    }
    for (const std::string& name : contradicted())
        EXPECT_TRUE(seen.count(name)) << name << " is not a program of the collection";
    std::printf("%d of %zu programs pass, %zu expect what no console gives, no known failures\n", passed,
                list.size(), contradicted().size());
}

size_t offsetOf(const std::vector<uint8_t>& rom, std::initializer_list<uint8_t> bytes, size_t from = 0x150) {
    return std::search(rom.begin() + from, rom.end(), bytes.begin(), bytes.end()) - rom.begin();
}

TEST(Microtest, ThreeProgramsExpectWhatNoConsoleGives) {
    if (!fs::exists(suiteDir / "bin")) GTEST_SKIP() << "no gbmicrotest programs at " << suiteDir;
    auto rom = [](const char* name) { return readFile(suiteDir / "bin" / (std::string(name) + ".gb")); };

    // line_153_lyc_b is line_153_lyc_a byte for byte but for the header's checksums and the
    // value it expects ($85 where _a expects $81): the same code reads STAT at the same
    // cycle, and _a (and _c, the same program again) pass reading $81.
    const auto a = rom("line_153_lyc_a"), b = rom("line_153_lyc_b");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            EXPECT_TRUE((i >= 0x14D && i <= 0x14F) || (a[i] == 0x81 && b[i] == 0x85)) << "offset " << i;
    EXPECT_EQ(rom("line_153_lyc_c"), a);
    EXPECT_TRUE(runProgram("line_153_lyc_a").passed);

    // stat_write_glitch_l154_d expects IF without the vertical-blank request a frame after the
    // display is switched on. It clears IF once, before switching the display on, and never
    // sets IME (no EI or RETI), so nothing takes the first frame's request back; its sibling
    // stat_write_glitch_l143_d passes reading that request ($E3) at line 143, before this
    // program's read at line 154.
    const auto l154 = rom("stat_write_glitch_l154_d");
    const size_t ifWrite = offsetOf(l154, {0xE0, 0x0F}), displayOn = offsetOf(l154, {0x3E, 0x91, 0xE0, 0x40});
    EXPECT_LT(ifWrite, displayOn);
    EXPECT_EQ(offsetOf(l154, {0xE0, 0x0F}, ifWrite + 2), l154.size()) << "a second write of IF";
    for (size_t i = 0x150; i < offsetOf(l154, {0xF0, 0x0F}); ++i) EXPECT_TRUE(l154[i] != 0xFB && l154[i] != 0xD9) << i;
    const Verdict l143 = runProgram("stat_write_glitch_l143_d");
    EXPECT_TRUE(l143.passed) << l143.detail;

    // halt_op_dupe_delay expects DIV to read $55 after one HALT and NOPs only since its DIV
    // write: 85 divider steps are 5,440 M-cycles, and the program spends about 60. Its HALT
    // runs with the H-blank request pending and IME off, which does not stop the processor
    // (the halt bug it is named after; blargg's halt_bug passes here); a HALT waiting even a
    // whole line for the next H-blank would add under two steps.
    const auto dupe = rom("halt_op_dupe_delay");
    const size_t divWrite = offsetOf(dupe, {0xE0, 0x04}), divRead = offsetOf(dupe, {0xF0, 0x04});
    ASSERT_LT(divWrite, divRead);
    EXPECT_EQ(dupe[divWrite + 2], 0x76);
    for (size_t i = divWrite + 3; i < divRead; ++i) EXPECT_EQ(dupe[i], 0x00) << i;
    EXPECT_LT(divRead - divWrite, 64u);
    EXPECT_EQ(offsetOf(dupe, {0xF0, 0x04}, divRead + 2), dupe.size());
    EXPECT_EQ(offsetOf(dupe, {0xFE, 0x55}, divRead), divRead + 2) << "the read is compared with $55";
}

}  // namespace
}  // namespace vantile::gb::microtest
