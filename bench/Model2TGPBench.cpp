// The Model 2 geometry processors and the 315-5881 on their stand-in holders, one
// core each: the TGP and the TGPx4 on geometry-like loops fed through their FIFOs (one
// iteration is 100,000 cycles), and the 315-5881 delivering plain and
// compressed streams (one iteration is 10,000 words). VANTILE_BENCH_FRAMES fixes the
// iteration count, so callgrind's total over it gives host instructions per emulated
// cycle (or word).
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.hpp"
#include "systems/model2/cpu/Crypt3155881.hpp"
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

using namespace tgp_test;

namespace {

namespace e = tgp_test::tgp;

void BM_TGPGeometryLoop(benchmark::State& state)
{
    TGPBoard b;
    // Pop a vector, transform it with products and sums over RAM A/B tables, ask a
    // function unit, push two results; an inner loop of four over circular RAM.
    b.load({
        e::ldi(10, 3), e::ldi(5, 1), e::ldi(6, 1),  // 0-2
        e::reg(0, 6, 16, 0x21),                    // 3 x = pop
        e::reg(0, 6, 19, 0x21),                    // 4 y = pop
        e::ldi(12, 4),                             // 5 loop0 = 4
        e::dual(9, 3, e::indexed(3, 1), e::based_step(0)),  // 6 acc += prod, prod = x*y, x,y from RAM
        e::dual(10, 4, e::indexed(3, 1), e::indexed(2, 1)), // 7
        e::one(12, 3, e::indexed(3, 1), e::based_step(0)),  // 8 RAM A -> RAM B, acc += prod
        e::flow(false, 16, 0, 6),                  // 9 loop
        e::reg(0, 1, 25, e::direct(0x28)),         // 10 unit operand
        e::reg(0, 4, 19, e::direct(0x28)),         // 11 y = unit result
        e::alu(19),                                // 12 acc = y + x
        e::reg(0, 6, 0x22, 25),                    // 13 push
        e::alu_only(15), e::reg(0, 6, 0x22, 25),   // 14-15 push as integer
        e::jump(3),                                // 16
    });
    for (uint32_t k = 0; k < 256; ++k) b.ram_a[k] = fbits(float(k) / 256.0f);
    for (uint32_t k = 0; k < 512; ++k) b.ram_b[k] = fbits(1.0f - float(k) / 512.0f);
    uint64_t cycles = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        for (int slice = 0; slice < 100; ++slice) {
            while (b.in.size() < 64) {
                seed = seed * 1664525u + 1013904223u;
                b.in.push_back(fbits(float(seed >> 16) / 4096.0f));
            }
            cycles += m2_tgp_run(b.tgp, 1000);
            b.out.clear();
        }
    }
    benchmark::DoNotOptimize(b.dev().r().acc);
    state.counters["TGP cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["TGP cycles"] = double(cycles);
    state.SetLabel(vantile::bench::cpuModel());
}

void BM_TGPx4GeometryLoop(benchmark::State& state)
{
    using namespace tgp_test::x4;
    constexpr u64 MA0 = 0x00, AA0 = 0x08, AB0 = 0x28, AR0 = 0x18, PR = 0x30, FIFO_IN = 0x31, FIFO_OUT = 0x32;
    TGPx4Board b;
    b.load({
        store(0, AR0), store(0, AR0 + 1),                                               // 0-1
        trans1(FIFO_IN, MA0, 0, 0, 0, alu2(0, 0, 27, 16, 1, 0, 29, 8)),                 // 2 ma0 = pop
        trans1(FIFO_IN, MA0 + 1, 0, 0, 0, alu2(2, 0, 16, 17, 1, 1, 8, 2)),             // 3 ma1 = pop
        loop(4),                                                                        // 4
        trans1(mem(false, 0), AA0 + 2, 13, 1, 0, alu2(0, 2, 1, 18, 1, 0, 9, 3)),       // 5 RAM A modulo
        trans1(mem(true, 1), AB0, 1, 0, 0, alu2(4, 2, 8, 0, 1, 2, 3, 10)),             // 6 RAM B ++
        control(19, 0, 0xFFE, alu2(1, 2, 26, 19, 1, 3, 16, 4), true),                  // 7 loop end
        trans1(AA0 + 3, PR, 0, 0, 0, alu2(11, 3, 0, 20, 1, 4, 1, 5)),                  // 8 delay slot
        trans1(AA0 + 4, FIFO_OUT, 0, 0, 0, alu2(14, 4, 0, 21, 0, 5, 25, 6)),           // 9 push
        trans1(AA0 + 5, FIFO_OUT, 0, 0, 0, alu2(16, 5, 17, 22, 1, 6, 17, 7)),          // 10 push
        jump(2), nop(),                                                                 // 11-12
    });
    for (uint32_t k = 0; k < 1024; ++k) b.dev().ram_a()[k] = fbits(float(k) / 1024.0f);
    for (uint32_t k = 0; k < 1024; ++k) b.dev().ram_b()[k] = fbits(0.5f + float(k) / 2048.0f);
    uint64_t cycles = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        // Slices of 50 cycles, so the board drains the output FIFO (eight words)
        // before it fills: a refused push would end a slice early.
        for (int slice = 0; slice < 2000; ++slice) {
            while (b.in.size() < 16) {
                seed = seed * 1664525u + 1013904223u;
                b.in.push_back(fbits(float(seed >> 16) / 4096.0f));
            }
            cycles += m2_tgpx4_run(b.x, 50);
            if (!b.overflow.empty()) state.SkipWithError("output FIFO overflowed");
            b.out.clear();
        }
    }
    if (m2_tgpx4_error(b.x)) state.SkipWithError(m2_tgpx4_error(b.x));
    benchmark::DoNotOptimize(b.core().aa()[0]);
    state.counters["TGPx4 cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["TGPx4 cycles"] = double(cycles);
    state.SetLabel(vantile::bench::cpuModel());
}

// Synthetic cipher tables (the chip's own are not in this build): the cost is the
// same whatever the values.
vantile::model2::Crypt3155881Tables bench_tables()
{
    vantile::model2::Crypt3155881Tables t = vantile::model2::crypt3155881_builtin_tables();
    uint32_t seed = 5;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (auto* set : {&t.fn1_sboxes, &t.fn2_sboxes})
        for (auto& round : *set)
            for (auto& box : round) {
                for (uint8_t& v : box.table) v = uint8_t(next() & 3);
                for (int& p : box.inputs) p = int(next() % 8);
                box.outputs[0] = int(next() % 8);
                box.outputs[1] = int(next() % 8);
            }
    for (auto& p : t.fn1_game_key_scheduling) p[0] = int(next() % 32), p[1] = int(next() % 96);
    for (auto& p : t.fn2_game_key_scheduling) p[0] = int(next() % 32), p[1] = int(next() % 96);
    for (auto& p : t.fn1_sequence_key_scheduling) p[0] = int(next() % 16), p[1] = int(next() % 96);
    for (int& n : t.fn2_sequence_key_scheduling) n = int(next() % 96);
    for (int& n : t.fn2_middle_result_scheduling) n = int(next() % 96);
    for (auto& tree : t.trees) {
        tree[0][0] = 0x80, tree[1][0] = 1;
        tree[0][1] = 0x83, tree[1][1] = 0xC1;
    }
    return t;
}

void BM_Crypt3155881Words(benchmark::State& state)
{
    static const vantile::model2::Crypt3155881Tables tables = bench_tables();
    std::vector<uint16_t> data(0x8000);
    for (uint32_t k = 0; k < data.size(); ++k) data[k] = uint16_t(k * 40503u);
    struct Src {
        static uint16_t read(void* c, uint32_t a)
        {
            auto& d = *static_cast<std::vector<uint16_t>*>(c);
            return a < d.size() ? d[a] : 0;
        }
    };
    vantile::model2::Crypt3155881 chip({Src::read, &data}, 0x2A5F0C31, &tables);
    uint64_t words = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        chip.addrhi_w(0, 0, 0xFFFF);
        chip.addrlo_w(uint16_t(words & 0x3FFF));
        chip.subkey_le_w(0, uint16_t(words), 0xFFFF);
        for (int k = 0; k < 10000; ++k) sum += chip.decrypt_le_r();
        words += 10000;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["315-5881 words/s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    state.counters["315-5881 words"] = double(words);
    state.SetLabel(vantile::bench::cpuModel());
}

using BenchFn = void (*)(benchmark::State&);
const bool registered = [] {
    const std::pair<const char*, BenchFn> benches[] = {{"BM_TGPGeometryLoop", BM_TGPGeometryLoop},
                                                       {"BM_TGPx4GeometryLoop", BM_TGPx4GeometryLoop},
                                                       {"BM_Crypt3155881Words", BM_Crypt3155881Words}};
    for (auto [name, fn] : benches) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        if (const char* frames = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoll(frames));
    }
    return true;
}();

}  // namespace
