// Whole programs (tests/programs/*.s, assembled by jrisc-as at build time), run on the
// console's memory map until they stop themselves by writing 0 to their control
// register; each leaves its results in DRAM.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

// Runs slices of `slice` cycles until the program stops, taking interrupts as a host does.
int64_t runToStop(ConsoleBench& b, int64_t slice = 845, int maxSlices = 1000) {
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

TEST(RiscPrograms, ChecksumOverADramTable) {
    ConsoleBench b;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t v = i * 0x9E3779B9u;
        b.bus.writeLong(0x1000 + 4 * i, v);
        sum += v;
    }
    b.core.setExternalLoadCycles(4);
    b.loadBuilt("checksum");
    const int64_t cycles = runToStop(b);
    EXPECT_EQ(b.bus.readLong(0x2000), sum);
    // 3 movei (3 each) + moveq; 64 × (load 2 + 4 charged, addqt, subq, jr 2); then the tail.
    EXPECT_EQ(cycles, 3 + 3 + 1 + 64 * (6 + 1 + 1 + 2) + 3 + 2 + 3 + 1 + 2);
}

TEST(RiscPrograms, FixedPointDivisionTableOnTheDsp) {
    ConsoleBench b(true);
    b.core.divctrl = 1;  // 16.16
    b.loadBuilt("divtable");
    runToStop(b);
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(b.bus.readLong(0x3000 + 4 * (i - 1)), 0x10000u / i) << i;
}

TEST(RiscPrograms, MatrixProductFromTheOtherBank) {
    ConsoleBench b;
    // A 3×3 matrix row-major in local RAM at 0x800, one value per long; vector (2, -3, 5).
    const int m[3][3] = {{1, 2, 3}, {-4, 5, -6}, {7, -8, 9}};
    for (int i = 0; i < 9; ++i) {
        const uint32_t v = uint32_t(m[i / 3][i % 3]);
        for (int k = 0; k < 4; ++k) b.ram[0x800 + 4 * size_t(i) + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    }
    b.core.mtxc = 3;
    b.loadBuilt("mmult");
    // Run row by row: the host sets mtxa to each row before the program reads it.
    for (int row = 0; row < 3; ++row) {
        b.core.pc = b.base;
        b.core.ctrl = 1;
        b.core.mtxa = uint16_t(0x800 + 12 * row);
        runToStop(b);
        EXPECT_EQ(int32_t(b.bus.readLong(0x2000)), 2 * m[row][0] - 3 * m[row][1] + 5 * m[row][2]) << row;
    }
}

TEST(RiscPrograms, InterruptDrivenCounter) {
    ConsoleBench b;
    b.loadBuilt("counter");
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
    EXPECT_EQ(b.bus.readLong(0x2000), 5u);
    EXPECT_EQ(rounds, 5);  // the first latch waits for the program to enable the line
    EXPECT_EQ(b.core.readRegister(31), 0xF03800u);
}

// The tool's output on disk is the library's assembly of the same source, byte for byte.
TEST(RiscPrograms, BuiltImagesMatchTheAssemblerLibrary) {
    for (const char* name : {"checksum", "divtable", "mmult", "counter"}) {
        SCOPED_TRACE(name);
        std::ifstream src(std::string(JAGUAR_PROGRAM_SOURCES) + "/" + name + ".s", std::ios::binary);
        std::ifstream bin(std::string(JAGUAR_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
        ASSERT_TRUE(src && bin);
        const std::string text((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> built((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
        const auto r = assembleJRisc(text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.bytes, built);
    }
}

}  // namespace
