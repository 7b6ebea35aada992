/*
 * Runs the CP1610 on short hand-assembled programs and compares registers, flags, cycle counts and
 * the interrupt gate with worked results. A Rig ties one CPU to a flat 64K-word memory: it resets
 * the CPU and places the program at 0x1000, then the test sets registers and flags and calls
 * step(). The table-driven tests build a new Rig per row, so nothing carries over from one row to
 * the next. Status flags travel as one byte, S Z O C in bits 7 to 4, in through setFlags() and out
 * through statusByte().
 */
#include "systems/intellivision/CP1610.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vantile::intv;

namespace {

// Covers the full 16-bit address range, so no access needs a bounds check. Words start at 0, which
// decodes as the halt instruction, so a CPU that runs past its program stops there.
struct Memory {
    std::vector<uint16_t> words = std::vector<uint16_t>(65536, 0);
    uint16_t read(uint16_t a) { return words[a]; }
    void write(uint16_t a, uint16_t v) { words[a] = v; }
};

// memory must stay declared before cpu, because members are built in declaration order and cpu is
// given memory in its initialiser.
struct Rig {
    Memory memory;
    CP1610<Memory> cpu{memory};
    explicit Rig(const std::vector<uint16_t>& program, uint16_t at = 0x1000) {
        // reset() zeroes registers and flags, so a test sets its own values after construction.
        // The index at + i does not wrap at 16 bits: a program has to end by 0xFFFF.
        cpu.reset(at);
        for (size_t i = 0; i < program.size(); ++i) memory.words[at + i] = program[i];
    }
    // S, Z, O, C from a status byte as GSWD gives it.
    void setFlags(uint8_t status) {
        // 0x90, for example, sets sign and carry and clears zero and overflow. Bits 3-0 are
        // ignored.
        cpu.sign = status & 0x80;
        cpu.zero = status & 0x40;
        cpu.overflow = status & 0x20;
        cpu.carry = status & 0x10;
    }
};

}  // namespace

// Registers, halted and interruptsEnabled are made dirty first, so that reset() has something to
// clear. R7 is the exception among the registers: it takes the start address.
TEST(CP1610, ResetAndInterruptEntry) {
    Rig rig({});
    rig.cpu.r = {1, 2, 3, 4, 5, 6, 0x2F0, 0x5123};
    rig.cpu.halted = true;
    rig.cpu.interruptsEnabled = true;
    rig.cpu.reset(0x1000);
    EXPECT_EQ(rig.cpu.r, (std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x1000}));
    EXPECT_FALSE(rig.cpu.sign || rig.cpu.zero || rig.cpu.overflow || rig.cpu.carry || rig.cpu.interruptsEnabled ||
                 rig.cpu.doubleByte || rig.cpu.halted);
    EXPECT_TRUE(rig.cpu.interruptible);

    // The reset above wiped these, so the interrupt half sets them again, with the CPU halted to
    // show that an interrupt wakes it.
    rig.cpu.r[6] = 0x2F0;
    rig.cpu.r[7] = 0x5123;
    rig.cpu.halted = true;
    rig.cpu.interruptsEnabled = true;
    // Entry stores the old program counter at R6 and then advances R6, so 0x5123 lands at 0x2F0
    // and the stack pointer ends at 0x2F1. The enable switch stays on: entry itself does not mask
    // further interrupts.
    EXPECT_EQ(rig.cpu.interrupt(0x1004), 9);
    EXPECT_EQ(rig.memory.words[0x2F0], 0x5123);
    EXPECT_EQ(rig.cpu.r[6], 0x2F1);
    EXPECT_EQ(rig.cpu.r[7], 0x1004);
    EXPECT_FALSE(rig.cpu.halted);
    EXPECT_TRUE(rig.cpu.interruptsEnabled);
}

// One instruction on R0 (R1 as the source): result, flags as a status byte, cycles,
// and whether an interrupt may follow.
TEST(CP1610, RegisterAndShiftInstructions) {
    struct Case {
        const char* what;
        uint16_t word;
        uint16_t r0, r1;
        uint8_t flagsIn;
        uint16_t result;
        uint8_t flagsOut;
        int cycles;
        bool interruptible;
    };
    // Subtraction sets C when there is no borrow: 5 - 5 gives 0x50 (Z and C), 3 - 5 gives 0xFFFE
    // with C clear. Logic operations keep O and C. SWAP and the right shifts take S from bit 7 of
    // the result, the left shifts from bit 15. Shifts by two use O as a second carry: RLC by two
    // on 0x4000 with O and C set moves C to bit 1 and O to bit 0, giving 0x0003, while old bit 14
    // goes to O and old bit 15 to C, giving 0x20.
    const Case cases[] = {
        {"INCR wraps to zero", 0x008, 0xFFFF, 0, 0x00, 0x0000, 0x40, 6, true},
        {"DECR of zero", 0x010, 0x0000, 0, 0x00, 0xFFFF, 0x80, 6, true},
        {"COMR", 0x018, 0x00FF, 0, 0x30, 0xFF00, 0xB0, 6, true},
        {"NEGR of 0 sets C and Z", 0x020, 0x0000, 0, 0x00, 0x0000, 0x50, 6, true},
        {"NEGR of 0x8000 sets O and S", 0x020, 0x8000, 0, 0x00, 0x8000, 0xA0, 6, true},
        {"NEGR of 1", 0x020, 0x0001, 0, 0x30, 0xFFFF, 0x80, 6, true},
        {"ADCR into bit 15", 0x028, 0x7FFF, 0, 0x10, 0x8000, 0xA0, 6, true},
        {"ADCR carries out", 0x028, 0xFFFF, 0, 0x10, 0x0000, 0x50, 6, true},
        {"GSWD", 0x030, 0x0000, 0, 0x90, 0x9090, 0x90, 6, true},
        {"NOP", 0x034, 0x1234, 0, 0x50, 0x1234, 0x50, 6, true},
        {"SIN", 0x036, 0x1234, 0, 0x00, 0x1234, 0x00, 6, true},
        {"RSWD", 0x038, 0x00F0, 0, 0x00, 0x00F0, 0xF0, 6, true},
        {"CLRC", 0x006, 0, 0, 0xF0, 0, 0xE0, 4, false},
        {"SETC", 0x007, 0, 0, 0x00, 0, 0x10, 4, false},
        {"TCI", 0x005, 0, 0, 0x00, 0, 0x00, 4, false},
        {"SWAP", 0x040, 0x1234, 0, 0x80, 0x3412, 0x00, 6, false},
        {"SWAP by two copies the low byte", 0x044, 0x1234, 0, 0x00, 0x3434, 0x00, 8, false},
        {"SWAP sign from bit 7", 0x040, 0x8000, 0, 0x00, 0x0080, 0x80, 6, false},
        {"SLL", 0x048, 0x4001, 0, 0x00, 0x8002, 0x80, 6, false},
        {"SLL by two", 0x04C, 0x4001, 0, 0x00, 0x0004, 0x00, 8, false},
        {"RLC through carry", 0x050, 0x8000, 0, 0x10, 0x0001, 0x10, 6, false},
        {"RLC by two through C and O", 0x054, 0x4000, 0, 0x30, 0x0003, 0x20, 8, false},
        {"SLLC", 0x058, 0x8001, 0, 0x00, 0x0002, 0x10, 6, false},
        {"SLLC by two", 0x05C, 0xC000, 0, 0x00, 0x0000, 0x70, 8, false},
        {"SLR sign from bit 7", 0x060, 0x0100, 0, 0x00, 0x0080, 0x80, 6, false},
        {"SLR by two", 0x064, 0x8000, 0, 0x00, 0x2000, 0x00, 8, false},
        {"SAR copies bit 15", 0x068, 0x8080, 0, 0x00, 0xC040, 0x00, 6, false},
        {"SAR by two", 0x06C, 0x8000, 0, 0x00, 0xE000, 0x00, 8, false},
        {"RRC", 0x070, 0x0001, 0, 0x10, 0x8000, 0x10, 6, false},
        {"RRC by two through O and C", 0x074, 0x0003, 0, 0x10, 0x4000, 0x30, 8, false},
        {"SARC", 0x078, 0x0001, 0, 0x00, 0x0000, 0x50, 6, false},
        {"SARC by two", 0x07C, 0x8003, 0, 0x00, 0xE000, 0x30, 8, false},
        {"MOVR", 0x088, 0, 0x8000, 0x00, 0x8000, 0x80, 6, true},
        {"ADDR signed overflow", 0x0C8, 0x7FFF, 0x0001, 0x10, 0x8000, 0xA0, 6, true},
        {"ADDR carry", 0x0C8, 0xFFFF, 0x0001, 0x00, 0x0000, 0x50, 6, true},
        {"SUBR of equal values", 0x108, 0x0005, 0x0005, 0x00, 0x0000, 0x50, 6, true},
        {"SUBR borrows", 0x108, 0x0003, 0x0005, 0x00, 0xFFFE, 0x80, 6, true},
        {"SUBR overflow", 0x108, 0x8000, 0x0001, 0x00, 0x7FFF, 0x30, 6, true},
        {"CMPR stores nothing", 0x148, 0x0003, 0x0005, 0x00, 0x0003, 0x80, 6, true},
        {"ANDR", 0x188, 0xF0F0, 0x8F0F, 0x30, 0x8000, 0xB0, 6, true},
        {"XORR", 0x1C8, 0xFFFF, 0xFFFF, 0x80, 0x0000, 0x40, 6, true},
    };
    // The program is one word, so R7 must end at 0x1001 whatever the cycle count. Interruptibility
    // is checked per row because shifts, SWAP and the carry instructions hold interrupts off for
    // one instruction.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({c.word});
        rig.cpu.r[0] = c.r0;
        rig.cpu.r[1] = c.r1;
        rig.setFlags(c.flagsIn);
        EXPECT_EQ(rig.cpu.step(), c.cycles);
        EXPECT_EQ(rig.cpu.r[0], c.result);
        EXPECT_EQ(rig.cpu.statusByte(), c.flagsOut);
        EXPECT_EQ(rig.cpu.interruptible, c.interruptible);
        EXPECT_EQ(rig.cpu.r[7], 0x1001);
    }
}

TEST(CP1610, MovesIntoTheStackPointerOrProgramCounterTakeACycleMore) {
    // The words move R0 into R6, R7 and R5, and the last adds R0 to R7. That one still takes 6
    // cycles, so the extra cycle belongs to the move and not to R7 as a destination.
    const std::pair<uint16_t, int> cases[] = {{0x086, 7}, {0x087, 7}, {0x085, 6}, {0x0C7, 6}};
    for (auto [word, cycles] : cases) {
        Rig rig({word});
        rig.cpu.r[0] = 0x2000;
        EXPECT_EQ(rig.cpu.step(), cycles) << std::hex << word;
    }
}

TEST(CP1610, OnlyTheLowTenBitsOfAWordDecode) {
    // 0xFC08 has its top six bits set and must behave as 0x008.
    Rig rig({static_cast<uint16_t>(0xFC00 | 0x008)});  // INCR R0 with junk above
    EXPECT_EQ(rig.cpu.step(), 6);
    EXPECT_EQ(rig.cpu.r[0], 1);
}

TEST(CP1610, BranchTargetsConditionsAndCycles) {
    struct Case {
        const char* what;
        uint16_t word, displacement;
        uint8_t flags;
        uint16_t target;
        int cycles;
    };
    // A branch counts from the address after its two words, 0x1002. Forward adds the displacement;
    // backward (bit 5) gives 0x1002 - displacement - 1, so 2 leads to 0x0FFF. Bit 3 inverts the
    // condition in bits 2-0, and bit 4 selects the external condition, which is false here in both
    // directions. A branch not taken costs 7 cycles instead of 9.
    const Case cases[] = {
        {"B forward 0 goes on", 0x200, 0, 0x00, 0x1002, 9},
        {"B forward 5", 0x200, 5, 0x00, 0x1007, 9},
        {"B backward 0 lands on its displacement", 0x220, 0, 0x00, 0x1001, 9},
        {"B backward 2", 0x220, 2, 0x00, 0x0FFF, 9},
        {"NOPP", 0x208, 5, 0x00, 0x1002, 7},
        {"BC taken", 0x201, 5, 0x10, 0x1007, 9},
        {"BNC not taken", 0x209, 5, 0x10, 0x1002, 7},
        {"BOV", 0x202, 5, 0x20, 0x1007, 9},
        {"BPL with S clear", 0x203, 5, 0x00, 0x1007, 9},
        {"BMI with S clear", 0x20B, 5, 0x00, 0x1002, 7},
        {"BEQ", 0x204, 5, 0x40, 0x1007, 9},
        {"BNEQ with Z", 0x20C, 5, 0x40, 0x1002, 7},
        {"BLT on S xor O", 0x205, 5, 0x80, 0x1007, 9},
        {"BGE on S and O", 0x20D, 5, 0xA0, 0x1007, 9},
        {"BLE on Z", 0x206, 5, 0x40, 0x1007, 9},
        {"BGT on Z", 0x20E, 5, 0x40, 0x1002, 7},
        {"BUSC on S xor C", 0x207, 5, 0x10, 0x1007, 9},
        {"BESC", 0x20F, 5, 0x90, 0x1007, 9},
        {"BEXT never branches", 0x210, 5, 0xF0, 0x1002, 7},
        {"BEXT backward never branches", 0x23F, 5, 0x00, 0x1002, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({c.word, c.displacement});
        rig.setFlags(c.flags);
        EXPECT_EQ(rig.cpu.step(), c.cycles);
        EXPECT_EQ(rig.cpu.r[7], c.target);
        EXPECT_TRUE(rig.cpu.interruptible);
    }
}

TEST(CP1610, JumpsLinkAndSwitchInterrupts) {
    struct Case {
        const char* what;
        // Bits 9-8 pick the link register: 0 is R4, 1 is R5, 2 is R6, and 3 keeps no return
        // address. Bits 1-0 switch interrupts: 1 enables, 2 disables, 0 leaves them alone.
        uint16_t w1;
        int link;  // register receiving the return address, or -1
        bool enabledBefore, enabledAfter;
    };
    // Target 0x5123: bits 15-10 = 0x14 in W1 bits 7-2, the low ten bits in W2.
    const uint16_t high = 0x14 << 2, low = 0x123;
    const Case cases[] = {
        {"JSR R4", static_cast<uint16_t>(0x000 | high), 4, false, false},
        {"JSR R5", static_cast<uint16_t>(0x100 | high), 5, true, true},
        {"JSRE R6", static_cast<uint16_t>(0x200 | high | 1), 6, false, true},
        {"J", static_cast<uint16_t>(0x300 | high), -1, true, true},
        {"JD", static_cast<uint16_t>(0x300 | high | 2), -1, true, false},
        {"J with both flag bits", static_cast<uint16_t>(0x300 | high | 3), -1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({0x004, c.w1, low});
        rig.cpu.interruptsEnabled = c.enabledBefore;
        EXPECT_EQ(rig.cpu.step(), 12);
        EXPECT_EQ(rig.cpu.r[7], 0x5123);
        // The return address is the word after the three-word jump, 0x1003. Reset left R4 to R6 at
        // 0, so a link written to the wrong register shows up too.
        for (int r = 4; r <= 6; ++r) EXPECT_EQ(rig.cpu.r[static_cast<size_t>(r)], r == c.link ? 0x1003 : 0) << r;
        EXPECT_EQ(rig.cpu.interruptsEnabled, c.enabledAfter);
        EXPECT_TRUE(rig.cpu.interruptible);
    }
}

// MVI, ADD ... through each addressing mode, with and without SDBD before them.
TEST(CP1610, MemoryOperandsPerModeWithAndWithoutDoubleByte) {
    struct Case {
        const char* what;
        std::vector<uint16_t> program;  // at 0x1000
        uint16_t pointer;               // into the register the mode names
        uint16_t result;
        uint16_t pointerAfter;
        int cycles;                     // of the operand instruction
    };
    // After SDBD the low byte of the first word read becomes the low byte of the operand, and the
    // low byte of the second its high byte. Through R4, 0xA1B2 then 0xD4C3 give 0xC3B2. R1 does
    // not advance, so it reads 0xA1B2 twice and gives 0xB2B2. R6 steps down before each read: from
    // 0x302 it reads 0x301, then 0x300, giving 0xB2C3.
    const Case cases[] = {
        {"MVI direct", {0x280, 0x0300}, 0, 0xA1B2, 0, 10},
        {"SDBD MVI direct reads one word", {0x001, 0x280, 0x0300}, 0, 0xA1B2, 0, 10},
        {"MVI@ R1", {0x288}, 0x0300, 0xA1B2, 0x0300, 8},
        {"SDBD MVI@ R1 reads one address twice", {0x001, 0x288}, 0x0300, 0xB2B2, 0x0300, 10},
        {"MVI@ R4 advances", {0x2A0}, 0x0300, 0xA1B2, 0x0301, 8},
        {"SDBD MVI@ R4 advances twice", {0x001, 0x2A0}, 0x0300, 0xC3B2, 0x0302, 10},
        {"MVI@ R6 pulls", {0x2B0}, 0x0302, 0xD4C3, 0x0301, 11},
        {"SDBD MVI@ R6 pulls two bytes", {0x001, 0x2B0}, 0x0302, 0xB2C3, 0x0300, 13},
        {"MVII", {0x2B8, 0x1234}, 0, 0x1234, 0, 8},
        {"SDBD MVII", {0x001, 0x2B8, 0x5634, 0x7712}, 0, 0x1234, 0, 10},
    };
    // Runs parallel to cases by index, so a new row needs an entry here as well. 0 means that the
    // mode uses no pointer register.
    const int pointerRegister[] = {0, 0, 1, 1, 4, 4, 6, 6, 0, 0};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.program);
        rig.memory.words[0x300] = 0xA1B2;
        rig.memory.words[0x301] = 0xD4C3;
        const int p = pointerRegister[n++];
        if (p) rig.cpu.r[static_cast<size_t>(p)] = c.pointer;
        // The prefix is an instruction of its own with its own 4 cycles. It is not interruptible,
        // which keeps a handler from running between it and the operand it changes.
        if (c.program[0] == 0x001) {
            EXPECT_EQ(rig.cpu.step(), 4);
            EXPECT_TRUE(rig.cpu.doubleByte);
            EXPECT_FALSE(rig.cpu.interruptible);
        }
        EXPECT_EQ(rig.cpu.step(), c.cycles);
        EXPECT_EQ(rig.cpu.r[0], c.result);
        if (p) {
            EXPECT_EQ(rig.cpu.r[static_cast<size_t>(p)], c.pointerAfter);
        }
        EXPECT_FALSE(rig.cpu.doubleByte);
        // R7 past the whole program shows that the right number of immediate or address words was
        // consumed.
        EXPECT_EQ(rig.cpu.r[7], 0x1000 + c.program.size());
        EXPECT_TRUE(rig.cpu.interruptible);
    }
}

TEST(CP1610, MemoryArithmeticSetsFlags) {
    struct Case {
        const char* what;
        uint16_t word;  // operation with an immediate operand into R0
        uint16_t r0, operand, result;
        uint8_t flags;
    };
    // CMPI subtracts 5 from 3 for its flags, 0x80, but leaves 3 in R0.
    const Case cases[] = {
        {"ADDI overflow", 0x2F8, 0x7FFF, 1, 0x8000, 0xA0},
        {"SUBI equal", 0x338, 7, 7, 0, 0x50},
        {"CMPI keeps R0", 0x378, 3, 5, 3, 0x80},
        {"ANDI", 0x3B8, 0x8F00, 0xF000, 0x8000, 0x80},
        {"XORI", 0x3F8, 0x00FF, 0x00FF, 0, 0x40},
        {"MVII changes no flag", 0x2B8, 0, 0, 0, 0xF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({c.word, c.operand});
        rig.cpu.r[0] = c.r0;
        // MVII starts with the four flags set, so that clearing one would be seen; the other rows
        // start clear, so the flags they end with were set by the operation.
        rig.setFlags(c.word == 0x2B8 ? 0xF0 : 0x00);
        EXPECT_EQ(rig.cpu.step(), 8);
        EXPECT_EQ(rig.cpu.r[0], c.result);
        EXPECT_EQ(rig.cpu.statusByte(), c.flags);
    }
}

TEST(CP1610, StoresAdvanceTheirPointerAndBlockInterrupts) {
    struct Case {
        const char* what;
        std::vector<uint16_t> program;
        int pointer;  // register of the mode, 0 for direct
        uint16_t address;
        uint16_t pointerAfter;
        int cycles;
    };
    // Stores use the pointer first and advance it afterwards. A push through R6 therefore writes
    // 0x305 and leaves 0x306, the mirror of a pull, which steps down before it reads.
    const Case cases[] = {
        {"MVO direct", {0x240, 0x0305}, 0, 0x0305, 0, 11},
        {"MVO@ R2 stays", {0x250}, 2, 0x0305, 0x0305, 9},
        {"MVO@ R5 advances", {0x268}, 5, 0x0305, 0x0306, 9},
        {"PSHR", {0x270}, 6, 0x0305, 0x0306, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.program);
        rig.cpu.r[0] = 0xBEEF;
        if (c.pointer) rig.cpu.r[static_cast<size_t>(c.pointer)] = c.address;
        EXPECT_EQ(rig.cpu.step(), c.cycles);
        EXPECT_EQ(rig.memory.words[c.address], 0xBEEF);
        if (c.pointer) {
            EXPECT_EQ(rig.cpu.r[static_cast<size_t>(c.pointer)], c.pointerAfter);
        }
        EXPECT_FALSE(rig.cpu.interruptible);
    }
    Rig rig({0x247, 0x0310});  // MVO R7 writes the program counter past the address word
    rig.cpu.step();
    EXPECT_EQ(rig.memory.words[0x310], 0x1002);
}

TEST(CP1610, DoubleBytePrefixLastsOneInstruction) {
    // INCR has no operand to widen but still uses up the prefix. If the prefix survived, MVII
    // would take 10 cycles and build 0x0034 from 0x1234 and the zero word after it.
    Rig rig({0x001, 0x008, 0x2B8, 0x1234});  // SDBD, INCR R0, MVII
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.step(), 6);
    EXPECT_FALSE(rig.cpu.doubleByte);
    EXPECT_EQ(rig.cpu.step(), 8);
    EXPECT_EQ(rig.cpu.r[0], 0x1234);

    // The second SDBD counts as the one instruction that the first applies to, so the pair cancels
    // out.
    Rig twice({0x001, 0x001});  // SDBD after SDBD leaves it clear
    twice.cpu.step();
    twice.cpu.step();
    EXPECT_FALSE(twice.cpu.doubleByte);
}

// A halted CPU must still report time, or a loop that runs it by cycles would not advance. It
// stays interruptible, because an interrupt is what ends the halt.
TEST(CP1610, HaltIdlesInFourCycleTicks) {
    Rig rig({0x000});
    EXPECT_EQ(rig.cpu.step(), 4);
    EXPECT_TRUE(rig.cpu.halted);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.cpu.step(), 4);
        EXPECT_EQ(rig.cpu.r[7], 0x1001);
        EXPECT_TRUE(rig.cpu.interruptible);
    }
    rig.cpu.r[6] = 0x2F0;
    rig.cpu.interrupt(0x1004);
    EXPECT_FALSE(rig.cpu.halted);
    // The saved address is the word after the halt, so a return from the handler goes on with the
    // program instead of halting again.
    EXPECT_EQ(rig.memory.words[0x2F0], 0x1001);
}

TEST(CP1610, InterruptSwitchesAreNotInterruptible) {
    const std::pair<uint16_t, bool> cases[] = {{0x002, true}, {0x003, false}};
    for (auto [word, enabled] : cases) {
        Rig rig({word});
        // Starting from the opposite setting makes an instruction that does nothing fail.
        rig.cpu.interruptsEnabled = !enabled;
        EXPECT_EQ(rig.cpu.step(), 4);
        EXPECT_EQ(rig.cpu.interruptsEnabled, enabled);
        EXPECT_FALSE(rig.cpu.interruptible);
    }
}
