#include "SharcTestKit.hpp"

using namespace sharc_test;
using namespace enc;
using A = ADSP21062;

namespace {
constexpr uint32_t PROGRAM_START = 0x20005;
constexpr uint32_t OUT = 0xC00000;  // output queue
constexpr int R0 = 0x00, R1 = 0x01, R8 = 0x08, M0 = 0x20, M8 = 0x28, MODE1_UREG = 0x7B, PX_UREG = 0xDB;
}  // namespace

class SharcMemory : public SharcFixture {};
class SharcSequencer : public SharcFixture {};
class SharcIOP : public SharcFixture {};

TEST_F(SharcMemory, ProgramWordsShareThreeNormalWords)
{
    dsp.pmWrite48(0x21000, 0xAABBCCDDEEFFull);
    EXPECT_EQ(dsp.block(0)[0x2000], 0xAABBCCDDu);
    EXPECT_EQ(dsp.block(0)[0x1000] & 0xFFFF, 0xEEFFu);
    dsp.pmWrite48(0x20000, 0x112233445566ull);
    EXPECT_EQ(dsp.block(0)[0], 0x11223344u);
    EXPECT_EQ(dsp.block(0)[0x1000] >> 16, 0x5566u);
    EXPECT_EQ(dsp.pmRead48(0x21000), 0xAABBCCDDEEFFull);
    EXPECT_EQ(dsp.pmRead48(0x28000), 0u);  // block 1, still empty
    dsp.pmWrite48(0x25000, 1);             // bits 12-14 = 5: not a program address
    EXPECT_EQ(dsp.pmRead48(0x25000), 0u);
    // Normal words 0x30000-0x3FFFF repeat block 1; out-of-range words read 0.
    dsp.dmWrite32(0x28010, 0x77);
    EXPECT_EQ(dsp.dmRead32(0x38010), 0x77u);
    EXPECT_EQ(dsp.dmRead32(0x10000), 0u);
}

TEST_F(SharcMemory, HostUploadPacksPiecesInBothOrders)
{
    auto& c = dsp.core();
    dsp.externalDmaWrite(0, 0x1111);
    dsp.externalDmaWrite(1, 0x2222);
    EXPECT_EQ(c.chreg[0][0], 0x20000u);
    dsp.externalDmaWrite(2, 0x3333);
    EXPECT_EQ(c.chreg[0][0], 0x20001u);
    EXPECT_EQ(dsp.pmRead48(0x20000), 0x333322221111ull);
    c.dmac[0] |= 0x100;  // most significant piece first
    dsp.externalDmaWrite(3, 0x1111);
    dsp.externalDmaWrite(4, 0x2222);
    dsp.externalDmaWrite(5, 0x3333);
    EXPECT_EQ(dsp.pmRead48(0x20001), 0x111122223333ull);
    c.dmac[0] = 0x40;  // packing mode 1: refused
    try {
        dsp.externalDmaWrite(6, 0);
        FAIL();
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "sharc_external_dma_write: unimplemented packing mode 1\n");
    }
}

TEST_F(SharcMemory, ShortWordsFollowModeOneAfterItsLatency)
{
    load({bitop(0, MODE1_UREG, A::SSE), dm_to_ureg(R0, 0x40001), dm_to_ureg(R1, 0x40001), dm_to_ureg(2, 0x40000), idle()},
         {{0x20000, 0xFFFF12340000ull}});
    dsp.run(10);
    EXPECT_EQ(R(0), 0x0000FFFFu);  // the instruction after the write still zero-extends
    EXPECT_EQ(R(1), 0xFFFFFFFFu);
    EXPECT_EQ(R(2), 0x00001234u);
}

TEST_F(SharcMemory, ModifierSignExtensionAndRefusedRegisters)
{
    load({ureg_imm(M8, 0x00800000), ureg_imm(M0, 0x00800000), ureg_move(R0, M8), ureg_move(R1, M0), ureg_move(PX_UREG, R0)});
    EXPECT_EQ(fatal_of(10), "device: SET_UREG: unknown register 000000DB at 00020009");
    EXPECT_EQ(R(0), 0xFF800000u);
    EXPECT_EQ(R(1), 0x00800000u);
    SetUp();
    load({ureg_move(R0, 0x66)});
    EXPECT_EQ(fatal_of(1), "device: GET_UREG: unknown register 00000066 at 00020005");
}

TEST_F(SharcMemory, ModeOneBankSwapWaitsOneInstruction)
{
    load({ureg_imm(R8, 1), bitop(0, MODE1_UREG, 0x80), ureg_to_dm(R8, OUT), ureg_to_dm(R8, OUT), idle()});
    dsp.core().reg_alt[8] = 77;
    dsp.run(10);
    ASSERT_EQ(bus.output.size(), 2u);
    EXPECT_EQ(bus.output[0], 1u);
    EXPECT_EQ(bus.output[1], 77u);
    SetUp();
    load({bitop(0, MODE1_UREG, 1), nop(), nop()});
    EXPECT_EQ(fatal_of(5), "device: systemreg_latency_op: enable I8 bit-reversing");
    // A test of MODE1 rewrites it, which starts a latency record that changes nothing.
    SetUp();
    load({bitop(4, MODE1_UREG, 0), nop(), idle()});
    dsp.run(3);
    EXPECT_TRUE(dsp.core().astat & A::BTF);
}

TEST_F(SharcSequencer, FirstInstructionAfterResetIs20005AndIdleEndsTheSlice)
{
    load({ureg_imm(R0, 5), idle()}, {{0x20004, ureg_imm(R1, 9)}});
    EXPECT_EQ(dsp.run(100), 2u);
    EXPECT_EQ(R(0), 5u);
    EXPECT_EQ(R(1), 0u);
    EXPECT_EQ(dsp.run(50), 50u);  // idle, nothing pending: the whole slice
    EXPECT_EQ(dsp.pc(), PROGRAM_START + 1);
}

TEST_F(SharcSequencer, UnimplementedOpcodeText)
{
    load({0x030000000000ull});
    EXPECT_EQ(fatal_of(1), "device: Unimplemented opcode 030000000000 at 00020005");
    SetUp();
    load({top9(0b000101101)});
    EXPECT_EQ(fatal_of(1), "device: sharcop_bit_reverse unimplemented");
}

TEST_F(SharcSequencer, DelayedCallRunsTwoSlotsAndHoldsInterrupts)
{
    // A: delayed call; A+1, A+2 run first; the return address is A+3.
    load({call(0x20100, TRUE_, true), ureg_imm(R0, 1), ureg_imm(R1, 2), ureg_imm(2, 3)},
         {{0x20100, ureg_to_dm(R0, OUT)}, {0x20101, rts()}, {0x20020, ureg_imm(4, 0x44)}, {0x20021, rti()}});
    auto& c = dsp.core();
    c.mode1 = A::IRPTEN;
    c.imask = 1u << 8;
    EXPECT_EQ(dsp.run(1), 1u);
    EXPECT_EQ(c.pcstk, PROGRAM_START + 3);
    dsp.execute_set_input(0, 1);  // pending bit 8
    dsp.run(1);                    // PC is a delay slot: held
    EXPECT_EQ(c.interrupt_active, 0u);
    dsp.run(1);
    EXPECT_EQ(c.interrupt_active, 0u);
    EXPECT_EQ(R(1), 2u);
    dsp.execute_set_input(0, 0);
    c.irq_pending = 1u << 8;
    dsp.run(1);  // taken now, after A+2 ran
    EXPECT_EQ(c.interrupt_active, 1u);
    EXPECT_EQ(c.pc, 0x20020u);
    EXPECT_EQ(c.status_stkp, 1u);
    dsp.run(20);
    EXPECT_EQ(c.interrupt_active, 0u);
    EXPECT_EQ(c.status_stkp, 0u);
    EXPECT_EQ(R(4), 0x44u);
    ASSERT_EQ(bus.output.size(), 1u);
    EXPECT_EQ(R(2), 3u);  // returned to A+3
    // The relative delayed call pushes PC + 3 as well.
    SetUp();
    load({rcall(0x10, TRUE_, true), nop(), nop(), idle()}, {{PROGRAM_START + 0x10, idle()}});
    dsp.run(3);
    EXPECT_EQ(dsp.core().pcstk, PROGRAM_START + 3);
}

TEST_F(SharcSequencer, CountedLoopRunsBodyAndPopsStacks)
{
    load({do_lce(3, 2), compute(alu(0x29, 0, 0, 0)), compute(alu(0x29, 1, 1, 0)), idle()});
    dsp.run(100);
    auto& c = dsp.core();
    EXPECT_EQ(R(0), 3u);
    EXPECT_EQ(R(1), 3u);
    EXPECT_EQ(c.lstkp, 0u);
    EXPECT_EQ(c.pcstkp, 0u);
    EXPECT_EQ(c.lcntr, 0u);
    EXPECT_TRUE(c.stky & A::LSEM);
    // Nested: 4 x 5 body runs.
    SetUp();
    load({do_lce(4, 3), do_lce(5, 1), compute(alu(0x29, 0, 0, 0)), compute(alu(0x29, 1, 1, 0)), idle()});
    dsp.run(1000);
    EXPECT_EQ(R(0), 20u);
    EXPECT_EQ(R(1), 4u);
}

TEST_F(SharcSequencer, StackOverflowsStopTheDevice)
{
    std::vector<uint64_t> loops(7, do_lce(1, 100));
    load(loops);
    EXPECT_EQ(fatal_of(10), "device: Loop Stack overflow!");
    SetUp();
    std::vector<uint64_t> pushes(31, push_pop(35));
    load(pushes);
    EXPECT_EQ(fatal_of(40), "device: PC Stack overflow!");
    EXPECT_EQ(dsp.core().pcstkp, 30u);
    EXPECT_TRUE(dsp.core().stky & A::PCFL);
    SetUp();
    load({rts()});
    EXPECT_EQ(fatal_of(1), "device: PC Stack underflow!");
    SetUp();
    load({push_pop(36)});
    EXPECT_EQ(fatal_of(1), "device: Status stack underflow!");
    SetUp();
    load({bitop(3, MODE1_UREG, 0)});
    EXPECT_EQ(fatal_of(1), "device: sysreg_bitop: invalid bitop 3");
}

TEST_F(SharcSequencer, ArithmeticLoopIgnoresFlagsOfTheTwoInstructionsBeforeItsEnd)
{
    // DO UNTIL EQ over four instructions: the end test sees the flags from before the
    // instruction two before the end, so the pass where R0 reaches 0 does not end it.
    load({ureg_imm(R0, 2), do_until(0, 4), nop(), compute(alu(0x2A, 0, 0, 0)), nop(), nop(), idle()});
    dsp.run(200);
    EXPECT_EQ(dsp.core().lstkp, 0u);
    EXPECT_EQ(R(0), 0xFFFFFFFFu);
    // Over three instructions the current flags decide.
    SetUp();
    load({ureg_imm(R0, 2), do_until(0, 3), compute(alu(0x2A, 0, 0, 0)), nop(), nop(), idle()});
    dsp.run(200);
    EXPECT_EQ(dsp.core().lstkp, 0u);
    EXPECT_EQ(R(0), 0u);
}

TEST_F(SharcSequencer, ConditionalRtiEndsTheInterruptAndIndirectCiClears)
{
    load({idle()}, {{0x20020, rti(0 /* EQ, false */)}, {0x20021, rti()}});
    auto& c = dsp.core();
    c.mode1 = A::IRPTEN;
    c.imask = 1u << 8;
    c.astat = 0;
    dsp.run(1);
    c.irq_pending = 1u << 8;
    dsp.run(1);  // takes the interrupt and runs the failing RTI
    EXPECT_EQ(c.interrupt_active, 0u);
    EXPECT_EQ(c.status_stkp, 0u);
    // An indirect jump with CI clears the interrupt even when its condition fails;
    // a direct one does not.
    SetUp();
    load({idle()}, {{0x20020, ijump(0, 0, 0, true)}, {0x20021, jump(0x20030, 0, false, true)}, {0x20022, idle()}});
    c.mode1 = A::IRPTEN;
    c.imask = 1u << 8;
    dsp.run(1);
    c.irq_pending = 1u << 8;
    dsp.run(1);
    EXPECT_EQ(c.interrupt_active, 0u);
    EXPECT_EQ(c.status_stkp, 0u);
    SetUp();
    load({idle()}, {{0x20020, jump(0x20030, 0, false, true)}, {0x20021, idle()}});
    c.mode1 = A::IRPTEN;
    c.imask = 1u << 8;
    dsp.run(1);
    c.irq_pending = 1u << 8;
    dsp.run(1);
    EXPECT_EQ(c.interrupt_active, 1u);
}

TEST_F(SharcSequencer, ImmediateShiftsAndDualMoves)
{
    // The immediate forms do what the register forms refuse.
    load({ureg_imm(R1, 0x80000000), imm_shift(0x01, 3, 1, uint32_t(-4) & 0xFF), imm_shift(0x11, 4, 1, 28 | 4 << 6),
          ureg_imm(5, 0), imm_shift(0x08, 5, 1, uint32_t(-40) & 0xFF), imm_shift(0x32, 6, 1, 31), idle()});
    dsp.run(20);
    EXPECT_EQ(R(3), 0xF8000000u);
    EXPECT_EQ(R(4), 0u);  // low 4 bits of R1 are 0
    EXPECT_EQ(R(5), 0u);
    EXPECT_EQ(R(6), 0u);
    // Dual data moves with post-modify and a circular buffer: I0 walks B0..B0+L0.
    SetUp();
    auto& c = dsp.core();
    c.i[0] = c.b[0] = 0x20400;
    c.l[0] = 2;
    c.m[0] = 1;
    c.i[8] = 0x20500;
    c.m[8] = 1;
    dsp.block(0)[0x400] = 10;
    dsp.block(0)[0x401] = 20;
    dsp.pmWrite32(0x20500, 5);
    load({dual_move(0, 1, false, 0, 0, 2, false, 8, 8), dual_move(0, 3, false, 0, 0, 4, true, 8, 8),
          dual_move(0, 5, false, 0, 0, 2, false, 8, 8), idle()});
    dsp.block(0)[0x400] = 10;
    dsp.block(0)[0x401] = 20;
    dsp.block(0)[0x402] = 30;
    dsp.pmWrite32(0x20500, 5);
    dsp.run(10);
    EXPECT_EQ(R(1), 10u);
    EXPECT_EQ(R(3), 20u);
    EXPECT_EQ(R(5), 30u);
    EXPECT_EQ(c.i[0], 0x20401u);  // 0x20403 > B + L wrapped back by L
    EXPECT_EQ(R(2), 0u);          // PM 0x20502 never written
    EXPECT_EQ(dsp.pmRead32(0x20501), 0u);
}

TEST_F(SharcIOP, HostPairingAndDmaSevenStartsThirtyInstructionsLater)
{
    auto& c = dsp.core();
    dsp.externalIopWrite(0x40, 0x1234);
    dsp.externalIopWrite(0x40, 0xABCD);
    EXPECT_EQ(c.chreg[0][0], 0xABCD1234u);
    dsp.externalIopWrite(0x41, 0x5555);
    dsp.externalIopWrite(0x42, 0x0001);  // completes the pair at the second address
    EXPECT_EQ(c.chreg[0][2], 0x00015555u);
    dsp.externalIopWrite(0x1C, 0x0001);
    dsp.externalIopWrite(0x1C, 0x0000);
    EXPECT_EQ(c.dmac[0], 1u);  // a host DMAC6 write arms nothing
    EXPECT_EQ(c.dma_status, 0u);

    SetUp();
    bus.buffer[5] = 0xFEED;
    std::vector<uint64_t> prog = {ureg_imm(R0, 1), ureg_to_dm(R0, 0x1D)};
    for (int k = 0; k < 40; ++k) prog.push_back(nop());
    prog.push_back(idle());
    load(prog);
    // Channel 7: external buffer word 5 into 0x20600, one word.
    c.chreg[1][0] = 0x600;
    c.chreg[1][1] = 1;
    c.chreg[1][2] = 1;
    c.chreg[1][5] = 0x1400005;
    c.chreg[1][6] = 1;
    c.chreg[1][7] = 1;
    c.imask |= 1u << 17;
    dsp.run(2 + 28);
    EXPECT_EQ(c.dma_status, 0u);
    dsp.run(1);  // the thirtieth instruction counting the write starts it
    EXPECT_EQ(c.dma_status, 0x80u);
    dsp.run(1);
    EXPECT_EQ(c.dma_status, 0u);
    EXPECT_EQ(dsp.block(0)[0x600], 0xFEEDu);
    EXPECT_TRUE(c.irptl & (1u << 17));
    EXPECT_TRUE(c.irq_pending & (1u << 17));
}

TEST_F(SharcIOP, ChainedBlocksAndBusyRefusal)
{
    auto& c = dsp.core();
    auto tcb = [&](uint32_t a, uint32_t next) {
        dsp.dmWrite32(a, 0x20400);
        dsp.dmWrite32(a - 1, 1);
        dsp.dmWrite32(a - 2, 2);
        dsp.dmWrite32(a - 3, next);
        dsp.dmWrite32(a - 5, 0x1400010);
        dsp.dmWrite32(a - 6, 1);
        dsp.dmWrite32(a - 7, 2);
    };
    for (uint32_t next : {0u, 0x20000u}) {
        SCOPED_TRACE(next);
        SetUp();
        bus.buffer[0x10] = 0xA;
        bus.buffer[0x11] = 0xB;
        load({ureg_imm(R0, 3), ureg_to_dm(R0, 0x1C), nop(), nop(), nop(), idle()});
        tcb(0x20300, next);
        c.chreg[0][3] = 0x300;
        c.imask |= 1u << 16;
        dsp.run(10);
        EXPECT_EQ(dsp.block(0)[0x400], 0xAu);
        EXPECT_EQ(dsp.block(0)[0x401], 0xBu);
        EXPECT_EQ(c.dma_status, 0u);
        EXPECT_EQ((c.irptl >> 16) & 1, next ? 1u : 0u);
    }
    // A second start of a busy channel.
    SetUp();
    load({ureg_imm(R0, 1), ureg_to_dm(R0, 0x1C), ureg_to_dm(R0, 0x1C), nop()});
    c.chreg[0][0] = 0x400;
    c.chreg[0][2] = 100;
    c.chreg[0][1] = 1;
    c.chreg[0][6] = 1;
    c.chreg[0][7] = 100;
    c.chreg[0][5] = 0x1400000;
    EXPECT_EQ(fatal_of(10), "schedule_dma_op: DMA operation already scheduled at 00020007!\n");
    // A transfer walking off internal memory reads 0 and drops its writes.
    SetUp();
    load({ureg_imm(R0, 1), ureg_to_dm(R0, 0x1C), idle()});
    bus.buffer[0] = 1;
    bus.buffer[1] = 2;
    bus.buffer[2] = 3;
    c.chreg[0][0] = 0x1;  // internal 0x20001 downward, past the start of memory
    c.chreg[0][1] = 0xFFFFFFFF;
    c.chreg[0][2] = 6;
    c.chreg[0][5] = 0x1400000;
    c.chreg[0][6] = 1;
    c.chreg[0][7] = 6;
    EXPECT_EQ(dsp.run(100), 3u);
    dsp.run(20);
    EXPECT_EQ(c.dma_status, 0u);
    EXPECT_EQ(dsp.block(0)[1], 1u);
    EXPECT_EQ(dsp.block(0)[0], 2u);
    EXPECT_EQ(dsp.block(1)[0x7FFF], 0u);
}

TEST_F(SharcIOP, RefusedIopRegistersAndBootMode)
{
    load({ureg_imm(R0, 1), ureg_to_dm(R0, 0x30)});
    EXPECT_EQ(fatal_of(5), "sharc_iop_w: Unimplemented IOP reg 30, 00000001 at 00020006\n");
    SetUp();
    load({dm_to_ureg(R0, 0x1C)});
    EXPECT_EQ(fatal_of(5), "sharc_iop_r: Unimplemented IOP reg 1C at 00020005\n");
    dsp.setBootMode(2);
    try {
        dsp.deviceReset();
        FAIL();
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "SHARC: Unimplemented boot mode 2\n");
    }
    dsp.setBootMode(1);
    SetUp();
    dsp.core().mode2 = 1u << 15;
    try {
        dsp.setFlagInput(0, 1);
        FAIL();
    } catch (const m2_fatal& e) {
        EXPECT_STREQ(e.what(), "sharc_set_flag_input: flag 0 is set output!\n");
    }
}

TEST_F(SharcIOP, EpromBootCopiesSixBytesPerInstruction)
{
    // Boot mode 0 reads 0x600 bytes from external 0x400000 on (here the stand-in's
    // input queue), lowest byte first, into 0x100 instructions at 0x20000.
    for (uint32_t b : {0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u, 0xA1u, 0xB2u, 0xC3u, 0xD4u, 0xE5u, 0xF6u})
        bus.input.push_back(0xFFFFFF00u | b);
    dsp.setBootMode(0);
    dsp.deviceReset();
    EXPECT_EQ(dsp.pmRead48(0x20000), 0x665544332211ull);
    EXPECT_EQ(dsp.pmRead48(0x20001), 0xF6E5D4C3B2A1ull);
    EXPECT_EQ(dsp.pmRead48(0x20002), 0u);
    EXPECT_EQ(dsp.core().irptl, 0u);  // the reset that follows the copy clears it
    EXPECT_EQ(dsp.core().dma_status, 0u);
    EXPECT_EQ(dsp.pc(), 0x20004u);
    dsp.setBootMode(1);
}
