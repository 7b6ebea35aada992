// The 47-byte register block: round trips at every kind of boundary, including in the
// middle of a prefix chain, and refusal of bad blocks without touching the CPU.

#include "cpu/z80/Z80Execute.hpp"
#include "cpu/z80/tests/Z80TestBus.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vantile;
using namespace vantile::z80;
using vantile::z80::testing::TestBus;

std::vector<uint8_t> saved(const Z80& cpu) {
    StateWriter w;
    cpu.saveState(w);
    return w.data;
}

// A short program that runs through prefixes, HALT, EI, LD A,I and interrupts.
void loadProgram(TestBus& bus) {
    bus.load(0x0000, {0xED, 0x56,                    // IM 1
                      0x31, 0x00, 0x80,              // LD SP,0x8000
                      0xFB,                          // EI
                      0xDD, 0xFD, 0xDD, 0x21, 0x34, 0x12,  // prefix chain, LD IX,0x1234
                      0xED, 0x57,                    // LD A,I
                      0x3E, 0x28, 0xB7, 0x37,        // LD A,0x28; OR A; SCF
                      0x76});                        // HALT
    bus.load(0x0038, {0xFB, 0xED, 0x4D});            // EI; RETI
}

TEST(Z80State, BlockLayout) {
    TestBus bus;
    Z80 cpu(bus);
    cpu.a = 0x11;
    cpu.l2 = 0x22;
    cpu.ix = 0x3344;
    cpu.pc = 0x5566;
    cpu.interruptMode = 2;
    cpu.pendingPrefix = 0xFD;
    cpu.wz = 0x7788;
    cpu.q = 0x99;
    cpu.setNMILine(true);
    cpu.tStates = 0x0102030405060708ULL;
    std::vector<uint8_t> block = saved(cpu);
    ASSERT_EQ(block.size(), 47u);
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(block[15], 0x22);
    EXPECT_EQ(block[16], 0x44);
    EXPECT_EQ(block[17], 0x33);
    EXPECT_EQ(block[22], 0x66);
    EXPECT_EQ(block[28], 2);
    EXPECT_EQ(block[31], 1);  // nmiLine
    EXPECT_EQ(block[32], 1);  // nmiPending
    EXPECT_EQ(block[35], 0xFD);
    EXPECT_EQ(block[36], 0x88);
    EXPECT_EQ(block[38], 0x99);
    EXPECT_EQ(block[39], 0x08);
    EXPECT_EQ(block[46], 0x01);
}

// At every boundary, a CPU loaded from the saved block and an exact copy of the running
// CPU must go on identically: the block holds everything, prefix chains, EI and
// LD A,I boundaries and latched interrupts included.
TEST(Z80State, RoundTripAtEveryBoundary) {
    TestBus bus;
    loadProgram(bus);
    Z80 cpu(bus);
    int midChain = 0;
    for (int stepIndex = 0; stepIndex < 60; ++stepIndex) {
        if (stepIndex == 20) cpu.irqLine = true;
        if (stepIndex == 40) cpu.setNMILine(true);
        std::vector<uint8_t> block = saved(cpu);
        if (cpu.pendingPrefix != 0) ++midChain;

        TestBus referenceBus;
        referenceBus.memory = bus.memory;
        Z80 reference = cpu;
        reference.bus = &referenceBus;

        TestBus loadedBus;
        loadedBus.memory = bus.memory;
        Z80 loaded(loadedBus);
        loaded.model = Z80Model::cmos;
        StateReader reader(block);
        loaded.loadState(reader);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader.remaining(), 0);
        EXPECT_EQ(loaded.model, Z80Model::cmos);  // not part of the block
        loaded.model = Z80Model::nmos;

        for (int k = 0; k < 5; ++k) {
            reference.step();
            loaded.step();
        }
        EXPECT_EQ(saved(loaded), saved(reference)) << "from step " << stepIndex;
        EXPECT_EQ(loadedBus.memory, referenceBus.memory) << "from step " << stepIndex;
        cpu.step();
    }
    EXPECT_GT(midChain, 0);
}

struct BadByte {
    const char* name;
    size_t offset;
    uint8_t value;
};

class Z80StateRefusal : public ::testing::TestWithParam<BadByte> {};

TEST_P(Z80StateRefusal, LeavesTheCPUAsItWas) {
    TestBus bus;
    Z80 source(bus);
    source.a = 0x42;
    source.pc = 0x1234;
    std::vector<uint8_t> block = saved(source);
    block[GetParam().offset] = GetParam().value;

    Z80 cpu(bus);
    cpu.a = 0x99;
    cpu.pc = 0x4321;
    cpu.tStates = 77;
    std::vector<uint8_t> before = saved(cpu);
    StateReader reader(block);
    cpu.loadState(reader);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(saved(cpu), before);
}

INSTANTIATE_TEST_SUITE_P(Values, Z80StateRefusal,
                         ::testing::Values(BadByte{"iff1", 26, 2}, BadByte{"iff2", 27, 0xFF},
                                           BadByte{"mode3", 28, 3}, BadByte{"mode_high", 28, 0x81},
                                           BadByte{"halted", 29, 2}, BadByte{"irq", 30, 7},
                                           BadByte{"nmi", 31, 2}, BadByte{"nmiPending", 32, 2},
                                           BadByte{"eiDelay", 33, 2}, BadByte{"afterLDAIR", 34, 9},
                                           BadByte{"prefix", 35, 0xCB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Z80State, TruncatedBlockIsRefused) {
    TestBus bus;
    Z80 source(bus);
    std::vector<uint8_t> block = saved(source);
    for (size_t size : {size_t{0}, size_t{1}, size_t{30}, size_t{46}}) {
        Z80 cpu(bus);
        cpu.a = 0x12;
        std::vector<uint8_t> before = saved(cpu);
        StateReader reader(block.data(), size);
        cpu.loadState(reader);
        EXPECT_TRUE(reader.failed()) << size;
        EXPECT_EQ(saved(cpu), before) << size;
    }
}

// The template with a final bus class runs the same program to the same state as the
// virtual-bus Z80.
class DirectBus final {
public:
    std::array<uint8_t, 65536> memory{};
    uint8_t fetch(uint16_t address) { return memory[address]; }
    uint8_t read(uint16_t address) { return memory[address]; }
    void write(uint16_t address, uint8_t value) { memory[address] = value; }
    uint8_t portRead(uint16_t) { return 0xFF; }
    void portWrite(uint16_t, uint8_t) {}
    void internalCycles(int) {}
    uint8_t interruptAcknowledge() { return 0xFF; }
};

TEST(Z80State, FinalBusInstantiationMatchesVirtualBus) {
    TestBus bus;
    loadProgram(bus);
    Z80 cpu(bus);
    DirectBus direct;
    direct.memory = bus.memory;
    BasicZ80<DirectBus> fast(direct);
    for (int k = 0; k < 200; ++k) {
        if (k == 50) cpu.irqLine = fast.irqLine = true;
        cpu.step();
        fast.step();
    }
    StateWriter w;
    fast.saveState(w);
    EXPECT_EQ(w.data, saved(cpu));
    EXPECT_EQ(direct.memory, bus.memory);
}

}  // namespace
