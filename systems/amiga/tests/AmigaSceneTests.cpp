// Display scenes of the test Kickstart as frame hashes (the pictures were looked at
// before the hashes were pinned: run DISABLED_WriteScenePictures to see them again).

#include "emukit/PNG.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace vantile::amiga {
namespace {

using namespace testing;

struct Scene {
    const char* name;
    AmigaModel model;
    uint32_t number;
    uint64_t hash;  // of frame 100
};

const Scene scenes[] = {
    {"A500_bench", AmigaModel::a500, 1, 0xa5dd4d3940d96203ull},
    {"A500_hires", AmigaModel::a500, 2, 0x894e057782297d03ull},
    {"A500_dual", AmigaModel::a500, 3, 0x6c8134f6b4f9c903ull},
    {"A500_ham6", AmigaModel::a500, 4, 0x8b4a4cf7919d0403ull},
    {"A500_ehb", AmigaModel::a500, 5, 0x2ff3ee59e47a5b03ull},
    {"A600_bench", AmigaModel::a600, 1, 0xa5dd4d3940d96203ull},
    {"A1200_bench", AmigaModel::a1200, 1, 0xa5dd4d3940d96203ull},
    {"A1200_aga", AmigaModel::a1200, 6, 0xe8f66d81c370e3e3ull},
};

std::unique_ptr<AmigaMachine> runScene(const Scene& s, int frames) {
    auto m = makeMachine(s.model, s.number);
    for (int f = 0; f < frames; ++f) m->runFrame();
    return m;
}

TEST(AmigaScenes, FrameHashes) {
    for (const auto& s : scenes) {
        auto m = runScene(s, 100);
        EXPECT_EQ(fnv(m->frame.data(), m->frame.size() * 4), s.hash) << s.name;
    }
}

TEST(AmigaScenes, StandardScreenGeometry) {
    // a 320 x 256 low-resolution screen fills columns 40 to 679 and rows 36 to 547
    auto m = runScene(scenes[0], 60);
    EXPECT_EQ(m->fetchStartCCK, -1);  // line 312 is outside the window
    const uint32_t* f = m->frame.data();
    auto differs = [&](int x, int y) { return f[y * 720 + x] != f[y * 720 + 20]; };
    bool inside = false;
    for (int x = 40; x < 680 && !inside; ++x) inside = differs(x, 300);
    EXPECT_TRUE(inside);
    for (int x = 0; x < 40; ++x) EXPECT_FALSE(differs(x, 300)) << x;
    for (int x = 680; x < 720; ++x) EXPECT_FALSE(differs(x, 300)) << x;
    // rows are doubled outside interlace
    for (int y = 36; y < 548; y += 2)
        ASSERT_EQ(std::memcmp(f + y * 720, f + (y + 1) * 720, 720 * 4), 0) << y;
}

TEST(AmigaScenes, DISABLED_WriteScenePictures) {
    for (const auto& s : scenes) {
        auto m = runScene(s, 100);
        auto png = PNG::encode(m->frame.data(), AmigaMachine::frameWidth, AmigaMachine::frameHeight);
        std::ofstream(std::string("/tmp/amiga_") + s.name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::printf("%s %016llx\n", s.name, (unsigned long long)fnv(m->frame.data(), m->frame.size() * 4));
    }
}

}  // namespace
}  // namespace vantile::amiga
