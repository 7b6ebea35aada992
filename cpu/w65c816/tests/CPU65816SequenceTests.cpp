// Bus-call sequences: where the poll falls, the reset and interrupt sequences, WAI and
// STP, block moves between bytes, and the addressing and stack wrap rules.

#include "cpu/w65c816/tests/CPU65816TestBus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;

struct CPU65816Sequence : ::testing::Test {
    RecordingBus bus;
    CPU65816 cpu{bus};

    // Native or emulation mode, given widths, at 00:8000.
    void setMode(bool emulation, bool m8 = true, bool x8 = true) {
        cpu.e = emulation;
        cpu.setP(static_cast<uint8_t>((m8 ? 0x20 : 0) | (x8 ? 0x10 : 0)));
        cpu.pc = 0x8000;
        cpu.pbr = 0;
    }
    std::string run(std::initializer_list<uint8_t> program) {
        bus.load(static_cast<uint32_t>(cpu.pbr) << 16 | cpu.pc, program);
        bus.calls.clear();
        cpu.step();
        return describe(bus.calls);
    }
};

// Every opcode in every width polls exactly once, immediately before its last bus
// cycle; STP never polls.
TEST_F(CPU65816Sequence, PollComesRightBeforeTheLastCycleOfEveryOpcode) {
    uint32_t seed = 12345;
    for (uint8_t& b : bus.memory) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    struct Config {
        bool e, m8, x8;
    };
    for (Config config : {Config{true, true, true}, Config{false, true, true}, Config{false, false, false},
                          Config{false, true, false}}) {
        for (int op = 0; op < 256; ++op) {
            CPU65816 fresh(bus);
            fresh.e = config.e;
            fresh.setP(static_cast<uint8_t>((config.m8 ? 0x20 : 0) | (config.x8 ? 0x10 : 0) | (op & 0x43)));
            fresh.pbr = static_cast<uint8_t>(op * 7);
            fresh.pc = static_cast<uint16_t>(0x8000 + op * 13);
            fresh.d = static_cast<uint16_t>(op & 1 ? 0x0100 : 0x1234);
            fresh.x = static_cast<uint16_t>(config.x8 ? 0x44 : 0x1F44);
            fresh.a = 3;  // block moves repeat
            bus.memory[static_cast<uint32_t>(fresh.pbr) << 16 | fresh.pc] = static_cast<uint8_t>(op);
            bus.calls.clear();
            fresh.step();
            const auto& calls = bus.calls;
            SCOPED_TRACE(::testing::Message() << "opcode " << std::hex << op << " e=" << config.e
                                              << " m8=" << config.m8 << " x8=" << config.x8 << ": "
                                              << describe(calls));
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0].kind, Call::read);
            EXPECT_EQ(calls[0].signal, CPUSignal::opcode);
            int polls = 0;
            for (const BusCall& c : calls) polls += c.kind == Call::poll;
            if (op == 0xDB) {
                EXPECT_EQ(polls, 0);
                EXPECT_EQ(calls.size(), 3u);
                EXPECT_TRUE(fresh.stopped);
            } else {
                EXPECT_EQ(polls, 1);
                EXPECT_EQ(calls[calls.size() - 2].kind, Call::poll);
                EXPECT_NE(calls.back().kind, Call::poll);
            }
        }
    }
}

TEST_F(CPU65816Sequence, ResetSequenceAfterPower) {
    bus.load(0xFFFC, {0x34, 0x12});
    cpu.power();
    EXPECT_EQ(cpu.p(), 0x34);
    EXPECT_EQ(run({}), "R00:0000 I00:0000 R00:01FF R00:01FE R00:01FD R00:FFFC P R00:FFFD ");
    EXPECT_EQ(bus.calls[5].signal, CPUSignal::vector);
    EXPECT_EQ(cpu.s, 0x01FC);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_FALSE(cpu.resetPending);
}

TEST_F(CPU65816Sequence, InterruptSequencesInBothModes) {
    bus.load(0xFFEE, {0x00, 0x90});
    bus.load(0xFFFE, {0x00, 0xA0});
    // Native IRQ: 8 cycles, the program bank pushed first, bank 0 afterwards.
    setMode(false);
    cpu.pbr = 0x05;
    cpu.s = 0x1FF0;
    cpu.setP(0x31);  // M, X, C; bit 4 stays in the pushed byte in native mode
    cpu.irqPending = true;
    EXPECT_EQ(run({}), "R05:8000 I05:8000 W00:1FF0 W00:1FEF W00:1FEE W00:1FED R00:FFEE P R00:FFEF ");
    EXPECT_EQ(bus.memory[0x1FF0], 0x05);
    EXPECT_EQ(bus.memory[0x1FED], 0x31);
    EXPECT_EQ(cpu.pbr, 0);
    EXPECT_EQ(cpu.pc, 0x9000);
    EXPECT_TRUE(cpu.flagI);
    EXPECT_FALSE(cpu.irqPending);

    // Emulation IRQ: 7 cycles, bit 4 clear, page-1 stack wrap from 0x0100.
    setMode(true);
    cpu.pbr = 0x05;
    cpu.s = 0x0100;
    cpu.flagD = true;
    cpu.irqPending = true;
    EXPECT_EQ(run({}), "R05:8000 I05:8000 W00:0100 W00:01FF W00:01FE R00:FFFE P R00:FFFF ");
    EXPECT_EQ(bus.memory[0x01FE], 0x28);  // M read as 1, bit 4 cleared, D was set
    EXPECT_EQ(cpu.s, 0x01FD);
    EXPECT_EQ(cpu.pbr, 0);
    EXPECT_FALSE(cpu.flagD);

    // BRK in emulation mode pushes bit 4 set.
    setMode(true);
    cpu.s = 0x01F0;
    cpu.flagI = false;
    EXPECT_EQ(run({0x00, 0xEE}), "R00:8000 R00:8001 W00:01F0 W00:01EF W00:01EE R00:FFFE P R00:FFFF ");
    EXPECT_EQ(bus.memory[0x01EE], 0x30);
    EXPECT_EQ(bus.memory[0x01EF], 0x02);  // return address opcode + 2
    // NMI wins over IRQ.
    bus.load(0xFFEA, {0x00, 0x70});
    setMode(false);
    cpu.nmiPending = cpu.irqPending = true;
    run({});
    EXPECT_EQ(cpu.pc, 0x7000);
    EXPECT_TRUE(cpu.irqPending);
}

TEST_F(CPU65816Sequence, InterruptLatchedAtThePollIsTakenAfterTheInstruction) {
    bus.load(0xFFEA, {0x00, 0x70});
    setMode(false);
    cpu.s = 0x1FF0;
    bool raised = false;
    bus.onPoll = [&] {
        if (!raised) cpu.nmiPending = raised = true;
    };
    // LDA abs completes: its final read comes after the poll that latched the NMI.
    EXPECT_EQ(run({0xAD, 0x00, 0x20}), "R00:8000 R00:8001 R00:8002 P R00:2000 ");
    EXPECT_EQ(cpu.pc, 0x8003);
    run({});
    EXPECT_EQ(cpu.pc, 0x7000);
    EXPECT_EQ(bus.memory[0x1FEF], 0x80);
    EXPECT_EQ(bus.memory[0x1FEE], 0x03);
}

TEST_F(CPU65816Sequence, TwoCycleInstructionRefetchesWithAnInterruptPending) {
    setMode(true);
    cpu.flagI = true;
    bus.onPoll = [&] { cpu.irqPending = true; };  // a bus that ignores flagI: the refetch does too
    EXPECT_EQ(run({0xEA}), "R00:8000 P R00:8001 ");
    EXPECT_EQ(bus.calls.back().signal, CPUSignal::opcode);
    EXPECT_EQ(cpu.pc, 0x8001);
    bus.onPoll = nullptr;
    cpu.irqPending = false;
    EXPECT_EQ(run({0xEA}), "R00:8001 P I00:8002 ");
    // XBA is not one of them: its last cycle stays an idle.
    bus.onPoll = [&] { cpu.nmiPending = true; };
    EXPECT_EQ(run({0xEB}), "R00:8002 I00:8003 P I00:8003 ");
}

TEST_F(CPU65816Sequence, WaitEndsOnInterruptRequestEvenWithInterruptsDisabled) {
    setMode(true);
    cpu.flagI = true;
    bool line = false;
    // An owner's poll: an asserted request wakes the processor; it is taken only with I clear.
    bus.onPoll = [&] {
        if (line) {
            cpu.waiting = false;
            if (!cpu.flagI) cpu.irqPending = true;
        }
    };
    EXPECT_EQ(run({0xCB, 0xE8}), "R00:8000 I00:8001 P I00:8001 ");
    EXPECT_TRUE(cpu.waiting);
    EXPECT_EQ(run({}), "P I00:8001 ");
    line = true;
    EXPECT_EQ(run({}), "P I00:8001 I00:8001 ");
    EXPECT_FALSE(cpu.waiting);
    line = false;
    EXPECT_EQ(run({}), "R00:8001 P I00:8002 ");  // INX after the WAI, no interrupt
    EXPECT_EQ(cpu.x, 1);

    // A waiting processor with an NMI pending runs the wait cycle first.
    cpu.waiting = true;
    cpu.nmiPending = true;
    EXPECT_EQ(run({}), "P I00:8002 ");
}

TEST_F(CPU65816Sequence, StopIgnoresResetUntilPower) {
    setMode(true);
    EXPECT_EQ(run({0xDB}), "R00:8000 I00:8001 I00:8001 ");
    cpu.resetPending = true;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(run({}), "I00:8001 ");
    EXPECT_TRUE(cpu.stopped);
    cpu.power();
    EXPECT_FALSE(cpu.stopped);
    EXPECT_EQ(bus.cycles(), 1);
    run({});
    EXPECT_EQ(bus.cycles(), 7);  // the reset sequence
}

TEST_F(CPU65816Sequence, BlockMoveInterruptedBetweenBytesResumes) {
    setMode(false, true, false);
    cpu.s = 0x1FF0;
    cpu.a = 2;  // three bytes
    cpu.x = 0x1000;
    cpu.y = 0x2000;
    bus.load(0x031000, {0xA1, 0xA2, 0xA3});
    bus.load(0x008000, {0x54, 0x04, 0x03, 0xEA});  // MVN 03 -> 04
    bus.load(0x009000, {0x40});                    // RTI
    bus.load(0xFFEE, {0x00, 0x90});
    int polls = 0;
    bus.onPoll = [&] {
        if (++polls == 1) cpu.irqPending = true;
    };
    EXPECT_EQ(run({}), "R00:8000 R00:8001 R00:8002 R03:1000 W04:2000 I04:2000 P I04:2000 ");
    EXPECT_EQ(cpu.pc, 0x8000);
    EXPECT_EQ(cpu.dbr, 4);
    run({});  // the IRQ pushes the MVN opcode's address
    EXPECT_EQ(bus.memory[0x1FEF], 0x80);
    EXPECT_EQ(bus.memory[0x1FEE], 0x00);
    run({});  // RTI
    EXPECT_EQ(cpu.pc, 0x8000);
    run({});
    run({});
    EXPECT_EQ(cpu.pc, 0x8003);
    EXPECT_EQ(cpu.a, 0xFFFF);
    EXPECT_EQ(cpu.x, 0x1003);
    EXPECT_EQ(bus.memory[0x042000], 0xA1);
    EXPECT_EQ(bus.memory[0x042002], 0xA3);

    // MVP with 8-bit index wraps within the low byte.
    setMode(false, true, true);
    cpu.a = 0;
    cpu.x = 0x00;
    cpu.y = 0x00;
    run({0x44, 0x00, 0x00});
    EXPECT_EQ(cpu.x, 0x00FF);
    EXPECT_EQ(cpu.y, 0x00FF);
}

// A second processor stepped from inside the first one's poll, as the console runs its
// coprocessor, makes the same calls as when run alone.
TEST(CPU65816Nesting, SecondInstanceRunsInsideABusCall) {
    RecordingBus mainBus, subBus, aloneBus;
    CPU65816 main(mainBus), sub(subBus), alone(aloneBus);
    const std::initializer_list<uint8_t> subProgram = {0xE8, 0x18, 0xFB, 0xC2, 0x30, 0xE8, 0x80, 0xF8};
    for (CPU65816* c : {&sub, &alone}) c->pc = 0x8000;
    subBus.load(0x8000, subProgram);
    aloneBus.load(0x8000, subProgram);
    mainBus.load(0x0000, {0xEA, 0xAD, 0x00, 0x30, 0x80, 0xFA});
    mainBus.onPoll = [&] { sub.step(); };
    for (int k = 0; k < 50; ++k) main.step();
    for (int k = 0; k < 50; ++k) alone.step();
    EXPECT_EQ(subBus.calls, aloneBus.calls);
    EXPECT_EQ(sub.x, alone.x);
    EXPECT_FALSE(sub.e);
    EXPECT_TRUE(main.e);
}

// Bus cycles per opcode with 8-bit registers, D = 0, X = Y = 0 (no page crossing), all
// other flags clear (so BPL, BVC, BCC, BNE and BRA are taken, the other branches not),
// as in the manufacturer's cycle table. Emulation mode differs only in BRK, COP
// (one push fewer) and RTI (no bank pull).
TEST(CPU65816Cycles, CountsMatchTheCycleTable) {
    const char* native =
        "8684535632246465" "3557546624226475" "6684335642254465" "2557446624224475"
        "7624735632233465" "3557746624324475" "6664335642265465" "2557446624426475"
        "3644333622234445" "3657444625224555" "2624333622244445" "2557444624224445"
        "2634335622234465" "3557646624336475" "2634335622234465" "2557546624428475";
    // The same with 16-bit accumulator and index registers (X = 0 also costs the index idle).
    const char* native16 =
        "8785747733248586" "3768758726228696" "6785447743255586" "2768558726226696"
        "7725747743233586" "3768758726424696" "6765447753265586" "2768558726526696"
        "3745444723235556" "3768555726225666" "3735444723245556" "2768555726226666"
        "3735447723235586" "3768658726436696" "3735447723235586" "2768558726528696";
    RecordingBus bus;
    for (int config = 0; config < 3; ++config) {
        const bool emulation = config == 1;
        const bool wide = config == 2;
        for (int op = 0; op < 256; ++op) {
            CPU65816 cpu(bus);
            cpu.e = emulation;
            cpu.setP(wide ? 0x00 : 0x30);
            cpu.s = 0x01F0;
            cpu.pc = 0x8000;
            bus.memory[0x8000] = static_cast<uint8_t>(op);
            bus.calls.clear();
            cpu.step();
            int want = (wide ? native16 : native)[op] - '0';
            if (emulation && (op == 0x00 || op == 0x02 || op == 0x40)) --want;
            EXPECT_EQ(bus.cycles(), want) << std::hex << "opcode " << op << " configuration " << config << ": "
                                          << describe(bus.calls);
            for (const BusCall& c : bus.calls)
                if (c.kind == Call::write) bus.memory[c.address] = 0;
            bus.memory[0x8000] = 0;
        }
    }
}

struct Case {
    const char* name;
    std::function<void(CPU65816&, RecordingBus&)> setup;
    std::vector<uint8_t> program;
    const char* calls;
};

// Address formation, wrap rules and stack disciplines.
TEST_F(CPU65816Sequence, AddressingAndStackWrapRules) {
    const std::vector<Case> cases = {
        {"LDA dp 16-bit across bank 0 end", [](auto& c, auto&) { c.e = false; c.setP(0x00); c.d = 0xFF00; },
         {0xA5, 0xFF}, "R00:8000 R00:8001 R00:FFFF P R00:0000 "},  // DL = 0: no idle
        {"LDA abs 16-bit into next bank", [](auto& c, auto&) { c.e = false; c.setP(0x00); c.dbr = 0x12; },
         {0xAD, 0xFF, 0xFF}, "R00:8000 R00:8001 R00:8002 R12:FFFF P R13:0000 "},
        {"LDA long at FF:FFFF", [](auto& c, auto&) { c.e = false; c.setP(0x00); },
         {0xAF, 0xFF, 0xFF, 0xFF}, "R00:8000 R00:8001 R00:8002 R00:8003 RFF:FFFF P R00:0000 "},
        {"LDA abs,X emulation crossing into the next bank", [](auto& c, auto&) { c.x = 0xFF; c.dbr = 0x12; },
         {0xBD, 0x01, 0xFF}, "R00:8000 R00:8001 R00:8002 I12:FF00 P R13:0000 "},
        {"LDA abs,X 16-bit index spends the idle", [](auto& c, auto&) { c.e = false; c.setP(0x20); c.x = 1; },
         {0xBD, 0x00, 0x20}, "R00:8000 R00:8001 R00:8002 I00:2001 P R00:2001 "},
        {"LDA abs,X 8-bit index same page: no idle", [](auto& c, auto&) { c.x = 1; },
         {0xBD, 0x00, 0x20}, "R00:8000 R00:8001 R00:8002 P R00:2001 "},
        {"STA abs,X always idles", [](auto& c, auto&) { c.x = 1; },
         {0x9D, 0x00, 0x20}, "R00:8000 R00:8001 R00:8002 I00:2001 P W00:2001 "},
        {"LDA (dp),Y 16-bit crossing banks",
         [](auto& c, auto& b) { c.e = false; c.setP(0x00); c.y = 0x20; c.dbr = 0x12; b.load(0x10, {0xF0, 0xFF}); },
         {0xB1, 0x10}, "R00:8000 R00:8001 R00:0010 R00:0011 I12:FF10 R13:0010 P R13:0011 "},
        {"LDA dp,X emulation page wrap", [](auto& c, auto&) { c.x = 0xC0; },
         {0xB5, 0x40}, "R00:8000 R00:8001 I00:8001 P R00:0000 "},
        {"LDA dp,X emulation DL set: no wrap", [](auto& c, auto&) { c.x = 0xC0; c.d = 0x1123; },
         {0xB5, 0x40}, "R00:8000 R00:8001 I00:8001 I00:8001 P R00:1223 "},
        {"LDA (dp) emulation pointer wraps in page", [](auto&, auto&) {},
         {0xB2, 0xFF}, "R00:8000 R00:8001 R00:00FF R00:0000 P R00:0000 "},
        {"LDA (dp) emulation DL set", [](auto& c, auto&) { c.d = 0x1123; },
         {0xB2, 0xDC}, "R00:8000 R00:8001 I00:8001 R00:11FF R00:1200 P R00:0000 "},
        {"LDA (dp,X) emulation keeps the page", [](auto& c, auto&) { c.d = 0x1123; },
         {0xA1, 0xDC}, "R00:8000 R00:8001 I00:8001 I00:8001 R00:11FF R00:1100 P R00:0000 "},
        {"LDA (dp,X) native does not", [](auto& c, auto&) { c.e = false; c.setP(0x30); c.d = 0x1123; },
         {0xA1, 0xDC}, "R00:8000 R00:8001 I00:8001 I00:8001 R00:11FF R00:1200 P R00:0000 "},
        {"LDA [dp] emulation: no page wrap", [](auto&, auto&) {},
         {0xA7, 0xFF}, "R00:8000 R00:8001 R00:00FF R00:0100 R00:0101 P R00:0000 "},
        {"LDA sr,S native wraps bank 0", [](auto& c, auto&) { c.e = false; c.setP(0x30); c.s = 0xFFF0; },
         {0xA3, 0x20}, "R00:8000 R00:8001 I00:8001 P R00:0010 "},
        {"LDA sr,S emulation leaves page 1", [](auto& c, auto&) { c.s = 0x01FF; },
         {0xA3, 0x10}, "R00:8000 R00:8001 I00:8001 P R00:020F "},
        {"LDA (sr,S),Y idles after the pointer", [](auto& c, auto&) { c.s = 0x01F0; c.y = 2; },
         {0xB3, 0x04}, "R00:8000 R00:8001 I00:8001 R00:01F4 R00:01F5 I00:01F5 P R00:0002 "},
        {"ASL abs,X native 16-bit", [](auto& c, auto&) { c.e = false; c.setP(0x10); },
         {0x1E, 0x00, 0x20}, "R00:8000 R00:8001 R00:8002 I00:2000 R00:2000 R00:2001 L00:2001 W00:2001 P W00:2000 "},
        {"INC dp emulation writes the byte back", [](auto&, auto&) {},
         {0xE6, 0x10}, "R00:8000 R00:8001 R00:0010 D00:0010 P W00:0010 "},
        {"PHA emulation at 0x0100", [](auto& c, auto&) { c.s = 0x0100; },
         {0x48}, "R00:8000 I00:8001 P W00:0100 "},
        {"PHD emulation leaves page 1 during the push", [](auto& c, auto&) { c.s = 0x0100; },
         {0x0B}, "R00:8000 I00:8001 W00:0100 P W00:00FF "},
        {"JSR abs emulation wraps in page 1", [](auto& c, auto&) { c.s = 0x0100; },
         {0x20, 0x00, 0x90}, "R00:8000 R00:8001 R00:8002 I00:8002 W00:0100 P W00:01FF "},
        {"PLA emulation from 0x01FF", [](auto&, auto&) {},
         {0x68}, "R00:8000 I00:8001 I00:8001 P R00:0100 "},
        {"PLB emulation reads page 2", [](auto&, auto&) {},
         {0xAB}, "R00:8000 I00:8001 I00:8001 P R00:0200 "},
        {"RTL emulation", [](auto&, auto&) {},
         {0x6B}, "R00:8000 I00:8001 I00:8001 R00:0200 R00:0201 P R00:0202 "},
        {"PHA native 16-bit at 0", [](auto& c, auto&) { c.e = false; c.setP(0x10); c.s = 0; },
         {0x48}, "R00:8000 I00:8001 W00:0000 P W00:FFFF "},
        {"JSL emulation", [](auto& c, auto&) { c.s = 0x01F0; c.pbr = 3; },
         {0x22, 0x00, 0x90, 0x05}, "R03:8000 R03:8001 R03:8002 W00:01F0 I00:01F0 R03:8003 W00:01EF P W00:01EE "},
        {"JSR (abs,X) pushes before the high byte", [](auto& c, auto&) { c.e = false; c.setP(0x30); c.s = 0x1FF0; },
         {0xFC, 0x00, 0x90}, "R00:8000 R00:8001 W00:1FF0 W00:1FEF R00:8002 I00:8002 R00:9000 P R00:9001 "},
        {"JMP (abs) pointer wraps bank 0", [](auto&, auto&) {},
         {0x6C, 0xFF, 0xFF}, "R00:8000 R00:8001 R00:8002 R00:FFFF P R00:0000 "},
        {"JMP (abs,X) in the program bank", [](auto& c, auto&) { c.e = false; c.setP(0x00); c.x = 0x20; c.pbr = 3; },
         {0x7C, 0xF0, 0xFF}, "R03:8000 R03:8001 R03:8002 I03:8002 R03:0010 P R03:0011 "},
        {"JML [abs]", [](auto&, auto&) {},
         {0xDC, 0xFE, 0xFF}, "R00:8000 R00:8001 R00:8002 R00:FFFE R00:FFFF P R00:0000 "},
        {"RTS emulation from 0x01FF", [](auto&, auto&) {},
         {0x60}, "R00:8000 I00:8001 I00:8001 R00:0100 R00:0101 P I00:0101 "},
        {"RTI emulation", [](auto&, auto&) {},
         {0x40}, "R00:8000 I00:8001 I00:8001 R00:0100 R00:0101 P R00:0102 "},
        {"RTI native", [](auto& c, auto&) { c.e = false; c.setP(0x30); c.s = 0x1000; },
         {0x40}, "R00:8000 I00:8001 I00:8001 R00:1001 R00:1002 R00:1003 P R00:1004 "},
        {"BPL taken emulation crossing a page", [](auto& c, auto&) { c.pc = 0x80F0; },
         {0x10, 0x20}, "R00:80F0 R00:80F1 I00:80F1 P I00:80F1 "},
        {"BPL taken native, no page idle", [](auto& c, auto&) { c.e = false; c.pc = 0x80F0; },
         {0x10, 0x20}, "R00:80F0 R00:80F1 P I00:80F1 "},
        {"BMI not taken", [](auto&, auto&) {},
         {0x30, 0x20}, "R00:8000 P R00:8001 "},
        {"BRL", [](auto&, auto&) {},
         {0x82, 0x00, 0x10}, "R00:8000 R00:8001 R00:8002 P I00:8002 "},
        {"PEI emulation word not page-wrapped", [](auto&, auto&) {},
         {0xD4, 0xFF}, "R00:8000 R00:8001 R00:00FF R00:0100 W00:01FF P W00:01FE "},
        {"PER", [](auto& c, auto&) { c.pbr = 3; },
         {0x62, 0x40, 0x50}, "R03:8000 R03:8001 R03:8002 I03:8002 W00:01FF P W00:01FE "},
        {"REP", [](auto&, auto&) {}, {0xC2, 0x30}, "R00:8000 R00:8001 P I00:8001 "},
        {"WDM skips its byte", [](auto&, auto&) {}, {0x42, 0x00}, "R00:8000 P I00:8001 "},
        {"opcode at bank end", [](auto& c, auto&) { c.pc = 0xFFFF; c.pbr = 2; }, {0xA9}, "R02:FFFF P R02:0000 "},
    };
    for (const Case& k : cases) {
        RecordingBus b;
        CPU65816 c(b);
        c.pc = 0x8000;
        k.setup(c, b);
        uint32_t at = static_cast<uint32_t>(c.pbr) << 16 | c.pc;
        for (uint8_t v : k.program) b.memory[at++ & 0xFFFFFF] = v;
        c.step();
        EXPECT_EQ(describe(b.calls), k.calls) << k.name;
    }
}

TEST_F(CPU65816Sequence, StatusSetterKeepsTheModeInvariants) {
    cpu.e = true;
    cpu.s = 0x1234;
    cpu.x = 0x1234;
    cpu.y = 0x5678;
    cpu.setP(0x00);
    EXPECT_TRUE(cpu.flagM && cpu.flagX);
    EXPECT_EQ(cpu.s, 0x0134);
    EXPECT_EQ(cpu.x, 0x34);
    EXPECT_EQ(cpu.y, 0x78);
    cpu.e = false;
    cpu.setP(0x00);
    cpu.x = 0x1234;
    cpu.y = 0xABCD;
    cpu.s = 0x1FF0;
    cpu.setP(0x10);
    EXPECT_EQ(cpu.x, 0x34);
    EXPECT_EQ(cpu.y, 0xCD);
    EXPECT_EQ(cpu.s, 0x1FF0);
}

TEST_F(CPU65816Sequence, ExchangeCarryAndEmulation) {
    setMode(false, false, false);
    cpu.x = 0x1234;
    cpu.y = 0x5678;
    cpu.s = 0x1FF0;
    cpu.flagC = true;
    run({0xFB});
    EXPECT_TRUE(cpu.e);
    EXPECT_FALSE(cpu.flagC);
    EXPECT_EQ(cpu.x, 0x34);
    EXPECT_EQ(cpu.y, 0x78);
    EXPECT_EQ(cpu.s, 0x01F0);
    run({0xFB});  // carry was 0: back to native, M and X stay set
    EXPECT_FALSE(cpu.e);
    EXPECT_TRUE(cpu.flagC && cpu.flagM && cpu.flagX);
}

TEST_F(CPU65816Sequence, StackAndControlFlowValues) {
    // JSR at 03:8000 pushes the address of its last byte; RTS adds one.
    setMode(true);
    cpu.pbr = 3;
    bus.load(0x039000, {0x60});
    run({0x20, 0x00, 0x90});
    EXPECT_EQ(bus.memory[0x01FF], 0x80);
    EXPECT_EQ(bus.memory[0x01FE], 0x02);
    EXPECT_EQ(cpu.pc, 0x9000);
    run({});
    EXPECT_EQ(cpu.pc, 0x8003);
    EXPECT_EQ(cpu.pbr, 3);

    // JSL in emulation mode: bank, then return address; the page-free pushes may leave page 1.
    setMode(true);
    cpu.pbr = 3;
    cpu.s = 0x01F0;
    run({0x22, 0x00, 0x90, 0x05});
    EXPECT_EQ(bus.memory[0x01F0], 0x03);
    EXPECT_EQ(bus.memory[0x01EF], 0x80);
    EXPECT_EQ(bus.memory[0x01EE], 0x03);
    EXPECT_EQ(cpu.s, 0x01ED);
    EXPECT_EQ(cpu.pbr, 5);
    setMode(true);
    cpu.s = 0x0100;
    EXPECT_EQ(run({0x22, 0x00, 0x90, 0x00}), "R00:8000 R00:8001 R00:8002 W00:0100 I00:0100 R00:8003 W00:00FF P W00:00FE ");
    EXPECT_EQ(cpu.s, 0x01FD);

    // PER pushes PC after the instruction plus the operand.
    setMode(false);
    cpu.pbr = 3;
    cpu.s = 0x1FF0;
    run({0x62, 0x40, 0x50});
    EXPECT_EQ(bus.memory[0x1FF0], 0xD0);
    EXPECT_EQ(bus.memory[0x1FEF], 0x43);

    // PLD in emulation from 0x01FF reads page 2 and leaves S in page 1; RTL likewise.
    setMode(true);
    cpu.pbr = 0;
    cpu.s = 0x01FF;
    bus.load(0x0200, {0x34, 0x12, 0x7E});
    EXPECT_EQ(run({0x2B}), "R00:8000 I00:8001 I00:8001 R00:0200 P R00:0201 ");
    EXPECT_EQ(cpu.d, 0x1234);
    EXPECT_EQ(cpu.s, 0x0101);
    cpu.s = 0x01FF;
    cpu.pc = 0x8000;
    run({0x6B});
    EXPECT_EQ(cpu.s, 0x0102);
    EXPECT_EQ(cpu.pbr, 0x7E);
    EXPECT_EQ(cpu.pc, 0x1235);

    // PHP in emulation mode with only I set pushes 0x34; PLP 0x10 in native mode clears
    // the index high bytes.
    setMode(true);
    cpu.flagI = true;
    cpu.s = 0x01FF;
    run({0x08});
    EXPECT_EQ(bus.memory[0x01FF], 0x34);
    setMode(false, false, false);
    cpu.x = 0x1234;
    cpu.y = 0x5678;
    cpu.s = 0x1000;
    bus.memory[0x1001] = 0x10;
    run({0x28});
    EXPECT_EQ(cpu.x, 0x34);
    EXPECT_EQ(cpu.y, 0x78);

    // A 16-bit PLA with S = 0xFFFF wraps to 00:0000.
    setMode(false, false, true);
    cpu.s = 0xFFFF;
    EXPECT_EQ(run({0x68}), "R00:8000 I00:8001 I00:8001 R00:0000 P R00:0001 ");

    // RTI uses the pulled PC as it is; in native mode it pulls the bank too.
    setMode(false);
    cpu.s = 0x1000;
    bus.load(0x1001, {0x30, 0x34, 0x12, 0x05});
    run({0x40});
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.pbr, 5);
    EXPECT_EQ(cpu.s, 0x1004);

    // A backward branch that crosses a page spends the page idle in emulation mode only.
    setMode(true);
    EXPECT_EQ(run({0x80, 0xF0}), "R00:8000 R00:8001 I00:8001 P I00:8001 ");
    EXPECT_EQ(cpu.pc, 0x7FF2);
    cpu.pc = 0x8010;
    EXPECT_EQ(run({0x80, 0xF0}), "R00:8010 R00:8011 P I00:8011 ");
    // A branch near the bank end stays in the bank.
    cpu.pc = 0xFFFC;
    run({0x80, 0x10});
    EXPECT_EQ(cpu.pc, 0x000E);
    EXPECT_EQ(cpu.pbr, 0);
}

TEST_F(CPU65816Sequence, RegisterTransfers) {
    setMode(true);
    cpu.s = 0x01FF;
    run({0xBA});  // TSX, 8-bit index
    EXPECT_EQ(cpu.x, 0xFF);
    EXPECT_TRUE(cpu.flagN);
    cpu.a = 0x80FF;
    run({0x1B});  // TCS in emulation stays in page 1
    EXPECT_EQ(cpu.s, 0x01FF);
    run({0x5B});  // TCD: N from bit 15
    EXPECT_EQ(cpu.d, 0x80FF);
    EXPECT_TRUE(cpu.flagN);
    run({0xC2, 0x30});  // REP #$30 in emulation leaves M and X set
    EXPECT_TRUE(cpu.flagM && cpu.flagX);
    setMode(false, true, false);
    cpu.s = 0x01FF;
    run({0xBA});
    EXPECT_EQ(cpu.x, 0x01FF);
    EXPECT_FALSE(cpu.flagN);
    cpu.a = 0x80FF;
    run({0x1B});
    EXPECT_EQ(cpu.s, 0x80FF);
    run({0x42, 0x99});  // WDM skips a byte
    EXPECT_EQ(cpu.pc, 0x8004);
}

struct ArithmeticCase {
    bool wide, decimal, subtract, carryIn;
    uint16_t a, m, result;
    const char* flags;  // the set ones among "NVZC"
};

TEST(CPU65816Arithmetic, BinaryAndDecimalAddSubtract) {
    const ArithmeticCase cases[] = {
        {false, true, false, false, 0x99, 0x01, 0x00, "ZC"},   {false, true, false, true, 0x79, 0x00, 0x80, "NV"},
        {false, true, false, false, 0x50, 0x50, 0x00, "VZC"},  {false, true, false, true, 0x58, 0x46, 0x05, "VC"},
        {false, true, false, true, 0x99, 0x99, 0x99, "NVC"},   {false, true, false, false, 0x0F, 0x01, 0x16, ""},
        {false, true, true, true, 0x00, 0x01, 0x99, "N"},      {false, true, true, true, 0x46, 0x12, 0x34, "C"},
        {false, true, true, true, 0x40, 0x13, 0x27, "C"},      {false, true, true, false, 0x32, 0x02, 0x29, "C"},
        {false, true, true, true, 0x80, 0x01, 0x79, "VC"},     {false, true, true, false, 0x00, 0x0F, 0x9A, "N"},
        {true, true, false, false, 0x9999, 0x0001, 0x0000, "ZC"}, {true, true, false, false, 0x1234, 0x8766, 0x0000, "ZC"},
        {true, true, true, true, 0x0000, 0x0001, 0x9999, "N"},  {true, true, true, true, 0x1000, 0x0001, 0x0999, "C"},
        {false, false, false, false, 0x127F, 0x01, 0x1280, "NV"}, {true, false, false, false, 0x7FFF, 0x0001, 0x8000, "NV"},
        {false, false, true, true, 0x5500, 0x01, 0x55FF, "N"},
    };
    RecordingBus bus;
    for (const ArithmeticCase& k : cases) {
        CPU65816 cpu(bus);
        cpu.e = false;
        cpu.setP(k.wide ? 0x00 : 0x20);
        cpu.flagD = k.decimal;
        cpu.flagC = k.carryIn;
        cpu.a = k.a;
        if (k.wide) k.subtract ? cpu.sbc16(k.m) : cpu.adc16(k.m);
        else k.subtract ? cpu.sbc8(static_cast<uint8_t>(k.m)) : cpu.adc8(static_cast<uint8_t>(k.m));
        std::string flags;
        if (cpu.flagN) flags += 'N';
        if (cpu.flagV) flags += 'V';
        if (cpu.flagZ) flags += 'Z';
        if (cpu.flagC) flags += 'C';
        uint16_t want = k.wide || k.a > 0xFF ? k.result : static_cast<uint16_t>(k.result);
        EXPECT_EQ(cpu.a, want) << std::hex << k.a << (k.subtract ? " - " : " + ") << k.m;
        EXPECT_EQ(flags, k.flags) << std::hex << k.a << (k.subtract ? " - " : " + ") << k.m;
    }
}

TEST_F(CPU65816Sequence, ReadAndModifyOperations) {
    setMode(true);
    cpu.a = 0x0F;
    cpu.flagN = cpu.flagV = false;
    run({0x89, 0xC0});  // BIT #: Z only
    EXPECT_TRUE(cpu.flagZ);
    EXPECT_FALSE(cpu.flagN || cpu.flagV);
    bus.memory[0x10] = 0xC0;
    run({0x24, 0x10});  // BIT dp: N, V from memory
    EXPECT_TRUE(cpu.flagZ && cpu.flagN && cpu.flagV);
    cpu.a = 0x1234;
    bus.memory[0x11] = 0;
    run({0xA5, 0x11});
    EXPECT_EQ(cpu.a, 0x1200);
    EXPECT_TRUE(cpu.flagZ);
    cpu.a = 0x80;
    cpu.flagN = true;
    bus.memory[0x12] = 0x01;
    run({0x04, 0x12});  // TSB leaves N
    EXPECT_EQ(bus.memory[0x12], 0x81);
    EXPECT_TRUE(cpu.flagN);
    EXPECT_TRUE(cpu.flagZ);
    cpu.a = 0x7F;
    run({0xC9, 0x80});  // CMP #0x80 with A = 0x7F: borrow
    EXPECT_FALSE(cpu.flagC);
    EXPECT_TRUE(cpu.flagN);
    // TAX copies all of A with 16-bit index, TXA keeps B in 8-bit memory.
    setMode(false, true, false);
    cpu.a = 0x80FF;
    run({0xAA});
    EXPECT_EQ(cpu.x, 0x80FF);
    EXPECT_TRUE(cpu.flagN);
    cpu.x = 0x00FE;
    run({0x8A});
    EXPECT_EQ(cpu.a, 0x80FE);
    cpu.a = 0x0080;
    run({0xEB});  // XBA
    EXPECT_EQ(cpu.a, 0x8000);
    EXPECT_TRUE(cpu.flagZ);
}

}  // namespace
