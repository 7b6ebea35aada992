// The public VDP test cartridge beside the checkout (shared/testroms/md): each test of
// its menu, picked with the d-pad and started with Start, prints PASS in green or FAIL
// in red; the two visual ones draw lines that must span the whole screen.
#include "CoreFixture.hpp"

#include <filesystem>

using namespace mdtest;

namespace {

const std::string cartridgePath = std::string(VANTILE_SHARED_DIR) + "/testroms/md/vdp-basic-tests.gen";

struct Picture {
    int red = 0, green = 0;
    bool linesSpan = true;  // below the two title rows, every row is dark or lit all across
};

// Runs menu entry `entry` on a fresh console and looks at the picture it leaves.
Picture runEntry(const std::vector<uint8_t>& rom, int entry) {
    MegaDriveCore core(rom, "vdp-basic-tests.gen", BuiltInSystem::megadrive);
    constexpr uint32_t down = 2, start = 0x80;
    int frame = 0;
    auto hold = [&](uint32_t buttons, int frames) {
        core.setInput(0, buttons);
        for (int i = 0; i < frames; ++i, ++frame) core.runFrame();
    };
    hold(0, 130);
    for (int i = 0; i < entry; ++i) hold(down, 6), hold(0, 6);
    hold(start, 8);
    hold(0, 200);
    Picture p;
    const uint32_t* px = core.framebuffer();
    const int w = core.videoWidth(), h = core.videoHeight();
    for (int y = 0; y < h; ++y) {
        int lit = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = px[y * w + x];
            const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            p.red += r > 150 && g < 80 && b < 80;
            p.green += g > 150 && r < 80 && b < 80;
            lit += (r | g | b) > 40;
        }
        if (y >= 40 && lit != 0 && lit != w) p.linesSpan = false;
    }
    return p;
}

}  // namespace

TEST(MegaDrivePublicPrograms, LongEveryVDPBasicTestPasses) {
    if (!std::filesystem::exists(cartridgePath))
        GTEST_SKIP() << "the public VDP test cartridge is not beside the checkout (shared/testroms/md)";
    const auto rom = readFile(cartridgePath);
    const char* names[] = {"HINT basics", "VDP interrupt enable delay", "Sprite table cache",
                           "Sprite table address mask H40", "Sprite table address mask H32",
                           "Sprite Y mask non-interlaced", "Sprite Y mask 2-screen interlaced",
                           "Window nametable address mask H40", "Window nametable address mask H32",
                           "VRAM fill w/ data port increment 2", "Register writes change code bits",
                           "MOVEM.L pre-dec into VDP ports", "HBlank nametable address updates",
                           "HBlank full screen VSRAM updates", "Data writes reset command latch"};
    for (int entry = 0; entry < 15; ++entry) {
        const Picture p = runEntry(rom, entry);
        const bool visual = entry == 12 || entry == 13;
        if (visual) {
            EXPECT_TRUE(p.linesSpan) << names[entry];
        } else {
            EXPECT_EQ(p.red, 0) << names[entry] << ": FAIL shown";
            EXPECT_GT(p.green, 0) << names[entry] << ": no PASS shown";
        }
    }
}
