// Corner cases of the processor: construction, interrupt pushes at
// the page edge, decimal arithmetic, wrap rules, control flow, stack, block moves and
// the register instructions, each checked on values and on the exact bus calls.

#include "cpu/w65c816/tests/CPU65816TestBus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;

struct CPU65816Edge : ::testing::Test {
    RecordingBus bus;
    CPU65816 cpu{bus};

    void at(uint8_t bank, uint16_t pc, bool emulation, bool m8 = true, bool x8 = true) {
        cpu.e = emulation;
        cpu.setP(static_cast<uint8_t>((m8 ? 0x20 : 0) | (x8 ? 0x10 : 0)));
        cpu.pbr = bank;
        cpu.pc = pc;
    }
    std::string run(std::initializer_list<uint8_t> program) {
        bus.load(static_cast<uint32_t>(cpu.pbr) << 16 | cpu.pc, program);
        bus.calls.clear();
        cpu.step();
        return describe(bus.calls);
    }
    // Addresses of the data reads and writes of the last step, in order.
    std::string data() const {
        std::string out;
        char text[16];
        for (const BusCall& c : bus.calls) {
            if ((c.kind != Call::read && c.kind != Call::write) || c.signal != CPUSignal::data) continue;
            std::snprintf(text, sizeof text, "%c%02X:%04X ", c.kind == Call::read ? 'R' : 'W', c.address >> 16,
                          c.address & 0xFFFF);
            out += text;
        }
        return out;
    }
};

TEST_F(CPU65816Edge, ConstructionLeavesNoResetPending) {
    EXPECT_EQ(cpu.s, 0x01FF);
    EXPECT_TRUE(cpu.e);
    EXPECT_EQ(cpu.p(), 0x34);
    EXPECT_FALSE(cpu.resetPending);
    EXPECT_FALSE(cpu.waiting || cpu.stopped || cpu.nmiPending || cpu.irqPending);
    cpu.power();
    EXPECT_TRUE(cpu.resetPending);
    EXPECT_EQ(cpu.p(), 0x34);
}

TEST_F(CPU65816Edge, EmulationInterruptPushesWrapInPageOne) {
    at(0x12, 0x8000, true);
    cpu.s = 0x0100;
    cpu.irqPending = true;
    bus.load(0xFFFE, {0x00, 0x90});
    run({});
    EXPECT_EQ(data(), "W00:0100 W00:01FF W00:01FE ");
    EXPECT_EQ(cpu.s, 0x01FD);
    EXPECT_EQ(cpu.pbr, 0);
    EXPECT_EQ(bus.memory[0x01FE] & 0x10, 0);  // IRQ: bit 4 clear
    EXPECT_EQ(bus.cycles(), 7);
}

TEST_F(CPU65816Edge, NativeInterruptPushesProgramBankFirst) {
    at(0x12, 0x8000, false);
    cpu.s = 0x1FFF;
    cpu.nmiPending = true;
    bus.load(0xFFEA, {0x34, 0x12});
    run({});
    EXPECT_EQ(data(), "W00:1FFF W00:1FFE W00:1FFD W00:1FFC ");
    EXPECT_EQ(bus.memory[0x1FFF], 0x12);
    EXPECT_EQ(cpu.pbr, 0);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(bus.cycles(), 8);
}

TEST_F(CPU65816Edge, WaitingTakesPriorityOverAPendingInterrupt) {
    at(0, 0x8000, false);
    cpu.waiting = true;
    cpu.nmiPending = true;
    run({});
    EXPECT_TRUE(cpu.nmiPending);  // not taken by this step
    EXPECT_EQ(describe(bus.calls), "P I00:8000 ");  // the poll left waiting set: one idle
    EXPECT_EQ(cpu.pc, 0x8000);
}

TEST(CPU65816EdgeArithmetic, DecimalAndBinaryRows) {
    RecordingBus bus;
    CPU65816 cpu{bus};
    struct Row {
        bool sub, wide, d, carry;
        uint16_t a, m, result;
        int n, v, z, c;  // -1: not checked
    };
    const Row rows[] = {
        {false, false, true, false, 0x99, 0x01, 0x00, -1, 0, 1, 1},
        {false, false, true, true, 0x79, 0x00, 0x80, 1, 1, -1, 0},
        {false, false, true, false, 0x50, 0x50, 0x00, -1, 1, 1, 1},
        {false, false, true, true, 0x58, 0x46, 0x05, -1, 1, -1, 1},
        {false, false, true, true, 0x99, 0x99, 0x99, 1, 1, -1, 1},
        {false, false, true, false, 0x0F, 0x01, 0x16, -1, -1, -1, -1},
        {true, false, true, true, 0x00, 0x01, 0x99, 1, -1, -1, 0},
        {true, false, true, true, 0x46, 0x12, 0x34, -1, -1, -1, 1},
        {true, false, true, true, 0x40, 0x13, 0x27, -1, -1, -1, -1},
        {true, false, true, false, 0x32, 0x02, 0x29, -1, -1, -1, 1},
        {true, false, true, true, 0x80, 0x01, 0x79, -1, 1, -1, 1},
        {true, false, true, false, 0x00, 0x0F, 0x9A, 1, -1, -1, 0},
        {false, true, true, false, 0x9999, 0x0001, 0x0000, -1, -1, 1, 1},
        {false, true, true, false, 0x1234, 0x8766, 0x0000, -1, -1, 1, 1},
        {true, true, true, true, 0x0000, 0x0001, 0x9999, -1, -1, -1, 0},
        {true, true, true, true, 0x1000, 0x0001, 0x0999, -1, -1, -1, 1},
        {false, true, false, false, 0x7FFF, 0x0001, 0x8000, 1, 1, -1, -1},
    };
    for (const Row& r : rows) {
        cpu.flagD = r.d;
        cpu.flagC = r.carry;
        cpu.a = r.a;
        if (r.wide) r.sub ? cpu.sbc16(r.m) : cpu.adc16(r.m);
        else r.sub ? cpu.sbc8(static_cast<uint8_t>(r.m)) : cpu.adc8(static_cast<uint8_t>(r.m));
        SCOPED_TRACE(::testing::Message() << std::hex << r.a << (r.sub ? " - " : " + ") << r.m);
        EXPECT_EQ(r.wide ? cpu.a : (cpu.a & 0xFF), r.result);
        if (r.n >= 0) EXPECT_EQ(cpu.flagN, r.n == 1);
        if (r.v >= 0) EXPECT_EQ(cpu.flagV, r.v == 1);
        if (r.z >= 0) EXPECT_EQ(cpu.flagZ, r.z == 1);
        if (r.c >= 0) EXPECT_EQ(cpu.flagC, r.c == 1);
    }
    cpu.flagD = false;
    cpu.flagC = false;
    cpu.a = 0x127F;
    cpu.adc8(0x01);
    EXPECT_EQ(cpu.a, 0x1280);
    EXPECT_TRUE(cpu.flagN && cpu.flagV);
    cpu.flagC = true;
    cpu.a = 0x5500;
    cpu.sbc8(0x01);
    EXPECT_EQ(cpu.a, 0x55FF);
    EXPECT_TRUE(cpu.flagN);
    EXPECT_FALSE(cpu.flagC);
}

TEST_F(CPU65816Edge, AddressingWraps) {
    // (dp,X) in emulation mode keeps the page for the second pointer byte even with DL != 0.
    at(0, 0x8000, true);
    cpu.d = 0x1123;
    cpu.x = 0;
    run({0xA1, 0xDC});
    EXPECT_EQ(data().substr(0, 18), "R00:11FF R00:1100 ");
    at(0, 0x8000, false);
    cpu.d = 0x1123;
    cpu.x = 0;
    run({0xA1, 0xDC});
    EXPECT_EQ(data().substr(0, 18), "R00:11FF R00:1200 ");
    // [dp] never page-wraps.
    at(0, 0x8000, true);
    cpu.d = 0;
    run({0xA7, 0xFF});
    EXPECT_EQ(data().substr(0, 27), "R00:00FF R00:0100 R00:0101 ");
    // sr,S in emulation mode is a 16-bit sum.
    at(0, 0x8000, true);
    cpu.s = 0x01FF;
    run({0xA3, 0x10});
    EXPECT_EQ(data(), "R00:020F ");
    // (dp),Y crossing into the next bank.
    at(0, 0x8000, false, false, false);
    cpu.d = 0;
    cpu.dbr = 0x12;
    cpu.y = 0x20;
    bus.load(0x0010, {0xF0, 0xFF});
    run({0xB1, 0x10});
    EXPECT_NE(describe(bus.calls).find("I12:FF10 R13:0010 P R13:0011"), std::string::npos) << describe(bus.calls);
    // Operand running past the bank end.
    bus.load(0x050000, {0x34});
    at(0x05, 0xFFFE, true);
    run({0xAD, 0x12});
    EXPECT_EQ(describe(bus.calls).substr(0, 27), "R05:FFFE R05:FFFF R05:0000 ");
}

TEST_F(CPU65816Edge, ControlFlow) {
    // Taken branch at a page edge, emulation mode, to PBR:000E with no bank change.
    at(0x03, 0xFFFC, true);
    cpu.flagZ = true;
    run({0xF0, 0x10});
    EXPECT_EQ(cpu.pc, 0x000E);
    EXPECT_EQ(cpu.pbr, 0x03);
    EXPECT_EQ(bus.cycles(), 4);
    // Not taken: poll before the displacement.
    at(0x03, 0x8000, true);
    cpu.flagZ = false;
    EXPECT_EQ(run({0xF0, 0x10}), "R03:8000 P R03:8001 ");
    // JSL in emulation mode at S = 0x0100.
    at(0x03, 0x8000, true);
    cpu.s = 0x0100;
    run({0x22, 0x00, 0x90, 0x04});
    EXPECT_EQ(data(), "W00:0100 W00:00FF W00:00FE ");
    EXPECT_EQ(cpu.s, 0x01FD);
    EXPECT_EQ(cpu.pbr, 0x04);
    // JSL with S = 0x01F0: the idle is at the address just written.
    at(0x03, 0x8000, true);
    cpu.s = 0x01F0;
    EXPECT_EQ(run({0x22, 0x00, 0x90, 0x04}),
              "R03:8000 R03:8001 R03:8002 W00:01F0 I00:01F0 R03:8003 W00:01EF P W00:01EE ");
    // JMP (abs,X) wraps inside the program bank; JML [abs] inside bank 0.
    at(0x03, 0x8000, false, true, false);
    cpu.x = 0x20;
    run({0x7C, 0xF0, 0xFF});
    EXPECT_EQ(data(), "R03:0010 R03:0011 ");
    at(0x03, 0x8000, false);
    run({0xDC, 0xFE, 0xFF});
    EXPECT_EQ(data(), "R00:FFFE R00:FFFF R00:0000 ");
    // RTS and RTL at S = 0x01FF in emulation mode.
    at(0, 0x8000, true);
    cpu.s = 0x01FF;
    EXPECT_EQ(run({0x60}), "R00:8000 I00:8001 I00:8001 R00:0100 R00:0101 P I00:0101 ");
    at(0, 0x8000, true);
    cpu.s = 0x01FF;
    run({0x6B});
    EXPECT_EQ(data(), "R00:0200 R00:0201 R00:0202 ");
    EXPECT_EQ(cpu.s, 0x0102);
}

TEST_F(CPU65816Edge, StackDisciplines) {
    at(0, 0x8000, true);
    cpu.s = 0x0100;
    run({0x0B});  // PHD
    EXPECT_EQ(data(), "W00:0100 W00:00FF ");
    EXPECT_EQ(cpu.s, 0x01FE);
    at(0, 0x8000, true);
    cpu.s = 0x0100;
    run({0xF4, 0x34, 0x12});  // PEA
    EXPECT_EQ(data(), "W00:0100 W00:00FF ");
    EXPECT_EQ(cpu.s, 0x01FE);
    at(0, 0x8000, true);
    cpu.s = 0x01FF;
    run({0x2B});  // PLD
    EXPECT_EQ(data(), "R00:0200 R00:0201 ");
    EXPECT_EQ(cpu.s, 0x0101);
    at(0, 0x8000, true);
    cpu.s = 0x01FF;
    run({0x28});  // PLP
    EXPECT_EQ(data(), "R00:0100 ");
    EXPECT_EQ(cpu.s, 0x0100);
    // PEI from 00:00FF, not page-wrapped.
    at(0, 0x8000, true);
    cpu.d = 0;
    cpu.s = 0x01FF;
    run({0xD4, 0xFF});
    EXPECT_EQ(data().substr(0, 18), "R00:00FF R00:0100 ");
    // PER at 03:8000.
    at(0x03, 0x8000, false);
    cpu.s = 0x1FFF;
    run({0x62, 0x40, 0x50});
    EXPECT_EQ(bus.memory[0x1FFF], 0xD0);
    EXPECT_EQ(bus.memory[0x1FFE], 0x43);
    // 16-bit PHA at S = 0x0000, PLA at S = 0xFFFF.
    at(0, 0x8000, false, false);
    cpu.s = 0x0000;
    cpu.a = 0xABCD;
    run({0x48});
    EXPECT_EQ(data(), "W00:0000 W00:FFFF ");
    EXPECT_EQ(cpu.s, 0xFFFE);
    at(0, 0x8000, false, false);
    cpu.s = 0xFFFF;
    run({0x68});
    EXPECT_EQ(data(), "R00:0000 R00:0001 ");
    // 8-bit PLA keeps B.
    at(0, 0x8000, true);
    cpu.s = 0x01FE;
    cpu.a = 0x1234;
    bus.memory[0x01FF] = 0x80;
    run({0x68});
    EXPECT_EQ(cpu.a, 0x1280);
    EXPECT_TRUE(cpu.flagN);
    EXPECT_FALSE(cpu.flagZ);
}

TEST_F(CPU65816Edge, SoftwareInterruptsAndBlockMoves) {
    at(0x05, 0x8000, true);
    cpu.s = 0x01FF;
    cpu.flagD = true;
    bus.load(0xFFF4, {0x00, 0xA0});
    run({0x02, 0x00});  // COP
    EXPECT_EQ(cpu.pc, 0xA000);
    EXPECT_EQ(cpu.pbr, 0);
    EXPECT_TRUE(cpu.flagI);
    EXPECT_FALSE(cpu.flagD);
    EXPECT_EQ(bus.memory[0x01FD] & 0x10, 0x10);
    EXPECT_EQ(bus.cycles(), 7);
    // MVN, 8-bit accumulator and index: counts with all of A; X wraps in its low byte.
    at(0, 0x8000, false, true, true);
    cpu.a = 0x0100;
    cpu.x = 0x00FF;
    cpu.y = 0x0010;
    bus.memory[0x0200FF] = 0x5A;
    run({0x54, 0x7E, 0x02});
    EXPECT_EQ(bus.memory[0x7E0010], 0x5A);
    EXPECT_EQ(cpu.x, 0x0000);
    EXPECT_EQ(cpu.a, 0x00FF);
    EXPECT_EQ(cpu.dbr, 0x7E);
    EXPECT_EQ(cpu.pc, 0x8000);
    EXPECT_EQ(bus.cycles(), 7);
    // MVP with 16-bit index, Y = 0 wraps to 0xFFFF; A = 0 ends the move.
    at(0, 0x8000, false, true, false);
    cpu.a = 0;
    cpu.y = 0;
    run({0x44, 0x01, 0x02});
    EXPECT_EQ(cpu.y, 0xFFFF);
    EXPECT_EQ(cpu.a, 0xFFFF);
    EXPECT_EQ(cpu.pc, 0x8003);
}

TEST_F(CPU65816Edge, RegisterInstructions) {
    at(0, 0x8000, false, true, false);
    cpu.a = 0x80FF;
    run({0xAA});  // TAX
    EXPECT_EQ(cpu.x, 0x80FF);
    EXPECT_TRUE(cpu.flagN);
    at(0, 0x8000, false, true, true);
    cpu.a = 0x80FF;
    cpu.x = 0x00FE;
    run({0x8A});  // TXA
    EXPECT_EQ(cpu.a, 0x80FE);
    EXPECT_TRUE(cpu.flagN);
    at(0, 0x8000, true);
    cpu.a = 0x80FF;
    run({0x1B});  // TCS
    EXPECT_EQ(cpu.s, 0x01FF);
    run({0x5B});  // TCD
    EXPECT_TRUE(cpu.flagN);
    at(0, 0x8000, false);
    cpu.a = 0x0080;
    run({0xEB});  // XBA
    EXPECT_EQ(cpu.a, 0x8000);
    EXPECT_TRUE(cpu.flagZ);
    // XCE into emulation mode.
    at(0, 0x8000, false, false, false);
    cpu.x = 0x1234;
    cpu.y = 0x5678;
    cpu.s = 0x1FF0;
    cpu.flagC = true;
    run({0xFB});
    EXPECT_TRUE(cpu.e);
    EXPECT_EQ(cpu.x, 0x34);
    EXPECT_EQ(cpu.y, 0x78);
    EXPECT_EQ(cpu.s, 0x01F0);
    EXPECT_FALSE(cpu.flagC);
    at(0, 0x8000, true);
    cpu.flagC = false;
    run({0xFB});
    EXPECT_FALSE(cpu.e);
    EXPECT_TRUE(cpu.flagC && cpu.flagM && cpu.flagX);
    // NOP with an IRQ pending ends with an opcode read of PBR:PC; PC advances by one.
    at(0, 0x8000, false);
    cpu.flagI = true;
    bus.onPoll = [&] { cpu.irqPending = true; };
    EXPECT_EQ(run({0xEA}), "R00:8000 P R00:8001 ");
    EXPECT_EQ(bus.calls.back().signal, CPUSignal::opcode);
    EXPECT_EQ(cpu.pc, 0x8001);
    bus.onPoll = nullptr;
    cpu.irqPending = false;
    // WDM skips its second byte without reading it; WAI and STP shapes.
    at(0, 0x8000, false);
    EXPECT_EQ(run({0x42, 0x00}), "R00:8000 P I00:8001 ");
    EXPECT_EQ(cpu.pc, 0x8002);
    at(0, 0x8000, false);
    EXPECT_EQ(run({0xCB}), "R00:8000 I00:8001 P I00:8001 ");
    EXPECT_TRUE(cpu.waiting);
    cpu.waiting = false;
    at(0, 0x8000, false);
    EXPECT_EQ(run({0xDB}), "R00:8000 I00:8001 I00:8001 ");
    EXPECT_TRUE(cpu.stopped);
}

}  // namespace

namespace {

using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;

TEST(CPU65816EdgeOperations, RawValuesAndFlagRows) {
    EXPECT_EQ(readOpFromRaw(11), ReadOp::cpy);
    EXPECT_FALSE(readOpFromRaw(12).has_value());
    EXPECT_EQ(modifyOpFromRaw(7), ModifyOp::trb);
    EXPECT_FALSE(modifyOpFromRaw(8).has_value());

    RecordingBus bus;
    CPU65816 cpu{bus};
    auto step = [&](std::initializer_list<uint8_t> program) {
        cpu.pc = 0x8000;
        bus.load(0x8000, program);
        cpu.step();
    };
    cpu.a = 0x0010;
    step({0xC9, 0x20});  // CMP #0x20 with A = 0x10
    EXPECT_TRUE(cpu.flagN);
    EXPECT_FALSE(cpu.flagC);
    EXPECT_FALSE(cpu.flagZ);
    cpu.a = 0x1234;
    step({0xA9, 0x00});  // LDA #0 keeps B
    EXPECT_EQ(cpu.a, 0x1200);
    EXPECT_TRUE(cpu.flagZ);
    cpu.a = 0x0001;
    cpu.flagN = true;
    step({0x4A});  // LSR A
    EXPECT_EQ(cpu.a, 0x0000);
    EXPECT_TRUE(cpu.flagC && cpu.flagZ);
    EXPECT_FALSE(cpu.flagN);
    cpu.a = 0x0080;
    cpu.flagN = false;
    bus.memory[0x0012] = 0x80;
    step({0x14, 0x12});  // TRB dp: N untouched
    EXPECT_EQ(bus.memory[0x0012], 0x00);
    EXPECT_FALSE(cpu.flagN);
    EXPECT_FALSE(cpu.flagZ);
}

}  // namespace
