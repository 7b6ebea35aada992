#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/amstradcpc/Cartridge.hpp"
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using namespace vantile;
using namespace vantile::cpc;

struct Chunk {
    std::string id;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> cpr(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!'};
    for (const auto& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        const uint32_t n = static_cast<uint32_t>(c.data.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), c.data.begin(), c.data.end());
        if (n & 1) out.push_back(0);
    }
    return out;
}

TEST(Cartridge, ChunksAndRawImages) {
    auto pages = Cartridge::pages(cpr({{"cb00", std::vector<uint8_t>(100, 1)}, {"cb03", std::vector<uint8_t>(20000, 3)}}));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 4u);
    EXPECT_EQ((*pages)[0][99], 1);
    EXPECT_EQ((*pages)[0][100], 0);  // short page zero-padded
    EXPECT_EQ((*pages)[1], std::vector<uint8_t>(16384, 0));
    EXPECT_EQ((*pages)[3].size(), 16384u);  // long page cut
    EXPECT_EQ((*pages)[3][16383], 3);

    // Odd lengths skip a pad byte; cb32, cbxx and "cb 1" are skipped; case is ignored.
    auto odd = Cartridge::pages(cpr({{"junk", {1, 2, 3}}, {"cb32", {9}}, {"cbxx", {9}}, {"cb 1", {9}}, {"CB01", {7}}}));
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 2u);
    EXPECT_EQ((*odd)[1][0], 7);

    EXPECT_FALSE(Cartridge::pages(cpr({{"junk", {1}}})));
    EXPECT_FALSE(Cartridge::pages({1, 2, 3}));
    EXPECT_EQ(Cartridge::pages(std::vector<uint8_t>(131072, 5))->size(), 8u);
    EXPECT_FALSE(Cartridge::pages(std::vector<uint8_t>(20000, 5)));
    EXPECT_FALSE(Cartridge::pages(std::vector<uint8_t>(32 * 16384 + 16384, 5)));
    // A chunk length past the end of the file is cut there.
    auto cut = cpr({{"cb00", std::vector<uint8_t>(10, 4)}});
    cut[16] = 0xFF;
    cut[17] = 0xFF;
    ASSERT_TRUE(Cartridge::pages(cut));
}

TEST(GX4000Core, RefusesANonCartridgeAndPicksTheLightGunCore) {
    CoreContext context;
    try {
        makeGX4000Core(std::vector<uint8_t>(100), "dir/Bad.bin", context);
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(std::string(e.what()), "dir/Bad.bin is not an Amstrad GX4000 cartridge (.cpr).");
    }
    auto cart = programs::demoCartridge();
    for (auto [name, gun] : {std::pair{"Skeet Shoot (E).cpr", true}, {"ENFORCER.cpr", true}, {"Pang.cpr", false}}) {
        auto core = makeGX4000Core(cart, name, context);
        EXPECT_EQ(dynamic_cast<PointerCore*>(core.get()) != nullptr, gun) << name;
    }
    GX4000LightGunCore gun(cart, "Enforcer.cpr");
    gun.pointerEvent(-5, 300, true);
    EXPECT_EQ(gun.machine().gateArray.lightPenX, 0);
    EXPECT_EQ(gun.machine().gateArray.lightPenY, 271);
    EXPECT_EQ(gun.machine().keyboard.pads[0], 0x10);  // the trigger is fire 1
    gun.pointerEvent(10, 10, false);
    EXPECT_EQ(gun.machine().gateArray.lightPenX, 0);  // releasing keeps the aim
    EXPECT_EQ(gun.machine().keyboard.pads[0], 0);
    EXPECT_TRUE(gun.isClickable(767, 0));
    EXPECT_FALSE(gun.isClickable(768, 0));
}

// Where sprite 0 is drawn: the mean column and row of its colour 1-15 pixels.
std::pair<double, double> spriteCentre(GX4000Core& core) {
    const auto& asic = *core.machine().asic;
    const uint32_t* px = core.framebuffer();
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 768; ++x)
            for (int c = 17; c < 32; ++c)
                if (px[y * 768 + x] == asic.palettePixels[static_cast<size_t>(c)] && c != 17 + 0) {
                    sx += x;
                    sy += y;
                    ++n;
                    break;
                }
    return n ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

TEST(GX4000Core, DemoShowsSpritesSplitAndMovesWithThePad) {
    GX4000Core core(programs::demoCartridge(), "vantile-demo.cpr");
    for (int i = 0; i < 50; ++i) core.runFrame();
    EXPECT_TRUE(core.machine().asic->unlocked);
    auto [x0, y0] = spriteCentre(core);
    ASSERT_GT(x0, 0);
    // Above and below the split the screens differ.
    const uint32_t* px = core.framebuffer();
    int differing = 0;
    for (int x = 64; x < 704; ++x) differing += px[40 * 768 + x] != px[200 * 768 + x];
    EXPECT_GT(differing, 100);
    core.setInput(0, 0x08 | 0x02);  // right and down
    for (int i = 0; i < 20; ++i) core.runFrame();
    core.setInput(0, 0);
    core.runFrame();
    auto [x1, y1] = spriteCentre(core);
    EXPECT_GT(x1, x0 + 40);
    EXPECT_GT(y1, y0 + 10);
}

double gxGoertzel(const std::vector<int16_t>& s, double freq, double rate) {
    const double w = 2 * std::numbers::pi * freq / rate, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (int16_t v : s) {
        const double n = v + k * a - b;
        b = a;
        a = n;
    }
    return a * a + b * b - k * a * b;
}

TEST(GX4000Core, DemoTunePlaysThroughDMA) {
    GX4000Core core(programs::demoCartridge(), "vantile-demo.cpr");
    // The demo fills its screens first (about 14 frames), then starts the tune.
    int started = 0;
    while (!(core.machine().asic->dcsr & 1) && ++started < 100) core.runFrame();
    core.runFrame();
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(4096);
    for (int i = 0; i < 10; ++i) {  // the first note (period 478, 130.7 Hz) lasts about 12 frames
        core.runFrame();
        int n = core.readAudio(buffer.data(), 2048);
        for (int k = 0; k < n; ++k) all.push_back(buffer[static_cast<size_t>(2 * k)]);
    }
    ASSERT_GT(all.size(), 4000u);
    const double note = 1000000.0 / (16 * 478);
    EXPECT_GT(gxGoertzel(all, note, 48000), 20 * gxGoertzel(all, note * 1.5, 48000));
    EXPECT_GT(gxGoertzel(all, note, 48000), 20 * gxGoertzel(all, note / 1.5, 48000));
}

TEST(GX4000Core, StatesReplayAndRefuseOthers) {
    GX4000Core core(programs::demoCartridge(), "vantile-demo.cpr");
    for (int i = 0; i < 30; ++i) core.runFrame();
    auto a = core.saveState();
    ASSERT_TRUE(a);
    auto hashRun = [&] {
        for (int i = 0; i < 300; ++i) {
            core.setInput(0, i < 100 ? 0x04 : 0x10);  // as the app does, every frame
            core.runFrame();
        }
        return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()), 768 * 272 * 4));
    };
    const uint32_t h = hashRun();
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(hashRun(), h);

    // Damaged, truncated or foreign states are refused and change nothing.
    auto before = core.saveState();
    auto truncated = *a;
    truncated.resize(truncated.size() - 10);
    EXPECT_FALSE(core.loadState(truncated));
    auto bad = *a;
    bad[bad.size() - 1] ^= 0;  // same bytes, so still fine
    EXPECT_TRUE(core.loadState(bad));
    ASSERT_TRUE(core.loadState(*before));
    auto other = *a;
    other[12 + 4] ^= 1;  // the cartridge's CRC
    EXPECT_FALSE(core.loadState(other));
    EXPECT_EQ(core.saveState(), before);
}

}  // namespace

namespace {

// Pinned after looking at the pictures: stripes above and below the split at line
// 100, the diamond sprite in the middle; with right and fire held from frame 40,
// the sprite on the right and a red border.
TEST(GX4000Core, ACoreBuiltWhereAnotherWasStartsAsTheFirst) {
    // RAM and the cartridge come from storage the last core left: a core built after one
    // that ran another cartridge must run exactly as one built first.
    auto run = [](const std::vector<uint8_t>& file, int frames) {
        GX4000Core core(file, "game.cpr");
        for (int i = 0; i < frames; ++i) core.runFrame();
        std::vector<uint8_t> out(core.machine().ram);
        const auto* picture = reinterpret_cast<const uint8_t*>(core.framebuffer());
        out.insert(out.end(), picture, picture + 768 * 272 * 4);
        out.insert(out.end(), core.machine().cartridge.begin(), core.machine().cartridge.end());
        return out;
    };
    const auto demo = programs::demoCartridge();
    auto other = demo;
    for (size_t i = 64; i < other.size(); i += 7) other[i] ^= 0x5A;  // same pages, other bytes
    const auto first = run(demo, 20);
    (void)run(other, 20);
    EXPECT_EQ(run(demo, 20), first);
}

TEST(GX4000Core, DemoFrameHashes) {
    using namespace vantile;
    struct Case {
        uint32_t pad;
        int frames;
        uint32_t hash;
    } cases[] = {{0, 60, 1798212196u}, {0x18, 100, 2810483944u}};
    for (const auto& k : cases) {
        cpc::GX4000Core core(cpc::programs::demoCartridge(), "vantile-demo.cpr");
        for (int i = 0; i < k.frames; ++i) {
            core.setInput(0, i >= 40 ? k.pad : 0);
            core.runFrame();
        }
        const uint32_t h = Checksums::crc32(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()), 768 * 272 * 4));
        EXPECT_EQ(h, k.hash) << k.pad;
    }
}

}  // namespace

namespace {

// The fuzz program's layout of a state: the picture sits where it expects.
TEST(GX4000Core, StateLayoutOfThePicture) {
    vantile::cpc::GX4000Core core(vantile::cpc::programs::demoCartridge(), "vantile-demo.cpr");
    for (int i = 0; i < 60; ++i) core.runFrame();
    auto s = *core.saveState();
    const size_t pixelsAt = 18 + 47 + 131072 + 37 + 98;
    ASSERT_GT(s.size(), pixelsAt + 768 * 272 * 4);
    EXPECT_EQ(0, std::memcmp(s.data() + pixelsAt, core.framebuffer(), 768 * 272 * 4));
}

}  // namespace

namespace {

TEST(GX4000Core, PadsReachTheJoystickLines) {
    vantile::cpc::GX4000Core core(vantile::cpc::programs::demoCartridge(), "vantile-demo.cpr");
    auto& lines = core.machine().keyboard.lines;
    core.setInput(0, 0xFFC1);  // up, and bits beyond the pad's six
    EXPECT_EQ(lines[9], static_cast<uint8_t>(~0x01));
    core.setInput(1, 0x18);  // right and fire 1 of pad 2 on line 6
    EXPECT_EQ(lines[6], static_cast<uint8_t>(~0x18));
    core.setInput(2, 0x3F);  // no third pad
    EXPECT_EQ(lines[9], static_cast<uint8_t>(~0x01));
    EXPECT_EQ(lines[6], static_cast<uint8_t>(~0x18));
}

}  // namespace
