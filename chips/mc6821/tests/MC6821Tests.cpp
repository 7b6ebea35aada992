#include "chips/mc6821/MC6821.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantile::chips::MC6821;

namespace {

// A PIA whose hooks log every output change as a short word.
struct Logged {
    MC6821 pia;
    std::vector<std::string> log;
    Logged() {
        pia.writeCA2 = [this](bool v) { log.push_back(v ? "CA2+" : "CA2-"); };
        pia.writeCB2 = [this](bool v) { log.push_back(v ? "CB2+" : "CB2-"); };
        pia.irqA = [this](bool v) { log.push_back(v ? "IRQA+" : "IRQA-"); };
        pia.irqB = [this](bool v) { log.push_back(v ? "IRQB+" : "IRQB-"); };
        pia.writeA = [this](uint8_t v) { log.push_back("A" + std::to_string(v)); };
        pia.writeB = [this](uint8_t v) { log.push_back("B" + std::to_string(v)); };
        pia.reset();
        log.clear();
    }
};

}  // namespace

TEST(MC6821, UndrivenInputsReadOneOnPortAAndZeroOnPortB) {
    MC6821 pia;
    pia.reset();
    pia.write(1, 0x04);
    pia.write(3, 0x04);
    EXPECT_EQ(pia.read(0), 0xFF);
    EXPECT_EQ(pia.read(2), 0x00);
    pia.inA = 0x5A;
    pia.inAPushed = true;
    EXPECT_EQ(pia.read(0), 0x5A);
    pia.write(3, 0x00);
    pia.write(2, 0xF0);  // upper nibble outputs
    pia.write(3, 0x04);
    pia.write(2, 0xA5);
    EXPECT_EQ(pia.read(2), 0xA0);
}

TEST(MC6821, Ca1FlagWithInterruptDisabledThenEnabled) {
    Logged t;
    t.pia.write(1, 0x34);  // C1 disabled, falling edge, data register, CA2 manual low
    t.log.clear();
    t.pia.ca1(true);
    t.pia.ca1(false);
    EXPECT_EQ(t.pia.read(1), 0xB4);
    EXPECT_TRUE(t.log.empty());
    t.pia.write(1, 0x35);
    EXPECT_EQ(t.log, (std::vector<std::string>{"IRQA+"}));
    t.log.clear();
    t.pia.read(0);  // reading the port clears the flag and the line
    EXPECT_EQ(t.log, (std::vector<std::string>{"IRQA-"}));
    EXPECT_EQ(t.pia.read(1), 0x35);
    t.log.clear();
    t.pia.read(0);  // nothing asserted: no hook call
    EXPECT_TRUE(t.log.empty());
}

TEST(MC6821, ControlLineModes) {
    struct Case {
        const char* name;
        int reg;
        uint8_t control;
        std::vector<std::string> afterControl;
        int access;  // register read after (-1 none)
        std::vector<std::string> afterAccess;
    };
    const Case cases[] = {
        {"CB2 manual high", 3, 0x3C, {"CB2+"}, -1, {}},
        {"CB2 manual low", 3, 0x34, {"CB2-"}, -1, {}},
        {"CA2 pulse on read", 1, 0x2C, {"CA2+"}, 0, {"CA2-", "CA2+"}},
        {"CA2 handshake on read", 1, 0x24, {"CA2+"}, 0, {"CA2-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logged t;
        if (c.control == 0x34) t.pia.write(3, 0x3C);  // low only shows after high
        t.log.clear();
        t.pia.write(c.reg, c.control);
        EXPECT_EQ(t.log, c.afterControl);
        t.log.clear();
        if (c.access >= 0) {
            t.pia.read(c.access);
            EXPECT_EQ(t.log, c.afterAccess);
        }
    }
    // Handshake: the next active CA1 edge drives CA2 high again.
    Logged t;
    t.pia.write(1, 0x26);  // rising edge active
    t.pia.read(0);
    t.log.clear();
    t.pia.ca1(true);
    EXPECT_EQ(t.log, (std::vector<std::string>{"CA2+"}));
}

TEST(MC6821, SameDirectionWriteCallsNoHook) {
    Logged t;
    t.pia.write(0, 0x0F);
    EXPECT_EQ(t.log.size(), 1u);
    t.log.clear();
    t.pia.write(0, 0x0F);
    EXPECT_TRUE(t.log.empty());
}

TEST(MC6821, StateRoundTripsAndRefusesBadFlags) {
    MC6821 a;
    a.reset();
    a.write(1, 0x37);
    a.ca1(true);
    a.ca1(false);
    a.write(2, 0x81);
    vantile::StateWriter w;
    a.save(w);
    ASSERT_EQ(w.data.size(), static_cast<size_t>(MC6821::stateSize));
    MC6821 b;
    vantile::StateReader r(w.data);
    b.load(r);
    ASSERT_TRUE(r.ok());
    vantile::StateWriter w2;
    b.save(w2);
    EXPECT_EQ(w.data, w2.data);
    auto bad = w.data;
    bad[10] = 2;
    MC6821 c;
    vantile::StateReader r2(bad);
    c.load(r2);
    EXPECT_FALSE(r2.ok());
    EXPECT_EQ(c.ctlA, 0);
}

// The 6520 model: the register behaviour is the 6821's; only the starting input levels differ.
TEST(MC6821, MOS6520StartsWithCA1HighAndPortBLatchZero) {
    MC6821 pia(MC6821::Model::mos6520);
    EXPECT_TRUE(pia.inCA1);
    EXPECT_FALSE(pia.inCB1);
    EXPECT_EQ(pia.inB, 0);
    EXPECT_EQ(pia.inA, 0xFF);
    pia.reset();
    // CA1 already high: a rising report with rising edges selected sets no flag.
    pia.write(1, 0x07);
    pia.ca1(true);
    EXPECT_EQ(pia.read(1) & 0x80, 0);
    pia.ca1(false);
    pia.ca1(true);
    EXPECT_EQ(pia.read(1) & 0x80, 0x80);
    // CB1 starts low: a first low report with falling edges selected sets nothing, a
    // fall from high does, and reading port B clears it and lowers IRQB.
    bool irqB = false;
    pia.irqB = [&](bool v) { irqB = v; };
    pia.write(3, 0x05);
    pia.cb1(false);
    EXPECT_EQ(pia.read(3) & 0x80, 0);
    pia.cb1(true);
    pia.cb1(false);
    EXPECT_EQ(pia.read(3) & 0x80, 0x80);
    EXPECT_TRUE(irqB);
    pia.read(2);
    EXPECT_EQ(pia.read(3) & 0x80, 0);
    EXPECT_FALSE(irqB);
    // Port A mixes outputs and pins.
    pia.readA = [] { return uint8_t{0xA5}; };
    pia.write(1, 0x00);
    pia.write(0, 0x0F);
    pia.write(1, 0x04);
    pia.write(0, 0x3C);
    EXPECT_EQ(pia.read(0), 0xAC);
    MC6821 plain;
    EXPECT_FALSE(plain.inCA1);
    EXPECT_EQ(plain.inB, 0xFF);
}
