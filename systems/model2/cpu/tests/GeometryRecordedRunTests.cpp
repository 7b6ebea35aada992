// Fingerprints of many random programs on the TGP and the TGPx4, taken from the plain
// interpreters: any change to how instructions are fetched, decoded or dispatched must
// reproduce them exactly. The runs change program words while they run (the board
// uploading between slices, and on the TGP the program's own data writes through a
// data-space window onto the program RAM), run the FIFOs dry so instructions stall
// and run again, and toggle the inputs the conditions test.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tgp_test;

namespace {

// A random TGP word, most of them from the defined families. Every draw is its own
// statement: the order in which a compiler evaluates arguments must not change the
// programs.
uint32_t random_tgp_word(Rng& g, uint32_t span)
{
    uint32_t lo = g.next();
    uint32_t hi = g.next();
    uint32_t w = lo ^ (hi << 16);
    uint32_t shape = g.below(10);
    switch (shape) {
    case 0:
    case 1: return (w & 0x03FFFFFF) | 0x00u << 26;  // dual load
    case 2:
    case 3: return (w & 0x03FFFFFF) | 0x07u << 26;  // one transfer
    case 4: return (w & 0x03FFFFFF) | (g.below(2) ? 0x0Du : 0x0Eu) << 26;
    case 5: return (w & 0x03FFFFFF) | 0x0Fu << 26;
    case 6: return (w & 0x03FFFFFF) | (0x10u + g.below(16)) << 26;  // register loads
    case 7: {  // flow control inside the program
        uint32_t target = g.below(span);
        uint32_t family = g.below(2) ? 0x2Fu : 0x3Fu;
        uint32_t f = (w & 0x03FF0000) | target | family << 26;
        if (g.below(2)) {
            uint32_t cond = g.below(3) ? 22u : 16u + g.below(2);
            f = (f & ~(31u << 20)) | cond << 20;
        }
        return f;
    }
    case 8: return (w & 0x00FFFFFF) | 0x4Au << 24;  // circ size and friends
    default: return w;
    }
}

uint64_t run_tgp_program(uint64_t seed)
{
    Rng g{seed};
    TGPBoard b;
    // The program RAM seen a second time through the data space, after RAM A and B:
    // data writes with a large base land in the program.
    m2_tgp_map(b.tgp, 1, 0x1000, 0x4FFF, b.program.data(), 0x3FFF, 1);
    b.io_pops_fifo = seed % 5 == 0;
    const uint32_t span = 24 + g.below(40);
    for (uint32_t k = 0; k < span; ++k) b.program[k] = random_tgp_word(g, span);
    if (seed % 3 == 0) {  // a base pointing into the program
        uint32_t at = g.below(span);
        b.program[at] = tgp::ldi(0, 0x400 + g.below(span));
    }
    for (auto& v : b.ram_a) v = g.next() % 7 == 0 ? 0 : fbits(float(int32_t(g.next()) >> 20) / 16.0f);
    for (auto& v : b.ram_b) v = g.below(3) == 0 ? g.next() : fbits(float(int32_t(g.next()) >> 22) / 8.0f);
    RunHash h;
    for (int slice = 0; slice < 24; ++slice) {
        uint32_t feed = g.below(6);
        for (uint32_t k = 0; k < feed; ++k) b.in.push_back(g.below(4) ? fbits(float(g.below(900)) / 7.0f) : g.next());
        m2_tgp_gpio0(b.tgp, g.below(2));
        if (g.below(4) == 0) {  // upload while stopped
            uint32_t at = g.below(span);
            b.program[at] = random_tgp_word(g, span);
        }
        h.add(m2_tgp_run(b.tgp, 1 + g.below(200)));
        h.add(m2_tgp_pc(b.tgp));
    }
    const MB86233::regs& r = b.dev().r();
    h.all(std::initializer_list<uint32_t>{r.pc, r.prev_pc, r.status, r.x, r.y, r.acc, r.prod, r.base[0], r.base[1],
                                          r.index[0], r.index[1], r.step[0], r.step[1], r.circ_size, r.circ_mask,
                                          r.shift_count, r.loop0, r.loop1, r.repeat_count, r.reg52, r.reg8, r.reg60,
                                          r.mode_reg, b.bank, uint32_t(b.in.size()), b.dev().stalled()});
    h.all(r.return_stack);
    h.all(b.unit);
    h.all(b.ram_a);
    h.all(b.ram_b);
    h.all(b.out);
    h.all(b.program);
    for (uint32_t k = 0; k < b.shared.size(); k += 97) h.add(b.shared[k]);
    return h.h;
}

// A random TGPx4 word: fields chosen mostly among the defined selectors, so many
// programs run for a while before an illegal encoding stops them. Every draw is its
// own statement, as for the TGP.
uint64_t random_x4_word(Rng& g, uint32_t span)
{
    using namespace tgp_test::x4;
    static constexpr u64 regs[] = {0x00, 0x03, 0x07, 0x08, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x17,
                                   0x18, 0x19, 0x1C, 0x20, 0x25, 0x28, 0x2F, 0x30, 0x31, 0x32, 0x34, 0x35};
    static constexpr u64 src2[] = {0, 3, 7, 8, 12, 15, 16, 17, 18, 19, 24, 25, 26, 0, 9, 14};
    static constexpr u64 modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};
    static constexpr u64 cops[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27};
    auto pick = [&g](const auto& list) { return list[g.below(uint32_t(std::size(list)))]; };
    auto mem_or_reg = [&]() -> u64 {
        if (g.below(3) != 0) return pick(regs);
        u64 side = g.below(2);
        return mem(side, g.below(8));
    };
    auto draws = [&g](std::initializer_list<uint32_t> ranges) {
        std::vector<u64> v;
        for (uint32_t n : ranges) v.push_back(n ? g.below(n) : g.next());
        return v;
    };
    auto a2 = [&]() {
        u64 op = g.below(32), s1 = g.below(16), s2 = pick(src2), d = g.below(32);
        u64 fl = g.below(2), m1 = g.below(16), m2 = pick(src2), md = g.below(32);
        return alu2(op, s1, s2, d, fl, m1, m2, md);
    };
    auto a1 = [&]() -> u64 {
        bool alu = g.below(2);
        u64 op = g.below(32), s1 = g.below(16), s2 = pick(src2), d = g.below(32);
        return alu ? alu1(op, s1, s2, d) : mul1(op & 1, s1, s2, d);
    };
    uint64_t hi = g.next();
    uint64_t raw = hi << 32 | g.next();
    switch (g.below(12)) {
    case 0:
    case 1: {
        u64 dst = mem_or_reg();
        if (dst == 0x31) dst = 0x32;
        u64 src = mem_or_reg(), mode = pick(modes);
        std::vector<u64> v = draws({8, 32});
        return trans1(src, dst, mode, v[0], v[1], a2());
    }
    case 2: {
        u64 imm = g.next();
        u64 dst = pick(regs) == 0x31 ? 0x00 : 0x28;
        return trans1_imm(imm, dst, a2());
    }
    case 3:
    case 4: {
        u64 dst = mem_or_reg();
        if (dst == 0x31) dst = 0x08;
        u64 src = g.below(4) ? mem_or_reg() : 0x58;
        u64 mode = pick(modes);
        std::vector<u64> v = draws({8, 0});
        return trans5(src, dst, mode, v[0], v[1], a1());
    }
    case 5: {
        u64 value = g.next();
        u64 dst = pick(regs) == 0x31 ? 0x19 : pick(regs) & 0x2F;
        u64 mode = pick(modes);
        std::vector<u64> v = draws({8, 0});
        return store(value, dst, mode, v[0], v[1]);
    }
    case 6: {
        u64 sd = g.below(3), ra = pick(regs) & 0x2F;
        std::vector<u64> v = draws({8, 8, 16, 8, 8});
        u64 mode = pick(modes);
        return trans2(sd, ra, v[0], v[1], v[2], v[3], v[4], mode, a2());
    }
    case 7: {  // flow control within the program
        u64 cop = pick(cops);
        u64 operand;
        if (cop == 1 || cop == 2) {
            operand = g.below(6);
        } else {
            operand = g.below(span);
            if (g.below(4) == 0) operand |= 0x1000;
        }
        if (cop == 4 || cop == 5) operand = pick(regs) << 6;
        if (cop >= 8 && cop <= 13) operand = g.next() & 0xFFFF;
        u64 cond = g.below(25);
        u64 alu = g.below(2) ? a2() : a1();
        return control(cop, cond, operand, alu, g.below(2));
    }
    case 8:
        if (g.below(4)) return (a1() & ~(7ull << 61)) | u64(5) << 61 | (raw & 0x1FFFFFFull & ~(0x7Full << 24));
        return (raw & ~(7ull << 61)) | (u64(g.below(2) ? 4 : 5) << 61);
    default:
        if (g.below(8) == 0) return raw;
        u64 src = pick(regs) == 0x31 ? 0x31 : 0x08;
        return trans1(src, 0x28, 0, 0, 0, a2());
    }
}

uint64_t run_x4_program(uint64_t seed)
{
    Rng g{seed};
    TGPx4Board b;
    const uint32_t span = 16 + g.below(48);
    for (uint32_t k = 0; k < span; ++k) b.program[k] = random_x4_word(g, span);
    for (uint32_t k = 0; k < 1024; ++k) {
        b.dev().ram_a()[k] = g.below(5) == 0 ? g.next() : fbits(float(int32_t(g.next()) >> 21) / 8.0f);
        b.dev().ram_b()[k] = g.below(5) == 0 ? g.next() & 0x3FFF : fbits(float(int32_t(g.next()) >> 23) / 4.0f);
    }
    for (uint32_t k = 0; k < b.shared.size(); k += 13) b.shared[k] = g.next();
    RunHash h;
    for (int slice = 0; slice < 24 && !m2_tgpx4_error(b.x); ++slice) {
        uint32_t feed = g.below(6);
        for (uint32_t k = 0; k < feed; ++k) b.in.push_back(g.below(4) ? fbits(float(g.below(900)) / 7.0f) : g.next());
        if (g.below(4) == 0) {  // upload while stopped
            uint32_t at = g.below(span);
            b.program[at] = random_x4_word(g, span);
        }
        h.add(m2_tgpx4_run(b.x, 1 + g.below(150)));
        h.add(m2_tgpx4_pc(b.x));
        while (b.out.size() > 2 + g.below(6)) b.take();
    }
    if (const char* e = m2_tgpx4_error(b.x)) h.all(std::string(e));
    add_tgpx4_state(h, b);
    h.all(b.in);
    h.all(b.out);
    h.all(b.overflow);
    h.all(b.popped);
    h.all(b.shared);
    return h.h;
}

}  // namespace

// Recorded with the plain interpreter; VANTILE_PRINT_FINGERPRINTS=1 prints them again.
TEST(GeometryRecordedRun, TGPRandomPrograms)
{
    RunHash all;
    for (uint64_t seed = 1; seed <= 400; ++seed) all.add(run_tgp_program(seed * 7919));
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS")) std::printf("TGP random: 0x%016llxull\n", (unsigned long long)all.h);
    EXPECT_EQ(all.h, 0x350c78104fa20ea7ull);
}

TEST(GeometryRecordedRun, TGPx4RandomPrograms)
{
    RunHash all;
    for (uint64_t seed = 1; seed <= 400; ++seed) all.add(run_x4_program(seed * 104729));
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS")) std::printf("TGPx4 random: 0x%016llxull\n", (unsigned long long)all.h);
    EXPECT_EQ(all.h, 0x2eb7a84693673f99ull);
}
