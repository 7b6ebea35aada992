// Reset, stacks, the clock and cache model, misaligned bus sequences, exception frames
// and RTE, interrupts and STOP, the RESET capture and the fault report.

#include "cpu/m68020/tests/M68020TestBus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantile::m68020;
using namespace vantile::m68020::test;

namespace {

struct CPU020 : testing::Test {
    TestBus bus;
    M68020 cpu{bus};
    // Vectors 0 and 1, then reset; the program goes at `start`.
    void boot(uint32_t start = 0x1000, uint32_t sp = 0x8000) {
        bus.poke32(0, sp);
        bus.poke32(4, start);
        cpu.reset();
    }
    int64_t stepCost() {
        cpu.step();
        return cpu.lastInstructionCycles;
    }
    std::vector<Access> logged(const std::function<void()>& body) {
        bus.log.clear();
        bus.logging = true;
        body();
        bus.logging = false;
        std::vector<Access> data;
        for (const Access& a : bus.log)
            if (a.kind == 'r' || a.kind == 'w') data.push_back(a);
        return data;
    }
};

}  // namespace

TEST_F(CPU020, ResetStacksAndStatusRegister) {
    EXPECT_EQ(cpu.sr(), 0x2700);
    EXPECT_EQ(cpu.stackSel, 1);
    cpu.regs[15] = 0x5000;
    cpu.setSR(0x0000);  // to the user stack
    EXPECT_EQ(cpu.spInterrupt, 0x5000u);
    cpu.regs[15] = 0x1234;
    int64_t before = cpu.cycles;
    boot(0x1000, 0x8000);
    EXPECT_EQ(cpu.cycles - before, 46) << "40 clocks and two bus cycles";
    EXPECT_EQ(cpu.usp(), 0x1234u) << "the user A7 was stored before the switch";
    EXPECT_EQ(cpu.isp(), 0x8000u);
    EXPECT_EQ(cpu.pc, 0x1000u);
    EXPECT_EQ(cpu.sr(), 0x2700);

    cpu.setSR(0x3000);
    EXPECT_EQ(cpu.spInterrupt, 0x8000u);
    EXPECT_EQ(cpu.stackSel, 2);
    cpu.regs[15] = 0x7000;
    cpu.setSR(0x0000);
    EXPECT_EQ(cpu.spMaster, 0x7000u);
    EXPECT_EQ(cpu.regs[15], 0x1234u);
    cpu.setISP(0x9000);
    EXPECT_EQ(cpu.spInterrupt, 0x9000u);
    EXPECT_EQ(cpu.regs[15], 0x1234u);
}

TEST_F(CPU020, InstructionCacheTiming) {
    // NOPs from 0x1000: disabled cache, every new long word costs a bus cycle.
    for (uint32_t a = 0x1000; a < 0x1040; a += 2) bus.poke16(a, 0x4E71);
    bus.words(0x1040, {0x60BE});  // bra.s 0x1000
    boot();
    EXPECT_EQ(stepCost(), 5);
    EXPECT_EQ(stepCost(), 2);

    // Enabled: the second pass hits.
    auto pass = [&] {
        int64_t total = 0;
        for (int i = 0; i < 33; ++i) total += stepCost();
        return total;
    };
    cpu.cacr = 1;
    cpu.setPC(0x1000);
    int64_t first = pass();
    int64_t second = pass();
    EXPECT_EQ(first, 32 * 2 + 17 * 3 + 2 + 2) << "32 NOPs, 17 long words, the taken BRA";
    EXPECT_EQ(second, 32 * 2 + 2 + 2) << "every line hits";
    // The supervisor bit is in the tag: user mode misses again.
    cpu.setSR(0x0000);
    EXPECT_EQ(pass(), first);

    // Frozen with an empty cache: nothing is allocated.
    cpu.icValid = 0;
    cpu.cacr = 3;
    EXPECT_EQ(pass(), first);
    EXPECT_EQ(pass(), first);
    EXPECT_EQ(cpu.icValid, 0u);
}

TEST_F(CPU020, CacheControlThroughMovec) {
    boot();
    bus.words(0x1000, {0x4E7B, 0x0002,    // movec d0,cacr
                       0x4E7B, 0x0802,    // movec d0,caar
                       0x4E7B, 0x1002,    // movec d1,cacr
                       0x4E7A, 0x2002});  // movec cacr,d2
    cpu.icValid = ~uint64_t(0);
    cpu.regs[0] = 0x0000000D;
    cpu.step();
    EXPECT_EQ(cpu.cacr, 1u);
    EXPECT_EQ(cpu.icValid, 0u);
    cpu.icValid = ~uint64_t(0);
    cpu.regs[0] = 0xFC;
    cpu.step();
    cpu.regs[1] = 0x5;  // CE and E
    cpu.step();
    EXPECT_EQ(cpu.icValid, ~uint64_t(0) >> 1) << "entry 63 only";
    cpu.step();
    EXPECT_EQ(cpu.regs[2], 1u);
}

TEST_F(CPU020, MisalignedDataAndAddressWrap) {
    boot();
    bus.words(0x1000, {0x2010, 0x3010, 0x2280});  // move.l (a0),d0; move.w (a0),d0; move.l d0,(a1)
    cpu.regs[8] = 0x1001;
    cpu.regs[9] = 0x2002;
    auto reads = logged([&] { cpu.step(); });
    EXPECT_EQ(reads, (std::vector<Access>{{'r', 8, 0x1001, 0x10}, {'r', 16, 0x1002, 0x3010}, {'r', 8, 0x1004, 0x22}}));
    reads = logged([&] { cpu.step(); });
    EXPECT_EQ(reads, (std::vector<Access>{{'r', 8, 0x1001, 0x10}, {'r', 8, 0x1002, 0x30}}));
    int64_t before = cpu.cycles;
    auto writes = logged([&] { cpu.step(); });
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(cpu.cycles - before, 2 + 3 + 2 * 3) << "a new line, and a long at 4n+2 is two bus cycles";

    EXPECT_EQ(cpu.readData(0x00FFFFFE, 2), 0u);
    auto wrap = logged([&] { cpu.readData(0x00FFFFFF, 2); });
    EXPECT_EQ(wrap, (std::vector<Access>{{'r', 8, 0xFFFFFF, 0}, {'r', 16, 0, 0}, {'r', 8, 2, 0x80}}));
}

TEST_F(CPU020, TrapFrameEvenAndOddStack) {
    for (uint32_t sp : {0x1000u, 0x1001u}) {
        boot(0x2000, sp);
        bus.poke32(0x94, 0x3000);
        bus.words(0x2000, {0x4E45});  // trap #5
        cpu.setSR(0x0000);            // user mode; the interrupt stack holds sp
        cpu.cycles = 0;
        auto access = logged([&] { cpu.step(); });
        EXPECT_EQ(cpu.pc, 0x3000u);
        EXPECT_EQ(cpu.regs[15], sp - 8);
        EXPECT_EQ(bus.peek16(sp - 8), 0x0000) << "the old SR";
        EXPECT_EQ(bus.peek32(sp - 6), 0x2002u);
        EXPECT_EQ(bus.peek16(sp - 2), 0x0094);
        if (sp == 0x1000) {
            // 2 + 24 + frame (format word 1, PC at 0xFFA 2, SR 1) + vector 1 + fetch miss 1
            EXPECT_EQ(cpu.cycles, 2 + 24 + 3 * (4 + 1 + 1));
        } else {
            EXPECT_EQ(access.size(), 7u + 1u) << "seven pieces of frame and the vector";
        }
        EXPECT_EQ(cpu.sr(), 0x2000);
    }
}

TEST_F(CPU020, InterruptFromMasterStackWithThrowawayAndRte) {
    boot(0x2000, 0x4000);
    cpu.setMSP(0x6000);
    cpu.setSR(0x3000);  // master stack, mask 0
    bus.poke32(0x6C, 0x3000);
    bus.words(0x2000, {0x4E71});
    bus.words(0x3000, {0x4E73});  // rte
    cpu.setIRQ(3);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000u);
    EXPECT_EQ(cpu.stackSel, 1);
    EXPECT_EQ(cpu.regs[15], 0x4000u - 8);
    EXPECT_EQ(bus.peek16(0x4000 - 2), 0x106C) << "throwaway frame";
    EXPECT_EQ(bus.peek16(0x4000 - 8), 0x3300) << "its SR: M set, mask 3";
    EXPECT_EQ(bus.peek16(0x6000 - 2), 0x006C);
    EXPECT_EQ(bus.peek16(0x6000 - 8), 0x3000);
    cpu.setIRQ(0);
    cpu.step();  // rte pops both frames
    EXPECT_EQ(cpu.pc, 0x2000u);
    EXPECT_EQ(cpu.stackSel, 2);
    EXPECT_EQ(cpu.regs[15], 0x6000u);
    EXPECT_EQ(cpu.isp(), 0x4000u);
}

TEST_F(CPU020, OddPCFormatBAndBadRteFormat) {
    boot(0x2001, 0x4000);
    bus.poke32(12, 0x3000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000u);
    EXPECT_EQ(cpu.regs[15], 0x4000u - 92);
    uint32_t f = 0x4000 - 92;
    EXPECT_EQ(bus.peek32(f + 2), 0x2001u);
    EXPECT_EQ(bus.peek16(f + 6), 0xB00C);
    EXPECT_EQ(bus.peek16(f + 10), 0x0140);
    EXPECT_EQ(bus.peek32(f + 16), 0x2001u);
    // RTE of a format 0xB frame pops 92 bytes; a format 3 frame takes vector 14.
    bus.poke32(f + 2, 0x2100);
    bus.words(0x3000, {0x4E73});
    cpu.step();
    EXPECT_EQ(cpu.regs[15], 0x4000u);
    EXPECT_EQ(cpu.pc, 0x2100u);
    bus.poke32(14 * 4, 0x3100);
    bus.words(0x2100, {0x4E73});
    bus.poke16(0x4006, 0x3000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3100u);
    EXPECT_EQ(bus.peek32(cpu.regs[15] + 2), 0x2100u) << "the RTE's own address";
}

TEST_F(CPU020, LevelSevenEdgeAndStopWake) {
    boot(0x2000, 0x4000);
    for (int v = 25; v <= 31; ++v) bus.poke32(4u * static_cast<uint32_t>(v), 0x3000);
    bus.words(0x3000, {0x4E72, 0x2700});  // stop #0x2700
    bus.words(0x2000, {0x4E71, 0x4E71});
    cpu.setIRQ(6);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x2002u) << "6 is masked at 7";
    cpu.setIRQ(7);
    cpu.setIRQ(0);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000u) << "the level-7 edge survives the drop";
    cpu.step();
    EXPECT_TRUE(cpu.stopped);
    cpu.setIRQ(7);
    cpu.setIRQ(7);
    cpu.step();
    EXPECT_FALSE(cpu.stopped);
    cpu.step();  // stop again
    EXPECT_EQ(stepCost(), 4) << "level 7 held: no second interrupt";
    cpu.setIRQ(0);

    // STOP with mask 2: level 2 keeps it stopped, level 3 wakes it.
    bus.words(0x3000, {0x4E72, 0x2200});
    cpu.setPC(0x3000);
    cpu.stopped = false;
    cpu.step();
    cpu.setIRQ(2);
    EXPECT_EQ(stepCost(), 4);
    cpu.setIRQ(3);
    cpu.step();
    EXPECT_FALSE(cpu.stopped);

    // A halted processor consumes the time with no bus access.
    cpu.halted = true;
    auto none = logged([&] { cpu.run(cpu.cycles + 1000); });
    EXPECT_TRUE(none.empty());
}

TEST_F(CPU020, ResetInstructionCaptureSurvivesRemap) {
    boot(0x2000, 0x4000);
    bus.words(0x2000, {0x4E70, 0x7005, 0x7206, 0x7407});  // reset; moveq #5,d0; moveq #6,d1; moveq #7,d2
    bus.onReset = {{0x2002, 0x70}, {0x2003, 0x01}, {0x2004, 0x72}, {0x2005, 0x02}, {0x2006, 0x74}, {0x2007, 0x03}};
    int64_t before = cpu.cycles;
    cpu.step();
    EXPECT_EQ(bus.resets, 1);
    EXPECT_EQ(cpu.cycles - before, 2 + 512 + 3);
    cpu.step();
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.regs[0], 5u);
    EXPECT_EQ(cpu.regs[1], 6u);
    EXPECT_EQ(cpu.regs[2], 3u) << "the third word is read from the bus again";
}

TEST_F(CPU020, TraceFollowsTheInstructionAndTheTrapFrame) {
    boot(0x2000, 0x4000);
    bus.poke32(9 * 4, 0x3000);
    bus.poke32(32 * 4, 0x3100);
    bus.words(0x2000, {0x4E71, 0x4E40});
    cpu.setSR(0xA000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000u);
    EXPECT_EQ(bus.peek16(cpu.regs[15] + 6), 0x2024);
    EXPECT_EQ(bus.peek32(cpu.regs[15] + 2), 0x2002u);
    EXPECT_EQ(bus.peek32(cpu.regs[15] + 8), 0x2000u);
    // TRAP #0 traced: its own frame, then the trace frame returning into the TRAP handler.
    cpu.regs[15] = 0x4000;
    cpu.setPC(0x2002);
    cpu.setSR(0xA000);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x3000u);
    EXPECT_EQ(bus.peek32(cpu.regs[15] + 2), 0x3100u);
    EXPECT_EQ(cpu.regs[15], 0x4000u - 8 - 12);
}

TEST_F(CPU020, FaultReportOnlyForIllegalAndLineAF) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sends its standard output to a file, then shows it on standard error
    // and exits with the number of lines.
    EXPECT_EXIT(
        {
            setenv("M68020_ILLEGAL", "1", 1);
            char path[] = "/tmp/m68020faultXXXXXX";
            int fd = mkstemp(path);
            if (fd < 0 || !std::freopen(path, "w", stdout)) std::exit(100);
            boot(0x2000, 0x4000);
            for (int v = 0; v < 64; ++v) bus.poke32(4u * static_cast<uint32_t>(v), 0x2100);
            bus.words(0x2000, {0x4AFC, 0xA123, 0x0000, 0x1111, 0x2222, 0x3333});
            bus.words(0x2100, {0x4E72, 0x2000});  // stop, in user mode below
            cpu.regs[0] = 0xD0;
            cpu.step();  // vector 4: a line
            cpu.setPC(0x2002);
            cpu.step();  // vector 10: a line
            cpu.setSR(0x0000);
            cpu.setPC(0x2100);
            cpu.step();  // vector 8: none
            std::fflush(stdout);
            FILE* in = std::fopen(path, "r");
            char line[256];
            int lines = 0;
            while (in && std::fgets(line, sizeof line, in)) {
                std::fputs(line, stderr);
                ++lines;
            }
            std::remove(path);
            std::exit(lines);
        },
        testing::ExitedWithCode(2),
        "FAULT vector 4 at 00002000: 4AFC A123 0000 1111 2222 3333  sp 00004000 d0-d3 000000D0 00000000 00000000 "
        "00000000 a0-a3 00000000 00000000 00000000 00000000\nFAULT vector 10 at 00002002: A123 ");
}

TEST_F(CPU020, ShifterEdges) {
    struct Case {
        int kind;
        bool left;
        uint32_t value;
        int count, size;
        bool x;
        uint32_t result;
        bool c, xOut, v;
    };
    // kind: 0 AS, 1 LS, 2 ROX, 3 RO
    for (Case k : {Case{0, true, 0x40, 1, 0, false, 0x80, false, false, true},
                   Case{0, true, 0x01, 8, 0, false, 0x00, true, true, true},
                   Case{0, false, 0x8000, 20, 1, false, 0xFFFF, true, true, false},
                   Case{1, false, 0x80000000, 32, 2, false, 0, true, true, false},
                   Case{1, false, 0x80000000, 33, 2, false, 0, false, false, false},
                   Case{2, true, 0x5A, 9, 0, true, 0x5A, true, true, false},
                   Case{2, true, 0x80, 1, 0, false, 0x00, true, true, false},
                   Case{3, false, 0x81, 8, 0, false, 0x81, true, false, false},
                   Case{1, true, 0x1234, 0, 1, true, 0x1234, false, true, false}}) {
        cpu.flagX = k.x;
        uint32_t r = cpu.shift(k.kind, k.left, k.value, k.count, k.size);
        EXPECT_EQ(r, k.result) << k.kind << " " << k.count;
        EXPECT_EQ(cpu.flagC, k.c) << k.kind << " " << k.count;
        EXPECT_EQ(cpu.flagX, k.xOut) << k.kind << " " << k.count;
        EXPECT_EQ(cpu.flagV, k.v) << k.kind << " " << k.count;
    }
}

TEST_F(CPU020, MovemPredecrementAndPostincrement) {
    boot(0x2000, 0x2000);
    // movem.l d0/a7,-(a7); movem.w (a0)+,d0/a0
    bus.words(0x2000, {0x48E7, 0x8001, 0x4C98, 0x0101});
    cpu.regs[0] = 0x11111111;
    int64_t before = cpu.cycles;
    cpu.step();
    EXPECT_EQ(bus.peek32(0x1FFC), 0x1FFCu) << "A7 minus 4";
    EXPECT_EQ(bus.peek32(0x1FF8), 0x11111111u);
    EXPECT_EQ(cpu.regs[15], 0x1FF8u);
    EXPECT_EQ(cpu.cycles - before, 2 + 3 + 2 * 3 + 4);
    cpu.regs[8] = 0x1000;
    bus.words(0x1000, {0x8001, 0x1234});
    cpu.step();
    EXPECT_EQ(cpu.regs[0], 0xFFFF8001u);
    EXPECT_EQ(cpu.regs[8], 0x1004u) << "(An)+ wins over the loaded value";
}

TEST_F(CPU020, AddressingClocks) {
    boot(0x2000, 0x4000);
    struct Case {
        std::vector<uint16_t> words;
        int64_t clocks;
        const char* what;
    };
    cpu.regs[8] = 0x3000;
    bus.poke32(0x3000, 0x5001);  // an odd pointer
    bus.poke32(0x3004, 0x5002);
    for (const Case& c : {
             // lea (0x12345678,za0,zd0),a1: full format, long base displacement: 3 clocks, no read
             Case{{0x43F0, 0x01F0, 0x1234, 0x5678}, 2 + 3 + 3 + 3, "absolute through a full extension word"},
             // move.l ([a0]),d0: the pointer at 4n (one bus cycle), then the odd operand (three)
             Case{{0x2030, 0x0151}, 2 + 3 + 3 + 3 + 3 * 3, "memory indirect, odd operand"},
             // lea ([4,a0]),a1: the long at 0x3004 is read in one access
             Case{{0x43F0, 0x0161, 0x0004}, 2 + 3 + 3 + 3 + 3, "memory indirect, lea"},
         }) {
        for (size_t i = 0; i < c.words.size(); ++i) bus.poke16(0x2000 + 2 * static_cast<uint32_t>(i), c.words[i]);
        cpu.setPC(0x2000);
        EXPECT_EQ(stepCost(), c.clocks) << c.what;
    }
    EXPECT_EQ(cpu.regs[9], 0x5002u);
}

TEST_F(CPU020, VectorAtAnOddBaseAndFormatBOnAnOddStack) {
    boot(0x2000, 0x4001);
    cpu.vbr = 0x101;
    bus.poke32(0x101 + 12, 0x3000);
    cpu.setPC(0x2003);
    auto access = logged([&] { cpu.step(); });
    ASSERT_GE(access.size(), 3u);
    std::vector<Access> vectorRead(access.end() - 3, access.end());
    EXPECT_EQ(vectorRead, (std::vector<Access>{{'r', 8, 0x10D, 0x00}, {'r', 16, 0x10E, 0x0030}, {'r', 8, 0x110, 0x00}}));
    EXPECT_EQ(cpu.pc, 0x3000u);
    // 92 zero bytes, then the pieces of SR, PC, format word, status word and address.
    size_t writes = 0;
    for (const Access& a : access)
        if (a.kind == 'w') ++writes;
    EXPECT_EQ(writes, 92u + 2 + 3 + 2 + 2 + 3);
    uint32_t f = 0x4001 - 92;
    EXPECT_EQ(bus.peek16(f + 6), 0xB00C);
    EXPECT_EQ(bus.peek16(f + 10), 0x0140);
    EXPECT_EQ(bus.peek32(f + 16), 0x2003u);
    EXPECT_EQ(bus.peek32(f + 20), 0u);
}
