// The first-generation I/O board: its registers, converter, gun FPGA, CTC and SIO as the
// Z80 sees them, the i960's masked access to the dual-port RAM, and the project's stand-in
// firmware running on both kinds.
#include "systems/model2/board/Model2IOBoard.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vantile::model2;
using Kind = Model2IOBoard::Kind;

namespace {

// JR $: the Z80 waits in place, so tests can drive the bus themselves.
std::vector<uint8_t> idleFirmware() { return {0x18, 0xFE}; }

std::vector<uint8_t> standInFirmware(Kind kind) {
    const char* path = kind == Kind::model1io ? VANTILE_MODEL2_IO_PROGRAMS "/iofirmware1.bin"
                                              : VANTILE_MODEL2_IO_PROGRAMS "/iofirmware2.bin";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void dualPort(Model2IOBoard& b, uint8_t command, uint8_t data) {
    b.write(0x800A, data);
    b.write(0x8009, command);
}

}  // namespace

TEST(Model2IOBoard, MemoryMapsOfBothKinds) {
    std::vector<uint8_t> rom(0x5000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
    Model2IOBoard one(Kind::model1io, rom), two(Kind::model1io2, rom);
    // model1io: RAM at 0x4000; the gun board keeps its firmware there and RAM at 0xE000.
    one.write(0x4010, 0x12);
    EXPECT_EQ(one.read(0x4010), 0x12);
    EXPECT_EQ(one.read(0x6000), 0xFF);
    EXPECT_EQ(one.read(0xE000), 0xFF);
    EXPECT_EQ(two.read(0x4010), rom[0x4010]);
    two.write(0x4010, 0x34);
    EXPECT_EQ(two.read(0x4010), rom[0x4010]);  // firmware ignores writes
    EXPECT_EQ(two.read(0x6000), 0xFF);          // past the firmware's end
    two.write(0xFFFF, 0x56);
    EXPECT_EQ(two.read(0xFFFF), 0x56);
    EXPECT_EQ(two.read(0x8080), 0xFF);
    EXPECT_EQ(two.read(0x8040), 0xFF);  // EEPROM ready
    EXPECT_EQ(one.read(0x8040), 0xFF);
    EXPECT_EQ(one.read(0x800D), 8);
    EXPECT_EQ(one.read(0x8009), 0xFF);
    EXPECT_EQ(one.portRead(0x10), 0xFF);  // no CTC on model1io
    one.reset();
    EXPECT_EQ(one.read(0x4010), 0);  // work RAM cleared by reset
}

TEST(Model2IOBoard, PortsReadInputsOrLatches) {
    struct Case {
        Kind kind;
        int reg;
        int input;  // index into inputs, or -1
    };
    for (const Case c : {Case{Kind::model1io, 1, 0}, Case{Kind::model1io, 3, 2}, Case{Kind::model1io, 0, -1},
                         Case{Kind::model1io2, 0, 0}, Case{Kind::model1io2, 2, 2}, Case{Kind::model1io2, 3, -1}}) {
        SCOPED_TRACE(c.reg);
        Model2IOBoard b(c.kind, idleFirmware());
        b.inputs = {0x11, 0x22, 0x33};
        const uint16_t reg = static_cast<uint16_t>(0x8000 + c.reg);
        b.write(reg, 0x5A);
        EXPECT_EQ(b.read(reg), 0x5A);  // an output port reads its latch
        b.write(0x8008, static_cast<uint8_t>(1 << c.reg));
        EXPECT_EQ(b.read(0x8008), 1 << c.reg);
        EXPECT_EQ(b.read(reg), c.input < 0 ? 0xFF : b.inputs[static_cast<size_t>(c.input)]);
    }
    // The second input bank is not fitted: selecting it reads idle.
    Model2IOBoard b(Kind::model1io, idleFirmware());
    b.inputs = {0x11, 0x22, 0x33};
    b.write(0x8008, 0x02);
    b.write(0x8000, 0x01);
    EXPECT_TRUE(b.secondary());
    EXPECT_EQ(b.read(0x8001), 0xFF);
}

TEST(Model2IOBoard, DualPortCommandsAndTheMaskedI960Write) {
    Model2IOBoard b(Kind::model1io, idleFirmware());
    dualPort(b, 0x01, 0x07);
    dualPort(b, 0x00, 0xFF);
    dualPort(b, 0x07, 0x5A);
    EXPECT_EQ(b.dpram()[0x7FF], 0x5A);
    EXPECT_EQ(b.read(0x800C), 0x5A);
    EXPECT_EQ(b.read(0x800B), 0x07);
    EXPECT_EQ(b.read(0x800A), 0x5A);
    dualPort(b, 0x75, 0x66);
    EXPECT_EQ(b.dpram()[5], 0x66);
    dualPort(b, 0x42, 0x99);  // only remembered
    EXPECT_EQ(b.read(0x800B), 0x42);

    b.dpram().fill(0);
    b.write32(4, 0xAABBCCDD, 0x00FF0000);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(b.dpram()[i], i == 3 ? 0xBB : 0) << i;
    b.write32(4, 0x00110022, 0xFFFFFFFF);
    EXPECT_EQ(b.read32(4), 0x00110022u);
    b.write32(0xFFC, 0x00330044, 0x000000FF);  // the window wraps at 2 KiB
    EXPECT_EQ(b.dpram()[0x7FE], 0x44);
}

TEST(Model2IOBoard, ConverterShiftsEachChannelOutMostSignificantFirst) {
    for (Kind kind : {Kind::model1io, Kind::model1io2}) {
        Model2IOBoard b(kind, idleFirmware());
        b.analog = {0x80, 0xA5, 0x3C, 0xFF};
        const uint16_t base = kind == Kind::model1io ? 0xC000 : 0x8200;
        b.write(static_cast<uint16_t>(base + 1), 0x02);
        int got = 0;
        for (int i = 0; i < 8; ++i) {
            const uint8_t v = b.read(base);
            EXPECT_EQ(v | 1, 0xFF);
            got = got << 1 | (v & 1);
        }
        EXPECT_EQ(got, 0xA5);
        EXPECT_EQ(b.read(base), 0xFE);  // the ninth read has shifted in zeros
    }
}

TEST(Model2IOBoard, GunFPGAWarmsUpThenReportsPositions) {
    Model2IOBoard b(Kind::model1io2, idleFirmware());
    for (int i = 0; i < Model2IOBoard::fpgaWarmUp - 1; ++i) b.write(0x8105, 0);
    EXPECT_EQ(b.read(0x8108), 0x80);  // still loading its configuration
    EXPECT_EQ(b.read(0x8100), 0x80);
    b.write(0x810F, 0);
    EXPECT_EQ(b.read(0x8108), 0xFC);  // initial guns are both on screen
    EXPECT_EQ(b.read(0x8103), 380 >> 8);
    EXPECT_EQ(b.read(0x8102), 380 & 0xFF);
    EXPECT_EQ(b.read(0x8109), 0xFF);

    struct Case {
        int axis;
        int value;
        uint8_t reg8;
    };
    // Range 36..425: margin 19, so on screen strictly between 55 and 406.
    for (const Case c : {Case{0, 36, 0xFD}, Case{0, 55, 0xFD}, Case{0, 56, 0xFC}, Case{0, 405, 0xFC},
                         Case{0, 406, 0xFD}, Case{3, 128, 0xFE}, Case{3, 600, 0xFC}}) {
        SCOPED_TRACE(c.value);
        b.guns = {230, 380, 232, 377};
        b.guns[static_cast<size_t>(c.axis)] = static_cast<uint16_t>(c.value);
        EXPECT_EQ(b.read(0x8108), c.reg8);
    }
    b.reset();
    EXPECT_EQ(b.fpgaCounter(), 0);
    EXPECT_EQ(b.read(0x8108), 0x80);
}

TEST(Model2IOBoard, CTCChannelZeroInterruptsEvery4096Cycles) {
    Model2IOBoard b(Kind::model1io2, idleFirmware());
    auto& cpu = b.cpu();
    b.portWrite(0x10, 0xE8);  // vector base (bit 0 clear on channel 0)
    EXPECT_EQ(b.ctcVector(), 0xE8);
    b.portWrite(0x10, 0x85);
    b.portWrite(0x10, 0x00);  // time constant 256 with prescale 16
    const uint64_t start = cpu.tStates;
    EXPECT_EQ(b.ctc()[0].next, start + 4096);
    EXPECT_EQ(b.portRead(0x10), 1);  // (4096 >> 4) + 1 = 257, low byte
    cpu.tStates = start + 4095;
    b.ctcUpdate();
    EXPECT_FALSE(cpu.irqLine);
    EXPECT_EQ(b.portRead(0x10), 1);
    cpu.tStates = start + 4096;
    b.ctcUpdate();
    EXPECT_TRUE(cpu.irqLine);
    EXPECT_EQ(b.interruptAcknowledge(), 0xE8);
    EXPECT_FALSE(cpu.irqLine);
    // Three periods late: one interrupt, and the next zero on the period grid.
    cpu.tStates = start + 4096 * 4 + 10;
    b.ctcUpdate();
    EXPECT_EQ(b.ctc()[0].next, start + 4096 * 5);
    EXPECT_EQ(b.interruptAcknowledge(), 0xE8);
    EXPECT_EQ(b.interruptAcknowledge(), 0xFF);

    // A software reset stops the channel and keeps its count.
    b.portWrite(0x10, 0x03);
    EXPECT_EQ(b.ctc()[0].next, 0u);
    const uint8_t kept = b.portRead(0x10);
    cpu.tStates += 100000;
    b.ctcUpdate();
    EXPECT_EQ(b.portRead(0x10), kept);
    EXPECT_FALSE(cpu.irqLine);
    // Counter mode never counts: no external clock is fitted.
    b.portWrite(0x11, 0xC5);
    b.portWrite(0x11, 0x10);
    EXPECT_EQ(b.ctc()[1].next, 0u);
    EXPECT_EQ(b.portRead(0x11), 0x10);
    // Prescale 256 with a trigger-edge start: one cycle later, counts in 256s.
    b.portWrite(0x12, 0xAD);
    b.portWrite(0x12, 0x02);
    EXPECT_EQ(b.ctc()[2].next, cpu.tStates + 512 + 1);
    EXPECT_EQ(b.portRead(0x12), 3);
}

TEST(Model2IOBoard, AcknowledgeServesTheLowestPendingChannel) {
    Model2IOBoard b(Kind::model1io2, idleFirmware());
    auto& cpu = b.cpu();
    b.portWrite(0x10, 0x40);
    for (uint16_t port : {uint16_t{0x11}, uint16_t{0x12}}) {
        b.portWrite(port, 0x85);
        b.portWrite(port, 0x01);
    }
    cpu.tStates += 16;
    b.ctcUpdate();
    EXPECT_TRUE(b.ctc()[1].pending && b.ctc()[2].pending);
    EXPECT_EQ(b.interruptAcknowledge(), 0x42);
    EXPECT_TRUE(cpu.irqLine);
    EXPECT_EQ(b.interruptAcknowledge(), 0x44);
    EXPECT_FALSE(cpu.irqLine);
    // A control word without the interrupt bit withdraws a pending request.
    cpu.tStates += 16;
    b.ctcUpdate();
    b.portWrite(0x11, 0x05);
    b.portWrite(0x11, 0x01);
    EXPECT_FALSE(b.ctc()[1].pending);
    EXPECT_TRUE(cpu.irqLine);  // channel 2 still waits
    b.portWrite(0x12, 0x01);
    EXPECT_FALSE(cpu.irqLine);
}

TEST(Model2IOBoard, SIOAnswersIdle) {
    Model2IOBoard b(Kind::model1io2, idleFirmware());
    EXPECT_EQ(b.portRead(0x19), 0x2C);
    b.portWrite(0x1B, 1);
    EXPECT_EQ(b.portRead(0x1B), 0x01);
    EXPECT_EQ(b.portRead(0x1B), 0x2C);  // the pointer returned to 0
    b.portWrite(0x19, 5);
    b.portWrite(0x19, 0xEA);  // register 5's value, dropped
    EXPECT_EQ(b.portRead(0x19), 0x2C);
    b.portWrite(0x19, 3);
    EXPECT_EQ(b.portRead(0x19), 0);
    EXPECT_EQ(b.portRead(0x18), 0);
    EXPECT_EQ(b.portRead(0x20), 0xFF);
}

// The stand-in firmware, run as the board runs it, copies the cabinet into the dual-port
// RAM and answers EEPROM reads and writes through its mailbox.
TEST(Model2IOBoard, StandInFirmwareServesTheI960OnBothKinds) {
    for (Kind kind : {Kind::model1io, Kind::model1io2}) {
        SCOPED_TRACE(kind == Kind::model1io ? "model1io" : "model1io2");
        auto firmware = standInFirmware(kind);
        ASSERT_GT(firmware.size(), 100u);
        Model2IOBoard b(kind, firmware);
        b.inputs = {0xFE, 0xDC, 0xBA};
        b.analog = {0x80, 0x12, 0x34, 0xFF};
        uint64_t mainCycles = 0;
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                mainCycles += 424 * 1025;
                b.runTo(mainCycles);
            }
        };
        frames(2);
        const auto& dp = b.dpram();
        EXPECT_EQ(dp[0], 0xFE);
        EXPECT_EQ(dp[1], 0xDC);
        EXPECT_EQ(dp[2], 0xBA);
        for (size_t ch = 0; ch < 4; ++ch) EXPECT_EQ(dp[3 + ch], b.analog[ch]) << ch;
        const uint8_t passes = dp[7];
        frames(1);
        EXPECT_NE(dp[7], passes);
        if (kind == Kind::model1io2) {
            // 4,096-cycle CTC ticks at 9.8304 MHz: about 40 in a frame of 17.4 ms.
            const uint8_t ticks = dp[0x10];
            frames(1);
            const int perFrame = static_cast<uint8_t>(dp[0x10] - ticks);
            EXPECT_NEAR(perFrame, 9'830'400.0 * 424 * 1025 / 25'000'000 / 4096, 2);
            EXPECT_EQ(dp[0x11 + 2], 380 & 0xFF);
            EXPECT_EQ(dp[0x11 + 3], 380 >> 8);
            EXPECT_EQ(dp[0x11 + 8], 0xFC);
            b.guns[0] = 36;
            frames(1);
            EXPECT_EQ(dp[0x11 + 8], 0xFD);
        }
        // EEPROM write of word 5, then a read back through the mailbox.
        auto mailbox = [&](uint8_t cmd, uint8_t word, uint16_t value) {
            const uint8_t done = dp[0x104];
            b.write32(0x204, uint32_t{static_cast<uint8_t>(value >> 8)} | uint32_t{static_cast<uint8_t>(value)} << 16,
                      0x00FF00FF);
            b.write32(0x200, uint32_t{cmd} | uint32_t{word} << 16, 0x00FF00FF);
            frames(1);
            EXPECT_EQ(dp[0x100], 0);
            EXPECT_EQ(static_cast<uint8_t>(dp[0x104] - done), 1);
        };
        mailbox(2, 5, 0xBEEF);
        EXPECT_EQ(b.eeprom().word(5), 0xBEEF);
        std::vector<uint8_t> image(128, 0);
        image[2 * 9] = 0x12;
        image[2 * 9 + 1] = 0x34;
        b.eeprom().setContents(image);
        mailbox(1, 9, 0);
        EXPECT_EQ(dp[0x102], 0x12);
        EXPECT_EQ(dp[0x103], 0x34);
    }
}
