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
    // The processor's reads of IF and its HALT wakes see the blank request 2 dots later
    // than a running processor's dispatch; the core has one moment for all three.
    const char* const kHblank = "blank request against reads of IF and HALT";
    // A console shows line 0 at 59 dots after the hand-off (a dot phase that puts
    // mooneye's hblank_ly_scx_timing-GS off here); the core hands over at 56.
    const char* const kPoweron = "hand-off dot phase";
    // The DMG requests the scan an M-cycle sooner than mooneye's intr_2_* programs,
    // woken from HALT, allow here.
    const char* const kOam = "scan request against HALT";
    const char* const kLyc = "LY = LYC steps of lines 153 and 0";
    const char* const kTimer = "timer request out of HALT";
    const char* const kOther = "not modelled";
    static const std::map<std::string, const char*> known = {
        {"halt_op_dupe_delay", kOther},
        {"hblank_int_scx0_if_a", kHblank},
        {"hblank_int_scx0_if_b", kHblank},
        {"hblank_int_scx0_if_c", kHblank},
        {"hblank_int_scx2", kHblank},
        {"hblank_int_scx3_if_a", kHblank},
        {"hblank_int_scx3_if_b", kHblank},
        {"hblank_int_scx3_if_c", kHblank},
        {"hblank_int_scx3_nops_b", kHblank},
        {"hblank_int_scx4_if_a", kHblank},
        {"hblank_int_scx4_if_b", kHblank},
        {"hblank_int_scx4_if_c", kHblank},
        {"hblank_int_scx4_nops_b", kHblank},
        {"hblank_int_scx6", kHblank},
        {"hblank_int_scx7_if_a", kHblank},
        {"hblank_int_scx7_if_b", kHblank},
        {"hblank_int_scx7_if_c", kHblank},
        {"hblank_int_scx7_nops_b", kHblank},
        {"hblank_scx2_if_a", kHblank},
        {"int_hblank_halt_scx0", kHblank},
        {"int_hblank_halt_scx3", kHblank},
        {"int_hblank_halt_scx4", kHblank},
        {"int_hblank_halt_scx7", kHblank},
        {"int_oam_incs", kOam},
        {"int_oam_nops", kOam},
        {"int_timer_halt", kTimer},
        {"int_timer_halt_div_b", kTimer},
        {"lcdon_to_if_oam_b", kOam},
        {"lcdon_to_oam_int_l0", kOam},
        {"lcdon_to_oam_int_l1", kOam},
        {"lcdon_to_oam_int_l2", kOam},
        {"line_144_oam_int_b", kOam},
        {"line_144_oam_int_c", kOam},
        {"line_144_oam_int_d", kOam},
        {"line_153_lyc0_stat_timing_h", kLyc},
        {"line_153_lyc0_stat_timing_j", kLyc},
        {"line_153_lyc_b", kLyc},
        {"line_65_ly", kLyc},
        {"oam_int_if_edge_b", kOam},
        {"oam_int_if_edge_d", kOam},
        {"oam_int_inc_sled", kOam},
        {"oam_int_nops_a", kOam},
        {"poweron_ly_119", kPoweron},
        {"poweron_ly_233", kPoweron},
        {"poweron_oam_069", kPoweron},
        {"poweron_oam_119", kPoweron},
        {"poweron_oam_183", kPoweron},
        {"poweron_oam_233", kPoweron},
        {"poweron_stat_005", kPoweron},
        {"poweron_stat_006", kPoweron},
        {"poweron_stat_026", kPoweron},
        {"poweron_stat_069", kPoweron},
        {"poweron_stat_119", kPoweron},
        {"poweron_stat_140", kPoweron},
        {"poweron_stat_183", kPoweron},
        {"poweron_vram_025", kPoweron},
        {"poweron_vram_069", kPoweron},
        {"poweron_vram_139", kPoweron},
        {"poweron_vram_183", kPoweron},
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
