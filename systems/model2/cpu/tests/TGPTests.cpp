// The TGP (MB86234) on its stand-in holder: programs built field by field.
#include "systems/model2/cpu/tests/TGPTestKit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace tgp_test;
namespace e = tgp_test::tgp;

namespace {

struct TGPFixture : ::testing::Test {
    TGPBoard b;
    MB86233::regs& r() { return b.dev().r(); }
    // Runs one instruction slice at a time until pc reaches `at` (or the budget ends).
    void run_to(uint32_t at, int budget = 10000)
    {
        while (budget-- > 0 && m2_tgp_pc(b.tgp) != at) m2_tgp_run(b.tgp, 1);
    }
};

}  // namespace

TEST_F(TGPFixture, ResetValuesAndGpioSurvivesReset)
{
    m2_tgp_gpio0(b.tgp, 5);
    r().acc = 123;
    r().circ_mask = 0;
    m2_tgp_reset(b.tgp);
    EXPECT_EQ(r().status, 0xF8000003u);
    EXPECT_EQ(r().repeat_count, 1);
    EXPECT_EQ(r().loop0, 1);
    EXPECT_EQ(r().loop1, 1);
    EXPECT_EQ(r().reg52, 1);
    EXPECT_EQ(r().circ_mask, 7);
    EXPECT_EQ(r().mode_reg, 1);
    EXPECT_EQ(r().acc, 0u);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 0u);
    EXPECT_EQ(b.dev().gpio(0), 1);
    EXPECT_EQ(b.dev().clock(), 50000000u);
    EXPECT_EQ(b.dev().execute_clocks_to_cycles(7), 3u);
    EXPECT_EQ(b.dev().execute_cycles_to_clocks(3), 9u);
}

TEST_F(TGPFixture, RepeatCountRunsTheNextInstructionNTimesWithZeroMeaning256)
{
    for (auto [n, expect] : {std::pair{0u, 256u}, {1u, 1u}, {3u, 3u}, {255u, 255u}}) {
        b.load({e::imm(1, 1), e::imm(3, 0), e::repeat(n), e::alu(26), e::jump(4)});
        m2_tgp_reset(b.tgp);
        m2_tgp_run(b.tgp, 2000);
        EXPECT_EQ(r().acc, expect) << "repeat " << n;
        EXPECT_EQ(m2_tgp_pc(b.tgp), 4u);
    }
    // The repeat value from a register (code 52 holds a byte).
    b.load({e::ldi(52, 5), e::imm(1, 1), e::imm(3, 0), e::repeat_reg(52), e::alu(26), e::jump(5)});
    m2_tgp_reset(b.tgp);
    m2_tgp_run(b.tgp, 100);
    EXPECT_EQ(r().acc, 5u);
}

TEST_F(TGPFixture, ReturnStackKeepsFourEntries)
{
    // Five nested calls, each callee's return lands on a return.
    b.load({e::call(10)});
    b.load({e::call(20), e::ret()}, 10);
    b.load({e::call(30), e::ret()}, 20);
    b.load({e::call(40), e::ret()}, 30);
    b.load({e::call(50), e::ret()}, 40);
    b.load({e::ret()}, 50);
    std::vector<uint32_t> pcs;
    for (int k = 0; k < 11; ++k) {
        m2_tgp_run(b.tgp, 1);
        pcs.push_back(m2_tgp_pc(b.tgp));
    }
    // The first four returns reach the last four call sites; the fifth repeats the fourth.
    EXPECT_EQ(pcs, (std::vector<uint32_t>{10, 20, 30, 40, 50, 41, 31, 21, 11, 11, 11}));
}

TEST_F(TGPFixture, CircularAddressingFromRegister10)
{
    b.ram_a[6] = 0xABCD;
    b.ram_a[70 & 0xFF] = 0x1111;
    b.load({e::ldi(10, 3), e::ldi(2, 70), e::dual(0, 3, e::direct(0), e::indexed(3, -1)), e::jump(3)});
    m2_tgp_run(b.tgp, 3);
    EXPECT_EQ(r().circ_mask, 63);
    EXPECT_EQ(r().x, 0xABCDu);    // 70 & 63 = word 6
    EXPECT_EQ(r().index[0], 69);  // then index += -1
    // Sub-mode 2: (index & mask) + base; 01: base + index + disp, no update.
    b.ram_a[15] = 0x2222;
    b.ram_a[80] = 0x3333;
    b.load({e::ldi(10, 3), e::ldi(2, 69), e::ldi(0, 10), e::dual(0, 3, e::direct(0), e::indexed(2, 0)),
            e::alu(0), e::dual(0, 3, e::direct(0), e::based(1)), e::jump(6)});
    m2_tgp_reset(b.tgp);
    m2_tgp_run(b.tgp, 4);
    EXPECT_EQ(r().x, 0x2222u);
    m2_tgp_run(b.tgp, 2);
    EXPECT_EQ(r().x, 0x3333u);
    EXPECT_EQ(r().index[0], 69);
}

TEST_F(TGPFixture, PostIncrementByStepAndFieldPairs)
{
    for (uint32_t k = 0; k < 8; ++k) b.ram_a[k] = 100 + k, b.ram_b[k] = 200 + k;
    // x from RAM A via pair 0 (step 2), y from RAM B via pair 1 (+3 constant).
    b.load({e::ldi(5, 2), e::dual(0, 3, e::indexed(1, 3), e::based_step(0)), e::dual(0, 3, e::indexed(1, 3), e::based_step(0)),
            e::jump(3)});
    m2_tgp_run(b.tgp, 3);
    EXPECT_EQ(r().x, 102u);
    EXPECT_EQ(r().y, 203u);
    EXPECT_EQ(r().index[0], 4);
    EXPECT_EQ(r().index[1], 6);
}

TEST_F(TGPFixture, MantissaAndExponentRegisterViews)
{
    r().x = 0x3F800000;  // 1.0
    b.dev().write_reg(18, 0x800001);
    EXPECT_EQ(r().x, 0xBF800001u);
    EXPECT_EQ(b.dev().read_reg(17), 0x7Fu);
    EXPECT_EQ(b.dev().read_reg(18), 0xFF800001u);  // sign-extended 24 bits
    b.dev().write_reg(26, 0x80);
    EXPECT_EQ(r().acc, 0x40000000u);
    b.dev().write_reg(12, 1);
    EXPECT_TRUE(r().status & MB86233::ST_LOOP0);
    b.dev().write_reg(12, 2);
    EXPECT_FALSE(r().status & MB86233::ST_LOOP0);
    EXPECT_EQ(b.dev().read_reg(5), 0u);  // steps are write-only
}

TEST_F(TGPFixture, ConversionsOfOperations15And17)
{
    struct Case {
        uint32_t mode_reg;
        float in;
        uint32_t out;
    };
    for (Case c : {Case{1, 3.0e9f, 0x7FFFFFFFu}, {1, -3.0e9f, 0x80000000u}, {0, -2.5f, uint32_t(-3)},
                   {6, -2.5f, uint32_t(-2)}, {2, -2.5f, uint32_t(-2)}, {4, -2.5f, uint32_t(-3)},
                   {0, 2.5f, 3u}, {0, std::nanf(""), 0u}}) {
        b.load({e::mode_load(c.mode_reg), e::alu_only(15), e::jump(2)});
        m2_tgp_reset(b.tgp);
        r().acc = fbits(c.in);
        m2_tgp_run(b.tgp, 2);
        EXPECT_EQ(r().acc, c.out) << c.in << " mode " << c.mode_reg;
    }
    // 17: float negation, except that either zero gives +0 with the zero bit.
    for (auto [in, out] : {std::pair{0x00000000u, 0x00000000u}, {0x80000000u, 0x00000000u}, {0x3F800000u, 0xBF800000u}}) {
        b.load({e::alu(17), e::jump(1)});
        m2_tgp_reset(b.tgp);
        r().acc = in;
        EXPECT_EQ(m2_tgp_run(b.tgp, 1), 2u);  // a late-group operation takes two cycles
        EXPECT_EQ(r().acc, out);
        EXPECT_EQ(bool(r().status & MB86233::ST_ZERO), out == 0);
    }
    // 14: integer to float.
    b.load({e::alu_only(14), e::jump(1)});
    m2_tgp_reset(b.tgp);
    r().acc = uint32_t(-7);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(r().acc, fbits(-7.0f));
    EXPECT_TRUE(r().status & MB86233::ST_NEG);
}

TEST_F(TGPFixture, LateGroupOperationsNeedAFamilyWithALateCommit)
{
    b.load({e::alu_only(6), e::jump(1)});
    r().acc = fbits(1.0f);
    r().x = fbits(2.0f);
    EXPECT_EQ(m2_tgp_run(b.tgp, 1), 1u);
    EXPECT_EQ(r().acc, fbits(1.0f));
    b.load({e::alu(6), e::jump(1)});
    m2_tgp_reset(b.tgp);
    r().acc = fbits(1.0f);
    r().x = fbits(2.0f);
    EXPECT_EQ(m2_tgp_run(b.tgp, 1), 2u);
    EXPECT_EQ(r().acc, fbits(3.0f));
    // 9: D + P into acc and X * Y into prod at once.
    b.load({e::alu(9), e::jump(1)});
    m2_tgp_reset(b.tgp);
    r().acc = fbits(1.0f);
    r().prod = fbits(4.0f);
    r().x = fbits(2.0f);
    r().y = fbits(3.0f);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(r().acc, fbits(5.0f));
    EXPECT_EQ(r().prod, fbits(6.0f));
    // An early result lands before the transfer's write, a late one after it: with
    // acc as the destination the transfer wins over 26 and loses to 6.
    b.ram_a[9] = 40;
    b.load({e::imm(3, 5), e::imm(1, 3), e::reg(26, 3, 25, e::direct(9)), e::jump(3)});
    m2_tgp_reset(b.tgp);
    m2_tgp_run(b.tgp, 3);
    EXPECT_EQ(r().acc, 40u);
    b.load({e::reg(6, 3, 25, e::direct(9)), e::jump(1)});
    m2_tgp_reset(b.tgp);
    r().acc = fbits(1.0f);
    r().x = fbits(2.0f);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(r().acc, fbits(3.0f));
}

TEST_F(TGPFixture, StalledDualLoadChangesNothingAndRunsAgain)
{
    b.io_pops_fifo = true;
    b.ram_a[1] = 0x77;
    b.load({e::dual(0, 0, e::based_step(0), e::based_step(1)), e::jump(1)});
    r().step[0] = r().step[1] = 1;
    r().x = 5;
    r().y = 6;
    EXPECT_EQ(m2_tgp_run(b.tgp, 10), 11u);  // the stall ends the slice one past its budget
    EXPECT_TRUE(b.waiting);
    EXPECT_EQ(r().x, 5u);
    EXPECT_EQ(r().y, 6u);
    EXPECT_EQ(r().index[0], 0);
    EXPECT_EQ(r().index[1], 0);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 0u);
    EXPECT_FALSE(b.dev().stalled());
    b.in.push_back(0x99);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(r().x, 0x77u);
    EXPECT_EQ(r().y, 0x99u);
    EXPECT_EQ(r().index[0], 1);
    EXPECT_EQ(r().index[1], 1);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 1u);
}

TEST_F(TGPFixture, FifoWordsThroughTheRegisterFile)
{
    // acc = pop; acc += x; push acc; loop.
    b.load({e::imm(1, 10), e::reg(0, 6, 25, 0x21), e::alu_only(26), e::reg(0, 6, 0x22, 25), e::jump(1)});
    b.in = {1, 2, 3};
    m2_tgp_run(b.tgp, 100);
    EXPECT_EQ(b.out, (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_TRUE(b.waiting);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 1u);
    // The bank register and the table ROM through the I/O space.
    b.load({e::ldi(0x23, 0x800000), e::reg(0, 4, 25, e::direct(5)), e::jump(2)});
    m2_tgp_reset(b.tgp);
    m2_tgp_run(b.tgp, 2);
    EXPECT_EQ(b.bank, 0xFF800000u);  // immediates are sign-extended
    EXPECT_EQ(r().acc, b.table[5]);
}

TEST_F(TGPFixture, BranchConditions)
{
    struct Case {
        bool invert;
        uint32_t cond;
        bool taken;
    };
    for (Case c : {Case{false, 22, true}, {true, 22, false}, {true, 5, true}, {false, 5, false},
                   {false, 0, true}, {false, 1, true}, {false, 10, false}, {true, 10, true}}) {
        b.load({e::flow(c.invert, c.cond, 0, 7)});
        m2_tgp_reset(b.tgp);  // status 0xF8000003: zero set, negative clear
        m2_tgp_run(b.tgp, 1);
        EXPECT_EQ(m2_tgp_pc(b.tgp), c.taken ? 7u : 1u) << c.invert << " " << c.cond;
    }
    b.load({e::flow(false, 10, 0, 7)});
    m2_tgp_reset(b.tgp);
    m2_tgp_gpio0(b.tgp, 1);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 7u);
    // The function unit's arctangent operands drive gpio0.
    b.load({e::imm(3, 3), e::reg(0, 1, 25, e::direct(0x24)), e::imm(3, 9), e::reg(0, 1, 25, e::direct(0x25)),
            e::jump(4)});
    m2_tgp_reset(b.tgp);
    m2_tgp_gpio0(b.tgp, 0);
    m2_tgp_run(b.tgp, 4);
    EXPECT_EQ(b.dev().gpio(0), 1);
}

TEST_F(TGPFixture, LoopCounterRunsTheBodyAsManyTimes)
{
    // loop0 = 4; body: acc += x; jump back on condition 16.
    b.load({e::imm(1, 1), e::imm(3, 0), e::ldi(12, 4), e::alu_only(26), e::flow(false, 16, 0, 3), e::jump(5)});
    m2_tgp_run(b.tgp, 100);
    EXPECT_EQ(r().acc, 4u);
    EXPECT_TRUE(r().status & MB86233::ST_LOOP0);
}

TEST_F(TGPFixture, IndirectJumpAndCallStallThroughTheFifo)
{
    b.load({e::flow(false, 22, 3, 0x4000 | 0x21), e::jump(1)});
    b.load({e::ret()}, 0x30);
    m2_tgp_run(b.tgp, 5);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 0u);
    EXPECT_EQ(r().return_stack[0], 0);
    b.in.push_back(0x30);
    m2_tgp_run(b.tgp, 1);
    EXPECT_EQ(m2_tgp_pc(b.tgp), 0x30u);
    EXPECT_EQ(r().return_stack[0], 1);
}

TEST(TGPFlat, RegisterFileSpaceTagAndMapping)
{
    TGPBoard b;
    b.log_callbacks = true;
    b.dev().read_reg(0x25);
    ASSERT_FALSE(b.callback_addresses.empty());
    EXPECT_EQ(b.callback_addresses.back(), 0x30000014u);
    uint32_t regs[16] = {};
    regs[5] = 0x5555;
    m2_tgp_map(b.tgp, 3, 0, 0x3F, regs, 0x3F, 1);
    b.callback_addresses.clear();
    EXPECT_EQ(b.dev().read_reg(0x25), 0x5555u);
    b.dev().write_reg(0x26, 0x66);
    EXPECT_EQ(regs[6], 0x66u);
    EXPECT_TRUE(b.callback_addresses.empty());
    // A read-only region drops the write and the callback never sees it.
    uint32_t rom[4] = {1, 2, 3, 4};
    m2_tgp_map(b.tgp, 2, 0x100, 0x10F, rom, 0xF, 0);
    b.load({e::imm(3, 9), e::reg(0, 1, 25, e::direct(0x41)), e::jump(2)});
    m2_tgp_run(b.tgp, 3);
    EXPECT_EQ(rom[1], 2u);
    EXPECT_TRUE(b.callback_addresses.empty());
}

TEST(TGPFlat, TraceLinesReadTheWordAtFourTimesThePc)
{
    TGPBoard b;
    b.load({e::nop(), e::jump(0)});
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    b.dev().set_trace_output(f);
    m2_tgp_trace(b.tgp, 3);
    m2_tgp_run(b.tgp, 5);
    std::rewind(f);
    char text[256] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    char expect[128];
    std::snprintf(expect, sizeof expect, "tgp 00000  %08X\ntgp 00001  %08X\ntgp 00000  %08X\n", e::nop(), e::jump(0),
                  e::nop());
    EXPECT_EQ(std::string(text, n), expect);
}

namespace {
// A board whose I/O read throws something other than a device error.
struct ThrowingBoard : TGPBoard {
    static uint64_t boom(void*, uint32_t, uint32_t) { throw std::runtime_error("board exploded"); }
};
}  // namespace

TEST(TGPFlat, AnyExceptionMarksTheHandleFailedUntilReset)
{
    TGPBoard b;
    b.tgp->space(MB86233::SPACE_IO).set_callbacks(&b, ThrowingBoard::boom, TGPBoard::write, 0x20000000);
    b.load({e::reg(0, 4, 25, e::direct(3)), e::jump(1)});
    EXPECT_EQ(m2_tgp_run(b.tgp, 10), 0u);
    ASSERT_NE(m2_tgp_error(b.tgp), nullptr);
    EXPECT_STREQ(m2_tgp_error(b.tgp), "board exploded");
    EXPECT_EQ(m2_tgp_run(b.tgp, 10), 0u);
    m2_tgp_gpio0(b.tgp, 1);  // still reaches the device while failed
    EXPECT_EQ(b.dev().gpio(0), 1);
    m2_tgp_reset(b.tgp);
    EXPECT_EQ(m2_tgp_error(b.tgp), nullptr);
    b.load({e::jump(0)});
    EXPECT_EQ(m2_tgp_run(b.tgp, 10), 10u);
    m2_tgp_destroy(nullptr);
}

namespace {

// A geometry-like program: pops a vector, scales it by a table value through the
// function units and the bank register, loops over RAM with circular addressing,
// pushes results.
std::vector<uint32_t> geometry_program()
{
    return {
        e::ldi(10, 2),                                  // 0 circ mask 31
        e::ldi(5, 1), e::ldi(6, 1),                     // 1-2 steps
        e::reg(0, 6, 16, 0x21),                         // 3 x = pop
        e::reg(0, 6, 19, 0x21),                         // 4 y = pop
        e::alu(8),                                      // 5 prod = x * y
        e::reg(12, 0, 28, e::indexed(3, 1)),            // 6 RAM A[index0 & mask] = prod; acc = acc + prod
        e::dual(9, 3, e::based_step(0), e::indexed(3, 1)),  // 7 x, y from RAM A/B; acc += prod; prod = x*y
        e::reg(0, 1, 25, e::direct(0x28)),              // 8 unit operand = acc
        e::reg(0, 4, 19, e::direct(0x28)),              // 9 y = unit result
        e::alu(19),                                     // 10 acc = y + x
        e::reg(0, 6, 0x22, 25),                         // 11 push acc
        e::alu_only(15),                                // 12 acc to integer
        e::one(26, 3, e::based_step(3), e::indexed(3, 1)),  // 13 RAM A -> RAM B, acc += x
        e::repeat(3), e::alu(7),                        // 14-15 acc -= x three times
        e::reg(0, 6, 0x22, 25),                         // 16 push acc
        e::ldi(12, 3), e::alu_only(22), e::flow(false, 16, 0, 18),  // 17-19 loop of 3
        e::flow(false, 1, 2, 30),                       // 20 call 30 when not negative
        e::jump(3),                                     // 21
    };
}

struct Fingerprint {
    std::vector<uint32_t> values;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint run_geometry(uint64_t cycles)
{
    TGPBoard b;
    b.load(geometry_program());
    b.load({e::alu(12), e::ret()}, 30);
    uint32_t seed = 1;
    uint64_t done = 0;
    while (done < cycles) {
        while (b.in.size() < 16) {
            seed = seed * 1664525u + 1013904223u;
            b.in.push_back(fbits(float(int32_t(seed >> 8) % 2000) / 64.0f));
        }
        done += m2_tgp_run(b.tgp, 1000);
        if (b.out.size() > 4096) b.out.erase(b.out.begin(), b.out.begin() + 2048);
    }
    Fingerprint f;
    auto& r = b.dev().r();
    f.values = {r.pc, r.status, r.x, r.y, r.acc, r.prod, r.index[0], r.index[1], uint32_t(b.out.size())};
    f.values.insert(f.values.end(), b.ram_a.begin(), b.ram_a.end());
    f.values.insert(f.values.end(), b.ram_b.begin(), b.ram_b.end());
    f.values.insert(f.values.end(), b.out.begin(), b.out.end());
    return f;
}

}  // namespace

TEST(TGPDeterminism, SameRegistersAndMemoryTwiceOverAMillionCycles)
{
    Fingerprint a = run_geometry(1000000), c = run_geometry(1000000);
    EXPECT_TRUE(a == c);
    EXPECT_GT(a.values[8], 0u);  // it did produce output
}

// The same program's registers and memory, recorded with the plain interpreter: a
// faster fetch or dispatch must give exactly these.
TEST(TGPDeterminism, GeometryFingerprintAsRecorded)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : run_geometry(300000).values) h = (h ^ v) * 1099511628211ull;
    if (std::getenv("VANTILE_PRINT_FINGERPRINTS")) std::printf("TGP geometry: 0x%016llxull\n", (unsigned long long)h);
    EXPECT_EQ(h, 0x7cddf819612b9bc5ull);
}
