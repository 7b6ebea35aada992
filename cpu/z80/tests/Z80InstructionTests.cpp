// Effects the exercisers do not check: MEMPTR (wz), the q rule of SCF/CCF, the block
// repeat flags, I/O port addresses, the model's OUT (C),0 and DDCB register copies.

#include "cpu/z80/tests/Z80TestBus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace vantile::z80;
using vantile::z80::testing::TestBus;

// Each row is one small program with its expected effects: the bytes go to 0x1000, setup adjusts
// registers and memory, step() runs the given number of times, and check looks at the result.
// setup may be null, but check is called unconditionally and must be set. Because setup runs after
// the bytes are stored and PC and SP are set, a row can leave program empty and place its own code
// and pc, as the repeat rows at 0x2800 do.
struct Case {
    const char* name;
    std::vector<uint8_t> program;  // at 0x1000
    // Counts calls of step(), not instructions: a repeating block instruction makes one transfer
    // per step, so LDIR with BC = 0 needs 65536.
    int steps;
    std::function<void(Z80&, TestBus&)> setup;
    std::function<void(const Z80&, const TestBus&)> check;
};

class Z80Instruction : public ::testing::TestWithParam<Case> {};

TEST_P(Z80Instruction, Effects) {
    const Case& row = GetParam();
    TestBus bus;
    Z80 cpu(bus);
    cpu.pc = 0x1000;
    cpu.sp = 0x8000;
    for (size_t k = 0; k < row.program.size(); ++k) bus.memory[0x1000 + k] = row.program[k];
    if (row.setup) row.setup(cpu, bus);
    for (int k = 0; k < row.steps; ++k) cpu.step();
    row.check(cpu, bus);
}

// Registers that setup leaves alone keep their power-on values, and some checks rely on that, such
// as HL, AF and BC staying 0xFFFF.
const std::vector<Case> cases = {
    // CP takes bits 5 and 3 from its operand, so F and A differ there.
    {"scf_right_after_flag_write_takes_xy_from_a", {0x3E, 0x20, 0xFE, 0x08, 0x37}, 3, nullptr,
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, FY | FC); }},
    {"scf_after_no_flag_write_takes_xy_from_f_or_a", {0x3E, 0x20, 0xFE, 0x08, 0x3E, 0x20, 0x37}, 4, nullptr,
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, FY | FX | FC); }},
    {"scf_q_zero_mixes_f_and_a", {0x37}, 1,
     [](Z80& z, TestBus&) {
         // The SCF rows fit bits 5 and 3 = ((q ^ F) | A) & 0x28. With q = 0 this is (0x20 | 0x08),
         // so both bits are set.
         z.a = 0x08;
         z.f = 0x20;
         z.q = 0;
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, 0x28 | FC); }},
    {"scf_q_equal_f_ignores_f", {0x37}, 1,
     [](Z80& z, TestBus&) {
         // With q equal to F the two cancel, which leaves only A: ((0x20 ^ 0x20) | 0x08) = 0x08.
         z.a = 0x08;
         z.f = 0x20;
         z.q = 0x20;
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, 0x08 | FC); }},
    {"dd_scf_behaves_as_after_no_flag_write", {0xDD, 0x37}, 1,
     [](Z80& z, TestBus&) {
         // Same registers as the row before, yet the DD prefix makes SCF act as if q were 0, so
         // bit 5 of F comes back and the result is 0x28. One step covers both prefix and opcode.
         z.a = 0x08;
         z.f = 0x20;
         z.q = 0x20;
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, 0x28 | FC); }},
    {"ccf_moves_carry_to_half", {0x3F}, 1,
     [](Z80& z, TestBus&) {
         // The old carry moves to H and C is inverted to 0, while S is kept. A and F both have
         // bits 5 and 3 clear, so neither appears.
         z.a = 0x00;
         z.f = FC | FS;
         z.q = 0;
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.f, FS | FH); }},
    {"bit_hl_shows_memptr_high_byte", {0x3A, 0xFF, 0x27, 0xCB, 0x5E}, 2,
     [](Z80& z, TestBus& b) {
         // LD A,(0x27FF) leaves wz at 0x2800, the address plus 1. BIT 3,(HL) then takes bits 5 and
         // 3 from the high byte 0x28; the operand 0x08 would give only bit 3 and the high byte of
         // HL neither.
         z.setHL(0x4000);
         b.memory[0x4000] = 0x08;
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.wz, 0x2800);
         EXPECT_EQ(z.f & (FY | FX), 0x28);
         EXPECT_EQ(z.f & FZ, 0);
     }},
    {"bit_ixd_shows_address_high_byte", {0xDD, 0xCB, 0x10, 0x46}, 1,
     [](Z80& z, TestBus&) { z.ix = 0x27F0; },
     [](const Z80& z, const TestBus&) {
         // The effective address is 0x27F0 + 0x10 = 0x2800, a carry into the high byte, and that
         // high byte supplies bits 5 and 3.
         EXPECT_EQ(z.wz, 0x2800);
         EXPECT_EQ(z.f & (FY | FX), 0x28);
         // The tested bit is 0, so Z is set, P/V mirrors Z, and BIT sets H.
         EXPECT_EQ(z.f & (FZ | FP | FH), FZ | FP | FH);
     }},
    {"ldir_with_bc_1_copies_once", {0xED, 0xB0}, 1,
     [](Z80& z, TestBus& b) {
         // The single decrement brings BC to 0, so there is no repeat: 16 T-states instead of 21,
         // P/V clear, and PC past the instruction.
         z.setBC(1);
         z.setHL(0x4000);
         z.setDE(0x5000);
         b.memory[0x4000] = 0xAB;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.memory[0x5000], 0xAB);
         EXPECT_EQ(z.tStates, 16u);
         EXPECT_EQ(z.f & FP, 0);
         EXPECT_EQ(z.pc, 0x1002);
     }},
    {"ldir_repeat_sets_xy_from_pc_and_wz", {}, 1,
     [](Z80& z, TestBus& b) {
         // A repeating LDIR steps PC back to itself and takes bits 5 and 3 from the high byte of
         // PC. 0x28 has both set, whereas at the usual 0x1000 neither would show.
         z.pc = 0x2800;
         b.load(0x2800, {0xED, 0xB0});
         z.setBC(2);
         z.setHL(0x4000);
         z.setDE(0x5000);
         z.a = 0;
         z.f = 0;
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.pc, 0x2800);
         EXPECT_EQ(z.wz, 0x2801);
         // P/V is set because BC still holds 1, and Y and X come from 0x28. S, Z and C stay as
         // setup cleared them.
         EXPECT_EQ(z.f, FP | FY | FX);
         EXPECT_EQ(z.q, z.f);
     }},
    {"ldir_with_bc_0_copies_64k", {0xED, 0xB0}, 65536,
     [](Z80& z, TestBus& b) {
         // BC wraps from 0 to 0xFFFF on the first decrement, giving 65536 transfers that write
         // every address. HL equals DE so that each byte is copied onto itself; otherwise the copy
         // would overwrite the LDIR at 0x1000 while it runs.
         z.setBC(0);
         z.setHL(0x4000);
         z.setDE(0x4000);
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.bc(), 0);
         EXPECT_EQ(z.pc, 0x1002);
         // All transfers but the last repeat at 21 T-states, and the last takes 16: 1,376,251 in
         // all.
         EXPECT_EQ(z.tStates, 65535u * 21 + 16);
     }},
    {"cpir_finds_byte_first_try", {0xED, 0xB1}, 1,
     [](Z80& z, TestBus& b) {
         // The match on the first byte ends the search although BC is still 4. Without a repeat,
         // wz is just incremented, 0x1234 to 0x1235, rather than loaded from PC.
         z.setBC(5);
         z.setHL(0x4000);
         z.a = 0x42;
         z.wz = 0x1234;
         b.memory[0x4000] = 0x42;
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.tStates, 16u);
         EXPECT_TRUE(z.f & FZ);
         EXPECT_EQ(z.pc, 0x1002);
         EXPECT_EQ(z.wz, 0x1235);
     }},
    {"outi_b1_outputs_to_port_with_b_0", {0xED, 0xA3}, 1,
     [](Z80& z, TestBus& b) {
         // OUTI decrements B before it drives the port, so the address is 0x0034, not 0x0134. wz
         // is that address plus 1, and Z reports that B reached 0.
         z.setBC(0x0134);
         z.setHL(0x4000);
         b.memory[0x4000] = 0x99;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.lastPort, 0x0034);
         EXPECT_EQ(b.lastOut, 0x99);
         EXPECT_TRUE(z.f & FZ);
         EXPECT_EQ(z.wz, 0x0035);
         EXPECT_EQ(z.hl(), 0x4001);
     }},
    // INIR going round with C set and input bit 7 set: H from B, P/V reworked from B - 1.
    {"inir_repeat_reworks_h_and_pv", {}, 1,
     [](Z80& z, TestBus& b) {
         // The code sits at 0x2800 for the same reason as in the LDIR repeat row: the high byte of
         // PC must show in bits 5 and 3.
         z.pc = 0x2800;
         b.load(0x2800, {0xED, 0xB2});
         z.setBC(0x0220);
         z.setHL(0x4000);
         b.portValue = 0xF0;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.memory[0x4000], 0xF0);
         EXPECT_EQ(z.b, 1);
         // 0xF0 + (0x20 + 1) = 0x111 passes 0xFF, so C is set, and N is bit 7 of the input. P/V
         // starts as the parity of (0x11 & 7) ^ B = 1 ^ 1 = 0, which is even, so it is set; the
         // rework with B - 1 = 0 leaves it alone. H ends clear because the low nibble of B is 1,
         // not 0.
         EXPECT_EQ(z.f, FC | FN | FP | FY | FX);
         EXPECT_EQ(z.pc, 0x2800);
         EXPECT_EQ(z.wz, 0x2801);
         EXPECT_EQ(z.tStates, 21u);
     }},
    {"ini_single_step_flags", {0xED, 0xA2}, 1,
     [](Z80& z, TestBus& b) {
         z.setBC(0x0220);
         z.setHL(0x4000);
         b.portValue = 0xF0;
     },
     [](const Z80& z, const TestBus&) {
         // The same input as the INIR row but with no repeat: H keeps the carry out of 0x111, and
         // bits 5 and 3 come from B = 1, so both are clear.
         EXPECT_EQ(z.f, FH | FC | FN | FP);
         // INI forms wz from BC before B is decremented: 0x0220 + 1. OUTI uses the decremented B.
         EXPECT_EQ(z.wz, 0x0221);
     }},
    {"otdr_repeat_with_carry_clear", {}, 1,
     [](Z80& z, TestBus& b) {
         z.pc = 0x1000;
         b.load(0x1000, {0xED, 0xBB});
         z.setBC(0x0310);
         z.setHL(0x4000);
         b.memory[0x4000] = 0x01;
     },
     [](const Z80& z, const TestBus& b) {
         // B = 2, k = L(0xFF) + 1 = 0x100: H and C set; single-step P/V = parity(0 ^ 2) = odd.
         // Repeat: C set, value bit 7 clear: t = 3, H = (2 & 15) == 15 = 0, P/V ^= odd(3) = 0.
         EXPECT_EQ(b.lastPort, 0x0210);
         // Bit 7 of the output byte 0x01 is clear, hence no N, and the PC high byte 0x10 has bits
         // 5 and 3 clear.
         EXPECT_EQ(z.f, FC);
         EXPECT_EQ(z.pc, 0x1000);
     }},
    {"daa_after_add_99_99", {0xC6, 0x99, 0x27}, 2, [](Z80& z, TestBus&) { z.a = 0x99; },
     [](const Z80& z, const TestBus&) {
         // 0x99 + 0x99 leaves A = 0x32 with H and C set; DAA adds 0x66 to reach 0x98 and keeps C,
         // which stands for decimal 198.
         EXPECT_EQ(z.a, 0x98);
         EXPECT_TRUE(z.f & FC);
     }},
    {"in_a_n_keeps_flags_and_uses_a_as_high_byte", {0xDB, 0xFE}, 1,
     [](Z80& z, TestBus& b) {
         z.a = 0x12;
         // The byte read is 0, so an IN that updated flags would change S here; this form must
         // leave all of F alone.
         z.f = 0xD7;
         b.portValue = 0x00;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.lastPort, 0x12FE);
         EXPECT_EQ(z.f, 0xD7);
         // wz is the full port address plus 1: 0x12FE + 1.
         EXPECT_EQ(z.wz, 0x12FF);
     }},
    {"in_r_c_sets_parity_clears_h_n", {0xED, 0x50}, 1,
     [](Z80& z, TestBus& b) {
         z.setBC(0x1234);
         z.f = FH | FN | FC;
         b.portValue = 0x03;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(z.d, 0x03);
         EXPECT_EQ(b.lastPort, 0x1234);
         // 0x03 has two set bits, so the parity is even and P/V is set. H and N are cleared, and C
         // passes through.
         EXPECT_EQ(z.f, FP | FC);
         EXPECT_EQ(z.wz, 0x1235);
     }},
    {"out_n_a_memptr", {0xD3, 0xFF}, 1, [](Z80& z, TestBus&) { z.a = 0x12; },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.lastPort, 0x12FF);
         // Only the low byte is incremented: 0xFF + 1 wraps to 0x00 without a carry, and the high
         // byte is A. A 16-bit increment would give 0x1300.
         EXPECT_EQ(z.wz, 0x1200);
     }},
    {"out_c_0_nmos", {0xED, 0x71}, 1, [](Z80& z, TestBus& b) { b.lastOut = 0x55; },
     [](const Z80&, const TestBus& b) { EXPECT_EQ(b.lastOut, 0x00); }},
    {"out_c_0_cmos", {0xED, 0x71}, 1, [](Z80& z, TestBus&) { z.model = Z80Model::cmos; },
     [](const Z80&, const TestBus& b) { EXPECT_EQ(b.lastOut, 0xFF); }},
    {"jp_cc_not_taken_loads_wz", {0xCA, 0x34, 0x12}, 1, [](Z80& z, TestBus&) { z.f = 0; },
     [](const Z80& z, const TestBus&) {
         // Z is clear, so the jump is skipped, yet both operand bytes are still read and loaded
         // into wz.
         EXPECT_EQ(z.pc, 0x1003);
         EXPECT_EQ(z.wz, 0x1234);
     }},
    {"jr_cc_not_taken_keeps_wz", {0x28, 0x10}, 1,
     [](Z80& z, TestBus&) {
         // Unlike JP, a relative jump that is not taken leaves wz untouched.
         z.f = 0;
         z.wz = 0xBEEF;
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.wz, 0xBEEF); }},
    {"ld_nn_a_memptr", {0x32, 0xFF, 0x40}, 1, [](Z80& z, TestBus&) { z.a = 0x77; },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.wz, 0x7700); }},
    {"ld_bc_a_memptr", {0x02}, 1,
     [](Z80& z, TestBus&) {
         // The low byte of BC plus 1 wraps to 0x00 and A becomes the high byte, as with the other
         // stores of A.
         z.a = 0x77;
         z.setBC(0x40FF);
     },
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.wz, 0x7700); }},
    {"add_hl_memptr", {0x09}, 1,
     [](Z80& z, TestBus&) {
         z.setHL(0x1FFF);
         z.setBC(1);
     },
     [](const Z80& z, const TestBus&) {
         // wz is HL before the addition, plus 1.
         EXPECT_EQ(z.wz, 0x2000);
         // 0xFFF + 1 carries out of bit 11, which is where H comes from in a 16-bit add.
         EXPECT_EQ(z.f & FH, FH);
     }},
    {"ex_sp_hl_memptr", {0xE3}, 1,
     [](Z80& z, TestBus& b) {
         z.setHL(0x1122);
         // The low byte lies at SP, so this is the word 0x3344. The old HL goes back in the same
         // order, 0x22 at SP and 0x11 above it.
         b.load(0x8000, {0x44, 0x33});
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(z.hl(), 0x3344);
         EXPECT_EQ(z.wz, 0x3344);
         EXPECT_EQ(b.memory[0x8000], 0x22);
         EXPECT_EQ(b.memory[0x8001], 0x11);
     }},
    {"dd_36_writes_at_ix_plus_d", {0xDD, 0x36, 0xFE, 0x5A}, 1, [](Z80& z, TestBus&) { z.ix = 0x4001; },
     [](const Z80& z, const TestBus& b) {
         // The displacement comes before the immediate byte and is signed: 0xFE is -2, so 0x4001 -
         // 2 = 0x3FFF.
         EXPECT_EQ(b.memory[0x3FFF], 0x5A);
         EXPECT_EQ(z.wz, 0x3FFF);
     }},
    {"ddcb_06_writes_memory_only", {0xDD, 0xCB, 0x01, 0x06}, 1,
     [](Z80& z, TestBus& b) {
         // B is given a known value to show that register field 6 in the last byte means memory
         // only.
         z.ix = 0x4000;
         z.b = 0x11;
         b.memory[0x4001] = 0x81;
     },
     [](const Z80& z, const TestBus& b) {
         // RLC turns 0x81 into 0x03 and moves bit 7 into C. Two set bits make the parity even.
         EXPECT_EQ(b.memory[0x4001], 0x03);
         EXPECT_EQ(z.b, 0x11);
         EXPECT_EQ(z.f, FC | FP);
     }},
    {"ddcb_00_also_loads_b", {0xDD, 0xCB, 0x01, 0x00}, 1,
     [](Z80& z, TestBus& b) {
         z.ix = 0x4000;
         b.memory[0x4001] = 0x81;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.memory[0x4001], 0x03);
         // Register field 0 names B, so the rotated byte goes to memory and to B.
         EXPECT_EQ(z.b, 0x03);
     }},
    {"fdcb_set_copies_into_plain_h", {0xFD, 0xCB, 0xFF, 0xC4}, 1,
     [](Z80& z, TestBus& b) {
         // The displacement 0xFF is -1, which makes the address 0x4000. Opcode 0xC4 is SET 0 with
         // register field H.
         z.iy = 0x4001;
         z.h = 0x00;
         z.f = 0x55;
         z.q = 0x55;
     },
     [](const Z80& z, const TestBus& b) {
         EXPECT_EQ(b.memory[0x4000], 0x01);
         // The copy goes to H itself, not to the high half of IY, even under an FD prefix.
         EXPECT_EQ(z.h, 0x01);
         EXPECT_EQ(z.iy, 0x4001);
         EXPECT_EQ(z.f, 0x55);
         // SET computes no flags, so q drops to 0 although F keeps 0x55.
         EXPECT_EQ(z.q, 0);
     }},
    {"dd_ld_h_ixd_uses_plain_h", {0xDD, 0x66, 0x00, 0xDD, 0x74, 0x01}, 2,
     [](Z80& z, TestBus& b) {
         z.ix = 0x4000;
         b.memory[0x4000] = 0x9A;
     },
     [](const Z80& z, const TestBus& b) {
         // When an instruction has an (IX+d) operand, its other operand is the real H. The load
         // therefore leaves IX alone, and the store writes H, not the 0x40 in the high half of IX.
         EXPECT_EQ(z.h, 0x9A);
         EXPECT_EQ(z.ix, 0x4000);
         EXPECT_EQ(b.memory[0x4001], 0x9A);
     }},
    {"dd_ld_ixh_ixl", {0xDD, 0x26, 0x12, 0xDD, 0x2E, 0x34, 0xDD, 0x7C}, 3, nullptr,
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.ix, 0x1234);
         EXPECT_EQ(z.a, 0x12);
         // With no memory operand, the prefix redirects H and L to the halves of IX, so HL keeps
         // its power-on value.
         EXPECT_EQ(z.hl(), 0xFFFF);
     }},
    {"dd_ex_de_hl_is_not_indexed", {0xDD, 0xEB}, 1,
     [](Z80& z, TestBus&) {
         z.setDE(0x1111);
         z.setHL(0x2222);
         z.ix = 0x3333;
     },
     [](const Z80& z, const TestBus&) {
         // EX DE,HL ignores the prefix and swaps the real HL, so IX stays as it was.
         EXPECT_EQ(z.de(), 0x2222);
         EXPECT_EQ(z.hl(), 0x1111);
         EXPECT_EQ(z.ix, 0x3333);
     }},
    {"ed_undefined_changes_only_r_pc_q", {0xED, 0x77, 0xED, 0xFF}, 2,
     [](Z80& z, TestBus&) { z.q = 0x33; },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.pc, 0x1004);
         // Each undefined ED opcode costs 8 T-states, two opcode fetches of 4, and R counts both
         // fetches, giving 4 after two instructions.
         EXPECT_EQ(z.tStates, 16u);
         EXPECT_EQ(z.q, 0);
         EXPECT_EQ(z.r, 4);
         EXPECT_EQ(z.af(), 0xFFFF);
         EXPECT_EQ(z.bc(), 0xFFFF);
     }},
    {"neg_of_0x80_overflows", {0xED, 0x44}, 1, [](Z80& z, TestBus&) { z.a = 0x80; },
     [](const Z80& z, const TestBus&) {
         // 0 - 0x80 is 0x80 again, which overflows the signed range and sets P/V; C is set because
         // A was not 0.
         EXPECT_EQ(z.a, 0x80);
         EXPECT_EQ(z.f & (FP | FC | FN), FP | FC | FN);
     }},
    {"retn_copies_iff2", {0xED, 0x45}, 1,
     [](Z80& z, TestBus& b) {
         // iff1 is false at this point, so finding it true afterwards proves the copy.
         z.iff2 = true;
         b.load(0x8000, {0x00, 0x20});
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_TRUE(z.iff1);
         EXPECT_EQ(z.pc, 0x2000);
         EXPECT_EQ(z.wz, 0x2000);
     }},
    {"im_encodings", {0xED, 0x4E, 0xED, 0x76, 0xED, 0x7E}, 3, nullptr,
     [](const Z80& z, const TestBus&) { EXPECT_EQ(z.interruptMode, 2); }},
    {"rld_rotates_nibbles", {0xED, 0x6F}, 1,
     [](Z80& z, TestBus& b) {
         z.a = 0x12;
         z.setHL(0x4000);
         b.memory[0x4000] = 0x34;
     },
     [](const Z80& z, const TestBus& b) {
         // The high nibble of memory, 3, moves into the low nibble of A; the low nibble 4 moves up
         // and the old low nibble of A, 2, fills in below it: 0x42.
         EXPECT_EQ(z.a, 0x13);
         EXPECT_EQ(b.memory[0x4000], 0x42);
         EXPECT_EQ(z.wz, 0x4001);
     }},
    {"pop_af_clears_q", {0xF1}, 1,
     [](Z80& z, TestBus& b) {
         // F changes here by a load from the stack, not by a computation, so q must still become
         // 0.
         z.q = 0xFF;
         b.load(0x8000, {0x28, 0x00});
     },
     [](const Z80& z, const TestBus&) {
         EXPECT_EQ(z.f, 0x28);
         EXPECT_EQ(z.q, 0);
     }},
};

// Row names become part of the test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Z80Instruction, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// MEMPTR after one instruction, from BC 0x1234, DE 0x5678, HL 0x9ABC, A 0x12, IX 0x4000,
// SP 0x8000 (holding 0x2345), Z set, C clear and wz 0x1000 beforehand.
TEST(Z80Memptr, EveryInstructionThatSetsIt) {
    struct Row {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t wz;
    };
    // The starting wz equals PC, 0x1000, so a row that expects 0x1000 states that the instruction
    // leaves wz alone. Relative targets count from the end of the two-byte instruction: DJNZ gives
    // 0x1002 + 5 = 0x1007, and JR with 0xFB (-5) gives 0x0FFD. INI and IND use BC before the
    // decrement (0x1234 + 1, - 1), while OUTI and OUTD use it after (0x1134 + 1, - 1).
    const Row rows[] = {
        {"LD A,(BC)", {0x0A}, 0x1235},
        {"LD A,(DE)", {0x1A}, 0x5679},
        {"LD (DE),A", {0x12}, 0x1279},
        {"LD HL,(nn)", {0x2A, 0x00, 0x30}, 0x3001},
        {"LD (nn),HL", {0x22, 0x00, 0x30}, 0x3001},
        {"LD A,(nn)", {0x3A, 0xFF, 0x30}, 0x3100},
        {"LD (nn),A", {0x32, 0xFF, 0x30}, 0x1200},
        {"DJNZ taken", {0x10, 0x05}, 0x1007},
        {"JR", {0x18, 0xFB}, 0x0FFD},
        {"RET Z taken", {0xC8}, 0x2345},
        {"RET NZ not taken", {0xC0}, 0x1000},
        {"RET", {0xC9}, 0x2345},
        {"JP nn", {0xC3, 0x00, 0x20}, 0x2000},
        {"CALL nn", {0xCD, 0x00, 0x20}, 0x2000},
        {"CALL NZ not taken", {0xC4, 0x00, 0x20}, 0x2000},
        {"RST 28", {0xEF}, 0x0028},
        {"IN A,(n)", {0xDB, 0x7F}, 0x1280},
        {"JP (HL)", {0xE9}, 0x1000},
        {"EX (SP),HL", {0xE3}, 0x2345},
        {"IN r,(C)", {0xED, 0x78}, 0x1235},
        {"OUT (C),r", {0xED, 0x79}, 0x1235},
        {"SBC HL,BC", {0xED, 0x42}, 0x9ABD},
        {"ADC HL,BC", {0xED, 0x4A}, 0x9ABD},
        {"LD BC,(nn)", {0xED, 0x4B, 0x00, 0x30}, 0x3001},
        {"LD (nn),DE", {0xED, 0x53, 0x00, 0x30}, 0x3001},
        {"RETN", {0xED, 0x45}, 0x2345},
        {"RRD", {0xED, 0x67}, 0x9ABD},
        {"CPI", {0xED, 0xA1}, 0x1001},
        {"CPD", {0xED, 0xA9}, 0x0FFF},
        {"INI", {0xED, 0xA2}, 0x1235},
        {"IND", {0xED, 0xAA}, 0x1233},
        {"OUTI", {0xED, 0xA3}, 0x1135},
        {"OUTD", {0xED, 0xAB}, 0x1133},
        {"LD I,A leaves it", {0xED, 0x47}, 0x1000},
        {"LD IX,(nn)", {0xDD, 0x2A, 0x00, 0x30}, 0x3001},
        {"ADD IX,BC", {0xDD, 0x09}, 0x4001},
        {"LD A,(IX+5)", {0xDD, 0x7E, 0x05}, 0x4005},
        {"LD A,(IX-5)", {0xDD, 0x7E, 0xFB}, 0x3FFB},
        {"EX (SP),IX", {0xDD, 0xE3}, 0x2345},
        {"BIT 0,(IX+5)", {0xDD, 0xCB, 0x05, 0x46}, 0x4005},
        {"JP (IX) leaves it", {0xDD, 0xE9}, 0x1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new bus and CPU for each row keep the stores and stack writes of one instruction from
        // reaching the next.
        TestBus bus;
        Z80 cpu(bus);
        cpu.pc = 0x1000;
        cpu.sp = 0x8000;
        cpu.setBC(0x1234);
        cpu.setDE(0x5678);
        cpu.setHL(0x9ABC);
        cpu.a = 0x12;
        // Z set is what makes RET Z taken and RET NZ and CALL NZ not taken.
        cpu.f = FZ;
        cpu.ix = 0x4000;
        cpu.wz = 0x1000;
        bus.load(0x8000, {0x45, 0x23});
        for (size_t k = 0; k < row.code.size(); ++k) bus.memory[0x1000 + k] = row.code[k];
        cpu.step();
        EXPECT_EQ(cpu.wz, row.wz) << std::hex << cpu.wz;
    }
}

// The q byte after each opcode of the unprefixed, CB, ED and DDCB pages: F for the
// instructions that compute flags, 0 for every other one (POP AF, EX AF,AF', RES, SET
// and the ED no-operations included).
TEST(Z80Q, EveryOpcodeOfFourPages) {
    // These predicates restate from the opcode bit patterns which instructions compute flags, so
    // that the CPU is checked against a separate description.
    auto mainWrites = [](int op) {
        if (op >= 0x80 && op <= 0xBF) return true;          // ALU A,r
        if ((op & 0xC7) == 0xC6) return true;               // ALU A,n
        // The first mask matches 00xxx10x, INC and DEC of any 8-bit operand (0x04, 0x05, 0x0C and
        // so on); the second matches 0x09, 0x19, 0x29 and 0x39.
        if (op < 0x40 && ((op & 0xC6) == 0x04 || (op & 0xCF) == 0x09)) return true;  // INC, DEC, ADD HL
        switch (op) {
            case 0x07: case 0x0F: case 0x17: case 0x1F:     // accumulator rotates
            case 0x27: case 0x2F: case 0x37: case 0x3F:     // DAA, CPL, SCF, CCF
                return true;
        }
        return false;
    };
    auto cbWrites = [](int op) { return op < 0x80; };      // rotations and BIT
    auto edWrites = [](int op) {
        if (op >= 0x40 && op < 0x80) {
            switch (op & 7) {
                case 0: return true;                           // IN r,(C), IN (C)
                case 2: return true;                           // SBC/ADC HL,rr
                case 4: return true;                           // NEG
                // Column 7 also holds LD I,A, LD R,A and two no-operations, which leave the flags
                // alone and so must give q = 0.
                case 7: return op == 0x57 || op == 0x5F || op == 0x67 || op == 0x6F;  // LD A,I/R, RRD, RLD
            }
            return false;
        }
        // Matches 0xA0-0xA3, 0xA8-0xAB, 0xB0-0xB3 and 0xB8-0xBB. The other opcodes from 0x80 up,
        // and all below 0x40, do nothing.
        return (op & 0xE4) == 0xA0;                            // the block instructions
    };
    struct Page {
        const char* name;
        std::vector<uint8_t> prefix;
        bool displacement;  // DDCB: d comes before the opcode
        std::function<bool(int)> writesFlags;
    };
    const Page pages[] = {
        {"main", {}, false, mainWrites},
        {"CB", {0xCB}, false, cbWrites},
        {"ED", {0xED}, false, edWrites},
        {"DDCB", {0xDD, 0xCB}, true, cbWrites},
    };
    for (const Page& page : pages) {
        for (int op = 0; op < 256; ++op) {
            // On the main page these four bytes are prefixes, not instructions of their own.
            if (page.prefix.empty() && (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)) continue;
            SCOPED_TRACE(::testing::Message() << page.name << " opcode 0x" << std::hex << op);
            TestBus bus;
            Z80 cpu(bus);
            cpu.pc = 0x1000;
            cpu.sp = 0x8000;
            cpu.setBC(0x0102);
            cpu.f = 0x55;
            // F and q start nonzero and different, so an instruction that should clear q fails the
            // test if it keeps the old q or copies F into it.
            cpu.q = 0xAA;
            std::vector<uint8_t> code = page.prefix;
            if (page.displacement) code.push_back(0x01);
            code.push_back(static_cast<uint8_t>(op));
            // Two spare bytes serve as the immediate or address of the longer instructions.
            code.insert(code.end(), {0x11, 0x22});
            for (size_t k = 0; k < code.size(); ++k) bus.memory[0x1000 + k] = code[k];
            bus.load(0x8000, {0x33, 0x44});
            cpu.step();
            // F is read after the step, because q has to match the newly computed flags.
            EXPECT_EQ(cpu.q, page.writesFlags(op) ? cpu.f : 0);
        }
    }
}
}  // namespace
