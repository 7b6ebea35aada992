// The SMPC against a stand-in machine: command times and effects, INTBACK's status and
// pad data, the ports on the Saturn and the ST-V, the clock, and the saved record.
#include "systems/saturn/scu/SMPC.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile;
using namespace vantile::saturn;

namespace {

// Nothing here advances by itself: `now` and `visibleEnd` change only when a test sets them, so
// every due time can be worked out exactly. Calls from the SMPC are just counted or stored.
struct SmpcHost : SMPCHost {
    int64_t now = 5000;
    bool isPal = false, fast = false, isStv = false, dataOut = false, halted = false;
    int64_t visibleEnd = 100000;
    int resets = 0, nmis = 0, stops = 0, irqs = 0;
    // These keep the argument of each call in order, so comparing with a one-element vector checks
    // both the level (true means held in reset) and that the call came exactly once.
    std::vector<bool> slave, sound;
    std::vector<std::array<bool, 3>> eeprom;

    int64_t masterCycles() const override { return now; }
    bool pal() const override { return isPal; }
    bool fastClock() const override { return fast; }
    void setFastClock(bool f) override { fast = f; }
    int64_t nextVisibleEnd() const override { return visibleEnd; }
    void systemReset() override { ++resets; }
    void masterNMI() override { ++nmis; }
    void slaveReset(bool held) override { slave.push_back(held); }
    void stopSlave() override { ++stops; }
    void soundReset(bool held) override { sound.push_back(held); }
    void raiseSystemManager() override { ++irqs; }
    bool stv() const override { return isStv; }
    void setSoundHalted(bool h) override { halted = h; }
    void eepromWrite(bool cs, bool clk, bool di) override { eeprom.push_back({cs, clk, di}); }
    bool eepromDataOut() const override { return dataOut; }
};

struct SmpcRig {
    SmpcHost host;
    SMPC smpc{host};
    // Registers sit on odd addresses, two apart: OREG0 is 0x21 and OREG31 is 0x21 + 62 = 0x5F.
    // IREG0 to IREG6 run the same way from 0x01 to 0x0D.
    uint8_t oreg(int i) { return smpc.read(0x21 + 2 * i); }
    void ireg(int i, uint8_t v) { smpc.write(0x01 + 2 * i, v); }
    void command(uint8_t c) { smpc.write(0x1F, c); }
    // Runs the pending command to its end; returns how many cycles it took.
    int64_t finish() {
        // The due time is taken before any service call, because completing the command changes
        // `nextEvent`. Something must be pending when this is called. `host.now` stays where it
        // was, so a later command is timed from the same instant unless the test moves it.
        const int64_t start = host.now, due = smpc.nextEvent();
        smpc.service(due - 1);
        // One cycle early the work must still be pending. The second half of the condition covers
        // INTBACK's continued stage, which waits on `continueDue` and not on a running command.
        EXPECT_TRUE(smpc.registers().commandInProgress || smpc.registers().continueDue != SMPC::none);
        smpc.service(due);
        return due - start;
    }
};

// NTSC at the normal clock: 1,708 x 263 x 60 master cycles a second.
int64_t ntsc(int64_t us) { return us * 26952240 / 1000000; }

TEST(SMPCTest, MicrosecondsAtEachClock) {
    SmpcRig rig;
    // The four rates are dots x lines x frames: 1,708 or 1,820 cycles a line, by 263 x 60 for NTSC
    // or 313 x 50 for PAL. The fast PAL figure is 1,820 x 313 x 50 = 28,483,000.
    EXPECT_EQ(rig.smpc.cyclesFor(1000000), 26952240);
    rig.host.fast = true;
    EXPECT_EQ(rig.smpc.cyclesFor(1000000), 28719600);
    rig.host.isPal = true;
    EXPECT_EQ(rig.smpc.cyclesFor(1000000), 28483000);
    rig.host.fast = false;
    // The division drops the fraction: 30 microseconds are 801.9 cycles here and count as 801.
    EXPECT_EQ(rig.smpc.cyclesFor(30), 30 * 26730200 / 1000000);
}

TEST(SMPCTest, CommandTimesAndEffects) {
    struct Case {
        uint8_t code;
        int64_t us;
        void (*check)(SmpcRig&);
    };
    // The 1 microsecond rows are "off" commands on a fresh SMPC, where there is nothing to switch,
    // yet the host still gets the reset call.
    const Case cases[] = {
        {0x00, 30, [](SmpcRig&) {}},
        {0x02, 30, [](SmpcRig& r) { EXPECT_EQ(r.host.slave, std::vector<bool>{false}); EXPECT_EQ(r.smpc.registers().prevSlaveOff, 0); }},
        {0x03, 1, [](SmpcRig& r) { EXPECT_EQ(r.host.slave, std::vector<bool>{true}); }},  // already off
        {0x06, 30, [](SmpcRig& r) { EXPECT_EQ(r.host.sound, std::vector<bool>{false}); }},
        {0x07, 1, [](SmpcRig& r) { EXPECT_EQ(r.host.sound, std::vector<bool>{true}); }},
        {0x0D, 100000, [](SmpcRig& r) { EXPECT_EQ(r.host.resets, 1); }},
        {0x16, 70, [](SmpcRig& r) { EXPECT_EQ(r.smpc.registers().rtc[6], 7); }},
        {0x17, 40, [](SmpcRig& r) { EXPECT_EQ(r.smpc.registers().smem[3], 4); EXPECT_EQ(r.smpc.registers().smem[4], 0xFF); }},
        {0x18, 30, [](SmpcRig& r) { EXPECT_EQ(r.host.nmis, 1); }},
        {0x19, 30, [](SmpcRig& r) { EXPECT_TRUE(r.smpc.registers().nmiReset); }},
        {0x1A, 30, [](SmpcRig& r) { EXPECT_FALSE(r.smpc.registers().nmiReset); }},
        {0x0A, 30, [](SmpcRig&) {}},
    };
    for (const Case& c : cases) {
        // A new rig for each row keeps one command's effect, such as the slave being on, from
        // changing the next one's time.
        SmpcRig rig;
        // IREG0 to IREG6 hold 1 to 7, which is where the table's values come from: 0x16 copies
        // seven bytes, so `rtc[6]` is 7, while 0x17 copies four, so `smem[3]` is 4 and `smem[4]`
        // keeps its 0xFF.
        for (int i = 0; i < 7; ++i) rig.ireg(i, uint8_t(i + 1));
        // SF is set first so that reading 0 at the end proves the command cleared it.
        rig.smpc.write(0x63, 1);
        rig.command(c.code);
        EXPECT_EQ(rig.finish(), ntsc(c.us)) << std::hex << int(c.code);
        c.check(rig);
        EXPECT_FALSE(rig.smpc.registers().commandInProgress);
        EXPECT_EQ(rig.oreg(31), c.code);
        EXPECT_EQ(rig.smpc.read(0x63), 0);
    }
}

TEST(SMPCTest, SlaveOnTwiceAndBusyAndUnknownCommands) {
    SmpcRig rig;
    // The second command is dropped, not queued: after SSHON ends there is no NMI, and OREG31
    // holds 0x02.
    rig.command(0x02);
    rig.command(0x18);  // ignored while SSHON runs
    rig.finish();
    EXPECT_EQ(rig.host.nmis, 0);
    EXPECT_EQ(rig.oreg(31), 0x02);
    rig.command(0x02);  // the slave is recorded as on: 1 microsecond, nothing changes
    EXPECT_EQ(rig.finish(), ntsc(1));
    EXPECT_EQ(rig.smpc.registers().prevSlaveOff, 0);

    // A code the SMPC does not complete keeps it busy until reset.
    rig.command(0x04);
    // The unknown code still has one event, 10 microseconds on, but servicing it does not end the
    // command. After that no event is left, so the next 0x18 is ignored too and only the reset
    // lets one through.
    EXPECT_EQ(rig.smpc.nextEvent(), rig.host.now + ntsc(10));
    rig.smpc.service(rig.smpc.nextEvent());
    EXPECT_TRUE(rig.smpc.registers().commandInProgress);
    rig.command(0x18);
    EXPECT_EQ(rig.smpc.nextEvent(), SMPC::none);
    rig.smpc.reset();
    rig.command(0x18);
    rig.finish();
    EXPECT_EQ(rig.host.nmis, 1);
}

TEST(SMPCTest, CdOnLeavesSfReading8) {
    SmpcRig rig;
    rig.smpc.write(0x63, 1);
    rig.command(0x08);
    EXPECT_EQ(rig.finish(), ntsc(40));
    // The 8 replaces the 1 written before the command, and it does not mean busy:
    // `commandInProgress` is already false. It stays until software writes SF.
    EXPECT_EQ(rig.smpc.read(0x63), 0x08);
    EXPECT_EQ(rig.oreg(31), 0x08);
    EXPECT_FALSE(rig.smpc.registers().commandInProgress);
    rig.smpc.write(0x63, 0);
    EXPECT_EQ(rig.smpc.read(0x63), 0);
    rig.command(0x09);
    rig.finish();
    EXPECT_EQ(rig.smpc.registers().prevCDOff, 1);
}

TEST(SMPCTest, IntbackStatusThenPads) {
    SmpcRig rig;
    rig.smpc.setRegion(1);
    // The weekday counts from 1 for Sunday, so this Saturday is 7. The clock stores it less one in
    // the high half of the month byte: 6 and month 12 give the 0x6C expected in OREG3.
    rig.smpc.setClock(HostDate{2026, 12, 19, 7, 11, 39, 55});
    rig.ireg(0, 1);
    rig.ireg(1, 0x38);  // PEN, port modes 3
    rig.ireg(2, 0xF0);
    rig.command(0x10);
    EXPECT_EQ(rig.finish(), ntsc(716));
    EXPECT_EQ(rig.host.irqs, 1);
    // Bit 5 (0x20) tells the program that more data waits. The same status without pads reads 0x40
    // in the last part of the next test.
    EXPECT_EQ(rig.smpc.read(0x61), 0x60);
    // OREG0: no NMI reset (0x40) and STE from SMEM's fifth byte (0x80).
    const uint8_t status[16] = {0xC0, 0x20, 0x26, 0x6C, 0x19, 0x11, 0x39, 0x55, 0, 1, 0x24, 0x42, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rig.oreg(i), status[i]) << "OREG" << i;
    // Registers past the reply read 0xFF, except OREG31, which holds the command code.
    EXPECT_EQ(rig.oreg(16), 0xFF);
    EXPECT_EQ(rig.oreg(31), 0x10);

    // Toggling CONTINUE with SF at 0 brings the pads 700 microseconds later.
    rig.smpc.padState[1] = SMPC::Right;
    // The time is moved so that the 700 microseconds are seen to count from the IREG0 write, not
    // from the original command.
    rig.host.now = 20000;
    // CONTINUE is bit 7, and what counts is its change from the last value: IREG0 was 0x01, so
    // 0x81 flips it. The write itself raises SF.
    rig.ireg(0, 0x81);
    EXPECT_EQ(rig.smpc.read(0x63), 1);
    EXPECT_EQ(rig.finish(), ntsc(700));
    EXPECT_EQ(rig.host.irqs, 2);
    // The low four bits repeat the port modes from the top half of IREG1, here 3. Bit 5 is clear
    // because this was the last stage.
    EXPECT_EQ(rig.smpc.read(0x61), 0xC3);
    // Each port gives four bytes, two of header and two of buttons. Buttons read 0 when pressed,
    // so Right on the second pad turns 0xFF into 0x7F.
    const uint8_t pads[8] = {0xF1, 0x02, 0xFF, 0xFF, 0xF1, 0x02, 0x7F, 0xFF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.oreg(i), pads[i]) << "OREG" << i;
    EXPECT_EQ(rig.oreg(8), 0xFF);
    EXPECT_EQ(rig.smpc.read(0x63), 0);
    // No further data: writing IREG0 again does nothing.
    rig.ireg(0, 0x01);
    EXPECT_EQ(rig.smpc.nextEvent(), SMPC::none);
}

TEST(SMPCTest, IntbackPadsOnlyAndBreak) {
    SmpcRig rig;
    rig.ireg(0, 0);
    rig.ireg(1, 0x08);
    rig.command(0x10);
    // With IREG0 at 0 the status stage is skipped, and the pad data starts at OREG0 in answer to
    // the command itself, with no CONTINUE.
    EXPECT_EQ(rig.finish(), ntsc(708));
    EXPECT_EQ(rig.host.irqs, 1);
    EXPECT_EQ(rig.oreg(0), 0xF1);
    EXPECT_EQ(rig.smpc.read(0x61), 0xC0);

    SmpcRig brk;
    brk.ireg(0, 1);
    brk.ireg(1, 0x08);
    brk.command(0x10);
    brk.finish();
    brk.ireg(0, 0x40);  // BREAK
    // BREAK drops the waiting pad stage and clears SR at once, without a service call. Flipping
    // CONTINUE afterwards therefore schedules nothing.
    EXPECT_EQ(brk.smpc.read(0x61), 0x00);
    brk.ireg(0, 0x80);
    EXPECT_EQ(brk.smpc.nextEvent(), SMPC::none);

    // Status without PEN: one interrupt, SR 0x40, no stage left.
    SmpcRig plain;
    plain.ireg(0, 1);
    plain.ireg(1, 0);
    plain.command(0x10);
    EXPECT_EQ(plain.finish(), ntsc(16));
    EXPECT_EQ(plain.smpc.read(0x61), 0x40);
    plain.ireg(0, 0x81);
    EXPECT_EQ(plain.smpc.nextEvent(), SMPC::none);
}

TEST(SMPCTest, PadWordBits) {
    const struct {
        uint16_t button;
        uint16_t word;
    } cases[] = {
        {SMPC::Right, 0x7FFF}, {SMPC::Left, 0xBFFF}, {SMPC::Down, 0xDFFF}, {SMPC::Up, 0xEFFF},
        {SMPC::Start, 0xF7FF}, {SMPC::A, 0xFBFF}, {SMPC::C, 0xFDFF}, {SMPC::B, 0xFEFF},
        {SMPC::R, 0xFF7F}, {SMPC::X, 0xFFBF}, {SMPC::Y, 0xFFDF}, {SMPC::Z, 0xFFEF}, {SMPC::L, 0xFFF7},
    };
    // The whole word is compared, so each button must clear its own bit and no other. Without
    // status data, OREG2 and OREG3 are the first port's button word.
    for (const auto& c : cases) {
        SmpcRig rig;
        rig.smpc.padState[0] = c.button;
        rig.ireg(0, 0);
        rig.ireg(1, 0x08);
        rig.command(0x10);
        rig.finish();
        EXPECT_EQ(rig.oreg(2) << 8 | rig.oreg(3), c.word) << c.button;
    }
}

TEST(SMPCTest, SaturnPorts) {
    // Bits 5 and 6 are driven by the program and select which four buttons appear in bits 3 to 0,
    // where pressed reads 0. With 0x40 and Up held, the value is 0x40, the fixed 0x10 and 0xE (bit
    // 0 low), together 0x5E.
    const struct {
        uint8_t pdr;
        uint16_t pressed;
        uint8_t value;
    } cases[] = {
        {0x60, 0, 0x7C},          // TH 1, TR 1: L and a fixed 1
        {0x60, SMPC::L, 0x74},
        {0x40, SMPC::Up, 0x5E},   // TH 1, TR 0: Right Left Down Up
        {0x20, SMPC::A, 0x3B},    // TH 0, TR 1: Start A C B
        {0x00, SMPC::R, 0x17},    // TH 0, TR 0: R X Y Z
        {0xE0, 0, 0x7C},          // bit 7 is never an output
    };
    for (const auto& c : cases) {
        SmpcRig rig;
        rig.smpc.write(0x79, 0xE0);  // DDR keeps 7 bits
        rig.smpc.write(0x75, c.pdr);
        rig.smpc.padState[0] = c.pressed;
        EXPECT_EQ(rig.smpc.read(0x75), c.value) << std::hex << int(c.pdr) << " " << c.pressed;
    }
    SmpcRig two;
    two.smpc.write(0x7B, 0x60);
    two.smpc.write(0x77, 0x60);
    two.smpc.padState[1] = SMPC::L;
    EXPECT_EQ(two.smpc.read(0x77), 0x74);
}

TEST(SMPCTest, StvPorts) {
    SmpcRig rig;
    rig.host.isStv = true;
    rig.smpc.write(0x79, 0x1C);
    rig.smpc.write(0x75, 0x1C);
    EXPECT_EQ(rig.host.eeprom.back(), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(rig.smpc.read(0x75), 0xFF);
    rig.smpc.write(0x75, 0x04);
    // Bits 2 to 4 are outputs and read back what was written, while the inputs read 1: 0xFF
    // without bits 3 and 4 is 0xE7.
    EXPECT_EQ(rig.smpc.read(0x75), 0xE7);
    rig.smpc.write(0x7B, 0x11);
    // Bit 4 set holds the sound processor in reset. Bit 0 is written as 0 and marked as an output,
    // yet its reading follows the EEPROM's data line.
    rig.smpc.write(0x77, 0x10);
    EXPECT_EQ(rig.host.sound.back(), true);
    rig.host.dataOut = true;
    EXPECT_EQ(rig.smpc.read(0x77), 0xFF);
    rig.host.dataOut = false;
    EXPECT_EQ(rig.smpc.read(0x77), 0xFE);  // inputs 1 but bit 0, the EEPROM's
}

TEST(SMPCTest, ClockChange) {
    SmpcRig rig;
    rig.host.visibleEnd = 40000;
    rig.command(0x0E);
    // A clock change is not timed in microseconds: its event is the host's next end of the visible
    // area.
    EXPECT_EQ(rig.smpc.nextEvent(), 40000);
    rig.smpc.service(40000);  // the first end of the visible area applies it
    EXPECT_TRUE(rig.host.fast);
    EXPECT_EQ(rig.host.stops, 1);
    EXPECT_EQ(rig.host.sound, std::vector<bool>{true});
    EXPECT_TRUE(rig.smpc.registers().dotSelect);
    for (int end = 2; end <= 4; ++end) {
        // 449,204 is 1,708 x 263, one NTSC frame at the normal clock. The new clock is already in
        // force during these frames, but the NMI waits and the command stays busy.
        rig.host.visibleEnd += 449204;
        rig.smpc.service(rig.smpc.nextEvent());
        EXPECT_EQ(rig.host.nmis, 0);
        EXPECT_TRUE(rig.smpc.registers().commandInProgress);
    }
    rig.host.visibleEnd += 449204;
    rig.smpc.service(rig.smpc.nextEvent());
    EXPECT_EQ(rig.host.nmis, 1);  // at the fifth
    EXPECT_FALSE(rig.smpc.registers().commandInProgress);
    EXPECT_EQ(rig.oreg(31), 0x0E);

    // The ST-V's applies and ends at the first, unless the long switch is on.
    for (bool longer : {false, true}) {
        SmpcRig stv;
        stv.host.isStv = true;
        stv.smpc.ckchgLong = longer;
        stv.command(0x0F);
        // The sound processor is halted as soon as the command is written, before any event is
        // serviced, and let go when the change applies. It is never reset, unlike on the Saturn.
        EXPECT_TRUE(stv.host.halted);
        stv.smpc.service(stv.smpc.nextEvent());
        EXPECT_FALSE(stv.host.halted);
        EXPECT_TRUE(stv.host.sound.empty());
        EXPECT_EQ(stv.host.nmis, longer ? 0 : 1);
        EXPECT_FALSE(stv.smpc.registers().dotSelect);
    }
}

TEST(SMPCTest, ClockFromTheCalendar) {
    std::tm t{};
    // `std::tm` counts years from 1900, months from 0 and weekdays from 0 for Sunday. So 99 and 0
    // become 1999 and January, and Sunday gives 0 in the top half of the third clock byte.
    t.tm_year = 99, t.tm_mon = 0, t.tm_mday = 31, t.tm_wday = 0, t.tm_hour = 23, t.tm_min = 5, t.tm_sec = 9;
    SmpcRig rig;
    rig.smpc.setClock(HostDate::from(t));
    EXPECT_EQ(rig.smpc.registers().rtc, (std::array<uint8_t, 7>{0x19, 0x99, 0x01, 0x31, 0x23, 0x05, 0x09}));
    rig.smpc.setClock(HostDate{});  // nothing known: 1995-01-01, weekday 0
    // Weekday 0 less one wraps to 0xF in its four bits, which with month 1 gives 0xF1.
    EXPECT_EQ(rig.smpc.registers().rtc, (std::array<uint8_t, 7>{0x19, 0x95, 0xF1, 0x01, 0, 0, 0}));
    const HostDate now = HostDate::now();
    // Only loose bounds can be checked against the real clock, and the year check needs a host
    // whose date is set.
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.weekday, 1);
    EXPECT_LE(now.weekday, 7);
}

TEST(SMPCTest, RegisterMapAndReset) {
    SmpcRig rig;
    EXPECT_EQ(rig.smpc.read(0x01), 0);
    EXPECT_EQ(rig.smpc.read(0x1F), 0);
    EXPECT_EQ(rig.smpc.read(0x62), 0xFF);
    EXPECT_EQ(rig.smpc.read(0x79), 0);
    EXPECT_EQ(rig.smpc.read(0x80 + 0x61), 0x40);  // mirrored every 128 bytes
    rig.smpc.write(0x7D, 3);
    EXPECT_TRUE(rig.smpc.registers().iosel[1]);
    rig.ireg(0, 9);
    rig.smpc.setRegion(12);
    rig.smpc.registers().smem = {1, 2, 3, 4, 5};
    rig.command(0x19);
    // Reset drops the running command and the input registers, but the region, SMEM and IOSEL must
    // survive it.
    rig.smpc.reset();
    EXPECT_FALSE(rig.smpc.registers().commandInProgress);
    EXPECT_EQ(rig.smpc.nextEvent(), SMPC::none);
    EXPECT_EQ(rig.smpc.registers().ireg[0], 0);
    EXPECT_EQ(rig.smpc.registers().region, 12);
    EXPECT_EQ(rig.smpc.registers().smem[4], 5);
    EXPECT_TRUE(rig.smpc.registers().iosel[1]);
}

// Comparing two of these byte strings compares everything the SMPC saves, without listing its
// fields.
std::vector<uint8_t> record(const SMPC& s) {
    StateWriter w;
    s.saveState(w);
    return w.data;
}

TEST(SMPCTest, StateRoundTripAndRefusals) {
    SmpcRig rig;
    rig.ireg(0, 1);
    rig.ireg(1, 0x08);
    // The state is saved while INTBACK is still pending, so the copy has to bring back the due
    // time and the latched inputs to finish the command below.
    rig.command(0x10);
    rig.smpc.write(0x79, 0x40);
    const auto saved = record(rig.smpc);
    SmpcRig copy;
    StateReader r(saved);
    ASSERT_TRUE(copy.smpc.loadState(r));
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(record(copy.smpc), saved);
    copy.smpc.service(copy.smpc.nextEvent());
    EXPECT_EQ(copy.smpc.read(0x61), 0x60);

    // Offsets: IREG (4 + 7), OREG (4 + 32), SR, SF, cdSF, DDR (4 + 2), PDR (4 + 2), IOSEL x2,
    // COMREG, three flags, three on/off bytes, the INTBACK latch (4 + 3), the stage ...
    const size_t ddrAt = 11 + 36 + 3 + 4, comregAt = ddrAt + 2 + 6 + 2, stageAt = comregAt + 1 + 3 + 3 + 7;
    // The last two offsets count back from the end of the record. Numbers are stored low byte
    // first, so changing the first byte of a count changes its value by a little, and byte 7 of
    // the stage holds its sign.
    const size_t pmodeAt = stageAt + 8, ckchgAt = saved.size() - 8, stepAt = saved.size() - 24;
    struct Bad {
        size_t at;
        uint8_t byte;
    } cases[] = {
        {0, 8},            // IREG with 8 entries
        {11, 31},          // OREG with 31
        {ddrAt - 4, 3},    // DDR with 3
        {ddrAt, 0x80},     // DDR bit 7
        {comregAt, 0x20},  // no such command
        {stageAt, 2},      // INTBACK stage 2
        {stageAt + 7, 0x80},  // negative stage
        {pmodeAt, 0x10},   // port modes past 4 bits
        {pmodeAt + 1, 6},  // SMEM with 6 entries
        {ckchgAt, 6},      // clock change with 6 steps left
        {stepAt, 2},       // command step 2
    };
    for (const Bad& b : cases) {
        // One byte is changed in an otherwise good state, so the refusal comes from that value
        // alone.
        auto state = saved;
        state[b.at] = b.byte;
        SmpcRig target;
        // The target differs from the saved state, having its own region and no command pending,
        // so a field taken over before the refusal would show in its second record.
        target.smpc.setRegion(9);
        const auto before = record(target.smpc);
        StateReader br(state);
        EXPECT_FALSE(target.smpc.loadState(br)) << "offset " << b.at;
        EXPECT_EQ(record(target.smpc), before) << "offset " << b.at;
    }
    auto cut = saved;
    // Every value left is valid, and the load must still fail because the last field is one byte
    // short.
    cut.pop_back();
    StateReader cr(cut);
    EXPECT_FALSE(copy.smpc.loadState(cr));
}

}  // namespace
