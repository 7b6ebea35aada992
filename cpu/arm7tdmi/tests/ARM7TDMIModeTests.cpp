// Register banks, exceptions, power-on, answered SWIs, sequential fetches and state.

#include "cpu/arm7tdmi/tests/ARM7TDMITestBus.hpp"

#include <gtest/gtest.h>

namespace vantile::arm7tdmi::testing {
namespace {

// Drives the CPU core against a flat memory bus and checks register banking, exception entry, SWIs
// the bus answers itself, fetch timing and state save and load. Tests that execute code poke
// opcodes, choose the mode and state, then call refill to load the pipeline before step. Expected
// r15 values therefore run ahead of the instruction about to execute: by 8 bytes in ARM state and
// 4 in Thumb.
TEST(ARM7TDMIModes, FIQAndIRQBanksStayApart) {
    FlatBus bus;
    ARM7TDMI cpu(bus);
    cpu.setCPSR(0x1F);
    for (int i = 8; i <= 14; ++i) cpu.r[i] = 0x100 + i;
    cpu.switchMode(0x11);
    for (int i = 8; i <= 14; ++i) cpu.r[i] = 0xF00 + i;
    cpu.switchMode(0x12);
    // Only FIQ banks r8 to r12, so IRQ mode sees the values written in mode 0x1F, not the 0xF00
    // set.
    for (int i = 8; i <= 12; ++i) EXPECT_EQ(cpu.r[i], 0x100u + i);
    cpu.r[13] = 0x1213;
    cpu.switchMode(0x11);
    for (int i = 8; i <= 14; ++i) EXPECT_EQ(cpu.r[i], 0xF00u + i);
    cpu.switchMode(0x1F);
    for (int i = 8; i <= 14; ++i) EXPECT_EQ(cpu.r[i], 0x100u + i);
    cpu.switchMode(0x12);
    EXPECT_EQ(cpu.r[13], 0x1213u);
}

TEST(ARM7TDMIModes, PowerOnAsBIOSAndIRQEntry) {
    FlatBus bus;
    ARM7TDMI cpu(bus);
    cpu.powerOnAsBIOS();
    EXPECT_EQ(cpu.cpsr(), 0x1Fu);
    EXPECT_EQ(cpu.r[13], 0x03007F00u);
    EXPECT_EQ(cpu.r[15], 0x08000008u);
    cpu.switchMode(0x12);
    EXPECT_EQ(cpu.r[13], 0x03007FA0u);
    cpu.switchMode(0x13);
    EXPECT_EQ(cpu.r[13], 0x03007FE0u);

    // An IRQ taken in Thumb state returns to the next instruction + 4.
    cpu.switchMode(0x1F);
    // Thumb must be set before refill, which then leaves r15 at 0x1000 + 4 rather than + 8.
    cpu.fT = true;
    cpu.refill(0x1000);
    cpu.raiseIRQ();
    EXPECT_EQ(cpu.mode, 0x12u);
    EXPECT_EQ(cpu.r[14], 0x1004u);
    EXPECT_EQ(cpu.spsr(), 0x3Fu);
    EXPECT_EQ(cpu.cpsr(), 0x92u);
    // Vector 0x18 plus 8 for the refilled pipeline.
    EXPECT_EQ(cpu.r[15], 0x20u);
}

TEST(ARM7TDMIModes, AnsweredSWIContinues) {
    FlatBus bus;
    bus.answerSWI = true;
    bus.poke32(0x1000, 0xEF060000);  // swi 6
    ARM7TDMI cpu(bus);
    cpu.setCPSR(0x1F);
    cpu.refill(0x1000);
    cpu.step();
    EXPECT_EQ(bus.lastSWI, 6);
    // 0x1008 after refill plus one 4-byte step. A SWI exception would have given 0x08 + 8 = 0x10
    // and mode 0x13.
    EXPECT_EQ(cpu.r[15], 0x100Cu);
    EXPECT_EQ(cpu.mode, 0x1Fu);
}

TEST(ARM7TDMIModes, FetchAfterDataAccessIsNonSequential) {
    FlatBus bus;
    bus.poke32(0x1000, 0xE5910000);  // ldr r0, [r1]
    bus.poke32(0x1004, 0xE1A00000);  // nop
    bus.poke32(0x1008, 0xE1A00000);
    ARM7TDMI cpu(bus);
    cpu.setCPSR(0x1F);
    cpu.r[1] = 0x2000;
    cpu.refill(0x1000);
    // Drops the cycles spent by refill, so the totals below count from the load alone.
    bus.cycles = 0;
    cpu.step();
    EXPECT_EQ(bus.cycles, 4);
    cpu.step();
    EXPECT_EQ(bus.cycles, 6);  // N fetch
    cpu.step();
    EXPECT_EQ(bus.cycles, 7);  // S fetch
}

TEST(ARM7TDMIModes, RepeatInstructionRunsItAgain) {
    FlatBus bus;
    bus.answerSWI = true;
    bus.poke32(0x1000, 0xEF0B0000);  // swi 11, suspended twice
    ARM7TDMI cpu(bus);
    bus.cpu = &cpu;
    bus.repeatsLeft = 2;
    cpu.setCPSR(0x1F);
    cpu.refill(0x1000);
    cpu.step();
    // Still 0x1000 + 8, so the next step executes the same SWI.
    EXPECT_EQ(cpu.r[15], 0x1008u);
    cpu.step();
    cpu.step();
    // Two repeats plus the run that completes.
    EXPECT_EQ(bus.swiCount, 3);
    EXPECT_EQ(cpu.r[15], 0x100Cu);
}

// In Thumb state the repeated SWI stands at its address + 4 between runs, and an
// interrupt taken there returns to it.
TEST(ARM7TDMIModes, RepeatInstructionInThumb) {
    FlatBus bus;
    bus.answerSWI = true;
    bus.poke16(0x1000, 0xDF0B);  // swi 11
    ARM7TDMI cpu(bus);
    bus.cpu = &cpu;
    bus.repeatsLeft = 1;
    cpu.setCPSR(0x3F);
    cpu.refill(0x1000);
    cpu.step();
    EXPECT_EQ(bus.lastSWI, 11);
    EXPECT_EQ(cpu.r[15], 0x1004u);
    EXPECT_EQ(cpu.pipe0, 0xDF0Bu);
    // The interrupt is raised on a copy so that cpu can still go on to finish the SWI.
    ARM7TDMI interrupted = cpu;
    interrupted.raiseIRQ();
    EXPECT_EQ(interrupted.r[14], 0x1004u);  // the handler's SUBS pc, lr, #4 comes back to the SWI
    cpu.step();
    EXPECT_EQ(bus.swiCount, 2);
    EXPECT_EQ(cpu.r[15], 0x1006u);
}

TEST(ARM7TDMIState, RoundTripAndSize) {
    FlatBus bus;
    ARM7TDMI cpu(bus);
    cpu.powerOnAsBIOS();
    // Saving from FIQ mode leaves the mode 0x1F registers in their bank, so the round trip has to
    // carry banked as well as live values.
    cpu.switchMode(0x11);
    cpu.r[9] = 0x99;
    cpu.spsrFIQ = 0x1234;
    cpu.fC = true;
    cpu.halted = true;
    StateWriter w;
    cpu.save(w);
    ASSERT_EQ(w.data.size(), static_cast<size_t>(ARM7TDMI::stateSize));

    ARM7TDMI other(bus);
    StateReader rd(w.data);
    other.load(rd);
    EXPECT_TRUE(rd.ok());
    EXPECT_EQ(rd.remaining(), 0);
    EXPECT_EQ(other.cpsr(), cpu.cpsr());
    EXPECT_EQ(other.r, cpu.r);
    EXPECT_EQ(other.bankedUser, cpu.bankedUser);
    EXPECT_EQ(other.spsrFIQ, 0x1234u);
    EXPECT_TRUE(other.halted);
    EXPECT_EQ(other.pipe0, cpu.pipe0);
    // Bringing r13 back from the bank shows that the loaded copy can still switch modes correctly.
    other.switchMode(0x1F);
    EXPECT_EQ(other.r[13], 0x03007F00u);
}

}  // namespace
}  // namespace vantile::arm7tdmi::testing
