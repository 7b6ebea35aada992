// The small chips of the CD32 and CDTV on their own: the 24C08 EEPROM's I2C state
// machine, the TPI 6525's ports and interrupt latch, and the CD audio player's stepping.
#include "systems/amiga/cd/CDAudioPlayer.hpp"
#include "systems/amiga/cd/EEPROM24C08.hpp"
#include "systems/amiga/cd/TPI6525.hpp"
#include "systems/amiga/tests/AmigaDiscFixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantile::amiga {
namespace {

// An I2C master bit-banging the two lines, reading the data line as wired-AND.
struct I2CMaster {
    EEPROM24C08& chip;
    bool line() const { return chip.masterSDA && !chip.pullsDown; }
    void start() {
        chip.set(true, true);
        chip.set(true, false);
        chip.set(false, false);
    }
    void stop() {
        chip.set(false, false);
        chip.set(true, false);
        chip.set(true, true);
    }
    bool writeByte(int b) {
        for (int i = 7; i >= 0; --i) {
            bool bit = (b >> i) & 1;
            chip.set(false, bit);
            chip.set(true, bit);
            chip.set(false, bit);
        }
        chip.set(false, true);
        chip.set(true, true);
        bool ack = !line();
        chip.set(false, true);
        return ack;
    }
    int readByte(bool acknowledge) {
        int v = 0;
        for (int i = 0; i < 8; ++i) {
            chip.set(false, true);
            chip.set(true, true);
            v = v << 1 | (line() ? 1 : 0);
            chip.set(false, true);
        }
        chip.set(false, !acknowledge);
        chip.set(true, !acknowledge);
        chip.set(false, !acknowledge);
        chip.set(false, true);
        return v;
    }
    std::vector<int> randomRead(int control, int address, int count) {
        start();
        writeByte(control & ~1);
        writeByte(address);
        start();
        writeByte(control | 1);
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(readByte(i + 1 < count));
        stop();
        return out;
    }
};

TEST(AmigaEEPROM24C08, FreshChipReadsFFAndRandomReadStartsAtTheAddress) {
    EEPROM24C08 chip;
    I2CMaster m{chip};
    EXPECT_EQ(m.randomRead(0xA0, 0x10, 3), (std::vector<int>{0xFF, 0xFF, 0xFF}));
    chip.data[0x10] = 0x12;
    chip.data[0x11] = 0x80;
    chip.data[0x12] = 0x01;
    EXPECT_EQ(m.randomRead(0xA0, 0x10, 3), (std::vector<int>{0x12, 0x80, 0x01}));
    // The last byte was not acknowledged: the chip lets go of the line and idles.
    EXPECT_FALSE(chip.pullsDown);
    EXPECT_EQ(chip.mode, EEPROM24C08::Mode::idle);
}

TEST(AmigaEEPROM24C08, BlockSelectPageWrapAndBlockWrap) {
    EEPROM24C08 chip;
    I2CMaster m{chip};
    m.start();
    EXPECT_TRUE(m.writeByte(0xA6));  // block 3
    EXPECT_TRUE(m.writeByte(0x05));
    EXPECT_TRUE(m.writeByte(0x42));
    m.stop();
    EXPECT_EQ(chip.data[0x305], 0x42);

    // 20 bytes from 0x0E wrap inside the page 0x00-0x0F.
    m.start();
    m.writeByte(0xA0);
    m.writeByte(0x0E);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(m.writeByte(i));
    m.stop();
    EXPECT_EQ(chip.data[0x0E], 16);
    EXPECT_EQ(chip.data[0x0F], 17);
    EXPECT_EQ(chip.data[0x00], 18);
    EXPECT_EQ(chip.data[0x01], 19);
    EXPECT_EQ(chip.data[0x02], 4);
    EXPECT_EQ(chip.data[0x0D], 15);
    EXPECT_EQ(chip.data[0x10], 0xFF);

    // Sequential reading past 0xFF goes on at 0x00 of the same block.
    chip.data[0x1FF] = 0x5A;
    chip.data[0x100] = 0xA5;
    EXPECT_EQ(m.randomRead(0xA2, 0xFF, 2), (std::vector<int>{0x5A, 0xA5}));
}

TEST(AmigaEEPROM24C08, ForeignControlByteIsNotAcknowledgedAndClocksAreIgnored) {
    EEPROM24C08 chip;
    I2CMaster m{chip};
    m.start();
    EXPECT_FALSE(m.writeByte(0xB0));
    EXPECT_EQ(chip.mode, EEPROM24C08::Mode::idle);
    EXPECT_FALSE(m.writeByte(0x00));
    EXPECT_FALSE(m.writeByte(0x55));
    m.stop();
    for (uint8_t b : chip.data) ASSERT_EQ(b, 0xFF);
}

TEST(AmigaTPI6525, ModeZeroIgnoresInputsAndReadsPins) {
    TPI6525 tpi;
    int calls = 0;
    tpi.onIRQ = [&](bool) { ++calls; };
    tpi.input(2, false);
    EXPECT_EQ(tpi.read(2), 0xFF);
    EXPECT_EQ(tpi.air, 0);
    EXPECT_EQ(calls, 0);
    tpi.write(3, 0x0F);
    tpi.write(0, 0x05);
    tpi.inA = 0xA0;
    EXPECT_EQ(tpi.read(0), 0xA5);
}

TEST(AmigaTPI6525, LatchPriorityAndOneInterruptCall) {
    TPI6525 tpi;
    std::vector<bool> calls;
    tpi.onIRQ = [&](bool on) { calls.push_back(on); };
    tpi.write(6, 0x03);  // interrupt mode, priority
    tpi.write(5, 0x1F);
    tpi.input(2, true);
    tpi.input(2, false);
    EXPECT_EQ(tpi.air, 0x04);
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    tpi.input(1, true);
    tpi.input(1, false);
    EXPECT_EQ(tpi.air, 0x06);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(tpi.read(2) & 0x20, 0);  // the output is asserted (low)
    EXPECT_EQ(tpi.read(7), 0x04);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(tpi.read(7), 0x02);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(tpi.read(2) & 0x20, 0x20);
    // Without priority the whole latch is read and cleared at once.
    tpi.write(6, 0x01);
    tpi.input(0, true);
    tpi.input(0, false);
    tpi.input(2, true);
    tpi.input(2, false);
    EXPECT_EQ(tpi.read(7), 0x05);
    EXPECT_EQ(tpi.air, 0);
}

TEST(AmigaTPI6525, EdgeSelectionMaskAndLevelReset) {
    TPI6525 tpi;
    tpi.write(6, 0x09);  // mode 1, input 4 on rising edges
    tpi.write(5, 0x10);
    tpi.input(4, true);
    EXPECT_EQ(tpi.air, 0x10);
    tpi.read(7);
    tpi.input(4, false);
    EXPECT_EQ(tpi.air, 0);

    // A masked edge is lost for good.
    tpi.input(3, true);
    tpi.input(3, false);
    tpi.write(5, 0x18);
    EXPECT_EQ(tpi.air, 0);

    // A 0 written to port C puts the remembered levels back to idle.
    tpi.write(2, 0x00);
    EXPECT_TRUE(tpi.irqLevel[0]);
    EXPECT_TRUE(tpi.irqLevel[3]);
    EXPECT_FALSE(tpi.irqLevel[4]);
    // CA and CB follow the control register in mode 1.
    tpi.write(6, 0xF1);
    EXPECT_TRUE(tpi.caLevel);
    EXPECT_TRUE(tpi.cbLevel);
    EXPECT_EQ(tpi.read(2) & 0xC0, 0xC0);
}

TEST(AmigaTPI6525, PortBCallbackGetsPinLevels) {
    TPI6525 tpi;
    std::vector<uint8_t> seen;
    tpi.onPortB = [&](uint8_t pins) { seen.push_back(pins); };
    tpi.write(1, 0x01);
    tpi.write(4, 0x03);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0xFF, 0xFD}));
    tpi.reset();
    EXPECT_EQ(tpi.cr, 0);
    EXPECT_TRUE(bool(tpi.onPortB));
}

TEST(AmigaCDAudioPlayer, FrameDecodingIsLittleEndianSigned) {
    uint8_t sector[2352] = {};
    sector[4 * 3 + 0] = 0x34;
    sector[4 * 3 + 1] = 0x12;
    sector[4 * 3 + 2] = 0xCC;
    sector[4 * 3 + 3] = 0xFF;
    EXPECT_EQ(CDAudioPlayer::frameAt(sector, 3.7), (std::pair<int, int>{0x1234, -52}));
}

TEST(AmigaCDAudioPlayer, TwoSectorsAtTheCDRateThenEndOnce) {
    CDAudioPlayer player(testing::openTestDisc());
    int ends = 0;
    player.onEnd = [&] { ++ends; };
    player.play(100, 102);
    int samples = 0;
    while (player.sample(44100)) {
        ++samples;
        if (samples == 1175) {
            EXPECT_EQ(ends, 0);
        }
    }
    EXPECT_EQ(samples, 1176);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(player.ended);
    EXPECT_FALSE(player.active);
}

TEST(AmigaCDAudioPlayer, RateRatioPauseAndLeadOut) {
    auto disc = testing::openTestDisc();
    CDAudioPlayer player(disc);
    player.play(int(disc->leadOut()) - 2, int(disc->leadOut()) + 50);
    int samples = 0;
    for (int i = 0; i < 200; ++i, ++samples) ASSERT_TRUE(player.sample(48000)) << i;
    player.paused = true;
    double phase = player.phase;
    int lba = player.lba;
    EXPECT_FALSE(player.sample(48000));
    EXPECT_EQ(player.phase, phase);
    EXPECT_EQ(player.lba, lba);
    player.paused = false;
    while (player.sample(48000)) ++samples;
    // Two sectors at 48 kHz are 1,280 output samples; the play stops at the lead-out.
    EXPECT_NEAR(samples, 1280, 1);
    EXPECT_EQ(player.lba, disc->leadOut());
}

}  // namespace
}  // namespace vantile::amiga
