/*
 * Feeds register writes and reads to a VIA6522 at explicit times and checks its timers, ports,
 * control lines, interrupts, shift register and saved state. Times count half cycles, so timer 1
 * loaded with n is due 2n + 6 after its start. Timeouts need runTo, which steps through the due
 * times and calls the matching handlers, while attach records in a Log what the chip reports.
 */
#include "systems/vectrex/VIA6522.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile;
using namespace vantile::vectrex;

namespace {

struct Log {
    std::vector<uint8_t> portB;
    std::vector<std::pair<char, bool>> lines;  // 'a' CA2, 'b' CB2, 'i' IRQ
    int readA = 0, readB = 0;
};

// The callbacks keep a reference to log, so it must live as long as via is driven.
void attach(VIA6522& via, Log& log) {
    via.portBChanged = [&log](uint8_t v) { log.portB.push_back(v); };
    via.ca2Changed = [&log](bool v) { log.lines.push_back({'a', v}); };
    via.cb2Changed = [&log](bool v) { log.lines.push_back({'b', v}); };
    via.irqChanged = [&log](bool v) { log.lines.push_back({'i', v}); };
    via.readPortA = [&log] { ++log.readA; return uint8_t{0x5A}; };
    via.readPortB = [&log] { ++log.readB; return uint8_t{0xA5}; };
}

// Runs every event due before `until`, as the machine's loop does.
void runTo(VIA6522& via, int64_t until) {
    // One event per pass, earliest first, with the clock set to its due time before the handler
    // runs. An event due exactly at until stays waiting, so a timeout at 1038 needs 1039. Each
    // handler must move or clear its own due time, or the loop would never end.
    for (;;) {
        const int64_t e = std::min(std::min(via.t1At, via.t2At), std::min(via.shiftAt, via.shiftIRQAt));
        if (e >= until) return;
        via.time = e;
        if (via.t1At == e) via.timer1Timeout();
        else if (via.t2At == e) via.timer2Timeout();
        else if (via.shiftAt == e) via.shiftClock();
        else via.shiftInterrupt();
    }
}

}  // namespace

TEST(VIA6522, Timer1CountsTheLatchDownAndTimesOutThreeCyclesPastZero) {
    VIA6522 via;
    via.write(4, 0x10, 1000);
    via.write(5, 0x00, 1000);
    EXPECT_EQ(via.t1At, 1038);
    struct Case { int64_t at; uint8_t low; };
    // One count lasts two time units: at 1032, 32 units after the start, 16 counts have gone and
    // the low byte is 0.
    for (auto c : {Case{1000, 0x10}, Case{1002, 0x0F}, Case{1032, 0x00}, Case{1034, 0xFF}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(via.read(4, c.at), c.low);
    }
    runTo(via, 1039);
    EXPECT_EQ(via.ifr & 0x40, 0x40);
    // One shot: 0xFFFF at the timeout, then one less per cycle, no second timeout.
    EXPECT_EQ(via.read(5, 1038), 0xFF);
    EXPECT_EQ(via.read(4, 1038), 0xFF);
    EXPECT_EQ(via.read(4, 1042), 0xFD);
    EXPECT_EQ(via.t1At, VIA6522::none);
}

TEST(VIA6522, PB7FollowsTimer1AndFreeRunReArmsFromTheCount) {
    VIA6522 via;
    Log log;
    attach(via, log);
    via.write(2, 0xFF, 0);
    via.write(11, 0x80, 0);  // PB7 from timer 1, one shot
    log.portB.clear();
    via.write(4, 0x08, 10);
    via.write(5, 0x00, 10);
    ASSERT_EQ(log.portB.size(), 1u);
    EXPECT_EQ(log.portB[0] & 0x80, 0);
    runTo(via, 10 + 2 * 8 + 7);
    ASSERT_EQ(log.portB.size(), 2u);
    EXPECT_EQ(log.portB[1] & 0x80, 0x80);
    // ACR free-run while idle: armed from the free count.
    const uint16_t count = via.timer1Count();
    via.write(11, 0xC0, via.time);
    EXPECT_EQ(via.t1At, via.time + 2 * count + 6);
    EXPECT_TRUE(via.t1Active);
}

TEST(VIA6522, PortReadsCallThePinsOnlyForInputBits) {
    VIA6522 via;
    Log log;
    attach(via, log);
    via.write(2, 0xFF, 0);
    via.write(0, 0x12, 0);
    EXPECT_EQ(via.read(0, 0), 0x12);
    EXPECT_EQ(log.readB, 0);
    via.write(3, 0xFF, 0);
    via.write(1, 0x34, 0);
    EXPECT_EQ(via.read(1, 0), 0x34);
    // Port A calls its pins even with every bit an output, though the value returned is the
    // written one; port B above did not.
    EXPECT_EQ(log.readA, 1);
    via.write(2, 0x0F, 0);
    EXPECT_EQ(via.read(0, 0), 0xA2);  // low nibble ours, high from the pins
    EXPECT_EQ(log.readB, 1);
}

TEST(VIA6522, PCRDrivesCA2AndCB2OnlyOnChange) {
    VIA6522 via;
    Log log;
    attach(via, log);
    via.write(12, 0xCC, 0);
    via.write(12, 0xEE, 0);
    via.write(12, 0xEE, 0);
    // The lines start out counted as high, so the first write is a change to low; the repeated
    // 0xEE adds nothing.
    const std::vector<std::pair<char, bool>> want = {{'a', false}, {'b', false}, {'a', true}, {'b', true}};
    EXPECT_EQ(log.lines, want);
}

TEST(VIA6522, InterruptOutputFollowsEnabledFlags) {
    VIA6522 via;
    Log log;
    attach(via, log);
    via.write(14, 0xC0, 0);  // timer 1 only
    EXPECT_EQ(via.read(14, 0), 0xC0);
    via.write(8, 0x01, 0);
    via.write(9, 0x00, 0);  // timer 2 flag is not enabled
    runTo(via, 100);
    EXPECT_EQ(via.ifr, 0x20);
    EXPECT_TRUE(log.lines.empty());
    via.write(4, 0x01, 100);
    via.write(5, 0x00, 100);
    runTo(via, 200);
    EXPECT_EQ(via.ifr, 0xE0);
    // With bit 7 clear, the write turns off the enables its other bits name. The timer flags stay,
    // but bit 7 of ifr drops and the interrupt line with it.
    via.write(14, 0x7F, 200);
    EXPECT_EQ(via.ifr, 0x60);
    const std::vector<std::pair<char, bool>> want = {{'i', true}, {'i', false}};
    EXPECT_EQ(log.lines, want);
}

TEST(VIA6522, ShiftOutUnderTheProcessorClockSendsTheByteMSBFirst) {
    VIA6522 via;
    Log log;
    attach(via, log);
    via.write(11, 0x18, 0);  // mode 6
    log.lines.clear();
    via.write(10, 0xA5, 100);
    runTo(via, 100 + 35);
    EXPECT_EQ(via.ifr & 0x04, 0);
    runTo(via, 100 + 37);
    EXPECT_EQ(via.ifr & 0x04, 0x04);  // 18 cycles after the write
    std::vector<bool> bits;
    for (auto [line, level] : log.lines)
        if (line == 'b') bits.push_back(level);
    // Equal bits in a row give separate entries: shifting reports CB2 for each bit, not only on a
    // change as the PCR does.
    EXPECT_EQ(bits, (std::vector<bool>{true, false, true, false, false, true, false, true}));
    EXPECT_EQ(via.sr, 0xA5);  // rotated all the way round
}

TEST(VIA6522, StateRoundTripsAndRefusesOutOfRangeFields) {
    VIA6522 via;
    via.write(4, 0x34, 500);
    via.write(5, 0x12, 500);
    via.write(10, 0x55, 510);
    StateWriter w;
    via.save(w);
    EXPECT_EQ(w.data.size(), 83u);
    {
        VIA6522 copy;
        StateReader r(w.data);
        copy.load(r);
        ASSERT_TRUE(r.ok());
        StateWriter again;
        copy.save(again);
        EXPECT_EQ(again.data, w.data);
    }
    struct Case { const char* what; size_t offset; int64_t value; };
    // The offsets are byte positions in the saved state and must follow any change to its layout.
    // The real due time is 500 + 2 × 0x1234 + 6 = 9826; the timer cases put it more than a full
    // 16-bit count away.
    const Case cases[] = {{"negative time", 0, -2},
                          {"shift counter 17", 8 + 16 + 16, 17},
                          {"timer 1 due far ahead", 8 + 16 + 24 + 3, 500 + 2 * 0xFFFF + 100},
                          {"timer 1 due far behind", 8 + 16 + 24 + 3, 500 - 2 * 0xFFFF - 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = w.data;
        for (int i = 0; i < 8; ++i) bad[c.offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(c.value) >> (8 * i));
        VIA6522 target;
        target.time = 77;
        StateReader r(bad);
        target.load(r);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(target.time, 77);
    }
}
