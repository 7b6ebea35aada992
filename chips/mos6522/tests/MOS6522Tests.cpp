/*
 * Drives the chip through its public register, pin and tick calls and compares flags, outputs and
 * saved states with known results. Rig wraps one chip and logs its callbacks. The timing table
 * runs a set-up, clocks the chip and collects the ticks on which a probe fires, while the tests
 * after it check shift data, interrupts and port reads directly. The state tests push scripted
 * register traffic through the chip and compare saved bytes or a CRC of them. Order matters
 * throughout, since set-up writes can fire callbacks themselves, and logs are cleared before the
 * part under test.
 */
#include "chips/mos6522/MOS6522.hpp"

#include "emukit/Checksums.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vantile::StateReader;
using vantile::StateWriter;
using vantile::chips::MOS6522;

// A chip whose outputs are logged.
struct Rig {
    MOS6522 via;
    int portBCalls = 0;
    std::vector<bool> ca2, cb2, irq;
    uint8_t lastPortB = 0;
    // The callbacks capture this, so a Rig has to stay where it was built. A copy would keep
    // logging into the first one.
    Rig() {
        via.portBChanged = [this](uint8_t v) {
            ++portBCalls;
            lastPortB = v;
        };
        via.ca2Changed = [this](bool v) { ca2.push_back(v); };
        via.cb2Changed = [this](bool v) { cb2.push_back(v); };
        via.irqChanged = [this](bool v) { irq.push_back(v); };
    }
};

// Runs `ticks` clocks after the set-up and lists the ticks (counted from 1) on which
// the probe reports an event; `before` runs ahead of each tick.
struct TickCase {
    std::string name;
    std::function<void(Rig&)> setup;
    std::function<bool(Rig&)> probe;
    int ticks;
    std::vector<int> expected;
    // Cases that leave this out get an empty function, which the loop tests before calling.
    std::function<void(Rig&, int)> before = nullptr;
};

// Clears the flag as soon as it is seen, by writing its bit to register 13. A flag left set would
// be reported on each later tick, and the free-running case could not tell tick 10 from tick 5.
bool takeFlag(Rig& r, uint8_t flag) {
    bool set = r.via.ifr() & flag;
    if (set) r.via.write(13, flag);
    return set;
}

TEST(MOS6522Timing, EventsFallOnTheirTicks) {
    const std::vector<TickCase> cases = {
        {"T1 one-shot, latch 3: flag on tick 5 only",
         [](Rig& r) {
             r.via.write(6, 3);
             // The write to register 5 starts the timer. Tick 1 loads the counter with 3, ticks 2
             // to 4 bring it to 0 and tick 5 takes it past zero, so a latch of N gives its flag on
             // tick N + 2.
             r.via.write(5, 0);
         },
         [](Rig& r) { return takeFlag(r, MOS6522::intT1); }, 40, {5}},
        {"T1 free-running: flag every 5 ticks",
         [](Rig& r) {
             r.via.write(11, 0x40);
             r.via.write(4, 3);
             r.via.write(5, 0);
         },
         [](Rig& r) { return takeFlag(r, MOS6522::intT1); }, 26, {5, 10, 15, 20, 25}},
        {"T1 free-running with PB7: PB7 toggles with each flag",
         [](Rig& r) {
             r.via.write(11, 0xC0);
             r.via.write(4, 3);
             r.via.write(5, 0);
             // The set-up writes may already have reported port B. Without this the probe could
             // count them as an event on tick 1. DDRB stays 0 here, because portBOutput() takes
             // bit 7 from the timer whenever ACR bit 7 is set.
             r.portBCalls = 0;
         },
         [](Rig& r) {
             bool called = r.portBCalls > 0;
             r.portBCalls = 0;
             return called;
         },
         21, {5, 10, 15, 20}},
        {"T2 one-shot 0x0002: flag on tick 4",
         [](Rig& r) {
             r.via.write(8, 2);
             r.via.write(9, 0);
         },
         [](Rig& r) { return takeFlag(r, MOS6522::intT2); }, 300, {4}},
        {"T2 counting PB6: third falling edge, ticks do not count",
         [](Rig& r) {
             r.via.write(11, 0x20);
             r.via.write(8, 2);
             r.via.write(9, 0);
         },
         [](Rig& r) { return takeFlag(r, MOS6522::intT2); }, 12, {6},
         [](Rig& r, int t) { r.via.setPB6(t % 2 == 1); }},
        {"Shift mode 6: bits leave on odd ticks",
         [](Rig& r) {
             r.via.write(11, 0x18);
             r.via.write(10, 0xA5);
         },
         [](Rig& r) {
             // The probe sees a move only if the rotated value differs. 0xA5 differs from the last
             // value at each of its eight steps (0x4B, 0x96, 0x2D and so on back to 0xA5), whereas
             // 0x00 or 0xFF would show none.
             static uint8_t last = 0xA5;
             bool moved = r.via.sr() != last;
             last = r.via.sr();
             return moved;
         },
         20, {1, 3, 5, 7, 9, 11, 13, 15}},
        {"Shift mode 6: SR flag on tick 15",
         [](Rig& r) {
             r.via.write(11, 0x18);
             r.via.write(10, 0x0F);
         },
         [](Rig& r) { return takeFlag(r, MOS6522::intSR); }, 30, {15}},
        {"CA2 pulse after reading port A: high again on tick 1",
         [](Rig& r) {
             r.via.write(12, 0x0A);
             r.via.read(1);
             // Drops the fall that the port access itself caused, leaving only the return to high
             // for the probe.
             r.ca2.clear();
         },
         [](Rig& r) {
             bool changed = !r.ca2.empty();
             r.ca2.clear();
             return changed;
         },
         5, {1}},
        {"CB2 pulse after writing port B",
         [](Rig& r) {
             r.via.write(12, 0xA0);
             r.via.write(0, 0x12);
             r.cb2.clear();
         },
         [](Rig& r) {
             bool changed = !r.cb2.empty();
             r.cb2.clear();
             return changed;
         },
         5, {1}},
        {"Shift mode 4: free-running out at the timer 2 rate",
         [](Rig& r) {
             r.via.write(8, 1);
             r.via.write(9, 0);
             r.via.write(11, 0x10);
             // 0x55 turns into 0xAA and back on successive rotates, so the comparison notices each
             // move.
             r.via.write(10, 0x55);
         },
         [](Rig& r) {
             static uint8_t last = 0x55;
             bool moved = r.via.sr() != last;
             last = r.via.sr();
             return moved;
         },
         // The low byte wraps on tick 3, then every 2 ticks; a bit moves every second edge.
         14, {3, 7, 11}},
    };
    for (const auto& c : cases) {
        // A new chip per case, so that no latch, flag or callback log carries over into the next
        // one.
        Rig rig;
        c.setup(rig);
        std::vector<int> seen;
        for (int t = 1; t <= c.ticks; ++t) {
            if (c.before) c.before(rig, t);
            rig.via.tick();
            if (c.probe(rig)) seen.push_back(t);
        }
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// Bits leave from the top and come back in at the bottom. CB2 is sampled after the odd ticks, the
// ones on which a bit has just moved.
TEST(MOS6522Timing, ShiftOutDrivesCB2WithTheOutgoingBit) {
    Rig rig;
    rig.via.write(11, 0x18);
    rig.via.write(10, 0xB2);  // 1011 0010
    std::vector<bool> bits;
    for (int t = 1; t <= 16; ++t) {
        rig.via.tick();
        if (t % 2 == 1) bits.push_back(rig.via.cb2Out());
    }
    EXPECT_EQ(bits, (std::vector<bool>{true, false, true, true, false, false, true, false}));
    EXPECT_EQ(rig.via.sr(), 0xB2);  // rotated all the way round
}

TEST(MOS6522Timing, CB1ClockedShiftModes) {
    Rig rig;
    rig.via.write(11, 0x1C);  // mode 7: out on CB1
    rig.via.write(10, 0x80);
    rig.via.setCB1(false);  // falling edge moves a bit
    // The top bit of 0x80 wraps round to bit 0.
    EXPECT_EQ(rig.via.sr(), 0x01);
    rig.via.setCB1(true);  // rising edge does not
    EXPECT_EQ(rig.via.sr(), 0x01);
    rig.via.write(11, 0x0C);  // mode 3: in on CB1 rising
    rig.via.write(10, 0x00);
    // CB2 supplies the incoming bit. A high level makes the shifted register 0x01, which can be
    // told from the 0x00 loaded before.
    rig.via.setCB2(true);
    rig.via.setCB1(false);
    EXPECT_EQ(rig.via.sr(), 0x00);
    rig.via.setCB1(true);
    EXPECT_EQ(rig.via.sr(), 0x01);
}

TEST(MOS6522Timing, OneShotKeepsReloadingWithoutFlags) {
    Rig rig;
    rig.via.write(6, 2);
    rig.via.write(5, 0);
    // Latch 2 plus two ticks: the flag is due on the last of these four.
    for (int t = 0; t < 4; ++t) rig.via.tick();
    ASSERT_TRUE(rig.via.ifr() & MOS6522::intT1);
    rig.via.read(5);  // the high byte leaves the flag
    EXPECT_TRUE(rig.via.ifr() & MOS6522::intT1);
    rig.via.read(4);
    EXPECT_FALSE(rig.via.ifr() & MOS6522::intT1);
    rig.via.tick();
    EXPECT_EQ(rig.via.t1Counter(), 2);  // reloaded from the latches
    // With latch 2 the counter passes zero once in four ticks, about twelve times in this run, and
    // a one-shot timer must stay silent at each.
    for (int t = 0; t < 50; ++t) rig.via.tick();
    EXPECT_FALSE(rig.via.ifr() & MOS6522::intT1);
}

TEST(MOS6522Interrupts, FlagsEnablesAndTheOutput) {
    Rig rig;
    // Bit 7 of a write to register 14 picks the direction: set, the other one bits enable; clear,
    // they disable. 0x7F below therefore turns off all seven sources.
    rig.via.write(14, 0x80 | MOS6522::intCA1);
    EXPECT_EQ(rig.via.read(14), 0x80 | MOS6522::intCA1);
    rig.via.setCA1(false);  // falling edge is active with PCR bit 0 clear
    EXPECT_EQ(rig.irq, std::vector<bool>{true});
    EXPECT_EQ(rig.via.read(13), 0x80 | MOS6522::intCA1);
    rig.via.read(15);  // no flag clearing through register 15
    EXPECT_TRUE(rig.via.ifr() & MOS6522::intCA1);
    rig.via.write(14, 0x7F);
    // The CA1 flag is still set; the output fell because nothing enables it now.
    EXPECT_EQ(rig.irq, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.via.read(13), MOS6522::intCA1);  // no bit 7 without an enabled flag
    rig.via.write(14, 0x7F);                       // no change, no call
    EXPECT_EQ(rig.irq.size(), 2u);
    rig.via.read(1);
    EXPECT_EQ(rig.via.ifr(), 0);
    rig.via.write(13, MOS6522::intCA1);  // clearing a clear flag does nothing
    EXPECT_EQ(rig.irq.size(), 2u);
}

TEST(MOS6522Ports, ReadsAndLatching) {
    Rig rig;
    rig.via.readPortA = [](uint8_t, uint8_t) -> uint8_t { return 0x3C; };
    rig.via.readPortB = [](uint8_t, uint8_t) -> uint8_t { return 0x0F; };
    rig.via.write(3, 0xFF);
    rig.via.write(1, 0x00);
    EXPECT_EQ(rig.via.read(1), 0x3C);  // port A: the callback as it is
    rig.via.write(2, 0xF0);
    rig.via.write(0, 0xA0);
    // DDRB 0xF0 takes the high half from ORB (0xA0) and the low half from the pins (0x0F).
    EXPECT_EQ(rig.via.read(0), 0xAF);  // port B: output pins from ORB
    // Latching on CA1.
    rig.via.write(11, 0x01);
    rig.via.write(12, 0x01);  // CA1 rising
    rig.via.setCA1(false);
    // PCR bit 0 makes the rising edge the active one, so this fall neither sets the flag nor
    // latches the port.
    EXPECT_FALSE(rig.via.ifr() & MOS6522::intCA1);
    rig.via.setCA1(true);
    rig.via.readPortA = [](uint8_t, uint8_t) -> uint8_t { return 0x99; };
    // The active edge captured 0x3C. The callback now returns 0x99, but the read gives the
    // captured value until ACR bit 0 turns latching off.
    EXPECT_EQ(rig.via.read(1), 0x3C);
    rig.via.write(11, 0x00);
    EXPECT_EQ(rig.via.read(1), 0x99);
    // Independent CB2 input: port B access leaves its flag.
    rig.via.write(12, 0x20);
    rig.via.setCB2(false);
    EXPECT_TRUE(rig.via.ifr() & MOS6522::intCB2);
    rig.via.read(0);
    EXPECT_TRUE(rig.via.ifr() & MOS6522::intCB2);
    // Output modes of CA2 and CB2.
    rig.via.write(12, 0xEC);  // CA2 low, CB2 high
    EXPECT_FALSE(rig.via.ca2Out());
    EXPECT_TRUE(rig.via.cb2Out());
    rig.via.write(12, 0xCE);  // CA2 high, CB2 low
    EXPECT_TRUE(rig.via.ca2Out());
    EXPECT_FALSE(rig.via.cb2Out());
}

// Register writes step by 97 ticks, which is 1 modulo 16, so they walk through neighbouring
// registers and begin one further on in the next frame. Reads step by 53, or 5 modulo 16, and
// their 19 calls reach all sixteen registers in a frame.
void script(Rig& rig, int frame) {
    // One frame: 1,000 ticks with register traffic.
    for (int t = 0; t < 1000; ++t) {
        if (t % 97 == 0) rig.via.write((frame + t) % 16, static_cast<uint8_t>(frame * 31 + t));
        if (t % 53 == 0) rig.via.read((frame * 3 + t) % 16);
        if (t % 41 == 0) rig.via.setCB1((t / 41) % 2);
        if (t % 37 == 0) rig.via.setPB6((t / 37) % 2);
        rig.via.tick();
    }
}

// Saves after each frame instead of once at the end, so a difference that later heals still
// changes the CRC. The frame number starts from 0 on each call, which gives two rigs identical
// traffic.
uint32_t hashRun(Rig& rig, int frames) {
    StateWriter log;
    for (int f = 0; f < frames; ++f) {
        script(rig, f);
        rig.via.save(log);
        log.u32(static_cast<uint32_t>(rig.portBCalls));
    }
    return vantile::Checksums::crc32(log.data);
}

TEST(MOS6522State, RoundTripAndDeterminism) {
    Rig rig;
    rig.via.write(14, 0xFF);
    rig.via.write(11, 0x58);
    hashRun(rig, 5);
    StateWriter a;
    rig.via.save(a);
    Rig fresh;
    StateReader reader(a.data);
    fresh.via.load(reader);
    ASSERT_TRUE(reader.ok());
    // Loading has to consume exactly what save() wrote, or a state embedded in a longer stream
    // would put the next reader out of step.
    EXPECT_EQ(reader.remaining(), 0);
    StateWriter again;
    fresh.via.save(again);
    EXPECT_EQ(again.data, a.data);

    Rig x, y;
    StateReader rx(a.data), ry(a.data);
    x.via.load(rx);
    y.via.load(ry);
    EXPECT_EQ(hashRun(x, 300), hashRun(y, 300));
}

TEST(MOS6522State, CountersOutOfRangeAreRefused) {
    Rig rig;
    hashRun(rig, 2);
    StateWriter good;
    rig.via.save(good);
    // Byte offsets in the saved layout: the shift count starts at 36 and the two pulse counters at
    // 53 and 61. A field added to save() moves them, and the size check below (70 bytes) catches
    // that.
    const size_t shiftCount = 6 + 8 + 1 + 8 + 7 + 6;
    const size_t pulses = shiftCount + 8 + 9;
    auto patched = [&](size_t at, int64_t value) {
        auto bytes = good.data;
        // Low byte first, eight bytes, in the order the saved counters use.
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    ASSERT_EQ(good.data.size(), pulses + 16 + 1);
    for (auto bytes : {patched(shiftCount, 9), patched(shiftCount, -1), patched(pulses, 2), patched(pulses + 8, -1),
                       std::vector<uint8_t>(good.data.begin(), good.data.begin() + 20)}) {
        Rig target;
        // Gives the target a value that differs from a new chip, so a refused load that fell back
        // to defaults would show up.
        target.via.write(6, 0x42);
        StateWriter before;
        target.via.save(before);
        StateReader r(bytes);
        target.via.load(r);
        EXPECT_TRUE(r.failed());
        StateWriter after;
        target.via.save(after);
        EXPECT_EQ(after.data, before.data);
    }
}

}  // namespace

namespace {

TEST(MOS6522Lifecycle, ResetKeepsTimersAndRaisesOutputs) {
    Rig rig;
    std::vector<uint8_t> portA;
    rig.via.portAChanged = [&](uint8_t v) { portA.push_back(v); };
    rig.via.write(4, 0x34);
    rig.via.write(5, 0x12);
    rig.via.tick();
    rig.via.write(12, 0xCC);  // CA2 and CB2 driven low
    rig.via.write(14, 0xC0);
    // Port A now drives 0x00. The reset turns its pins back to inputs, and the output goes to
    // 0xFF, which is the single call expected below.
    rig.via.write(3, 0xFF);
    rig.ca2.clear();
    rig.cb2.clear();
    portA.clear();
    rig.portBCalls = 0;
    rig.via.reset();
    EXPECT_EQ(rig.via.t1Counter(), 0x1234);  // counters and latches stay
    EXPECT_EQ(rig.via.ier(), 0);
    EXPECT_EQ(rig.ca2, std::vector<bool>{true});
    EXPECT_EQ(rig.cb2, std::vector<bool>{true});
    EXPECT_EQ(portA, std::vector<uint8_t>{0xFF});
    // DDRB was not written, so port B stood at 0xFF before too; the reset reports it once all the
    // same.
    EXPECT_EQ(rig.portBCalls, 1);
    EXPECT_EQ(rig.lastPortB, 0xFF);
    rig.via.powerOn();
    EXPECT_EQ(rig.via.t1Counter(), 0xFFFF);
}

}  // namespace
