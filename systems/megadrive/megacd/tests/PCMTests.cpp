// The RF5C164's samples: sign-magnitude bytes, loop markers, rates, pan, on/off.

#include "systems/megadrive/megacd/RF5C164.hpp"

#include <gtest/gtest.h>

namespace vantile::md {
namespace {

struct PCM : ::testing::Test {
    RF5C164 chip;
    // Channel 0 at full volume on both sides, one byte a sample, from wave address 0x100.
    void SetUp() override {
        chip.write(7, 0xC0);  // enable, channel 0
        chip.write(0, 0xFF);
        chip.write(1, 0xFF);
        chip.write(2, 0x00);
        chip.write(3, 0x08);
        chip.write(6, 0x01);
    }
};

TEST_F(PCM, SamplesFollowSignMagnitudePanAndLoop) {
    struct Case {
        uint8_t pan, byte;
        int32_t left, right;
    } cases[] = {
        {0xFF, 0x90, 1912, 1912},    // positive, magnitude 16
        {0x0F, 0x10, -1912, 0},      // negative, left only
        {0xF0, 0x10, 0, -1912},      // negative, right only
        {0xFF, 0x80, 0, 0},          // zero
        {0xFF, 0xFE, 15060, 15060},  // the largest magnitude a playable byte has
    };
    for (const Case& c : cases) {
        chip.write(8, 0xFF);  // everything off: positions parked at their starts
        chip.write(1, c.pan);
        chip.ram[0x100] = c.byte;
        chip.write(8, 0xFE);
        EXPECT_EQ(chip.sample(), std::make_pair(c.left, c.right)) << std::hex << int(c.byte);
    }
    // A loop marker jumps to the loop address and plays what is there.
    chip.write(8, 0xFF);
    chip.write(1, 0xFF);
    chip.ram[0x100] = 0xFF;
    chip.ram[0x300] = 0x90;
    chip.write(4, 0x00);
    chip.write(5, 0x03);
    chip.write(8, 0xFE);
    EXPECT_EQ(chip.sample(), std::make_pair(1912, 1912));
    EXPECT_EQ(chip.channels[0].address >> 11, 0x301u);
    // A loop onto a marker is silent and stays put.
    chip.ram[0x300] = 0xFF;
    chip.channels[0].address = 0x100 << 11;
    EXPECT_EQ(chip.sample(), std::make_pair(0, 0));
    EXPECT_EQ(chip.channels[0].address >> 11, 0x300u);
}

TEST_F(PCM, RatesPlayBytesTwiceOrSkipThem) {
    for (int i = 0; i < 8; ++i) chip.ram[0x100 + i] = static_cast<uint8_t>(0x81 + i);
    struct Case {
        uint16_t step;
        int expected[4];
    } cases[] = {{0x0400, {1, 1, 2, 2}}, {0x0800, {1, 2, 3, 4}}, {0x1000, {1, 3, 5, 7}}};
    for (const Case& c : cases) {
        chip.write(8, 0xFF);
        chip.write(2, static_cast<uint8_t>(c.step));
        chip.write(3, static_cast<uint8_t>(c.step >> 8));
        chip.write(8, 0xFE);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(chip.sample().first, (15 * 255 * c.expected[k]) >> 5) << c.step << " " << k;
    }
}

TEST_F(PCM, SwitchingAndBanks) {
    chip.ram[0x100] = 0x81;
    chip.write(8, 0xFE);
    chip.sample();
    uint32_t moved = chip.channels[0].address;
    chip.write(8, 0xFE);  // still on: position kept
    EXPECT_EQ(chip.channels[0].address, moved);
    chip.write(6, 0x05);  // a sounding channel keeps its position
    EXPECT_EQ(chip.channels[0].address, moved);
    chip.write(8, 0xFF);  // off: parked at the new start
    EXPECT_EQ(chip.channels[0].address, 0x500u << 11);
    chip.write(7, 0xC3);
    EXPECT_EQ(chip.channelBank, 3);
    EXPECT_EQ(chip.waveBank, 0);
    chip.write(7, 0x85);
    EXPECT_EQ(chip.waveBank, 0x5000);
    chip.write(7, 0x05);  // disabled: silent and still
    chip.write(8, 0x00);
    EXPECT_EQ(chip.sample(), std::make_pair(0, 0));
    EXPECT_EQ(chip.channels[0].address, 0x500u << 11);
}

TEST_F(PCM, StateRoundTripMasksBanks) {
    chip.ram[5] = 9;
    StateWriter w(70000);
    chip.save(w);
    EXPECT_EQ(w.data.size(), 65745u);
    auto bad = w.data;
    bad[65745 - 16] = 0x0F;  // channelBank 15
    bad[65745 - 8] = 0x34;   // waveBank 0x1234
    bad[65745 - 7] = 0x12;
    RF5C164 copy;
    StateReader r(bad);
    copy.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(copy.channelBank, 7);
    EXPECT_EQ(copy.waveBank, 0x1000);
    EXPECT_EQ(copy.ram[5], 9);
}

}  // namespace
}  // namespace vantile::md
