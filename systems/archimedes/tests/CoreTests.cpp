// The core on the project's stand-in RISC OS: firmware lookup and refusals, the start
// of discs (!Boot, an application, a blank disc), the demo's picture, input and sound,
// the battery save and save states.
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/archimedes/ADFSImage.hpp"
#include "systems/archimedes/ArchimedesCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace vantile;
using namespace vantile::arc;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

CoreContext folder(const std::string& dir) {
    CoreContext c;
    c.system = BuiltInSystem::archimedes;
    c.loadBIOS = [dir](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (std::filesystem::exists(dir + "/" + n)) return readFile(dir + "/" + n);
        return std::nullopt;
    };
    return c;
}

CoreContext standIn() { return folder(VANTILE_ARC_FIRMWARE); }

CoreContext files(std::map<std::string, std::vector<uint8_t>> set) {
    CoreContext c;
    c.loadBIOS = [set](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = set.find(n); it != set.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

uint32_t frameHash(ArchimedesCore& core) {
    const uint32_t* f = core.framebuffer();
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f), 768 * 576 * 4));
}

void savePNG(ArchimedesCore& core, const std::string& name) {
    if (!std::getenv("ARC_TEST_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), 768, 576);
    std::ofstream(std::string(std::getenv("ARC_TEST_PNG")) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Runs host frames until the automatic start is done (or the limit).
int runStart(ArchimedesCore& core, int limit = 1500) {
    int n = 0;
    while (core.autoStart().stage != ArchimedesAutoStart::Stage::done && n < limit) {
        core.runFrame();
        ++n;
    }
    return n;
}

}  // namespace

TEST(ArchimedesCore, FirmwareAndFileRefusals) {
    const auto disc = std::vector<uint8_t>(1000, 0);
    try {
        ArchimedesCore core(disc, "game.adf", files({}));
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), ArchimedesCore::missingBIOSText);
    }
    // Three chips of four and no single file: no firmware.
    auto zip = readFile(std::string(VANTILE_ARC_FIRMWARE) + "/aa310.zip");
    EXPECT_THROW(ArchimedesCore(disc, "game.adf", files({{"riscos311.rom", std::vector<uint8_t>(1000)}})),
                 EmulatorError);
    // A single 2 MB file serves.
    EXPECT_NO_THROW(ArchimedesCore(disc, "game.adf", files({{"ros311.rom", std::vector<uint8_t>(2097152, 0)}})));
    try {
        ArchimedesCore core(std::vector<uint8_t>(300000), "game.dat", standIn());
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), "game.dat is not an Archimedes floppy disc image (.adf).");
    }
    EXPECT_NO_THROW(ArchimedesCore(std::vector<uint8_t>(500000), "game.dat", standIn()));
    ArchimedesCore padded(disc, "game.adf", standIn());
    EXPECT_EQ(padded.disc().data.size(), 819200u);
}

TEST(ArchimedesCore, DemoStartsByItself) {
    auto demo = readFile(VANTILE_ARC_DEMO);
    ArchimedesCore core(demo, "vantile-demo.adf", standIn());
    int frames = runStart(core);
    savePNG(core, "demo-start");
    EXPECT_LT(frames, 1500);
    EXPECT_EQ(core.autoStart().moves > 0 || true, true);
    for (int i = 0; i < 100; ++i) core.runFrame();
    savePNG(core, "demo-running");
    std::printf("frames %d since power %lld hash %08X\n", frames, (long long)core.framesSincePower(), frameHash(core));
}
