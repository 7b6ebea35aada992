// The project's 6809 assembler (tools/as6809.py), checked by running what it made of
// programs/cputest.asm on the 6809 interpreter.

#include "cpu/mc6809/CPU6809.hpp"
#include "systems/coco/programs/Programs.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// All 64 KB are plain zeroed memory, so a 16-bit address cannot run past the array and no access
// has a side effect.
struct FlatBus final : vantile::mc6809::CPU6809Bus {
    std::array<uint8_t, 65536> memory{};
    uint8_t read(uint16_t a) override { return memory[a]; }
    void write(uint16_t a, uint8_t v) override { memory[a] = v; }
    void idle() override {}
};

}  // namespace

TEST(CoCoAssembler, ProgramRunsOnTheInterpreter) {
    FlatBus bus;
    auto program = vantile::coco::programs::cpuTest();
    ASSERT_EQ(program.size(), 0x400u);
    std::copy(program.begin(), program.end(), bus.memory.begin() + 0x1000);
    // The 6809 fetches its reset vector high byte first, which gives $1000, where the program was
    // copied. Both bytes must be in place before reset().
    bus.memory[0xFFFE] = 0x10;
    bus.memory[0xFFFF] = 0x00;
    vantile::mc6809::CPU6809 cpu(bus);
    cpu.reset();
    uint16_t last = 0;
    // A step that leaves pc where it was, as a branch to itself does, is taken as the program's
    // end; 5,000 steps bound a program that never gets there.
    for (int i = 0; i < 5000 && !(cpu.pc == last && i > 10); ++i) {
        last = cpu.pc;
        cpu.step();
    }
    const uint8_t expected[] = {0x12, 0x56, 0x78, 0xA5, 0x77, 4,    1,    2,    3,    5,
                                2,    3,    2,    0x11, 156,  0x34, 0x12, 0xAB, 0xCD, 55,
                                0x99, 0x66, 0xFF, 0x10, 'L',  'Y',  1,    0x1B, 0xA0};
    for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(bus.memory[0x200 + i], expected[i]) << "result " << i;
}
