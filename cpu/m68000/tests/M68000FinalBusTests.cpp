// BasicM68000 over a bus class of its own with direct calls: a bus that declares none
// of the optional program-space requirements gets read16 for them.

#include "cpu/m68000/M68000.hpp"
#include "cpu/m68000/M68000Execute.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace vantile::m68000;

// Has no base class and no virtual functions: the core is instantiated on this type and finds the
// members by name. Data and program words both arrive through read16, so wordReads counts them
// together.
struct MinimalBus {
    std::array<uint8_t, 0x10000> memory{};
    int wordReads = 0;
    uint8_t read8(uint32_t a) { return memory[a & 0xFFFF]; }
    uint16_t read16(uint32_t a) {
        ++wordReads;
        a &= 0xFFFE;
        return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]);
    }
    void write8(uint32_t a, uint8_t v) { memory[a & 0xFFFF] = v; }
    void write16(uint32_t a, uint16_t v) {
        a &= 0xFFFE;
        memory[a] = static_cast<uint8_t>(v >> 8);
        memory[a + 1] = static_cast<uint8_t>(v);
    }
    uint8_t tas(uint32_t a) { return memory[a & 0xFFFF]; }
    int interruptAcknowledge(int level) { return 24 + level; }
    void resetInstruction() {}
};
static_assert(M68000BusType<MinimalBus>);

TEST(M68000FinalBus, ProgramReadsFallBackToRead16OnBothModels) {
    for (M68000Model model : {M68000Model::mc68000, M68000Model::scc68070}) {
        MinimalBus bus;
        // SSP $8000, PC $400: moveq #7,d0; addq.l #1,d0; bra.s *-2
        const uint8_t image[] = {0, 0, 0x80, 0, 0, 0, 0x04, 0};
        std::copy(std::begin(image), std::end(image), bus.memory.begin());
        const uint8_t code[] = {0x70, 0x07, 0x52, 0x80, 0x60, 0xFC};
        std::copy(std::begin(code), std::end(code), bus.memory.begin() + 0x400);
        BasicM68000<MinimalBus> cpu(bus);
        cpu.setModel(model);
        cpu.reset();
        // Two words of stack pointer, two of program counter, and the two queue words at $400 and
        // $402. A program fetch that went round read16 would lower the count.
        EXPECT_EQ(bus.wordReads, 6);
        // The moveq leaves 7, then six steps alternate addq and bra: three additions make 10.
        for (int i = 0; i < 7; ++i) {
            cpu.runTarget = cpu.cycles + 1000;
            cpu.step();
        }
        EXPECT_EQ(cpu.regs[0], 10u);
        // A lower bound serves both models; on the mc68000 the reset alone accounts for 40 cycles.
        EXPECT_GT(cpu.cycles, 40);
    }
}

}  // namespace
