// Public hardware test programs run through the test bench. They report over the
// serial port ("Passed" / "Failed"); the newer ones also keep a status byte at $A000
// after the signature DE B0 61 at $A001, with their text from $A004.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb";

// A file that cannot be opened gives an empty vector instead of an error, so the tests check
// fs::exists before they get here. Binary mode matters on platforms where text mode translates
// line endings.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The text the blargg shell's console shows: its font puts each character at the tile of
// its code (inverted ones 128 further on), so the 0x9800 map reads as text, one row a line.
std::string screenText(const GBTestBench& bench) {
    // vram starts at 0x8000, so the map at 0x9800 is offset 0x1800: row 2, column 3 is 0x1800 + 67
    // = 0x1843. All 32 by 32 entries are read, wherever the display is scrolled to.
    const auto& vram = bench.core.machine().vram;
    std::string text;
    for (int row = 0; row < 32; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            // Masking bit 7 folds the inverted characters onto the plain ones: tile 0xC1 becomes
            // 0x41, 'A'. Codes that are not printable turn into blanks on the next line, which
            // keeps later characters in their columns.
            const char c = static_cast<char>(vram[0x1800 + row * 32 + col] & 0x7F);
            line.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
        }
        // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // line is erased and then left out of the text. Other rows lose just their trailing
        // blanks.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) text += line + '\n';
    }
    return text;
}

struct Outcome {
    bool passed = false;
    std::string text;
};

// Runs up to `seconds` of emulated time; stops at the first verdict.
Outcome run(const fs::path& path, bool cgb, int seconds, bool cartridgeStatus) {
    GBTestBench bench(readFile(path), path.filename().string(), cgb);
    // A second counts as 60 frames, so a limit of 5 gives at most 300 frames. The limit is
    // emulated time and does not depend on how fast the host runs.
    for (int frame = 0; frame < seconds * 60; ++frame) {
        bench.runFrame();
        std::string serial = bench.serialText();
        if (serial.find("Passed") != std::string::npos) return {true, serial};
        if (serial.find("Failed") != std::string::npos) return {false, serial};
        // The checks below run on frames 29, 59, 89 and so on, twice per emulated second. Limits
        // are whole seconds, so the last frame (299 for 5 seconds) is one of them and a late
        // verdict is still seen.
        if (frame % 30 != 29) continue;
        if (cartridgeStatus) {
            auto byte = [&](uint32_t a) { return bench.core.achievementByte(a).value_or(0); };
            // The signature has to match before the status counts: RAM that still holds zeros
            // would otherwise read as status 0, a pass. A status of 0x80 is not yet a verdict, so
            // the loop goes on.
            if (byte(0xA001) == 0xDE && byte(0xA002) == 0xB0 && byte(0xA003) == 0x61 && byte(0xA000) != 0x80) {
                std::string text;
                for (uint32_t a = 0xA004; a < 0xC000 && byte(a); ++a) text.push_back(static_cast<char>(byte(a)));
                return {byte(0xA000) == 0, text};
            }
        }
        // The older programs (halt_bug, interrupt_time) have neither a serial port
        // driver nor cartridge RAM: their verdict is the text they leave on screen.
        const std::string screen = screenText(bench);
        if (screen.find("Passed") != std::string::npos) return {true, screen};
        if (screen.find("Failed") != std::string::npos) return {false, screen};
    }
    return {false, "no verdict; serial: " + bench.serialText() + "; screen:\n" + screenText(bench)};
}

// The parameters are the file below suiteDir, whether to run as a CGB instead of a DMG, and the
// limit in emulated seconds.
class Suite : public ::testing::TestWithParam<std::tuple<const char*, bool, int>> {};

TEST_P(Suite, Passes) {
    auto [file, cgb, seconds] = GetParam();
    fs::path path = suiteDir / file;
    // Without the test programs on disk each case is skipped, not failed, so the suite can be run
    // on a machine that does not have them.
    if (!fs::exists(path)) GTEST_SKIP() << "no test program at " << path;
    // Only these sets are looked up in cartridge RAM. The prefix is mem_timing-2 and not
    // mem_timing, so the mem_timing/ programs, like cpu_instrs and instr_timing, are judged by
    // serial port or screen alone.
    bool status = std::string(file).starts_with("mem_timing-2") || std::string(file).starts_with("dmg_sound") ||
                  std::string(file).starts_with("cgb_sound") || std::string(file).starts_with("oam_bug");
    Outcome o = run(path, cgb, seconds, status);
    EXPECT_TRUE(o.passed) << file << (cgb ? " (cgb)" : " (dmg)") << ": " << o.text;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each name
// to be unique. cpu_instrs/11-op_a_.hl..gb becomes cpu_instrs_11_op_a__hl__gb_dmg, and the suffix
// keeps the two halt_bug.gb cases apart.
std::string name(const ::testing::TestParamInfo<Suite::ParamType>& info) {
    std::string n = std::get<0>(info.param);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n + (std::get<1>(info.param) ? "_cgb" : "_dmg");
}

// The third value is a ceiling and not a duration, since run() returns at the first verdict;
// raising it costs nothing for a program that reports early. The seventh oam_bug program is not in
// the list because OAMBugTimingEffect below covers it.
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
                                           std::make_tuple("cpu_instrs/03-op_sp_hl.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/01-registers.gb", true, 5),
                                           std::make_tuple("cgb_sound/rom_singles/02-len ctr.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/03-trigger.gb", true, 60),
                                           std::make_tuple("cgb_sound/rom_singles/04-sweep.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/05-sweep details.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/06-overflow on trigger.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/07-len sweep period sync.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/08-len ctr during power.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/09-wave read while on.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/10-wave trigger while on.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/11-regs after power.gb", true, 10),
                                           std::make_tuple("cgb_sound/rom_singles/12-wave.gb", true, 10),
                                           std::make_tuple("halt_bug.gb", false, 10),
                                           std::make_tuple("halt_bug.gb", true, 10),
                                           std::make_tuple("interrupt_time/interrupt_time.gb", true, 10)),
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
                                           std::make_tuple("oam_bug/oam_bug.gb", false, 60),
                                           std::make_tuple("cgb_sound/cgb_sound.gb", true, 60)),
                         name);

// oam_bug's 7-timing_effect on its own prints object memory after an INC of 0xFE00 at
// each of 116 delays after the display is switched on, and checks a CRC of what it
// printed. The 20 delays that corrupt give 10,517 characters from $A004: more than the
// cartridge RAM holds, so its text runs on at $C000 into work RAM, where it copied its
// own code, overwrites the loop printing its 16th table and never reaches a verdict -
// on a DMG as here (the combined oam_bug.gb prints no tables and passes). This checks
// what it stores against the tables whose CRC is the one it compares with.
struct TimingEffectText {
    // The text holds everything printed, line breaks included, while crc covers just part of it.
    // hex() keeps both in step for one byte; other text has to be added to each by the caller.
    std::string text;
    uint32_t crc = 0xFFFFFFFF;  // as the program keeps it: hex bytes by value, "-- " by character
    // One byte of the reflected CRC-32, lowest bit first. The usual final inversion is not
    // applied, so the running value is what gets compared with the program's constant.
    void add(uint8_t byte) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    void hex(uint8_t byte) {
        static const char digits[] = "0123456789ABCDEF";
        add(byte);
        text += {digits[byte >> 4], digits[byte & 15], ' '};
    }
};

// Each table is 525 characters: 4 for the delay line, ten lines of 52 and a blank line. Twenty of
// them make 10,500, and the 17 characters of the heading bring the total to 10,517.
TimingEffectText timingEffectTables() {
    TimingEffectText t;
    std::vector<int> delays;
    for (int d = 2; d <= 20; ++d) delays.push_back(d);
    delays.push_back(116);  // row 1 of the next line
    for (int d : delays) {
        t.hex(static_cast<uint8_t>(d));
        t.text += '\n';
        // Object memory is 20 rows of 8 bytes; delay 2 hits row 1 and delay 20 hits row 19, the
        // last. Delay 116 is 2 plus the 114 machine cycles of a scanline, so it hits row 1 again.
        const int row = d == 116 ? 1 : d - 1;  // takes bytes 2..7 of the row before
        for (int line = 0; line < 160; line += 16) {
            t.hex(static_cast<uint8_t>(line));
            for (int i = line; i < line + 16; ++i) {
                // The expected value is i - 8, the offset the byte was copied from, as the tables
                // take each byte to have held its own offset. For delay 2 the first line is 00,
                // ten times --, then 02 to 07 for offsets 10 to 15.
                if (i / 8 == row && i % 8 >= 2) {
                    t.hex(static_cast<uint8_t>(i - 8));
                } else {
                    for (char c : std::string("-- ")) t.add(static_cast<uint8_t>(c));
                    t.text += "-- ";
                }
            }
            t.text += '\n';
        }
        t.text += '\n';
    }
    return t;
}

TEST(OAMBugTimingEffect, StoresTheTablesWhoseCRCItChecksUntilItsTextOverrunsItsCode) {
    const TimingEffectText expected = timingEffectTables();
    // Checked before the program is looked for, so the expected tables are proved even where the
    // test program is absent; only then are they worth comparing with.
    ASSERT_EQ(expected.crc, 0x8286D183u);  // the value the program compares with
    const std::string full = "7-timing_effect\n\n" + expected.text;
    // 0x2000 - 4 = 8188 is the room for text in cartridge RAM after the status byte and signature.
    // With full longer than that, want below is as long as stored, and std::mismatch, which is
    // given no end for want, cannot read past it.
    ASSERT_GT(full.size(), 0x2000u - 4);

    fs::path path = suiteDir / "oam_bug/rom_singles/7-timing_effect.gb";
    if (!fs::exists(path)) GTEST_SKIP() << "no test program at " << path;
    GBTestBench bench(readFile(path), path.filename().string(), false);
    auto byte = [&](uint32_t a) { return bench.core.achievementByte(a).value_or(0); };
    // Low byte first: 0x04 at 0xD883 and 0xA0 at 0xD884 give 0xA004.
    auto textEnd = [&] { return byte(0xD883) | byte(0xD884) << 8; };  // the program's text pointer
    for (int frame = 0; frame < 60 * 60 && textEnd() < 0xC000; ++frame) bench.runFrame();
    ASSERT_GE(textEnd(), 0xC000) << "the text should fill the cartridge RAM";
    EXPECT_EQ(byte(0xA001), 0xDE);
    EXPECT_EQ(byte(0xA002), 0xB0);
    EXPECT_EQ(byte(0xA003), 0x61);
    std::string stored;
    for (uint32_t a = 0xA004; a < 0xC000; ++a) stored.push_back(static_cast<char>(byte(a)));
    const std::string want = full.substr(0, stored.size());
    // Equals stored.size() when nothing differs. On a difference the message shows up to 60
    // characters before it: at = 100 gives address $A068 and an excerpt from index 40.
    const size_t at = std::mismatch(stored.begin(), stored.end(), want.begin()).first - stored.begin();
    EXPECT_EQ(at, stored.size()) << "first difference at $" << std::hex << 0xA004 + at << ": stored \""
                                 << stored.substr(at > 60 ? at - 60 : 0, 120) << "\"\nexpected \""
                                 << want.substr(at > 60 ? at - 60 : 0, 120) << "\"";
}

}  // namespace
}  // namespace vantile::gb
