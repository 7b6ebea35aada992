// One instruction at a time against a table of cases: results, flags, the data bus
// requests in order and the clocks the instruction charges beyond its instruction-cache
// line charges. Every exception vector points at 0x5000; the supervisor stack starts
// at 0x8000 and the user stack at 0x6000.

#include "cpu/m68020/tests/M68020TestBus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantile::m68020;
using namespace vantile::m68020::test;

namespace {

// Runs one instruction at a time on a freshly reset CPU and compares what it leaves behind with
// stated values. runTable builds a Rig for each Case, puts the code at 0x1000, applies the setup,
// calls run and hands the Rig to the check. run takes one step with bus logging on, picks the data
// requests out of the log and removes the instruction-stream charges from the clocks. The last
// test steps the CPU by hand, for a branch followed by its target and for interrupts.
struct Rig {
    TestBus bus;
    // Must stay below bus: members are initialised in the order of declaration, and the CPU is
    // built on the bus.
    M68020 cpu{bus};
    std::vector<Access> data;  // the data requests of the instruction
    int64_t clocks = 0;        // its clocks less the instruction-stream line charges

    Rig() {
        // The reset vectors, initial stack pointer at 0 and initial PC at 4, have to be in memory
        // before reset() reads them.
        bus.poke32(0, 0x8000);
        bus.poke32(4, 0x1000);
        // Starts at 2 because vectors 0 and 1 are the reset pair. As the others share one handler,
        // pc tells a check that an exception was taken, and the frame word tells which.
        for (uint32_t v = 2; v < 256; ++v) bus.poke32(4 * v, 0x5000);
        // A NOP, so that the handler address holds a valid instruction.
        bus.words(0x5000, {0x4E71});
        cpu.reset();
        cpu.setUSP(0x6000);
    }
    // Clears S, which makes the user stack at 0x6000 the active A7. An exception switches back, so
    // the frame helpers below still find the frame through A7.
    void user() { cpu.setSR(0x0000); }
    // Stacked frame of the exception just taken: format/vector word, PC, instruction address.
    uint16_t frameWord() const { return bus.peek16(cpu.regs[15] + 6); }
    uint32_t stackedPC() const { return bus.peek32(cpu.regs[15] + 2); }
    // Belongs to the format 2 frame; a format 0 frame ends before this offset.
    uint32_t frameAddress() const { return bus.peek32(cpu.regs[15] + 8); }
    void run() {
        // A snapshot, so that charges from before this step are not subtracted.
        const int64_t charges = bus.lineCharges;
        bus.log.clear();
        bus.logging = true;
        cpu.step();
        bus.logging = false;
        // Line charges depend on how many long words the code spans, so they are taken out at
        // busCycleClocks each and the table can state the instruction's own cost.
        clocks = cpu.lastInstructionCycles - cpu.busCycleClocks * (bus.lineCharges - charges);
        // Keeps reads and writes and drops other kinds of access. data is appended to and not
        // cleared, so one Rig serves one run.
        for (const Access& a : bus.log)
            if (a.kind == 'r' || a.kind == 'w') data.push_back(a);
    }
};

struct Case {
    const char* what;
    std::vector<uint16_t> code;  // at 0x1000
    // May be nullptr, when the state after reset will do.
    std::function<void(Rig&)> setup;
    int64_t clocks;  // -1: not checked
    // Must be set: runTable calls it without a test, and an empty std::function throws.
    std::function<void(Rig&)> check;
};

using Log = std::vector<Access>;
// A multiple of 4, so D + 2 is a 4n+2 address and D + 1 and D + 3 are odd; the misalignment cases
// count on this.
constexpr uint32_t D = 0x3000;  // data area

void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case, so registers, memory and flags do not carry over.
        Rig r;
        uint32_t at = 0x1000;
        for (uint16_t w : c.code) {
            r.bus.poke16(at, w);
            at += 2;
        }
        // Runs after the code is in place, so a setup can add data behind the instruction or
        // replace any state left by reset.
        if (c.setup) c.setup(r);
        r.run();
        if (c.clocks >= 0) EXPECT_EQ(r.clocks, c.clocks);
        c.check(r);
    }
}

}  // namespace

// The clock sums read as 2 for the instruction, then any address calculation or operation clocks,
// then 3 for each data bus cycle. move.l -(a0),d0 is thus 2 + 1 + 3, and a long write that needs
// two bus cycles is 2 + 6.
TEST(M68020Instructions, AddressingAndDataMovement) {
    // The two brief index rows scale 0x0001FFFF by 4. Taken as a word it is -1, which gives D +
    // 0x10 - 4; taken as a long it adds 0x0007FFFC.
    runTable({
        {"move.b (a7)+,d0 steps A7 by 2", {0x101F}, nullptr, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x8002u); }},
        {"move.b (a6)+,d0 steps A6 by 1", {0x101E}, [](Rig& r) { r.cpu.regs[14] = D; }, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[14], D + 1); }},
        {"move.l -(a0),d0 costs a clock", {0x2020}, [](Rig& r) { r.cpu.regs[8] = D + 8; }, 2 + 1 + 3,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[8], D + 4); }},
        {"move.l (a0)+,d0 costs none", {0x2018}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[8], D + 4); }},
        {"brief index: the low word sign-extended, then scaled", {0x43F0, 0x1410},
         [](Rig& r) { r.cpu.regs[8] = D, r.cpu.regs[1] = 0x0001FFFF; }, 2 + 1,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[9], D + 0x10 - 4); }},
        {"brief index: a long index", {0x43F0, 0x1C10}, [](Rig& r) { r.cpu.regs[8] = D, r.cpu.regs[1] = 0x0001FFFF; },
         2 + 1, [](Rig& r) { EXPECT_EQ(r.cpu.regs[9], D + 0x10 + 0x0007FFFCu); }},
        {"post-indexed: the pointer first, then index and outer displacement", {0x43F0, 0x1B26, 0x0010, 0x0100},
         [](Rig& r) {
             // The index is 3 scaled by 2, so 6, here and in the next case. It is added after the
             // pointer fetch: the pointer is read at D + 0x10, and A1 becomes 0x4000 + 6 + 0x100 =
             // 0x4106.
             r.cpu.regs[8] = D, r.cpu.regs[1] = 3;
             r.bus.poke32(D + 0x10, 0x4000);
         },
         2 + 3 + 3, [](Rig& r) {
             EXPECT_EQ(r.data, (Log{{'r', 32, D + 0x10, 0x4000}}));
             EXPECT_EQ(r.cpu.regs[9], 0x4000u + 6 + 0x100);
         }},
        {"pre-indexed: the pointer at base + index", {0x43F0, 0x1B22, 0x0010, 0x0100},
         [](Rig& r) {
             // The index now goes in before the fetch, so the pointer is read at D + 0x16. That is
             // a 4n+2 address, so the long read costs two bus cycles, the 2 * 3 in the sum.
             r.cpu.regs[8] = D, r.cpu.regs[1] = 3;
             r.bus.poke32(D + 0x10 + 6, 0x4000);
         },
         2 + 3 + 2 * 3, [](Rig& r) {
             EXPECT_EQ(r.data, (Log{{'r', 32, D + 0x16, 0x4000}}));
             EXPECT_EQ(r.cpu.regs[9], 0x4100u);
         }},
        {"move.l d0,(a1) at 4n+2: one request, two bus cycles", {0x2280},
         [](Rig& r) { r.cpu.regs[0] = 0x11223344, r.cpu.regs[9] = D + 2; }, 2 + 6,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'w', 32, D + 2, 0x11223344}})); }},
        {"move.l d0,(a1) odd: byte, word, byte", {0x2280},
         [](Rig& r) { r.cpu.regs[0] = 0x11223344, r.cpu.regs[9] = D + 3; }, 2 + 9, [](Rig& r) {
             // An odd long splits into three requests at 0x3003, 0x3004 and 0x3006, each one bus
             // cycle, hence 9 clocks. The 4n+2 case above stays a single request in the log though
             // it is charged for two cycles.
             EXPECT_EQ(r.data, (Log{{'w', 8, D + 3, 0x11}, {'w', 16, D + 4, 0x2233}, {'w', 8, D + 6, 0x44}}));
         }},
        {"move.w #$8000,d0 keeps X and the upper word", {0x303C, 0x8000},
         [](Rig& r) { r.cpu.regs[0] = 0x12345678, r.cpu.setCCR(0x1F); }, 2, [](Rig& r) {
             // A word move replaces the low half of a data register and leaves 0x1234 above it.
             EXPECT_EQ(r.cpu.regs[0], 0x12348000u);
             // Starting from 0x1F, X (0x10) stays, N is set for 0x8000, and Z, V and C are
             // cleared.
             EXPECT_EQ(r.cpu.ccr(), 0x18);
         }},
        {"move.b (a0)+,(a0)+", {0x10D8}, [](Rig& r) { r.cpu.regs[8] = D, r.bus.poke8(D, 0xAB); }, 2 + 6,
         [](Rig& r) {
             // The source increment happens before the destination address is taken, so the byte
             // read at D is written at D + 1.
             EXPECT_EQ(r.data, (Log{{'r', 8, D, 0xAB}, {'w', 8, D + 1, 0xAB}}));
             EXPECT_EQ(r.cpu.regs[8], D + 2);
         }},
        {"movea.w #$FFFF,a0 leaves the flags", {0x307C, 0xFFFF}, [](Rig& r) { r.cpu.setCCR(0x15); }, 2,
         [](Rig& r) {
             // MOVEA extends the word's sign through all 32 bits and does not touch the flags,
             // which keep the 0x15 from the setup.
             EXPECT_EQ(r.cpu.regs[8], 0xFFFFFFFFu);
             EXPECT_EQ(r.cpu.ccr(), 0x15);
         }},
        {"movem.l with no registers to -(a0)", {0x48E0, 0x0000}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 4,
         [](Rig& r) {
             // An empty register list moves nothing, so the predecrement must not happen either;
             // the 4 clocks are still charged.
             EXPECT_TRUE(r.data.empty());
             EXPECT_EQ(r.cpu.regs[8], D);
         }},
        {"movem.l with no registers from (a0)+", {0x4CD8, 0x0000}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 4,
         [](Rig& r) {
             // Likewise for the load: with nothing to read, the postincrement adds 0.
             EXPECT_TRUE(r.data.empty());
             EXPECT_EQ(r.cpu.regs[8], D);
         }},
        {"movep.l d1,(0,a0) at an odd address", {0x03C8, 0x0000},
         [](Rig& r) { r.cpu.regs[1] = 0x11223344, r.cpu.regs[8] = D + 1; }, 2 + 12, [](Rig& r) {
             // MOVEP writes bytes to every second address, highest byte first, so an odd base is
             // no special case: four byte cycles, 12 clocks.
             EXPECT_EQ(r.data, (Log{{'w', 8, D + 1, 0x11}, {'w', 8, D + 3, 0x22}, {'w', 8, D + 5, 0x33},
                                    {'w', 8, D + 7, 0x44}}));
         }},
        {"pea (a7) pushes the old A7", {0x4857}, nullptr, 2 + 3, [](Rig& r) {
             // The address is worked out before the push lowers A7, so the value stored at 0x7FFC
             // is 0x8000.
             EXPECT_EQ(r.cpu.regs[15], 0x7FFCu);
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0x8000u);
         }},
        {"moves.l d0,(a0) is an ordinary write", {0x0E90, 0x0800},
         [](Rig& r) { r.cpu.regs[0] = 0xCAFEF00D, r.cpu.regs[8] = D, r.cpu.dfc = 5; }, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'w', 32, D, 0xCAFEF00D}})); }},
        {"moves in user mode: vector 8 at the MOVES", {0x0E90, 0x0800}, [](Rig& r) { r.user(); }, -1,
         [](Rig& r) {
             // A privilege violation: vector 8 (0x20 / 4) in a format 0 frame. The stacked PC is
             // the MOVES itself and not the next instruction, so a handler can emulate or repeat
             // it.
             EXPECT_EQ(r.cpu.pc, 0x5000u);
             EXPECT_EQ(r.frameWord(), 0x0020);
             EXPECT_EQ(r.stackedPC(), 0x1000u);
         }},
    });
}

// Bit numbers are taken modulo 32 on a data register and modulo 8 in memory: 33 means bit 1 of d0,
// and 9 means bit 1 of the byte at (a0).
TEST(M68020Instructions, BitStatusBoundsAndTest) {
    // Makes a setup with the byte bounds side by side at (a0), lower first, and the value in d0.
    // The inner lambda captures by copy because it runs long after this call has returned.
    auto bounds = [](uint32_t value, uint8_t lo, uint8_t hi) {
        return [=](Rig& r) {
            r.cpu.regs[8] = D, r.cpu.regs[0] = value;
            r.bus.poke8(D, lo), r.bus.poke8(D + 1, hi);
        };
    };
    // Z means the value equals a bound and C that it is outside. The pc of 0x1004, just past
    // opcode and extension word, shows that CMP2 reports without trapping.
    auto flagsZC = [](bool z, bool c) {
        return [=](Rig& r) {
            EXPECT_EQ(r.cpu.flagZ, z);
            EXPECT_EQ(r.cpu.flagC, c);
            EXPECT_EQ(r.cpu.pc, 0x1004u) << "no trap";
        };
    };
    // The byte bounds rows show one instruction serving both orders. With 0xF0 and 0x10 the range
    // is signed, -16 to 16, and 0xFF (-1) is inside. With 0x10 and 0xF0 it is unsigned, so 0x80 is
    // inside while 0x05 and 0xF5 are not.
    runTable({
        {"bset #33,d0 sets bit 1", {0x08C0, 0x0021}, nullptr, 2, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 2u);
             // Z reports the bit as it was before being set, here 0.
             EXPECT_TRUE(r.cpu.flagZ);
         }},
        {"bset #9,(a0) sets bit 1 of the byte", {0x08D0, 0x0009}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 6,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'r', 8, D, 0}, {'w', 8, D, 2}})); }},
        {"btst d1,#$80 reads no memory", {0x033C, 0x0080}, [](Rig& r) { r.cpu.regs[1] = 7, r.cpu.flagZ = true; }, 2,
         [](Rig& r) {
             EXPECT_TRUE(r.data.empty());
             // Bit 7 of 0x80 is 1, so Z must go from the preset true to false, which shows that
             // the test really took place.
             EXPECT_FALSE(r.cpu.flagZ);
         }},
        {"move from SR in user mode", {0x40C0}, [](Rig& r) { r.user(); }, -1,
         [](Rig& r) { EXPECT_EQ(r.frameWord(), 0x0020); }},
        {"move from CCR in user mode", {0x42C0}, [](Rig& r) { r.user(), r.cpu.regs[0] = ~0u, r.cpu.setCCR(0x15); },
         2, [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 0xFFFF0015u); }},
        {"move #0,SR leaves the interrupt stack", {0x46FC, 0x0000}, nullptr, 2 + 6, [](Rig& r) {
             // Clearing S saves A7 in spInterrupt and loads the user stack pointer.
             EXPECT_EQ(r.cpu.spInterrupt, 0x8000u);
             EXPECT_EQ(r.cpu.regs[15], 0x6000u);
             EXPECT_EQ(r.cpu.stackSel, 0);
         }},
        {"move #$FFFF,CCR", {0x44FC, 0xFFFF}, nullptr, 2 + 6, [](Rig& r) { EXPECT_EQ(r.cpu.sr(), 0x271F); }},
        {"chk.w with the low word in bounds", {0x41BC, 0x0064},
         [](Rig& r) { r.cpu.regs[0] = 0x00010032, r.cpu.setCCR(0x0C); }, 2 + 4, [](Rig& r) {
             // The word form looks at 0x0032 alone, which is within 0x0064; the whole register,
             // 0x00010032, would be above the bound.
             EXPECT_EQ(r.cpu.pc, 0x1004u);
             EXPECT_FALSE(r.cpu.flagZ);
             // Z and N are both set beforehand: Z is cleared because 0x32 is not zero, and N is
             // left as it was.
             EXPECT_TRUE(r.cpu.flagN) << "unchanged";
         }},
        {"chk.l below zero", {0x413C, 0x0000, 0x0005}, [](Rig& r) { r.cpu.regs[0] = ~0u; }, -1, [](Rig& r) {
             // Format 2 with vector 6 (0x18 / 4).
             EXPECT_EQ(r.frameWord(), 0x2018);
             // CHK stacks the address after its three words, and the extra long word of the frame
             // points back at the CHK itself.
             EXPECT_EQ(r.stackedPC(), 0x1006u);
             EXPECT_EQ(r.frameAddress(), 0x1000u);
             // The SR is read from the frame, since the flags that count are those at the moment
             // of the trap.
             EXPECT_EQ(r.bus.peek16(r.cpu.regs[15]) & 0x08, 0x08) << "N";
         }},
        {"chk.l above the bound", {0x413C, 0x0000, 0x0005}, [](Rig& r) { r.cpu.regs[0] = 10, r.cpu.flagN = true; },
         -1, [](Rig& r) {
             EXPECT_EQ(r.frameWord(), 0x2018);
             // N was preset to true, so a 0 here means that CHK cleared it for a value above the
             // bound.
             EXPECT_EQ(r.bus.peek16(r.cpu.regs[15]) & 0x08, 0) << "N";
         }},
        {"cmp2.b on the upper bound", {0x00D0, 0x0000}, bounds(0x20, 0x10, 0x20), 2 + 10 + 6, flagsZC(true, false)},
        {"cmp2.b above the upper bound", {0x00D0, 0x0000}, bounds(0x21, 0x10, 0x20), -1, flagsZC(false, true)},
        {"cmp2.b signed bounds", {0x00D0, 0x0000}, bounds(0xFF, 0xF0, 0x10), -1, flagsZC(false, false)},
        {"cmp2.b unsigned bounds, inside", {0x00D0, 0x0000}, bounds(0x80, 0x10, 0xF0), -1, flagsZC(false, false)},
        {"cmp2.b unsigned bounds, below", {0x00D0, 0x0000}, bounds(0x05, 0x10, 0xF0), -1, flagsZC(false, true)},
        {"cmp2.b unsigned bounds, above", {0x00D0, 0x0000}, bounds(0xF5, 0x10, 0xF0), -1, flagsZC(false, true)},
        {"cmp2.l unsigned bounds", {0x04D0, 0x0000},
         [](Rig& r) {
             // Inside when read as unsigned: 0x80000000 lies between 0x1000 and 0x90000000.
             r.cpu.regs[8] = D, r.cpu.regs[0] = 0x80000000;
             r.bus.poke32(D, 0x1000), r.bus.poke32(D + 4, 0x90000000);
         },
         2 + 10 + 6, flagsZC(false, false)},
        {"cmp2.w on an address register: sign-extended bounds", {0x02D0, 0x9000},
         [](Rig& r) {
             // The extension word picks A1. The word bounds 0xFFF0 and 0x0010 become -16 and 16 in
             // 32 bits and are compared with the whole register, -8, which is inside.
             r.cpu.regs[8] = D, r.cpu.regs[9] = 0xFFFFFFF8;
             r.bus.poke16(D, 0xFFF0), r.bus.poke16(D + 2, 0x0010);
         },
         -1, flagsZC(false, false)},
        {"cmp2.w bounds at an odd address: four bytes", {0x02D0, 0x0000},
         [](Rig& r) { r.cpu.regs[8] = D + 1; }, 2 + 10 + 12, [](Rig& r) {
             // Each misaligned word bound takes two byte reads, so four bus cycles and 12 clocks.
             EXPECT_EQ(r.data, (Log{{'r', 8, D + 1, 0}, {'r', 8, D + 2, 0}, {'r', 8, D + 3, 0}, {'r', 8, D + 4, 0}}));
         }},
        {"cmp2.l bounds at an odd address: byte, word, byte twice", {0x04D0, 0x0000},
         [](Rig& r) { r.cpu.regs[8] = D + 1; }, 2 + 10 + 18, [](Rig& r) {
             // Each misaligned long bound takes a byte, a word and a byte, so six bus cycles and
             // 18 clocks.
             EXPECT_EQ(r.data, (Log{{'r', 8, D + 1, 0}, {'r', 16, D + 2, 0}, {'r', 8, D + 4, 0}, {'r', 8, D + 5, 0},
                                    {'r', 16, D + 6, 0}, {'r', 8, D + 8, 0}}));
         }},
        {"chk2.b out of bounds traps with a format 2 frame", {0x00D0, 0x0800}, bounds(0x21, 0x10, 0x20), -1,
         [](Rig& r) {
             // Bit 11 of the extension word (0x0800) turns the CMP2 into a CHK2, which traps
             // through vector 6 as CHK does.
             EXPECT_EQ(r.frameWord(), 0x2018);
             EXPECT_EQ(r.stackedPC(), 0x1004u);
             EXPECT_EQ(r.frameAddress(), 0x1000u);
             // The stacked SR carries the C that the comparison set.
             EXPECT_EQ(r.bus.peek16(r.cpu.regs[15]) & 0x01, 0x01) << "C";
         }},
        {"tst.l a0", {0x4A88}, [](Rig& r) { r.cpu.regs[8] = 0x80000000; }, 2,
         [](Rig& r) { EXPECT_TRUE(r.cpu.flagN); }},
        {"nbcd of 1", {0x4800}, [](Rig& r) { r.cpu.regs[0] = 0x01, r.cpu.setCCR(0x04); }, 2 + 4, [](Rig& r) {
             // Decimal 0 - 1 is 99 with a borrow. The CCR of 0x19 is X, N and C, with the preset Z
             // cleared because the result is not zero.
             EXPECT_EQ(r.cpu.regs[0], 0x99u);
             EXPECT_EQ(r.cpu.ccr(), 0x19);
         }},
        {"nbcd of 0 keeps Z", {0x4800}, [](Rig& r) { r.cpu.setCCR(0x04); }, 2 + 4, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0u);
             // A zero result leaves Z as it was, here set, so Z can sum up a number of several
             // bytes.
             EXPECT_EQ(r.cpu.ccr(), 0x04);
         }},
    });
}

TEST(M68020Instructions, TestAndSetCompareAndSwap) {
    runTable({
        {"tas d0", {0x4AC0}, nullptr, 2, [](Rig& r) {
             // Bit 7 is set in the register, while the flags come from the old value 0, hence Z.
             EXPECT_EQ(r.cpu.regs[0], 0x80u);
             EXPECT_EQ(r.cpu.ccr(), 0x04);
         }},
        {"tas (a0) writes the byte back", {0x4AD0}, [](Rig& r) { r.cpu.regs[8] = D, r.bus.poke8(D, 0x80); },
         2 + 4 + 6, [](Rig& r) {
             // The byte already had bit 7 set and is still written back; N comes from the value
             // read.
             EXPECT_EQ(r.data, (Log{{'r', 8, D, 0x80}, {'w', 8, D, 0x80}}));
             EXPECT_EQ(r.cpu.ccr(), 0x08);
         }},
        {"cas.w equal: the update is written", {0x0CD0, 0x0081},
         [](Rig& r) {
             // The extension word 0x0081 names d1 as the compare and d2 as the update register.
             // The 0xAAAA in the upper half of d1 must play no part in a word comparison.
             r.cpu.regs[8] = D, r.cpu.regs[1] = 0xAAAA1234, r.cpu.regs[2] = 0x5678;
             r.bus.poke16(D, 0x1234);
         },
         2 + 6 + 6, [](Rig& r) {
             EXPECT_TRUE(r.cpu.flagZ);
             EXPECT_EQ(r.bus.peek16(D), 0x5678);
         }},
        {"cas.w unequal: the compare register takes the word", {0x0CD0, 0x0081},
         [](Rig& r) {
             r.cpu.regs[8] = D, r.cpu.regs[1] = 0xAAAA1234;
             r.bus.poke16(D, 0x9999);
         },
         2 + 6 + 3, [](Rig& r) {
             EXPECT_FALSE(r.cpu.flagZ);
             // Just the low word is loaded, so 0xAAAA stays.
             EXPECT_EQ(r.cpu.regs[1], 0xAAAA9999u);
             // One request means the read alone; the write is missing, which is why the sum has 3
             // where the equal case has 6.
             EXPECT_EQ(r.data.size(), 1u);
         }},
        {"cas.l at 4n+2", {0x0ED0, 0x0081}, [](Rig& r) { r.cpu.regs[8] = D + 2; }, 2 + 6 + 4 * 3,
         [](Rig& r) { EXPECT_EQ(r.data.size(), 2u); }},
        {"cas2.l: first equal, second not", {0x0EFC, 0x80C1, 0x9102},
         [](Rig& r) {
             // The pairs are d1 with d3 at (a0) and d2 with d4 at (a1). The first compares equal
             // and the second does not.
             r.cpu.regs[8] = D, r.cpu.regs[9] = D + 8;
             r.cpu.regs[1] = 0x11111111, r.cpu.regs[2] = 0x22222222;
             r.bus.poke32(D, 0x11111111), r.bus.poke32(D + 8, 0x00000005);
         },
         2 + 12 + 6, [](Rig& r) {
             // Both operands are read before anything is written, so one mismatch holds back both
             // updates.
             EXPECT_EQ(r.data.size(), 2u) << "nothing written";
             // Both compare registers are loaded from memory: d1 gets the value it already had and
             // d2 gets 5.
             EXPECT_EQ(r.cpu.regs[1], 0x11111111u);
             EXPECT_EQ(r.cpu.regs[2], 5u);
             EXPECT_FALSE(r.cpu.flagZ);
             EXPECT_TRUE(r.cpu.flagC) << "5 minus the second compare value borrows";
         }},
        {"cas2.w through one address register reads the word twice", {0x0CFC, 0x80C1, 0x8102},
         [](Rig& r) { r.cpu.regs[8] = D, r.bus.poke16(D, 0x4321); }, -1, [](Rig& r) {
             // The compare registers are 0 and the word is 0x4321, so the instruction ends after
             // its two reads. The second is a real bus request although the address is the same.
             EXPECT_EQ(r.data, (Log{{'r', 16, D, 0x4321}, {'r', 16, D, 0x4321}}));
         }},
    });
}

TEST(M68020Instructions, StackFramesAndSystemControl) {
    // In the link.l row the 32-bit displacement 0xFFFF0000 is -0x10000, added to A7 after the push
    // has lowered it from 0x20000 to 0x1FFFC.
    runTable({
        {"link.w a6,#-8", {0x4E56, 0xFFF8}, [](Rig& r) { r.cpu.regs[14] = 0xABCD; }, 2 + 3, [](Rig& r) {
             // The order is push, copy, add: the old A6 goes to 0x7FFC, A6 takes that address, and
             // A7 ends 8 lower at 0x7FF4.
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0xABCDu);
             EXPECT_EQ(r.cpu.regs[14], 0x7FFCu);
             EXPECT_EQ(r.cpu.regs[15], 0x7FF4u);
         }},
        {"link.w a7,#0", {0x4E57, 0x0000}, nullptr, 2 + 3, [](Rig& r) {
             // With A7 as the frame register the value pushed is A7 after the decrement, 0x7FFC
             // and not 0x8000.
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0x7FFCu);
             EXPECT_EQ(r.cpu.regs[15], 0x7FFCu);
         }},
        {"link.l a6,#$FFFF0000", {0x480E, 0xFFFF, 0x0000}, [](Rig& r) { r.cpu.regs[15] = 0x20000; }, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x1FFFCu - 0x10000); }},
        {"unlk a6", {0x4E5E}, [](Rig& r) { r.cpu.regs[14] = 0x7FFC, r.bus.poke32(0x7FFC, 0x1234); }, 2 + 3,
         [](Rig& r) {
             // A7 takes A6 (0x7FFC) and then moves up 4 as the saved A6 is popped.
             EXPECT_EQ(r.cpu.regs[15], 0x8000u);
             EXPECT_EQ(r.cpu.regs[14], 0x1234u);
         }},
        {"rtd #8", {0x4E74, 0x0008}, [](Rig& r) { r.cpu.regs[15] = 0x7000, r.bus.poke32(0x7000, 0x2000); },
         2 + 6 + 3, [](Rig& r) {
             EXPECT_EQ(r.cpu.pc, 0x2000u);
             // 4 for the return address and 8 for the displacement: 0x7000 + 12.
             EXPECT_EQ(r.cpu.regs[15], 0x700Cu);
         }},
        {"stop in user mode: vector 8, its word not fetched", {0x4E72, 0x2000}, [](Rig& r) { r.user(); }, -1,
         [](Rig& r) {
             // The privilege check comes before the immediate word and before the CPU stops, so
             // the state is that of an ordinary trap with the PC on the STOP.
             EXPECT_FALSE(r.cpu.stopped);
             EXPECT_EQ(r.frameWord(), 0x0020);
             EXPECT_EQ(r.stackedPC(), 0x1000u);
         }},
        {"reset in user mode: vector 8", {0x4E70}, [](Rig& r) { r.user(); }, -1, [](Rig& r) {
             // The check comes first here too: the devices on the bus must see no reset.
             EXPECT_EQ(r.bus.resets, 0);
             EXPECT_EQ(r.frameWord(), 0x0020);
         }},
    });
}

TEST(M68020Instructions, ProgramControl) {
    // The last row writes ISP while the interrupt stack is the active one, so the new value has to
    // show in A7 at once.
    runTable({
        {"rts with an odd A7", {0x4E75}, [](Rig& r) { r.cpu.regs[15] = 0x7001, r.bus.poke32(0x7001, 0x2000); },
         2 + 6 + 9, [](Rig& r) {
             // An odd stack pointer is allowed for data: the long pop from 0x7001 splits into
             // byte, word and byte, 9 clocks.
             EXPECT_EQ(r.data.size(), 3u);
             EXPECT_EQ(r.cpu.pc, 0x2000u);
         }},
        {"rtr at 4n+2", {0x4E77},
         [](Rig& r) {
             r.cpu.regs[15] = 0x7002;
             // The CCR word sits at 0x7002, so the PC at 0x7004 is aligned and each pop takes one
             // bus cycle.
             r.bus.poke16(0x7002, 0xFF1F), r.bus.poke32(0x7004, 0x2000);
         },
         2 + 6 + 3 + 3, [](Rig& r) {
             // RTR takes five flag bits from the word 0xFF1F; the upper byte of SR stays 0x27.
             EXPECT_EQ(r.cpu.sr(), 0x271F);
             EXPECT_EQ(r.cpu.pc, 0x2000u);
             EXPECT_EQ(r.cpu.regs[15], 0x7008u);
         }},
        {"jsr (a0)", {0x4E90}, [](Rig& r) { r.cpu.regs[8] = 0x2000; }, 2 + 4 + 3, [](Rig& r) {
             EXPECT_EQ(r.cpu.pc, 0x2000u);
             // The return address is the one after the single-word JSR.
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0x1002u);
         }},
        {"jsr (4,a0,d1.w): the brief index clock", {0x4EB0, 0x1004},
         [](Rig& r) { r.cpu.regs[8] = 0x2000, r.cpu.regs[1] = 0x10; }, 2 + 4 + 1 + 3, [](Rig& r) {
             // 0x2000 + 0x10 from d1 + 4 = 0x2014. The return address also passes over the
             // extension word.
             EXPECT_EQ(r.cpu.pc, 0x2014u);
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0x1004u);
         }},
        {"jmp (a0)", {0x4ED0}, [](Rig& r) { r.cpu.regs[8] = 0x2000; }, 2 + 4,
         [](Rig& r) { EXPECT_EQ(r.cpu.pc, 0x2000u); }},
        {"bsr.w", {0x6100, 0x000E}, nullptr, 2 + 3 + 3, [](Rig& r) {
             // Displacements count from the word after the opcode: 0x1002 + 0x0E = 0x1010. The two
             // bra rows reach the same target, whatever the displacement size.
             EXPECT_EQ(r.cpu.pc, 0x1010u);
             EXPECT_EQ(r.bus.peek32(0x7FFC), 0x1004u);
         }},
        {"seq -(a0): the predecrement clock, no read", {0x57E0}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 1 + 3,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'w', 8, D - 1, 0}})); }},
        {"bra with a long displacement", {0x60FF, 0x0000, 0x000E}, nullptr, 2 + 2,
         [](Rig& r) { EXPECT_EQ(r.cpu.pc, 0x1010u); }},
        {"bra with a word displacement", {0x6000, 0x000E}, nullptr, 2 + 2,
         [](Rig& r) { EXPECT_EQ(r.cpu.pc, 0x1010u); }},
        {"beq.w not taken", {0x6700, 0x000E}, nullptr, 2, [](Rig& r) { EXPECT_EQ(r.cpu.pc, 0x1004u); }},
        {"dbeq expiring", {0x57C8, 0xFFFE}, [](Rig& r) { r.cpu.regs[0] = 0x12340000; }, 2, [](Rig& r) {
             // The counter is the low word alone: 0 goes to 0xFFFF, which ends the loop, and
             // 0x1234 is kept.
             EXPECT_EQ(r.cpu.regs[0], 0x1234FFFFu);
             EXPECT_EQ(r.cpu.pc, 0x1004u);
         }},
        {"dbeq taken", {0x57C8, 0xFFFE}, [](Rig& r) { r.cpu.regs[0] = 2; }, 2 + 2, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 1u);
             // The displacement of -2 from 0x1002 leads back to the DBEQ itself.
             EXPECT_EQ(r.cpu.pc, 0x1000u);
         }},
        {"dbt never counts", {0x50C8, 0xFFFE}, [](Rig& r) { r.cpu.regs[0] = 0; }, 2 + 2, [](Rig& r) {
             // With a true condition the loop is left before the counter is touched.
             EXPECT_EQ(r.cpu.regs[0], 0u);
             EXPECT_EQ(r.cpu.pc, 0x1004u);
         }},
        {"st (a7)+", {0x50DF}, nullptr, 2 + 3, [](Rig& r) {
             // Byte-sized steps through A7 are 2, which keeps the stack pointer even.
             EXPECT_EQ(r.cpu.regs[15], 0x8002u);
             EXPECT_EQ(r.bus.peek8(0x8000), 0xFF);
         }},
        {"sf d3", {0x51C3}, [](Rig& r) { r.cpu.regs[3] = 0x12345678; }, 2,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[3], 0x12345600u); }},
        {"trapf.l", {0x51FB, 0x0000, 0x0001}, nullptr, 2, [](Rig& r) { EXPECT_EQ(r.cpu.pc, 0x1006u); }},
        {"trapt", {0x50FC}, nullptr, -1, [](Rig& r) {
             // Format 2 with vector 7 (0x1C / 4). The stacked PC is the next instruction, and the
             // TRAPcc address is in the extra long word.
             EXPECT_EQ(r.frameWord(), 0x201C);
             EXPECT_EQ(r.stackedPC(), 0x1002u);
             EXPECT_EQ(r.frameAddress(), 0x1000u);
         }},
        {"movec d0,sfc keeps three bits", {0x4E7B, 0x0000}, [](Rig& r) { r.cpu.regs[0] = ~0u; }, 2 + 4,
         [](Rig& r) { EXPECT_EQ(r.cpu.sfc, 7u); }},
        {"movec cacr,d1", {0x4E7A, 0x1002}, [](Rig& r) { r.cpu.cacr = 3, r.cpu.regs[1] = ~0u; }, 2 + 4,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 3u); }},
        {"movec with an unknown register", {0x4E7B, 0x0805}, nullptr, -1, [](Rig& r) {
             // An unknown control register is an illegal instruction: vector 4, format 0, with the
             // PC on the MOVEC itself.
             EXPECT_EQ(r.frameWord(), 0x0010);
             EXPECT_EQ(r.stackedPC(), 0x1000u);
         }},
        {"movec in user mode", {0x4E7A, 0x1002}, [](Rig& r) { r.user(); }, -1,
         [](Rig& r) { EXPECT_EQ(r.frameWord(), 0x0020); }},
        {"movec d0,isp on the interrupt stack", {0x4E7B, 0x0804}, [](Rig& r) { r.cpu.regs[0] = 0x7777; }, 2 + 4,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x7777u); }},
    });
}

TEST(M68020Instructions, IntegerArithmeticAndLogic) {
    // The negx and addx rows pin the rule for Z in multi-precision arithmetic: a non-zero result
    // clears it and a zero result leaves it alone. Z at the end of a chain then tells whether the
    // whole number is zero.
    runTable({
        {"addi.b #1,(a7)+", {0x061F, 0x0001}, nullptr, 2 + 6, [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x8002u); }},
        {"addi.b #1,-(a7)", {0x0627, 0x0001}, nullptr, 2 + 1 + 6,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x7FFEu); }},
        {"cmpi.w #5,(8,pc): relative to its displacement word", {0x0C7A, 0x0005, 0x0008},
         [](Rig& r) { r.bus.poke16(0x100C, 5); }, 2 + 3, [](Rig& r) {
             // The base is the address of the displacement word, not of the opcode. The immediate
             // sits at 0x1002 and the displacement at 0x1004, so the operand is at 0x1004 + 8 =
             // 0x100C.
             EXPECT_EQ(r.data, (Log{{'r', 16, 0x100C, 5}}));
             EXPECT_TRUE(r.cpu.flagZ);
         }},
        {"addi.l #1,(a0) odd: six bus cycles", {0x0690, 0x0000, 0x0001}, [](Rig& r) { r.cpu.regs[8] = D + 1; },
         2 + 18, [](Rig& r) { EXPECT_EQ(r.data.size(), 6u); }},
        {"clr.w (a0) only writes", {0x4250}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 3,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'w', 16, D, 0}})); }},
        {"clr.b d0", {0x4200}, [](Rig& r) { r.cpu.regs[0] = 0x12345678; }, 2,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 0x12345600u); }},
        {"negx.b to zero keeps Z clear", {0x4000}, nullptr, 2, [](Rig& r) { EXPECT_FALSE(r.cpu.flagZ); }},
        {"negx.b to zero keeps Z set", {0x4000}, [](Rig& r) { r.cpu.flagZ = true; }, 2,
         [](Rig& r) { EXPECT_TRUE(r.cpu.flagZ); }},
        {"addx.l non-zero clears Z", {0xD181}, [](Rig& r) { r.cpu.flagZ = true, r.cpu.regs[1] = 1; }, 2,
         [](Rig& r) { EXPECT_FALSE(r.cpu.flagZ); }},
        {"addq.w #8,a0: the whole register", {0x5048}, [](Rig& r) { r.cpu.regs[8] = 0xFFFF, r.cpu.setCCR(0x1F); }, 2,
         [](Rig& r) {
             // On an address register the word form still adds to all 32 bits, 0xFFFF + 8 =
             // 0x10007, and leaves the flags alone.
             EXPECT_EQ(r.cpu.regs[8], 0x10007u);
             EXPECT_EQ(r.cpu.ccr(), 0x1F);
         }},
        {"suba.w #1,a0", {0x90FC, 0x0001}, nullptr, 2, [](Rig& r) { EXPECT_EQ(r.cpu.regs[8], 0xFFFFFFFFu); }},
        {"cmpm.b (a7)+,(a7)+", {0xBF0F},
         [](Rig& r) { r.bus.poke8(0x8000, 0x01), r.bus.poke8(0x8002, 0x01); }, 2 + 6, [](Rig& r) {
             // The first postincrement, 2 for a byte through A7, takes effect before the second
             // operand is addressed: 0x8000, then 0x8002, ending at 0x8004.
             EXPECT_EQ(r.data, (Log{{'r', 8, 0x8000, 1}, {'r', 8, 0x8002, 1}}));
             EXPECT_EQ(r.cpu.regs[15], 0x8004u);
             EXPECT_TRUE(r.cpu.flagZ);
         }},
        {"addx.b -(a7),-(a7)", {0xDF0F}, nullptr, 2 + 9, [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x7FFCu); }},
        {"andi #0,SR", {0x027C, 0x0000}, nullptr, 2 + 6, [](Rig& r) {
             EXPECT_FALSE(r.cpu.supervisor);
             // Clearing S switches stacks, so A7 shows the user pointer straight away.
             EXPECT_EQ(r.cpu.regs[15], 0x6000u);
             EXPECT_EQ(r.cpu.interruptMask, 0);
         }},
        {"andi to SR in user mode: its word not fetched", {0x027C, 0x0000}, [](Rig& r) { r.user(); }, -1,
         [](Rig& r) {
             EXPECT_EQ(r.frameWord(), 0x0020);
             // The PC still points at the opcode, since the trap comes before the immediate word
             // is read.
             EXPECT_EQ(r.stackedPC(), 0x1000u);
         }},
        {"ext.w", {0x4880}, [](Rig& r) { r.cpu.regs[0] = 0x12340080, r.cpu.setCCR(0x03); }, 2, [](Rig& r) {
             // EXT.W widens the byte 0x80 to 0xFF80 and leaves the upper word alone, unlike extb.l
             // in the next row, which fills the whole register.
             EXPECT_EQ(r.cpu.regs[0], 0x1234FF80u);
             // V and C, preset through 0x03, are cleared, and N is set.
             EXPECT_EQ(r.cpu.ccr(), 0x08);
         }},
        {"extb.l", {0x49C0}, [](Rig& r) { r.cpu.regs[0] = 0x12340080; }, 2,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 0xFFFFFF80u); }},
    });
}

TEST(M68020Instructions, MultiplyAndDivide) {
    // In the divs.w row -7 / 2 truncates toward zero: quotient -3 (0xFFFD) in the low word, and
    // remainder -1 (0xFFFF), with the dividend's sign, in the high word.
    runTable({
        {"divu.w #0", {0x80FC, 0x0000}, [](Rig& r) { r.cpu.regs[0] = 1234, r.cpu.setCCR(0x0F); }, -1, [](Rig& r) {
             // Format 2 with vector 5 (0x14 / 4); the stacked PC is past the division, so
             // returning does not repeat it.
             EXPECT_EQ(r.frameWord(), 0x2014);
             EXPECT_EQ(r.stackedPC(), 0x1004u);
             EXPECT_EQ(r.frameAddress(), 0x1000u);
             // N, Z, V and C were all set beforehand and have to be clear in the stacked SR.
             EXPECT_EQ(r.bus.peek16(r.cpu.regs[15]) & 0x0F, 0);
             EXPECT_EQ(r.cpu.regs[0], 1234u);
         }},
        {"divu.w #1 overflow", {0x80FC, 0x0001}, [](Rig& r) { r.cpu.regs[0] = 0x10000; }, 2 + 40, [](Rig& r) {
             EXPECT_TRUE(r.cpu.flagV);
             // The quotient 0x10000 does not fit in 16 bits, so V is set and the dividend stays
             // whole.
             EXPECT_EQ(r.cpu.regs[0], 0x10000u);
         }},
        {"divu.w #1", {0x80FC, 0x0001}, [](Rig& r) { r.cpu.regs[0] = 0xFFFF; }, 2 + 40, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0xFFFFu);
             // The largest quotient that fits. N copies bit 15 of it even though the division is
             // unsigned.
             EXPECT_TRUE(r.cpu.flagN);
         }},
        {"divs.w #2 of -7", {0x81FC, 0x0002}, [](Rig& r) { r.cpu.regs[0] = static_cast<uint32_t>(-7); }, 2 + 50,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 0xFFFFFFFDu); }},
        {"divs.w #-1 of $80000000", {0x81FC, 0xFFFF}, [](Rig& r) { r.cpu.regs[0] = 0x80000000; }, 2 + 50,
         [](Rig& r) {
             // The quotient would be 2^31, which fits neither 16 bits nor a signed 32-bit host
             // integer, so the division must not be done in int32_t.
             EXPECT_TRUE(r.cpu.flagV);
             EXPECT_EQ(r.cpu.regs[0], 0x80000000u);
         }},
        {"muls.w #-1", {0xC1FC, 0xFFFF}, [](Rig& r) { r.cpu.regs[0] = 1; }, 2 + 24, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0xFFFFFFFFu);
             EXPECT_TRUE(r.cpu.flagN);
         }},
        {"mulu.l 32-bit product overflows", {0x4C01, 0x0000}, [](Rig& r) { r.cpu.regs[0] = r.cpu.regs[1] = 0x10000; },
         2 + 38, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0u);
             // The product is 2^32: the low half kept in d0 is 0, V reports the lost high half,
             // and Z looks at those 32 bits alone.
             EXPECT_TRUE(r.cpu.flagV);
             EXPECT_TRUE(r.cpu.flagZ);
         }},
        {"mulu.l 64-bit product", {0x4C01, 0x0402}, [](Rig& r) { r.cpu.regs[0] = r.cpu.regs[1] = 0x10000; }, 2 + 38,
         [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0u);
             // The same product with d2 as the high half loses nothing, so V is clear, and Z,
             // judged on all 64 bits, is clear too.
             EXPECT_EQ(r.cpu.regs[2], 1u);
             EXPECT_FALSE(r.cpu.flagV);
             EXPECT_FALSE(r.cpu.flagZ);
         }},
        {"muls.l with Dh = Dl keeps the high half", {0x4C01, 0x0C00},
         [](Rig& r) { r.cpu.regs[0] = r.cpu.regs[1] = 0x10000; }, 2 + 38,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 1u); }},
        {"divs.l of $8000000000000000 by -1", {0x4C41, 0x0C02},
         [](Rig& r) { r.cpu.regs[2] = 0x80000000, r.cpu.regs[0] = 0, r.cpu.regs[1] = ~0u, r.cpu.setCCR(0x04); }, 2 + 70,
         [](Rig& r) {
             // The quotient 2^63 overflows even a signed 64-bit host integer, so this case has to
             // be caught before dividing. Both halves of the dividend are kept.
             EXPECT_EQ(r.cpu.ccr(), 0x06) << "V set, Z kept";
             EXPECT_EQ(r.cpu.regs[2], 0x80000000u);
             EXPECT_EQ(r.cpu.regs[0], 0u);
         }},
        {"divu.l #2 overflows", {0x4C7C, 0x0402, 0x0000, 0x0002}, [](Rig& r) { r.cpu.regs[2] = 2; }, 2 + 70,
         [](Rig& r) {
             // The dividend d2:d0 is 2 * 2^32, and half of that is 2^32, one more than 32 bits can
             // hold.
             EXPECT_TRUE(r.cpu.flagV);
             EXPECT_EQ(r.cpu.regs[2], 2u);
         }},
        {"divu.l #2 to $FFFFFFFF", {0x4C7C, 0x0402, 0x0000, 0x0002},
         [](Rig& r) { r.cpu.regs[2] = 1, r.cpu.regs[0] = 0xFFFFFFFE; }, 2 + 70, [](Rig& r) {
             // 0x1FFFFFFFE / 2 = 0xFFFFFFFF, the largest quotient that fits, with remainder 0 in
             // d2.
             EXPECT_EQ(r.cpu.regs[0], 0xFFFFFFFFu);
             EXPECT_EQ(r.cpu.regs[2], 0u);
             EXPECT_TRUE(r.cpu.flagN);
         }},
        {"divsl.l with Dr = Dq stores the quotient", {0x4C41, 0x0800},
         [](Rig& r) { r.cpu.regs[0] = 100, r.cpu.regs[1] = 7; }, 2 + 70,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 14u); }},
    });
}

TEST(M68020Instructions, Decimal) {
    struct Bcd {
        uint16_t opcode;  // abcd d1,d0 or sbcd d1,d0
        uint8_t d, s;
        bool x;
        uint8_t result;
        uint16_t ccr;  // Z set before
    };
    std::vector<Case> cases;
    // The rows cover carries, invalid digits and V. 0x0F + 0 is corrected by 6 to 0x15. 0x79 +
    // 0x01 is 0x7A in binary and 0x80 after correction, so bit 7 turns on and V is set. 0x00 -
    // 0x1B is 0xE5, less 6 is 0xDF, less 0x60 is 0x7F: bit 7 turns off, which sets V again.
    for (Bcd b : {Bcd{0xC101, 0x09, 0x01, false, 0x10, 0x00}, Bcd{0xC101, 0x99, 0x01, false, 0x00, 0x15},
                  Bcd{0xC101, 0x0F, 0x00, false, 0x15, 0x00}, Bcd{0xC101, 0x79, 0x01, false, 0x80, 0x0A},
                  Bcd{0xC101, 0x99, 0x99, true, 0x99, 0x1B}, Bcd{0x8101, 0x00, 0x01, false, 0x99, 0x19},
                  Bcd{0x8101, 0x10, 0x01, false, 0x09, 0x00}, Bcd{0x8101, 0x00, 0x1B, false, 0x7F, 0x13}}) {
        // The lambdas copy b because they run in runTable, after this loop has ended.
        cases.push_back({"abcd/sbcd d1,d0", {b.opcode},
                         [b](Rig& r) {
                             // The filler above the low byte must survive, as the instruction
                             // works on a byte.
                             r.cpu.regs[0] = 0xABCD0000u | b.d, r.cpu.regs[1] = b.s;
                             // Z starts set, since ABCD and SBCD can clear it but not set it; the
                             // row giving 0x00 therefore ends with Z in 0x15.
                             r.cpu.setCCR(static_cast<uint16_t>(0x04 | (b.x ? 0x10 : 0)));
                         },
                         2 + 2, [b](Rig& r) {
                             // These rows share one description, so the operands are printed to
                             // tell them apart.
                             EXPECT_EQ(r.cpu.regs[0], 0xABCD0000u | b.result) << std::hex << int(b.d) << " " << int(b.s);
                             EXPECT_EQ(r.cpu.ccr(), b.ccr) << std::hex << int(b.d) << " " << int(b.s);
                         }});
    }
    cases.push_back({"abcd -(a7),-(a7)", {0xCF0F}, nullptr, 2 + 9, [](Rig& r) {
                         // Each predecrement of A7 is 2 for a byte: source at 0x7FFE, destination
                         // at 0x7FFC, and the result goes back to the second address.
                         EXPECT_EQ(r.data, (Log{{'r', 8, 0x7FFE, 0}, {'r', 8, 0x7FFC, 0}, {'w', 8, 0x7FFC, 0}}));
                         EXPECT_EQ(r.cpu.regs[15], 0x7FFCu);
                     }});
    // PACK joins the low digits of the two bytes, 0x0304 to 0x34, and replaces the low byte of d1
    // alone.
    cases.push_back({"pack d0,d1,#0", {0x8340, 0x0000}, [](Rig& r) { r.cpu.regs[0] = 0x0304, r.cpu.regs[1] = ~0u; }, 2,
                     [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 0xFFFFFF34u); }});
    // UNPK spreads 0x34 to 0x0304, adds 0x3030 for 0x3334, the ASCII text "34", and replaces the
    // low word.
    cases.push_back({"unpk d0,d1,#$3030", {0x8380, 0x3030}, [](Rig& r) { r.cpu.regs[0] = 0x34, r.cpu.regs[1] = ~0u; },
                     2, [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 0xFFFF3334u); }});
    cases.push_back({"pack -(a7),-(a7),#0", {0x8F4F, 0x0000},
                     [](Rig& r) { r.bus.poke16(0x7FFE, 0x0304); }, 2 + 9, [](Rig& r) {
                         // The source word is read as two bytes at falling addresses, low digit
                         // first; the packed byte then goes one below them, at 0x7FFD.
                         EXPECT_EQ(r.data, (Log{{'r', 8, 0x7FFF, 4}, {'r', 8, 0x7FFE, 3}, {'w', 8, 0x7FFD, 0x34}}));
                         EXPECT_EQ(r.cpu.regs[15], 0x7FFDu);
                     }});
    cases.push_back({"pack -(a0),-(a0),#0", {0x8148, 0x0000}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 9, [](Rig& r) {
                         // With one register for both operands the steps add up: reads at D - 1
                         // and D - 2, then the write at D - 3.
                         EXPECT_EQ(r.data.back().address, D - 3);
                         EXPECT_EQ(r.cpu.regs[8], D - 3);
                     }});
    runTable(cases);
}

TEST(M68020Instructions, ShiftsAndBitFields) {
    // In a data register a field wraps round: {28:8} of 0x1234567A takes the last digit A and then
    // the first digit 1, giving 0xA1. BFFFO on a field of zeros gives offset plus width, 30 + 8 =
    // 38.
    runTable({
        {"lsl.l by 64 is by 0", {0xE3A8}, [](Rig& r) { r.cpu.regs[0] = 0x8001, r.cpu.regs[1] = 64, r.cpu.setCCR(0x11); },
         2 + 2, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0x8001u);
             // The count is taken modulo 64. A count of 0 clears C and leaves X, so 0x11 becomes
             // 0x10.
             EXPECT_EQ(r.cpu.ccr(), 0x10);
         }},
        {"roxl.w by 17 is by 0", {0xE370}, [](Rig& r) { r.cpu.regs[0] = 0x8001, r.cpu.regs[1] = 17, r.cpu.setCCR(0x10); },
         2 + 2, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0x8001u);
             // The rotation runs through 16 bits plus X, so 17 steps come full circle. C takes the
             // value of X, and N is set for 0x8001 as a word.
             EXPECT_EQ(r.cpu.ccr(), 0x19);
         }},
        {"asl.b #1 of $40", {0xE300}, [](Rig& r) { r.cpu.regs[0] = 0x40; }, 2 + 2, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[0], 0x80u);
             // Going from 0x40 to 0x80 changes the sign, so V is set along with N; the bit shifted
             // out is 0.
             EXPECT_EQ(r.cpu.ccr(), 0x0A);
         }},
        {"lsr.w (a0) odd", {0xE2D0}, [](Rig& r) { r.cpu.regs[8] = D + 1, r.bus.poke16(D + 1, 0x8002); }, 2 + 12,
         [](Rig& r) {
             // 0x8002 >> 1 = 0x4001. Each odd word access is two byte cycles, so read and write
             // come to 12 clocks.
             EXPECT_EQ(r.data, (Log{{'r', 8, D + 1, 0x80}, {'r', 8, D + 2, 0x02}, {'w', 8, D + 1, 0x40},
                                    {'w', 8, D + 2, 0x01}}));
         }},
        {"bfextu (a0){7:32}: five bytes", {0xE9D0, 0x01C0},
         [](Rig& r) {
             // A width field of 0 means 32. Starting at bit 7, the field ends in bit 38, inside
             // the fifth byte.
             r.cpu.regs[8] = D;
             r.bus.poke32(D, 0x01234567), r.bus.poke8(D + 4, 0x89);
         },
         2 + 6 + 15, [](Rig& r) {
             EXPECT_EQ(r.data.size(), 5u);
             // The 40 bits 0x0123456789 shifted right by 40 - 7 - 32 = 1 and cut to 32 bits.
             EXPECT_EQ(r.cpu.regs[0], 0x91A2B3C4u);
         }},
        {"bfextu (a0){d1:8} with d1 = -1", {0xE9D0, 0x0848},
         [](Rig& r) {
             // A register offset is signed and can point below the base: -1 is the last bit of the
             // byte at D - 1. That bit and the top seven of 0xFE make 0xFF.
             r.cpu.regs[8] = D, r.cpu.regs[1] = ~0u;
             r.bus.poke16(D - 1, 0x01FE);
         },
         2 + 6 + 6, [](Rig& r) {
             EXPECT_EQ(r.data, (Log{{'r', 8, D - 1, 0x01}, {'r', 8, D, 0xFE}}));
             EXPECT_EQ(r.cpu.regs[0], 0xFFu);
         }},
        {"bfset (a0){0:8}", {0xEED0, 0x0008}, [](Rig& r) { r.cpu.regs[8] = D; }, 2 + 6 + 6,
         [](Rig& r) { EXPECT_EQ(r.data, (Log{{'r', 8, D, 0}, {'w', 8, D, 0xFF}})); }},
        {"bfins d2,(a0){4:8}: Z from the inserted value", {0xEFD0, 0x2108},
         [](Rig& r) {
             // Just the low 8 bits of d2 are inserted. They are 0 although the register is not,
             // which is what the Z check is about.
             r.cpu.regs[8] = D, r.cpu.regs[2] = 0x100;
             r.bus.poke16(D, 0xABCD);
         },
         2 + 6 + 12, [](Rig& r) {
             // The field covers the inner two hex digits of 0xABCD, so A and D around it must be
             // written back unchanged.
             EXPECT_EQ(r.data, (Log{{'r', 8, D, 0xAB}, {'r', 8, D + 1, 0xCD}, {'w', 8, D, 0xA0},
                                    {'w', 8, D + 1, 0x0D}}));
             EXPECT_TRUE(r.cpu.flagZ);
         }},
        {"bfextu d0{28:8} wraps", {0xE9C0, 0x1708}, [](Rig& r) { r.cpu.regs[0] = 0x1234567A; }, 2 + 6,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 0xA1u); }},
        {"bfexts d0{0:32}", {0xEBC0, 0x1000}, [](Rig& r) { r.cpu.regs[0] = 0x89ABCDEF; }, 2 + 6,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 0x89ABCDEFu); }},
        {"bfexts d0{5:1}", {0xEBC0, 0x1141}, [](Rig& r) { r.cpu.regs[0] = 0x04000000; }, 2 + 6,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 0xFFFFFFFFu); }},
        {"bfffo d0{30:8} of zeros", {0xEDC0, 0x1788}, nullptr, 2 + 6, [](Rig& r) { EXPECT_EQ(r.cpu.regs[1], 38u); }},
        {"bfffo (a0){d2:8} of zeros at offset 100", {0xEDD0, 0x1888}, [](Rig& r) { r.cpu.regs[8] = D, r.cpu.regs[2] = 100; },
         2 + 6 + 6, [](Rig& r) {
             EXPECT_EQ(r.cpu.regs[1], 108u);
             // An offset of 100 bits is 12 bytes and 4 bits, and the result counts from the
             // original offset: 100 + 8.
             EXPECT_EQ(r.data.front().address, D + 12);
         }},
        {"bfchg d0{4:8}: flags from the old field", {0xEAC0, 0x0108}, [](Rig& r) { r.cpu.regs[0] = 0x08000000; }, 2 + 6,
         [](Rig& r) {
             // The field is 0x80 before the change and 0x7F after it; N set shows that the flags
             // are taken first.
             EXPECT_EQ(r.cpu.regs[0], 0x07F00000u);
             EXPECT_TRUE(r.cpu.flagN);
             EXPECT_FALSE(r.cpu.flagZ);
         }},
    });
}

TEST(M68020Instructions, LookupsAfterABranchAndInterruptEntries) {
    {
        // A branch to the second word of the long word just fetched looks the line up again.
        Rig r;
        // bra.w to 0x1002, where its displacement word 0x0000 is ori.b #$71,d0.
        r.bus.words(0x1000, {0x6000, 0x0000, 0x0071});
        r.cpu.setPC(0x1000);
        // The displacement is 0, so the branch goes to 0x1002, inside the long word that has just
        // been fetched.
        r.cpu.step();
        const int64_t charges = r.bus.lineCharges;
        r.cpu.step();
        EXPECT_EQ(r.cpu.pc, 0x1006u);
        // The target instruction covers 0x1002 to 0x1005 and so needs both long words. Reusing the
        // one held from before the branch would give 1.
        EXPECT_EQ(r.bus.lineCharges, charges + 2) << "0x1000 again, then 0x1004";
    }
    {
        // The acknowledge result is cut to its low byte.
        Rig r;
        // A handler address of its own for vector 0x19, so that taking any other vector shows up
        // as 0x5000.
        r.bus.poke32(0x19 * 4, 0x5100);
        // Chosen to make the acknowledge for level 3 come to 0x10019; the low byte, 0x19, is
        // vector 25.
        r.bus.vectorOffset = 0x10019 - 3;
        r.bus.words(0x1000, {0x4E71});
        // Lowers the interrupt mask to 0, otherwise level 3 would be held back.
        r.cpu.setSR(0x2000);
        r.cpu.setIRQ(3);
        r.cpu.step();
        EXPECT_EQ(r.cpu.pc, 0x5100u);
        // Format 0 with 0x19 * 4 = 0x64.
        EXPECT_EQ(r.frameWord(), 0x0064);
    }
    {
        // STOP lowering the mask below a held request: the next step takes it.
        Rig r;
        r.bus.words(0x1000, {0x4E72, 0x2000});
        // The mask is still 7 after reset, so the request waits and the STOP gets to run first.
        r.cpu.setIRQ(3);
        r.cpu.step();
        EXPECT_TRUE(r.cpu.stopped);
        r.cpu.step();
        EXPECT_FALSE(r.cpu.stopped);
        EXPECT_EQ(r.cpu.pc, 0x5000u);
        // The stacked PC is past the STOP and its immediate word, so returning from the handler
        // goes on after it instead of stopping again.
        EXPECT_EQ(r.stackedPC(), 0x1004u);
    }
}
