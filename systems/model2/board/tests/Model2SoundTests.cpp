// The SCSP sound board: its ROM windows and sample banking, the 68000 started from the
// program's vectors, and a byte going round the serial line to a program that answers.
#include "systems/model2/board/Model2Sound.hpp"

#include <gtest/gtest.h>

using namespace vantile::model2;

namespace {

struct Board : Model2UART::Host {
    int64_t now = 0;
    int interrupts = 0;
    int64_t uartNow() const override { return now; }
    int64_t uartFrame() const override { return 0; }
    void raiseUARTInterrupt() override { ++interrupts; }
};

std::vector<uint8_t> samples(size_t n) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(i >> 20 ^ i);
    return s;
}

// Answers every MIDI byte with the byte plus one:
//   vectors  SSP 0x7000, PC 0x600010 (the program ROM)
//   start:   move.w 0x100404,d0 ; btst #8,d0 ; bne.s start   (input FIFO empty)
//            addq.b #1,d0 ; move.w d0,0x100406 ; bra.s start
const std::vector<uint8_t> echoProgram = {
    0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0,
    0x30, 0x39, 0x00, 0x10, 0x04, 0x04, 0x08, 0x00, 0x00, 0x08, 0x66, 0xF4, 0x52, 0x00, 0x33, 0xC0,
    0x00, 0x10, 0x04, 0x06, 0x60, 0xEA};

}  // namespace

TEST(Model2Sound, WindowsAndSampleBanks) {
    Model2UART uart;
    Model2Sound big(echoProgram, samples(0xC00000), uart);
    const auto s = samples(0xC00000);
    auto word = [&](size_t at) { return uint16_t(s[at] << 8 | s[at + 1]); };
    EXPECT_EQ(big.soundBusRead16(0x600010), 0x3039);
    EXPECT_EQ(big.soundBusRead16(0x600024), 0x60EA);
    EXPECT_EQ(big.soundBusRead16(0x600026), 0xFFFF);  // past the program's end
    EXPECT_EQ(big.soundBusRead16(0x800002), word(2));
    EXPECT_EQ(big.soundBusRead16(0xA00000), word(0x200000));
    EXPECT_EQ(big.soundBusRead16(0xE00000), word(0x600000));
    EXPECT_FALSE(big.soundBusRead16(0x700000));
    EXPECT_FALSE(big.soundBusRead16(0x400000));
    EXPECT_TRUE(big.soundBusWrite16(0x400000, 0x00, 0x00FF));
    EXPECT_EQ(big.soundBusRead16(0xA00000), word(0x800000));
    EXPECT_EQ(big.soundBusRead16(0xE00000), word(0xA00000));
    EXPECT_EQ(big.soundBusRead16(0xFFFFFE), word(0xBFFFFE));  // the last word of a 12 MiB ROM
    EXPECT_TRUE(big.soundBusWrite16(0x400000, 0x20, 0x00FF));
    EXPECT_EQ(big.bank4(), 0x200000);
    EXPECT_TRUE(big.soundBusWrite16(0x600000, 0x1234, 0xFFFF));  // ROM: dropped
    EXPECT_EQ(big.soundBusRead16(0x600000), 0x0000);
    EXPECT_FALSE(big.soundBusWrite16(0x300000, 0, 0xFFFF));

    Model2UART uart2;
    Model2Sound small(echoProgram, samples(0x800000), uart2);
    EXPECT_TRUE(small.soundBusWrite16(0x400000, 0x00, 0x00FF));
    EXPECT_EQ(small.bank4(), 0x200000);  // nothing to bank
    EXPECT_EQ(small.soundBusRead16(0xE00000 + 0x1FFFFE), word(0x7FFFFE));
}

TEST(Model2Sound, AByteGoesRoundTheSerialLineAndTheAnswerComesBack) {
    Board board;
    Model2UART uart;
    uart.host = &board;
    Model2Sound sound(echoProgram, samples(0x400000), uart);
    EXPECT_EQ(sound.scsp().ramRead16(4), 0x0060);  // the vectors went into sound RAM
    uart.reset();
    uart.writeControl(0x4E);
    uart.writeControl(0x05);
    uart.writeData(0x41);
    // 424 lines of 1,025 cycles, slices of 64 cycles, the sound board after each line.
    for (int64_t line = 0; line < 424 && !(uart.status() & Model2UART::rxReady); ++line) {
        for (int c = 0; c < 1025; c += 64) {
            board.now += std::min(64, 1025 - c);
            uart.service();
        }
        sound.runLine(0, line);
    }
    ASSERT_TRUE(uart.status() & Model2UART::rxReady);
    EXPECT_EQ(uart.readData(), 0x42);
    EXPECT_GE(board.now, 8000);
    EXPECT_GE(sound.scsp().cpuPC(), 0x600010u);
    EXPECT_LT(sound.scsp().cpuPC(), 0x600026u);
}

TEST(Model2Sound, ResetRestoresBanksAndVectorsAndShortProgramsAreFine) {
    Model2UART uart;
    Model2Sound sound(echoProgram, samples(0xC00000), uart);
    sound.soundBusWrite16(0x400000, 0x00, 0x00FF);
    sound.scsp().ramWrite16(4, 0xBEEF);
    sound.reset();
    EXPECT_EQ(sound.bank4(), 0x200000);
    EXPECT_EQ(sound.bank5(), 0x600000);
    EXPECT_EQ(sound.scsp().ramRead16(4), 0x0060);
    EXPECT_EQ(sound.scsp().ramRead16(6), 0x0010);

    Model2UART uart2;
    Model2Sound tiny({0x12, 0x34, 0x56}, {}, uart2);
    EXPECT_EQ(tiny.scsp().ramRead16(0), 0x1234);
    EXPECT_EQ(tiny.soundBusRead16(0x600002), 0xFFFF);  // the word's second byte is missing
    EXPECT_EQ(tiny.soundBusRead16(0x800000), 0xFFFF);
    for (int line = 0; line < 50; ++line) tiny.runLine(0, line);  // runs whatever the vectors say
    EXPECT_TRUE(uart2.deliver);
}

TEST(Model2Sound, TheUARTStopsDeliveringWhenTheBoardGoes) {
    Model2UART uart;
    {
        Model2Sound sound(echoProgram, {}, uart);
        EXPECT_TRUE(uart.deliver);
    }
    EXPECT_FALSE(uart.deliver);
}

// Polling loops of each shape the board takes in bulk, each assembled at 0x600010 with
// the vectors in front (SSP 0x7000):
//   ram    loop: tst.w (0x2000).l ; beq.s loop ; addq.w #1,d1 ; clr.w (0x2000).l ; bra.s loop
//   ramw   the same with 0x2000 as <abs>.w
//   cmp    moveq #0,d0 ; loop: cmp.w (0x2000).l,d0 ; beq.s loop ; then as ram
//   midi   loop: btst #0,0x100404 ; bne.s loop ; move.b 0x100405,d0 ; addq.b #1,d0 ;
//          move.b d0,0x100407 ; bra.s loop
//   timer  timer A at level 1 every 15 samples, its handler adding 1 to 0x2000 (writing
//          the timer again, then SCIRE), the interrupts open, then the ram loop
struct PollCase {
    const char* name;
    std::vector<uint8_t> program;
    bool midi;
};

const PollCase pollCases[] = {
    {"ram",
     {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0xfc, 0x27,
      0x00, 0x4a, 0x79, 0x00, 0x00, 0x20, 0x00, 0x67, 0xf8, 0x52, 0x41, 0x42, 0x79, 0x00, 0x00, 0x20, 0x00, 0x60, 0xee},
     false},
    {"ramw",
     {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46,
      0xfc, 0x27, 0x00, 0x4a, 0x78, 0x20, 0x00, 0x67, 0xfa, 0x52, 0x41, 0x42, 0x78, 0x20, 0x00, 0x60, 0xf2},
     false},
    {"cmp",
     {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0xfc, 0x27, 0x00,
      0x70, 0x00, 0xb0, 0x79, 0x00, 0x00, 0x20, 0x00, 0x67, 0xf8, 0x52, 0x41, 0x42, 0x79, 0x00, 0x00, 0x20, 0x00, 0x60, 0xee},
     false},
    {"midi",
     {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x46, 0xfc, 0x27, 0x00, 0x08, 0x39, 0x00, 0x00, 0x00, 0x10, 0x04, 0x04, 0x66, 0xf6, 0x10, 0x39,
      0x00, 0x10, 0x04, 0x05, 0x52, 0x00, 0x13, 0xc0, 0x00, 0x10, 0x04, 0x07, 0x60, 0xe6},
     true},
    {"timer",
     {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0xfc, 0x27, 0x00,
      0x21, 0xfc, 0x00, 0x60, 0x00, 0x48, 0x00, 0x64, 0x33, 0xfc, 0x00, 0x40, 0x00, 0x10, 0x04, 0x24, 0x33, 0xfc, 0x00, 0x40,
      0x00, 0x10, 0x04, 0x1e, 0x33, 0xfc, 0x00, 0xf0, 0x00, 0x10, 0x04, 0x18, 0x46, 0xfc, 0x20, 0x00, 0x4a, 0x79, 0x00, 0x00,
      0x20, 0x00, 0x67, 0xf8, 0x52, 0x41, 0x42, 0x78, 0x20, 0x00, 0x60, 0xf0, 0x52, 0x78, 0x20, 0x00, 0x33, 0xfc, 0x00, 0xf0,
      0x00, 0x10, 0x04, 0x18, 0x33, 0xfc, 0x00, 0x40, 0x00, 0x10, 0x04, 0x22, 0x4e, 0x73},
     false},
};

// Taken in bulk or stepped pass by pass, each loop gives the same 68000 (cycles
// included), sound RAM, registers and samples after every line, while MIDI bytes or RAM
// words arrive between lines and the timer interrupts inside them.
TEST(Model2Sound, SkippedPollingPassesChangeNothing) {
    for (const PollCase& k : pollCases) {
        Board board;
        Model2UART uf, us;
        uf.host = us.host = &board;
        Model2Sound fast(k.program, {}, uf), slow(k.program, {}, us);
        slow.skipPolling = false;
        for (int line = 0; line < 3000; ++line) {
            if (line % 700 == 350) {  // something for the loop to see
                if (k.midi) {
                    uf.deliver(static_cast<uint8_t>(line));
                    us.deliver(static_cast<uint8_t>(line));
                } else {
                    fast.scsp().ramWrite16(0x2000, 1);
                    slow.scsp().ramWrite16(0x2000, 1);
                }
            }
            fast.runLine(0, line);
            slow.runLine(0, line);
            const auto& x = fast.scsp().cpu;
            const auto& y = slow.scsp().cpu;
            ASSERT_EQ(x.cycles, y.cycles) << k.name << " line " << line;
            ASSERT_EQ(x.pc, y.pc) << k.name << " line " << line;
            ASSERT_EQ(x.sr(), y.sr()) << k.name << " line " << line;
            ASSERT_TRUE(std::equal(std::begin(x.regs), std::end(x.regs), std::begin(y.regs))) << k.name << " line " << line;
            ASSERT_TRUE(fast.scsp().common == slow.scsp().common) << k.name << " line " << line;
            if (line % 10 == 0) ASSERT_TRUE(fast.scsp().ram == slow.scsp().ram) << k.name << " line " << line;
        }
        std::vector<std::pair<float, float>> a, b;
        fast.scsp().takeSamples([&](float l, float r) { a.emplace_back(l, r); });
        slow.scsp().takeSamples([&](float l, float r) { b.emplace_back(l, r); });
        EXPECT_TRUE(a == b) << k.name;
        // Every arrival was seen, and the loop was taken in bulk.
        if (k.midi)
            EXPECT_EQ(fast.scsp().midiOutW, 4) << k.name;
        else if (std::string(k.name) == "timer")
            EXPECT_GT(fast.scsp().cpu.regs[1], 300u) << k.name;
        else
            EXPECT_EQ(fast.scsp().cpu.regs[1], 4u) << k.name;
        EXPECT_GT(fast.pollPassesSkipped, 20000u) << k.name;
        EXPECT_EQ(slow.pollPassesSkipped, 0u) << k.name;
    }
}
