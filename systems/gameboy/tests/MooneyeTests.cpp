// The mooneye acceptance programs: one behaviour each, for the models the file name's
// suffix names. A program that passes leaves 3, 5, 8, 13, 21, 34 in B, C, D, E, H, L,
// sends the same six bytes through the serial port and runs LD B,B; a failing one
// leaves and sends 0x42. The core starts at the state the start-up program leaves, so
// the programs that check that state run too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb/mooneye";

// The models of this core a program's name allows ("-GS": the monochrome and Super
// Game Boys; "-C": the Color; no suffix: every model). Revisions the core does not
// have (dmg0, mgb, sgb2, cgb0, the Advance) run nowhere.
std::vector<GBModel> modelsFor(const std::string& stem) {
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos) return {GBModel::dmg, GBModel::sgb, GBModel::cgb};
    const std::string suffix = stem.substr(dash + 1);
    static const std::map<std::string, std::vector<GBModel>> named = {
        {"dmgABCmgb", {GBModel::dmg}}, {"dmgABC", {GBModel::dmg}}, {"sgb", {GBModel::sgb}},
        {"cgb", {GBModel::cgb}},       {"cgbABCDE", {GBModel::cgb}}};
    if (auto it = named.find(suffix); it != named.end()) return it->second;
    if (suffix == "dmg0" || suffix == "mgb" || suffix == "sgb2" || suffix == "cgb0") return {};
    std::vector<GBModel> models;
    for (char c : suffix) {
        if (c == 'G') models.push_back(GBModel::dmg);
        else if (c == 'S') models.push_back(GBModel::sgb);
        else if (c == 'C') models.push_back(GBModel::cgb);
        else if (c != 'A') ADD_FAILURE() << "unknown model letter in " << stem;
    }
    return models;
}

const char* modelName(GBModel m) {
    return m == GBModel::dmg ? "dmg" : m == GBModel::sgb ? "sgb" : "cgb";
}

struct Program {
    std::string file;  // relative to the suite folder
    GBModel model;
};

std::vector<Program> programs() {
    std::vector<Program> list;
    for (const char* folder : {"acceptance", "misc"}) {
        if (!fs::exists(suiteDir / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(suiteDir / folder)) {
            if (entry.path().extension() != ".gb") continue;
            for (GBModel m : modelsFor(entry.path().stem().string()))
                list.push_back({fs::relative(entry.path(), suiteDir).string(), m});
        }
    }
    std::sort(list.begin(), list.end(), [](const Program& a, const Program& b) {
        return std::tie(a.file, a.model) < std::tie(b.file, b.model);
    });
    return list;
}

// Programs this core still fails, with the reason (file@model).
const std::map<std::string, const char*>& knownFailures() {
    static const std::map<std::string, const char*> known = {};
    return known;
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Verdict {
    bool finished = false;
    bool passed = false;
    std::string detail;
};

Verdict runProgram(const Program& p) {
    GBTestBench bench(readFile(suiteDir / p.file), p.file, p.model);
    const std::vector<uint8_t> pass = {3, 5, 8, 13, 21, 34};
    for (int frame = 0; frame < 60 * 30 && !bench.hitLDBB(); ++frame) bench.runFrame();
    if (!bench.hitLDBB()) return {false, false, "no LD B,B within 30 s; serial: " + bench.serialText()};
    const std::vector<uint8_t> regs = bench.registersBCDEHL();
    const auto& serial = bench.core.machine().serialOutput;
    char text[96];
    std::snprintf(text, sizeof text, "B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X, %zu serial bytes", regs[0], regs[1],
                  regs[2], regs[3], regs[4], regs[5], serial.size());
    const bool serialPass = serial.size() >= 6 && std::equal(pass.begin(), pass.end(), serial.end() - 6);
    return {true, regs == pass && serialPass, text};
}

TEST(MooneyeNames, ModelsFollowTheSuffix) {
    EXPECT_EQ(modelsFor("di_timing-GS").size(), 2u);
    EXPECT_EQ(modelsFor("boot_div-S"), std::vector<GBModel>{GBModel::sgb});
    EXPECT_EQ(modelsFor("boot_regs-dmgABC"), std::vector<GBModel>{GBModel::dmg});
    EXPECT_EQ(modelsFor("boot_div-cgbABCDE"), std::vector<GBModel>{GBModel::cgb});
    EXPECT_TRUE(modelsFor("boot_div-A").empty());
    EXPECT_TRUE(modelsFor("boot_regs-mgb").empty());
    EXPECT_EQ(modelsFor("call_timing").size(), 3u);
}

// Every acceptance and misc program on each model its name allows.
TEST(Mooneye, EveryProgramPassesOnEachModelItNames) {
    if (!fs::exists(suiteDir / "acceptance")) GTEST_SKIP() << "no mooneye programs at " << suiteDir;
    const auto list = programs();
    ASSERT_GT(list.size(), 100u);
    std::set<std::string> seen;
    int passed = 0;
    for (const Program& p : list) {
        const std::string key = p.file + "@" + modelName(p.model);
        seen.insert(key);
        const Verdict v = runProgram(p);
        const auto known = knownFailures().find(key);
        if (known != knownFailures().end()) {
            EXPECT_FALSE(v.passed) << key << " passes now: take it off the known failures";
            continue;
        }
        EXPECT_TRUE(v.passed) << key << ": " << v.detail;
        passed += v.passed;
    }
    for (const auto& [key, reason] : knownFailures())
        EXPECT_TRUE(seen.count(key)) << key << " is not a program of the suite";
    std::printf("%d of %zu runs pass, %zu known failures\n", passed, list.size(), knownFailures().size());
}

}  // namespace
}  // namespace vantile::gb
