// The serial line to the sound board: modes and sync characters, character timing in
// main-board cycles, the double buffer, receive overrun and the interrupt condition.
#include "systems/model2/board/Model2UART.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile::model2;

namespace {

struct UartBoard : Model2UART::Host {
    int64_t now = 0;
    int interrupts = 0;
    int64_t uartNow() const override { return now; }
    int64_t uartFrame() const override { return 7; }
    void raiseUARTInterrupt() override { ++interrupts; }
};

struct Line {
    UartBoard board;
    Model2UART uart;
    std::vector<std::pair<int64_t, uint8_t>> sent;
    Line() {
        uart.host = &board;
        // Each byte with the cycle its last bit went out.
        uart.deliver = [this](uint8_t b) { sent.push_back({uart.txDone(), b}); };
        uart.reset();
    }
    // The board's slices of at most 64 cycles.
    void runTo(int64_t t) {
        while (board.now < t) {
            board.now = std::min(board.now + 64, t);
            uart.service();
        }
    }
};

}  // namespace

TEST(Model2UART, ResetStatusAndTheUsualModeAndCommand) {
    Line l;
    EXPECT_EQ(l.uart.readStatus(), 0x85);
    l.uart.writeControl(0x4E);
    EXPECT_EQ(l.uart.next(), Model2UART::Next::command);
    EXPECT_EQ(l.uart.frameCycles(), 8000);
    EXPECT_EQ(l.board.interrupts, 0);
    l.uart.writeControl(0x05);
    EXPECT_EQ(l.uart.readStatus(), 0x85);
    EXPECT_EQ(l.board.interrupts, 1);  // transmitter ready with transmit enabled
    l.uart.writeControl(0x40);         // internal reset: the mode byte comes next
    EXPECT_EQ(l.uart.next(), Model2UART::Next::mode);
}

TEST(Model2UART, ModeBytesGiveTheirTimingAndSyncCharacters) {
    struct Case {
        uint8_t mode;
        int64_t bit, frame;
        int syncs;
    };
    const Case cases[] = {
        {0x4E, 800, 8000, 0}, {0x4D, 50, 500, 0},  {0xCF, 3200, 35200, 0}, {0x8E, 800, 8400, 0},
        {0x1E, 800, 8000, 0}, {0x5E, 800, 8800, 0}, {0x00, 50, 250, 2},  {0x80, 50, 250, 1},     {0x1C, 50, 450, 2},
    };
    for (const auto& c : cases) {
        Line l;
        l.uart.writeControl(c.mode);
        EXPECT_EQ(l.uart.bitCycles(), c.bit) << int(c.mode);
        EXPECT_EQ(l.uart.frameCycles(), c.frame) << int(c.mode);
        for (int s = 0; s < c.syncs; ++s) {
            EXPECT_NE(l.uart.next(), Model2UART::Next::command);
            l.uart.writeControl(0x16);  // a sync character, not a command
        }
        EXPECT_EQ(l.uart.next(), Model2UART::Next::command) << int(c.mode);
        EXPECT_EQ(l.uart.command(), 0);
    }
}

TEST(Model2UART, BytesBackToBackGoOutACharacterApart) {
    Line l;
    l.uart.writeControl(0x4E);
    l.uart.writeControl(0x05);
    l.uart.writeData(0x90);
    EXPECT_EQ(l.uart.status() & Model2UART::txReady, 1);  // moved straight into the shifter
    EXPECT_EQ(l.uart.status() & Model2UART::txEmpty, 0);
    l.board.now = 10;
    l.uart.writeData(0x3C);
    EXPECT_EQ(l.uart.status() & Model2UART::txReady, 0);  // waiting in the holding register
    l.runTo(30000);
    ASSERT_EQ(l.sent.size(), 2u);
    EXPECT_EQ(l.sent[0], (std::pair<int64_t, uint8_t>{8000, 0x90}));
    EXPECT_EQ(l.sent[1], (std::pair<int64_t, uint8_t>{16000, 0x3C}));
    EXPECT_EQ(l.uart.readStatus(), 0x85);

    // Noticed late, a second character still starts when the first ended.
    Line late;
    late.uart.writeControl(0x4E);
    late.uart.writeControl(0x05);
    late.uart.writeData(1);
    late.uart.writeData(2);
    late.board.now = 20000;
    late.uart.service();
    ASSERT_EQ(late.sent.size(), 2u);
    EXPECT_EQ(late.uart.txDone(), 16000);
}

TEST(Model2UART, AByteWaitsForTheTransmitterAndTheIdleClockStartsIt) {
    Line l;
    l.uart.writeControl(0x4E);
    l.uart.writeControl(0x04);  // receive only
    l.uart.writeData(0x77);
    l.runTo(20000);
    EXPECT_TRUE(l.sent.empty());
    l.uart.writeControl(0x05);
    EXPECT_EQ(l.uart.txDone(), 20000 + 8000);
    l.runTo(30000);
    ASSERT_EQ(l.sent.size(), 1u);
    EXPECT_EQ(l.sent[0].second, 0x77);
}

TEST(Model2UART, ReceiveOverrunAndLostBytes) {
    Line l;
    l.uart.writeControl(0x4E);
    l.uart.receiveFromSound(0x11);  // receiver off: lost
    EXPECT_EQ(l.uart.status() & Model2UART::rxReady, 0);
    l.uart.writeControl(0x04);
    const int before = l.board.interrupts;
    l.uart.receiveFromSound(0x22);
    EXPECT_EQ(l.board.interrupts, before + 1);
    EXPECT_EQ(l.uart.status() & 0x12, 0x02);
    l.uart.receiveFromSound(0x33);
    EXPECT_EQ(l.uart.status() & 0x12, 0x12);
    EXPECT_EQ(l.uart.readData(), 0x33);
    EXPECT_EQ(l.uart.status() & 0x12, 0x10);
    l.uart.writeControl(0x14);  // error reset
    EXPECT_EQ(l.uart.status() & 0x38, 0);
}

TEST(Model2UART, LogLinesUnderTheSwitch) {
    Line l;
    Model2UART::diagnostics().log = true;
    testing::internal::CaptureStdout();
    l.uart.writeControl(0x4E);
    l.uart.writeControl(0x05);
    l.uart.writeData(0xAB);
    l.runTo(8000);
    l.uart.receiveFromSound(0xCD);
    l.uart.writeControl(0x01);
    l.uart.receiveFromSound(0xEF);
    const std::string out = testing::internal::GetCapturedStdout();
    Model2UART::diagnostics().log = false;
    EXPECT_EQ(out,
              "UART control 4E frame 7\nUART control 05 frame 7\nUART data AB frame 7\nUART -> SCSP AB frame 7\n"
              "SCSP -> UART CD frame 7\nUART control 01 frame 7\nSCSP -> UART EF frame 7 (lost)\n");
}

// The board's step with its cycle count returns early while no edge is due: over bytes
// written at odd times, back to back and with gaps, it sends, raises and ticks exactly as
// the full step on every slice.
TEST(Model2UART, TheBoardsStepMatchesTheFullStep) {
    Line full, quick;
    for (Line* l : {&full, &quick}) {
        l->uart.writeControl(0x4E);
        l->uart.writeControl(0x05);
    }
    const std::vector<std::pair<int64_t, uint8_t>> writes = {
        {100, 0x41}, {130, 0x42}, {9000, 0x43}, {9001, 0x44}, {40000, 0x45}, {40050, 0x46}, {40100, 0x47}};
    size_t next = 0;
    for (int64_t t = 0; t < 80000;) {
        t += 1 + (t / 7) % 64;  // slices of varying length
        for (Line* l : {&full, &quick}) l->board.now = t;
        full.uart.service();
        quick.uart.service(t);
        while (next < writes.size() && writes[next].first <= t) {
            for (Line* l : {&full, &quick}) l->uart.writeData(writes[next].second);
            ++next;
        }
        ASSERT_EQ(full.uart.readStatus(), quick.uart.readStatus()) << t;
        ASSERT_EQ(full.uart.nextTick(), quick.uart.nextTick()) << t;
        ASSERT_EQ(full.board.interrupts, quick.board.interrupts) << t;
    }
    EXPECT_EQ(full.sent, quick.sent);
    EXPECT_FALSE(full.sent.empty());
}
