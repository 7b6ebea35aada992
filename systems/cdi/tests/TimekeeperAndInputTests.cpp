// The time value, the timekeeper's calendar and its RAM, and the input controller's
// protocol, each as tables of the cases that matter.

#include <gtest/gtest.h>

#include <ctime>

#include "systems/cdi/AttoTime.hpp"
#include "systems/cdi/CDiSlave.hpp"
#include "systems/cdi/MK48T08.hpp"

namespace {

using namespace vantile;
using namespace vantile::cdi;

// The tests cover three parts that share the emulated time base: attosecond time arithmetic, a
// clock chip with battery RAM, and a controller spoken to over four channels. The clock tests set
// the counters directly, tick once or more, and compare both the counters and their copy in RAM.
// The controller tests send command bytes through a rig whose callbacks record interrupts,
// attenuations and audio switching, then read the replies back in order. State is checked by
// saving, loading and saving again, and by confirming that a refused load leaves the target as it
// was.
TEST(AttoTime, SumsDifferencesAndConversions) {
    constexpr int64_t E18 = AttoTime::perSecond;
    struct Sum {
        AttoTime a, b, sum;
    };
    // One attosecond added to 1 s and E18 - 1 must carry into the seconds, and never() absorbs
    // whatever is added to it, on either side.
    for (const Sum& c : {Sum{{1, E18 - 1}, {0, 1}, {2, 0}}, Sum{{0, 5}, {0, 7}, {0, 12}},
                         Sum{AttoTime::never(), {0, 1}, AttoTime::never()}, Sum{{3, 0}, AttoTime::never(), AttoTime::never()}}) {
        EXPECT_EQ(c.a + c.b, c.sum);
    }
    // The subtraction has to borrow a second, because the attosecond part would otherwise go to
    // -1.
    EXPECT_EQ(AttoTime({2, 0}) - AttoTime({0, 1}), AttoTime({1, E18 - 1}));
    EXPECT_LT(AttoTime({1, 5}), AttoTime({1, 6}));
    EXPECT_LT(AttoTime({1, E18 - 1}), AttoTime({2, 0}));
    // A cycle is 10^18 / 15,000,000 attoseconds rounded down, 66,666,666,666. Times 15,000,000
    // that falls 10^10 attoseconds short of a full second.
    EXPECT_EQ(AttoTime::fromCycles(15'000'000), AttoTime({0, 999'999'999'990'000'000}));
    // This time is 1 s and 56,656,666,666 attoseconds, a remainder shorter than one cycle.
    // Converting seconds and remainder separately, each rounded down, would lose the last cycle
    // and give 15,000,000.
    EXPECT_EQ(AttoTime::fromCycles(15'000'001).cycles(), 15'000'001);
    EXPECT_EQ(AttoTime({1, 0}).cycles(), 15'000'000);
    EXPECT_EQ(AttoTime::never().cycles(), INT64_MAX);
    // Hours of play stay exact: no 64-bit product overflows.
    const int64_t day = 15'000'000LL * 86'400;
    EXPECT_EQ(AttoTime::fromCycles(day).cycles(), day);
    // The shortfall of 10^10 attoseconds per second adds up to 0.000864 s over a day, so the whole
    // seconds stop at 86,399 although the cycle count above comes back exact.
    EXPECT_EQ(AttoTime::fromCycles(day).seconds, 86'399);
    EXPECT_TRUE(AttoTime({0, E18 - 1}).isValid());
    EXPECT_FALSE(AttoTime({0, E18}).isValid());
    EXPECT_FALSE(AttoTime({-1, 0}).isValid());
}

// Eight single bytes leave no padding, which lets the calendar test compare whole values with
// memcmp. The fields are BCD, and the day of the week runs from 1 for Sunday to 7 for Saturday.
struct Clock {
    uint8_t century, year, month, date, day, hours, minutes, seconds;
};

// Fills the running counters and leaves the RAM copy as it was; a test that needs both in step
// must call countersToRAM or tick. Clearing control drops the W and R bits, which would hold the
// counters or the copy.
void setCounters(MK48T08& t, const Clock& c) {
    t.century = c.century;
    t.year = c.year;
    t.month = c.month;
    t.date = c.date;
    t.day = c.day;
    t.hours = c.hours;
    t.minutes = c.minutes;
    t.seconds = c.seconds;
    t.control = 0;
}

TEST(MK48T08, TicksThroughTheCalendar) {
    struct Case {
        const char* what;
        Clock from, to;
    };
    // In the "kept bits" row the bits above each BCD field must survive the carry: minutes 0xD9
    // are 59 with bit 7 set and become 0x80, and hours 0xC9 are 09 with the top two bits set and
    // become 0xD0. The date 0xC9 does not change, as no day ends.
    const Case cases[] = {
        {"plain second", {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x08}, {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x09}},
        {"BCD carry", {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x09}, {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x10}},
        {"leap February", {0x20, 0x24, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, {0x20, 0x24, 0x02, 0x29, 4, 0x00, 0x00, 0x00}},
        {"common February", {0x20, 0x23, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, {0x20, 0x23, 0x03, 0x01, 4, 0x00, 0x00, 0x00}},
        // The year is a decimal number: 2012 is a leap year, 2010 is not.
        {"2012 leap", {0x20, 0x12, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, {0x20, 0x12, 0x02, 0x29, 4, 0x00, 0x00, 0x00}},
        {"2010 common", {0x20, 0x10, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, {0x20, 0x10, 0x03, 0x01, 4, 0x00, 0x00, 0x00}},
        {"new century", {0x19, 0x99, 0x12, 0x31, 6, 0x23, 0x59, 0x59}, {0x20, 0x00, 0x01, 0x01, 7, 0x00, 0x00, 0x00}},
        // Saturday is followed by Sunday.
        {"week wraps", {0x20, 0x24, 0x06, 0x01, 7, 0x23, 0x59, 0x59}, {0x20, 0x24, 0x06, 0x02, 1, 0x00, 0x00, 0x00}},
        {"30-day month", {0x20, 0x24, 0x04, 0x30, 2, 0x23, 0x59, 0x59}, {0x20, 0x24, 0x05, 0x01, 3, 0x00, 0x00, 0x00}},
        {"kept bits", {0x20, 0x24, 0x04, 0xC9, 2, 0xC9, 0xD9, 0x59}, {0x20, 0x24, 0x04, 0xC9, 2, 0xD0, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        MK48T08 t;
        setCounters(t, c.from);
        t.tick();
        const Clock got{t.century, t.year, t.month, t.date, t.day, t.hours, t.minutes, t.seconds};
        EXPECT_EQ(std::memcmp(&got, &c.to, sizeof got), 0) << c.what;
        // With control at 0 a tick also refreshes the clock bytes in RAM, so programs reading
        // memory see the new time.
        EXPECT_EQ(t.data[0x1FF9], c.to.seconds) << c.what;
        EXPECT_EQ(t.data[0x1FFC], c.to.day) << c.what;
        EXPECT_EQ(t.data[0x1FF1], c.to.century) << c.what;
    }
}

TEST(MK48T08, StopWriteAndReadBits) {
    MK48T08 t;
    // Bit 7 of the seconds is the stop bit; the tick must leave both it and the 08 below it alone.
    setCounters(t, {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x80 | 0x08});
    t.tick();
    EXPECT_EQ(t.seconds, 0x88);  // stopped
    setCounters(t, {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x08});
    t.control = 0x80;
    t.tick();
    EXPECT_EQ(t.seconds, 0x08);  // being set

    // R freezes the RAM copy while the counters run; clearing it copies at once.
    setCounters(t, {0x20, 0x24, 0x05, 0x10, 3, 0x12, 0x34, 0x08});
    // The counters were set behind the RAM's back, so they are copied now; otherwise the frozen
    // 0x08 checked below would not be there.
    t.countersToRAM();
    t.write(0x1FF8, 0x40);
    t.tick();
    t.tick();
    // Two ticks take 08 to 09 and then, in BCD, to 0x10, while the RAM copy still shows 0x08.
    EXPECT_EQ(t.seconds, 0x10);
    EXPECT_EQ(t.data[0x1FF9], 0x08);
    t.write(0x1FF8, 0x00);
    EXPECT_EQ(t.data[0x1FF9], 0x10);

    // W, a new minute in the RAM, W cleared: the counters take the RAM's values.
    t.write(0x1FF8, 0x80);
    t.write(0x1FFA, 0x30);
    t.write(0x1FF8, 0x00);
    EXPECT_EQ(t.minutes, 0x30);
    // Clearing W loads all the fields, not just the one written. The hour stays 0x12 because
    // clearing R had already put it in the RAM.
    EXPECT_EQ(t.hours, 0x12);
    EXPECT_EQ(t.control, 0x00);
}

TEST(MK48T08, FreshRAMAndBatteryImages) {
    MK48T08 t;
    std::tm now{};
    const std::time_t when = std::time(nullptr);
    // The expected values come from the host's local time. The checks use the year, century and
    // weekday, so a second passing between construction and this call does not matter.
    localtime_r(&when, &now);
    for (int a = 0; a < 0x1FF0; ++a) ASSERT_EQ(t.data[size_t(a)], 0xFF) << a;
    EXPECT_EQ(t.data[0x1FF0], 0x00);
    EXPECT_EQ(t.data[0x1FF8], 0x00);
    // tm_year counts from 1900, so 124 gives 24 and then 0x24 in BCD.
    EXPECT_EQ(t.data[0x1FFF], ((now.tm_year % 100) / 10) << 4 | (now.tm_year % 10));
    EXPECT_EQ(t.data[0x1FF1], 0x20);
    EXPECT_EQ(t.day, now.tm_wday + 1);

    std::vector<uint8_t> image(8192, 0x5A);
    // Changes the counter alone, which makes the running clock differ from both the RAM and the
    // image about to be loaded.
    t.seconds = 0x42;
    t.loadRAM(image);
    EXPECT_EQ(t.data[0x100], 0x5A);
    EXPECT_EQ(t.data[0x1FF9], 0x42);  // the running clock, not the image
    // Ordinary RAM from the image reaches up into this byte; the clock's own bytes are the ones
    // laid over it.
    EXPECT_EQ(t.data[0x1FF0], 0x5A);
    std::vector<uint8_t> shortImage(8191, 0x11);
    // An image one byte short of 8,192 is ignored as a whole, so the earlier 0x5A remains.
    t.loadRAM(shortImage);
    EXPECT_EQ(t.data[0x100], 0x5A);

    // The state round-trips byte for byte; a short one changes nothing.
    StateWriter w;
    t.save(w);
    ASSERT_EQ(w.data.size(), size_t(MK48T08::stateBytes));
    MK48T08 u;
    StateReader r(w.data);
    ASSERT_TRUE(u.load(r));
    StateWriter again;
    u.save(again);
    EXPECT_EQ(again.data, w.data);
    MK48T08 v;
    StateWriter before;
    v.save(before);
    auto cut = w.data;
    cut.pop_back();
    StateReader rc(cut);
    EXPECT_FALSE(v.load(rc));
    StateWriter after;
    v.save(after);
    EXPECT_EQ(after.data, before.data);
}

// Stands in for the machine around the controller and records what it asks for. The callbacks hold
// the rig's own address, so a rig must stay where it was built and not be copied.
struct SlaveRig {
    CDiSlave slave;
    bool line = false;
    std::vector<std::optional<AttoTime>> scheduled;
    std::vector<uint32_t> attenuations;
    std::vector<bool> audio;
    CDiSlave::Motion motion;
    SlaveRig() {
        slave.interrupt = [this](bool on) { line = on; };
        slave.scheduleInterrupt = [this](std::optional<AttoTime> t) { scheduled.push_back(t); };
        slave.attenuation = [this](uint32_t v) { attenuations.push_back(v); };
        slave.audioEnabled = [this](bool on) { audio.push_back(on); };
        slave.pointer = [this] {
            // Motion is handed over once and then cleared, as a relative device reports it, while
            // the buttons stay held until a test changes them.
            auto m = motion;
            motion.dx = motion.dy = 0;
            return m;
        };
    }
    void send(int channel, std::initializer_list<uint8_t> bytes) {
        // The byte is put in both halves of the word, so it arrives whichever half the controller
        // takes.
        for (uint8_t b : bytes) slave.write(channel, uint16_t(b << 8 | b));
    }
};

TEST(CDiSlave, CommandReplies) {
    struct Case {
        uint8_t command;
        int channel;
        std::vector<uint16_t> reads;
        std::optional<AttoTime> delay;
    };
    const Case cases[] = {
        {0xF4, 2, {0xF4, 0x00, 0xFF}, CDiSlave::replyDelay},
        {0xF3, 2, {0xF3, 0x01, 0xFF}, CDiSlave::replyDelay},
        {0xF0, 2, {0xF0, 0x32, 0xFF}, CDiSlave::replyDelay},
        {0xF6, 2, {0xF6, 0x02, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SlaveRig rig;
        rig.send(3, {c.command});
        // Guards the index below, and shows that a command schedules its interrupt once.
        ASSERT_EQ(rig.scheduled.size(), 1u);
        EXPECT_EQ(rig.scheduled[0], c.delay);
        rig.line = true;  // the delayed interrupt has fired
        for (size_t i = 0; i < c.reads.size(); ++i) {
            // Registers 4 to 7 reach the same channels as 0 to 3. A read past the end of a reply
            // gives 0xFF, as the last entry of each row expects.
            EXPECT_EQ(rig.slave.read(c.channel + 4), c.reads[i]) << std::hex << int(c.command) << " " << i;
            if (i == 0) {
                // The first read of a reply drops the interrupt line, except for 0xF6, whose reply
                // is scheduled without a time and leaves the line as it was.
                EXPECT_EQ(rig.line, c.command == 0xF6) << std::hex << int(c.command);
            }
        }
    }
    // 0xB0 and three more bytes: the reply on channel 3, a quarter second later.
    SlaveRig rig;
    rig.send(3, {0xB0, 0x01, 0x02, 0x03});
    // One request after four bytes: the controller waits for the complete command before it
    // answers.
    ASSERT_EQ(rig.scheduled.size(), 1u);
    EXPECT_EQ(*rig.scheduled[0], CDiSlave::reportDelay);
    for (uint16_t v : {0xB0, 0x00, 0x02, 0x15, 0xFF}) EXPECT_EQ(rig.slave.read(3), v);
    EXPECT_EQ(rig.slave.inIndex, 0);
}

TEST(CDiSlave, AudioCommandsAndFrontPanel) {
    SlaveRig rig;
    rig.send(2, {0xC5, 0x00, 0x10, 0x20, 0x30});
    // The four bytes after the command form one 32-bit value, first byte highest.
    EXPECT_EQ(rig.attenuations, std::vector<uint32_t>{0x00102030});
    rig.send(2, {0x82, 0x83});
    EXPECT_EQ(rig.audio, (std::vector<bool>{false, true}));

    // 0xF0 on channel 2 and 16 bytes on channel 1 fill the panel.
    rig.send(2, {0xF0});
    for (int i = 0; i < 16; ++i) rig.send(1, {uint8_t('A' + i)});
    EXPECT_EQ(rig.slave.lcd[0], 'A');
    EXPECT_EQ(rig.slave.lcd[15], 'P');
    EXPECT_EQ(rig.slave.inIndex, 0);

    // The same bytes on channel 2 do not, and the controller still hears what follows.
    SlaveRig other;
    other.send(2, {0xF0});
    for (int i = 0; i < 16; ++i) other.send(2, {uint8_t('a' + i)});
    EXPECT_EQ(other.slave.lcd[0], 0);
    // The 16 bytes are still consumed as part of the command. If they were left in the buffer, the
    // 0xC1 that follows would be taken as data.
    EXPECT_EQ(other.slave.inIndex, 0);
    other.send(2, {0xC1, 1, 2, 3, 4});
    EXPECT_EQ(other.attenuations, std::vector<uint32_t>{0x01020304});
    other.send(3, {0xF4});
    EXPECT_EQ(other.slave.read(2), 0xF4);

    // A byte on channel 1 never starts a command; unknown first bytes are dropped.
    SlaveRig third;
    third.send(1, {0xF0});
    third.send(2, {0x11});
    third.send(0, {0x10});
    third.send(3, {0x99});
    EXPECT_EQ(third.slave.inIndex, 0);
    EXPECT_EQ(third.slave.read(1), 0xFF);
}

TEST(CDiSlave, PointerReports) {
    SlaveRig rig;
    rig.send(3, {0xF7});
    EXPECT_TRUE(rig.slave.pollingActive);
    // The first poll after a reset reports no motion, wherever the port is.
    rig.motion = {5000, -3000, 0};
    // This poll uses up the large motion without applying it, so the position stays at zero and
    // later motion counts from there.
    rig.slave.pollInputs();
    EXPECT_EQ(rig.slave.mouseX, 0);
    EXPECT_EQ(rig.slave.mouseY, 0);
    rig.slave.mouseX = 100;
    rig.slave.mouseY = 100;
    rig.motion = {10, -3, 0};
    rig.slave.pollInputs();
    EXPECT_EQ(rig.scheduled.back(), AttoTime::zero());
    // The first byte carries the button code in bits 3 and up, 1 for no button. The position
    // follows from 100 + 10 = 110 and 100 - 3 = 97.
    for (uint16_t v : {(1 << 3) | 0, 110, 0, 97}) EXPECT_EQ(rig.slave.read(0), v);
    // Nothing changed: no report.
    const size_t reports = rig.scheduled.size();
    rig.slave.pollInputs();
    EXPECT_EQ(rig.scheduled.size(), reports);
    // Buttons: 1 → 3, 2 → 5, both → 7; the edges hold.
    struct Case {
        int dx, dy;
        uint8_t buttons;
        uint8_t code;
        int64_t x, y;
    };
    // The cases build on each other, starting from (110, 97): adding 2,000 stops at (767, 559),
    // -10 gives (757, 549), -3,000 stops x at 0, and +1 gives 1. A button value of 4 yields code 7
    // just as 3 does.
    for (const Case& c : {Case{2000, 2000, 1, 3, 767, 559}, Case{-10, -10, 2, 5, 757, 549}, Case{-3000, 0, 4, 7, 0, 549},
                          Case{1, 0, 3, 7, 1, 549}}) {
        rig.motion = {c.dx, c.dy, c.buttons};
        rig.slave.pollInputs();
        EXPECT_EQ(rig.slave.mouseX, c.x);
        EXPECT_EQ(rig.slave.mouseY, c.y);
        EXPECT_EQ(rig.slave.read(0) >> 3, c.code);
        // Reads away the other three bytes of the report, so the next case starts at its own first
        // byte.
        rig.slave.read(0), rig.slave.read(0), rig.slave.read(0);
    }
    // Absolute position on channel 0.
    rig.send(0, {0xC5, 0x23, 0x45});
    // The digits 2 and 3 of 0x23 are the high parts of x and y: 2 × 128 + 0x45 = 325 and 3 × 64 +
    // 5 = 197.
    EXPECT_EQ(rig.slave.mouseX, (2 << 7) | 0x45);
    EXPECT_EQ(rig.slave.mouseY, (3 << 6) | 0x05);
}

TEST(CDiSlave, StateRoundTripsAndRefusesImpossibleFields) {
    SlaveRig rig;
    rig.send(3, {0xF7});
    rig.motion = {3, 4, 1};
    rig.slave.pollInputs();
    rig.slave.pollInputs();
    // Leaves a command half received, so the saved state holds a partly filled input buffer
    // besides the polling flag and the pending report.
    rig.send(2, {0xC5, 1});
    StateWriter w;
    rig.slave.save(w);
    CDiSlave copy;
    StateReader r(w.data);
    ASSERT_TRUE(copy.load(r));
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    copy.save(again);
    EXPECT_EQ(again.data, w.data);

    // Offsets: channel c's index at 21c + 4, count at 21c + 12; inIndex at 101, inCount at
    // 109; mouseX at 140, mouseY at 148.
    struct Bad {
        size_t offset;
        int64_t value;
    };
    // The values lie just past the limits: a count of 5 where a reply has at most 4 bytes, an
    // inIndex of 18 where the longest command, 0xF0 with its text, takes 17, and positions one
    // beyond 767 and 559. An index of INT64_MAX would overflow a check that simply adds the count
    // to it.
    for (const Bad& bad : {Bad{4, 3}, Bad{12, 5}, Bad{4, INT64_MAX}, Bad{12 + 21, -1}, Bad{101, -1}, Bad{101, 18}, Bad{109, 40},
                           Bad{140, 768}, Bad{148, 560}, Bad{148, -1}}) {
        auto bytes = w.data;
        if (bad.offset == 4) {  // index 3 with the count of 4 already there from the report
            bytes[12] = 4;
        }
        for (int i = 0; i < 8; ++i) bytes[bad.offset + size_t(i)] = uint8_t(uint64_t(bad.value) >> (8 * i));
        SlaveRig target;
        // An unfinished command in the target makes its state differ from a fresh one, so a
        // refused load that reset it would be noticed.
        target.send(2, {0xC5, 9});
        StateWriter before;
        target.slave.save(before);
        StateReader rr(bytes);
        EXPECT_FALSE(target.slave.load(rr)) << bad.offset;
        StateWriter after;
        target.slave.save(after);
        EXPECT_EQ(after.data, before.data) << bad.offset;
    }
}

}  // namespace
