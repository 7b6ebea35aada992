// The counted-loop runner and the words done in place against the plain interpreter:
// random programs built around counted loops of compute-with-two-moves words (circular and plain index registers,
// addresses in both blocks, in the code, off internal memory and in the I/O space,
// stores that rewrite the loop itself, operands that leave the multiply-add short
// path), run on two DSPs in the same uneven slices. After every slice both must hold
// the same registers, stacks, flags, memory, output and refusal text.
#include "SharcTestKit.hpp"

#include <cstring>
#include <memory>
#include <string>

using namespace sharc_test;
using namespace enc;

namespace {

struct Rig {
    std::unique_ptr<ADSP21062> dsp =
        std::make_unique<ADSP21062>(Model2MachineConfig{}, "copro_adsp", nullptr, 32000000);
    StandInBus bus;
    std::string failure;
    explicit Rig(bool reference)
    {
        bus.dsp = dsp.get();
        dsp->deviceStart();
        dsp->setExternal(&bus, StandInBus::read, StandInBus::write);
        dsp->deviceReset();
        dsp->setReference(reference);
        for (uint32_t k = 0; k < 64; ++k) bus.input.push_back(0x3F800000u + k * 0x1000u);
        bus.flags();
    }
    void run(int cycles)
    {
        if (!failure.empty()) return;
        try {
            dsp->run(cycles);
        } catch (const m2_fatal& e) {
            failure = e.what();
        }
    }
};

// Same state, field by field, with the memory of both blocks unless told otherwise
// (reading it through block() makes the DSP fetch its program again).
void expect_same(Rig& a, Rig& b, int program, int slice, bool memory = true)
{
    const auto& x = a.dsp->core();
    const auto& y = b.dsp->core();
    SCOPED_TRACE("program " + std::to_string(program) + " slice " + std::to_string(slice));
    ASSERT_EQ(a.failure, b.failure);
    ASSERT_EQ(0, std::memcmp(x.r, y.r, sizeof x.r));
    ASSERT_EQ(0, std::memcmp(x.i, y.i, sizeof x.i));
    ASSERT_EQ(0, std::memcmp(x.pcstack, y.pcstack, sizeof x.pcstack));
    ASSERT_EQ(0, std::memcmp(x.lcstack, y.lcstack, sizeof x.lcstack));
    ASSERT_EQ(0, std::memcmp(x.lastack, y.lastack, sizeof x.lastack));
    ASSERT_EQ(x.pc, y.pc);
    ASSERT_EQ(x.daddr, y.daddr);
    ASSERT_EQ(x.faddr, y.faddr);
    ASSERT_EQ(x.nfaddr, y.nfaddr);
    ASSERT_EQ(x.astat, y.astat);
    ASSERT_EQ(x.stky, y.stky);
    ASSERT_EQ(x.astat_drc, y.astat_drc);
    ASSERT_EQ(x.astat_old, y.astat_old);
    ASSERT_EQ(x.astat_old_old, y.astat_old_old);
    ASSERT_EQ(x.curlcntr, y.curlcntr);
    ASSERT_EQ(x.lcntr, y.lcntr);
    ASSERT_EQ(x.lstkp, y.lstkp);
    ASSERT_EQ(x.pcstk, y.pcstk);
    ASSERT_EQ(x.pcstkp, y.pcstkp);
    ASSERT_EQ(x.laddr_addr, y.laddr_addr);
    ASSERT_EQ(x.icount, y.icount);
    ASSERT_EQ(x.opcode, y.opcode);
    ASSERT_EQ(x.mode1, y.mode1);
    ASSERT_EQ(x.dma_status, y.dma_status);
    ASSERT_EQ(x.irptl, y.irptl);
    ASSERT_EQ(x.mrf, y.mrf);
    ASSERT_EQ(a.bus.output, b.bus.output);
    ASSERT_EQ(a.bus.buffer, b.bus.buffer);
    if (!memory) return;
    for (int n = 0; n < 2; ++n) ASSERT_EQ(0, std::memcmp(a.dsp->block(n), b.dsp->block(n), 0x8000 * sizeof(uint32_t)));
}

struct Random {
    uint64_t seed;
    uint32_t next()
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    }
    uint32_t pick(std::initializer_list<uint32_t> values) { return values.begin()[next() % values.size()]; }
};

// Float bit patterns: mostly normal, some zero, denormal, infinite or NaN.
uint32_t operand(Random& rnd)
{
    switch (rnd.next() % 10) {
    case 0: return rnd.pick({0, 0x80000000u, 0x00012345u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F7FFFFFu});
    case 1: return rnd.next();
    default: return 0x3E000000u + rnd.next() % 0x02000000u + (rnd.next() & 1) * 0x80000000u;
    }
}

// streams: bodies shaped as geometry steps, all multiply-adds or all multiply-subtracts
// beside two reads, mostly through one data-memory and one program-memory index (steps
// of one or two modifiers, now and then going both ways), now and then a store or an
// index of its own.
std::map<uint32_t, uint64_t> loop_program(Random& rnd, bool streams = false)
{
    std::vector<uint64_t> p;
    // Index registers: circular buffers and plain ones, here and there in memory.
    for (int n = 0; n < 16; ++n) {
        const bool pm = n >= 8;
        uint32_t base;
        switch (rnd.next() % 12) {
        case 0: base = 0x20005 + rnd.next() % 24; break;       // the program itself
        case 1: base = pm ? rnd.pick({0x24FF8, 0x28FF0, 0x21FFC}) : 0x27FFA; break;  // the edge of a stretch
        case 2: base = 0x3FFFC; break;                         // the end of internal memory
        case 3: base = rnd.pick({0x400000, 0xC00000, 0x1400010}); break;  // off the chip
        case 4: base = rnd.pick({0x40800, 0x1C, 0x37}); break;  // short words, I/O registers
        case 5: base = 0x2FFF0 + rnd.next() % 32; break;       // across the block mirror
        default: base = (rnd.next() & 1 ? 0x28000 : 0x20400) + rnd.next() % 0x800; break;
        }
        const uint32_t length = rnd.pick({0, 0, 4, 63, 7});
        const uint32_t modifier = rnd.pick({1, 1, 2, uint32_t(-1), 0, 3, 70, uint32_t(-5)});
        p.push_back(ureg_imm(0x40 + n, base));  // B (and I)
        p.push_back(ureg_imm(0x30 + n, length));
        p.push_back(ureg_imm(0x20 + n, modifier));
        if (rnd.next() % 4 == 0) p.push_back(ureg_imm(0x10 + n, base + rnd.next() % 8));  // I off B
    }
    for (int n = 0; n < 16; ++n) p.push_back(ureg_imm(n, operand(rnd)));
    const uint32_t again = 0x20005 + uint32_t(p.size());
    for (int loops = 1 + rnd.next() % 3; loops > 0; --loops) {
        const int body = 1 + int(rnd.next() % 4);
        p.push_back(do_lce(rnd.pick({1, 2, 5, 16, 40}), body));
        if (streams) {
            const int op = 24 + int(rnd.next() % 2);
            const int dm_i = int(rnd.next() % 8), pm_i = 8 + int(rnd.next() % 8);
            const int dm_m[2] = {int(rnd.next() % 8), int(rnd.next() % 8)};
            const int pm_m[2] = {8 + int(rnd.next() % 8), 8 + int(rnd.next() % 8)};
            const bool two_ways = rnd.next() % 4 == 0;
            for (int k = 0; k < body; ++k) {
                const uint32_t c = multi(op, int(rnd.next() % 16), int(rnd.next() % 16), int(rnd.next() % 4),
                                         4 + int(rnd.next() % 4), 8 + int(rnd.next() % 4), 12 + int(rnd.next() % 4));
                const bool odd = rnd.next() % 12 == 0;  // a store or an index of its own
                const bool dm_store = odd && rnd.next() % 2, own = odd && !dm_store;
                p.push_back(dual_move(c, int(rnd.next() % 16), dm_store, own ? int(rnd.next() % 8) : dm_i,
                                      dm_m[two_ways ? k & 1 : 0], int(rnd.next() % 16), false, pm_i,
                                      pm_m[two_ways ? (k >> 1) & 1 : 0]));
            }
        }
        for (int k = 0; k < (streams ? 0 : body); ++k) {
            uint32_t c;
            switch (rnd.next() % 8) {
            case 0: c = 0; break;
            case 1: c = alu(0x81, int(rnd.next() % 16), int(rnd.next() % 16), int(rnd.next() % 16)); break;
            case 2: c = multi(int(rnd.pick({26, 27, 28, 30})), int(rnd.next() % 16), int(rnd.next() % 16),
                              int(rnd.next() % 4), 4 + int(rnd.next() % 4), 8 + int(rnd.next() % 4),
                              12 + int(rnd.next() % 4));
                break;
            default:
                c = multi(24 + int(rnd.next() % 2), int(rnd.next() % 16), int(rnd.next() % 16), int(rnd.next() % 4),
                          4 + int(rnd.next() % 4), 8 + int(rnd.next() % 4), 12 + int(rnd.next() % 4));
            }
            const bool dm_store = rnd.next() % 5 == 0, pm_store = rnd.next() % 6 == 0;
            p.push_back(dual_move(c, int(rnd.next() % 16), dm_store, int(rnd.next() % 8), int(rnd.next() % 8),
                                  int(rnd.next() % 16), pm_store, 8 + int(rnd.next() % 8), 8 + int(rnd.next() % 8)));
        }
        if (rnd.next() % 2) p.push_back(ureg_to_dm(int(rnd.next() % 16), 0xC00000));
        // Words the run loop does in place: moves, absolute reads and stores, and a
        // jump on a flag or a condition over the next word.
        p.push_back(ureg_move(int(rnd.next() % 16), int(rnd.next() % 16)));
        p.push_back(dm_to_ureg(int(rnd.next() % 16), rnd.pick({0x400000, 0x20400, 0x28003, 0x37})));
        p.push_back(ureg_to_dm(int(rnd.next() % 16), rnd.pick({0x20401, 0x20007, 0x1400000})));
        const uint32_t here = 0x20005 + uint32_t(p.size());
        p.push_back(jump(here + 2, int(rnd.pick({9, 10, 25, 26, 0, 16, 31, 15}))));
        p.push_back(ureg_imm(int(rnd.next() % 16), operand(rnd)));
        // Now and then a loop's index, modifier, base or length changes between runs.
        if (rnd.next() % 3 == 0) {
            const int n = int(rnd.next() % 16);
            const uint32_t v = rnd.pick({1, 3, 63, 0, 0x20400, 0x28010, 0x20402, 0x2803F, 0x28040, uint32_t(-1)});
            p.push_back(ureg_imm(int(rnd.pick({0x10, 0x20, 0x30, 0x40})) + n, v));
        }
    }
    p.push_back(jump(again));
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[0x20005 + uint32_t(k)] = p[k];
    return image;
}

// Runs 300 random loop programs (geometry-shaped bodies when `streams`) on the runner
// and on the plain path side by side, with operands from `operand_of`, over 40 slices of
// up to `max_slice` cycles, comparing the two after every slice; returns how many
// programs ran to the end without a refusal.
template <class Operand>
int run_against_plain(Random& rnd, bool streams, Operand operand_of, uint32_t max_slice, bool generated = true)
{
    int runner_programs = 0;
    for (int program = 0; program < 300; ++program) {
        const auto image = loop_program(rnd, streams);
        Rig fast(false), plain(true);
        fast.dsp->setGeneratedCode(generated);
        upload_image(*fast.dsp, image);
        upload_image(*plain.dsp, image);
        // Operands everywhere but in the words holding the program (its first 256
        // instructions: the upper words from 0, the lower halves from 0x1000).
        for (uint32_t k = 0; k < 0x10000; ++k) {
            const uint32_t at = k & 0x7FFF;
            if (k < 0x8000 && (at < 0x100 || (at >= 0x1000 && at < 0x1100))) continue;
            const uint32_t v = operand_of(rnd);
            fast.dsp->block(k >> 15)[at] = v;
            plain.dsp->block(k >> 15)[at] = v;
        }
        for (int slice = 0; slice < 40; ++slice) {
            const int cycles = 1 + int(rnd.next() % max_slice);
            fast.run(cycles);
            plain.run(cycles);
            expect_same(fast, plain, program, slice);
            if (::testing::Test::HasFatalFailure()) return runner_programs;
            if (fast.bus.output.size() > 512) fast.bus.output.clear(), plain.bus.output.clear();
        }
        if (fast.failure.empty()) ++runner_programs;
    }
    return runner_programs;
}

}  // namespace

TEST(SharcLoopRunner, CountedLoopsOfMovesRunAsThePlainInterpreterRunsThem)
{
    Random rnd{0x2106201995ull};
    // Most programs keep running to the end rather than stopping at a refusal.
    EXPECT_GT(run_against_plain(rnd, false, [](Random& r) { return operand(r); }, 90), 100);
}

// Geometry-shaped bodies, which the runner also takes in whole passes.
TEST(SharcLoopRunner, StreamingLoopBodiesRunAsThePlainInterpreterRunsThem)
{
    Random rnd{0x1962ull};
    // Mostly normal operands, so that passes run whole between the odd ones.
    const auto mostly_normal = [](Random& r) {
        return r.next() % 8 ? 0x3E000000u + r.next() % 0x02000000u + (r.next() & 1) * 0x80000000u : operand(r);
    };
    EXPECT_GT(run_against_plain(rnd, true, mostly_normal, 200), 100);
    // The same without the host code generated for whole passes: the runner's own.
    Random again{0x1962ull};
    EXPECT_GT(run_against_plain(again, true, mostly_normal, 200, false), 100);
}

// The runner keeps the plan of the last loop it ran: changes between slices to the
// loop's index, modifier, base or length registers, and a rewritten loop word, must
// be seen as the plain interpreter sees them.
TEST(SharcLoopRunner, AKeptLoopPlanFollowsChangedRegistersAndWords)
{
    std::vector<uint64_t> p = {
        ureg_imm(0x40, 0x20400), ureg_imm(0x30, 63), ureg_imm(0x20, 1),  // B0 (and I0), L0, M0
        ureg_imm(0x48, 0x28000), ureg_imm(0x38, 63), ureg_imm(0x28, 1),  // B8 (and I8), L8, M8
        ureg_imm(0x21, 2), ureg_imm(0x29, uint32_t(-1)),                 // M1, M9
    };
    const uint32_t again = 0x20005 + uint32_t(p.size());
    p.push_back(do_lce(7, 2));
    p.push_back(dual_move(multi(24, 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4, false, 8, 8));
    p.push_back(dual_move(multi(24, 12, 9, 1, 5, 9, 13), 5, false, 0, 1, 13, false, 8, 9));
    p.push_back(jump(again));
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[0x20005 + uint32_t(k)] = p[k];
    Random rnd{77};
    Rig fast(false), plain(true);
    for (Rig* r : {&fast, &plain}) {
        upload_image(*r->dsp, image);
        for (uint32_t k = 0; k < 0x8000; ++k) {
            r->dsp->block(0)[k] = k < 0x100 || (k >= 0x1000 && k < 0x1100) ? r->dsp->block(0)[k] : 0x3F000000u + k * 8;
            r->dsp->block(1)[k] = 0x3F400000u + k * 16;
        }
        for (int n = 0; n < 16; ++n) r->dsp->core().r[n] = 0x3F800000u + uint32_t(n) * 0x10000u;
    }
    for (int slice = 0; slice < 400; ++slice) {
        const int cycles = 5 + int(rnd.next() % 60);
        fast.run(cycles);
        plain.run(cycles);
        expect_same(fast, plain, 0, slice, false);
        if (::testing::Test::HasFatalFailure()) return;
        if (slice % 3 != 0) continue;
        const int n = rnd.pick({0, 8});
        const uint32_t what = rnd.next() % 6, v = rnd.next(), m = rnd.pick({1, 2, uint32_t(-1), 3});
        for (Rig* r : {&fast, &plain}) {
            auto& c = r->dsp->core();
            switch (what) {
            case 0: c.m[n + (v & 1)] = m; break;  // the first word's modifier or the second's
            case 1: c.b[n] = (n ? 0x28000 : 0x20400) + (v & 0x1F); break;
            case 2: c.l[n] = v & 1 ? 63 : 17; break;
            case 3: c.i[n] = c.b[n] + (v & 1 ? v % 40 : 0x1005); break;  // inside, or far outside the buffer
            case 4:
                // Rewrite the first loop word: multiply-subtract, or back to add.
                r->dsp->pmWrite48(again + 1, dual_move(multi(24 + (v & 1), 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4,
                                                        false, 8, 8));
                break;
            default: break;
            }
        }
    }
    expect_same(fast, plain, 0, 400);
}

// A plain index stepped by both words of a loop, run in one slice of 2^31 - 1 cycles
// (ended by IDLE): the bound on how far it may walk must not wrap, or the loop would
// read past the end of block 0 as if it were still there.
TEST(SharcLoopRunner, AHugeSliceStillBoundsAPlainIndex)
{
    const std::vector<uint64_t> p = {
        ureg_imm(0x40, 0x27FF0), ureg_imm(0x30, 0), ureg_imm(0x20, 1),   // B0 (and I0), L0 = 0, M0 = 1
        ureg_imm(0x48, 0x28000), ureg_imm(0x38, 63), ureg_imm(0x28, 1),  // B8 (and I8), L8, M8
        do_lce(40, 2),
        dual_move(multi(24, 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4, false, 8, 8),
        dual_move(multi(24, 12, 9, 1, 5, 9, 13), 5, false, 0, 0, 13, false, 8, 8),
        idle(),
    };
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[0x20005 + uint32_t(k)] = p[k];
    Rig fast(false), plain(true);
    for (Rig* r : {&fast, &plain}) {
        upload_image(*r->dsp, image);
        for (uint32_t k = 0x7000; k < 0x8000; ++k) r->dsp->block(0)[k] = 0x3F000000u + k * 8;
        for (uint32_t k = 0; k < 0x8000; ++k) r->dsp->block(1)[k] = 0x3F400000u + k * 16;
        for (int n = 0; n < 16; ++n) r->dsp->core().r[n] = 0x3F800000u + uint32_t(n) * 0x10000u;
        r->run(0x7FFFFFFF);
    }
    EXPECT_EQ(fast.dsp->core().i[0], 0x27FF0u + 80);
    expect_same(fast, plain, 0, 0);
}

// A wait on a jump to itself (on FLAG0, the input queue empty) lets the rest of the
// slice go by at once: the same state as stepping it, with input arriving between
// slices and the wait inside a loop or at a loop's end.
TEST(SharcLoopRunner, AWaitOnAJumpToItselfEndsTheSliceAsSteppingIt)
{
    const uint32_t start = 0x20005;
    std::vector<uint64_t> p = {
        ureg_imm(0x01, 7), compute(alu(0x01, 3, 1, 1)),  // R3 = R1 + R1: ASTAT changes
        do_lce(3, 3),                                      // three passes over the wait and a read
    };
    const uint32_t wait = start + uint32_t(p.size());
    p.push_back(jump(wait, 9));
    p.push_back(dm_to_ureg(0x02, 0x400000));
    p.push_back(jump(wait + 2, 25));                   // the loop's end: a jump to itself on not-FLAG0
    p.push_back(compute(alu(0x02, 4, 2, 1)));          // R4 = R2 - R1
    p.push_back(do_lce(5, 1));                         // a loop of one word: a jump to itself
    p.push_back(jump(wait + 5, 31));
    p.push_back(jump(wait + 4));                       // for ever
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[start + uint32_t(k)] = p[k];
    Random rnd{5};
    Rig fast(false), plain(true);
    for (Rig* r : {&fast, &plain}) {
        r->bus.input.clear();
        r->bus.flags();
        upload_image(*r->dsp, image);
    }
    for (int slice = 0; slice < 300; ++slice) {
        const int cycles = 1 + int(rnd.next() % 40);
        fast.run(cycles);
        plain.run(cycles);
        expect_same(fast, plain, 0, slice, false);
        if (::testing::Test::HasFatalFailure()) return;
        if (rnd.next() % 4 == 0) {
            const uint32_t v = rnd.next();
            for (Rig* r : {&fast, &plain}) {
                r->bus.input.push_back(v);
                r->bus.flags();
            }
        }
    }
}

// Whole passes of two- to four-word multiply-add (or multiply-subtract) bodies that
// stop where one word leaves the short path: a zero read at table position q makes the
// product of word q % W in the pass after the one reading it a zero. Over positions
// from the first pass on (the ASTAT history then still holds words from before the
// loop) to past a buffer's end (indexes stepped up or down), in one long slice and in
// short uneven ones, the runner
// must leave the registers, indexes and the ASTAT history as the plain path does, with
// the passes in generated host code (AVX and SSE2 forms) and in the runner's own.
TEST(SharcLoopRunner, WholePassesStoppedByAWordLeavingTheShortPathMatchThePlainPath)
{
    for (const int words : {2, 3, 4})
      for (const int32_t step : {1, -1})  // the indexes stepped up or down
        for (const int op : {24, 25})
            for (uint32_t q = 0; q < 2u * uint32_t(words) + 6; ++q)
                for (const bool pm_table : {false, true})
                    for (const bool short_slices : {false, true})
                      for (const int generated : {2, 1, 0}) {  // AVX code, SSE2 code, none
                        std::vector<uint64_t> p = {
                            ureg_imm(0x40, 0x20400), ureg_imm(0x30, 64), ureg_imm(0x20, uint32_t(step)),  // B0 (and I0), L0, M0
                            ureg_imm(0x48, 0x28000), ureg_imm(0x38, 64), ureg_imm(0x28, uint32_t(step)),  // B8 (and I8), L8, M8
                            // I0, I8 near the end (stepping up) or the start (down)
                            ureg_imm(0x10, 0x20400 + (step > 0 ? 60 : 4)), ureg_imm(0x18, 0x28000 + (step > 0 ? 58 : 6)),
                            compute(alu(0x01, 3, 1, 1)),  // ASTAT before the loop: R3 = R1 + R1
                            do_lce(40, words),
                        };
                        // Word k: F(12 + (k + 1) % W) = Fk * F(4 + k), F(8 + k) = F(8 + k) +- F(12 + k);
                        // Rk = DM(I0, M0); R(4 + k) = PM(I8, M8).
                        for (int k = 0; k < words; ++k)
                            p.push_back(dual_move(multi(op, 12 + (k + 1) % words, 8 + k, k, 4 + k, 8 + k, 12 + k), k,
                                                  false, 0, 0, 4 + k, false, 8, 8));
                        p.push_back(idle());
                        std::map<uint32_t, uint64_t> image;
                        for (size_t k = 0; k < p.size(); ++k) image[0x20005 + uint32_t(k)] = p[k];
                        vantile::model2::SharcLoopCode::allow_avx(generated == 2);
                        Rig fast(false), plain(true);
                        fast.dsp->setGeneratedCode(generated != 0);
                        for (Rig* r : {&fast, &plain}) {
                            upload_image(*r->dsp, image);
                            for (uint32_t k = 0; k < 65; ++k) {
                                r->dsp->dmWrite32(0x20400 + k, 0x3F800000u + k * 0x2000u);
                                r->dsp->pmWrite32(0x28000 + k, 0x3F400000u + k * 0x4000u);
                            }
                            const int32_t first = step > 0 ? (pm_table ? 58 : 60) : (pm_table ? 6 : 4);
                            const uint32_t at = uint32_t(first + step * int32_t(q) + 65) % 65;
                            if (pm_table)
                                r->dsp->pmWrite32(0x28000 + at, 0);
                            else
                                r->dsp->dmWrite32(0x20400 + at, 0);
                            for (int n = 0; n < 16; ++n) r->dsp->core().r[n] = 0x3F800000u + uint32_t(n) * 0x10000u;
                        }
                        Random rnd{q * 7 + uint32_t(words)};
                        for (int slice = 0; slice < (short_slices ? 60 : 1); ++slice) {
                            const int cycles = short_slices ? 1 + int(rnd.next() % 13) : 1000;
                            fast.run(cycles);
                            plain.run(cycles);
                            SCOPED_TRACE("words " + std::to_string(words) + " step " + std::to_string(step) + " op " +
                                         std::to_string(op) + " q " +
                                         std::to_string(q) + (pm_table ? " pm" : " dm") +
                                         (generated == 2 ? " AVX" : generated == 1 ? " SSE2" : ""));
                            expect_same(fast, plain, 0, slice, false);
                            if (::testing::Test::HasFatalFailure()) return;
                        }
                    }
    vantile::model2::SharcLoopCode::allow_avx(true);
}

// A two-word counted loop of multiply-adds at 0x20005, both reads through circular
// buffers of 64: word 0 F1 = F0 * F4, F8 = F8 + F12, R4 = DM(I0, M0); word 1
// F12 = F1 * F5, F9 = F9 + F13, R13 = PM(I8, M8). F8 and F9 accumulate, F12 is the
// product of the word before.
static std::map<uint32_t, uint64_t> accumulator_loop()
{
    const std::vector<uint64_t> p = {
        ureg_imm(0x40, 0x20400), ureg_imm(0x30, 63), ureg_imm(0x20, 1),  // B0 (and I0), L0, M0
        ureg_imm(0x48, 0x28000), ureg_imm(0x38, 63), ureg_imm(0x28, 1),  // B8 (and I8), L8, M8
        do_lce(24, 2),
        dual_move(multi(24, 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4, false, 8, 8),
        dual_move(multi(24, 12, 9, 1, 5, 9, 13), 5, false, 0, 0, 13, false, 8, 8),
        idle(),
    };
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[0x20005 + uint32_t(k)] = p[k];
    return image;
}

// The generated passes test an adder operand that only the body's own results feed
// (an accumulator, or a product of the word before) once, on entry: a zero, denormal,
// infinite or NaN value left there before the loop must still send its word to the
// general path, as the plain path runs it.
TEST(SharcLoopRunner, AnAdderOperandOnlyTheBodyWritesIsTestedOnEntry)
{
    const std::map<uint32_t, uint64_t> image = accumulator_loop();
    // A denormal beside the smallest normal: flushed, the sum is that normal; kept, a
    // larger one (seen in slices of a pass or so, before the sums grow past it).
    struct Case {
        int reg;
        uint32_t value;
        int other = 0;
        uint32_t other_value = 0x3F800000u;
    };
    const Case cases[] = {{8, 0},           {8, 0x80012345u}, {12, 0},           {12, 0x00000001u},
                          {9, 0x7F800000u}, {9, 0x7FC00000u}, {12, 0xFF800000u}, {13, 0},
                          {8, 0x00400000u, 12, 0x00800000u},  {12, 0x00400000u, 8, 0x00800000u}};
    for (const Case& k : cases)
        for (const int slice : {1000, 7, 3, 2}) {
            SCOPED_TRACE("R" + std::to_string(k.reg) + " slice " + std::to_string(slice));
            Rig fast(false), plain(true);
            for (Rig* r : {&fast, &plain}) {
                upload_image(*r->dsp, image);
                for (uint32_t n = 0; n < 64; ++n) {
                    r->dsp->dmWrite32(0x20400 + n, 0x3F800000u + n * 0x2000u);
                    r->dsp->pmWrite32(0x28000 + n, 0x3F400000u + n * 0x4000u);
                }
                for (int n = 0; n < 16; ++n) r->dsp->core().r[n] = 0x3F800000u + uint32_t(n) * 0x10000u;
            }
            // The loop is planned on a first run, then entered again with the odd value.
            for (int round = 0; round < 2; ++round) {
                for (Rig* r : {&fast, &plain}) {
                    if (round == 1) r->dsp->core().r[k.reg] = k.value, r->dsp->core().r[k.other] = k.other_value;
                    r->dsp->core().pc = r->dsp->core().daddr = 0x20005, r->dsp->core().faddr = 0x20006;
                    r->dsp->core().nfaddr = 0x20007, r->dsp->core().idle = 0;
                }
                for (int s = 0; s < 1000 / slice + 2; ++s) {
                    fast.run(slice);
                    plain.run(slice);
                    expect_same(fast, plain, round, s, false);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
}

// An adder operand the body reads from memory is tested on every word: a denormal
// read into F13 beside an accumulator F9 at the smallest normal (flushed, the sum stays
// that normal; kept, it grows), in every pass or now and then.
TEST(SharcLoopRunner, AnAdderOperandReadFromMemoryIsTestedOnEveryWord)
{
    const std::map<uint32_t, uint64_t> image = accumulator_loop();
    for (const uint32_t every : {1u, 2u, 5u})
        for (const int slice : {1000, 3}) {
            SCOPED_TRACE("every " + std::to_string(every) + " slice " + std::to_string(slice));
            Rig fast(false), plain(true);
            for (Rig* r : {&fast, &plain}) {
                upload_image(*r->dsp, image);
                for (uint32_t n = 0; n < 64; ++n) {
                    r->dsp->dmWrite32(0x20400 + n, 0x3F800000u + n * 0x2000u);
                    // Odd words go to R13 (word 1's read), even ones to R4.
                    const bool odd_one = n % 2 == 1 && (n / 2) % every == 0;
                    r->dsp->pmWrite32(0x28000 + n, odd_one ? 0x00400000u : 0x3F400000u + n * 0x4000u);
                }
                for (int n = 0; n < 16; ++n) r->dsp->core().r[n] = 0x3F800000u + uint32_t(n) * 0x10000u;
                r->dsp->core().r[9] = 0x00800000u;
            }
            // The first run plans the loop, the second runs it through the kept plan.
            for (int round = 0; round < 2; ++round) {
                for (Rig* r : {&fast, &plain}) {
                    r->dsp->core().pc = r->dsp->core().daddr = 0x20005, r->dsp->core().faddr = 0x20006;
                    r->dsp->core().nfaddr = 0x20007, r->dsp->core().idle = 0;
                    r->dsp->core().r[9] = 0x00800000u;
                }
                for (int s = 0; s < 1000 / slice + 2; ++s) {
                    fast.run(slice);
                    plain.run(slice);
                    expect_same(fast, plain, round, s, false);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
}
