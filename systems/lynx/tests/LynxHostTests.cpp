// The host functions between core and machine: opening and refusing, the pictures before
// the first frame, the sound list's limits, and the boot ROM's memory stream.
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantile::lynx {
namespace {

TEST(LynxHost, OpenRefuseAndReopen) {
    LynxHost host;
    const std::vector<uint8_t> game(1024, 0);
    const std::vector<uint8_t> wrong(512, 0);
    EXPECT_EQ(lynxhost_open(&host, game.data(), 1024, wrong.data(), 512, 0), -1);
    EXPECT_EQ(host.lynx, nullptr);
    EXPECT_TRUE(lynxhost_eeprom(&host).empty());
    StateWriter w;
    EXPECT_FALSE(lynxhost_save_state(&host, w));
    lynxhost_run(&host, 1000);  // nothing to run

    // A boot ROM of 511 bytes is refused as well.
    const auto boot = testing::standInBootROM();
    EXPECT_EQ(lynxhost_open(&host, game.data(), 1024, boot.data(), 511, 0), -1);

    // Before the first frame the shown picture is cleared, in the rotation's shape.
    for (int rotation : {0, 2}) {
        ASSERT_EQ(lynxhost_open(&host, game.data(), 1024, boot.data(), 512, rotation), 0);
        int32_t w, h;
        const uint32_t* pic = lynxhost_frame(&host, &w, &h);
        EXPECT_EQ(w * h, 160 * 102);
        EXPECT_EQ(w, rotation ? 102 : 160);
        int lit = 0;
        for (int i = 0; i < w * h; ++i) lit += pic[i] != 0;
        EXPECT_EQ(lit, 0);
    }
}

TEST(LynxHost, SoundListLimits) {
    LynxHost host;
    for (int i = 0; i < 70000; ++i) vtsound_change(&host, uint64_t(i), 1, i & 1);
    EXPECT_EQ(host.sound.size(), LynxHost::maxSoundChanges);
    std::vector<uint32_t> t(10);
    std::vector<int32_t> d(10);
    std::vector<uint8_t> s(10);
    uint32_t length = 0;
    vtsound_end_frame(&host, 53333);
    EXPECT_EQ(lynxhost_sound(&host, t.data(), d.data(), s.data(), 10, &length), 10);
    EXPECT_EQ(length, 53333u);
    EXPECT_EQ(t[9], 9u);
    EXPECT_EQ(s[9], 1);
    EXPECT_TRUE(host.sound.empty());  // the rest is dropped
    EXPECT_EQ(lynxhost_sound(&host, t.data(), d.data(), s.data(), 10, &length), 0);
}

TEST(LynxHost, BootROMStream) {
    LynxHost host;
    host.bootROM.assign(512, 0x33);
    EXPECT_EQ(lynxfile_open(&host, "lynxboot.img"), nullptr);
    EXPECT_EQ(lynxfile_open(&host, nullptr), nullptr);
    LynxFile* f = lynxfile_open(&host, "vantile:lynxboot.img");
    ASSERT_NE(f, nullptr);
    uint8_t buf[600];
    lynxfile_seek(f, 0, 2);
    EXPECT_EQ(lynxfile_tell(f), 512);
    EXPECT_EQ(lynxfile_read(f, buf, 10), 0);
    lynxfile_seek(f, -5, 0);
    EXPECT_EQ(lynxfile_tell(f), 0);
    lynxfile_seek(f, 1000, 1);
    EXPECT_EQ(lynxfile_tell(f), 512);
    lynxfile_seek(f, 500, 0);
    EXPECT_EQ(lynxfile_read(f, buf, 100), 12);
    EXPECT_EQ(lynxfile_close(f), 0);
    EXPECT_EQ(lynxfile_close(nullptr), 0);
}

TEST(LynxHost, ASleepWithEveryTimerStoppedStillEndsEachFrameOnTime) {
    // sei; stz TIM0CTLA; stz TIM2CTLA; stp
    std::vector<uint8_t> prog = {0x80, 0x08, 0x04, 0x00, 0x00, 0x14, 'B', 'S', '9', '3',
                                 0x78, 0x9C, 0x01, 0xFD, 0x9C, 0x09, 0xFD, 0xDB, 0x80, 0xFE};
    auto core = testing::coreFor(prog, "stp.o");
    for (int f = 0; f < 5; ++f) {
        core->runFrame();
        EXPECT_GE(core->lastSoundClocks(), core->lastBudget() / 4) << f;
        EXPECT_LE(core->lastSoundClocks(), core->lastBudget() / 4 + 20) << f;
    }
    EXPECT_EQ(core->host().lynx->gSystemCPUSleep, 1u);
}

}  // namespace
}  // namespace vantile::lynx

namespace vantile::lynx {
namespace {

// LYNX_LOG is read once per process, so each case runs in a fresh one: set, the machine's
// messages go to standard error with their severity; unset, nothing is printed.
TEST(LynxHostDeathTest, LogOnlyWhileTheSwitchIsSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint8_t> wrong(512, 0);
    const std::vector<uint8_t> game(1024, 0);
    auto openWrong = [&](bool on) {
        if (on) setenv("LYNX_LOG", "", 1);
        else unsetenv("LYNX_LOG");
        LynxHost host;
        lynxhost_open(&host, game.data(), uint32_t(game.size()), wrong.data(), 512, 0);
        std::fflush(stderr);
        std::exit(0);
    };
    EXPECT_EXIT(openWrong(true), ::testing::ExitedWithCode(0),
                "lynx\\[3\\]: Invalid BIOS detected - CRC: 0x[0-9a-f]{8} \\(expected 0x0d973c9d\\)\n");
    EXPECT_EXIT(openWrong(false), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace vantile::lynx
