// The public bus-timing suite beside the checkout (shared/testroms/gba/timing-suite): each
// program draws "All tests passed" or "Failed test NNN" (the first failing check) in its
// own 8x8 font at line 76. The verdict is read off the picture, the glyphs from the
// program's own font table.
#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vantile::gba {
namespace {

namespace fs = std::filesystem;

fs::path testromDir() { return fs::path(VANTILE_SHARED_DIR) / "testroms" / "gba"; }
fs::path suiteDir() { return testromDir() / "timing-suite"; }

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The font: 8 bytes a glyph from the space on, a row a byte, bit 0 the leftmost dot. Found
// by the space (blank) followed by the exclamation mark.
std::optional<size_t> fontTable(const std::vector<uint8_t>& rom) {
    static const uint8_t start[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x18, 0x18, 0x18, 0x18, 0, 0x18, 0};
    for (size_t i = 0; i + 96 * 8 <= rom.size(); i += 4)
        if (std::equal(start, start + 16, rom.begin() + long(i))) return i;
    return std::nullopt;
}

// The text at (x, 76), one character a cell while the cells match a glyph.
std::string readLine(const uint32_t* picture, const std::vector<uint8_t>& rom, size_t font, int x0) {
    std::string text;
    for (int x = x0; x + 8 <= 240; x += 8) {
        uint8_t rows[8];
        for (int y = 0; y < 8; ++y) {
            rows[y] = 0;
            for (int b = 0; b < 8; ++b) {
                const uint32_t p = picture[(76 + y) * 240 + x + b];
                const int light = int(p >> 16 & 0xFF) + int(p >> 8 & 0xFF) + int(p & 0xFF);
                if (light < 3 * 128) rows[y] = uint8_t(rows[y] | 1 << b);
            }
        }
        int found = -1;
        for (int c = 0; c < 96 && found < 0; ++c)
            if (std::equal(rows, rows + 8, rom.begin() + long(font + size_t(c) * 8))) found = c;
        if (found < 0) break;
        text += char(32 + found);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string verdict(const uint32_t* picture, const std::vector<uint8_t>& rom, size_t font) {
    for (int x0 : {56, 60}) {
        std::string t = readLine(picture, rom, font, x0);
        if (t == "All tests passed" || (t.size() == 15 && t.starts_with("Failed test "))) return t;
    }
    return {};
}

// Programs that do not pass yet, with what they show (the first failing check, or
// "nothing" where no verdict is drawn). A program leaving this list is a step forward:
// take it out.
const std::map<std::string, std::string> knownFailures = {};

// Crashes on the console (its folder's README): no verdict to compare with.
const char* const withoutVerdict = "timing-suite/unsafe/prefetcher_branch_thumb_arm_2.gba";

}  // namespace

// Runs each program of the suite and of its earlier copy until it draws its verdict (at
// most 20 s of its time).
TEST(GBATimingSuite, LongEveryProgramShowsItsHardwareVerdict) {
    if (!fs::is_directory(suiteDir()))
        GTEST_SKIP() << "the public GBA timing suite is not beside the checkout (shared/testroms/gba/timing-suite)";
    std::vector<fs::path> programs;
    for (const char* folder : {"timing-suite", "timing-suite-early"}) {
        if (!fs::is_directory(testromDir() / folder)) continue;
        for (const auto& e : fs::recursive_directory_iterator(testromDir() / folder))
            if (e.is_regular_file() && e.path().extension() == ".gba") programs.push_back(e.path());
    }
    std::sort(programs.begin(), programs.end());
    ASSERT_FALSE(programs.empty());
    int passed = 0, run = 0;
    std::string summary;
    for (const auto& p : programs) {
        const std::string name = fs::relative(p, testromDir()).generic_string();
        if (name == withoutVerdict) continue;
        // GBA_SUITE_ONLY=text runs only the programs whose path holds the text (when working on one).
        if (const char* only = std::getenv("GBA_SUITE_ONLY"); only && name.find(only) == std::string::npos) continue;
        const auto rom = readFile(p);
        const auto font = fontTable(rom);
        ASSERT_TRUE(font) << name << ": no font table found";
        GBACore core(rom, name);
        std::string shown;
        for (int f = 0; f < 1200 && shown.empty(); ++f) {
            core.runFrame();
            if (f % 4 == 3) shown = verdict(core.framebuffer(), rom, *font);
        }
        if (shown.empty()) shown = "nothing";
        ++run;
        if (shown == "All tests passed") ++passed;
        summary += name + ": " + shown + "\n";
        const auto known = knownFailures.find(name);
        if (known == knownFailures.end())
            EXPECT_EQ(shown, "All tests passed") << name;
        else if (shown == "All tests passed")
            ADD_FAILURE() << name << " passes now: take it out of the known failures";
        else
            EXPECT_EQ(shown, known->second) << name << " shows another verdict than its known failure";
    }
    std::cout << summary << passed << " of " << run << " programs pass\n";
}

}  // namespace vantile::gba
