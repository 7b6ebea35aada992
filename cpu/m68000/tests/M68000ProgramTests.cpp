// The assembled self-checking program (programs/selftest.s) on both models, and a
// save state taken in the middle of a program.

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace vantile::m68000;
using vantile::m68000::testing::TestBus;

// Runs the program in 64-cycle slices, raising the timer between slices, until the
// processor halts or the budget runs out.
void runProgram(TestBus& bus, M68000& cpu, int slices = 200000) {
    for (int i = 0; i < slices && !cpu.halted; ++i) {
        cpu.run(cpu.cycles + 64);
        if (cpu.pendingBusErrors) cpu.takeBusErrors();
        bus.tick();
    }
}

class SelfTest : public ::testing::TestWithParam<M68000Model> {};

TEST_P(SelfTest, PassesAndEndsHaltedOnAnOddSupervisorStack) {
    TestBus bus;
    ASSERT_TRUE(bus.loadFile(VANTILE_M68000_SELFTEST));
    M68000 cpu(bus);
    bus.cpu = &cpu;
    cpu.setModel(GetParam());
    cpu.reset();
    runProgram(bus, cpu);
    EXPECT_EQ(bus.result, 0x600D) << "failed check " << bus.result;
    EXPECT_TRUE(cpu.halted);
    // The SCC68070 moves A7 down by 2 (four-word frame) and 4 (long frame) before it
    // finds it odd.
    EXPECT_EQ(cpu.regs[15], GetParam() == M68000Model::mc68000 ? 0x10001u : 0x10001u - 6);
}

INSTANTIATE_TEST_SUITE_P(Models, SelfTest, ::testing::Values(M68000Model::mc68000, M68000Model::scc68070),
                         [](const auto& info) {
                             return info.param == M68000Model::mc68000 ? std::string("mc68000") : std::string("scc68070");
                         });

// On the SCC68070 every step costs its table entries and the wait states the bus adds:
// the self-checking program is run step by step (each step a slice start, in a slice
// long enough for every wait state) and the total is rebuilt from the costs.
TEST(SelfTestSCC68070, CycleTotalIsTheSumOfTableCostsAndWaits) {
    TestBus bus;
    ASSERT_TRUE(bus.loadFile(VANTILE_M68000_SELFTEST));
    M68000 cpu(bus);
    bus.cpu = &cpu;
    bus.programWaits = 1;
    bus.waitStates = 2;
    cpu.setModel(M68000Model::scc68070);
    cpu.reset();
    const uint8_t* cost = M68070Timing::cycles();
    auto E = [](int v) { return int64_t{M68000::scc68070VectorCost(v)}; };
    bool executed = false, dbccFalse = false;
    uint16_t opcode = 0;
    cpu.traceHook = [&](M68000& c) {
        executed = true;
        opcode = c.ird;
        dbccFalse = (c.ird & 0xF0F8) == 0x50C8 && !c.condition((c.ird >> 8) & 15);
    };
    int64_t expected = cpu.cycles;
    int steps = 0, stops = 0, interrupts = 0, exceptions = 0;
    for (; steps < 200000 && !cpu.halted; ++steps) {
        bus.tick();
        cpu.interruptCheck = true;
        cpu.runTarget = cpu.cycles + 100000;
        executed = dbccFalse = false;
        bus.waitAdded = 0;
        bus.firstVector = -1;
        const int acknowledged = bus.acknowledged;
        const int64_t start = cpu.cycles;
        const uint16_t previous = cpu.ird;
        const uint32_t at = cpu.formalPC();
        const bool odd = cpu.oddFetch;
        cpu.step();
        const int v = bus.firstVector;
        const bool interrupted = bus.acknowledged != acknowledged;
        int64_t e;
        if (executed && opcode == 0x4E72) {
            e = cpu.runTarget + cost[0x4E72] - start;  // STOP ends the slice
            ++stops;
        } else if (executed) {
            e = cost[opcode];
            if ((opcode & 0xFB80) == 0x4880 && (opcode & 0x38)) {  // movem: per register
                const int registers = std::popcount(bus.get16((at + 2) & 0xFFFFF));
                e += registers * ((opcode & 0x40) ? 11 : 7);
            }
            if (dbccFalse) e += 3;
            if (v == 4 || v == 8 || v == 10 || v == 11 || v == 14)
                e = E(v);
            else if (v == 3 || cpu.halted)  // address error, or the one that halted
                e = E(3) - cost[opcode];
            else if (v >= 0)
                e += E(v);
            exceptions += v >= 0;
            interrupts += interrupted;
            e += bus.waitAdded;
        } else if (interrupted) {
            e = E(v) + bus.waitAdded;
            ++interrupts;
        } else if (odd) {
            e = E(3) - cost[previous] + bus.waitAdded;
            ++exceptions;
        } else {
            e = 4;  // stopped or halted
        }
        expected += e;
        EXPECT_EQ(cpu.cycles - start, e) << "step " << steps << " opcode " << std::hex << opcode << " at " << at
                                         << " vector " << std::dec << v << (executed ? "" : " (no instruction)");
        if (cpu.pendingBusErrors) cpu.takeBusErrors();
    }
    EXPECT_EQ(bus.result, 0x600D);
    EXPECT_TRUE(cpu.halted);
    EXPECT_EQ(cpu.cycles, expected);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(interrupts, 3);
    EXPECT_GE(exceptions, 14);
}

}  // namespace
