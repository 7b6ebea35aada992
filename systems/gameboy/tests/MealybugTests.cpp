// The mealybug programs: each changes one display register (BGP, OBP0, an LCDC bit,
// SCX, SCY, WX) in the drawing mode at chosen dots of many lines, so the picture shows,
// column by column, when the pixel pipeline and the fetcher take the change. At LD B,B
// the frame must equal the picture the suite made from photos of the programs on a
// monochrome Game Boy and on a Color (CPU CGB C, the revision this core models).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "emukit/PNG.hpp"
#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace mealybug {
namespace {

namespace fs = std::filesystem;
const fs::path suiteDir = fs::path(VANTILE_SHARED_DIR) / "testroms/gb/mealybug";

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

const char* pictureFolder(GBModel m) { return m == GBModel::cgb ? "CPU CGB C" : "DMG-blob"; }
const char* modelName(GBModel m) { return m == GBModel::cgb ? "cgb" : "dmg"; }

struct MealybugRun {
    std::string name;  // the program's file stem
    GBModel model;
};

// Every program on each model it has a picture for.
std::vector<MealybugRun> runs() {
    std::vector<MealybugRun> list;
    for (const auto& entry : fs::directory_iterator(suiteDir / "roms")) {
        if (entry.path().extension() != ".gb") continue;
        const std::string stem = entry.path().stem().string();
        for (GBModel m : {GBModel::dmg, GBModel::cgb})
            if (fs::exists(suiteDir / "expected" / pictureFolder(m) / (stem + ".png"))) list.push_back({stem, m});
    }
    std::sort(list.begin(), list.end(),
              [](const MealybugRun& a, const MealybugRun& b) { return std::tie(a.name, a.model) < std::tie(b.name, b.model); });
    return list;
}

// Runs this core does not draw right yet (name@model), with what is wrong.
const std::map<std::string, const char*>& knownFailures() {
    static const std::map<std::string, const char*> known = {};
    return known;
}

struct Outcome {
    bool finished = false;
    bool placeholder = false;  // the suite has no picture for this run yet
    int wrong = 0;             // pixels that differ
    std::string first;         // the first of them
};

// The suite stands in a picture of the words "Expected result not currently available"
// where it has none: drawn text, so many more colours than a frame of these programs
// shows (four shades, or the Color's four background and eight object colours).
bool isPlaceholder(const PNG::Image& picture) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < picture.rgba.size() && colours.size() <= 12; i += 4)
        colours.insert(static_cast<uint32_t>(picture.rgba[i] << 16 | picture.rgba[i + 1] << 8 | picture.rgba[i + 2]));
    return colours.size() > 12;
}

Outcome runProgram(const MealybugRun& r) {
    GBTestBench bench(readFile(suiteDir / "roms" / (r.name + ".gb")), r.name + ".gb", r.model);
    // Each program ends after about ten frames; the frame is judged as LD B,B runs.
    for (int64_t steps = 0; steps < 60 * 70224 / 4 && !bench.hitLDBB(); ++steps) bench.step();
    if (!bench.hitLDBB()) return {};
    const auto png = readFile(suiteDir / "expected" / pictureFolder(r.model) / (r.name + ".png"));
    const auto expected = PNG::decode(png);
    if (!expected || expected->width != 160 || expected->height != 144) return {true, false, 160 * 144, "unreadable picture"};
    if (isPlaceholder(*expected)) return {true, true, 0, ""};
    Outcome o{true, false, 0, ""};
    const uint32_t* screen = bench.screen();
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t* e = &expected->rgba[static_cast<size_t>((y * 160 + x) * 4)];
            const uint32_t want = static_cast<uint32_t>(e[0] << 16 | e[1] << 8 | e[2]);
            const uint32_t got = screen[y * 160 + x] & 0xFFFFFF;
            if (want == got) continue;
            if (o.wrong++ == 0) {
                char text[80];
                std::snprintf(text, sizeof text, "(%d, %d): %06X, the picture has %06X", x, y, got, want);
                o.first = text;
            }
        }
    if (o.wrong && std::getenv("VANTILE_DUMP_PNG")) {
        const auto mine = PNG::encode(screen, 160, 144);
        std::ofstream(r.name + "-" + modelName(r.model) + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(mine.data()), static_cast<std::streamsize>(mine.size()));
    }
    return o;
}

TEST(Mealybug, EveryProgramDrawsThePictureOfEachModel) {
    if (!fs::exists(suiteDir / "roms")) GTEST_SKIP() << "no mealybug programs at " << suiteDir;
    const auto list = runs();
    ASSERT_GE(list.size(), 55u);
    std::set<std::string> seen;
    int matched = 0, placeholders = 0;
    for (const MealybugRun& r : list) {
        const std::string key = r.name + "@" + modelName(r.model);
        seen.insert(key);
        const Outcome o = runProgram(r);
        if (o.placeholder) {
            ++placeholders;
            continue;
        }
        const auto known = knownFailures().find(key);
        if (known != knownFailures().end()) {
            EXPECT_TRUE(o.finished && o.wrong) << key << " draws its picture now: take it off the known failures";
            continue;
        }
        EXPECT_TRUE(o.finished) << key << ": no LD B,B within 60 frames";
        EXPECT_EQ(o.wrong, 0) << key << ": " << o.wrong << " pixels differ, the first " << o.first;
        matched += o.finished && !o.wrong;
    }
    for (const auto& [key, reason] : knownFailures()) EXPECT_TRUE(seen.count(key)) << key << " is not a run of the suite";
    std::printf("%d of %zu runs with a picture match, %zu known failures; %d runs have none yet\n", matched,
                list.size() - static_cast<size_t>(placeholders), knownFailures().size(), placeholders);
}

}  // namespace
}  // namespace mealybug
}  // namespace vantile::gb
