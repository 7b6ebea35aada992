// Public hardware test programs, run headless. Each reports at $6000 (status) and
// $6004 (text) once $6001-$6003 hold DE B0 61.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "emukit/testing/Sanitized.hpp"
#include "systems/nes/NESCore.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

const std::filesystem::path kSuites = std::filesystem::path(VANTILE_SHARED_DIR) / "testroms" / "nes";

struct Outcome {
    int status = -1;  // -1: never finished
    std::string text;
    int frames = 0;
};

Outcome runTestROM(const std::filesystem::path& path, int maxFrames) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    NESCore core(rom, path.filename().string(), BuiltInSystem::nes);
    auto byte = [&](uint32_t a) { return core.achievementByte(a).value_or(0); };
    Outcome out;
    int resetAt = -1;
    for (out.frames = 1; out.frames <= maxFrames; ++out.frames) {
        core.runFrame();
        if (byte(0x6001) != 0xDE || byte(0x6002) != 0xB0 || byte(0x6003) != 0x61) continue;
        const uint8_t status = byte(0x6000);
        if (status == 0x81) {
            // The program asks for the reset button after at least 100 ms.
            if (resetAt < 0) resetAt = out.frames + 8;
            if (out.frames >= resetAt) {
                core.machine().write(0x6000, 0x80);
                core.machine().softReset();
                resetAt = -1;
            }
            continue;
        }
        if (status >= 0x80) continue;
        out.status = status;
        std::vector<uint8_t> text;
        for (uint32_t a = 0x6004; a < 0x7000 && byte(a) != 0; ++a) text.push_back(byte(a));
        out.text = printableTestText(text);
        return out;
    }
    return out;
}

struct TestROM {
    const char* path;
    int maxFrames;
    int expectedStatus = 0;
};

void PrintTo(const TestROM& t, std::ostream* os) { *os << t.path; }

std::string testName(const ::testing::TestParamInfo<TestROM>& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "R" + name;
}

// The whole path: the older suites reuse the newer ones' file names.
std::string pathName(const std::string& path) {
    std::string name = std::filesystem::path(path).replace_extension().string();
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "R" + name;
}

std::string pathTestName(const ::testing::TestParamInfo<TestROM>& info) { return pathName(info.param.path); }

class NESTestROM : public ::testing::TestWithParam<TestROM> {};
class NESTestROMLong : public ::testing::TestWithParam<TestROM> {};

// Whole test programs take minutes under the sanitizers; the Release build runs them and
// the core's own tests and fuzz targets cover it under the sanitizers.
using vantile::test::kSanitized;

void check(const TestROM& t) {
    if (kSanitized) GTEST_SKIP() << "test programs run in the Release build";
    const auto path = kSuites / t.path;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test programs not available: " << path;
    const Outcome o = runTestROM(path, t.maxFrames);
    EXPECT_EQ(o.status, t.expectedStatus) << t.path << " after " << o.frames << " frames: " << o.text;
}

TEST_P(NESTestROM, Passes) { check(GetParam()); }
TEST_P(NESTestROMLong, Passes) { check(GetParam()); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Suites, NESTestROM,
    ::testing::Values(
        TestROM{"instr_test-v5/rom_singles/01-basics.nes", 600}, TestROM{"instr_test-v5/rom_singles/02-implied.nes", 1200},
        TestROM{"instr_test-v5/rom_singles/03-immediate.nes", 1200},
        TestROM{"instr_test-v5/rom_singles/04-zero_page.nes", 1200},
        TestROM{"instr_test-v5/rom_singles/05-zp_xy.nes", 1800}, TestROM{"instr_test-v5/rom_singles/06-absolute.nes", 1200},
        TestROM{"instr_test-v5/rom_singles/07-abs_xy.nes", 2400}, TestROM{"instr_test-v5/rom_singles/08-ind_x.nes", 1200},
        TestROM{"instr_test-v5/rom_singles/09-ind_y.nes", 1200}, TestROM{"instr_test-v5/rom_singles/10-branches.nes", 600},
        TestROM{"instr_test-v5/rom_singles/11-stack.nes", 1200}, TestROM{"instr_test-v5/rom_singles/12-jmp_jsr.nes", 600},
        TestROM{"instr_test-v5/rom_singles/13-rts.nes", 600}, TestROM{"instr_test-v5/rom_singles/14-rti.nes", 600},
        TestROM{"instr_test-v5/rom_singles/15-brk.nes", 600}, TestROM{"instr_test-v5/rom_singles/16-special.nes", 600},
        TestROM{"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 600},
        TestROM{"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 600},
        TestROM{"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 600},
        TestROM{"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 600},
        TestROM{"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 900},
        TestROM{"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/06-suppression.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", 600},
        TestROM{"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 600},
        TestROM{"apu_test/rom_singles/1-len_ctr.nes", 600}, TestROM{"apu_test/rom_singles/2-len_table.nes", 600},
        TestROM{"apu_test/rom_singles/3-irq_flag.nes", 600}, TestROM{"apu_test/rom_singles/4-jitter.nes", 600},
        TestROM{"apu_test/rom_singles/5-len_timing.nes", 600},
        TestROM{"apu_test/rom_singles/6-irq_flag_timing.nes", 600},
        TestROM{"apu_test/rom_singles/7-dmc_basics.nes", 600}, TestROM{"apu_test/rom_singles/8-dmc_rates.nes", 600},
        TestROM{"apu_reset/4015_cleared.nes", 600}, TestROM{"apu_reset/4017_timing.nes", 600},
        TestROM{"apu_reset/4017_written.nes", 600}, TestROM{"apu_reset/irq_flag_cleared.nes", 600},
        TestROM{"apu_reset/len_ctrs_enabled.nes", 600}, TestROM{"apu_reset/works_immediately.nes", 600},
        TestROM{"cpu_reset/ram_after_reset.nes", 600}, TestROM{"cpu_reset/registers.nes", 600},
        TestROM{"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 600},
        TestROM{"sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/1-clocking.nes", 600}, TestROM{"mmc3_test_2/rom_singles/2-details.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/3-A12_clocking.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/4-scanline_timing.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/5-MMC3.nes", 600},
        // The board models the later MMC3 (revision B): with a reload value of 0 it
        // interrupts on every clock, which the old-revision test reports as error 2.
        TestROM{"mmc3_test_2/rom_singles/6-MMC3_alt.nes", 600, 2}),
    testName);

// A program with a font of its own gives its tile numbers for the characters of its verdict.
using Font = std::vector<std::pair<uint8_t, char>>;

// Programs that report only on screen: the text they print is read back from the first
// name table (their font keeps character codes as tile numbers), one row a line, and
// the run stops a few frames after `done` is on screen.
std::vector<std::string> screenRows(const NESCore& core, const Font& font = {}) {
    const uint8_t* table = core.machine().picture().map->ciram;
    std::vector<std::string> rows;
    for (int row = 0; row < 30; ++row) {
        std::string line;
        for (int column = 0; column < 32; ++column) {
            const uint8_t tile = table[row * 32 + column];
            if (!font.empty()) {
                auto glyph = std::find_if(font.begin(), font.end(), [tile](const auto& g) { return g.first == tile; });
                line += glyph == font.end() ? ' ' : glyph->second;
                continue;
            }
            line += tile >= 0x20 && tile < 0x7F ? static_cast<char>(tile) : ' ';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
        if (!line.empty()) rows.push_back(line);
    }
    return rows;
}

struct ScreenROM {
    const char* path;
    const char* done;  // the start of a row that appears when the program has finished ("": a row of oneOf)
    std::vector<std::string> expected;  // rows that must all be on screen then
    std::vector<std::string> oneOf = {};  // and one of these (results that vary by power-on phase)
    int maxFrames = 1200;
    size_t rowCount = 0;  // when not 0, the screen holds exactly these many rows (no failure lines among them)
    Font font = {};
};

void PrintTo(const ScreenROM& t, std::ostream* os) { *os << t.path; }

class NESScreenROM : public ::testing::TestWithParam<ScreenROM> {};

TEST_P(NESScreenROM, Passes) {
    const ScreenROM& t = GetParam();
    if (kSanitized) GTEST_SKIP() << "test programs run in the Release build";
    const auto path = kSuites / t.path;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test programs not available: " << path;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    NESCore core(rom, path.filename().string(), BuiltInSystem::nes);
    std::vector<std::string> rows;
    auto has = [&rows](const std::string& text) { return std::find(rows.begin(), rows.end(), text) != rows.end(); };
    auto finished = [&rows, &t, &has] {
        if (!*t.done) return std::any_of(t.oneOf.begin(), t.oneOf.end(), has);  // the last row is one of these
        return std::any_of(rows.begin(), rows.end(), [&t](const std::string& row) { return row.starts_with(t.done); });
    };
    int frames = 0;
    for (; frames < t.maxFrames && !finished(); ++frames) {
        core.runFrame();
        rows = screenRows(core, t.font);
    }
    // The last row may still be printing.
    for (int settle = 0; settle < 10; ++settle) core.runFrame();
    rows = screenRows(core, t.font);
    std::string screen;
    for (const auto& row : rows) screen += row + " | ";
    ASSERT_TRUE(finished()) << t.path << " did not finish in " << frames << " frames: " << screen;
    for (const auto& row : t.expected) EXPECT_TRUE(has(row)) << t.path << ": no \"" << row << "\" in " << screen;
    if (!t.oneOf.empty())
        EXPECT_TRUE(std::any_of(t.oneOf.begin(), t.oneOf.end(), has)) << t.path << ": " << screen;
    if (t.rowCount) EXPECT_EQ(rows.size(), t.rowCount) << t.path << ": " << screen;
}

std::string screenTestName(const ::testing::TestParamInfo<ScreenROM>& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "R" + name;
}

// The 2005 length-counter programs print their result code, "$01" for a pass. The DMC
// read programs print what a sample fetch landing on a read does, five runs a cycle
// apart, and a checksum their sources give (one per power-on phase of CPU and PPU).
INSTANTIATE_TEST_SUITE_P(
    Suites, NESScreenROM,
    ::testing::Values(ScreenROM{"blargg_apu_2005.07.30/10.len_halt_timing.nes", "$", {"$01"}, {}, 300},
                      ScreenROM{"blargg_apu_2005.07.30/11.len_reload_timing.nes", "$", {"$01"}, {}, 300},
                      ScreenROM{"dmc_dma_during_read4/dma_4016_read.nes", "dma_4016_read", {"08 08 07 08 08", "Passed"}},
                      ScreenROM{"dmc_dma_during_read4/dma_2007_read.nes", "", {}, {"159A7A8F", "5E3DF9C4"}},
                      ScreenROM{"dmc_dma_during_read4/double_2007_read.nes", "", {"22 33 44 55 66"},
                                {"85CFD627", "F018C287", "440EF923", "E52F41A5"}},
                      ScreenROM{"dmc_dma_during_read4/read_write_2007.nes", "read_write_2007", {"Passed"}},
                      ScreenROM{"dmc_dma_during_read4/dma_2007_write.nes", "dma_2007_write", {"Passed"}}),
    screenTestName);

INSTANTIATE_TEST_SUITE_P(Suites, NESTestROMLong,
                         ::testing::Values(TestROM{"instr_test-v5/all_instrs.nes", 6000},
                                           TestROM{"instr_test-v5/official_only.nes", 6000}),
                         testName);

// The older suites beside the newer ones, every program that gives a verdict. Those that
// report at $6000 run as the newer ones; the others print theirs on screen. Two are for
// other MMC3 revisions than the board's (revision B), as is 6-MMC3_alt above, and keep the
// failure they report here.
INSTANTIATE_TEST_SUITE_P(
    Older, NESTestROM,
    ::testing::Values(
        TestROM{"instr_misc/instr_misc.nes", 900}, TestROM{"instr_misc/rom_singles/01-abs_x_wrap.nes", 600},
        TestROM{"instr_misc/rom_singles/02-branch_wrap.nes", 600}, TestROM{"instr_misc/rom_singles/03-dummy_reads.nes", 600},
        TestROM{"instr_misc/rom_singles/04-dummy_reads_apu.nes", 600},
        TestROM{"instr_test-v3/rom_singles/01-implied.nes", 600}, TestROM{"instr_test-v3/rom_singles/02-immediate.nes", 600},
        TestROM{"instr_test-v3/rom_singles/03-zero_page.nes", 600}, TestROM{"instr_test-v3/rom_singles/04-zp_xy.nes", 900},
        TestROM{"instr_test-v3/rom_singles/05-absolute.nes", 600}, TestROM{"instr_test-v3/rom_singles/06-abs_xy.nes", 1200},
        TestROM{"instr_test-v3/rom_singles/07-ind_x.nes", 600}, TestROM{"instr_test-v3/rom_singles/08-ind_y.nes", 600},
        TestROM{"instr_test-v3/rom_singles/09-branches.nes", 600}, TestROM{"instr_test-v3/rom_singles/10-stack.nes", 600},
        TestROM{"instr_test-v3/rom_singles/11-jmp_jsr.nes", 600}, TestROM{"instr_test-v3/rom_singles/12-rts.nes", 600},
        TestROM{"instr_test-v3/rom_singles/13-rti.nes", 600}, TestROM{"instr_test-v3/rom_singles/14-brk.nes", 600},
        TestROM{"instr_test-v3/rom_singles/15-special.nes", 600}, TestROM{"instr_timing/instr_timing.nes", 2400},
        TestROM{"instr_timing/rom_singles/1-instr_timing.nes", 1800},
        TestROM{"instr_timing/rom_singles/2-branch_timing.nes", 600},
        TestROM{"nes_instr_test/rom_singles/01-implied.nes", 600}, TestROM{"nes_instr_test/rom_singles/02-immediate.nes", 600},
        TestROM{"nes_instr_test/rom_singles/03-zero_page.nes", 600}, TestROM{"nes_instr_test/rom_singles/04-zp_xy.nes", 900},
        TestROM{"nes_instr_test/rom_singles/05-absolute.nes", 600}, TestROM{"nes_instr_test/rom_singles/06-abs_xy.nes", 900},
        TestROM{"nes_instr_test/rom_singles/07-ind_x.nes", 600}, TestROM{"nes_instr_test/rom_singles/08-ind_y.nes", 600},
        TestROM{"nes_instr_test/rom_singles/09-branches.nes", 600}, TestROM{"nes_instr_test/rom_singles/10-stack.nes", 600},
        TestROM{"nes_instr_test/rom_singles/11-special.nes", 600}, TestROM{"mmc3_test/1-clocking.nes", 600},
        TestROM{"mmc3_test/2-details.nes", 600}, TestROM{"mmc3_test/3-A12_clocking.nes", 600},
        TestROM{"mmc3_test/4-scanline_timing.nes", 900}, TestROM{"mmc3_test/5-MMC3.nes", 600},
        // The MMC6 does not interrupt when the counter is reloaded after reaching 0 (error 3 on revision B).
        TestROM{"mmc3_test/6-MMC6.nes", 600, 3}),
    pathTestName);

INSTANTIATE_TEST_SUITE_P(Older, NESTestROMLong,
                         ::testing::Values(TestROM{"instr_test-v3/all_instrs.nes", 6000},
                                           TestROM{"instr_test-v3/official_only.nes", 6000}),
                         pathTestName);

std::string screenPathTestName(const ::testing::TestParamInfo<ScreenROM>& info) { return pathName(info.param.path); }

const std::vector<std::string> kPassed = {"PASSED"};

// The 2005 suites print "PASSED" or "FAILED: #n" (the readme's code); the PPU programs
// "$01" for a pass. The processor suite lists each part and, below a failing one, the
// opcodes that failed: the screen holds the parts' rows and nothing else. The read buffer
// program prints with a font of its own, its tile numbers for "Passed" given here.
INSTANTIATE_TEST_SUITE_P(
    Older, NESScreenROM,
    ::testing::Values(
        ScreenROM{"sprite_overflow_tests/1.Basics.nes", "", {}, kPassed},
        ScreenROM{"sprite_overflow_tests/2.Details.nes", "", {}, kPassed},
        ScreenROM{"sprite_overflow_tests/3.Timing.nes", "", {}, kPassed},
        ScreenROM{"sprite_overflow_tests/4.Obscure.nes", "", {}, kPassed},
        ScreenROM{"sprite_overflow_tests/5.Emulator.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/01.basics.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/02.alignment.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/03.corners.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/04.flip.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/05.left_clip.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/06.right_edge.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/08.double_height.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/09.timing_basics.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/10.timing_order.nes", "", {}, kPassed},
        ScreenROM{"sprite_hit_tests_2005.10.05/11.edge_timing.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/1.frame_basics.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/2.vbl_timing.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/3.even_odd_frames.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/4.vbl_clear_timing.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/5.nmi_suppression.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/6.nmi_disable.nes", "", {}, kPassed},
        ScreenROM{"vbl_nmi_timing/7.nmi_timing.nes", "", {}, kPassed},
        ScreenROM{"blargg_ppu_tests_2005.09.15b/palette_ram.nes", "", {}, {"$01"}},
        ScreenROM{"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", "", {}, {"$01"}},
        ScreenROM{"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", "", {}, {"$01"}},
        ScreenROM{"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", "", {}, {"$01"}},
        ScreenROM{"blargg_ppu_tests_2005.09.15b/vram_access.nes", "", {}, {"$01"}},
        ScreenROM{"branch_timing_tests/1.Branch_Basics.nes", "", {}, kPassed},
        ScreenROM{"branch_timing_tests/2.Backward_Branch.nes", "", {}, kPassed},
        ScreenROM{"branch_timing_tests/3.Forward_Branch.nes", "", {}, kPassed},
        ScreenROM{"cpu_dummy_reads/cpu_dummy_reads.nes", "", {}, {"Passed"}},
        ScreenROM{"cpu_timing_test6/cpu_timing_test.nes", "", {}, kPassed, 1800},
        ScreenROM{"blargg_nes_cpu_test5/cpu.nes", "All tests complete", {}, {}, 3600, 15},
        ScreenROM{"blargg_nes_cpu_test5/official.nes", "All tests complete", {}, {}, 3600, 15},
        ScreenROM{"mmc3_irq_tests/1.Clocking.nes", "", {}, kPassed},
        ScreenROM{"mmc3_irq_tests/2.Details.nes", "", {}, kPassed},
        ScreenROM{"mmc3_irq_tests/3.A12_clocking.nes", "", {}, kPassed},
        ScreenROM{"mmc3_irq_tests/4.Scanline_timing.nes", "", {}, kPassed},
        // Revision A does not interrupt when the counter is reloaded with 0 (error 3 on revision B).
        ScreenROM{"mmc3_irq_tests/5.MMC3_rev_A.nes", "", {}, {"FAILED #3"}},
        ScreenROM{"mmc3_irq_tests/6.MMC3_rev_B.nes", "", {}, kPassed},
        ScreenROM{"ppu_read_buffer/test_ppu_read_buffer.nes", "", {}, {"Passed"}, 3000, 0,
                  {{0x20, 'P'}, {0x04, 'a'}, {0x02, 's'}, {0x05, 'e'}, {0x09, 'd'}}}),
    screenPathTestName);
