// The SameSuite programs (sound sample by sample through PCM12/PCM34, HDMA, palette
// index registers, interrupt timing, Super Game Boy commands) on each model their names
// allow, and cgb-acid-hell's picture. Each SameSuite program stores its readings from
// $C000 (or its RESULTS_START), compares them with its CorrectResults table, leaves "P"
// or "F" at $CFFE, sends 3 5 8 13 21 34 on a pass and runs LD B,B.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "emukit/PNG.hpp"
#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace samesuite {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb/samesuite";
const fs::path acidDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb/cgb-acid-hell";

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string readText(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

const char* modelName(GBModel m) { return m == GBModel::dmg ? "dmg" : m == GBModel::sgb ? "sgb" : "cgb"; }

// The models of this core a program runs on. The sound programs read the Color's PCM
// registers: the core's sound unit is Color revision E's (which passes all of them), so
// "-cgbDE" runs and the suffixes of older revisions and the Advance run nowhere; the
// consoles before the Color (the monochrome model and the Super Game Boy), which pass
// only the two DIV-trigger programs, run those. DMA and palette programs are the
// Color's, interrupt ones run on every model, sgb/ on the Super Game Boy.
std::vector<GBModel> modelsFor(const std::string& folder, const std::string& stem) {
    if (folder == "sgb") return {GBModel::sgb};
    if (folder == "interrupt") return {GBModel::dmg, GBModel::sgb, GBModel::cgb};
    if (folder == "dma" || folder == "ppu") return {GBModel::cgb};
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) return stem.substr(dash + 1) == "cgbDE" ? std::vector{GBModel::cgb} : std::vector<GBModel>{};
    if (stem == "div_write_trigger" || stem == "div_write_trigger_10") return {GBModel::dmg, GBModel::sgb, GBModel::cgb};
    return {GBModel::cgb};
}

struct Program {
    fs::path rom;  // relative to roms/
    GBModel model;
};

std::vector<Program> programs() {
    std::vector<Program> list;
    for (const auto& entry : fs::recursive_directory_iterator(suiteDir / "roms")) {
        if (entry.path().extension() != ".gb") continue;
        const fs::path rel = fs::relative(entry.path(), suiteDir / "roms");
        for (GBModel m : modelsFor(rel.begin()->string(), entry.path().stem().string())) list.push_back({rel, m});
    }
    std::sort(list.begin(), list.end(), [](const Program& a, const Program& b) {
        return std::tie(a.rom, a.model) < std::tie(b.rom, b.model);
    });
    return list;
}

// A symbol's address from the program's .sym file (rgblink's "bank:address name").
std::optional<uint16_t> symbol(const fs::path& sym, const std::string& name) {
    std::ifstream f(sym);
    std::string line;
    while (std::getline(f, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.substr(space + 1) != name || line.size() < 7) continue;
        return static_cast<uint16_t>(std::stoul(line.substr(3, 4), nullptr, 16));
    }
    return std::nullopt;
}

// Where the readings differ from the table: the table's place from the .sym file, the
// readings' start and row count from the source where they are plain numbers.
std::string differences(const Program& p, GBTestBench& bench, const std::vector<uint8_t>& rom) {
    fs::path src = suiteDir / "src" / p.rom;
    src.replace_extension(".asm");
    const std::string text = readText(src);
    std::smatch m;
    uint16_t start = 0xC000;
    int rows = 1;
    if (std::regex_search(text, m, std::regex(R"(RESULTS_START\s+EQU\s+\$([0-9a-fA-F]+))")))
        start = static_cast<uint16_t>(std::stoul(m[1].str(), nullptr, 16));
    if (std::regex_search(text, m, std::regex(R"(RESULTS_N_ROWS\s+EQU\s+([0-9]+)\s*(;.*)?\n)"))) rows = std::stoi(m[1].str());
    else if (std::regex_search(text, m, std::regex(R"(RESULTS_N_ROWS\s+EQU)"))) rows = 8;
    fs::path sym = suiteDir / "roms" / p.rom;
    sym.replace_extension(".sym");
    if (text.find("RESULTS_START EQUS \"vTestBuf\"") != std::string::npos) start = symbol(sym, "vTestBuf").value_or(start);
    auto peek = [&](uint16_t a) {
        return a >= 0x8000 && a < 0xA000 ? bench.core.machine().vram[a - 0x8000] : bench.peek(a);
    };
    const auto table = symbol(sym, "CorrectResults");
    if (!table) return "no CorrectResults in the .sym file";
    std::string out;
    int shown = 0;
    for (int i = 0; i < rows * 8 && *table + i < static_cast<int>(rom.size()); ++i) {
        const uint8_t got = peek(static_cast<uint16_t>(start + i)), want = rom[*table + static_cast<size_t>(i)];
        if (got == want || shown++ >= 12) continue;
        char item[40];
        std::snprintf(item, sizeof item, " [%d]=%02X want %02X", i, got, want);
        out += item;
    }
    return out.empty() ? " (the readings match the table)" : out;
}

// Runs this core still fails (file@model), with what is wrong.
const std::map<std::string, const char*>& knownFailures() {
    static const std::map<std::string, const char*> known = {};
    return known;
}

struct Verdict {
    bool passed = false;
    std::string detail;
};

Verdict runProgram(const Program& p) {
    const std::vector<uint8_t> rom = readFile(suiteDir / "roms" / p.rom);
    GBTestBench bench(rom, p.rom.filename().string(), p.model);
    for (int frame = 0; frame < 60 * 20 && !bench.hitLDBB(); ++frame) bench.runFrame();
    if (!bench.hitLDBB()) return {false, "no LD B,B within 20 s"};
    const uint8_t code = bench.peek(0xCFFE);
    const std::vector<uint8_t> pass = {3, 5, 8, 13, 21, 34};
    if (code == 'P' && bench.registersBCDEHL() == pass) return {true, ""};
    char head[40];
    std::snprintf(head, sizeof head, "result code %02X:", code);
    return {false, head + differences(p, bench, rom)};
}

TEST(SameSuiteNames, ModelsFollowTheFolderAndSuffix) {
    EXPECT_EQ(modelsFor("apu", "channel_1_sweep"), std::vector<GBModel>{GBModel::cgb});
    EXPECT_EQ(modelsFor("apu", "div_write_trigger").size(), 3u);
    EXPECT_EQ(modelsFor("apu", "channel_1_freq_change_timing-cgbDE"), std::vector<GBModel>{GBModel::cgb});
    EXPECT_TRUE(modelsFor("apu", "channel_1_freq_change_timing-cgb0BC").empty());
    EXPECT_TRUE(modelsFor("apu", "channel_1_freq_change_timing-A").empty());
    EXPECT_EQ(modelsFor("sgb", "command_mlt_req"), std::vector<GBModel>{GBModel::sgb});
    EXPECT_EQ(modelsFor("interrupt", "ei_delay_halt").size(), 3u);
}

TEST(SameSuite, EveryProgramPassesOnEachModelItNames) {
    if (!fs::exists(suiteDir / "roms")) GTEST_SKIP() << "no SameSuite programs at " << suiteDir;
    const auto list = programs();
    ASSERT_GE(list.size(), 74u);
    std::set<std::string> seen;
    int passed = 0;
    for (const Program& p : list) {
        const std::string key = p.rom.string() + "@" + modelName(p.model);
        seen.insert(key);
        const Verdict v = runProgram(p);
        if (knownFailures().count(key)) {
            EXPECT_FALSE(v.passed) << key << " passes now: take it off the known failures";
            if (!v.passed) std::printf("known failure %s: %s\n", key.c_str(), v.detail.c_str());
            continue;
        }
        EXPECT_TRUE(v.passed) << key << ": " << v.detail;
        passed += v.passed;
    }
    for (const auto& [key, reason] : knownFailures()) EXPECT_TRUE(seen.count(key)) << key << " is not a run of the suite";
    std::printf("%d of %zu runs pass, %zu known failures\n", passed, list.size(), knownFailures().size());
}

// cgb-acid-hell changes palettes, registers and object attributes in the middle of
// lines; after its tenth frame the picture stays as the reference has it. The reference
// holds each Color colour's five bits as (c << 3) | (c >> 2), as this core shows them.
// Its LCDC writes are timed from HALTs woken by LY = LYC: with the Color's comparison
// made as the monochrome models make it, (80, 68) and (80, 69) swap yellow and black.

TEST(CGBAcidHell, ThePictureEqualsTheReference) {
    if (!fs::exists(acidDir / "cgb-acid-hell.gbc")) GTEST_SKIP() << "no cgb-acid-hell at " << acidDir;
    GBTestBench bench(readFile(acidDir / "cgb-acid-hell.gbc"), "cgb-acid-hell.gbc", GBModel::cgb);
    for (int frame = 0; frame < 15; ++frame) bench.runFrame();
    const auto expected = PNG::decode(readFile(acidDir / "img/reference.png"));
    ASSERT_TRUE(expected && expected->width == 160 && expected->height == 144);
    int wrong = 0;
    const uint32_t* screen = bench.screen();
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t* e = &expected->rgba[static_cast<size_t>((y * 160 + x) * 4)];
            const uint32_t want = static_cast<uint32_t>(e[0] << 16 | e[1] << 8 | e[2]);
            const uint32_t got = screen[y * 160 + x] & 0xFFFFFF;
            if (want != got && wrong++ < 8) std::printf("(%d, %d): %06X, the reference has %06X\n", x, y, got, want);
        }
    EXPECT_EQ(wrong, 0);
    if (wrong && std::getenv("VANTILE_DUMP_PNG")) {
        const auto mine = PNG::encode(screen, 160, 144);
        std::ofstream("cgb-acid-hell.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(mine.data()), static_cast<std::streamsize>(mine.size()));
    }
}

}  // namespace
}  // namespace samesuite
}  // namespace vantile::gb
