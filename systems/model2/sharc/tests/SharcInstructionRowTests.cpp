// Instruction rows one by one: each case is a short program with its starting
// registers and the registers and memory it must leave.
#include "SharcTestKit.hpp"

#include <functional>

using namespace sharc_test;
using namespace enc;
using A = ADSP21062;

namespace {
constexpr uint32_t START = 0x20005;
constexpr int NEVER = 14;  // BM: never holds
constexpr int PCSTK = 0x64, PCSTKP = 0x65, CURLCNTR = 0x67, LCNTR = 0x68, MODE1 = 0x7B, ASTAT = 0x7C, PX = 0xDB;
// Bit positions in the instruction word, so several stack operations can be combined in one
// instruction by OR.
constexpr int PUSH_LOOP = 39, POP_LOOP = 38, PUSH_STS = 37, POP_STS = 36, PUSH_PCSTK = 35, POP_PCSTK = 34;

struct RowCase {
    const char* name;
    std::vector<uint64_t> program;  // from 0x20005; an IDLE is added after it
    // Runs after the program is loaded, so it may also move the fetch addresses, as the backwards
    // jump row does.
    std::function<void(ADSP21062&)> setup;
    std::function<void(ADSP21062&)> check;
    const char* fatal = "";  // the refusal the program must end in, if any
};

class SharcRows : public SharcFixture {
protected:
    void run_cases(const std::vector<RowCase>& cases)
    {
        for (const RowCase& k : cases) {
            SCOPED_TRACE(k.name);
            // The framework calls SetUp once for a whole test; calling it here gives every row a
            // fresh state, which checks for untouched zero registers depend on.
            SetUp();
            std::vector<uint64_t> program = k.program;
            // Without an IDLE at the end, execution would run on into the memory behind the
            // program.
            program.push_back(idle());
            load(program);
            if (k.setup) k.setup(dsp);
            // The refusal is compared before the check runs, so a row can go on to inspect the
            // state a refused instruction left behind, as the fifth PUSH STS does.
            EXPECT_EQ(fatal_of(200), k.fatal);
            if (k.check) k.check(dsp);
        }
    }
};

// One instruction at a time, with the stack registers it must leave.
struct StackStep {
    uint64_t instruction;
    uint32_t depth, top;     // PCSTKP and PCSTK after it
    // Holds the flag's own mask or 0, so the two can be joined by OR and compared with STKY
    // directly.
    uint32_t empty, full;    // STKY PCEM and PCFL after it
};

}  // namespace

TEST_F(SharcRows, PcStackRegisterWrites)
{
    // The steps build on one another and cannot be reordered. PCSTK is a view of the top entry: it
    // reads 0xFFFFFF at depth 0, and a write to it replaces the top without changing the depth.
    // PCFL appears at depth 30 and goes again at 29.
    const StackStep steps[] = {
        {ureg_imm(PCSTK, 0x123), 0, 0xFFFFFF, A::PCEM, 0},          // empty: PCSTK write ignored
        {push_pop(PUSH_PCSTK), 1, 0xFFFFFF, 0, 0},                  // pushes PCSTK's own value
        {ureg_imm(PCSTK, 0x1ABCDEF), 1, 0xABCDEF, 0, 0},            // 24 bits kept
        {push_pop(PUSH_PCSTK), 2, 0xABCDEF, 0, 0},
        {ureg_imm(PCSTK, 0x222), 2, 0x222, 0, 0},
        {ureg_imm(PCSTKP, 1), 1, 0xABCDEF, 0, 0},                   // shrink: the top is written back first
        {ureg_imm(PCSTKP, 2), 2, 0x222, 0, 0},                      // grow again: the written-back top returns
        {ureg_imm(PCSTKP, 0x22), 2, 0x222, 0, 0},                   // depth is the low 5 bits: equal, nothing
        {ureg_imm(PCSTKP, 30), 30, 0, 0, A::PCFL},
        {ureg_imm(PCSTKP, 29), 29, 0, 0, 0},                        // shrinking clears PCFL
        {ureg_imm(PCSTKP, 0), 0, 0xFFFFFF, A::PCEM, 0},
    };
    std::vector<uint64_t> program;
    for (const StackStep& s : steps) program.push_back(s.instruction);
    // Kept out of the table because it ends in a refusal and leaves no new stack state to compare.
    program.push_back(ureg_imm(PCSTKP, 31));
    load(program);
    auto& c = dsp.core();
    for (const StackStep& s : steps) {
        SCOPED_TRACE(::testing::Message() << "at " << std::hex << c.daddr);
        // One instruction per call, so the stack registers are seen after every step and not just
        // at the end.
        dsp.run(1);
        EXPECT_EQ(c.pcstkp, s.depth);
        EXPECT_EQ(c.pcstk, s.top);
        EXPECT_EQ(c.stky & (A::PCEM | A::PCFL), s.empty | s.full);
    }
    EXPECT_EQ(fatal_of(1), "device: PC Stack overflow!");
    // Depth 0 is what the last table step left, so the refused write of 31 did not reach PCSTKP.
    EXPECT_EQ(c.pcstkp, 0u);
}

TEST_F(SharcRows, LoopCounterWritesAndLoopStackInstructions)
{
    // The reference is used again after the second SetUp, so SetUp has to reset this core in place
    // and must not replace it.
    auto& c = dsp.core();
    load({ureg_imm(CURLCNTR, 5), ureg_imm(LCNTR, 7), push_pop(PUSH_LOOP), ureg_imm(CURLCNTR, 9), ureg_imm(LCNTR, 11),
          ureg_move(0, CURLCNTR), ureg_move(1, LCNTR), push_pop(POP_LOOP), idle()});
    // Stops right after PUSH LOOP, the third instruction, to look at the pushed state; the later
    // run continues from there.
    dsp.run(3);
    EXPECT_EQ(c.curlcntr, 7u);  // the CURLCNTR write at depth 0 was ignored; PUSH LOOP took LCNTR
    EXPECT_EQ(c.lstkp, 1u);
    EXPECT_EQ(c.stky & A::LSEM, 0u);
    dsp.run(100);
    // The two moves copied the counters while the loop was still on the stack, before POP LOOP
    // changed both.
    EXPECT_EQ(R(0), 9u);
    EXPECT_EQ(R(1), 11u);
    EXPECT_EQ(c.lstkp, 0u);
    EXPECT_EQ(c.lcntr, 9u);  // a loop pop moves CURLCNTR into LCNTR
    EXPECT_EQ(c.curlcntr, 0xFFFFFFFFu);
    EXPECT_TRUE(c.stky & A::LSEM);
    EXPECT_EQ(c.laddr_addr, 0xFFFFFFu);
    EXPECT_EQ(c.laddr_code, 31u);

    // At depth 6 LCNTR writes are ignored and a seventh PUSH LOOP is refused.
    SetUp();
    // Six pushes fill the loop stack, so the two register writes that follow run at full depth.
    std::vector<uint64_t> program(6, push_pop(PUSH_LOOP));
    program.push_back(ureg_imm(LCNTR, 3));
    program.push_back(ureg_imm(CURLCNTR, 4));
    program.push_back(push_pop(PUSH_LOOP));
    load(program);
    EXPECT_EQ(fatal_of(20), "device: Loop Stack overflow!");
    EXPECT_EQ(c.lstkp, 6u);
    EXPECT_EQ(c.lcntr, 0xFFFFFFFFu);
    // Unlike LCNTR, CURLCNTR can still be written at depth 6, because it belongs to the loop
    // already on top.
    EXPECT_EQ(c.curlcntr, 4u);
}

TEST_F(SharcRows, StackInstructionsAndTheirRefusals)
{
    run_cases({
        {"PUSH and POP STS restore MODE1 and ASTAT",
         {ureg_imm(MODE1, A::ALUSAT), ureg_imm(ASTAT, A::AZ | A::MN), push_pop(PUSH_STS), ureg_imm(MODE1, 0),
          ureg_imm(ASTAT, A::AV), nop(), push_pop(POP_STS), ureg_move(3, ASTAT)},
         nullptr,
         [](ADSP21062& d) {
             auto& c = d.core();
             EXPECT_EQ(c.mode1, uint32_t(A::ALUSAT));
             // A pop lowers the depth but leaves the saved entry in its slot, so the pushed value
             // can still be read here.
             EXPECT_EQ(c.sts_mode1[0], uint32_t(A::ALUSAT));
             // Read through R3, which the program loaded from ASTAT after the pop; the AV written
             // in between must be gone.
             EXPECT_EQ(c.r[3] & 0x7FFFF, uint32_t(A::AZ | A::MN));
             EXPECT_EQ(c.status_stkp, 0u);
             EXPECT_TRUE(c.stky & A::SSEM);
         }},
        {"one instruction pushes the loop stack and the PC stack together",
         {push_pop(PUSH_LOOP) | uint64_t(1) << PUSH_PCSTK | uint64_t(1) << PUSH_STS},
         nullptr,
         [](ADSP21062& d) {
             auto& c = d.core();
             // Each push bit acts on its own stack, so one instruction takes all three from empty
             // to depth 1 and clears their three empty flags.
             EXPECT_EQ(c.lstkp, 1u);
             EXPECT_EQ(c.pcstkp, 1u);
             EXPECT_EQ(c.status_stkp, 1u);
             EXPECT_EQ(c.stky & (A::LSEM | A::PCEM | A::SSEM), 0u);
         }},
        {"POP PCSTK discards the top", {push_pop(PUSH_PCSTK), ureg_imm(PCSTK, 0x345), push_pop(POP_PCSTK)}, nullptr,
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().pcstkp, 0u);
             EXPECT_EQ(d.core().pcstk, 0xFFFFFFu);
             // The top lives in PCSTK and is written back to its slot when the depth falls, so
             // 0x345 ends up in slot 0 although it was never pushed.
             EXPECT_EQ(d.core().pcstack[0], 0x345u);
         }},
        {"POP LOOP when empty", {push_pop(POP_LOOP)}, nullptr, nullptr, "device: Loop Stack underflow!"},
        {"POP PCSTK when empty", {push_pop(POP_PCSTK)}, nullptr, nullptr, "device: PC Stack underflow!"},
        {"fifth PUSH STS",
         {push_pop(PUSH_STS), push_pop(PUSH_STS), push_pop(PUSH_STS), push_pop(PUSH_STS), push_pop(PUSH_STS)},
         nullptr, [](ADSP21062& d) { EXPECT_EQ(d.core().status_stkp, 4u); }, "device: Status stack overflow!"},
    });
}

TEST_F(SharcRows, LoopAbortOnJumps)
{
    // DO ... UNTIL LCE over START+1..START+3 counting R0, left on the first pass by the
    // jump at START+2; with LA the loop and its PC-stack entry are gone afterwards.
    auto loop_with = [](uint64_t exit_jump) {
        // The count of 100 is far from used up after one pass, so an empty loop stack at the end
        // can only come from the abort. The jump is not delayed, so the NOP at the loop's end is
        // skipped.
        return std::vector<uint64_t>{do_lce(100, 3), compute(alu(0x29, 0, 0, 0)), exit_jump, nop(), nop(), idle()};
    };
    // The first address behind the loop's last instruction, START+3. The relative form reaches it
    // with an offset of 2 from the jump at START+2.
    const uint32_t out = START + 4;
    auto left_with_la = [](ADSP21062& d) {
        // R0 is incremented once per pass, so 1 proves that the jump left on the first one.
        EXPECT_EQ(d.core().r[0], 1u);
        EXPECT_EQ(d.core().lstkp, 0u);
        EXPECT_EQ(d.core().pcstkp, 0u);
        EXPECT_TRUE(d.core().stky & A::LSEM);
    };
    auto left_without_la = [](ADSP21062& d) {
        EXPECT_EQ(d.core().r[0], 1u);
        // A plain jump out leaves both entries behind: the loop still counts as active although
        // execution has moved past its end.
        EXPECT_EQ(d.core().lstkp, 1u);
        EXPECT_EQ(d.core().pcstkp, 1u);
    };
    run_cases({
        {"direct jump LA", loop_with(jump(out, TRUE_, false, false, true)), nullptr, left_with_la},
        {"direct jump without LA", loop_with(jump(out)), nullptr, left_without_la},
        {"relative jump LA", loop_with(rjump(2, TRUE_, false, false, true)), nullptr, left_with_la},
        {"indirect jump LA (IF form, with compute)",
         loop_with(ijump(0, 0, TRUE_, false, alu(0x29, 1, 1, 1)) | uint64_t(1) << 38),
         [](ADSP21062& d) { d.core().i[8] = START + 4; },
         [&](ADSP21062& d) {
             left_with_la(d);
             // The compute runs along with the taken jump: R1 goes from 0 to 1. Bit 38 ORed into
             // the instruction is the loop abort for this form.
             EXPECT_EQ(d.core().r[1], 1u);
         }},
        {"failing condition: neither jump nor abort", {do_lce(3, 2), jump(out, NEVER, false, false, true), nop()},
         nullptr,
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().lstkp, 0u);  // ended by its count
             EXPECT_EQ(d.core().pcstkp, 0u);
             EXPECT_EQ(d.core().curlcntr, 0xFFFFFFFFu);
         }},
        {"LA outside a loop", {jump(out, TRUE_, false, false, true)}, nullptr, nullptr, "device: PC Stack underflow!"},
    });
}

TEST_F(SharcRows, ComputeWithUniversalRegisterTransfers)
{
    run_cases({
        {"pre-modify DM load keeps I",
         {ureg_dmpm(false, false, false, 0, 1, 3)},
         [](ADSP21062& d) {
             // Pre-modify uses I + M as the address without storing it: 0x20100 + 2 reads 0x20102,
             // where the data is placed.
             d.core().i[0] = 0x20100;
             d.core().m[1] = 2;
             d.dmWrite32(0x20102, 0xAB);
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[3], 0xABu);
             EXPECT_EQ(d.core().i[0], 0x20100u);
         }},
        {"post-modify DM store reads the register before the compute",
         {ureg_dmpm(true, false, true, 2, 3, 3, alu(0x29, 3, 3, 0))},
         [](ADSP21062& d) {
             d.core().r[3] = 5;
             d.core().i[2] = 0x20100;
             d.core().m[3] = uint32_t(-1);
         },
         [](ADSP21062& d) {
             // The old value 5 reaches memory while R3 itself moves on to 6, so the store has to
             // fetch the register before the compute writes it.
             EXPECT_EQ(d.dmRead32(0x20100), 5u);
             EXPECT_EQ(d.core().r[3], 6u);
             EXPECT_EQ(d.core().i[2], 0x200FFu);
         }},
        {"a load wins over the compute's result",
         {ureg_dmpm(false, false, false, 0, 0, 3, alu(0x29, 3, 3, 0))},
         [](ADSP21062& d) {
             d.core().i[0] = 0x20100;
             d.dmWrite32(0x20100, 0x77);
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().r[3], 0x77u); }},
        {"a load into its own I register is then post-modified",
         {ureg_dmpm(true, false, false, 4, 5, 0x14)},
         [](ADSP21062& d) {
             // The order shows in the result: loading 0x20200 and then adding 2 gives 0x20202,
             // while modifying the old address would give 0x20102.
             d.core().i[4] = 0x20100;
             d.core().m[5] = 2;
             d.dmWrite32(0x20100, 0x20200);
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().i[4], 0x20202u); }},
        {"post-modify PM store of PX moves 48 bits",
         {ureg_dmpm(true, true, true, 0, 1, PX)},
         [](ADSP21062& d) {
             d.core().px = 0x123456789ABCull;
             d.core().i[8] = 0x28010;
             d.core().m[9] = 1;
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.pmRead48(0x28010), 0x123456789ABCull);
             EXPECT_EQ(d.core().i[8], 0x28011u);
         }},
        {"pre-modify PM load of PX from an invalid address gives 0",
         {ureg_dmpm(false, true, false, 0, 0, PX)},
         [](ADSP21062& d) {
             // Starts non-zero, so the 0 expected afterwards must have been written by the load.
             d.core().px = 0xFFFF;
             d.core().i[8] = 0x25000;
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().px, 0u); }},
        {"PM load of another register takes the upper 32 bits",
         {ureg_dmpm(false, true, false, 1, 1, 0x30)},
         [](ADSP21062& d) {
             // The 48-bit word minus its low 16 bits is 0xAABBCCDD. Register code 0x30 is L0,
             // where the check finds it.
             d.pmWrite48(0x28021, 0xAABBCCDDEEFFull);
             d.core().i[9] = 0x28020;
             d.core().m[9] = 1;
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().l[0], 0xAABBCCDDu); }},
        {"failing condition: no compute, no transfer",
         {ureg_dmpm(true, false, false, 0, 0, 3, alu(0x29, 4, 4, 0), NEVER)},
         [](ADSP21062& d) {
             d.core().i[0] = 0x20100;
             d.core().m[0] = 1;
             d.dmWrite32(0x20100, 0x77);
         },
         [](ADSP21062& d) {
             // Had the condition been ignored, R3 would hold 0x77, R4 would be 1 and I0 would be
             // 0x20101.
             EXPECT_EQ(d.core().r[3], 0u);
             EXPECT_EQ(d.core().r[4], 0u);
             EXPECT_EQ(d.core().i[0], 0x20100u);
         }},
        {"an unreadable register is refused even as a load target",
         {ureg_dmpm(false, false, false, 0, 0, 0x66)}, nullptr, nullptr,
         "device: GET_UREG: unknown register 00000066 at 00020005"},
    });
}

TEST_F(SharcRows, ImmediateShiftWithTransferAndComputeWithModify)
{
    run_cases({
        {"shift with the split 12-bit data, then a DM load",
         {shift_move(0x10, 4, 5, 4 | 8 << 6, false, false, 1, 2, 6)},  // FEXT R5 BY 4:8 (data 0x204)
         [](ADSP21062& d) {
             // Position 4 and length 8 are packed as 0x204, too wide for one 8-bit field, so this
             // row covers both halves of the shift data.
             d.core().r[5] = 0xABCD1234;
             d.core().i[1] = 0x20100;
             d.core().m[2] = 3;
             d.dmWrite32(0x20100, 0x99);
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[4], 0x23u);
             EXPECT_EQ(d.core().r[6], 0x99u);
             EXPECT_EQ(d.core().i[1], 0x20103u);
         }},
        {"a PM store reads its register before the shift",
         {shift_move(0x00, 6, 6, 4, true, true, 1, 1, 6)},  // R6 = LSHIFT R6 BY 4
         [](ADSP21062& d) {
             d.core().r[6] = 0x11;
             d.core().i[9] = 0x28030;
             d.core().m[9] = 1;
         },
         [](ADSP21062& d) {
             // Memory gets 0x11 and R6 becomes 0x110; shifting before the store would put 0x110 in
             // both.
             EXPECT_EQ(d.pmRead32(0x28030), 0x11u);
             EXPECT_EQ(d.core().r[6], 0x110u);
             EXPECT_EQ(d.core().i[9], 0x28031u);
             EXPECT_TRUE(d.core().astat & A::SV);
         }},
        {"shift: failing condition does nothing",
         {shift_move(0x00, 6, 6, 4, false, false, 1, 1, 7, NEVER)},
         [](ADSP21062& d) {
             d.core().r[6] = 0x11;
             d.core().i[1] = 0x20100;
             d.core().m[1] = 1;
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[6], 0x11u);
             EXPECT_EQ(d.core().i[1], 0x20100u);
         }},
        {"compute, then a circular modify past B + L",
         {compute_modify(2, 3, alu(0x29, 1, 1, 0))},
         [](ADSP21062& d) {
             auto& c = d.core();
             // 0x20103 + 2 is 0x20105, past the end at 0x20104, so the length 4 is taken off and
             // I2 becomes 0x20101.
             c.b[2] = 0x20100, c.l[2] = 4, c.i[2] = 0x20103, c.m[3] = 2;
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[1], 1u);
             EXPECT_EQ(d.core().i[2], 0x20101u);
         }},
        {"modify landing on B + L stays there (DAG2)",
         {compute_modify(10, 3)},
         [](ADSP21062& d) {
             auto& c = d.core();
             // 0x28102 + 2 is exactly B + L. The wrap for this register needs a value beyond that
             // point; a greater-or-equal test would give 0x28100.
             c.b[10] = 0x28100, c.l[10] = 4, c.i[10] = 0x28102, c.m[11] = 2;
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().i[10], 0x28104u); }},
        {"compute with modify: failing condition",
         {compute_modify(2, 3, alu(0x29, 1, 1, 0), NEVER)},
         [](ADSP21062& d) { d.core().m[3] = 2; },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[1], 0u);
             EXPECT_EQ(d.core().i[2], 0u);
         }},
    });
}

TEST_F(SharcRows, JumpElseComputeWithTransfer)
{
    // The jump lands on START+3 (R8 = 2); falling through runs START+1 (R7 = 1).
    auto around = [](uint64_t row) { return std::vector<uint64_t>{row, ureg_imm(7, 1), idle(), ureg_imm(8, 2)}; };
    auto jumped = [](ADSP21062& d) {
        EXPECT_EQ(d.core().r[8], 2u);
        EXPECT_EQ(d.core().r[7], 0u);
        EXPECT_EQ(d.core().r[1], 5u);  // no compute
        // A taken jump skips the transfer together with its post-modify, so I0 keeps its starting
        // value.
        EXPECT_EQ(d.core().i[0], 0x20100u);
        EXPECT_EQ(d.core().pcstkp, 0u);
    };
    auto fell_through_store = [](ADSP21062& d) {
        EXPECT_EQ(d.core().r[7], 1u);
        EXPECT_EQ(d.core().r[8], 0u);
        EXPECT_EQ(d.core().r[1], 6u);               // compute ran
        EXPECT_EQ(d.dmRead32(0x20100), 5u);        // the register as read before it
        // The post-modify by M1 = 2 still takes place when the jump is not taken.
        EXPECT_EQ(d.core().i[0], 0x20102u);
    };
    auto regs = [](ADSP21062& d) {
        auto& c = d.core();
        c.i[8] = START, c.m[8] = 3;  // indirect target START + 3
        c.i[0] = 0x20100, c.m[1] = 2;
        c.r[1] = 5;
    };
    run_cases({
        {"indirect: holds", around(ijump_else_dm(0, 0, 1, true, 0, 1, alu(0x29, 1, 1, 0))), regs, jumped},
        {"indirect: fails, store", around(ijump_else_dm(0, 0, 1, true, 0, 1, alu(0x29, 1, 1, 0), NEVER)), regs,
         fell_through_store},
        {"relative: holds", around(rjump_else_dm(3, 1, true, 0, 1, alu(0x29, 1, 1, 0))), regs, jumped},
        {"relative: fails, store", around(rjump_else_dm(3, 1, true, 0, 1, alu(0x29, 1, 1, 0), NEVER)), regs,
         fell_through_store},
        {"relative: fails, load wins over the compute",
         around(rjump_else_dm(3, 1, false, 0, 1, alu(0x29, 1, 1, 0), NEVER)),
         [&](ADSP21062& d) {
             // The value to load is placed on top of the shared registers; 0x44 differs from 6,
             // the compute's result, so the check shows which write came last.
             regs(d);
             d.dmWrite32(0x20100, 0x44);
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.core().r[1], 0x44u);
             EXPECT_EQ(d.core().i[0], 0x20102u);
         }},
        {"relative backwards", {nop(), idle(), rjump_else_dm(-2, 1, true, 0, 1)}, [](ADSP21062& d) {
             // Decode, fetch and next fetch are set to consecutive addresses, so the run starts at
             // the third instruction. From START+2 an offset of -2 leads to START, and the NOP
             // there runs into the IDLE at START+1.
             d.core().daddr = START + 2, d.core().faddr = START + 3, d.core().nfaddr = START + 4;
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().pc, START + 1); }},
    });
}

TEST_F(SharcRows, ImmediateStoresAndModify)
{
    // Both buffer ends are covered: a step below the base adds the length back. The last row has
    // no length set, so its sum is simply cut to 32 bits: 0xFFFF8000 + 0x10000 gives 0x8000.
    run_cases({
        {"immediate to DM, post-modify",
         {imm_to_mem(false, 3, 4, 0xDEADBEEF)},
         [](ADSP21062& d) {
             d.core().i[3] = 0x20100;
             d.core().m[4] = 1;
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.dmRead32(0x20100), 0xDEADBEEFu);
             EXPECT_EQ(d.core().i[3], 0x20101u);
         }},
        {"immediate to PM's upper slot, circular",
         {imm_to_mem(true, 2, 2, 0x12345678)},
         [](ADSP21062& d) {
             auto& c = d.core();
             // 0x28020 - 1 falls below the base, so the length 8 is added and I10 becomes 0x28027.
             c.i[10] = 0x28020, c.m[10] = uint32_t(-1), c.b[10] = 0x28020, c.l[10] = 8;
             // All ones beforehand, so the check can tell that the store replaced the upper 32
             // bits and left the low 16 alone.
             d.pmWrite48(0x28020, 0xFFFFFFFFFFFFull);
         },
         [](ADSP21062& d) {
             EXPECT_EQ(d.pmRead48(0x28020), 0x12345678FFFFull);
             EXPECT_EQ(d.core().i[10], 0x28027u);
         }},
        {"immediate to an external address",
         {imm_to_mem(false, 0, 0, 0x55)},
         [](ADSP21062& d) { d.core().i[0] = 0xC00000; },
         [this](ADSP21062&) { EXPECT_EQ(bus.output, std::vector<uint32_t>{0x55}); }},
        {"MODIFY by a negative immediate wraps into the buffer",
         {modify(5, uint32_t(-2))},
         [](ADSP21062& d) {
             auto& c = d.core();
             // 0x20101 - 2 is 0x200FF, below the base; adding the length 8 gives 0x20107.
             c.b[5] = 0x20100, c.l[5] = 8, c.i[5] = 0x20101;
         },
         [](ADSP21062& d) { EXPECT_EQ(d.core().i[5], 0x20107u); }},
        {"MODIFY of a DAG2 register without a length",
         {modify(12, 0x10000)},
         [](ADSP21062& d) { d.core().i[12] = 0xFFFF8000; },
         [](ADSP21062& d) { EXPECT_EQ(d.core().i[12], 0x8000u); }},
    });
}

TEST_F(SharcRows, MultiplierAccumulateIntoRegister)
{
    struct MacCase {
        const char* name;
        uint32_t compute;
        uint64_t mrf, mrb;
        uint32_t x, y, result, flags;
    };
    const uint32_t MUL_FLAGS = A::MN | A::MV | A::MU | A::MI;
    // R3 receives the low word of the 64-bit sum. 2^32 - 6 is 0xFFFFFFFA, and its row expects MN
    // although the whole sum is positive. In the wrapping row 0x3FFFFFFF00000001 plus 2^64 - 1
    // leaves 0x3FFFFFFF00000000, so R3 is 0 and AV's multiplier counterpart MV reports the upper
    // half. Different values in MRF and MRB show which accumulator was used.
    const MacCase cases[] = {
        {"MRF + signed product", mul(0xB0, 3, 1, 2), 1ull << 32, 0, 3, uint32_t(-2), 0xFFFFFFFA, A::MN | A::MU},
        {"MRF alone", mul(0xB0, 3, 1, 2), 5, 7, 0, 9, 5, A::MU},
        {"MRB + signed product", mul(0xB2, 3, 1, 2), 7, 5, 3, 4, 17, A::MU},
        {"MRB wraps modulo 2^64", mul(0xB2, 3, 1, 2), 0, ~0ull, 0x7FFFFFFF, 0x7FFFFFFF, 0, A::MV},
        {"negative sum", mul(0xB0, 3, 1, 2), uint64_t(-10), 0, 2, 3, uint32_t(-4), A::MN},
    };
    for (const MacCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto& c = dsp.core();
        // All four flags start set, so a row also fails when the operation forgets to clear one.
        c.mrf = k.mrf, c.mrb = k.mrb, c.astat = MUL_FLAGS;
        R(1) = k.x, R(2) = k.y;
        dsp.executeCompute(k.compute);
        EXPECT_EQ(R(3), k.result);
        EXPECT_EQ(c.astat & MUL_FLAGS, k.flags);
        EXPECT_EQ(c.mrf, k.mrf);  // the accumulators are not written
        EXPECT_EQ(c.mrb, k.mrb);
    }
}

TEST_F(SharcRows, MultiFunctionOperationsOneByOne)
{
    // Multiplier F0 x F4 into R1, ALU from R8 and R12 into R2; ASTAT starts with every
    // flag bit 0-10 set, so each case shows what it clears.
    struct MultiCase {
        const char* name;
        int op;
        uint32_t xm, ym, xa, ya, mode1;
        // Both results are checked for every row, so an invalid operation in one unit is seen not
        // to disturb the other.
        uint32_t m_result, a_result, astat, stky;
    };
    const uint32_t two = fbits(2.0f), three = fbits(3.0f), six = fbits(6.0f);
    const uint32_t INF = 0x7F800000, QNAN = 0x7FC00000;
    // The multiplier has its usual operands 2 and 3 where the ALU is the subject, giving 6. Row 5
    // computes 0.5 times -0.5 as 0xE0000000, which is -0.25. FLOAT 3 BY 2 is 3 times 4, or 12, and
    // FIX 1.25 BY 1 rounds 2.5 to the even 2. ALUSAT has no effect on operation 5: 0x7FFFFFFF -
    // (-1) stays 0x80000000.
    const MultiCase cases[] = {
        {"4: fractional multiply, fixed add clears AF", 4, 0x40000000, 0x40000000, 5, 7, 0, 0x20000000, 12, 0, 0},
        {"5: fractional multiply, fixed subtract", 5, 0x40000000, 0xC0000000, 3, 5, 0, 0xE0000000, uint32_t(-2),
         A::MN | A::AN, 0},
        {"5: overflow is not saturated", 5, 0, 0, 0x7FFFFFFF, 0xFFFFFFFF, A::ALUSAT, 0, 0x80000000, A::AV | A::AN,
         A::AOS},
        {"5: no borrow sets AC, zero", 5, 0, 0, 7, 7, 0, 0, 0, A::AC | A::AZ, 0},
        {"25: multiply and subtract", 25, two, three, fbits(0.5f), fbits(1.0f), 0, six, fbits(-0.5f),
         A::AN | A::AF, 0},
        {"25: inf - inf is invalid", 25, two, three, INF, INF, 0, six, 0xFFFFFFFF, A::AI | A::AF, A::AIS},
        {"25: inf x 0 is invalid beside a normal subtract", 25, INF, 0, fbits(1.0f), fbits(1.0f), 0, 0xFFFFFFFF, 0,
         A::MI | A::AZ | A::AF, A::MIS},
        {"26: FLOAT BY", 26, two, three, 3, 2, 0, six, fbits(12.0f), A::AF, 0},
        {"26: -0 from the scaling leaves AN clear", 26, two, three, uint32_t(-1), uint32_t(-200), 0, six,
         0x80000000, A::AZ | A::AF, 0},
        {"27: FIX BY to nearest", 27, two, three, fbits(1.25f), 1, 0, six, 2, A::AF, 0},
        {"27: FIX BY truncates toward zero", 27, two, three, fbits(-2.5f), 0, A::TRUNC, six, uint32_t(-2),
         A::AN | A::AF, 0},
        {"27: scaling overflow keeps AV", 27, two, three, fbits(1.0f), 200, 0, six, 0x7FFFFFFF, A::AV | A::AF, 0},
        {"28: average", 28, two, three, fbits(3.0f), fbits(5.0f), 0, six, fbits(4.0f), A::AF, 0},
        {"28: average of opposite values", 28, two, three, fbits(3.0f), fbits(-3.0f), 0, six, 0, A::AZ | A::AF, 0},
        {"29: ABS keeps the sign in AS", 29, two, fbits(-3.0f), fbits(-3.5f), 0, 0, fbits(-6.0f), fbits(3.5f),
         A::MN | A::AS | A::AF, 0},
        {"29: ABS of a denormal is +0", 29, two, three, 0x80000001, 0, 0, six, 0, A::AZ | A::AS | A::AF, 0},
        {"30: MAX", 30, two, three, fbits(-1.0f), fbits(2.0f), 0, six, fbits(2.0f), A::AF, 0},
        {"30: MAX with a NaN", 30, two, three, QNAN, fbits(2.0f), 0, six, 0xFFFFFFFF, A::AI | A::AF, A::AIS},
        {"31: MIN", 31, two, three, fbits(-1.0f), fbits(2.0f), 0, six, fbits(-1.0f), A::AN | A::AF, 0},
        {"31: MIN of zeros", 31, two, three, 0, 0x80000000, 0, six, 0x80000000, A::AZ | A::AF, 0},
    };
    for (const MultiCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto& c = dsp.core();
        // STKY is cleared instead of filled, because sticky bits are expected to be raised and not
        // taken back by an operation.
        c.mode1 = k.mode1, c.astat = 0x7FF, c.stky = 0;
        R(0) = k.xm, R(4) = k.ym, R(8) = k.xa, R(12) = k.ya;
        dsp.executeCompute(multi(k.op, 1, 2, 0, 4, 8, 12));
        EXPECT_EQ(R(1), k.m_result) << std::hex << R(1);
        EXPECT_EQ(R(2), k.a_result) << std::hex << R(2);
        // The mask covers the same eleven bits that were set beforehand, so any flag the operation
        // leaves untouched shows up as a mismatch.
        EXPECT_EQ(c.astat & 0x7FF, k.astat) << std::hex << c.astat;
        EXPECT_EQ(c.stky & 0x3FF, k.stky) << std::hex << c.stky;
    }
    // With the same result register the ALU's result is written last.
    R(0) = two, R(4) = three, R(8) = fbits(1.0f), R(12) = fbits(1.0f);
    dsp.executeCompute(multi(25, 2, 2, 0, 4, 8, 12));
    // The product would be 6.0 and the difference 1.0 - 1.0 is 0, so 0 here shows that the ALU's
    // write came second.
    EXPECT_EQ(R(2), 0u);
}
