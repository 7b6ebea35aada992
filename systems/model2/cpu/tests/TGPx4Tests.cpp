// The TGPx4 (MB86235) on its stand-in holder: programs built field by field.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace tgp_test;
using namespace tgp_test::x4;

namespace {

struct TGPx4Fixture : ::testing::Test {
    TGPx4Board b;
    mb86235_core& c() { return b.core(); }
    uint32_t run(uint32_t cycles) { return m2_tgpx4_run(b.x, cycles); }
    std::string error() { return m2_tgpx4_error(b.x) ? m2_tgpx4_error(b.x) : ""; }
};

// Transfer register numbers.
constexpr u64 MA0 = 0x00, AA0 = 0x08, EXT_BASE = 0x10, AR0 = 0x18,
              AB0 = 0x28, PR = 0x30, FIFO_IN = 0x31, FIFO_OUT = 0x32, PRP = 0x36, PWP = 0x37;
// ALU selectors: sources 0-7 aa, 8-15 ab; destinations 16-23 aa, 24-31 ab.
constexpr u64 S_AA = 0, D_MA = 0, D_MB = 8, D_AA = 16, D_AB = 24;

}  // namespace

TEST_F(TGPx4Fixture, FatalTextsNameTheFieldAndThePc)
{
    struct Case {
        u64 word;
        const char* text;
    };
    const Case cases[] = {
        {store(24, PRP), "TGPx4: attempting to set prp with a 18 at pc=005\n"},
        {store(30, PWP), "TGPx4: attempting to set pwp with a 1e at pc=005\n"},
        {trans1(0, 0, 0, 0, 0, alu2(0, S_AA, 20, D_AA, 0, 15, 25, 15)), "TGPx4: illegal get_prx 04 at pc=005\n"},
        {trans1(0, 0, 0, 0, 0, alu2(16, S_AA, 27, D_AA, 0, 15, 25, 15)), "TGPx4: illegal get_constint 03 at pc=005\n"},
        {trans1(0x32, AA0), "TGPx4: illegal get_transfer_reg 32 at pc=005\n"},
        {trans1(0x3A, AA0), "TGPx4: illegal get_transfer_reg 3a at pc=005\n"},
        {trans1(AA0, FIFO_IN), "TGPx4: illegal set_transfer_reg 31 at pc=005\n"},
        {trans1(AA0, 0x39), "TGPx4: illegal set_transfer_reg dst 39 at pc=005\n"},
        {trans1(mem(false, 0), AA0, 12), "TGPx4: illegal decode_ea type 0c executed at pc=005\n"},
        {3ull << 61, "TGPx4: illegal opcode type 03 executed at pc=005\n"},
        {trans2(3, 0, 0, 0, 0, 0, 0, 0), "TGPx4: illegal trans2_1 SD 03 at pc=005\n"},
        {4ull << 61 | alu1_idle() | 3ull << 38, "TGPx4: illegal trans2_2 SDA 03 at pc=005\n"},
        {4ull << 61 | alu1_idle() | 3ull << 18, "TGPx4: illegal trans2_2 SDB 03 at pc=005\n"},
        {trans1(AA0, 0x58), "TGPx4: illegal do_alu2_trans1_1 dr == 0x58 at pc=005\n"},
        {trans5(AA0, 0x58), "TGPx4: illegal do_alu1_trans1_2 dr == 0x58 at pc=005\n"},
        {control(6, 0, 0), "TGPx4: illegal control op 06 at pc=005\n"},
        {control(23, 0, 0), "TGPx4: illegal control op 17 at pc=005\n"},
        {control(29, 0, 0), "TGPx4: illegal control op 1d at pc=005\n"},
        {control(16, 19, 0), "TGPx4: illegal decode_branch_jump mode 13 at pc=005\n"},
        {control(16, 40, 0), "TGPx4: illegal decode_branch_jump mode 28 at pc=005\n"},
    };
    for (const Case& k : cases) {
        b.load({nop(), nop(), nop(), nop(), nop(), k.word, jump(6)});
        m2_tgpx4_reset(b.x);
        EXPECT_EQ(error(), "");
        EXPECT_EQ(run(20), 0u);
        EXPECT_EQ(error(), k.text);
        uint32_t pc = m2_tgpx4_pc(b.x);
        EXPECT_EQ(run(20), 0u);  // failed: runs no more
        EXPECT_EQ(m2_tgpx4_pc(b.x), pc);
    }
    b.load({jump(0), nop()});
    m2_tgpx4_reset(b.x);
    EXPECT_EQ(m2_tgpx4_error(b.x), nullptr);
    EXPECT_EQ(run(10), 11u);  // jump 2 cycles, its delay slot 1: the last jump overshoots
}

TEST_F(TGPx4Fixture, ConditionalBranchOnCondition14NeverBranchesButCostsACycle)
{
    b.load({control(16, 14, 9), nop(), nop()});
    EXPECT_EQ(run(1), 2u);
    run(2);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 3u);
    // 17 (branch unless) on 24 (never) always acts, after its delay slot.
    b.load({control(17, 24, 9), nop(), nop()});
    m2_tgpx4_reset(b.x);
    run(1);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 1u);
    run(1);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 9u);
    // A relative target costs one more cycle.
    b.load({control(18, 0, 0x1000 | 5), nop()});
    m2_tgpx4_reset(b.x);
    EXPECT_EQ(run(1), 3u);
    run(1);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 6u);  // (pc 1) + 5
}

TEST_F(TGPx4Fixture, CallStackOfFourReturnsPastTheDelaySlot)
{
    // A call at X returns to X + 2.
    b.load({call(100), nop(), jump(2), nop()});
    b.load({ret(), nop()}, 100);
    std::vector<uint32_t> pcs;
    for (int k = 0; k < 5; ++k) {
        run(1);
        pcs.push_back(c().cur_pc);
    }
    EXPECT_EQ(pcs, (std::vector<uint32_t>{0, 1, 100, 101, 2}));
    // Five nested calls: the fifth return address overwrites the first.
    m2_tgpx4_reset(b.x);
    c().call_sp = 0;
    b.load({call(210), nop()}, 0);
    for (uint32_t k = 1; k <= 4; ++k) b.load({call(200 + 10 * (k + 1)), nop()}, 200 + 10 * k);
    b.load({jump(250), nop()}, 250);
    run(10);
    EXPECT_EQ(c().call_sp, 1u);
    EXPECT_EQ(c().call_stack[0], 242u);  // 240 + 2 replaced 2
    EXPECT_EQ(c().call_stack[1], 212u);
    EXPECT_EQ(c().call_stack[2], 222u);
    EXPECT_EQ(c().call_stack[3], 232u);
}

TEST_F(TGPx4Fixture, MultiplierStatusKeepsUnderflowAndOverflow)
{
    // mb0 = ma0 * ma1 (float), then ma2 * ma3.
    b.load({control(0, 0, 0, mul1(true, 0, 1, D_MB)), control(0, 0, 0, mul1(true, 2, 3, D_MB + 1)), nop()});
    c().ma()[0] = fbits(std::ldexp(1.0f, -70));
    c().ma()[1] = fbits(std::ldexp(1.0f, -70));
    c().ma()[2] = fbits(2.0f);
    c().ma()[3] = fbits(3.0f);
    c().status = MB86235::ST_MZERO | MB86235::ST_MNEG;
    run(1);
    EXPECT_NE(c().mb()[0], 0u);  // the denormal product survives
    EXPECT_TRUE(c().status & MB86235::ST_MUNDER);
    EXPECT_FALSE(c().status & (MB86235::ST_MZERO | MB86235::ST_MNEG));
    run(1);
    EXPECT_EQ(c().mb()[1], fbits(6.0f));
    EXPECT_TRUE(c().status & MB86235::ST_MUNDER);
    EXPECT_FALSE(c().status & (MB86235::ST_MZERO | MB86235::ST_MNEG));
    // Overflow and NaN.
    b.load({control(0, 0, 0, mul1(true, 0, 1, D_MB)), nop()});
    m2_tgpx4_reset(b.x);
    c().ma()[0] = fbits(1e30f);
    c().ma()[1] = fbits(1e30f);
    run(1);
    EXPECT_TRUE(c().status & MB86235::ST_MOVER);
    // Integer multiplication: low 32 bits of the signed product.
    b.load({control(0, 0, 0, mul1(false, 0, 1, D_AA)), nop()});
    m2_tgpx4_reset(b.x);
    c().ma()[0] = uint32_t(-3);
    c().ma()[1] = 0x10000005;
    run(1);
    EXPECT_EQ(c().aa()[0], uint32_t(int64_t(-3) * 0x10000005));
    EXPECT_TRUE(c().status & MB86235::ST_MNEG);
}

TEST_F(TGPx4Fixture, ByteConversionAndLogarithm)
{
    struct Case {
        u64 op;
        float in;
        uint32_t out;
        uint32_t set, clear;
    };
    const Case cases[] = {
        {15, -1.0f, 0, MB86235::ST_BYTE_NEG | MB86235::ST_Z, 0},
        {15, 300.0f, 255, MB86235::ST_BYTE_OVER, MB86235::ST_Z},
        {15, 0.5f, 0, MB86235::ST_Z, MB86235::ST_BYTE_NEG | MB86235::ST_BYTE_OVER},
        {15, 17.9f, 17, 0, MB86235::ST_Z},
        {15, std::nanf(""), 0, MB86235::ST_Z, 0},
        {14, -2.7f, uint32_t(-2), MB86235::ST_N, MB86235::ST_Z},
        {14, 3e10f, 0x7FFFFFFF, 0, MB86235::ST_N | MB86235::ST_Z},
        {14, std::nanf(""), 0, MB86235::ST_Z, MB86235::ST_N},
        {12, 0.0f, 0, MB86235::ST_LOG, 0},
        {11, -4.0f, 0, MB86235::ST_RSQRT, 0},
        {10, 0.0f, 0, MB86235::ST_RECIP, 0},
        {5, -0.0f, 0, MB86235::ST_Z, MB86235::ST_N},
    };
    for (const Case& k : cases) {
        b.load({control(0, 0, 0, alu1(k.op, S_AA, 0, D_AA + 1)), nop()});
        m2_tgpx4_reset(b.x);
        c().status = 0;
        c().aa()[0] = fbits(k.in);
        c().aa()[1] = 0xDEADBEEF;
        run(1);
        if (k.op >= 14) {
            EXPECT_EQ(c().aa()[1], k.out) << k.op << " " << k.in;
        }
        EXPECT_EQ(c().status & k.set, k.set) << k.op << " " << k.in;
        EXPECT_EQ(c().status & k.clear, 0u) << k.op << " " << k.in;
    }
    b.load({control(0, 0, 0, alu1(12, S_AA, 0, D_AA + 1)), nop()});
    m2_tgpx4_reset(b.x);
    c().aa()[0] = fbits(1024.0f);
    run(1);
    EXPECT_NEAR(ffloat(c().aa()[1]), 23.03f, 0.01f);
    EXPECT_FALSE(c().status & MB86235::ST_LOG);
}

TEST_F(TGPx4Fixture, AluSourcesFromThePrQueueAndConstants)
{
    for (uint32_t k = 0; k < 24; ++k) c().pr[k] = fbits(float(k));
    c().prp = 23;
    // ALU: aa1 = pr[prp++] + 0.5; multiplier: mb0 = ma0 * pr[prp++]: two entries, wrapping.
    c().ma()[0] = fbits(2.0f);
    b.load({control(0, 0, 0, alu2(0, S_AA + 7, 17, D_AA + 1, 1, 0, 17, D_MB), true), nop()});
    c().aa()[7] = fbits(0.5f);
    run(1);
    EXPECT_EQ(c().aa()[1], fbits(23.5f));
    EXPECT_EQ(c().mb()[0], fbits(0.0f));  // 2 * pr[0]
    EXPECT_EQ(c().prp, 1u);
    // Integer constants for integer operations: aa2 = aa7 + (-1).
    b.load({control(0, 0, 0, alu1(16, S_AA + 7, 26, D_AA + 2)), nop()});
    m2_tgpx4_reset(b.x);
    c().aa()[7] = 10;
    run(1);
    EXPECT_EQ(c().aa()[2], 9u);
    // Writing pr through 0x30 advances pwp.
    b.load({store(77, PR), store(78, PR), nop()});
    m2_tgpx4_reset(b.x);
    c().pwp = 23;
    run(2);
    EXPECT_EQ(c().pr[23], 77u);
    EXPECT_EQ(c().pr[0], 78u);
    EXPECT_EQ(c().pwp, 1u);
}

TEST_F(TGPx4Fixture, ModuloAndIncrementAddressing)
{
    // Mode 13 with mod_reg 0: mask 3. aa0 = RAM A[ar0 + (ar1 & 3)], ar1 += 1 unmasked.
    b.dev().ram_a()[100 + 1] = 0x1234;
    c().ar[0] = 100;
    c().ar[1] = 5;
    b.load({trans1(mem(false, 0), AA0, 13, 1), nop()});
    run(1);
    EXPECT_EQ(c().aa()[0], 0x1234u);
    EXPECT_EQ(c().ar[1], 6u);
    // mod_reg bits 14..12 = 2 gives mask 15 for RAM A/external, bits 10..8 for RAM B.
    b.dev().ram_b()[50 + 9] = 0x99;
    c().ar[1] = 9;
    c().ar[2] = 50;
    c().mod_reg = 0x0200;
    b.load({trans1(mem(true, 2), AA0 + 1, 14, 1), nop()});
    m2_tgpx4_reset(b.x);
    run(1);
    EXPECT_EQ(c().aa()[1], 0x99u);
    EXPECT_EQ(c().ar[1], 8u);
    // Mode 1 at 0x3FFF addresses external word 0x3FFF of the bank and wraps ar to 0.
    b.shared[0x3FFF] = 0xCAFE;
    c().ext_base = 0x400000;
    c().ar[3] = 0x3FFF;
    b.load({trans1(mem(false, 3), AA0 + 2, 1), nop()});
    m2_tgpx4_reset(b.x);
    run(1);
    EXPECT_EQ(c().aa()[2], 0xCAFEu);
    EXPECT_EQ(c().ar[3], 0u);
    // Immediates (type 1: bits 11..0, type 5: bits 23..0) and a type 7 store to RAM B
    // with a displacement update.
    c().ar[4] = 10;
    b.load({trans1_imm(0xABC, AA0 + 3), trans5(0x58, AA0 + 4, 0, 0, 0x123), store(0x12345678, mem(true, 4), 3, 0, 7),
            nop()});
    m2_tgpx4_reset(b.x);
    run(3);
    EXPECT_EQ(c().aa()[3], 0xABCu);
    EXPECT_EQ(c().aa()[4], 0x123u << 7);
    EXPECT_EQ(b.dev().ram_b()[10], 0x12345678u);
    EXPECT_EQ(c().ar[4], 10u + 7u);
}

TEST_F(TGPx4Fixture, StalledTypeOneWordWritesZeroSkipsTheAluAndRunsAgain)
{
    // aa0 = FIFO word; ALU2: aa1 = aa1 + 1.0.
    u64 word = trans1(FIFO_IN, AA0, 0, 0, 0, alu2(0, S_AA + 1, 27, D_AA + 1, 0, 15, 25, 15));
    b.load({word, nop(), nop()});
    c().aa()[0] = 55;
    c().aa()[1] = fbits(1.0f);
    EXPECT_EQ(run(10), 11u);  // the empty FIFO ends the slice (counter at -1)
    EXPECT_TRUE(b.waiting);
    EXPECT_EQ(c().aa()[0], 0u);
    EXPECT_EQ(c().aa()[1], fbits(1.0f));
    EXPECT_EQ(c().stalled, 1);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 1u);
    b.in.push_back(0x42);
    run(1);
    EXPECT_EQ(c().cur_pc, 0u);  // the same word again
    EXPECT_EQ(c().aa()[0], 0x42u);
    EXPECT_EQ(c().aa()[1], fbits(2.0f));
    EXPECT_EQ(m2_tgpx4_pc(b.x), 1u);
}

TEST_F(TGPx4Fixture, RepeatsLoopsAndResetInsideARepeat)
{
    // repeat 4: the next word runs four times (aa0 += 1 integer).
    b.load({repeat(4), control(0, 0, 0, alu1(16, S_AA, 25, D_AA)), nop(), nop()});
    run(5);
    EXPECT_EQ(c().aa()[0], 4u);
    EXPECT_FALSE(c().status & MB86235::ST_REPEAT);
    // Reset in the middle of a repeat keeps the repeat bit.
    b.load({repeat(10), control(0, 0, 0, alu1(16, S_AA, 25, D_AA)), nop()});
    m2_tgpx4_reset(b.x);
    run(3);
    m2_tgpx4_reset(b.x);
    EXPECT_TRUE(c().status & MB86235::ST_REPEAT);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 0u);
    // loop 3 with a loop end: the body (one word plus the delay slot) runs three times.
    b.load({loop(3), control(0, 0, 0, alu1(16, S_AA, 25, D_AA)), control(19, 0, 0xFFE), nop(), nop(), nop()});
    m2_tgpx4_reset(b.x);
    c().status = 0;
    c().aa()[0] = 0;
    run(10);
    EXPECT_EQ(c().aa()[0], 3u);
    EXPECT_FALSE(c().status & MB86235::ST_LOOP);
}

TEST_F(TGPx4Fixture, ProgramCounterWrapsWithinTheProgramRam)
{
    for (auto& w : b.program) w = nop();
    b.dev().core().pc = 4094;
    run(3);
    EXPECT_EQ(m2_tgpx4_pc(b.x), 1u);
    EXPECT_EQ(c().cur_pc, 0u);
}

TEST_F(TGPx4Fixture, FifoForwardersReportStallsAndFullOutput)
{
    uint32_t flag = 7;
    c().icount = 50;
    EXPECT_EQ(tgpx4_pop(b.x, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(c().icount, 0);
    b.in.push_back(9);
    c().icount = 50;
    EXPECT_EQ(tgpx4_pop(b.x, &flag), 9u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(c().icount, 50);
    EXPECT_TRUE(tgpx4_in_empty(b.x));
    // Output: eight words fit; the ninth is kept by the board and ends the slice.
    b.load({store(1, FIFO_OUT), jump(0), nop()});
    EXPECT_EQ(run(100), 101u);  // the refused ninth push ends the slice
    EXPECT_EQ(b.out.size(), 8u);
    EXPECT_EQ(b.overflow.size(), 1u);
    EXPECT_TRUE(tgpx4_out_full(b.x));
    b.take();
    EXPECT_EQ(b.overflow.size(), 0u);
    // clear FIFOs: condition bits 0 and 1.
    b.in.push_back(1);
    b.load({control(3, 3, 0), nop()});
    m2_tgpx4_reset(b.x);
    run(1);
    EXPECT_TRUE(b.in.empty());
    EXPECT_TRUE(b.out.empty());
}

namespace {
// A pop that asks for two trace lines before serving the word.
vantile_tgpx4* g_traced = nullptr;
uint64_t pop_and_trace(void* c, uint32_t* stalled)
{
    m2_tgpx4_trace(g_traced, 2);
    return TGPx4Board::pop(c, stalled);
}
}  // namespace

// One trace line per fetched word (the word read at byte address pc), also when a
// board callback asks for lines in the middle of a slice.
TEST_F(TGPx4Fixture, TraceLinesForFetchedWordsAlsoWhenAskedFromACallback)
{
    b.load({trans1(FIFO_IN, MA0), nop(), jump(0), nop()});
    auto line = [this](uint32_t pc) {
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(b.program.data()) + pc, 4);
        char s[64];
        std::snprintf(s, sizeof s, "tgpx4 %05X  %08X\n", pc, word);
        return std::string(s);
    };
    auto traced = [](vantile_tgpx4* x, const std::function<void()>& run_it) {
        std::FILE* f = std::tmpfile();
        if (!f) return std::string("no temporary file");
        x->set_trace_output(f);
        run_it();
        std::rewind(f);
        char text[512] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        x->set_trace_output(nullptr);
        return std::string(text, n);
    };
    b.in.assign({1, 2, 3});
    EXPECT_EQ(traced(b.x, [this] {
                  m2_tgpx4_trace(b.x, 3);
                  run(5);  // words 0, 1, 2, then 3 (the delay slot) and 0 untraced
              }),
              line(0) + line(1) + line(2));

    m2_tgpx4_fifo_ops ops{&b, pop_and_trace, TGPx4Board::push, TGPx4Board::in_full, TGPx4Board::in_empty,
                          TGPx4Board::out_full, TGPx4Board::out_empty, TGPx4Board::clear_in, TGPx4Board::clear_out};
    g_traced = m2_tgpx4_create(&b, TGPx4Board::read, TGPx4Board::write, b.program.data(), &ops);
    m2_tgpx4_reset(g_traced);
    b.in.assign({4});
    EXPECT_EQ(traced(g_traced, [] { m2_tgpx4_run(g_traced, 3); }), line(1) + line(2));
    m2_tgpx4_destroy(g_traced);
    g_traced = nullptr;
}

TEST_F(TGPx4Fixture, StackPushAndPopInRamB)
{
    c().aa()[3] = 0x333;
    c().stack_ptr = 0;
    b.load({control(4, 0, (AA0 + 3) << 6), control(5, 0, (AB0 + 1) << 6), nop()});
    run(2);
    EXPECT_EQ(b.dev().ram_b()[0x3FF], 0x333u);
    EXPECT_EQ(c().ab()[1], 0x333u);
    EXPECT_EQ(c().stack_ptr, 0u);
}

TEST_F(TGPx4Fixture, TwoTransferWords)
{
    // SD 2: aa4 from RAM A[ar1], mb5 from RAM B[ar2], both post-incremented (mode 1).
    b.dev().ram_a()[7] = 0x70;
    b.dev().ram_b()[9] = 0x90;
    c().ar[1] = 7;
    c().ar[2] = 9;
    b.load({trans2(2, AA0 + 4, 1, 0, 5, 2, 0, 1), nop()});
    run(1);
    EXPECT_EQ(c().aa()[4], 0x70u);
    EXPECT_EQ(c().mb()[5], 0x90u);
    EXPECT_EQ(c().ar[1], 8u);
    EXPECT_EQ(c().ar[2], 10u);
    // SD 0: an ALU2 result aimed at a named register does not survive.
    b.load({trans2(0, AA0 + 4, 0, 0, 5, 0, 0, 0, alu2(16, S_AA + 4, 25, D_AA + 4, 0, 15, 25, 15)), nop()});
    m2_tgpx4_reset(b.x);
    run(1);
    EXPECT_EQ(c().aa()[4], 0x70u);
}

namespace {

// A geometry-like loop: pops, float arithmetic, pr queue, RAM tables, external
// reads, pushes; the board drains the output.
std::vector<u64> x4_program()
{
    return {
        store(0, AR0), store(0x400000 >> 14 << 14, EXT_BASE),                          // 0-1
        trans1(FIFO_IN, MA0, 0, 0, 0, alu2(0, S_AA, 24 + 3, D_AA, 1, 0, 24 + 5, D_MB)),  // 2
        trans1(FIFO_IN, MA0 + 1, 0, 0, 0, alu2(2, S_AA, 16, D_AA + 1, 1, 1, 8, D_MA + 2)),  // 3
        trans1(MA0 + 2, mem(false, 0), 1),                                              // 4 RAM A[ar0++]
        trans1(mem(true, 0), AB0, 13, 0, 0, alu2(4, S_AA + 1, 0, 0, 1, 2, 16, D_MB + 1)),  // 5
        trans1(AA0, PR, 0, 0, 0, alu2(11, S_AA, 0, D_AA + 2, 1, 8, 9, D_MB + 2)),       // 6 rsqrt
        trans1(mem(false, 1), AA0 + 3, 7, 2, 3),                                        // 7 external or RAM A
        control(16, 9, 10, alu2(14, S_AA + 2, 0, D_AA + 5, 0, 0, 1, D_MA + 3), true),   // 8 branch if zero
        trans1(AA0 + 5, FIFO_OUT),                                                      // 9 delay slot: push
        trans1(AA0 + 2, FIFO_OUT, 0, 0, 0, alu2(15, S_AA + 1, 0, D_AA + 6, 1, 2, 3, D_MA + 4)),  // 10
        repeat(3), trans1(PR, mem(true, 1), 1),                                         // 11-12
        call(20), nop(),                                                                // 13-14
        jump(2), nop(),                                                                 // 15-16
    };
}

std::vector<uint32_t> run_x4(uint64_t cycles)
{
    TGPx4Board b;
    b.load(x4_program());
    b.load({control(0, 0, 0, alu1(12, S_AA + 6, 0, D_AB + 3)), ret(), nop()}, 20);
    for (uint32_t k = 0; k < b.shared.size(); ++k) b.shared[k] = fbits(float(k) / 7.0f);
    uint32_t seed = 7;
    uint64_t done = 0;
    size_t produced = 0;
    while (done < cycles) {
        while (b.in.size() < 8) {
            seed = seed * 1103515245u + 12345u;
            b.in.push_back(fbits(float(int32_t(seed >> 9) % 5000) / 32.0f));
        }
        uint32_t used = m2_tgpx4_run(b.x, 800);
        if (used == 0) break;
        done += used;
        while (!b.out.empty()) {
            b.take();
            ++produced;
        }
        if (b.popped.size() > 4096) b.popped.erase(b.popped.begin(), b.popped.begin() + 2048);
    }
    mb86235_core& c = b.core();
    std::vector<uint32_t> f = {c.pc, c.status, c.prp, c.pwp, c.stack_ptr, uint32_t(produced), uint32_t(done)};
    for (uint32_t* set : {c.aa(), c.ab(), c.ma(), c.mb(), c.ar, c.pr}) f.insert(f.end(), set, set + 8);
    f.insert(f.end(), b.dev().ram_a(), b.dev().ram_a() + 1024);
    f.insert(f.end(), b.dev().ram_b(), b.dev().ram_b() + 1024);
    f.insert(f.end(), b.popped.begin(), b.popped.end());
    if (m2_tgpx4_error(b.x)) f.push_back(0xBAD);
    return f;
}

}  // namespace

TEST(TGPx4Determinism, SameRegistersAndMemoryTwiceOverAMillionCycles)
{
    std::vector<uint32_t> a = run_x4(1000000), c = run_x4(1000000);
    EXPECT_EQ(a, c);
    EXPECT_NE(a.back(), 0xBADu);
    EXPECT_GE(a[6], 1000000u);
    EXPECT_GT(a[5], 1000u);  // it did produce output
}

// The same program's registers and memory, recorded with the plain interpreter: a
// faster fetch or dispatch must give exactly these.
TEST(TGPx4Determinism, GeometryFingerprintAsRecorded)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : run_x4(300000)) h = (h ^ v) * 1099511628211ull;
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS")) std::printf("TGPx4 geometry: 0x%016llxull\n", (unsigned long long)h);
    EXPECT_EQ(h, 0x39899348b55e51a1ull);
}
