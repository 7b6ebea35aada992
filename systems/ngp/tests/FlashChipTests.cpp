/*
 * Sends the flash command sequences through FlashChip::write and checks the resulting state, the
 * bytes read back and the array itself. The test owns the array and passes its pointer to each
 * read and write, while the chip object carries the command state from one call to the next. Block
 * layout follows from the device ID alone.
 */
#include "systems/ngp/FlashChip.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantile::ngp::FlashChip;
using State = FlashChip::State;

// Two of the three steps of a command: the caller's next write is taken as the command, so nothing
// may come between.
void unlock(FlashChip& c, uint8_t* d) {
    c.write(0x5555, 0xAA, d);
    c.write(0x2AAA, 0x55, d);
}

TEST(FlashChip, ChipsBySize) {
    struct Case {
        size_t size;
        uint8_t id;
        bool second;
    };
    // Sizes sit on both sides of each limit: 0x80000 still gets ID 0xAB and one byte more gets
    // 0x2C. Past 0x200000 the first chip stays 0x2F and a second appears.
    for (Case c : {Case{64, 0xAB, false}, Case{0x80000, 0xAB, false}, Case{0x80001, 0x2C, false},
                   Case{0x100000, 0x2C, false}, Case{0x200000, 0x2F, false}, Case{0x200001, 0x2F, true}}) {
        auto chips = FlashChip::chips(c.size);
        EXPECT_TRUE(chips[0].present);
        EXPECT_EQ(chips[0].deviceID, c.id) << c.size;
        EXPECT_EQ(chips[1].present, c.second) << c.size;
    }
    std::vector<uint8_t> data(0x200000, 0x11);
    auto chips = FlashChip::chips(0x200000);
    // An absent chip reads 0 although the array holds 0x11, and an unlock write doesn't move its
    // state.
    EXPECT_EQ(chips[1].read(0, data.data()), 0);
    EXPECT_FALSE(chips[1].write(0x5555, 0xAA, data.data()));
    EXPECT_EQ(chips[1].state, State::read);
}

TEST(FlashChip, IdentificationReads) {
    std::vector<uint8_t> data(0x200000, 0x5A);
    FlashChip c = FlashChip::chips(0x200000)[0];
    unlock(c, data.data());
    c.write(0x5555, 0x90, data.data());
    EXPECT_EQ(c.state, State::idRead);
    // Offset 4 is past the identification bytes, so the fifth value is the array's own 0x5A.
    const uint8_t expect[] = {0x98, 0x2F, 0x02, 0x80, 0x5A};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c.read(i, data.data()), expect[i]) << i;
    EXPECT_EQ(c.read(0x4001, data.data()), 0x2F);
    c.write(0, 0xF0, data.data());
    EXPECT_EQ(c.state, State::read);
    EXPECT_EQ(c.read(0, data.data()), 0x5A);
}

TEST(FlashChip, ProgramOnlyClearsBits) {
    std::vector<uint8_t> data(0x200000, 0xFF);
    data[0x1234] = 0x0F;
    FlashChip c = FlashChip::chips(0x200000)[0];
    unlock(c, data.data());
    c.write(0x5555, 0xA0, data.data());
    // Programming ANDs: 0x0F & 0xF0 = 0x00. The result is true because the byte changed, and the
    // chip is back in read state, so the next byte needs the whole sequence again.
    EXPECT_TRUE(c.write(0x1234, 0xF0, data.data()));
    EXPECT_EQ(data[0x1234], 0x00);
    EXPECT_EQ(c.state, State::read);
    unlock(c, data.data());
    c.write(0x5555, 0xA0, data.data());
    EXPECT_FALSE(c.write(0x1234, 0xFF, data.data()));  // no change reported
}

TEST(FlashChip, BlockEraseAndStrayCommands) {
    std::vector<uint8_t> data(0x200000, 0x00);
    FlashChip c = FlashChip::chips(0x200000)[0];
    // 0x30 without the 0x80 stage erases nothing.
    unlock(c, data.data());
    EXPECT_FALSE(c.write(0x1F9000, 0x30, data.data()));
    EXPECT_EQ(c.state, State::read);
    EXPECT_EQ(data[0x1F9000], 0);
    unlock(c, data.data());
    c.write(0x5555, 0x80, data.data());
    unlock(c, data.data());
    // 0x1F9000 lies inside the 8 KiB block 0x1F8000 to 0x1F9FFF; the bytes just outside both ends
    // must keep their 0x00.
    EXPECT_TRUE(c.write(0x1F8000 + 0x1000, 0x30, data.data()));
    EXPECT_EQ(c.state, State::autoBlockErase);
    EXPECT_EQ(data[0x1F7FFF], 0x00);
    EXPECT_EQ(data[0x1F8000], 0xFF);
    EXPECT_EQ(data[0x1F9FFF], 0xFF);
    EXPECT_EQ(data[0x1FA000], 0x00);
    EXPECT_EQ(c.read(0x1F8000, data.data()), 0xFF);
    // The erase state lasts until another write, here a meaningless one, ends it.
    c.write(0, 0, data.data());
    EXPECT_EQ(c.state, State::read);
    // Block protect changes no bytes.
    unlock(c, data.data());
    c.write(0x5555, 0x9A, data.data());
    unlock(c, data.data());
    EXPECT_FALSE(c.write(0x5555, 0x9A, data.data()));
    EXPECT_EQ(c.state, State::blockProtect);
}

TEST(FlashChip, BlockLayouts) {
    struct Case {
        uint8_t id;
        uint32_t offset, start, length;
    };
    // The top 64 KiB is split into 32, 8, 8 and 16 KiB: on the smallest chip 0x70000, 0x78000,
    // 0x7A000 and 0x7C000.
    for (Case c : {Case{0xAB, 0x12345, 0x10000, 0x10000}, Case{0xAB, 0x70000, 0x70000, 0x8000},
                   Case{0xAB, 0x78000, 0x78000, 0x2000}, Case{0xAB, 0x7A001, 0x7A000, 0x2000},
                   Case{0xAB, 0x7C000, 0x7C000, 0x4000}, Case{0x2C, 0xF7FFF, 0xF0000, 0x8000},
                   Case{0x2F, 0x1FFFFF, 0x1FC000, 0x4000}}) {
        FlashChip chip;
        chip.deviceID = c.id;
        auto [start, length] = chip.block(c.offset);
        EXPECT_EQ(start, c.start) << std::hex << c.offset;
        EXPECT_EQ(length, c.length) << std::hex << c.offset;
    }
    struct Count {
        uint8_t id;
        int last;
    };
    // A 512 KiB chip has seven 64 KiB blocks and four small ones, so its last number is 10, and
    // last - 3 is the 32 KiB block.
    for (Count c : {Count{0xAB, 10}, Count{0x2C, 18}, Count{0x2F, 34}}) {
        FlashChip chip;
        chip.deviceID = c.id;
        EXPECT_TRUE(chip.blockNumber(c.last).has_value());
        EXPECT_FALSE(chip.blockNumber(c.last + 1).has_value());
        auto b = chip.blockNumber(c.last - 3);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->first, chip.size() - 0x10000);
        EXPECT_EQ(b->second, 0x8000u);
    }
}

}  // namespace
