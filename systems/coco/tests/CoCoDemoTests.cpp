// The demo cartridge on the stand-in firmware: its pictures, its tune and its sprite.

#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace vantile;
using namespace vantile::coco;

namespace {

// The CRC covers four bytes a pixel over the whole picture as they lie in memory, so a change of
// size, colour or channel order alters it as surely as a wrong pixel.
uint32_t frameHash(CoCoCore& core) {
    const auto* p = reinterpret_cast<const uint8_t*>(core.framebuffer());
    return Checksums::crc32(std::span<const uint8_t>(p, static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4)));
}

// With COCO_TEST_PNG set to a folder, the frames are also written there to be looked at.
void dump(CoCoCore& core, const std::string& name) {
    const char* folder = std::getenv("COCO_TEST_PNG");
    if (!folder) return;
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace

TEST(CoCoDemo, PicturesOnBothMachines) {
    struct Case {
        BuiltInSystem system;
        const char* name;
        uint32_t title, picture;
    };
    // Each pair belongs to exact moments, after 60 frames and after 200 in all; changing either
    // loop below needs new values here.
    const Case cases[] = {{BuiltInSystem::coco, "coco", 0xab31164f, 0x367ca4e7},
                          {BuiltInSystem::dragon32, "dragon32", 0x1ae07473, 0xa38bdd50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = coco::test::makeCore(c.system, programs::demo(), "vantile-demo.ccc");
        for (int i = 0; i < 60; ++i) core->runFrame();
        dump(*core, std::string(c.name) + "-title");
        const uint32_t title = frameHash(*core);
        for (int i = 0; i < 140; ++i) core->runFrame();
        dump(*core, std::string(c.name) + "-picture");
        const uint32_t picture = frameHash(*core);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(picture, c.picture);
    }
}

TEST(CoCoDemo, TunePitchAndLevel) {
    auto core = coco::test::makeCore(BuiltInSystem::coco, programs::demo(), "vantile-demo.ccc");
    for (int i = 0; i < 4; ++i) core->runFrame();
    std::vector<int16_t> drained(96000);
    // Reading the sound of the first four frames away leaves only the 20 frames that follow in the
    // measurement.
    core->readAudio(drained.data(), 48000);
    for (int i = 0; i < 20; ++i) core->runFrame();
    std::vector<int16_t> stereo(2 * 48000);
    const int frames = core->readAudio(stereo.data(), 48000);
    // readAudio counts stereo pairs, so twice that many samples are kept; the unused tail would
    // otherwise lower the level measured below.
    stereo.resize(static_cast<size_t>(frames) * 2);
    ASSERT_GT(frames, 15000);
    // Half a period is 59 loops of 17 cycles and one of 35: 1,038 cycles.
    const double pitch = 894886.0 / (2 * 1038);
    // The pitch comes to about 431 Hz. The powers at 345 and 539 Hz serve as the floor, so the
    // check does not depend on how loud the tune is.
    const double at = vantile::test::goertzelPower(stereo, pitch);
    EXPECT_GT(at, 20 * vantile::test::goertzelPower(stereo, pitch * 0.8));
    EXPECT_GT(at, 20 * vantile::test::goertzelPower(stereo, pitch * 1.25));
    double sum = 0;
    // Only the first sample of each pair is summed, which is why the mean divides by half the
    // size.
    for (size_t i = 0; i < stereo.size(); i += 2) sum += double(stereo[i]) * stereo[i];
    const double rms = std::sqrt(sum / (stereo.size() / 2));
    // DAC 16 against 48: a square wave of +-0.125, about 4,100 in 16 bits.
    EXPECT_GT(rms, 3000);
    // The two bounds lie about 27 percent either side of 4,100, wide enough for filtering and
    // edges but not for a DAC step of half or twice the size.
    EXPECT_LT(rms, 5200);
}

TEST(CoCoDemo, StickAndPadMoveTheSprite) {
    auto core = coco::test::makeCore(BuiltInSystem::coco, programs::demo(), "vantile-demo.ccc");
    for (int i = 0; i < 100; ++i) core->runFrame();
    auto& ram = core->machine().ram;
    EXPECT_EQ(ram[0x48], 15);
    EXPECT_EQ(ram[0x49], 92);
    const uint32_t middle = frameHash(*core);
    // Full right moves the sprite's column at $48 by one a frame: ten frames take it from 15 to
    // 25.
    core->setStick(0, 1.0, 0.0);
    for (int i = 0; i < 10; ++i) core->runFrame();
    EXPECT_EQ(ram[0x48], 25);
    // The stick is centred first so that the column stays at 25 while the pad moves the line at
    // $49 by two a frame, from 92 to 72.
    core->setStick(0, 0.0, 0.0);
    core->setInput(0, 1);  // pad up
    for (int i = 0; i < 10; ++i) core->runFrame();
    EXPECT_EQ(ram[0x49], 72);
    EXPECT_EQ(ram[0x48], 25);
    EXPECT_NE(frameHash(*core), middle);  // the lines the sprite left are drawn again
    core->setInput(0, 16);  // fire
    core->runFrame();
    core->setInput(0, 0);
    core->runFrame();
    core->runFrame();
    EXPECT_EQ(ram[0x48], 15);
    EXPECT_EQ(ram[0x49], 92);
    // An equal hash needs more than the right position: everything drawn along the way must be
    // restored, and nothing else in the picture may change with time.
    EXPECT_EQ(frameHash(*core), middle);
}
