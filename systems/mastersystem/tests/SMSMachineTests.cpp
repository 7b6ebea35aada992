// Mappers, ports, pads and power-on of the console.
#include "systems/mastersystem/SMSMachine.hpp"
#include "systems/mastersystem/tests/SMSTestImages.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantile::sms {
namespace {

std::vector<uint8_t> banked(int banks) {
    // Each 16 KiB bank is filled with its own number (i >> 14), so a read through any slot returns
    // the bank mapped there: offset 0x14005 holds 5.
    std::vector<uint8_t> rom(static_cast<size_t>(banks) * 0x4000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i >> 14);
    return rom;
}

SMSMachine machine(const std::vector<uint8_t>& rom, SMSMapper mapper, bool gameGear = false, bool ggMode = false,
                   bool japanese = false) {
    return SMSMachine(rom, gameGear, ggMode, false, japanese, mapper);
}

TEST(SMSMachine, SixteenKiBImageMirrors) {
    auto rom = banked(1);
    rom[5] = 0x77;
    auto m = machine(rom, SMSMapper::none);
    EXPECT_EQ(m.read(0x0005), 0x77);
    EXPECT_EQ(m.read(0x4005), 0x77);
    EXPECT_EQ(m.read(0x8005), 0x77);
    std::vector<uint8_t> oddImage(48 * 1024, 0x11);
    // The 64 KiB that 48 KiB grow to take their last bank from the first, so 0xC005 repeats 0x0005
    // and 0xFFFF repeats 0x3FFF, which is still 0x11.
    oddImage[0x0005] = 0x22;
    oddImage[0xBFFF] = 0x33;
    auto odd = machine(oddImage, SMSMapper::none);  // 48 KiB repeats its start
    EXPECT_EQ(odd.romSize, 0x10000);
    EXPECT_EQ(odd.rom[0xC005], 0x22);
    EXPECT_EQ(odd.rom[0xBFFF], 0x33);
    EXPECT_EQ(odd.rom[0xFFFF], 0x11);
    auto tiny = machine(std::vector<uint8_t>{1, 2, 3}, SMSMapper::none);  // 3 bytes repeat through the bank
    EXPECT_EQ(tiny.rom[0x3FFF], uint8_t(1 + 0x3FFF % 3));
}

TEST(SMSMachine, SegaMapperBanksAndCartridgeRAM) {
    auto m = machine(banked(8), SMSMapper::sega);
    m.write(0xFFFF, 5);
    m.write(0xFFFE, 3);
    EXPECT_EQ(m.read(0x8000), 5);
    EXPECT_EQ(m.read(0x4000), 3);
    m.write(0xFFFD, 7);
    EXPECT_EQ(m.read(0x0100), 0);  // the first kilobyte never moves
    EXPECT_EQ(m.read(0x0400), 7);
    // Eight banks keep the low three bits: 13 & 7 = 5.
    m.write(0xFFFF, 13);  // masked to the image
    EXPECT_EQ(m.read(0x8000), 5);

    m.write(0xFFFC, 0x08);
    // Mapping the RAM in does not count as use; the first access does, here a read. This check
    // therefore has to come before that read.
    EXPECT_FALSE(m.sramUsed);
    EXPECT_EQ(m.read(0x8000), 0);
    EXPECT_TRUE(m.sramUsed);
    m.write(0x8001, 0xAB);
    // Bit 2 picks the second 16 KiB of cartridge RAM, so the same address 0x8001 now reaches
    // sram[0x4001] and leaves sram[1] alone.
    m.write(0xFFFC, 0x0C);
    m.write(0x8001, 0xCD);
    EXPECT_EQ(m.sram[1], 0xAB);
    EXPECT_EQ(m.sram[0x4001], 0xCD);
    m.write(0xFFFC, 0x00);
    // The slot kept its bank number while the RAM covered it, so the ROM comes back without
    // another write to 0xFFFF.
    EXPECT_EQ(m.read(0x8000), 13 & 7);
}

TEST(SMSMachine, CodemastersBanksAndRAM) {
    auto m = machine(banked(8), SMSMapper::codemasters);
    EXPECT_EQ(m.read(0x8000), 0);  // slot 2 starts at bank 0
    // One write does two things: the low bits choose bank 5 for the middle slot, and bit 7 opens
    // the RAM at 0xA000. The ROM stays readable at 0x8000.
    m.write(0x4000, 0x85);
    EXPECT_EQ(m.read(0x4000), 5);
    EXPECT_TRUE(m.codemastersRAM);
    m.write(0xA010, 0x42);
    EXPECT_EQ(m.sram[0x10], 0x42);
    EXPECT_EQ(m.read(0xA010), 0x42);
    EXPECT_TRUE(m.sramUsed);
    m.write(0x0000, 6);
    EXPECT_EQ(m.read(0x0000), 6);  // no fixed first kilobyte
    m.write(0x8000, 2);
    EXPECT_EQ(m.read(0x8000), 2);
}

TEST(SMSMachine, KoreanSwitchesOnlyAtA000) {
    auto m = machine(banked(8), SMSMapper::korean);
    m.write(0xA001, 4);
    // Slot 2 still has its starting bank 2, so the write one address too high was ignored.
    EXPECT_EQ(m.read(0x8000), 2);
    m.write(0xA000, 4);
    EXPECT_EQ(m.read(0x8000), 4);
    EXPECT_EQ(m.read(0x4000), 1);
}

TEST(SMSMachine, THReadBackByRegion) {
    for (bool japanese : {false, true}) {
        auto m = machine(banked(2), SMSMapper::none, false, false, japanese);
        // The low nibble 5 makes both TH pins outputs, and bits 5 and 7 give their levels: 0xF5
        // drives them high, 0x55 low. Port 0xDD shows them in bits 6 and 7, but a Japanese console
        // reads 0 for both levels.
        m.portWrite(0x3F, 0xF5);
        EXPECT_EQ(m.portRead(0xDD) & 0xC0, japanese ? 0x00 : 0xC0) << japanese;
        m.portWrite(0x3F, 0x55);
        EXPECT_EQ(m.portRead(0xDD) & 0xC0, 0x00) << japanese;
    }
}

TEST(SMSMachine, HCounterLatchesOnRisingTH) {
    auto m = machine(banked(2), SMSMapper::none);
    m.portWrite(0x3F, 0xF5);
    // A marker the test can recognise: it stays until an edge latches a real count.
    m.vdp.hCounterLatch = 0xAA;
    m.portWrite(0x3F, 0xFF);  // outputs at 1 becoming inputs: no edge
    EXPECT_EQ(m.portRead(0x7F), 0xAA);
    m.portWrite(0x3F, 0x55);
    m.internalCycles(150);
    m.portWrite(0x3F, 0xF5);
    int cycle = m.vdp.lineCycle - 1;  // the write happens before the last cycle
    int h = (cycle * 3 + 2) >> 2;
    // The count jumps from 0x93 to 0xE9: cycle 196 gives 590 >> 2 = 147, cycle 197 gives 148, and
    // 148 + 85 = 233.
    EXPECT_EQ(m.vdp.hCounterLatch, h < 148 ? h : (h + 85) & 0xFF);
    EXPECT_NE(m.vdp.hCounterLatch, 0xAA);
}

TEST(SMSMachine, HCounterSequenceSkips94ToE8) {
    auto m = machine(banked(2), SMSMapper::none);
    std::set<int> seen;
    for (int c = 3; c < 228; ++c) {
        // TH must go low again on each pass or the next write makes no rising edge. This write
        // also takes cycles, so the line position is set after it.
        m.portWrite(0x3F, 0x55);
        m.vdp.lineCycle = c - 3;  // the write acts after its first three cycles
        m.portWrite(0x3F, 0xF5);
        seen.insert(m.vdp.hCounterLatch);
    }
    EXPECT_TRUE(seen.count(0x93));
    EXPECT_TRUE(seen.count(0xE9));
    EXPECT_FALSE(seen.count(0x94));
    EXPECT_FALSE(seen.count(0xE8));
}

TEST(SMSMachine, GameGearPortZeroAndControllerDecoding) {
    auto gg = machine(banked(2), SMSMapper::none, true, true);
    // Start is active low in bit 7, so pressing it turns 0xC0 into 0x40.
    EXPECT_EQ(gg.portRead(0x00), 0xC0);
    gg.pad[0] = padStart;
    EXPECT_EQ(gg.portRead(0x00), 0x40);
    gg.pad[0] = padButton1;
    EXPECT_EQ(gg.portRead(0xDC), 0xEF);
    EXPECT_EQ(gg.portRead(0xC0), 0xEF);
    EXPECT_EQ(gg.portRead(0xC2), 0xFF);  // only C0, C1, DC, DD reach the pads
    gg.portWrite(0x3E, 0x04);           // I/O disable is ignored on the Game Gear
    EXPECT_EQ(gg.portRead(0xDC), 0xEF);
    gg.portWrite(0x02, 0x5A);
    EXPECT_EQ(gg.portRead(0x02), 0x5A);

    auto smsMode = machine(banked(2), SMSMapper::none, true, false);
    EXPECT_EQ(smsMode.portRead(0x00), 0xFF);

    auto sms = machine(banked(2), SMSMapper::none);
    sms.pad[0] = padUp;
    sms.pad[1] = padDown | padButton2;
    EXPECT_EQ(sms.portRead(0xDC), 0x7E);  // pad 1 up; pad 2 down on bit 7
    // Pad 2's button 2 pulls bit 3 low, leaving 0x07 in the low nibble.
    EXPECT_EQ(sms.portRead(0xDD) & 0x0F, 0x07);
    sms.consoleButtons = 2;
    EXPECT_EQ(sms.portRead(0xDD) & 0x10, 0);
    sms.portWrite(0x3E, 0x04);
    // With I/O disabled the port reads 0xFF although pad 1's up is still held.
    EXPECT_EQ(sms.portRead(0xDC), 0xFF);
}

TEST(SMSMachine, PowerOnState) {
    auto sms = machine(banked(2), SMSMapper::sega);
    EXPECT_EQ(sms.peek(0xC000), 0xAB);
    EXPECT_EQ(sms.cpu().sp, 0xDFF0);
    EXPECT_EQ(sms.cpu().interruptMode, 1);
    auto gg = machine(banked(2), SMSMapper::sega, true, true);
    EXPECT_EQ(gg.peek(0xC000), 0xA8);
    // Bank 2 exists in this image, yet slot 2 starts at bank 0, unlike the Korean mapper's start
    // at 2.
    EXPECT_EQ(machine(banked(4), SMSMapper::codemasters).slot, (std::array<int, 3>{0, 1, 0}));
}

TEST(SMSMachine, SoundChipHoldsTwoFramesOfClocks) {
    auto m = machine(banked(2), SMSMapper::none);
    int64_t clocks = 2 * m.frameCycles;
    // The late write makes the chip cover nearly both frames before endFrame closes them. At 59736
    // clocks a frame, about 1602 samples must be waiting, none dropped.
    m.psg.write(0x90, clocks - 1000);
    m.psg.endFrame(clocks);
    double expected = double(clocks) * 48000.0 / 3579545.0;
    EXPECT_NEAR(double(m.psg.samplesAvailable()), expected, 2.0);
}

}  // namespace
}  // namespace vantile::sms
