// Table tests straight on the chips: MFP timers, interrupts and receiver, the clock's
// calendar, the keyboard's repeat and commands, the serial controller's mouse packets.

#include "systems/x68000/MC68901.hpp"
#include "systems/x68000/RP5C15.hpp"
#include "systems/x68000/X68kKeyboard.hpp"
#include "systems/x68000/Z8530.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace vantile;
using namespace vantile::x68k;

// ---- MC68901

TEST(MC68901, TimerDataLoadsTheCounterOnlyWhileStopped) {
    MC68901 mfp;
    mfp.write(17, 40);  // TCDR while stopped: counter too
    EXPECT_EQ(mfp.read(17), 40);
    mfp.write(14, 0x10);  // C: delay /4
    // Ten periods of four clocks take the counter from 40 to 30; another thirty bring the
    // time-out, where the new value 99 is picked up.
    mfp.advance(4 * 10);
    EXPECT_EQ(mfp.read(17), 30) << "reads the live counter";
    mfp.write(17, 99);  // running: only the reload value
    EXPECT_EQ(mfp.read(17), 30);
    mfp.advance(4 * 30);
    EXPECT_EQ(mfp.read(17), 99) << "reloaded at the time-out";
}

TEST(MC68901, DelayTimerWithDataZeroCounts256Periods) {
    MC68901 mfp;
    mfp.write(4, 0x20);  // IERB: timer C
    // The channel needs its bit in the enable register (4) and in the mask register (10) before
    // the line can rise.
    mfp.write(10, 0x20);
    mfp.write(17, 0);
    mfp.write(14, 0x10);
    mfp.advance(4 * 255);
    EXPECT_FALSE(mfp.irqLine);
    EXPECT_EQ(mfp.clocksToNextEvent(), 4);
    mfp.advance(4);
    EXPECT_TRUE(mfp.irqLine);
    // The vector register was never written, so its base is 0 and the acknowledge gives the bare
    // channel number.
    EXPECT_EQ(mfp.acknowledge(), std::optional<uint8_t>(5));
}

TEST(MC68901, InServiceBitHoldsLowerChannelsUntilCleared) {
    MC68901 mfp;
    mfp.write(11, 0x48);  // vectors 0x40, S set
    mfp.write(4, 0x30), mfp.write(10, 0x30);
    mfp.write(17, 1), mfp.write(18, 1);
    // Starts C and D together at /4. With data 1 both time out after the same four clocks, so both
    // are pending when the first acknowledge comes.
    mfp.write(14, 0x11);
    mfp.advance(4);
    ASSERT_EQ(mfp.acknowledge(), std::optional<uint8_t>(0x45)) << "C (channel 5) first";
    EXPECT_EQ(mfp.read(8), 0x20);
    EXPECT_FALSE(mfp.irqLine) << "D waits behind C in service";
    EXPECT_EQ(mfp.acknowledge(), std::nullopt);
    // In-service bits are cleared by writing zeros and kept by writing ones: 0xDF drops bit 5
    // alone.
    mfp.write(8, 0xDF);  // end of C's service
    EXPECT_TRUE(mfp.irqLine);
    EXPECT_EQ(mfp.acknowledge(), std::optional<uint8_t>(0x44));
    mfp.write(11, 0x40);  // S cleared: in-service emptied at once
    EXPECT_EQ(mfp.read(8), 0);
}

TEST(MC68901, InputEdgesFollowTheActiveEdgeRegister) {
    MC68901 mfp;
    mfp.write(4, 0x40), mfp.write(10, 0x40);  // GPIP 4 = channel 6
    mfp.setInput(4, true);                     // rising, but falling is active
    EXPECT_FALSE(mfp.irqLine);
    mfp.setInput(4, false);
    EXPECT_TRUE(mfp.irqLine);
    EXPECT_EQ(mfp.acknowledge(), std::optional<uint8_t>(6));
    // Selecting the rising edge while the input is low must not count as an edge itself, which the
    // next check also covers.
    mfp.write(1, 0x10);
    mfp.setInput(4, false);  // no change, no edge
    EXPECT_FALSE(mfp.irqLine);
    mfp.setInput(4, true);
    EXPECT_TRUE(mfp.irqLine);
    EXPECT_EQ(mfp.read(0) & 0x10, 0x10);
}

TEST(MC68901, EventCountOnTimerAInput) {
    MC68901 mfp;
    mfp.write(1, 0x10);  // A counts rising edges
    mfp.write(3, 0x20), mfp.write(9, 0x20);
    mfp.write(15, 2);
    mfp.write(12, 8);
    // Counting from 2, the three rising edges give 1, then a time-out with a reload to 2, then 1.
    // Had the falling edges counted too, six counts would have ended on 2.
    for (int i = 0; i < 3; ++i) mfp.timerInput(0, true), mfp.timerInput(0, false);
    EXPECT_EQ(mfp.acknowledge(), std::optional<uint8_t>(13));
    EXPECT_EQ(mfp.read(15), 1);
}

TEST(MC68901, ReceiverOverrunLosesTheSecondByte) {
    MC68901 mfp;
    mfp.write(3, 0x18), mfp.write(9, 0x18);  // receive full and error
    mfp.write(21, 1);
    mfp.queueByte(0x1E);
    // Both bytes are queued at once, but each takes a full receiveClocks to arrive. The first is
    // left unread, so the second finishes with the buffer still full.
    mfp.queueByte(0x9E);
    EXPECT_EQ(mfp.clocksToNextEvent(), MC68901::receiveClocks);
    mfp.advance(MC68901::receiveClocks);
    EXPECT_EQ(mfp.read(21) & 0x80, 0x80);
    mfp.advance(MC68901::receiveClocks);
    // The read has a side effect: it clears the overrun flag, so this line and the next cannot be
    // swapped or share one read. The data register still holds the first byte, and reading that
    // clears buffer-full.
    EXPECT_EQ(mfp.read(21) & 0x40, 0x40) << "overrun";
    EXPECT_EQ(mfp.read(21) & 0x40, 0) << "reading RSR clears it";
    EXPECT_EQ(mfp.read(23), 0x1E);
    EXPECT_EQ(mfp.read(21) & 0x80, 0);
}

TEST(MC68901, TimerBOutputTogglesByParityWhenIdle) {
    for (int periods : {7, 8}) {
        MC68901 mfp;
        int reports = 0;
        mfp.onTimerBOutput = [&](bool) { ++reports; };
        mfp.write(16, 10);
        mfp.write(13, 1);
        // The output flips at every time-out, here each 40 clocks. With the transmitter idle, one
        // advance reports just the net change: seven flips end high with one call, eight end low
        // with none.
        mfp.advance(4 * 10 * periods);
        EXPECT_EQ(mfp.timerOut[1], periods % 2 == 1);
        EXPECT_EQ(reports, periods % 2);
    }
}

TEST(MC68901, TransmitterShiftsAFrameOn160Edges) {
    MC68901 mfp;
    // Divide by 16, eight data bits, one start and one stop bit, no parity: ten bits of 16 clocks
    // make the 160 edges.
    mfp.write(20, 0x88);
    mfp.write(16, 1);
    mfp.write(13, 1);  // B: a falling edge every 8 clocks
    mfp.write(22, 1);
    mfp.write(23, 0x49);
    mfp.advance(8);  // first falling edge loads the shifter
    EXPECT_EQ(mfp.read(22) & 0x80, 0x80);
    // The loading edge is not part of the frame, so the byte is complete on edge 161. This stops
    // at edge 160, one short.
    mfp.advance(8 * 159);
    EXPECT_TRUE(mfp.transmitted.empty());
    mfp.advance(8);
    EXPECT_EQ(mfp.transmitted, std::vector<uint8_t>{0x49});
}

TEST(MC68901, LoadRefusesTimesNoChipHolds) {
    MC68901 mfp;
    mfp.write(17, 77);
    StateWriter w(0);
    mfp.saveState(w);
    auto good = w.data;
    {
        MC68901 other;
        StateReader r(good);
        other.loadState(r);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(other.tdr[2], 77);
    }
    // prescale[0] sits after 3 + 8 + 4 + 8 + 8 bytes.
    auto bad = good;
    // The count is little-endian, so byte 7 is its top byte.
    bad[31 + 7] = 0x40;  // a prescaler count of 2^62
    MC68901 other;
    // A value different from the 77 in the state, so a load that failed halfway would show.
    other.write(17, 5);
    StateReader r(bad);
    other.loadState(r);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(other.tdr[2], 5) << "kept as it was";
}

// ---- RP5C15

namespace {
// Bank 0 keeps each field as two decimal digits, the low one first. Seconds start at register 0,
// minutes at 2, hours at 4, day at 7, month at 9 and year at 11; register 6 is the single weekday
// digit.
int digits(const RP5C15& c, int at) { return c.reg[0][static_cast<size_t>(at)] + 10 * c.reg[0][static_cast<size_t>(at + 1)]; }
}  // namespace

TEST(RP5C15, YearBefore1980IsFlooredIntoRange) {
    struct Case {
        // The year is kept as its distance from 1980 modulo 100, and C++'s % keeps the sign: 1975
        // gives -5, which has to become 95 and not a negative digit. The leap counter is the year
        // modulo 4, so 1975 gives 3.
        int year, expect, leap;
    } cases[] = {{1975, 95, 3}, {1980, 0, 0}, {2024, 44, 0}, {2079, 99, 3}, {1880, 0, 0}};
    for (const auto& c : cases) {
        RP5C15 rtc;
        rtc.setTime({c.year, 6, 15, 1, 10, 20, 30});
        EXPECT_EQ(digits(rtc, 11), c.expect) << c.year;
        EXPECT_EQ(rtc.reg[1][11], c.leap) << c.year;
        EXPECT_LE(rtc.reg[0][12], 9);
    }
}

TEST(RP5C15, SecondsRollTheCalendar) {
    RP5C15 rtc;
    rtc.setTime({2079, 12, 31, 0, 23, 59, 59});
    // Bit 3 of the mode register enables the timer; without it the seconds stand still. Bank 0
    // stays selected.
    rtc.write(13, 8);
    // 32 ticks are one second, enough here to carry through every field: 59 seconds to 0, day 31
    // to 1, month 12 to 1 and year 99 to 0.
    rtc.advance(RP5C15::tickClocks * 32);
    EXPECT_EQ(digits(rtc, 0), 0);
    EXPECT_EQ(digits(rtc, 4), 0);
    EXPECT_EQ(digits(rtc, 7), 1);
    EXPECT_EQ(digits(rtc, 9), 1);
    EXPECT_EQ(digits(rtc, 11), 0);
    EXPECT_EQ(rtc.reg[1][11], 0) << "leap counter advanced";
    EXPECT_EQ(rtc.reg[0][6], 1);
    for (int leap : {0, 1}) {
        RP5C15 feb;
        // The loop value just selects the case: 0 takes 2024, where 28 February is followed by the
        // 29th, and 1 takes 2023, where it is followed by 1 March.
        feb.setTime({leap ? 2023 : 2024, 2, 28, 0, 23, 59, 59});
        feb.write(13, 8);
        feb.advance(RP5C15::tickClocks * 32);
        EXPECT_EQ(digits(feb, 7), leap ? 1 : 29);
    }
}

// Month registers outside 1-12 count as January below and December above; from month
// 12 on the next is January of the next year.
TEST(RP5C15, MonthsOutsideTheCalendar) {
    struct Case {
        int month, day;
        int nextDay, nextMonth, nextYear;
    } cases[] = {
        {0, 30, 31, 0, 10}, {0, 31, 1, 1, 10}, {2, 28, 1, 3, 10},
        {13, 30, 31, 13, 10}, {13, 31, 1, 1, 11}, {19, 31, 1, 1, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month * 100 + c.day);
        RP5C15 rtc;
        rtc.setTime({1990, 1, 1, 0, 23, 59, 59});  // 1990: the leap counter is 2
        // The registers are set directly, after setTime has put the clock one second before
        // midnight, so advance() meets the month exactly as given. Month 19 becomes the digits 9
        // and 1.
        rtc.reg[0][9] = static_cast<uint8_t>(c.month % 10), rtc.reg[0][10] = static_cast<uint8_t>(c.month / 10);
        rtc.reg[0][7] = static_cast<uint8_t>(c.day % 10), rtc.reg[0][8] = static_cast<uint8_t>(c.day / 10);
        rtc.write(13, 8);
        rtc.advance(RP5C15::tickClocks * 32);
        EXPECT_EQ(digits(rtc, 7), c.nextDay);
        EXPECT_EQ(digits(rtc, 9), c.nextMonth);
        EXPECT_EQ(digits(rtc, 11), c.nextYear);
    }
}

TEST(RP5C15, TimerEnableAndResetRegister) {
    RP5C15 rtc;
    rtc.setTime({2000, 1, 1, 6, 0, 0, 0});
    rtc.advance(RP5C15::tickClocks * 64);
    EXPECT_EQ(digits(rtc, 0), 0) << "TE clear: seconds stand";
    rtc.write(15, 0x0C);  // both waves off; AE clear
    EXPECT_TRUE(rtc.alarmLine);
    bool low = false;
    rtc.onAlarm = [&](bool l) { low |= !l; };
    // With both waves off and the alarm disabled nothing may pull the line low, however long the
    // clock runs.
    rtc.advance(RP5C15::tickClocks * 200);
    EXPECT_FALSE(low);
    // Registers 14 and 15 read as 0, although 15 was just written with 0x0C; the mode register
    // does read back.
    EXPECT_EQ(rtc.read(14), 0);
    EXPECT_EQ(rtc.read(15), 0);
    rtc.write(13, 0x0C);
    EXPECT_EQ(rtc.read(13), 0x0C);
}

TEST(RP5C15, AlarmAtThePresentMinuteDrivesTheLineLow) {
    RP5C15 rtc;
    rtc.setTime({2000, 5, 17, 3, 8, 30, 0});
    rtc.write(15, 0x0C);
    // The bank must be chosen first: in bank 0 the same register numbers hold the running time,
    // and the writes below would change that instead of the alarm.
    rtc.write(13, 1);  // bank 1
    const int alarm[7] = {0, 3, 8, 0, 3, 7, 1};  // minutes 30, hours 08, weekday 3, day 17
    for (int i = 0; i < 7; ++i) rtc.write(2 + i, static_cast<uint8_t>(alarm[i]));
    EXPECT_TRUE(rtc.alarmLine) << "AE clear";
    // 0x05 keeps bank 1 and leaves the timer stopped, so the line falls from the write itself,
    // without a tick.
    rtc.write(13, 0x05);  // AE
    EXPECT_FALSE(rtc.alarmLine);
}

TEST(RP5C15, StateWithAHugeTickCountKeepsItsPhase) {
    // A state may hold any count; only its phase within sixteen ticks counts.
    RP5C15 rtc;
    rtc.setTime({2000, 1, 1, 6, 0, 0, 0});
    rtc.write(13, 8);
    StateWriter w(0);
    rtc.saveState(w);
    auto bytes = w.data;
    const int64_t huge = std::numeric_limits<int64_t>::max() - 15;  // == 0 modulo 16
    // The state ends in two 64-bit fields. They are cut off and written again, low byte first: the
    // tick count, then a value of one tickClocks, loaded against a present time of 0.
    bytes.resize(bytes.size() - 2 * sizeof(int64_t));
    for (int64_t v : {huge, RP5C15::tickClocks})
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    RP5C15 loaded;
    StateReader r(bytes);
    loaded.loadState(r, 0);
    ASSERT_TRUE(r.ok());
    // An unreduced count of 2^63 - 16 would pass the int64_t maximum within these 32 ticks.
    loaded.advance(RP5C15::tickClocks * 32);
    EXPECT_EQ(digits(loaded, 0), 1) << "one second passed";
}

// ---- X68kKeyboard

namespace {
struct KeyRig {
    X68kKeyboard kb;
    std::vector<std::pair<int64_t, uint8_t>> sent;
    int64_t now = 0;
    KeyRig() {
        // Each byte is stamped with the rig's own time, so now has to be set before any call that
        // may send.
        kb.send = [this](uint8_t b) { sent.emplace_back(now, b); };
    }
    void at(int64_t ms) {
        // Repeats sent during this advance all carry its end time, not the moment each fell due.
        // Tests that check times therefore step to each repeat: 500, 610 and 720 ms.
        now = ms * X68kKeyboard::clocksPerMs;
        kb.advance(now);
    }
};
}  // namespace

TEST(X68kKeyboard, NothingBeforeTransmissionIsOn) {
    KeyRig k;
    k.kb.key(0x1E, true, 0);
    k.kb.key(0x1E, false, 0);
    EXPECT_TRUE(k.sent.empty());
    k.kb.command(0x49);
    k.kb.key(0x1E, true, 0);
    k.at(500);
    k.at(610);
    k.at(720);
    // Set directly, without an advance, because key() is given the time itself. The release comes
    // before the repeat due at 830 ms, and the later advance to 2,000 ms adds nothing.
    k.now = 750 * X68kKeyboard::clocksPerMs;
    k.kb.key(0x1E, false, k.now);
    k.at(2000);
    const std::vector<std::pair<int64_t, uint8_t>> expect = {
        {0, 0x1E}, {5000000, 0x1E}, {6100000, 0x1E}, {7200000, 0x1E}, {7500000, 0x9E}};
    EXPECT_EQ(k.sent, expect);
}

TEST(X68kKeyboard, RepeatFollowsTheLastKeyPressed) {
    KeyRig k;
    k.kb.command(0x49);
    k.kb.key(0x1E, true, 0);
    k.now = 100 * X68kKeyboard::clocksPerMs;
    // The newer key takes the repeat over with a fresh delay: pressed at 100 ms, it is due at 100
    // + 500 = 600 ms. Releasing the older key must not stop it.
    k.kb.key(0x1F, true, k.now);
    k.kb.key(0x1E, false, k.now);
    k.at(600);
    EXPECT_EQ(k.sent.back().second, 0x1F);
    EXPECT_EQ(k.kb.repeatKey, 0x1F);
    k.kb.key(0x70, true, k.now);
    EXPECT_EQ(k.kb.repeatKey, 0x1F) << "shift never repeats";
    k.kb.key(0x70, false, k.now);
    // A release is the key code with bit 7 set: 0x70 becomes 0xF0.
    EXPECT_EQ(k.sent.back().second, 0xF0);
}

TEST(X68kKeyboard, Commands) {
    struct Case {
        uint8_t byte;
        int64_t delay, repeat;
        uint8_t leds;
        bool enabled;
    } cases[] = {{0x6F, 1700, 110, 0x7F, false}, {0x7F, 500, 1155, 0x7F, false}, {0x70, 500, 30, 0x7F, false},
                 {0xFF, 500, 110, 0x7F, false},  {0x80, 500, 110, 0x00, false}, {0x4B, 500, 110, 0x7F, true},
                 {0x4A, 500, 110, 0x7F, false},  {0x40, 500, 110, 0x7F, false}};
    for (const auto& c : cases) {
        X68kKeyboard kb;
        kb.leds = 0x7F;
        kb.command(c.byte);
        EXPECT_EQ(kb.delay, c.delay) << int(c.byte);
        EXPECT_EQ(kb.repeatTime, c.repeat) << int(c.byte);
        EXPECT_EQ(kb.leds, c.leds) << int(c.byte);
        EXPECT_EQ(kb.enabled, c.enabled) << int(c.byte);
    }
    EXPECT_FALSE(X68kKeyboard::code(0x39)) << "caps lock is not mapped";
    EXPECT_EQ(X68kKeyboard::code(0x00), std::optional<uint8_t>(0x1E));
}

TEST(X68kKeyboard, LoadRefusesARepeatFarFromNow) {
    X68kKeyboard kb;
    kb.command(0x49);
    kb.key(0x1E, true, 1000);
    StateWriter w(0);
    kb.saveState(w);
    X68kKeyboard ok;
    StateReader r1(w.data);
    ok.loadState(r1, 1000);
    EXPECT_TRUE(r1.ok());
    X68kKeyboard far;
    StateReader r2(w.data);
    // The same bytes are valid near the time they were saved; 2^40 clocks later the pending repeat
    // lies far in the past. The load is refused, and transmission stays off as in a new keyboard.
    far.loadState(r2, 1000 + (int64_t{1} << 40));
    EXPECT_TRUE(r2.failed());
    EXPECT_FALSE(far.enabled);
}

TEST(X68kKeyboard, LoadRefusesTimingsNoCommandCanSet) {
    // A repeat every millisecond would flood the serial line.
    X68kKeyboard kb;
    StateWriter w(0);
    kb.saveState(w);
    const size_t delayAt = 4 + 128 + 1, repeatAt = delayAt + 8;  // count, keys, enabled
    struct Case {
        size_t at;
        uint8_t value;
        bool ok;
    } cases[] = {{delayAt, 200 - 1, false}, {delayAt, 200, true}, {repeatAt, 29, false}, {repeatAt, 30, true}, {repeatAt, 1, false}};
    for (const auto& c : cases) {
        auto bytes = w.data;
        // The second byte has to be cleared as well: the default delay of 500 is 0x01F4, and with
        // its high byte left in place 199 would read as 455. The limits are what the commands give
        // for n = 0, 200 and 30 ms.
        bytes[c.at] = c.value, bytes[c.at + 1] = 0;
        X68kKeyboard other;
        StateReader r(bytes);
        other.loadState(r, 0);
        EXPECT_EQ(r.ok(), c.ok) << c.at << " " << int(c.value);
    }
}

// ---- Z8530

namespace {
struct MouseRig {
    Z8530 scc;
    MouseRig() {
        // A control register takes two writes to the same port, first its number and then its
        // value. Port 0 is channel B's control, port 1 its data and port 2 channel A's control.
        scc.write(0, 3, 0), scc.write(0, 1, 0);   // WR3: receiver on
        scc.write(0, 1, 0), scc.write(0, 0x10, 0);
        scc.write(0, 9, 0), scc.write(0, 0x08, 0);
    }
    // A packet is requested by RTS going from off to on, so WR5 is first written with 0 and then
    // with bit 1 set.
    void rts(int64_t t) {
        scc.write(0, 5, t), scc.write(0, 0, t);
        scc.write(0, 5, t), scc.write(0, 2, t);
    }
    // Reads while the status is exactly 0x2D, whose bit 0 says a character is waiting. A change in
    // any other status bit would also end the loop and show up as a short packet.
    std::vector<uint8_t> drain(int64_t t) {
        scc.advance(t);
        std::vector<uint8_t> out;
        while (scc.read(0, t) == 0x2D) out.push_back(scc.read(1, t));
        return out;
    }
};
}  // namespace

TEST(Z8530, MousePackets) {
    // Movement is clipped to a signed byte and the clipping flagged in the first byte: 300 becomes
    // 0x7F with 0x10, while -200 and 200 become 0x80 and 0x7F with 0x20 and 0x40, which with
    // button 2 makes 0x62. With no movement and no button there is no packet.
    struct Case {
        int64_t dx, dy;
        uint8_t buttons;
        std::vector<uint8_t> packet;
    } cases[] = {
        {0, 0, 0, {}},
        {0, 0, 1, {0x01, 0, 0}},
        {300, -5, 0, {0x10, 0x7F, 0xFB}},
        {-200, 200, 2, {0x62, 0x80, 0x7F}},
    };
    for (const auto& c : cases) {
        MouseRig m;
        m.scc.mouseDX = c.dx, m.scc.mouseDY = c.dy, m.scc.mouseButtons = c.buttons;
        m.rts(0);
        EXPECT_EQ(m.drain(3 * Z8530::mouseByteClocks), c.packet);
        EXPECT_EQ(m.scc.mouseDX, 0) << "the rest is not carried over";
    }
}

TEST(Z8530, QueueInterruptsAndLostBytes) {
    MouseRig m;
    m.scc.mouseDX = 5;
    m.rts(0);
    EXPECT_FALSE(m.scc.irq);
    m.scc.advance(Z8530::mouseByteClocks);
    EXPECT_TRUE(m.scc.irq) << "first byte arrived";
    m.scc.mouseDX = 9;
    m.rts(10);  // during the packet: no new one
    m.scc.advance(3 * Z8530::mouseByteClocks);
    EXPECT_EQ(m.scc.channels[1].rxFIFO.size(), 3u);
    EXPECT_EQ(m.scc.nextMouseByte, Z8530::never);
    // The refused request must leave the movement in place for a later packet.
    EXPECT_EQ(m.scc.mouseDX, 9);
    // Master enable off: pending shows in RR3, the line stays low.
    m.scc.write(0, 9, 0), m.scc.write(0, 0, 0);
    EXPECT_FALSE(m.scc.irq);
    // The pending bits in RR3 are read through channel A, even for channel B; 0x04 is channel B's
    // receive interrupt.
    m.scc.write(2, 3, 0);
    EXPECT_EQ(m.scc.read(2, 0), 0x04);
    // A fourth byte is dropped; with the receiver off bytes are lost.
    MouseRig full;
    full.scc.mouseDX = 1;
    full.rts(0);
    full.scc.advance(3 * Z8530::mouseByteClocks);
    full.scc.mouseDX = 2;
    // By now the first packet has fully arrived and fills the queue, so the request is accepted,
    // but none of its three bytes finds room.
    full.rts(4 * Z8530::mouseByteClocks);
    full.scc.advance(8 * Z8530::mouseByteClocks);
    EXPECT_EQ(full.scc.channels[1].rxFIFO.size(), 3u);
    MouseRig off;
    off.scc.write(0, 3, 0), off.scc.write(0, 0, 0);
    off.scc.mouseButtons = 1;
    off.rts(0);
    EXPECT_TRUE(off.drain(3 * Z8530::mouseByteClocks).empty());
}

// WR1 bits 4-3 choose which received bytes raise the receive interrupt: none, the first
// after command 4 only, every byte, none (special conditions only).
TEST(Z8530, ReceiveInterruptModes) {
    struct Case {
        uint8_t wr1;
        bool first, second, rearmed;
    } cases[] = {
        {0x00, false, false, false},
        {0x08, true, false, true},
        {0x10, true, true, true},
        {0x18, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.wr1));
        MouseRig m;
        m.scc.write(0, 1, 0), m.scc.write(0, c.wr1, 0);
        // A held button is enough to produce a packet, whose three bytes arrive one
        // mouseByteClocks apart: one for each expected column.
        m.scc.mouseButtons = 1;
        m.rts(0);
        m.scc.advance(Z8530::mouseByteClocks);
        EXPECT_EQ(m.scc.channels[1].rxIP, c.first);
        m.scc.read(1, Z8530::mouseByteClocks);  // the queue empties: rxIP clears
        m.scc.advance(2 * Z8530::mouseByteClocks);
        EXPECT_EQ(m.scc.channels[1].rxIP, c.second);
        m.scc.read(1, 2 * Z8530::mouseByteClocks);
        m.scc.write(0, 0x20, 2 * Z8530::mouseByteClocks);  // command 4: next character
        // Command 4 matters to mode 0x08 alone: there the second byte raised nothing, and the
        // command arms the interrupt for this third one.
        m.scc.advance(3 * Z8530::mouseByteClocks);
        EXPECT_EQ(m.scc.channels[1].rxIP, c.rearmed);
    }
}

TEST(Z8530, AcknowledgeGivesTheModifiedVector) {
    MouseRig m;
    m.scc.write(0, 2, 0), m.scc.write(0, 0x50, 0);
    m.scc.write(0, 9, 0), m.scc.write(0, 0x09, 0);  // master enable, vector includes status
    m.scc.mouseButtons = 1;
    m.rts(0);
    m.scc.advance(Z8530::mouseByteClocks);
    // Status 2 goes into bits 3-1 of the vector: 0x50 | 2 << 1 = 0x54.
    EXPECT_EQ(m.scc.acknowledge(), 0x54) << "channel B receive: status 2";
    EXPECT_FALSE(m.scc.irq) << "in service";
    // Command 7 ends the service. The byte was never read, so its interrupt is still pending and
    // the line rises again.
    m.scc.write(0, 0x38, 0);
    EXPECT_TRUE(m.scc.irq);
}
