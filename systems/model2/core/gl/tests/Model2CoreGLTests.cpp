// The core at an enhanced scale: the end-to-end frame of the synthetic 2A set drawn on
// the GPU, against the software picture of the same scene, with the context made on the
// launch thread and taken by an emulation thread; and the fall-back to 496 x 384 when no
// context can be made. Without any EGL display the GPU tests skip.
#include "systems/model2/core/Model2BoardPicture.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"

#include "emukit/PNG.hpp"
#include "emukit/SystemSettings.hpp"
#include "platform/headlessgl/HeadlessGL.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace vantile;
using namespace vantile::model2;
using namespace model2_test;

namespace {

void maybePNG(const uint32_t* px, int w, int h, const std::string& name)
{
    if (const char* dir = std::getenv("VANTILE_M2_PNG_DIR")) {
        const auto png = PNG::encode(px, w, h);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

int channel(uint32_t c, int k) { return int((c >> (16 - 8 * k)) & 0xFF); }

uint32_t average(const int* sum, int n)
{
    return 0xFF000000u | uint32_t((sum[0] + n / 2) / n) << 16 | uint32_t((sum[1] + n / 2) / n) << 8 | uint32_t((sum[2] + n / 2) / n);
}

// Each 2 x 2 box of the GPU picture averaged to one pixel of 496 x 384.
std::vector<uint32_t> halve(const uint32_t* px)
{
    std::vector<uint32_t> out(496 * 384);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 496; ++x) {
            int sum[3] = {0, 0, 0};
            for (int d = 0; d < 4; ++d)
                for (int k = 0; k < 3; ++k) sum[k] += channel(px[size_t((2 * y + d / 2) * 992 + 2 * x + d % 2)], k);
            out[size_t(y * 496 + x)] = average(sum, 4);
        }
    return out;
}

// Pixels whose 3 x 3 neighbourhood is one colour in the software picture (edges left out
// by a pixel's margin), and of those the ones within 3 per channel of the GPU's.
std::pair<int, int> compareFlat(const std::vector<uint32_t>& sw, const std::vector<uint32_t>& gpu)
{
    int compared = 0, equal = 0;
    for (int y = 1; y < 383; ++y)
        for (int x = 1; x < 495; ++x) {
            const uint32_t c = sw[size_t(y * 496 + x)];
            bool flat = true;
            for (int d = 0; d < 9 && flat; ++d) flat = sw[size_t((y + d / 3 - 1) * 496 + x + d % 3 - 1)] == c;
            if (!flat) continue;
            ++compared;
            const uint32_t g = gpu[size_t(y * 496 + x)];
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && std::abs(channel(c, k) - channel(g, k)) <= 3;
            equal += same;
        }
    return {compared, equal};
}

struct ScaleSetting {
    explicit ScaleSetting(int scale) : saved(Model2Settings::enhancedScale) { Model2Settings::enhancedScale = scale; }
    ~ScaleSetting() { Model2Settings::enhancedScale = saved; }
    int saved;
};

int runUntilWritten(Model2Core& core)
{
    int frames = 0;
    while (core.board().workRAM.read32(pictureDone - 0x500000) != 1 && frames < 30) {
        core.runFrame();
        ++frames;
    }
    return frames;
}

}  // namespace

TEST(Model2CoreGL, TheEndToEndFrameOnTheGPUMatchesTheSoftwarePictureAtScale2)
{
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    Rig rig;
    pictureScene(rig);
    const SyntheticSet set = set2APicture(pictureBlocks(rig));
    ScaleSetting scale(2);
    auto core = makeModel2Core(set.zip(), "synth2a.zip", CoreContext{}, tableOf({&set}));
    auto& picture = dynamic_cast<Model2BoardPicture&>(*core->board().picture);
    if (!picture.renderer().enhanced()) {
        const std::string why = picture.renderer().fallbackReason();
        if (why.find("EGL") == std::string::npos && why.find("context") == std::string::npos) FAIL() << why;
        GTEST_SKIP() << "no headless OpenGL here: " << why;
    }
    ASSERT_EQ(core->videoWidth(), 992);
    ASSERT_EQ(core->videoHeight(), 768);

    // The context was made and released on this (the launch) thread; the emulation thread
    // takes it at its first frame.
    int frames = 0;
    std::thread emulation([&] {
        frames = runUntilWritten(*core);
        core->runFrame();
    });
    emulation.join();
    ASSERT_LT(frames, 30);
    const uint32_t* px = core->framebuffer();
    maybePNG(px, 992, 768, "m2core_gl_frame");
    const auto reduced = halve(px);
    rig.walk();
    const auto sw = rig.software();
    const auto [compared, equal] = compareFlat(sw, reduced);
    EXPECT_GT(compared, 496 * 384 * 15 / 100);  // the fine tile patterns leave few flat areas
    EXPECT_GE(equal, compared * 99 / 100) << equal << " of " << compared;

    // The aim is a share of the picture at every scale.
    core->gunAim(496.0, 192.0);
    ASSERT_TRUE(core->board().io.gunAim);
    EXPECT_DOUBLE_EQ(core->board().io.gunAim->x, 0.5);
    EXPECT_DOUBLE_EQ(core->board().io.gunAim->y, 0.25);
    core.reset();  // the context is dropped on a thread that did not draw
}

TEST(Model2CoreGL, NoContextFallsBackToTheSoftwarePicture)
{
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    ScaleSetting scale(4);
    Model2ROMs roms;
    roms.set = set2A().set;
    roms.regions["maincpu"] = mainProgram(tgpEcho());
    int asked = 0;
    auto noDisplay = [&](std::string* why) -> std::unique_ptr<platform::HeadlessGL> {
        ++asked;
        if (why) *why = "no EGL display";
        return nullptr;
    };
    Model2Core core(std::make_unique<Model2Board>(std::move(roms)), noDisplay);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(core.renderScale(), 4);
    EXPECT_EQ(core.videoWidth(), 496);
    EXPECT_EQ(core.videoHeight(), 384);
    core.runFrame();
    EXPECT_EQ(core.framebuffer()[0], 0xFF000000u);  // nothing written: a black software picture
}

// At scale 4 the core's picture is the renderer's, 1,984 x 1,536, black until drawn.
TEST(Model2CoreGL, TheCoreReportsTheGPUPictureSize)
{
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    ScaleSetting scale(4);
    Model2ROMs roms;
    roms.set = set2A().set;
    roms.regions["maincpu"] = mainProgram(tgpEcho());
    Model2Core core(std::make_unique<Model2Board>(std::move(roms)));
    auto& picture = dynamic_cast<Model2BoardPicture&>(*core.board().picture);
    if (!picture.renderer().enhanced()) {
        const std::string why = picture.renderer().fallbackReason();
        if (why.find("EGL") == std::string::npos && why.find("context") == std::string::npos) FAIL() << why;
        GTEST_SKIP() << "no headless OpenGL here: " << why;
    }
    EXPECT_EQ(core.videoWidth(), 1984);
    EXPECT_EQ(core.videoHeight(), 1536);
    EXPECT_EQ(core.framebuffer()[1984 * 1536 - 1], 0xFF000000u);
}
