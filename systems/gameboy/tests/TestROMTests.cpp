// Public hardware test programs run through the test bench. They report over the
// serial port ("Passed" / "Failed"); the newer ones also keep a status byte at $A000
// after the signature DE B0 61 at $A001, with their text from $A004.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "systems/gameboy/tests/GameBoyTestBench.hpp"

namespace vantile::gb {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb";

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Outcome {
    bool passed = false;
    std::string text;
};

// Runs up to `seconds` of emulated time; stops at the first verdict.
Outcome run(const fs::path& path, bool cgb, int seconds, bool cartridgeStatus) {
    GameBoyTestBench bench(readFile(path), path.filename().string(), cgb);
    for (int frame = 0; frame < seconds * 60; ++frame) {
        bench.runFrame();
        std::string serial = bench.serialText();
        if (serial.find("Passed") != std::string::npos) return {true, serial};
        if (serial.find("Failed") != std::string::npos) return {false, serial};
        if (cartridgeStatus && frame % 30 == 29) {
            auto byte = [&](uint32_t a) { return bench.core.achievementByte(a).value_or(0); };
            if (byte(0xA001) == 0xDE && byte(0xA002) == 0xB0 && byte(0xA003) == 0x61 && byte(0xA000) != 0x80) {
                std::string text;
                for (uint32_t a = 0xA004; a < 0xC000 && byte(a); ++a) text.push_back(static_cast<char>(byte(a)));
                return {byte(0xA000) == 0, text};
            }
        }
    }
    return {false, "no verdict; serial: " + bench.serialText()};
}

class Suite : public ::testing::TestWithParam<std::tuple<const char*, bool, int>> {};

TEST_P(Suite, Passes) {
    auto [file, cgb, seconds] = GetParam();
    fs::path path = suiteDir / file;
    if (!fs::exists(path)) GTEST_SKIP() << "no test program at " << path;
    bool status = std::string(file).starts_with("mem_timing-2") || std::string(file).starts_with("dmg_sound") ||
                  std::string(file).starts_with("oam_bug");
    Outcome o = run(path, cgb, seconds, status);
    EXPECT_TRUE(o.passed) << file << (cgb ? " (cgb)" : " (dmg)") << ": " << o.text;
}

std::string name(const ::testing::TestParamInfo<Suite::ParamType>& info) {
    std::string n = std::get<0>(info.param);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n + (std::get<1>(info.param) ? "_cgb" : "_dmg");
}

INSTANTIATE_TEST_SUITE_P(Quick, Suite,
                         ::testing::Values(std::make_tuple("cpu_instrs/01-special.gb", false, 10),
                                           std::make_tuple("cpu_instrs/02-interrupts.gb", false, 5),
                                           std::make_tuple("cpu_instrs/03-op_sp_hl.gb", false, 10),
                                           std::make_tuple("cpu_instrs/04-op_r_imm.gb", false, 10),
                                           std::make_tuple("cpu_instrs/05-op_rp.gb", false, 10),
                                           std::make_tuple("cpu_instrs/06-ld_r_r.gb", false, 5),
                                           std::make_tuple("cpu_instrs/07-jr_jp_call_ret_rst.gb", false, 5),
                                           std::make_tuple("cpu_instrs/08-misc_instrs.gb", false, 5),
                                           std::make_tuple("cpu_instrs/09-op_r_r.gb", false, 15),
                                           std::make_tuple("cpu_instrs/10-bit_ops.gb", false, 20),
                                           std::make_tuple("cpu_instrs/11-op_a_.hl..gb", false, 25),
                                           std::make_tuple("instr_timing/instr_timing.gb", false, 5),
                                           std::make_tuple("mem_timing/01-read_timing.gb", false, 5),
                                           std::make_tuple("mem_timing/02-write_timing.gb", false, 5),
                                           std::make_tuple("mem_timing/03-modify_timing.gb", false, 5),
                                           std::make_tuple("mem_timing-2/01-read_timing.gb", false, 5),
                                           std::make_tuple("mem_timing-2/02-write_timing.gb", false, 5),
                                           std::make_tuple("mem_timing-2/03-modify_timing.gb", false, 5),
                                           std::make_tuple("dmg_sound/01-registers.gb", false, 5),
                                           std::make_tuple("dmg_sound/02-len_ctr.gb", false, 10),
                                           std::make_tuple("dmg_sound/03-trigger.gb", false, 60),
                                           std::make_tuple("dmg_sound/04-sweep.gb", false, 10),
                                           std::make_tuple("dmg_sound/05-sweep_details.gb", false, 10),
                                           std::make_tuple("dmg_sound/06-overflow_on_trigger.gb", false, 10),
                                           std::make_tuple("dmg_sound/07-len_sweep_period_sync.gb", false, 10),
                                           std::make_tuple("dmg_sound/08-len_ctr_during_power.gb", false, 10),
                                           std::make_tuple("dmg_sound/09-wave_read_while_on.gb", false, 10),
                                           std::make_tuple("dmg_sound/10-wave_trigger_while_on.gb", false, 10),
                                           std::make_tuple("dmg_sound/11-regs_after_power.gb", false, 10),
                                           std::make_tuple("dmg_sound/12-wave_write_while_on.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/1-lcd_sync.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/2-causes.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/3-non_causes.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/4-scanline_timing.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/5-timing_bug.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/6-timing_no_bug.gb", false, 10),
                                           std::make_tuple("oam_bug/rom_singles/8-instr_effect.gb", false, 10),
                                           std::make_tuple("cpu_instrs/03-op_sp_hl.gb", true, 10)),
                         name);

INSTANTIATE_TEST_SUITE_P(Combined, Suite,
                         ::testing::Values(std::make_tuple("cpu_instrs/cpu_instrs.gb", false, 60),
                                           std::make_tuple("cpu_instrs/cpu_instrs.gb", true, 60),
                                           std::make_tuple("mem_timing/mem_timing.gb", false, 20),
                                           std::make_tuple("mem_timing-2/mem_timing.gb", false, 20),
                                           std::make_tuple("dmg_sound/dmg_sound.gb", false, 60),
                                           std::make_tuple("instr_timing/instr_timing.gb", true, 5),
                                           std::make_tuple("mem_timing/mem_timing.gb", true, 20),
                                           std::make_tuple("mem_timing-2/mem_timing.gb", true, 20),
                                           std::make_tuple("oam_bug/oam_bug.gb", false, 60)),
                         name);

}  // namespace
}  // namespace vantile::gb
