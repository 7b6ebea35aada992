// Public hardware test programs, run headless. Each reports at $6000 (status) and
// $6004 (text) once $6001-$6003 hold DE B0 61.
#include <gtest/gtest.h>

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
        TestROM{"mmc3_test_2/rom_singles/1-clocking.nes", 600}, TestROM{"mmc3_test_2/rom_singles/2-details.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/3-A12_clocking.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/4-scanline_timing.nes", 600},
        TestROM{"mmc3_test_2/rom_singles/5-MMC3.nes", 600},
        // The board models the later MMC3 (revision B): with a reload value of 0 it
        // interrupts on every clock, which the old-revision test reports as error 2.
        TestROM{"mmc3_test_2/rom_singles/6-MMC3_alt.nes", 600, 2}),
    testName);

INSTANTIATE_TEST_SUITE_P(Suites, NESTestROMLong,
                         ::testing::Values(TestROM{"instr_test-v5/all_instrs.nes", 6000},
                                           TestROM{"instr_test-v5/official_only.nes", 6000}),
                         testName);
