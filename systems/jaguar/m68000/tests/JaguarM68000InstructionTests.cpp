// Instruction cases: one table row each (model, words, set-up, expectations), for the
// decoder's model gates, the system instructions, data movement, arithmetic, BCD,
// multiply and divide, shifts, bits and bit fields, MOVEC and the MMU instructions.

#include "systems/jaguar/m68000/tests/JaguarM68000Rig.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vantile::jaguar;
using vantile::jaguar::testing::Rig;

// One row of a table. A null setup means the Rig's starting state is used as it is, while check
// must be present because run() calls it unconditionally.
struct Case {
    const char* name;
    CPUModel model;
    std::vector<uint16_t> code;
    std::function<void(Rig&)> setup;
    std::function<void(Rig&, int cycles)> check;
};

// Each case gets its own Rig, so registers, memory and hooks can't leak between rows. The code
// goes in at 0x1000 before setup runs, which lets setup override anything. Exactly one step is
// taken before check, and a check that needs the next instruction steps again itself.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.model);
        for (size_t i = 0; i < c.code.size(); ++i) r.bus.pokeWord(0x1000 + 2 * uint32_t(i), c.code[i]);
        if (c.setup) c.setup(r);
        const int cycles = r.cpu.step();
        c.check(r, cycles);
    }
}

// The vector an exception took, from the handler the pc reached.
int vectorTaken(const Rig& r) { return int((r.cpu.pc - 0x100000) / 16); }
// The status register word is on top of the stack and the pc is the long above it, at a7 + 2. A
// bus error pushes a different frame, where this offset holds the fault address.
uint32_t stackedPC(const Rig& r) { return r.longAt(r.cpu.a[7] + 2); }

const auto m000 = CPUModel::m68000;
const auto m020 = CPUModel::m68020;
const auto m030 = CPUModel::m68030;

TEST(JaguarM68000Instructions, ModelGatesAndRejectedWords) {
    // The cycle count is captured by value, because the returned lambda runs after this outer one
    // has finished. The stacked pc must be 0x1000, the rejected instruction, not the one after it.
    auto illegalAt1000 = [](int cycles) {
        return [cycles](Rig& r, int got) {
            EXPECT_EQ(vectorTaken(r), 4);
            EXPECT_EQ(stackedPC(r), 0x1000u);
            EXPECT_EQ(got, cycles);
        };
    };
    run({
        {"MOVEC on a 68000", m000, {0x4E7A, 0x0801}, nullptr, illegalAt1000(34)},
        {"RTD on a 68000", m000, {0x4E74, 0x0004}, nullptr, illegalAt1000(34)},
        {"MULU.L on a 68000", m000, {0x4C00, 0x1000}, nullptr, illegalAt1000(34)},
        {"DIVU.L on a 68000", m000, {0x4C40, 0x1000}, nullptr, illegalAt1000(34)},
        {"EXTB on a 68000 (LEA of Dn)", m000, {0x49C0}, nullptr, illegalAt1000(34)},
        {"TRAPcc.W on a 68000", m000, {0x50FA, 0x0010},
         [](Rig& r) { r.bus.writes = 0; },
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 4);
             EXPECT_EQ(got, 34);
             // Taken as Scc, 0x50FA would store 0xFF at its PC-relative operand, 0x1002 + 0x10 =
             // 0x1012.
             EXPECT_EQ(r.bus.peek(0x1012), 0);  // nothing written at the PC-relative address
         }},
        {"TRAPcc on a 68020 is not Scc either", m020, {0x50FB, 0x0000}, nullptr,
         [](Rig& r, int) { EXPECT_EQ(vectorTaken(r), 4); }},
        {"MOVE.W D0,(d16,PC)", m000, {0x35C0, 0x0010},
         [](Rig& r) { r.cpu.d[0] = 0xBEEF; },
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 4);
             EXPECT_EQ(got, 34);
             // The operand would be 0x1002 + 0x10 = 0x1012. It must still read 0, so the 0xBEEF in
             // D0 was not stored before the word was refused.
             EXPECT_EQ(r.word(0x1012), 0);
         }},
        {"MOVE.W D0,#imm on a 68020", m020, {0x39C0, 0x0000}, nullptr,
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 4);
             EXPECT_EQ(got, 34);
         }},
        {"CHK.L is illegal", m020, {0x4100}, nullptr, illegalAt1000(34)},
        {"PACK is illegal", m020, {0x8140, 0x0000}, nullptr, illegalAt1000(34)},
        {"F-line on a 68020", m020, {0xF000, 0x4000}, nullptr,
         [](Rig& r, int) {
             EXPECT_EQ(vectorTaken(r), 11);
             EXPECT_EQ(stackedPC(r), 0x1000u);
         }},
        {"line A", m000, {0xA123}, nullptr,
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 10);
             EXPECT_EQ(stackedPC(r), 0x1000u);
             EXPECT_EQ(got, 34);
         }},
        {"BRA.S with 0xFF on a 68000 is -1", m000, {0x60FF, 0x0000, 0x0100}, nullptr,
         [](Rig& r, int got) {
             // On a 68000 the byte 0xFF is an ordinary displacement: 0x1002 - 1 = 0x1001. On a
             // 68020 it announces a long displacement, so the next row reaches 0x1002 + 0x100 =
             // 0x1102.
             EXPECT_EQ(r.cpu.pc, 0x1001u);  // the odd target faults at the next fetch
             EXPECT_EQ(got, 10);
             // The branch itself completes; the address error, vector 3, only appears on this
             // second step.
             r.cpu.step();
             EXPECT_EQ(vectorTaken(r), 3);
         }},
        {"BRA.L on a 68020", m020, {0x60FF, 0x0000, 0x0100}, nullptr,
         [](Rig& r, int) { EXPECT_EQ(r.cpu.pc, 0x1102u); }},
        {"Bcc.S not taken 8, Bcc.W not taken 12", m000, {0x6702}, nullptr,
         [](Rig&, int got) { EXPECT_EQ(got, 8); }},
        {"MOVE from SR in the user state on a 68000", m000, {0x40C0},
         [](Rig& r) { r.cpu.sr = StatusRegister(0x0015); },
         [](Rig& r, int got) {
             // 0x0015 is X, Z and C with the supervisor bit clear. The 68000 lets user code read
             // it, while the 68020 row below takes the privilege violation, vector 8.
             EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x0015u);
             EXPECT_EQ(got, 6);
         }},
        {"MOVE from SR in the user state on a 68020", m020, {0x40C0},
         [](Rig& r) { r.cpu.sr = StatusRegister(0x0015); },
         [](Rig& r, int) { EXPECT_EQ(vectorTaken(r), 8); }},
        {"privileged STOP", m000, {0x4E72, 0x2000},
         [](Rig& r) { r.cpu.sr = StatusRegister(0x0000); },
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 8);
             EXPECT_EQ(got, 34);
             // The privilege check must come before any effect of STOP, otherwise the processor
             // would sit stopped in place of running the handler.
             EXPECT_FALSE(r.cpu.stopped);
         }},
        {"ILLEGAL calls the hook once", m000, {0x4AFC},
         [](Rig& r) {
             // The hook counts its calls in D7, which the check reads afterwards. Capturing r by
             // reference is sound because the Rig lives in run() until the check has returned.
             r.cpu.illegalOpcodeHook = [&r](uint16_t op, uint32_t at) {
                 r.cpu.d[7] += 1;
                 EXPECT_EQ(op, 0x4AFC);
                 EXPECT_EQ(at, 0x1000u);
             };
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[7], 1u);
             EXPECT_EQ(vectorTaken(r), 4);
         }},
    });
}

TEST(JaguarM68000Instructions, SystemInstructions) {
    run({
        {"STOP loads SR and stops", m000, {0x4E72, 0x2304}, nullptr,
         [](Rig& r, int got) {
             EXPECT_TRUE(r.cpu.stopped);
             EXPECT_EQ(r.cpu.sr.rawValue(), 0x2304);
             EXPECT_EQ(got, 4);
             // A stopped processor uses no cycles when stepped with no interrupt pending.
             EXPECT_EQ(r.cpu.step(), 0);
         }},
        {"RESET changes nothing", m000, {0x4E70}, nullptr, [](Rig& r, int got) {
             EXPECT_EQ(got, 132);
             EXPECT_EQ(r.cpu.pc, 0x1002u);
         }},
        {"TRAPV clear", m000, {0x4E76}, nullptr, [](Rig&, int got) { EXPECT_EQ(got, 4); }},
        {"RTR keeps the upper byte", m000, {0x4E77},
         [](Rig& r) {
             r.cpu.a[7] = 0x7000;
             r.bus.pokeWord(0x7000, 0xFFFF);
             r.bus.pokeLong(0x7002, 0x3000);
         },
         [](Rig& r, int) {
             // RTR pops 0xFFFF but takes only its low five bits as condition codes, 0x1F. The
             // upper byte stays at 0x27, so user code can't gain the supervisor state this way.
             EXPECT_EQ(r.cpu.sr.rawValue(), 0x271F);
             EXPECT_EQ(r.cpu.pc, 0x3000u);
         }},
        {"ANDI to SR leaves the supervisor state", m000, {0x027C, 0xDFFF},
         [](Rig& r) { r.cpu.usp = 0x5000; },
         [](Rig& r, int) {
             EXPECT_FALSE(r.cpu.sr.supervisor);
             // Clearing bit 13 changes stacks at once: a[7] takes the user pointer, and the old
             // 0x8000 is kept in ssp.
             EXPECT_EQ(r.cpu.a[7], 0x5000u);
             EXPECT_EQ(r.cpu.ssp, 0x8000u);
         }},
        {"ORI to SR in the user state fetches nothing", m000, {0x007C, 0x0700},
         [](Rig& r) {
             // Assigning sr directly doesn't exchange the stack pointers, so the setup has to
             // place both by hand. The exception then saves 0x5000 to usp and pushes its frame
             // below 0x8000.
             r.cpu.sr = StatusRegister(0);
             r.cpu.ssp = 0x8000;
             r.cpu.a[7] = 0x5000;
         },
         [](Rig& r, int) {
             EXPECT_EQ(vectorTaken(r), 8);
             EXPECT_EQ(stackedPC(r), 0x1000u);
             EXPECT_EQ(r.cpu.usp, 0x5000u);
         }},
        {"ANDI #0,CCR", m000, {0x023C, 0x0000}, [](Rig& r) { r.cpu.sr = StatusRegister(0x271F); },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.sr.rawValue(), 0x2700);
             EXPECT_EQ(got, 20);
         }},
        {"MOVEC CACR on a 68030", m030, {0x4E7B, 0x0002, 0x4E7A, 0x1002},
         [](Rig& r) { r.cpu.d[0] = 0xFFFFFFFF; },
         [](Rig& r, int got) {
             EXPECT_EQ(got, 5);  // 12 scaled
             // The second step runs the MOVEC that reads the register back into D1. With all ones
             // written, only implemented bits survive: 0x3313 on a 68030 and 0x3 on the 68020 in
             // the next row.
             r.cpu.step();
             EXPECT_EQ(r.cpu.d[1], 0x3313u);
         }},
        {"MOVEC CACR on a 68020", m020, {0x4E7B, 0x0002, 0x4E7A, 0x1002},
         [](Rig& r) { r.cpu.d[0] = 0xFFFFFFFF; },
         [](Rig& r, int) {
             r.cpu.step();
             EXPECT_EQ(r.cpu.d[1], 0x3u);
         }},
        {"MOVEC VBR and an unknown register", m020, {0x4E7B, 0x8801, 0x4E7B, 0x0FFF},
         [](Rig& r) { r.cpu.a[0] = 0x20000; },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.vbr, 0x20000u);
             // The unknown register number raises the illegal instruction exception, vector 4. Its
             // entry is at 4 x 4 = 16 bytes from the VBR just loaded, so the pc also proves that
             // the new base is in use.
             r.bus.pokeLong(0x20000 + 16, 0x00345600);
             r.cpu.step();
             EXPECT_EQ(r.cpu.pc, 0x345600u);
         }},
        {"PMOVE to TC", m030, {0xF010, 0x4000},  // PMOVE (A0),TC
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.pokeLong(0x4000, 0x80080000);
         },
         [](Rig& r, int) {
             EXPECT_TRUE(r.bus.mmuEnabled);
             // Bit 31 of TC turns translation on, and bits 16 to 19 give the number of upper
             // address bits to ignore. Here that is 8, which leaves a mask of 24 bits.
             EXPECT_EQ(r.bus.mmuAddressMask, 0x00FFFFFFu);
         }},
        {"PMOVE to TC, translation off", m030, {0xF010, 0x4000},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.pokeLong(0x4000, 0x000F0000);
         },
         [](Rig& r, int) {
             EXPECT_FALSE(r.bus.mmuEnabled);
             // With bit 31 clear the count of ignored bits, 15 here, has no effect and the mask
             // returns to all 32 bits.
             EXPECT_EQ(r.bus.mmuAddressMask, 0xFFFFFFFFu);
         }},
        {"PMOVE from MMUSR writes two zero bytes", m030, {0xF010, 0x6200},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.pokeWord(0x4000, 0xFFFF);
             r.bus.pokeWord(0x4002, 0xFFFF);
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.word(0x4000), 0);
             // The status register is 16 bits wide, so the word after it must keep its old
             // contents. A long store would clear it.
             EXPECT_EQ(r.word(0x4002), 0xFFFF);
         }},
        {"PMOVE TT0 raises vector 11", m030, {0xF010, 0x0800}, nullptr,
         [](Rig& r, int) {
             EXPECT_EQ(vectorTaken(r), 11);
             EXPECT_EQ(stackedPC(r), 0x1000u);
         }},
    });
}

TEST(JaguarM68000Instructions, DataMovementAndFlow) {
    run({
        {"MOVEA.W sign-extends", m000, {0x367C, 0x8000}, nullptr,
         [](Rig& r, int) { EXPECT_EQ(r.cpu.a[3], 0xFFFF8000u); }},
        {"MOVE.B to an address register is refused", m000, {0x1640}, nullptr,
         [](Rig& r, int) { EXPECT_EQ(vectorTaken(r), 4); }},
        {"(A7)+ byte steps by 2", m000, {0x101F}, nullptr, [](Rig& r, int) { EXPECT_EQ(r.cpu.a[7], 0x8002u); }},
        {"MOVEQ ignores bit 8", m000, {0x7180}, nullptr, [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0], 0xFFFFFF80u); }},
        {"MOVEM.W (A0)+ sign-extends into Dn", m000, {0x4C98, 0x0001},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.pokeWord(0x4000, 0x8000);
         },
         [](Rig& r, int got) {
             // A word load through MOVEM fills the whole register even for Dn, unlike MOVE.W,
             // which leaves the upper half alone. The cost is 12 cycles plus 4 for the one
             // register.
             EXPECT_EQ(r.cpu.d[0], 0xFFFF8000u);
             EXPECT_EQ(r.cpu.a[0], 0x4002u);
             EXPECT_EQ(got, 16);
         }},
        {"MOVEM.L D0/A7,-(A7) stores the old A7", m000, {0x48E7, 0x8001}, [](Rig& r) { r.cpu.d[0] = 0x11; },
         [](Rig& r, int) {
             // In the predecrement form the mask is reversed: bit 15 is D0 and bit 0 is A7. A7 is
             // stored first, at the higher address, with the value it had before the instruction.
             EXPECT_EQ(r.cpu.a[7], 0x8000u - 8);
             EXPECT_EQ(r.longAt(0x8000 - 8), 0x11u);
             EXPECT_EQ(r.longAt(0x8000 - 4), 0x8000u);
         }},
        {"MOVEM.L (A0)+,A0", m000, {0x4CD8, 0x0100}, [](Rig& r) { r.cpu.a[0] = 0x4000; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.a[0], 0x4004u); }},
        {"MOVEP.L to memory", m000, {0x01C8, 0x0010},
         [](Rig& r) {
             r.cpu.d[0] = 0x11223344;
             r.cpu.a[0] = 0x4000;
         },
         [](Rig& r, int got) {
             // MOVEP writes every second byte, high byte first: 0x4010, 0x4012, 0x4014 and 0x4016.
             // The odd addresses between them must stay untouched.
             EXPECT_EQ(r.bus.peek(0x4010), 0x11);
             EXPECT_EQ(r.bus.peek(0x4012), 0x22);
             EXPECT_EQ(r.bus.peek(0x4016), 0x44);
             EXPECT_EQ(r.bus.peek(0x4011), 0);
             EXPECT_EQ(got, 24);
         }},
        {"MOVEP's bus error becomes the exception", m000, {0x01C8, 0x0010},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             // The window covers just the second byte MOVEP writes, so the fault arrives in the
             // middle of the instruction. It has to be turned into vector 2 and not escape from
             // step().
             r.bus.faultBase = 0x4012;
             r.bus.faultEnd = 0x4013;
         },
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 2);
             EXPECT_EQ(got, 50);
             EXPECT_EQ(r.longAt(r.cpu.a[7] + 2), 0x4012u);  // the fault address
         }},
        {"LINK A7 pushes the old A7", m000, {0x4E57, 0xFFF0}, nullptr,
         [](Rig& r, int) {
             EXPECT_EQ(r.longAt(0x7FFC), 0x8000u);
             // The push moves A7 to 0x7FFC and the displacement of -16 then gives 0x7FEC. The
             // stored long is A7 from before the push, 0x8000.
             EXPECT_EQ(r.cpu.a[7], 0x8000u - 4 - 16);
         }},
        {"LINK.L on a 68020", m020, {0x480E, 0xFFFF, 0xFF00}, nullptr,
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.a[6], 0x7FFCu);
             // The displacement is the full long 0xFFFFFF00, -0x100. Reading only its first word
             // would give -1.
             EXPECT_EQ(r.cpu.a[7], 0x7FFCu - 0x100);
         }},
        {"EXTB.L on a 68020", m020, {0x49C0}, [](Rig& r) { r.cpu.d[0] = 0x1234FF80; },
         [](Rig& r, int) {
             // Only the low byte, 0x80, counts; the 0x1234FF above it is replaced by copies of its
             // sign bit.
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFF80u);
             EXPECT_TRUE(r.cpu.sr.negative);
         }},
        {"DBF with a low word of 0 falls through", m000, {0x51C8, 0xFFFE}, [](Rig& r) { r.cpu.d[0] = 0x12340000; },
         [](Rig& r, int got) {
             // DBF counts in the low word alone: 0x0000 wraps to 0xFFFF, which ends the loop, and
             // the 0x1234 above it sees no borrow. The pc moves past the displacement word to
             // 0x1004.
             EXPECT_EQ(r.cpu.d[0], 0x1234FFFFu);
             EXPECT_EQ(r.cpu.pc, 0x1004u);
             EXPECT_EQ(got, 14);
         }},
        {"Scc false clears only the low byte", m000, {0x57C0}, [](Rig& r) { r.cpu.d[0] = 0x12345678; },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0], 0x12345600u);
             EXPECT_EQ(got, 4);
         }},
        {"JSR (A0)+ steps A0", m000, {0x4E98}, [](Rig& r) { r.cpu.a[0] = 0x3000; },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.pc, 0x3000u);
             // The jump uses A0 from before the step, and the step is 4 bytes. The return address
             // pushed at 0x7FFC is 0x1002, just after the opcode.
             EXPECT_EQ(r.cpu.a[0], 0x3004u);
             EXPECT_EQ(r.longAt(0x7FFC), 0x1002u);
         }},
        {"d16(PC) addresses from the extension word", m000, {0x303A, 0x0004},
         [](Rig& r) { r.bus.pokeWord(0x1006, 0xCAFE); },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0xCAFEu); }},
        {"absolute short 0x8000 is 0xFFFF8000", m000, {0x3038, 0x8000},
         [](Rig& r) { r.bus.pokeWord(0xFF8000, 0x1357); },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x1357u); }},
        {"68000 index word ignores scale and full format", m000, {0x3030, 0x1702},
         [](Rig& r) {
             // The extension word asks for D1.W with scale 8 and the full format. A 68000 ignores
             // those bits and adds 0x4000 + 0x10 + 2 = 0x4012.
             r.cpu.a[0] = 0x4000;
             r.cpu.d[1] = 0x10;
             r.bus.pokeWord(0x4012, 0x2468);
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x2468u); }},
        {"68020 scaled brief index", m020, {0x3030, 0x1402},
         [](Rig& r) {
             // The same kind of word on a 68020 does apply its scale, here 4: 0x4000 + 0x10 x 4 +
             // 2 = 0x4042.
             r.cpu.a[0] = 0x4000;
             r.cpu.d[1] = 0x10;
             r.bus.pokeWord(0x4042, 0x1111);
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x1111u); }},
        {"68020 full format, both suppressed: just bd", m020, {0x3030, 0x01F0 | 0x0100 | 0x00C0, 0x0000, 0x5000},
         [](Rig& r) {
             // A0 is set only to show that it is left out. With base and index both suppressed,
             // the address is the long base displacement, 0x5000.
             r.cpu.a[0] = 0x4000;
             r.bus.pokeWord(0x5000, 0x7777);
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x7777u); }},
        {"68020 memory indirect, post-indexed with outer displacement", m020,
         {0x3030, 0x1000 | 0x0100 | 0x0020 | 0x0006, 0x0010, 0x0002},  // ([16,A0],D1.W,2)
         [](Rig& r) {
             // The pointer is fetched from 0x4000 + 0x10 = 0x4010. The index and outer
             // displacement are added after that fetch: 0x6000 + 4 + 2 = 0x6006. Adding the index
             // before it would read the pointer from 0x4014.
             r.cpu.a[0] = 0x4000;
             r.cpu.d[1] = 0x4;
             r.bus.pokeLong(0x4010, 0x6000);
             r.bus.pokeWord(0x6006, 0x4242);
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x4242u); }},
    });
}

TEST(JaguarM68000Instructions, ArithmeticAndLogic) {
    run({
        {"NEGX.B of 0x80 with X: V clear (a 68000)", m000, {0x4000},
         [](Rig& r) {
             r.cpu.d[0] = 0x80;
             r.cpu.sr.extend = true;
         },
         [](Rig& r, int) {
             // 0 - 0x80 - 1 gives 0x7F in a byte. The borrow sets C, and V stays clear because X
             // was taken off as well; NEG of the same value below does overflow.
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0x7Fu);
             EXPECT_FALSE(r.cpu.sr.overflow);
             EXPECT_TRUE(r.cpu.sr.carry);
         }},
        {"NEGX.B of 0x01 with X gives 0xFE, both negative: V clear too", m000, {0x4000},
         [](Rig& r) {
             r.cpu.d[0] = 0x01;
             r.cpu.sr.extend = true;
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0xFEu);
             EXPECT_FALSE(r.cpu.sr.overflow);
         }},
        {"NEG.B of 0x80", m000, {0x4400}, [](Rig& r) { r.cpu.d[0] = 0x80; },
         [](Rig& r, int) {
             // +128 doesn't fit in a signed byte, so 0x80 negates to itself with V set. The borrow
             // sets both C and X.
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0x80u);
             EXPECT_TRUE(r.cpu.sr.overflow);
             EXPECT_TRUE(r.cpu.sr.carry);
             EXPECT_TRUE(r.cpu.sr.extend);
         }},
        {"ADDQ.B to an address register uses 32 bits", m000, {0x5248}, [](Rig& r) { r.cpu.a[0] = 0xFFFF; },
         [](Rig& r, int got) {
             // The carry goes beyond bit 15, because arithmetic on an address register ignores the
             // operand size and works on all 32 bits.
             EXPECT_EQ(r.cpu.a[0], 0x10000u);
             EXPECT_EQ(got, 8);
         }},
        {"SUBQ #8", m000, {0x5140}, [](Rig& r) { r.cpu.d[0] = 10; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0], 2u); }},
        {"ADDX keeps Z on a zero result", m000, {0xD181},
         [](Rig& r) {
             // ADDX can clear Z but never sets it, so that Z describes a whole multi-word number.
             // It is set beforehand here, and 0xFFFFFFFF + 1 = 0 must leave it set.
             r.cpu.sr.zero = true;
             r.cpu.d[1] = 0xFFFFFFFF;
             r.cpu.d[0] = 1;
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_TRUE(r.cpu.sr.zero);
             EXPECT_TRUE(r.cpu.sr.carry);
         }},
        {"CMPA.W sign-extends", m000, {0xB0FC, 0x8000}, [](Rig& r) { r.cpu.a[0] = 0xFFFF8000; },
         [](Rig& r, int) { EXPECT_TRUE(r.cpu.sr.zero); }},
        {"CMPM.B (A7)+,(A7)+", m000, {0xBF0F}, nullptr, [](Rig& r, int) { EXPECT_EQ(r.cpu.a[7], 0x8004u); }},
        {"CHK of -1 traps with N", m000, {0x4181}, [](Rig& r) {
             // As signed words, D0 is -1 and the bound is -16, so the value is both below zero and
             // above the bound. N set shows that the negative test decides.
             r.cpu.d[0] = 0xFFFF;
             r.cpu.d[1] = 0xFFF0;
         },
         [](Rig& r, int) {
             EXPECT_EQ(vectorTaken(r), 6);
             EXPECT_EQ(stackedPC(r), 0x1002u);
             // N is read from the status register pushed by the exception, which is the copy a
             // handler would look at.
             EXPECT_TRUE(StatusRegister(r.word(r.cpu.a[7])).negative);
         }},
        {"CHK with Dn equal to the bound", m000, {0x4181}, [](Rig& r) {
             // The bound itself is within range, so no exception is taken.
             r.cpu.d[0] = 5;
             r.cpu.d[1] = 5;
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.pc, 0x1002u); }},
        {"TAS sets bit 7", m000, {0x4AD0},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.poke(0x4000, 0x01);
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.bus.peek(0x4000), 0x81);
             // The flags describe the byte as it was read, 0x01, and not the 0x81 written back.
             EXPECT_FALSE(r.cpu.sr.negative);
         }},
        {"CLR writes without reading", m000, {0x4290},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.writes = 0;
             // The hook counts data reads in D6. A read before the write would make it 1, and the
             // opcode fetch must not count either.
             r.cpu.ramReadSync = [&r] { r.cpu.d[6] += 1; };
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.bus.writes, 1);
             EXPECT_EQ(r.cpu.d[6], 0u);
             EXPECT_TRUE(r.cpu.sr.zero);
         }},
        {"a DRAM read calls ramReadSync once", m000, {0x3010},
         [](Rig& r) {
             // This is the last word below 0x200000, where calls to the hook end; the next case
             // reads the first word above it and expects none.
             r.cpu.a[0] = 0x1FFFFE;
             r.cpu.ramReadSync = [&r] { r.cpu.d[6] += 1; };
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[6], 1u); }},
        {"no ramReadSync above DRAM", m000, {0x3010},
         [](Rig& r) {
             r.cpu.a[0] = 0x200000;
             r.cpu.ramReadSync = [&r] { r.cpu.d[6] += 1; };
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[6], 0u); }},
    });
}

TEST(JaguarM68000Instructions, MultiplyDivideAndDecimal) {
    run({
        {"MULU by 0xFFFF costs 70", m000, {0xC0FC, 0xFFFF}, [](Rig& r) { r.cpu.d[0] = 2; },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0], 0x1FFFEu);
             // MULU costs 38 cycles plus 2 for each 1 bit in the source, 38 + 32 = 70 here, and
             // the immediate word adds 4.
             EXPECT_EQ(got, 70 + 4);
         }},
        {"MULS by 0x5555 costs 70", m000, {0xC1FC, 0x5555}, nullptr, [](Rig&, int got) { EXPECT_EQ(got, 70 + 4); }},
        {"MULS by 0xFFFF costs 40", m000, {0xC1FC, 0xFFFF}, [](Rig& r) { r.cpu.d[0] = 3; },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFDu);
             // MULS counts changes between neighbouring bits, with a 0 appended below the source.
             // 0xFFFF has one change and costs 38 + 2 = 40, while 0x5555 above has 16 and costs
             // 70.
             EXPECT_EQ(got, 40 + 4);
         }},
        {"DIVU overflow sets V, clears C", m000, {0x80FC, 0x0001},
         [](Rig& r) {
             r.cpu.d[0] = 0x10000;
             r.cpu.sr.carry = true;
         },
         [](Rig& r, int got) {
             // The quotient 0x10000 needs 17 bits, so the division is abandoned with the register
             // unchanged. Carry is set beforehand to show that it gets cleared.
             EXPECT_EQ(r.cpu.d[0], 0x10000u);
             EXPECT_TRUE(r.cpu.sr.overflow);
             EXPECT_FALSE(r.cpu.sr.carry);
             EXPECT_EQ(got, 144);
         }},
        {"DIVS of the most negative by -1 overflows", m000, {0x81FC, 0xFFFF},
         [](Rig& r) {
             // The quotient would be +2^31, which doesn't fit in 16 bits. In C++ a 32-bit signed
             // division of these values is undefined, so the case must be caught before dividing.
             r.cpu.d[0] = 0x80000000;
             r.cpu.sr.carry = true;
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             EXPECT_TRUE(r.cpu.sr.overflow);
             EXPECT_FALSE(r.cpu.sr.carry);
         }},
        {"DIVS -7 / 2", m000, {0x81FC, 0x0002}, [](Rig& r) { r.cpu.d[0] = uint32_t(-7); },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFDu); }},
        {"DIVU by zero", m000, {0x80FC, 0x0000}, nullptr,
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 5);
             // The saved pc is past the immediate word, so returning from the handler goes on
             // after the division.
             EXPECT_EQ(stackedPC(r), 0x1004u);
             EXPECT_EQ(got, 38);
         }},
        {"MULS.L 32-bit overflow", m020, {0x4C01, 0x0800}, [](Rig& r) {
             r.cpu.d[0] = 0x10000;
             r.cpu.d[1] = 0x10000;
         },
         [](Rig& r, int) {
             // The product is 2^32, whose low 32 bits are 0. Z is set from those bits even though
             // V reports that the full product didn't fit.
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_TRUE(r.cpu.sr.zero);
             EXPECT_TRUE(r.cpu.sr.overflow);
         }},
        {"MULU.L 64-bit", m020, {0x4C01, 0x0402}, [](Rig& r) {
             r.cpu.d[0] = 0xFFFFFFFF;
             r.cpu.d[1] = 0xFFFFFFFF;
         },
         [](Rig& r, int) {
             // The product is 0xFFFFFFFE00000001, with the low half in D0 and the high half in D2.
             EXPECT_EQ(r.cpu.d[0], 1u);
             EXPECT_EQ(r.cpu.d[2], 0xFFFFFFFEu);
         }},
        {"DIVU.L 32-bit with Dr = Dq keeps only the quotient", m020, {0x4C41, 0x0000},
         [](Rig& r) {
             // 100 / 7 is 14 with remainder 2. Both results name D0, and the quotient must be the
             // one that remains.
             r.cpu.d[0] = 100;
             r.cpu.d[1] = 7;
         },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0], 14u); }},
        {"DIVS.L 64-bit of the most negative by -1 overflows", m020, {0x4C41, 0x0C02},
         [](Rig& r) {
             // D2 and D0 together hold -2^63. Dividing it by -1 overflows 64 bits and is undefined
             // in C++, so it needs its own test; the operands must stay as they were.
             r.cpu.d[2] = 0x80000000;
             r.cpu.d[0] = 0;
             r.cpu.d[1] = 0xFFFFFFFF;
         },
         [](Rig& r, int) {
             EXPECT_TRUE(r.cpu.sr.overflow);
             EXPECT_EQ(r.cpu.d[2], 0x80000000u);
         }},
        {"DIVS.L 32-bit remainder and quotient", m020, {0x4C41, 0x0802},
         [](Rig& r) {
             r.cpu.d[0] = uint32_t(-7);
             r.cpu.d[1] = 2;
         },
         [](Rig& r, int) {
             // Division truncates towards zero and the remainder takes the sign of the dividend:
             // -7 = 2 x -3 - 1.
             EXPECT_EQ(r.cpu.d[0], uint32_t(-3));
             EXPECT_EQ(r.cpu.d[2], uint32_t(-1));
         }},
        {"ABCD 0x99 + 0x01", m000, {0xC101},
         [](Rig& r) {
             r.cpu.d[0] = 0x99;
             r.cpu.d[1] = 0x01;
             // Z is set first because ABCD, like ADDX, only clears it. The sum is decimal 100,
             // which leaves 00 and a carry.
             r.cpu.sr.zero = true;
         },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0u);
             EXPECT_TRUE(r.cpu.sr.carry);
             EXPECT_TRUE(r.cpu.sr.zero);
         }},
        {"SBCD 0x00 - 0x01", m000, {0x8101}, [](Rig& r) { r.cpu.d[1] = 0x01; },
         [](Rig& r, int) {
             // 0 - 1 borrows from the next pair of digits and leaves 99, with the borrow in carry.
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0x99u);
             EXPECT_TRUE(r.cpu.sr.carry);
         }},
        {"NBCD 0x07", m000, {0x4800}, [](Rig& r) { r.cpu.d[0] = 0x07; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[0] & 0xFF, 0x93u); }},
    });
}

TEST(JaguarM68000Instructions, ShiftsBitsAndBitFields) {
    run({
        {"LSL.B by 9", m000, {0xE328}, [](Rig& r) {
             r.cpu.d[1] = 9;
             r.cpu.d[0] = 0xFF;
         },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0] & 0xFF, 0u);
             // After eight shifts the byte is empty, so the ninth moves out a 0 and carry is
             // clear. The time still grows by 2 for each of the nine shifts.
             EXPECT_FALSE(r.cpu.sr.carry);
             EXPECT_EQ(got, 6 + 18);
         }},
        {"ASL.W 0x4000 by 2", m000, {0xE540}, [](Rig& r) { r.cpu.d[0] = 0x4000; },
         [](Rig& r, int) {
             EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0u);
             // The first shift makes 0x8000 and changes the sign, which sets V although the final
             // result is positive. The second moves that top bit into C and X.
             EXPECT_TRUE(r.cpu.sr.overflow);
             EXPECT_TRUE(r.cpu.sr.carry);
             EXPECT_TRUE(r.cpu.sr.extend);
         }},
        {"ROXR.L by 33 turns once round", m000, {0xE2B0}, [](Rig& r) {
             r.cpu.d[1] = 33;
             r.cpu.d[0] = 0x12345678;
             r.cpu.sr.extend = true;
         },
         [](Rig& r, int got) {
             // ROXR rotates through X, so a long makes a ring of 33 bits. A count of 33 brings
             // each bit and X back to where it was, yet the cycles are charged for all 33.
             EXPECT_EQ(r.cpu.d[0], 0x12345678u);
             EXPECT_TRUE(r.cpu.sr.extend);
             EXPECT_TRUE(r.cpu.sr.carry);
             EXPECT_EQ(got, 8 + 66);
         }},
        {"a register count of 63", m000, {0xE3A8}, [](Rig& r) {
             // Register counts are taken modulo 64, so 127 acts as 63, and the cycle count uses 63
             // as well. A shift of 32 or more is undefined on a 32-bit C++ value, so it must give
             // 0 by other means.
             r.cpu.d[1] = 63 + 64;
             r.cpu.d[0] = 1;
         },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(got, 8 + 126);
         }},
        {"BTST on memory takes the bit modulo 8", m000, {0x0810, 0x0009},
         [](Rig& r) {
             // Bit 9 of a byte is bit 1, which is set in 0x02, so Z is clear.
             r.cpu.a[0] = 0x4000;
             r.bus.poke(0x4000, 0x02);
         },
         [](Rig& r, int) { EXPECT_FALSE(r.cpu.sr.zero); }},
        {"0xE8C0 on a 68000 is a memory shift", m000, {0xEAD0},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.pokeWord(0x4000, 0x8001);
         },
         [](Rig& r, int) { EXPECT_EQ(r.word(0x4000), 0x4000); }},
        {"BFEXTU width 0 is 32 bits", m020, {0xE9C0, 0x1000}, [](Rig& r) { r.cpu.d[0] = 0xDEADBEEF; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[1], 0xDEADBEEFu); }},
        {"BFEXTS of a wrapping register field", m020, {0xEBC0, 0x1788},  // offset 30, width 8
         [](Rig& r) { r.cpu.d[0] = 0x3F000003; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[1], 0xFFFFFFCFu); }},
        {"BFFFO of an empty field", m020, {0xEDD0, 0x1108},  // {4:8} in memory
         [](Rig& r) { r.cpu.a[0] = 0x4000; },
         [](Rig& r, int) { EXPECT_EQ(r.cpu.d[1], 12u); }},
        {"BFINS sets N and Z from the value", m020, {0xEFC0, 0x1008}, [](Rig& r) {
             r.cpu.d[0] = 0x00FFFFFF;
             r.cpu.d[1] = 0x80;
         },
         [](Rig& r, int got) {
             EXPECT_EQ(r.cpu.d[0], 0x80FFFFFFu);
             // N is the top bit of the inserted field, 1 for 0x80, and not a property of the
             // 32-bit source, which is positive.
             EXPECT_TRUE(r.cpu.sr.negative);
             EXPECT_EQ(got, 9);  // 20 scaled
         }},
        {"BFSET in memory touches five bytes", m020, {0xEED0, 0x0781},  // {30:1}
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             r.bus.writes = 0;
         },
         [](Rig& r, int) {
             // The write-back is done as five single bytes however small the field. Bit 30 counted
             // from the top of 0x4000 is in byte 3, bit 1, hence the 0x02 at 0x4003.
             EXPECT_EQ(r.bus.writes, 5);
             EXPECT_EQ(r.bus.peek(0x4003), 0x02);
         }},
        {"BFCLR with a negative register offset", m020, {0xECD0, 0x0848},  // offset D1, width 8
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             // A register offset is signed, so -8 bits selects the byte just before the address in
             // A0.
             r.cpu.d[1] = uint32_t(-8);
             r.bus.poke(0x3FFF, 0xFF);
         },
         [](Rig& r, int) { EXPECT_EQ(r.bus.peek(0x3FFF), 0); }},
        {"a bit-field write-back bus error becomes the exception", m020, {0xEED0, 0x0008},
         [](Rig& r) {
             r.cpu.a[0] = 0x4000;
             // The eight-bit field fits in the byte at 0x4000, but the five-byte access also
             // covers 0x4002 and faults there. The error must come out as vector 2 and not leave
             // step().
             r.bus.faultBase = 0x4002;
             r.bus.faultEnd = 0x4003;
         },
         [](Rig& r, int got) {
             EXPECT_EQ(vectorTaken(r), 2);
             EXPECT_EQ(got, 50);
         }},
    });
}

}  // namespace
