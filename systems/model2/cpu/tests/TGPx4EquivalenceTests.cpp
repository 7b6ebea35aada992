// Fingerprints that any change to how the TGPx4 fetches, decodes, dispatches or
// computes must reproduce exactly: the geometry loop of bench/Model2TGPBench.cpp run
// for a million cycles in the bench's slices, and random straight-line programs of
// ALU2 words with one transfer (every operation, both multiplications, every address
// mode, the pr queue, the FIFOs) over RAM full of special values (NaNs, infinities,
// signed zeros, denormals, huge and tiny numbers). Recorded with the interpreter
// before its speed-ups; VANTILE_PRINT_FINGERPRINTS=1 prints them again.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tgp_test;

namespace {

void add_core(RunHash& h, TGPx4Board& b)
{
    add_tgpx4_state(h, b);
    if (const char* e = m2_tgpx4_error(b.x)) h.all(std::string(e));
}

// The bench's loop, word for word.
uint64_t run_bench_loop()
{
    using namespace tgp_test::x4;
    constexpr u64 MA0 = 0x00, AA0 = 0x08, AB0 = 0x28, AR0 = 0x18, PR = 0x30, FIFO_IN = 0x31, FIFO_OUT = 0x32;
    TGPx4Board b;
    b.load({
        store(0, AR0), store(0, AR0 + 1),
        trans1(FIFO_IN, MA0, 0, 0, 0, alu2(0, 0, 27, 16, 1, 0, 29, 8)),
        trans1(FIFO_IN, MA0 + 1, 0, 0, 0, alu2(2, 0, 16, 17, 1, 1, 8, 2)),
        loop(4),
        trans1(mem(false, 0), AA0 + 2, 13, 1, 0, alu2(0, 2, 1, 18, 1, 0, 9, 3)),
        trans1(mem(true, 1), AB0, 1, 0, 0, alu2(4, 2, 8, 0, 1, 2, 3, 10)),
        control(19, 0, 0xFFE, alu2(1, 2, 26, 19, 1, 3, 16, 4), true),
        trans1(AA0 + 3, PR, 0, 0, 0, alu2(11, 3, 0, 20, 1, 4, 1, 5)),
        trans1(AA0 + 4, FIFO_OUT, 0, 0, 0, alu2(14, 4, 0, 21, 0, 5, 25, 6)),
        trans1(AA0 + 5, FIFO_OUT, 0, 0, 0, alu2(16, 5, 17, 22, 1, 6, 17, 7)),
        jump(2), nop(),
    });
    for (uint32_t k = 0; k < 1024; ++k) b.dev().ram_a()[k] = fbits(float(k) / 1024.0f);
    for (uint32_t k = 0; k < 1024; ++k) b.dev().ram_b()[k] = fbits(0.5f + float(k) / 2048.0f);
    RunHash h;
    uint32_t seed = 1;
    for (int slice = 0; slice < 20000; ++slice) {
        while (b.in.size() < 16) {
            seed = seed * 1664525u + 1013904223u;
            b.in.push_back(fbits(float(seed >> 16) / 4096.0f));
        }
        h.add(m2_tgpx4_run(b.x, 50));
        h.all(b.out);
        b.out.clear();
        if (slice % 1000 == 0) add_core(h, b);
    }
    add_core(h, b);
    return h.h;
}

uint32_t special_value(Rng& g)
{
    static constexpr uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001,
                                            0x7F800001, 0x00000001, 0x807FFFFF, 0x00400000, 0x7F7FFFFF, 0xFF7FFFFF,
                                            0x00800000, 0x80800000, 0x3F800000, 0xBF800000, 0x1F800000, 0x5F000000};
    switch (g.below(4)) {
    case 0: return specials[g.below(uint32_t(std::size(specials)))];
    case 1: return g.next();
    case 2: return g.below(64);  // small integers, also addresses
    default: return fbits(float(int32_t(g.next()) >> 16) / 64.0f);
    }
}

// Mostly type-1 words (ALU2 and one transfer), some two-transfer words, loops and
// branches within the program, ending in a jump to the start. Every draw is its own
// statement (the order in which a compiler evaluates arguments must not change the
// programs).
uint64_t random_word(Rng& g, uint32_t span)
{
    using namespace tgp_test::x4;
    static constexpr u64 regs[] = {0x00, 0x01, 0x05, 0x07, 0x08, 0x0A, 0x0F, 0x18, 0x19, 0x1A, 0x1F,
                                   0x20, 0x23, 0x27, 0x28, 0x2C, 0x2F, 0x30, 0x31, 0x32, 0x15, 0x16};
    static constexpr u64 src2[] = {0, 1, 5, 9, 15, 16, 17, 18, 19, 24, 25, 26, 27, 28, 29, 30, 31};
    auto pick = [&g](const auto& list) { return list[g.below(uint32_t(std::size(list)))]; };
    auto a2 = [&]() {
        u64 op = g.below(32), s1 = g.below(16), s2 = pick(src2), d = g.below(32);
        u64 fl = g.below(3) != 0, m1 = g.below(16), m2 = pick(src2), md = g.below(32);
        if (!fl && m2 >= 27) m2 = 24 + g.below(3);  // integer constants 0, 1, -1 only
        if (op >= 16 && s2 >= 27) s2 = 24 + g.below(3);
        return alu2(op, s1, s2, d, fl, m1, m2, md);
    };
    auto place = [&]() -> u64 {
        if (g.below(2)) return pick(regs);
        u64 side = g.below(2);
        u64 r1 = g.below(8);
        return mem(side, r1);
    };
    uint32_t shape = g.below(16);
    if (shape < 10) {
        u64 src = place(), dst = place();
        if (dst == 0x31) dst = 0x32;
        if (src == 0x32) src = 0x31;
        if (dst == 0x15 && g.below(2)) dst = 0x16;
        u64 mode = g.below(16);
        if (mode == 12) mode = 13;
        u64 r2 = g.below(8), disp = g.below(32);
        u64 imm = g.next();
        u64 alu = a2();
        if (shape == 9) return trans1_imm(imm, dst < 0x40 ? dst : 0x08, alu);
        return trans1(src, dst, mode, r2, disp, alu);
    }
    if (shape < 12) {
        u64 sd = g.below(3), ra = pick(regs) & 0x1F;
        if (ra == 0x15 && sd != 1) ra = 0x16;
        u64 mode = g.below(12);
        u64 r1a = g.below(8), r2a = g.below(8), rb = g.below(16), r1b = g.below(8), r2b = g.below(8);
        u64 alu = a2();
        return trans2(sd, ra, r1a, r2a, rb, r1b, r2b, mode, alu);
    }
    if (shape == 12) {
        u64 dst = pick(regs) & 0x1F;
        if (dst == 0x15) dst = 0x18;
        return store(special_value(g), dst, 0, 0, 0);
    }
    if (shape == 13) return loop(2 + g.below(3));
    if (shape == 14) {
        u64 target = g.below(span);
        u64 cond = g.below(14);
        u64 cop = g.below(2) ? 16 : 17;
        u64 alu = a2();
        return control(cop, cond, target, alu, true);
    }
    u64 back = 0x1000 - 1 - g.below(3);
    u64 alu = a2();
    return control(19, 0, back, alu, true);
}

// How far the programs got (printed with the fingerprints).
int g_stopped = 0;
uint64_t g_cycles = 0;

uint64_t run_random_program(uint64_t seed)
{
    using namespace tgp_test::x4;
    Rng g{seed};
    TGPx4Board b;
    const uint32_t span = 12 + g.below(40);
    for (uint32_t k = 0; k + 2 < span; ++k) b.program[k] = random_word(g, span);
    b.program[span - 2] = jump(0);
    b.program[span - 1] = trans1(mem(true, 2), 0x28, 1, 0, 0, alu2(0, 1, 2, 17, 1, 3, 4, 5));
    for (uint32_t k = 0; k < 1024; ++k) {
        b.dev().ram_a()[k] = special_value(g);
        b.dev().ram_b()[k] = special_value(g);
    }
    for (auto& v : b.core().file) v = special_value(g);
    for (auto& v : b.core().pr) v = special_value(g);
    for (auto& v : b.core().ar) v = g.below(1024);
    for (uint32_t k = 0; k < b.shared.size(); k += 7) b.shared[k] = special_value(g);
    RunHash h;
    for (int slice = 0; slice < 16 && !m2_tgpx4_error(b.x); ++slice) {
        uint32_t feed = g.below(8);
        for (uint32_t k = 0; k < feed; ++k) b.in.push_back(special_value(g));
        uint32_t used = m2_tgpx4_run(b.x, 1 + g.below(300));
        g_cycles += used;
        h.add(used);
        h.add(m2_tgpx4_pc(b.x));
        while (b.out.size() > g.below(4)) b.take();
        h.add(b.core().status);
    }
    if (m2_tgpx4_error(b.x)) ++g_stopped;
    add_core(h, b);
    h.all(b.in);
    h.all(b.out);
    h.all(b.overflow);
    h.all(b.popped);
    for (uint32_t k = 0; k < b.shared.size(); k += 7) h.add(b.shared[k]);
    return h.h;
}

}  // namespace

// The flags as read in the middle of a slice: through the status register, by a
// condition, and after an operation that keeps some of them (operation 15 keeps N,
// an integer product keeps the NaN bit of the last float product), and a status
// write in the same word as an ALU operation (the write wins).
TEST(TGPx4Flags, ReadMidSliceAsTheOperationsLeftThem)
{
    using namespace tgp_test::x4;
    using S = MB86235;
    TGPx4Board b;
    constexpr u64 AA0 = 0x08, AB6 = 0x2E, AB7 = 0x2F, STATUS = 0x15;
    b.load({
        // aa2 = aa0 - aa1 = -2 (N); ma1 = NaN * 1.0 (NaN bit)
        trans1(AA0, AA0, 0, 0, 0, alu2(2, 1, 0, 18, 1, 0, 8, 1)),
        // operation 15 on -2: 0 with Z and the byte-negative bit, N kept; ma3 = 0 * 5 (integer)
        trans1(AA0, AA0, 0, 0, 0, alu2(15, 2, 0, 19, 0, 2, 9, 3)),
        // ab7 = status; aa4 + 0 = 0 (Z, not N); mb7 * 1 = -1 (integer, negative)
        trans1(STATUS, AB7, 0, 0, 0, alu2(16, 4, 24, 20, 0, 15, 25, 15)),
        control(16, 9, 10),  // on Z: to 10
        nop(),
        store(1, AA0 + 5), nop(), nop(), nop(), nop(),
        // 10: ab6 = status; ma4 = 1.0 * 2.0 (float, positive)
        trans1(STATUS, AB6, 0, 0, 0, alu2(7, 0, 0, 0, 1, 8, 29, 4)),
        // status = 0x123 while the ALU and the multiplier set flags
        trans1_imm(0x123, STATUS, alu2(16, 4, 24, 20, 1, 8, 29, 4)),
        jump(12), nop(),
    });
    mb86235_core& c = b.core();
    c.status = 0;
    c.aa()[0] = fbits(1.0f), c.aa()[1] = fbits(3.0f), c.aa()[4] = 0, c.aa()[5] = 0;
    c.ma()[0] = 0x7FC00000u, c.mb()[0] = fbits(1.0f), c.ma()[2] = 0, c.mb()[1] = 5, c.mb()[7] = 0xFFFFFFFFu;
    m2_tgpx4_run(b.x, 40);
    ASSERT_EQ(m2_tgpx4_error(b.x), nullptr);
    EXPECT_EQ(c.ab()[7], S::ST_N | S::ST_Z | S::ST_BYTE_NEG | S::ST_MNAN | S::ST_MZERO);
    EXPECT_EQ(c.aa()[5], 0u);  // the branch on Z was taken
    EXPECT_EQ(c.ab()[6], S::ST_Z | S::ST_BYTE_NEG | S::ST_MNAN | S::ST_MNEG);
    EXPECT_EQ(c.status, 0x123u);
    EXPECT_EQ(c.ma()[4], fbits(2.0f));
}

TEST(TGPx4Equivalence, BenchLoopAsRecorded)
{
    uint64_t h = run_bench_loop();
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS")) std::printf("TGPx4 bench loop: 0x%016llxull\n", (unsigned long long)h);
    EXPECT_EQ(h, 0xc8e1c38d509d4cbcull);
}

TEST(TGPx4Equivalence, SpecialValueProgramsAsRecorded)
{
    RunHash all;
    for (uint64_t seed = 1; seed <= 600; ++seed) all.add(run_random_program(seed * 15485863));
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS"))
        std::printf("TGPx4 special values: 0x%016llxull (%d stopped, %llu cycles)\n", (unsigned long long)all.h,
                    g_stopped, (unsigned long long)g_cycles);
    EXPECT_EQ(all.h, 0x086930b5f2ce5b42ull);
}
