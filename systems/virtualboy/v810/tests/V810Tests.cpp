// The V810 on programs built with the test encoder, run in a whole machine.
#include "systems/virtualboy/VirtualBoyMachine.hpp"
#include "systems/virtualboy/v810/tests/V810Encoder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>

using namespace vantile;
using namespace vantile::vb;
using vantile::vb::testing::V810Encoder;
namespace tc = vantile::vb::testing;

namespace {

constexpr uint32_t Z = V810::Z, S = V810::S, OV = V810::OV, CY = V810::CY;

// Owns a whole machine built from the finished image. The first instruction it runs is the JR of
// the reset entry, so a test that counts steps has one more than its program, and registers may be
// set from outside before running.
struct Rig {
    std::unique_ptr<VirtualBoyMachine> m;
    explicit Rig(V810Encoder& e) : m(std::make_unique<VirtualBoyMachine>(e.finish())) {}
    V810& cpu() { return m->cpu; }
    // Runs one instruction (or one interrupt entry and its first instruction); its cycles.
    int64_t step() {
        const int64_t before = m->cpu.cycles;
        // A target one cycle ahead is reached by the first instruction, whatever it costs; the
        // distance run past the old count is that cost.
        m->cpu.run(before + 1);
        return m->cpu.cycles - before;
    }
    // Spends the budget whether or not HALT is reached, since a halted processor lets the
    // remaining cycles pass. It reports nothing, so the tests judge by the state left behind.
    void runToHalt(int64_t budget = 2000000) { m->cpu.run(m->cpu.cycles + budget); }
};

// Bit patterns rather than values are compared, so -0.0 and 0.0 count as different results.
uint32_t f(float x) { return std::bit_cast<uint32_t>(x); }

TEST(V810Encoder, MatchesHandDecodedWords) {
    V810Encoder e;
    e.mov(1, 2);            // 000000 00010 00001
    e.addi5(-1, 5);         // 010001 00101 11111
    e.III(tc::T, 0);        // 100 0101 000000000
    e.movhi(0x0500, 0, 10); // 101111 01010 00000, 0x0500
    e.VII(0x04, 7, 8);      // 111110 01000 00111, 000100 << 10
    const auto& im = e.image;
    // Reads the i-th halfword, low byte first. MOVHI takes two of them, so its immediate is h(4)
    // and the last instruction starts at h(5).
    auto h = [&](int i) { return static_cast<uint16_t>(im[2 * i] | im[2 * i + 1] << 8); };
    EXPECT_EQ(h(0), 0x0041);
    EXPECT_EQ(h(1), 0x44BF);
    EXPECT_EQ(h(2), 0x8A00);
    // 0x2F << 10 is 0xBC00, and register 10 in bits 5-9 adds 0x140.
    EXPECT_EQ(h(3), 0xBD40);
    EXPECT_EQ(h(4), 0x0500);
    EXPECT_EQ(h(5), 0xF907);
    EXPECT_EQ(h(6), 0x1000);
    // Reset entry at the image's end: JR back to offset 0 (-0xFFF0).
    EXPECT_EQ(im[0xFFF1] >> 2, 0x2A);
}

// The operands go into r5 and r6, and emit adds the instruction under test. The field r30 is that
// register's expected value, which matters where a high word or a remainder is left there.
struct AluCase {
    const char* name;
    uint32_t r2, r1;
    std::function<void(V810Encoder&)> emit;
    uint32_t result, flags;  // r5, and Z S OV CY
    uint32_t r30 = 0;
};

TEST(V810Instructions, ArithmeticLogicAndShiftsSetResultAndFlags) {
    // Some expectations need working out. The immediate 0x10 is -16 in five bits, so 20 becomes 4
    // with a carry. 0x10000 times itself is 2^32, which leaves 0 in r5, 1 in r30 and OV set. In
    // the mpyhw case 0x00010000 counts as -65536, a 17-bit signed value, so 3 times it is -196608.
    const AluCase cases[] = {
        {"add overflow", 0x7FFFFFFF, 1, [](V810Encoder& e) { e.add(6, 5); }, 0x80000000, S | OV},
        {"add carry zero", 0xFFFFFFFF, 1, [](V810Encoder& e) { e.add(6, 5); }, 0, Z | CY},
        {"sub borrow", 0, 1, [](V810Encoder& e) { e.sub(6, 5); }, 0xFFFFFFFF, S | CY},
        {"sub overflow", 0x80000000, 1, [](V810Encoder& e) { e.sub(6, 5); }, 0x7FFFFFFF, OV},
        {"cmp equal keeps r2", 7, 7, [](V810Encoder& e) { e.cmp(6, 5); }, 7, Z},
        {"mov imm5 -1", 0, 0, [](V810Encoder& e) { e.movi(0x1F, 5); }, 0xFFFFFFFF, 0},
        {"add imm5 0x10 subtracts 16", 20, 0, [](V810Encoder& e) { e.addi5(0x10, 5); }, 4, CY},
        {"addi", 1, 0, [](V810Encoder& e) { e.addi(-2, 5, 5); }, 0xFFFFFFFF, S},
        {"movea", 0, 0, [](V810Encoder& e) { e.movea(-1, 0, 5); }, 0xFFFFFFFF, 0},
        {"movhi", 0, 0x1234, [](V810Encoder& e) { e.movhi(0x8000, 6, 5); }, 0x80001234, 0},
        {"shl by 32 is by 0", 0x80000001, 32, [](V810Encoder& e) { e.I(0x04, 6, 5); }, 0x80000001, S},
        {"shl carry", 0x80000001, 1, [](V810Encoder& e) { e.I(0x04, 6, 5); }, 2, CY},
        {"shr imm", 0x80000003, 0, [](V810Encoder& e) { e.II(0x15, 2, 5); }, 0x20000000, CY},
        {"sar imm", 0x80000000, 0, [](V810Encoder& e) { e.II(0x17, 31, 5); }, 0xFFFFFFFF, S},
        {"or", 0xF0, 0x0F, [](V810Encoder& e) { e.I(0x0C, 6, 5); }, 0xFF, 0},
        {"and zero", 0xF0, 0x0F, [](V810Encoder& e) { e.I(0x0D, 6, 5); }, 0, Z},
        {"xor", 0xFF, 0x0F, [](V810Encoder& e) { e.I(0x0E, 6, 5); }, 0xF0, 0},
        {"not", 0, 0, [](V810Encoder& e) { e.I(0x0F, 6, 5); }, 0xFFFFFFFF, S},
        {"ori zero-extends", 0, 0, [](V810Encoder& e) { e.ori(0x8000, 5, 5); }, 0x8000, 0},
        {"andi clears sign", 0xFFFFFFFF, 0, [](V810Encoder& e) { e.andi(0xFFFF, 5, 5); }, 0xFFFF, 0},
        {"mul overflow", 0x10000, 0x10000, [](V810Encoder& e) { e.I(0x08, 6, 5); }, 0, Z | OV, 1},
        {"mul negative", 0xFFFFFFFE, 3, [](V810Encoder& e) { e.I(0x08, 6, 5); }, 0xFFFFFFFA, S, 0xFFFFFFFF},
        {"mulu high word", 0xFFFFFFFF, 2, [](V810Encoder& e) { e.I(0x0A, 6, 5); }, 0xFFFFFFFE, S | OV, 1},
        {"div overflow case", 0x80000000, 0xFFFFFFFF, [](V810Encoder& e) { e.I(0x09, 6, 5); }, 0x80000000, S | OV, 0},
        {"div truncates toward zero", static_cast<uint32_t>(-7), 2, [](V810Encoder& e) { e.I(0x09, 6, 5); },
         static_cast<uint32_t>(-3), S, static_cast<uint32_t>(-1)},
        {"divu below divisor", 5, 7, [](V810Encoder& e) { e.I(0x0B, 6, 5); }, 0, Z, 5},
        {"setf lt after cmp", 1, 2, [](V810Encoder& e) { e.cmp(6, 5); e.setf(tc::LT, 5); }, 1, S | CY},
        {"mpyhw", 3, 0x00010000, [](V810Encoder& e) { e.VII(0x0C, 6, 5); }, static_cast<uint32_t>(-196608), 0},
        {"xb", 0x12345678, 0, [](V810Encoder& e) { e.VII(0x08, 0, 5); }, 0x12347856, 0},
        {"xh", 0x12345678, 0, [](V810Encoder& e) { e.VII(0x09, 0, 5); }, 0x56781234, 0},
        {"rev", 0, 1, [](V810Encoder& e) { e.VII(0x0A, 6, 5); }, 0x80000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V810Encoder e;
        e.li(c.r2, 5);
        e.li(c.r1, 6);
        // r30 starts at zero so that cases which leave it alone can expect zero.
        e.movi(0, 30);
        e.ldsr(0, 5);  // PSW = 0
        c.emit(e);
        e.halt();
        Rig rig(e);
        rig.runToHalt();
        EXPECT_EQ(rig.cpu().r[5], c.result);
        // Only the four arithmetic flags are compared. PSW was cleared just before the
        // instruction, so an expected 0 for MOV or MOVEA means that it left the flags alone.
        EXPECT_EQ(rig.cpu().psw & 0xF, c.flags);
        EXPECT_EQ(rig.cpu().r[30], c.r30);
    }
}

// -2^31 divided by -1 is 2^31, which does not fit in a signed word: the quotient stays 0x80000000
// and OV is set, at the normal cost of a division.
TEST(V810Instructions, CyclesOfDivisionAndTheOverflowCase) {
    V810Encoder e;
    e.li(0x80000000, 5);
    e.movi(-1, 6);
    e.I(0x09, 6, 5);
    e.halt();
    Rig rig(e);
    for (int i = 0; i < 4; ++i) rig.step();  // JR, MOVHI, MOVEA, MOV
    EXPECT_EQ(rig.step(), 38 + 2);            // plus the ROM fetch of its halfword
    EXPECT_EQ(rig.cpu().r[5], 0x80000000u);
    EXPECT_TRUE(rig.cpu().psw & OV);
}

TEST(V810Exceptions, DivisionByZeroAndIllegalOpcodeRepeatTheInstruction) {
    // The handler is the address the processor must enter and the code is what it leaves in ECR.
    // Trap 17 shows that they can differ: traps 16 to 31 share the entry 0xFFFFFFB0, while the
    // code is 0xFFA0 + 17 = 0xFFB1.
    struct Case {
        const char* name;
        std::function<void(V810Encoder&)> emit;
        uint32_t handler, code;
    } cases[] = {
        {"div by zero", [](V810Encoder& e) { e.I(0x09, 6, 5); }, 0xFFFFFF80, 0xFF80},
        {"divu by zero", [](V810Encoder& e) { e.I(0x0B, 6, 5); }, 0xFFFFFF80, 0xFF80},
        {"op 0x1b", [](V810Encoder& e) { e.half(0x1Bu << 10); }, 0xFFFFFF90, 0xFF90},
        {"op 0x32", [](V810Encoder& e) { e.half(0x32u << 10); }, 0xFFFFFF90, 0xFF90},
        {"bit string 5", [](V810Encoder& e) { e.bitString(5); }, 0xFFFFFF90, 0xFF90},
        {"format VII 0x10", [](V810Encoder& e) { e.VII(0x10, 0, 0); }, 0xFFFFFF90, 0xFF90},
        {"trap 17", [](V810Encoder& e) { e.trap(17); }, 0xFFFFFFB0, 0xFFB1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V810Encoder e;
        // r5 is the dividend and r6 the zero divisor. The 9 must survive, which shows that a
        // faulting division writes no result.
        e.movi(9, 5);
        e.movi(0, 6);
        e.ldsr(0, 5);  // PSW = 0: exceptions are handled normally
        // The addresses on both sides of the instruction are taken while encoding, because which
        // of them is saved depends on the kind of exception.
        const uint32_t faulting = e.address();
        c.emit(e);
        const uint32_t next = e.address();
        // The image is mapped at 0xFFFF0000, so the low sixteen bits of a handler address are its
        // image offset.
        e.org(c.handler & 0xFFFF);
        e.halt();
        Rig rig(e);
        rig.runToHalt();
        // The program counter stands past the handler's HALT, one halfword long. Halting in the
        // main program instead would leave another address here.
        EXPECT_EQ(rig.cpu().pc, c.handler + 2);
        EXPECT_EQ(rig.cpu().ecr & 0xFFFF, c.code);
        // A trap resumes after itself, so it saves the next address; the other cases save their
        // own and would run again on return.
        EXPECT_EQ(rig.cpu().eipc, c.code == 0xFFB1 ? next : faulting);
        EXPECT_EQ(rig.cpu().r[5], 9u);
        EXPECT_TRUE(rig.cpu().psw & V810::EP);
        EXPECT_TRUE(rig.cpu().psw & V810::ID);
    }
}

TEST(V810Exceptions, FaultInAHandlerIsDuplexedAndAThirdIsFatal) {
    V810Encoder e;
    e.ldsr(0, 5);
    e.trap(0);  // -> 0xFFFFFFA0
    e.org(0xFFA0);
    e.half(0x1Bu << 10);  // illegal while EP: duplexed, to 0xFFFFFFD0
    e.org(0xFFD0);
    e.half(0x1Bu << 10);  // illegal while NP: fatal
    Rig rig(e);
    rig.runToHalt(10000);
    const V810& c = rig.cpu();
    EXPECT_TRUE(c.stopped);
    // The low half still holds the code of the trap, 0xFFA0; the duplexed exception puts its own
    // code, 0xFF90, in the high half.
    EXPECT_EQ(c.ecr, 0xFF90FFA0u);
    // The saved address is that of the illegal instruction in the trap handler, not that of the
    // trap.
    EXPECT_EQ(c.fepc, 0xFFFFFFA0u);
    const auto& v = rig.m->vip.vram;
    // The fatal exception leaves three words at address 0: the code with its upper half all ones,
    // the PSW and the program counter. Video memory is an array of halfwords, so each word spans
    // two entries, low half first.
    EXPECT_EQ(v[0], 0xFF90);
    EXPECT_EQ(v[1], 0xFFFF);
    EXPECT_EQ(v[2] | v[3] << 16, c.psw);
    EXPECT_EQ(static_cast<uint32_t>(v[4] | v[5] << 16), 0xFFFFFFD0u);
    // A stopped processor spends whole slices.
    const int64_t before = c.cycles;
    rig.cpu().run(before + 5000);
    EXPECT_EQ(c.cycles, before + 5000);
}

// The call must return to the instruction after JAL, pass the branch that is not taken and then
// jump over the subroutine. r7 counts the subroutine's runs, so falling into it a second time
// would show as a value other than 1.
TEST(V810Instructions, BranchesJumpsAndLinks) {
    V810Encoder e;
    e.ldsr(0, 5);
    e.movi(0, 7);
    e.jal("sub");
    const uint32_t after = e.address();
    e.III(tc::F, 0);  // never taken
    e.b(tc::T, "end");
    e.label("sub");
    e.addi5(1, 7);
    e.jmp(31);
    e.label("end");
    e.halt();
    Rig rig(e);
    rig.runToHalt();
    EXPECT_EQ(rig.cpu().r[31], after);
    EXPECT_EQ(rig.cpu().r[7], 1u);

    // Displacement 0x1FE: two bytes back; an odd displacement loses bit 0.
    V810Encoder back;
    back.movi(0, 0);
    // 0x1FE is -2 in nine signed bits, so the branch at offset 2 goes back to offset 0. The three
    // steps are the reset JR, the MOV and this branch.
    back.III(tc::T, 0x1FE);
    Rig r2(back);
    r2.step();
    r2.step();
    r2.step();
    EXPECT_EQ(r2.cpu().pc, 0xFFFF0000u);
    V810Encoder odd;
    // 5 without its bit 0 is 4, hence the address 0xFFFF0004.
    odd.III(tc::T, 5);
    Rig r3(odd);
    r3.step();
    r3.step();
    EXPECT_EQ(r3.cpu().pc, 0xFFFF0004u);
}

TEST(V810Memory, LoadsAndStoresOfEveryWidthInEachRegion) {
    V810Encoder e;
    e.li(0x05000000, 10);  // work RAM
    e.li(0x06000000, 11);  // save RAM
    e.li(0x07000000, 12);  // ROM
    e.li(0x00000000, 13);  // VIP
    e.li(0x8765ABCD, 5);
    // Stored low byte first as CD AB 65 87, so offset 0x11 holds 0xAB and the halfword at 0x12 is
    // 0x8765. Both have their top bit set, which makes sign extension visible.
    e.stw(5, 0x10, 10);
    e.ldb(0x11, 10, 20);   // 0xFFFFFFAB
    e.ldh(0x12, 10, 21);   // 0xFFFF8765
    e.mem(0x38, 0x11, 10, 22);  // IN.B zero-extends: 0xAB
    e.sth(5, 0x20, 11);
    e.ldw(0x20, 11, 23);   // 0x0000ABCD (upper half never written)
    e.stw(5, 0x100, 13);
    e.ldb(0x103, 13, 24);  // VIP high byte of the odd halfword: 0xFFFFFF87
    e.stw(5, 0x0, 12);     // ROM ignores writes
    e.ldw(0x0, 12, 25);
    e.li(0x03000000, 14);
    e.ldw(0, 14, 26);      // nothing there: 0
    e.halt();
    Rig rig(e);
    // Taken before the run, so the load after the attempted store is compared with the untouched
    // cartridge. The last byte is widened to unsigned first because shifting it by 24 could reach
    // the sign bit of an int.
    const uint32_t romWord = rig.m->rom[0] | rig.m->rom[1] << 8 | rig.m->rom[2] << 16 | static_cast<uint32_t>(rig.m->rom[3]) << 24;
    rig.runToHalt();
    const auto& r = rig.cpu().r;
    EXPECT_EQ(r[20], 0xFFFFFFABu);
    EXPECT_EQ(r[21], 0xFFFF8765u);
    EXPECT_EQ(r[22], 0xABu);
    EXPECT_EQ(r[23], 0x0000ABCDu);
    EXPECT_EQ(r[24], 0xFFFFFF87u);
    EXPECT_EQ(r[25], romWord);
    EXPECT_EQ(r[26], 0u);
    EXPECT_TRUE(rig.m->sramUsed);
    // Byte address 0x100 is halfword 0x80 of video memory.
    EXPECT_EQ(rig.m->vip.vram[0x80], 0xABCD);
}

TEST(V810Memory, DataAccessCostsFollowThePreviousAccessAndWaitControl) {
    // Code runs from work RAM so fetches cost nothing but the second halfword's 2.
    V810Encoder e;
    e.li(0x05000000, 10);
    e.ldw(0, 10, 1);
    e.ldw(4, 10, 2);
    e.stw(1, 8, 10);
    e.stw(1, 12, 10);
    // These two instructions separate the stores from the next load, which therefore costs the
    // full 5 again, as the first load did.
    e.li(0x07000000, 11);
    e.ldw(0, 11, 3);  // ROM, wcr 0: +4
    e.halt();
    Rig rig(e);
    for (int i = 0; i < 3; ++i) rig.step();  // JR and LI
    // ROM fetch of a 32-bit instruction: first halfword 2, second 4.
    EXPECT_EQ(rig.step(), 6 + 5);
    // A load straight after a load costs 4 instead of 5. The 6 in each sum is the ROM fetch of the
    // two halfwords.
    EXPECT_EQ(rig.step(), 6 + 4);
    EXPECT_EQ(rig.step(), 6 + 3);
    // The second store in a row costs one cycle more than the first.
    EXPECT_EQ(rig.step(), 6 + 4);
    rig.step();
    rig.step();
    // The fetch takes 6, the load 5, and ROM at wait control 0 adds 4.
    EXPECT_EQ(rig.step(), 6 + 5 + 4);
}

TEST(V810Memory, CompareAndExchange) {
    V810Encoder e;
    e.li(0x05000000, 10);
    e.movi(7, 1);
    e.stw(1, 0, 10);
    // r30 holds the value to store on a match, while r5 and later r6 hold the value compared with
    // memory.
    e.movi(9, 30);
    e.movi(7, 5);
    e.caxi(0, 10, 5);  // equal: stores r30, Z
    // Captures Z now, before the second exchange sets the flags anew.
    e.setf(tc::E, 20);
    e.movi(3, 6);
    e.caxi(0, 10, 6);  // differs: writes the old word back, r6 = 9
    e.halt();
    Rig rig(e);
    rig.runToHalt();
    EXPECT_EQ(rig.cpu().r[20], 1u);
    // The register receives the old word in both cases. Here that equals what it held; in r6 the 3
    // is replaced by 9.
    EXPECT_EQ(rig.cpu().r[5], 7u);
    EXPECT_EQ(rig.cpu().r[6], 9u);
    EXPECT_EQ(rig.m->wram[0], 9);
}

TEST(V810SystemRegisters, ReadBackRules) {
    V810Encoder e;
    e.li(0xFFFFFFFE, 5);
    // Register 31 gives back the absolute value of what was written: 0xFFFFFFFE is -2 and reads as
    // 2.
    e.ldsr(5, 31);
    e.stsr(31, 20);
    e.stsr(6, 21);
    e.stsr(7, 22);
    e.li(0xFFFFFFFF, 5);
    // Writing all ones to the PSW shows which bits exist: bits 10, 11 and 20 to 31 read back as
    // zero.
    e.ldsr(5, 5);
    e.stsr(5, 23);
    e.stsr(30, 24);
    e.halt();
    Rig rig(e);
    rig.runToHalt();
    EXPECT_EQ(rig.cpu().r[20], 2u);
    EXPECT_EQ(rig.cpu().r[21], 0x5346u);
    EXPECT_EQ(rig.cpu().r[22], 0xE0u);
    EXPECT_EQ(rig.cpu().r[23], 0x000FF3FFu);
    EXPECT_EQ(rig.cpu().r[24], 4u);
}

TEST(V810Cache, LoopMissesOnlyOnItsFirstPassUntilCleared) {
    V810Encoder e;
    e.movi(2, 5);
    e.ldsr(5, 24);  // cache on
    e.movi(3, 6);     // at 4: loads the cache word 4-7
    e.addi5(-1, 6);   // at 6
    // From offset 8 back to the ADD at 6. The loop thus spans two cache words, 4-7 and 8-11, and
    // only the second is still missing on the first pass.
    e.III(tc::NE, -2);
    e.halt();
    Rig rig(e);
    // Measure the two passes of ADD+BNE.
    for (int i = 0; i < 4; ++i) rig.step();  // JR, MOV, LDSR, MOV
    const int64_t firstAdd = rig.step(), firstBranch = rig.step();
    const int64_t secondAdd = rig.step(), secondBranch = rig.step();
    EXPECT_EQ(firstAdd, 1);          // same cache word as the MOV before it
    EXPECT_EQ(firstBranch, 3 + 8);   // ROM miss, wait control 0
    EXPECT_EQ(secondAdd, 1);
    EXPECT_EQ(secondBranch, 3);

    // Clearing all 128 lines makes the next pass miss again.
    V810& c = rig.cpu();
    c.loadSystemRegister(24, 0 << 20 | 128 << 8 | 1 | 2);
    // Goes straight back to the ADD, whose word was loaded before the clear; one cycle for the
    // instruction and 8 for the miss follow.
    c.pc = 0xFFFF0006;
    c.r[6] = 5;
    EXPECT_EQ(rig.step(), 1 + 8);
}

TEST(V810Interrupts, AcceptedByLevelAgainstTheMaskAndWakeHalt) {
    V810Encoder e;
    e.ldsr(0, 5);  // PSW 0: I = 0, interrupts enabled
    e.halt();
    e.movi(1, 20);
    e.halt();
    // Each level's entry lies 16 bytes above the one before: 0xFE00 + 4 * 16.
    e.org(0xFE40);  // level 4
    e.movi(4, 21);
    e.reti();
    Rig rig(e);
    V810& c = rig.cpu();
    rig.runToHalt(1000);
    EXPECT_TRUE(c.halted);
    // Halted with nothing acceptable: the whole slice passes.
    const int64_t t = c.cycles + 777;
    c.run(t);
    EXPECT_EQ(c.cycles, t);
    c.irqLevel = 4;
    c.run(c.cycles + 1);  // entry and the handler's first instruction
    EXPECT_FALSE(c.halted);
    // The saved address is the one after HALT, so returning continues the program instead of
    // halting again.
    EXPECT_EQ(c.eipc, 0xFFFF0004u);
    // Accepting level 4 raises the mask to 5, which shuts out another interrupt of the same level
    // while the handler runs.
    EXPECT_EQ((c.psw >> 16) & 15, 5u);
    EXPECT_EQ(c.ecr & 0xFFFF, 0xFE40u);
    // The level stays offered until the test lowers it. Left at 4, it would be accepted again once
    // RETI restored the old mask.
    c.irqLevel = -1;
    rig.runToHalt(1000);
    EXPECT_EQ(c.r[20], 1u);
    EXPECT_EQ(c.r[21], 4u);

    // Level 3 under I = 4 waits; level 15 sets I to 15.
    c.psw = 4u << 16;
    // Woken by hand, since the point is whether the mask alone holds back level 3.
    c.halted = false;
    c.irqLevel = 3;
    c.pc = 0xFFFF0006;
    c.run(c.cycles + 1);
    // Still the code of the earlier interrupt: nothing new was entered.
    EXPECT_EQ(c.ecr & 0xFFFF, 0xFE40u);
    c.irqLevel = 15;
    c.run(c.cycles + 1);
    // The mask is four bits wide, so level 15 stays at 15 where level + 1 would be 16.
    EXPECT_EQ((c.psw >> 16) & 15, 15u);
}

// Stops with the bit-string instruction next to run, so a test can fill in its registers and
// memory from outside. The machine is built in the constructor's body because the Rig takes the
// finished image, which needs the code first. Moves use it as well as searches.
struct SearchRig {
    V810Encoder e;
    std::unique_ptr<Rig> rig;
    explicit SearchRig(uint32_t sub) {
        e.bitString(sub);
        e.halt();
        rig = std::make_unique<Rig>(e);
        rig->step();  // JR
    }
};

TEST(V810BitStrings, SearchesFindOrExhaust) {
    {
        SearchRig s(0);  // SCH0BSU over 0xFFFFFFF0 finds bit 0 at once
        auto& c = s.rig->cpu();
        // Low byte first, these four bytes make the word 0xFFFFFFF0.
        s.rig->m->wram[0x100] = 0xF0;
        std::fill_n(&s.rig->m->wram[0x101], 3, 0xFF);
        c.r[27] = 0;
        c.r[28] = 32;
        c.r[29] = 100;
        c.r[30] = 0x05000100;
        s.rig->runToHalt(10000);
        EXPECT_FALSE(c.psw & Z);
        // No bit was passed over before the match, so the remaining length and the count of
        // skipped bits are unchanged.
        EXPECT_EQ(c.r[28], 32u);
        EXPECT_EQ(c.r[29], 100u);
        // An upward search leaves its position one bit before the match. The match is bit 0, so
        // that is bit 31 of the preceding word, at 0x050000FC.
        EXPECT_EQ(c.r[27], 31u);
        EXPECT_EQ(c.r[30], 0x050000FCu);
    }
    {
        SearchRig s(2);  // SCH1BSU, 3 bits of a zero word
        auto& c = s.rig->cpu();
        c.r[27] = 4;
        c.r[28] = 3;
        c.r[29] = 10;
        c.r[30] = 0x05000200;
        s.rig->runToHalt(10000);
        // Z tells an exhausted search from a find. The three bits are used up: the count goes from
        // 10 to 13 and the bit offset from 4 to 7.
        EXPECT_TRUE(c.psw & Z);
        EXPECT_EQ(c.r[28], 0u);
        EXPECT_EQ(c.r[29], 13u);
        EXPECT_EQ(c.r[27], 7u);
    }
}

TEST(V810BitStrings, MovesAcrossWordsAndThroughTheSameWord) {
    {
        SearchRig s(11);  // MOVBSU, length 0: only masks
        auto& c = s.rig->cpu();
        // Even a move of no bits tidies its registers: bit offsets keep five bits, so 0x41 becomes
        // 1 and 0x23 becomes 3, and addresses lose their low two bits.
        c.r[26] = 0x41;
        c.r[27] = 0x23;
        c.r[28] = 0;
        c.r[29] = 0x05000003;
        c.r[30] = 0x05000107;
        EXPECT_EQ(s.rig->step(), 14 + 2);  // plus the ROM fetch
        EXPECT_EQ(c.r[26], 1u);
        EXPECT_EQ(c.r[27], 3u);
        EXPECT_EQ(c.r[29], 0x05000000u);
        EXPECT_EQ(c.r[30], 0x05000104u);
    }
    {
        SearchRig s(11);  // MOVBSU of 40 bits
        auto& c = s.rig->cpu();
        auto& w = s.rig->m->wram;
        for (int i = 0; i < 8; ++i) w[0x100 + i] = static_cast<uint8_t>(0x11 * (i + 1));
        c.r[26] = 0;
        c.r[27] = 0;
        // One whole word and 8 bits more: both addresses advance by 4 and both bit offsets end at
        // 8.
        c.r[28] = 40;
        c.r[29] = 0x05000200;
        c.r[30] = 0x05000100;
        s.rig->runToHalt(100000);
        EXPECT_EQ(c.r[28], 0u);
        EXPECT_EQ(c.r[26], 8u);
        EXPECT_EQ(c.r[27], 8u);
        EXPECT_EQ(c.r[29], 0x05000204u);
        EXPECT_EQ(c.r[30], 0x05000104u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(w[0x200 + i], w[0x100 + i]) << i;
        // The byte after the 40 bits must stay zero; the source holds 0x66 there, so copying whole
        // words would show.
        EXPECT_EQ(w[0x205], 0);
    }
    {
        SearchRig s(8);  // ORBSU within one word: the updated bits feed the source
        auto& c = s.rig->cpu();
        s.rig->m->wram[0x100] = 0x01;
        // The destination starts one bit above the source. Bit 0 sets bit 1, which is then read as
        // the next source bit, and so on up to bit 4, giving 0x1F. Reading the source just once
        // would give 0x03.
        c.r[26] = 1;
        c.r[27] = 0;
        c.r[28] = 4;
        c.r[29] = c.r[30] = 0x05000100;
        s.rig->runToHalt(10000);
        EXPECT_EQ(s.rig->m->wram[0x100], 0x1F);
    }
}

TEST(V810BitStrings, AnInterruptSuspendsAMoveThatResumesAfterReti) {
    V810Encoder e;
    e.ldsr(0, 5);
    e.bitString(11);
    e.halt();
    e.org(0xFE10);
    // Counts the handler's entries, so the test can tell that the interrupt was taken exactly
    // once.
    e.addi5(1, 20);
    e.reti();
    Rig rig(e);
    V810& c = rig.cpu();
    auto& w = rig.m->wram;
    // These 64 values are all different and none is zero, so a byte that was skipped or copied to
    // the wrong place is noticed.
    for (int i = 0; i < 64; ++i) w[0x100 + i] = static_cast<uint8_t>(i * 7 + 1);
    c.r[26] = c.r[27] = 0;
    c.r[28] = 64 * 8;
    c.r[29] = 0x05000400;
    c.r[30] = 0x05000100;
    rig.step();
    rig.step();
    rig.step();  // the slice ends: the move stops after its first word
    // The move's progress lives in its registers and the program counter stays on the instruction,
    // so running it again carries on with the remaining 480 bits.
    EXPECT_EQ(c.pc, 0xFFFF0002u);
    EXPECT_EQ(c.r[28], 64u * 8 - 32);
    c.irqLevel = 1;
    c.run(c.cycles + 1);  // enters the handler before the move resumes
    EXPECT_EQ(c.eipc, 0xFFFF0002u);
    // Withdrawn before RETI, or the handler would be entered again and the count in r20 would
    // exceed 1.
    c.irqLevel = -1;
    rig.runToHalt(1000000);
    EXPECT_EQ(c.r[20], 1u);
    EXPECT_EQ(c.r[28], 0u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(w[0x400 + i], w[0x100 + i]) << i;
}

// Operands are raw bit patterns, for r5 and r6 as in the integer cases, so that integers and
// denormals can be given too.
struct FloatCase {
    const char* name;
    uint32_t subop, r2, r1;
    uint32_t result;     // r2 afterwards
    uint32_t code;       // exception code, 0 for none
    uint32_t flagsSet;   // PSW bits that must be set
};

TEST(V810Float, ResultsFlagsAndExceptions) {
    const uint32_t denormal = 1;
    // Invalid operations and division by zero leave r5 as it was, hence the 77. Overflow does
    // write a result, with the exponent lowered by 192: 2^200 becomes 2^8. Underflow gives zero
    // and flags but raises no exception. Both 2.5 to 2 and -2.5 to -2 are inexact.
    const FloatCase cases[] = {
        {"cmpf -0 vs +0", 0x00, f(-0.0f), f(0.0f), f(-0.0f), 0, Z},
        {"cmpf less", 0x00, f(1.0f), f(2.0f), f(1.0f), 0, S | CY},
        {"cmpf denormal", 0x00, denormal, f(1.0f), denormal, 0xFF60, V810::FRO},
        {"cvt.ws", 0x02, 0, static_cast<uint32_t>(-3), f(-3.0f), 0, S | CY},
        {"cvt.ws inexact", 0x02, 0, 0x7FFFFFFF, f(2147483648.0f), 0, V810::FPR},
        {"cvt.sw 2.5 to even", 0x03, 0, f(2.5f), 2, 0, V810::FPR},
        {"trnc.sw -2.5", 0x0B, 0, f(-2.5f), static_cast<uint32_t>(-2), 0, S | V810::FPR},
        {"cvt.sw too large", 0x03, 77, f(2147483648.0f), 77, 0xFF70, V810::FIV},
        {"addf", 0x04, f(1.5f), f(2.25f), f(3.75f), 0, 0},
        {"subf to zero", 0x05, f(1.0f), f(1.0f), f(0.0f), 0, Z},
        {"mulf", 0x06, f(-3.0f), f(0.5f), f(-1.5f), 0, S | CY},
        {"divf inexact", 0x07, f(1.0f), f(3.0f), f(1.0f / 3.0f), 0, V810::FPR},
        {"divf 0 by 0", 0x07, f(0.0f), f(0.0f), f(0.0f), 0xFF70, V810::FIV},
        {"divf 1 by 0", 0x07, f(1.0f), f(-0.0f), f(1.0f), 0xFF68, V810::FZD},
        {"mulf overflow", 0x06, f(0x1p100f), f(0x1p100f), f(0x1p8f), 0xFF64, V810::FOV},
        {"mulf underflow", 0x06, f(0x1p-100f), f(0x1p-100f), f(0.0f), 0, V810::FUD | V810::FPR | Z},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        V810Encoder e;
        e.li(t.r2, 5);
        e.li(t.r1, 6);
        e.ldsr(0, 5);
        const uint32_t at = e.address();
        e.VII(t.subop, 6, 5);
        e.halt();
        // The floating-point exceptions listed share this one entry, and ECR tells them apart. A
        // HALT here ends the faulting cases as the one after the instruction ends the others.
        e.org(0xFF60);
        e.halt();
        Rig rig(e);
        // Registers r5 and r6 are loaded before the PSW is cleared with r0.
        rig.runToHalt();
        const V810& c = rig.cpu();
        EXPECT_EQ(c.r[5], t.result);
        // Tests that the listed bits are set; extra flags would not fail a case.
        EXPECT_EQ(c.psw & t.flagsSet, t.flagsSet);
        if (t.code) {
            EXPECT_EQ(c.ecr & 0xFFFF, t.code);
            EXPECT_EQ(c.eipc, at);
        } else {
            EXPECT_FALSE(c.psw & V810::EP);
        }
    }
}

TEST(V810State, RoundTripsAndRefusesShortCacheArrays) {
    V810Encoder e;
    e.movi(5, 7);
    e.halt();
    Rig rig(e);
    rig.runToHalt(100);
    StateWriter w;
    rig.cpu().save(w);
    V810Encoder e2;
    // This machine's own program is blank, so the 5 later found in r7 can only come from the
    // loaded state.
    Rig other(e2);
    StateReader r(w.data);
    other.cpu().load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(other.cpu().r[7], 5u);
    EXPECT_EQ(other.cpu().cycles, rig.cpu().cycles);

    StateWriter bad;
    for (int i = 0; i < 43; ++i) bad.u32(0);
    bad.boolean(false);
    bad.boolean(false);
    bad.i64(0);
    bad.u8(0);
    // One entry short of the 128 cache lines, while the array after it has the full length, so the
    // refusal must come from this one.
    bad.array(std::vector<uint32_t>(127, 7));
    bad.array(std::vector<uint8_t>(128, 1));
    StateReader rb(bad.data);
    other.cpu().load(rb);
    EXPECT_FALSE(rb.ok());
    // The 7s of the refused array were not taken over.
    EXPECT_EQ(other.cpu().cacheTag[0], 0xFFFFFFFFu);
}

}  // namespace
