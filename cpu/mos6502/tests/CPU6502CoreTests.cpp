#include "cpu/mos6502/tests/TestBus.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::mos6502;
using namespace vantile::mos6502::testing;

namespace {

class CPU6502Core : public ::testing::Test {
protected:
    TestBus bus;
    CPU6502 cpu{bus};

    void SetUp() override {
        bus.cpu = &cpu;
        // IRQ/BRK handler at 0x0400, NMI handler at 0x0500, both full of NOPs.
        bus.load(0xFFFA, {0x00, 0x05, 0x00, 0x03, 0x00, 0x04});
        for (int i = 0; i < 0x100; ++i) {
            bus.memory[0x0400 + i] = 0xEA;
            bus.memory[0x0500 + i] = 0xEA;
        }
    }
    void program(std::initializer_list<uint8_t> code) {
        bus.load(0x0200, code);
        cpu.pc = 0x0200;
        cpu.s = 0xFD;
        cpu.p = 0x20;  // I clear
        cpu.restoreInternalState(false, false, false, cpu.cycles());
        bus.log.clear();
    }
    // Runs `action` during the bus call `n` cycles after now (1 = the next cycle).
    void atCycle(uint64_t n, std::function<void()> action) {
        uint64_t target = cpu.cycles() + n;
        bus.onCycle = [target, action](uint64_t cycle) {
            if (cycle == target) action();
        };
    }
};

TEST_F(CPU6502Core, PowerOnSequence) {
    EXPECT_EQ(cpu.p, 0x24);
    EXPECT_EQ(cpu.s, 0);
    EXPECT_EQ(cpu.cycles(), 0u);
    cpu.powerOn();
    EXPECT_EQ(bus.log, (std::vector<Access>{R(0x0000), R(0x0000), R(0x0100), R(0x01FF), R(0x01FE), R(0xFFFC), R(0xFFFD)}));
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(cpu.p, 0x24);
    EXPECT_EQ(cpu.pc, 0x0300);
    EXPECT_EQ(cpu.cycles(), 7u);
}

TEST_F(CPU6502Core, ResetKeepsRegistersAndEndsAJam) {
    program({0x02});
    cpu.a = 0x11;
    cpu.x = 0x22;
    cpu.y = 0x33;
    cpu.p = 0xC3;
    cpu.step();
    ASSERT_TRUE(cpu.isJammed());
    bus.log.clear();
    cpu.reset();
    for (const auto& access : bus.log) EXPECT_FALSE(access.write);
    EXPECT_FALSE(cpu.isJammed());
    EXPECT_EQ(cpu.a, 0x11);
    EXPECT_EQ(cpu.x, 0x22);
    EXPECT_EQ(cpu.y, 0x33);
    EXPECT_EQ(cpu.p, 0xC7);
    EXPECT_EQ(cpu.s, 0xFA);
    EXPECT_EQ(cpu.pc, 0x0300);
}

TEST_F(CPU6502Core, NMILineLatchesOneEdgePerRise) {
    program({0xEA, 0xEA, 0xEA});
    cpu.setNMILine(true);
    EXPECT_TRUE(cpu.nmiEdge());
    cpu.setNMILine(false);
    EXPECT_TRUE(cpu.nmiEdge()) << "lowering the line cancels nothing";
    // Two rises before the entry merge into one NMI.
    cpu.setNMILine(true);
    cpu.step();
    cpu.step();  // NMI entry
    EXPECT_EQ(cpu.pc, 0x0500);
    EXPECT_FALSE(cpu.nmiEdge());
    cpu.setNMILine(true);  // already high: no new edge
    EXPECT_FALSE(cpu.nmiEdge());
}

// An IRQ raised during cycle k of LDA abs (4 cycles): seen by the poll before cycle 4
// only if raised at cycle 3 or earlier.
TEST_F(CPU6502Core, IRQSampledBeforeTheFinalCycle) {
    for (uint64_t k : {1u, 3u, 4u}) {
        SCOPED_TRACE(k);
        program({0xAD, 0x00, 0x03, 0xEA, 0xEA});
        cpu.irqLine = false;
        atCycle(k, [this] { cpu.irqLine = true; });
        cpu.step();
        bus.onCycle = nullptr;
        EXPECT_EQ(cpu.interruptPending(), k < 4);
        cpu.step();
        if (k < 4) {
            EXPECT_EQ(cpu.pc, 0x0400) << "entered right after LDA";
            EXPECT_EQ(bus.memory[0x01FC], 0x03) << "returns to the next instruction";
        } else {
            EXPECT_EQ(cpu.pc, 0x0204) << "the NOP ran first";
            cpu.step();
            EXPECT_EQ(cpu.pc, 0x0400);
        }
    }
}

// A taken branch across a page polls before its second and fourth cycles: an IRQ line up
// for the first poll and down again by the second still leaves the interrupt pending,
// while one that comes up only after the first is seen by the second.
TEST_F(CPU6502Core, PageCrossingBranchKeepsAnInterruptItsFirstPollCaught) {
    struct Case {
        uint64_t up, down;
        bool pending;
    };
    for (const Case c : {Case{1, 2, true}, Case{2, 5, true}, Case{1, 0, true}, Case{0, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << c.up << "-" << c.down);
        program({0xD0, 0xF0});  // BNE -16: $0202 to $01F2, 4 cycles
        cpu.irqLine = false;
        const uint64_t start = cpu.cycles();
        bus.onCycle = [&, start](uint64_t cycle) {
            if (c.up && cycle == start + c.up) cpu.irqLine = true;
            if (c.down && cycle == start + c.down) cpu.irqLine = false;
        };
        cpu.step();
        bus.onCycle = nullptr;
        EXPECT_EQ(cpu.cycles() - start, 4u);
        EXPECT_EQ(cpu.pc, 0x01F2);
        EXPECT_EQ(cpu.interruptPending(), c.pending);
    }
}

// Every opcode polls once, right before its last bus cycle: an IRQ line raised in any
// earlier cycle is pending when the instruction ends, one raised in the last is not.
// Operands are zero and the flags clear, so BPL, BVC, BCC and BNE branch within their
// page and poll only before their operand fetch; BRK and the JAM opcodes never poll.
TEST_F(CPU6502Core, EveryOpcodePollsBeforeItsFinalCycle) {
    auto run = [this](uint8_t opcode, uint64_t raiseAt) {
        std::fill(bus.memory.begin(), bus.memory.begin() + 0x0200, 0);
        program({opcode, 0x00, 0x00});
        cpu.irqLine = false;
        bus.onCycle = nullptr;
        if (raiseAt) atCycle(raiseAt, [this] { cpu.irqLine = true; });
        const uint64_t before = cpu.cycles();
        cpu.step();
        bus.onCycle = nullptr;
        return cpu.cycles() - before;
    };
    for (int op = 0; op < 256; ++op) {
        const auto opcode = static_cast<uint8_t>(op);
        const uint64_t length = run(opcode, 0);
        const bool jam = (op & 0x1F) == 0x12 || op == 0x02 || op == 0x22 || op == 0x42 || op == 0x62;
        const bool takenInPage = op == 0x10 || op == 0x50 || op == 0x90 || op == 0xD0;
        const uint64_t lastPolled = op == 0x00 || jam ? 0 : takenInPage ? 1 : length - 1;
        for (uint64_t k = 1; k <= length; ++k) {
            run(opcode, k);
            EXPECT_EQ(cpu.interruptPending(), k <= lastPolled)
                << "opcode 0x" << std::hex << op << ", line raised in cycle " << std::dec << k << " of " << length;
        }
    }
}

TEST_F(CPU6502Core, CLIDelaysTheIRQByOneInstruction) {
    program({0x58, 0xEA, 0xEA});
    cpu.p = 0x24;
    cpu.irqLine = true;
    cpu.step();  // CLI
    EXPECT_FALSE(cpu.interruptPending());
    cpu.step();  // NOP
    EXPECT_TRUE(cpu.interruptPending());
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0400);
    EXPECT_EQ(bus.memory[0x01FC], 0x02);
}

TEST_F(CPU6502Core, SEIStillLetsAnAssertedIRQIn) {
    program({0x78, 0xEA});
    cpu.irqLine = true;
    cpu.step();
    EXPECT_TRUE(cpu.interruptPending());
    bus.log.clear();
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0400);
    EXPECT_EQ(bus.log, (std::vector<Access>{R(0x201), R(0x201), W(0x1FD, 0x02), W(0x1FC, 0x01), W(0x1FB, 0x24),
                                            R(0xFFFE), R(0xFFFF)}))
        << "pushed status has I set and B clear";
}

TEST_F(CPU6502Core, TakenBranchWithoutCrossingDelaysTheIRQ) {
    for (uint64_t k : {2u, 3u}) {
        SCOPED_TRACE(k);
        program({0xD0, 0x00, 0xEA, 0xEA});  // BNE +0, Z clear
        cpu.irqLine = false;
        atCycle(k, [this] { cpu.irqLine = true; });
        cpu.step();
        bus.onCycle = nullptr;
        EXPECT_FALSE(cpu.interruptPending());
        cpu.step();
        EXPECT_TRUE(cpu.interruptPending());
    }
}

TEST_F(CPU6502Core, NMIHijacksAnIRQEntryUpToItsFourthCycle) {
    for (uint64_t k : {4u, 5u}) {
        SCOPED_TRACE(k);
        program({0xEA, 0xEA});
        cpu.setNMILine(false);
        cpu.irqLine = true;
        cpu.step();  // NOP, IRQ pending
        ASSERT_TRUE(cpu.interruptPending());
        atCycle(k, [this] { cpu.setNMILine(true); });
        cpu.step();
        bus.onCycle = nullptr;
        cpu.irqLine = false;
        if (k == 4) {
            EXPECT_EQ(cpu.pc, 0x0500);
            EXPECT_FALSE(cpu.nmiEdge());
        } else {
            EXPECT_EQ(cpu.pc, 0x0400);
            EXPECT_TRUE(cpu.nmiEdge());
            cpu.step();  // first handler instruction
            EXPECT_EQ(cpu.pc, 0x0401);
            cpu.step();
            EXPECT_EQ(cpu.pc, 0x0500);
        }
    }
}

TEST_F(CPU6502Core, NMIDuringBRKUsesTheNMIVectorWithBSet) {
    program({0x00, 0x00});
    atCycle(4, [this] { cpu.setNMILine(true); });
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0500);
    EXPECT_FALSE(cpu.nmiEdge());
    EXPECT_EQ(bus.memory[0x01FB], 0x30);
    EXPECT_FALSE(cpu.interruptPending());
}

TEST_F(CPU6502Core, JammedProcessorOnlyReadsFFFF) {
    program({0x02});
    cpu.step();
    EXPECT_TRUE(cpu.isJammed());
    EXPECT_EQ(cpu.cycles(), 11u);
    cpu.irqLine = true;
    cpu.setNMILine(true);
    bus.log.clear();
    for (int i = 0; i < 5; ++i) cpu.step();
    EXPECT_EQ(cpu.cycles(), 16u);
    EXPECT_EQ(bus.log, std::vector<Access>(5, R(0xFFFF)));
    EXPECT_FALSE(cpu.interruptPending());
    EXPECT_TRUE(cpu.nmiEdge());
    cpu.reset();
    EXPECT_FALSE(cpu.nmiEdge());
    EXPECT_FALSE(cpu.isJammed());
}

TEST_F(CPU6502Core, RTIPollsWithTheRestoredI) {
    // RTI pulling a status with I clear, IRQ asserted: entered right after RTI.
    program({0x40});
    cpu.p = 0x24;
    cpu.s = 0xFC;
    bus.load(0x01FD, {0x20, 0x00, 0x06});
    cpu.irqLine = true;
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0600);
    EXPECT_TRUE(cpu.interruptPending());
}

// ---- saved state ----

TEST_F(CPU6502Core, StateRoundTripsIncludingPendingEntry) {
    program({0xEA, 0xEA});
    cpu.a = 1;
    cpu.x = 2;
    cpu.y = 3;
    cpu.irqLine = true;
    cpu.setNMILine(true);
    cpu.step();  // NOP; the NMI entry is pending now
    ASSERT_TRUE(cpu.interruptPending());
    StateWriter w;
    cpu.saveState(w);
    ASSERT_EQ(w.data.size(), 20u);

    TestBus otherBus = bus;
    CPU6502 other(otherBus);
    otherBus.cpu = &other;
    StateReader r(w.data);
    other.loadState(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    other.saveState(again);
    EXPECT_EQ(again.data, w.data);

    // Both continue with the same interrupt entry.
    bus.log.clear();
    otherBus.log.clear();
    cpu.step();
    other.step();
    EXPECT_EQ(otherBus.log, bus.log);
    EXPECT_EQ(other.pc, 0x0500);
}

TEST_F(CPU6502Core, StateRestoresAJam) {
    program({0x02});
    cpu.step();
    StateWriter w;
    cpu.saveState(w);
    CPU6502 other(bus);
    StateReader r(w.data);
    other.loadState(r);
    EXPECT_TRUE(other.isJammed());
    EXPECT_EQ(other.cycles(), cpu.cycles());
}

TEST_F(CPU6502Core, BadStateIsRefusedAndChangesNothing) {
    cpu.a = 0x5A;
    cpu.pc = 0x1234;
    StateWriter good;
    cpu.saveState(good);
    StateWriter reference;
    CPU6502 target(bus);
    target.saveState(reference);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<uint8_t>(good.data.begin(), good.data.begin() + 15)});
    cases.push_back({"empty", {}});
    for (int offset : {7, 8, 9, 18, 19}) {
        auto bytes = good.data;
        bytes[offset] = 2;
        cases.push_back({"boolean byte not 0 or 1", bytes});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateReader r(c.bytes);
        target.loadState(r);
        EXPECT_TRUE(r.failed());
        StateWriter after;
        target.saveState(after);
        EXPECT_EQ(after.data, reference.data);
    }
}

TEST_F(CPU6502Core, RestoreInternalState) {
    cpu.restoreInternalState(true, true, true, 1234);
    EXPECT_TRUE(cpu.nmiEdge());
    EXPECT_TRUE(cpu.interruptPending());
    EXPECT_TRUE(cpu.isJammed());
    EXPECT_EQ(cpu.cycles(), 1234u);
    // Pending and jammed: one read of 0xFFFF, the request stays.
    cpu.step();
    EXPECT_EQ(bus.log, std::vector<Access>{R(0xFFFF)});
    EXPECT_TRUE(cpu.interruptPending());
}

}  // namespace
