// The register record, the status register and stack pointers, the decode table and
// the shared helpers (conditions, shifter, divide timings).

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile;
using namespace vantile::m68000;
using vantile::m68000::testing::TestBus;

// Checks the processor's state handling and helpers directly, without running a program. Tests
// that need a processor build their own pair of bus and processor, so nothing carries over between
// them. The save-state tests turn one processor into bytes, load these into another and compare
// the two as bytes again. The bus comes first because the processor is constructed from it, and
// the pointer back is set afterwards because bus accesses call into the processor.
struct Fixture {
    TestBus bus;
    M68000 cpu{bus};
    Fixture() { bus.cpu = &cpu; }
};

std::vector<uint8_t> record(const M68000& cpu) {
    StateWriter w;
    cpu.saveState(w);
    return w.data;
}

TEST(M68000State, RecordRoundTripsIn98Bytes) {
    Fixture a;
    for (int i = 0; i < 16; ++i) a.cpu.regs[i] = 0x11111111u * static_cast<uint32_t>(i);
    a.cpu.otherSP = 0xCAFE0000;
    a.cpu.setState(0x1234, 0x4E71, 0x4E75);
    a.cpu.ird = 0x7001;
    // Bit 13 (supervisor) is clear in 0x0519, so afterwards usp() is 0xCAFE0000 and ssp() is
    // 0xFFFFFFFF, the value the loop gave register 15.
    a.cpu.setSR(0x0519);  // user state: A7 and otherSP swap
    a.cpu.cycles = 123456789;
    a.cpu.setIRQ(5);
    a.cpu.stopped = true;
    std::vector<uint8_t> bytes = record(a.cpu);
    ASSERT_EQ(bytes.size(), 98u);

    Fixture b;
    StateReader r(bytes);
    b.cpu.loadState(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(record(b.cpu), bytes);
    EXPECT_FALSE(b.cpu.supervisor);
    EXPECT_EQ(b.cpu.usp(), a.cpu.usp());
    EXPECT_EQ(b.cpu.ssp(), a.cpu.ssp());
    EXPECT_EQ(b.cpu.irqLevel, 5);
    EXPECT_EQ(b.cpu.fcBase, 0);
}

TEST(M68000State, BadOrShortRecordsLeaveEveryFieldAsItWas) {
    Fixture src;
    src.cpu.setIRQ(3);
    src.cpu.regs[0] = 0xDEADBEEF;
    const std::vector<uint8_t> good = record(src.cpu);
    struct Case {
        const char* what;
        size_t offset;  // byte to change, or the length to cut to
        int value;      // -1: cut
    };
    // Offset 97 is the last of the 98 bytes, so the first case loses just the halted byte.
    const Case cases[] = {
        {"cut by one byte", 97, -1},
        {"empty", 0, -1},
        {"interrupt level 8", 88, 8},
        {"interrupt level -1", 95, 0xFF},
        {"stopped byte 2", 96, 2},
        {"halted byte 0x80", 97, 0x80},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.value < 0)
            bytes.resize(c.offset);
        else
            bytes[c.offset] = static_cast<uint8_t>(c.value);
        // The target starts with values unlike the source's (42 against 0xDEADBEEF, level 2
        // against 3), so a load that stored some fields before failing would show up.
        Fixture dst;
        dst.cpu.regs[0] = 42;
        dst.cpu.setIRQ(2);
        dst.cpu.cycles = 77;
        const std::vector<uint8_t> before = record(dst.cpu);
        StateReader r(bytes);
        dst.cpu.loadState(r);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(record(dst.cpu), before) << c.what;
        // Checked separately because loading derives this flag from the old and new levels instead
        // of restoring it.
        EXPECT_FALSE(dst.cpu.nmiPending) << c.what;
    }
}

TEST(M68000State, SavedLevelSevenLatchesAnEdgeOnlyFromAnotherLevel) {
    Fixture src;
    src.cpu.setIRQ(7);
    const std::vector<uint8_t> bytes = record(src.cpu);
    Fixture dst;
    StateReader r(bytes);
    dst.cpu.loadState(r);
    EXPECT_TRUE(dst.cpu.nmiPending);
    Fixture same;
    same.cpu.setIRQ(7);
    // setIRQ(7) has just latched an edge; it is cleared so that the check below sees only what
    // loading does.
    same.cpu.nmiPending = false;
    StateReader r2(bytes);
    same.cpu.loadState(r2);
    EXPECT_FALSE(same.cpu.nmiPending);
}

TEST(M68000State, StatusRegisterAndStackPointers) {
    Fixture f;
    M68000& cpu = f.cpu;
    cpu.regs[15] = 0x8000;  // supervisor stack
    cpu.otherSP = 0x4000;   // user stack
    cpu.setSR(0x0000);
    EXPECT_EQ(cpu.regs[15], 0x4000u);
    EXPECT_EQ(cpu.otherSP, 0x8000u);
    EXPECT_EQ(cpu.usp(), 0x4000u);
    // In user state the supervisor pointer is parked in otherSP, so this must leave A7 alone.
    cpu.setSSP(0x9000);
    EXPECT_EQ(cpu.regs[15], 0x4000u);
    EXPECT_EQ(cpu.otherSP, 0x9000u);
    cpu.setSR(0x2000);
    EXPECT_EQ(cpu.regs[15], 0x9000u);
    EXPECT_EQ(cpu.fcBase, 4);
    cpu.setSR(0xFFFF);
    // Only implemented bits survive: trace 0x8000, supervisor 0x2000, interrupt mask 0x0700 and
    // the five flags 0x001F.
    EXPECT_EQ(cpu.sr(), 0xA71F);

    cpu.setIRQ(7);
    EXPECT_TRUE(cpu.nmiPending);
    cpu.nmiPending = false;
    cpu.setIRQ(7);
    EXPECT_FALSE(cpu.nmiPending);
    // Level 7 is edge-triggered: holding it latches nothing new, so the level must drop before it
    // can latch again.
    cpu.setIRQ(6);
    cpu.setIRQ(7);
    EXPECT_TRUE(cpu.nmiPending);
}

TEST(M68000State, LoadTestStateSetsStacksWithoutSwapping) {
    Fixture f;
    f.cpu.loadTestState(0x0010, 0x1111, 0x2222);
    EXPECT_FALSE(f.cpu.supervisor);
    EXPECT_EQ(f.cpu.regs[15], 0x1111u);
    EXPECT_EQ(f.cpu.otherSP, 0x2222u);
    EXPECT_TRUE(f.cpu.flagX);
    EXPECT_FALSE(f.cpu.srChanged);
}

TEST(M68000Decode, ClassifiesTheEdgeOpcodes) {
    const Op* t = M68000::decodeTable();
    EXPECT_EQ(t[0x4AFC], Op::illegal);
    EXPECT_EQ(t[0x4E74], Op::illegal);   // RTD
    EXPECT_EQ(t[0x42C0], Op::illegal);   // MOVE from CCR
    EXPECT_EQ(t[0x4E7A], Op::illegal);   // MOVEC
    EXPECT_EQ(t[0x1008], Op::illegal);   // MOVE.B A0,D0
    EXPECT_EQ(t[0x3008], Op::moveW);     // MOVE.W A0,D0
    EXPECT_EQ(t[0xF000], Op::lineF);
    EXPECT_EQ(t[0xA000], Op::lineA);
    EXPECT_EQ(t[0xC188], Op::exg);
    // One bit away from the exg above, but 10000 in bits 7 to 3 is not one of EXG's register
    // modes.
    EXPECT_EQ(t[0xC180], Op::illegal);
    EXPECT_EQ(t[0x4E40], Op::trap);
    EXPECT_EQ(t[0x4AC0], Op::tas);
    EXPECT_EQ(t[0x5048], Op::addq);      // ADDQ.W #8,A0
    EXPECT_EQ(t[0x5008], Op::illegal);   // ADDQ.B to An
    EXPECT_EQ(t[0xE8C0], Op::illegal);   // memory shift, bit 11 set
    EXPECT_EQ(t[0x0100 | 0x08], Op::movep);
    EXPECT_FALSE(opFromRaw(88).has_value());
    EXPECT_EQ(opFromRaw(87), Op::shiftMem);
}

TEST(M68000Helpers, ConditionsShifterAndDivideTimings) {
    Fixture f;
    M68000& cpu = f.cpu;
    cpu.flagZ = false;
    cpu.flagN = cpu.flagV = true;
    // Condition 14 is GT, which needs Z clear and N equal to V; both set also counts.
    EXPECT_TRUE(cpu.condition(14));

    // Kind is 0 arithmetic, 1 logical, 2 rotate through X, 3 plain rotate; size is 0 byte, 1 word,
    // 2 long.
    struct Shift {
        int kind;
        bool left;
        uint32_t value;
        int count, size;
        bool x;
        uint32_t result;
        bool c, v, xOut;
    };
    // Counts reach past the operand width on purpose. ROXL.B turns a ring of eight bits plus X, so
    // 9 steps restore the value. ASL.L of 0x80000001 by 32 pushes the original bit 0 out last,
    // giving result 0 with C and X set.
    const Shift shifts[] = {
        {0, true, 0x40, 1, 0, false, 0x80, false, true, false},         // ASL.B #1: V set
        {3, false, 0x01, 1, 0, false, 0x80, true, false, false},        // ROR.B
        {3, true, 0x01, 8, 0, false, 0x01, true, false, false},         // ROL.B #8
        {1, true, 0xFFFFFFFF, 40, 2, false, 0, false, false, false},    // LSL.L by 40
        {0, true, 0x0080, 8, 1, false, 0x8000, false, true, false},     // ASL.W #8
        {0, false, 0x8001, 1, 1, false, 0xC000, true, false, true},     // ASR.W #1
        {2, true, 0x55, 9, 0, true, 0x55, true, false, true},           // ROXL.B by 9: C = X
        {3, true, 0x1235, 16, 1, false, 0x1235, true, false, false},    // ROL.W by 16
        {0, true, 0x80000001, 32, 2, false, 0, true, true, true},       // ASL.L by 32
        {0, false, 0x80, 63, 0, false, 0xFF, true, false, true},        // ASR.B by 63
    };
    for (const Shift& s : shifts) {
        // Set for every row, since plain rotates leave X alone and would otherwise show the
        // previous row's value.
        cpu.flagX = s.x;
        uint32_t r = cpu.shift(s.kind, s.left, s.value, s.count, s.size);
        EXPECT_EQ(r, s.result) << s.kind << " " << s.count;
        EXPECT_EQ(cpu.flagC, s.c) << s.kind << " " << s.count;
        EXPECT_EQ(cpu.flagV, s.v) << s.kind << " " << s.count;
        EXPECT_EQ(cpu.flagX, s.xOut) << s.kind << " " << s.count;
    }
    // The quotient 0x10000 does not fit in 16 bits, so the division ends early at 10 cycles.
    EXPECT_EQ(M68000::divuCycles(0x00010000, 1), 10);
    EXPECT_EQ(M68000::divsCycles(-1, 1), 156);
    // Overflows too, and this pair cannot be divided as 32-bit ints in C++ because 2147483648 is
    // out of range.
    EXPECT_EQ(M68000::divsCycles(static_cast<int32_t>(0x80000000u), -1), 18);
}

}  // namespace
