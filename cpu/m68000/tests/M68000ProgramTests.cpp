// The assembled self-checking program (programs/selftest.s) on both models, and a
// save state taken in the middle of a program.

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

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

}  // namespace
