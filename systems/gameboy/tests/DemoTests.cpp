// The bundled demo on every model: picture after the Super Game Boy border has faded
// in, the tune's sound level, save-state replay and the start counter in battery RAM.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "emukit/Checksums.hpp"
#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

std::vector<uint8_t> demo() {
    std::ifstream f(VANTILE_GB_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::unique_ptr<GBCore> demoCore(GBModel model) {
    return std::make_unique<GBCore>(demo(), "vantile-demo.gb",
                                         model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                                         model);
}

struct DemoRun {
    uint32_t pictureCRC;
    double rms;
    int peak;
};

// 300 frames with the pad held right for frames 100-149.
DemoRun play(GBCore& core) {
    std::vector<int16_t> sound(8192 * 2);
    double sum = 0;
    int64_t n = 0;
    int peak = 0;
    for (int frame = 0; frame < 300; ++frame) {
        core.setInput(0, frame >= 100 && frame < 150 ? 0x8 : 0);
        core.runFrame();
        int k = core.readAudio(sound.data(), 8192);
        for (int i = 0; i < 2 * k; ++i) {
            sum += double(sound[static_cast<size_t>(i)]) * sound[static_cast<size_t>(i)];
            peak = std::max(peak, std::abs(int(sound[static_cast<size_t>(i)])));
        }
        n += 2 * k;
    }
    auto* pixels = reinterpret_cast<const uint8_t*>(core.framebuffer());
    size_t bytes = static_cast<size_t>(core.videoWidth() * core.videoHeight() * 4);
    return {Checksums::crc32(std::span<const uint8_t>(pixels, bytes)), std::sqrt(sum / double(std::max<int64_t>(n, 1))),
            peak};
}

class Demo : public ::testing::TestWithParam<std::pair<GBModel, uint32_t>> {};

TEST_P(Demo, PictureAndSound) {
    auto core = demoCore(GetParam().first);
    DemoRun r = play(*core);
    EXPECT_EQ(r.pictureCRC, GetParam().second) << std::hex << r.pictureCRC;
    // The tune plays on all four channels: a clear level, well short of clipping.
    EXPECT_GT(r.rms, 1500);
    EXPECT_LT(r.peak, 30000);
}

// The demo switches the display off and on between its scenes; each switch-on a while
// after the last frame hands off a blank frame, which the 300 frames count.
INSTANTIATE_TEST_SUITE_P(Models, Demo,
                         ::testing::Values(std::make_pair(GBModel::dmg, 0xc7652735u), std::make_pair(GBModel::cgb, 0x97c96483u),
                                           std::make_pair(GBModel::sgb, 0xb8e89925u)));

class DemoState : public ::testing::TestWithParam<GBModel> {};

TEST_P(DemoState, LoadReplaysTheSameFrames) {
    auto core = demoCore(GetParam());
    testing::runAndHash(*core, 120);
    auto a = *core->saveState();
    uint32_t h = testing::runAndHash(*core, 300);
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(testing::runAndHash(*core, 300), h);
}

INSTANTIATE_TEST_SUITE_P(Models, DemoState, ::testing::Values(GBModel::dmg, GBModel::cgb, GBModel::sgb));

TEST(DemoBattery, CountsStartsAcrossBatteryFiles) {
    auto first = demoCore(GBModel::dmg);
    for (int i = 0; i < 5; ++i) first->runFrame();
    auto saved = first->batteryRAM();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 8192u);
    EXPECT_EQ((*saved)[0], 1);
    EXPECT_EQ((*saved)[2], 0x5A);
    auto second = demoCore(GBModel::cgb);
    second->setBatteryRAM(saved);
    for (int i = 0; i < 5; ++i) second->runFrame();
    EXPECT_EQ((*second->batteryRAM())[0], 2);
}

}  // namespace
}  // namespace vantile::gb
