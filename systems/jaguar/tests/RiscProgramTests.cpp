// Whole programs assembled with jrisc-as, run on the bench until they stop themselves
// by writing 0 to their control register; each leaves its results in DRAM.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

// Runs slices of `slice` cycles until the program stops, taking interrupts as a host does.
int64_t runToStop(RiscBench& b, int64_t slice = 845, int maxSlices = 1000) {
    int64_t total = 0;
    for (int i = 0; i < maxSlices && b.core.isRunning(); ++i) {
        b.core.beginSlice();
        while (b.core.run(slice)) {
            const uint32_t pending = b.core.interruptEnables() & b.core.latches;
            const int line = __builtin_ctz(pending);
            b.core.latches &= ~(1u << line);
            b.core.enterInterrupt(b.core.localRamBase() + 16 * uint32_t(line));
        }
        total += b.core.cyclesUsed;
    }
    EXPECT_FALSE(b.core.isRunning()) << "the program did not stop";
    return total;
}

const char* stopCode(bool dsp) {
    return dsp ? "      movei #$F1A114, r26\n      moveq #0, r27\n      store r27, (r26)\n      nop\n"
               : "      movei #$F02114, r26\n      moveq #0, r27\n      store r27, (r26)\n      nop\n";
}

TEST(RiscPrograms, ChecksumOverADramTable) {
    RiscBench b;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t v = i * 0x9E3779B9u;
        b.bus.put32(0x1000 + 4 * i, v);
        sum += v;
    }
    b.core.setExternalLoadCycles(4);
    b.load(std::string("      movei #$1000, r1\n"
                       "      movei #64, r2\n"
                       "      moveq #0, r3\n"
                       "loop: load (r1), r4\n"
                       "      addqt #4, r1\n"
                       "      subq #1, r2\n"
                       "      jr ne, loop\n"
                       "      add r4, r3\n"    // delay slot
                       "      movei #$2000, r5\n"
                       "      store r3, (r5)\n") + stopCode(false));
    const int64_t cycles = runToStop(b);
    EXPECT_EQ(b.bus.be32(0x2000), sum);
    // 3 movei (3 each) + moveq; 64 × (load 2 + 4 charged, addqt, subq, jr 2); then the tail.
    EXPECT_EQ(cycles, 3 + 3 + 1 + 64 * (6 + 1 + 1 + 2) + 3 + 2 + 3 + 1 + 2);
}

TEST(RiscPrograms, FixedPointDivisionTableOnTheDsp) {
    RiscBench b(true);
    b.core.divctrl = 1;  // 16.16
    b.load(std::string("      movei #$3000, r1\n"
                       "      moveq #1, r2\n"
                       "      moveq #8, r9\n"
                       "loop: movei #$10000, r3\n"  // 1.0
                       "      move r2, r4\n"
                       "      shlq #16, r4\n"       // i.0
                       "      div r4, r3\n"
                       "      store r3, (r1)\n"
                       "      addqt #4, r1\n"
                       "      cmp r2, r9\n"
                       "      jr ne, loop\n"
                       "      addqt #1, r2\n") + stopCode(true));
    runToStop(b);
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(b.bus.be32(0x3000 + 4 * (i - 1)), 0x10000u / i) << i;
}

TEST(RiscPrograms, MatrixProductFromTheOtherBank) {
    RiscBench b;
    // A 3×3 matrix row-major in local RAM at 0x800, one value per long; vector (2, -3, 5).
    const int m[3][3] = {{1, 2, 3}, {-4, 5, -6}, {7, -8, 9}};
    for (int i = 0; i < 9; ++i) {
        const uint32_t v = uint32_t(m[i / 3][i % 3]);
        for (int k = 0; k < 4; ++k) b.ram[0x800 + 4 * size_t(i) + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    }
    b.core.mtxc = 3;
    b.load(std::string("      movei #$FFFD0002, r0\n"  // elements 2, -3
                       "      moveq #5, r1\n"
                       "      moveta r0, r0\n"
                       "      moveta r1, r1\n"
                       "      movei #$2000, r5\n"
                       "      moveq #0, r6\n"         // row address: mtxa comes from the host here
                       "      mmult r0, r7\n"
                       "      store r7, (r5)\n") + stopCode(false));
    // Run row by row: the host sets mtxa to each row before the program reads it.
    for (int row = 0; row < 3; ++row) {
        b.core.pc = b.base;
        b.core.ctrl = 1;
        b.core.mtxa = uint16_t(0x800 + 12 * row);
        runToStop(b);
        EXPECT_EQ(int32_t(b.bus.be32(0x2000)), 2 * m[row][0] - 3 * m[row][1] + 5 * m[row][2]) << row;
    }
}

TEST(RiscPrograms, InterruptDrivenCounter) {
    RiscBench b;
    b.load(std::string("      movei #start, r0\n"
                       "      jump t, (r0)\n"
                       "      nop\n"
                       ".org $F03020\n"              // line 2
                       "      movei #$F02100, r30\n"
                       "      load (r30), r29\n"
                       "      addqt #1, r20\n"
                       "      bclr #3, r29\n"        // unmask on the way out
                       "      load (r31), r28\n"
                       "      addqt #2, r28\n"
                       "      addqt #4, r31\n"
                       "      jump t, (r28)\n"
                       "      store r29, (r30)\n"
                       "start: movei #$F03800, r31\n"
                       "      movei #$F02100, r1\n"
                       "      moveq #0, r20\n"
                       "      movei #$40, r2\n"      // enable line 2
                       "      store r2, (r1)\n"
                       "      nop\n"
                       "idle: cmpq #5, r20\n"
                       "      jr ne, idle\n"
                       "      nop\n"
                       "      movei #$2000, r5\n"
                       "      store r20, (r5)\n") + stopCode(false));
    int rounds = 0;
    while (b.core.isRunning() && rounds < 20) {
        b.core.latches |= 4;
        b.core.beginSlice();
        while (b.core.run(300)) {
            b.core.latches &= ~4u;
            b.core.enterInterrupt(b.base + 0x20);
        }
        ++rounds;
    }
    EXPECT_FALSE(b.core.isRunning());
    EXPECT_EQ(b.bus.be32(0x2000), 5u);
    EXPECT_EQ(rounds, 5);  // the first latch waits for the program to enable the line
    EXPECT_EQ(b.core.readRegister(31), 0xF03800u);
}

}  // namespace
