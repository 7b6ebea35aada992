// The test Kickstart's hardware programs on each model, read back through peek8.

#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantile::amiga {
namespace {

using namespace testing;

struct ModelCase {
    AmigaModel model;
    const char* name;
};

class KickstartPrograms : public ::testing::TestWithParam<ModelCase> {};

// Each program leaves two longs from 0x400 on, its result word and the number of the check that
// failed: "expansion", program 5, uses 0x428 and 0x42C. The frames must run first, as the programs
// write these results while the machine runs. The 1024 KB of fast memory is needed for the board
// expected at 0x200000.
TEST_P(KickstartPrograms, EveryProgramPasses) {
    auto m = makeMachine(GetParam().model, 0, 1024);
    for (int f = 0; f < 60; ++f) m->runFrame();
    const char* names[] = {"map", "cia", "interrupts", "copper", "blitter", "expansion", "clock", "paula"};
    for (int t = 0; t < 8; ++t) {
        uint32_t word = peek32(*m, 0x400 + 8 * t), failure = peek32(*m, 0x404 + 8 * t);
        EXPECT_EQ(word, passWord) << names[t] << " failed at check " << failure;
    }
    // Read apart from the results, since an exception can stop a program before it reports: 0x4F8
    // stays zero without one, and 0x4FC gives the place.
    EXPECT_EQ(peek32(*m, 0x4F8), 0u) << "unexpected exception at " << std::hex << peek32(*m, 0x4FC);
    // Blitter results: shift by 4, masked minterm, fills, line
    EXPECT_EQ(peek16(*m, 0x4100), 0x0123);
    EXPECT_EQ(peek16(*m, 0x4102), 0x4567);
    EXPECT_EQ(peek16(*m, 0x4104), 0x0AB0);
    EXPECT_EQ(peek16(*m, 0x4106), 0x01FC);
    EXPECT_EQ(peek16(*m, 0x4108), 0x03FC);
    EXPECT_EQ(peek16(*m, 0x4200), 0xE000);
    EXPECT_EQ(peek16(*m, 0x4208), 0x1F00);
    EXPECT_EQ(peek16(*m, 0x4210), 0x00F8);
    EXPECT_EQ(peek16(*m, 0x4218), 0x0007);
    EXPECT_TRUE(m->fastConfigured);
    EXPECT_EQ(m->fastBase, 0x200000u);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Models, KickstartPrograms,
                         ::testing::Values(ModelCase{AmigaModel::a500, "A500"}, ModelCase{AmigaModel::a600, "A600"},
                                           ModelCase{AmigaModel::a1200, "A1200"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AmigaKickstart, NoFastBoardReportsNone) {
    auto m = makeMachine(AmigaModel::a500);
    for (int f = 0; f < 40; ++f) m->runFrame();
    // Slot 5 is the expansion program. With no board it reports noneWord rather than passWord, and
    // the board's address reads as 0xFF.
    EXPECT_EQ(peek32(*m, 0x400 + 8 * 5), noneWord);
    EXPECT_EQ(m->peek8(0x200000), 0xFF);
}

TEST(AmigaKickstart, BatteryClockAtAFixedTime) {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; the expected hour and date hold only in UTC.
    tzset();
    setenv("AMIGA_FIXED_TIME", "0", 1);
    auto m = makeMachine(AmigaModel::a500);
    for (int f = 0; f < 40; ++f) m->runFrame();
    // Environment variables belong to the whole process, so a fixed time left set would reach
    // later tests.
    unsetenv("AMIGA_FIXED_TIME");
    // 1 January 1970, 00:00:00, a Thursday; year 70 as units 0 and tens 7
    const uint8_t expected[13] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 7, 4};
    // The registers hold one decimal digit each, units before tens, from seconds up to the year;
    // the last is the weekday, 4 for Thursday.
    for (int r = 0; r < 13; ++r) EXPECT_EQ(m->peek8(0x500 + r), expected[r]) << "register " << r;
}

TEST(AmigaKickstart, KeyboardBytesArriveWithTheHandshake) {
    auto m = makeMachine(AmigaModel::a500);
    for (int f = 0; f < 40; ++f) m->runFrame();
    m->keyEvent(0x44, true);   // Return
    m->keyEvent(0x44, false);
    m->keyEvent(0x60, true);   // left Shift
    for (int f = 0; f < 10; ++f) m->runFrame();
    // The count is a word at 0x600 and the bytes follow from 0x602. A release is the key code with
    // bit 7 set: 0x44 becomes 0xC4.
    ASSERT_EQ(peek16(*m, 0x600), 3);
    EXPECT_EQ(m->peek8(0x602), 0x44);
    EXPECT_EQ(m->peek8(0x603), 0xC4);
    EXPECT_EQ(m->peek8(0x604), 0x60);
}

TEST(AmigaKickstart, DeterministicFramesAndSound) {
    auto run = [] {
        auto m = makeMachine(AmigaModel::a500, 1);
        uint64_t picture = 0, sound = 0;
        for (int f = 0; f < 600; ++f) {
            if (f % 50 == 10) m->keyEvent(0x20 + f % 7, (f / 50) % 2 == 0);
            m->runFrame();
            // Chains the hash through all frames: the first starts from the usual FNV basis, later
            // ones from the previous result. The samples are then cleared so that none is hashed
            // twice. The picture hash covers the last frame only.
            sound = fnv(m->audioSamples.data(), m->audioSamples.size() * 2, sound ? sound : 1469598103934665603ull);
            m->audioSamples.clear();
        }
        picture = fnv(m->frame.data(), m->frame.size() * 4);
        return std::pair(picture, sound);
    };
    EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace vantile::amiga
