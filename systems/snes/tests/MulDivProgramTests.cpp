// The public multiplier/divider programs beside the checkout (shared/testroms/snes/muldiv):
// each prints its lines on the second background of mode 0, its font's tiles numbered by
// ASCII code, and ends with its name and "Passed" or "Failed". A new line is written only
// at the start of a vertical blank, one a frame at most, so the lines are read off the
// screen frame by frame as they appear, the ones scrolled away since included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESCore.hpp"

namespace {

using namespace vantile::snes;

std::filesystem::path programFolder() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "snes" / "muldiv";
}

// The text of the 32 rows of the second background's 32 x 32 map, spaces trimmed.
std::vector<std::string> mapRows(const PPU& ppu) {
    std::vector<std::string> rows(32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int tile = ppu.vram[(ppu.screenBase[1] + y * 32 + x) & 0x7FFF] & 0x3FF;
            rows[y].push_back(tile > 32 && tile < 127 ? static_cast<char>(tile) : ' ');
        }
        const size_t first = rows[y].find_first_not_of(' ');
        rows[y] = first == std::string::npos ? "" : rows[y].substr(first, rows[y].find_last_not_of(' ') - first + 1);
    }
    return rows;
}

struct Transcript {
    std::vector<std::string> lines;  // every line printed, blank ones left out
    std::string verdict;             // the line after the program's name, or empty
};

// Runs the program until the line after its name says how it went (or `maxFrames`).
Transcript runProgram(const std::filesystem::path& file, const std::string& name, int maxFrames) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    SNESCore core(rom, file.filename().string());
    const PPU& ppu = *core.console().ppu;
    Transcript t;
    std::vector<std::string> before(32);
    for (int frame = 0; frame < maxFrames && t.verdict.empty(); ++frame) {
        core.runFrame();
        if (ppu.forcedBlank) continue;  // before the program clears the map, its font shows in it
        const auto rows = mapRows(ppu);
        // A row is blanked a line before it is written again, so a row that changed to
        // text is a new line; taken from the top of the picture down, in scroll order.
        const int top = static_cast<int>(ppu.vofs[1] / 8);
        for (int k = 0; k < 32; ++k) {
            const int y = (top + k) & 31;
            if (rows[y].empty() || rows[y] == before[y]) continue;
            if (!t.lines.empty() && t.lines.back() == name) t.verdict = rows[y];
            t.lines.push_back(rows[y]);
        }
        before = rows;
    }
    return t;
}

struct Program {
    const char* folder;
    const char* name;
};

class SNESMulDivProgram : public ::testing::TestWithParam<Program> {};

TEST_P(SNESMulDivProgram, Passes) {
    const auto file = programFolder() / GetParam().folder / (std::string(GetParam().name) + ".smc");
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the public multiplier/divider programs are not beside the checkout (shared/testroms/snes/muldiv)";
    const Transcript t = runProgram(file, GetParam().name, 600);
    std::string all;
    for (const auto& l : t.lines) all += l + "\n";
    EXPECT_EQ(t.verdict, "Passed") << all;
}

INSTANTIATE_TEST_SUITE_P(Programs, SNESMulDivProgram,
                         ::testing::Values(Program{"muldiv_tests", "mul_behavior"}, Program{"muldiv_tests", "mul_timing"},
                                           Program{"muldiv_tests", "div_behavior"}, Program{"muldiv_tests", "div_timing"},
                                           Program{"snes_mul_div_timing", "div_timing"}),
                         [](const auto& info) {
                             return std::string(info.param.folder[0] == 'm' ? "" : "Earlier_") + info.param.name;
                         });

// The earlier build of mul_timing reads $4217 and $4216 at 21 points after a $4203 write
// ($4202 = $FF, $4203 = $01: n steps have summed 2^n - 1) and checks a CRC-32 of the bytes
// it printed (and of the '?' of its placeholder lines). Its seventh line starts with no
// multiplier value: at $88B9-$88BC it loads X from $4216/$4217, moves X into an 8-bit A
// (TXA keeps B) and exchanges A and B (XBA), so it prints B, where its twin div_timing
// widens A to 16 bits first. B is what the program's own newline left: $82AD-$82B4 form
// the map address in 16 bits (AND #$00FF, ASL, ASL, ORA #$0800), so B = $08 | ($0A >> 6),
// $08 on this line, and nothing after that writes B. A correct 65816 therefore prints
// "0807" and the CRC-32 05D14DA4; the one the program expects, D977E0DA (at $8B0E), is
// that of the same bytes with $00 for that $08 (no other one-byte change gives it), the
// $4217 a widened A would show. So its "Failed" is the console's; the rest of what it
// prints is the multiplier's, and is checked here.
TEST(SNESMulDivPrograms, EarlierMulTimingReadsTheConsolesValues) {
    const auto file = programFolder() / "snes_mul_div_timing" / "mul_timing.smc";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the public multiplier/divider programs are not beside the checkout (shared/testroms/snes/muldiv)";
    const Transcript t = runProgram(file, "mul_timing", 600);
    const std::vector<std::string> console = {
        "0003", "?",    "?",    "0007", "?",    "?",    "0807", "000F", "000F", "?",    "001F", "001F", "001F",
        "003F", "003F", "003F", "003F", "007F", "007F", "007F", "00FF", "00FF", "00FF", "00FF", "00FF", "05D14DA4"};
    ASSERT_GT(t.lines.size(), console.size()) << "the program stopped early";
    for (size_t i = 0; i < console.size(); ++i) EXPECT_EQ(t.lines[i], console[i]) << "line " << i + 1;
    EXPECT_EQ(t.lines[console.size()], "mul_timing");
}

}  // namespace
