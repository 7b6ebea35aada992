/*
 * Sorts each 16-bit instruction word into the instruction family that handles it, separately for
 * three processor models. decodeOpcode works the answer out from the word and the model alone, and
 * decodeTable keeps the results, so M68000 can hold a pointer to its model's table from
 * construction on. A family is no verdict on the rest of the word: 0x42C0 sorts as clr although
 * its size field holds 3.
 */
#pragma once
// The opcode decoder: a fixed sequence of bit-mask tests, the first that matches
// deciding. It runs once per opcode word and model to fill a 64K table, so the
// interpreter's dispatch is one table load.

#include "systems/jaguar/m68000/M68kTypes.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace vantile::jaguar {

// One byte per value keeps a model's table at 64 KB. lineA, line8, line9, lineB, lineC and lineD
// each stand for 4096 words, recognised by the top four bits alone.
enum class M68kOp : uint8_t {
    rts, rte, reset, nop, stop, trapv, rtr, moveFromUsp, moveToUsp, movec, rtd, extb, linkLong, bitField,
    longMulDiv, trap, lineA, jsr, jmp, unlk, link, ext, movem, movep, bitStatic, bitDynamic, immediate,
    moveFromSR, moveToCCR, moveToSR, neg, negx, lea, chk, swap, pea, notOp, moveq, illegal, nbcd, clr, tst,
    dbcc, scc, branch, quick, move, line8, line9, lineB, lineC, lineD, shift, fpu, mmu, lineF,
    // A 68020 instruction met on a 68000: the illegal-instruction exception.
    needs68020,
    unimplemented,
};

// Many masks overlap, so a narrow test has to stay above the wider one that would also accept its
// words. Moving a line can silently change the family of a whole group.
constexpr M68kOp decodeOpcode(uint16_t op, CPUModel model) {
    const bool is000 = model == CPUModel::m68000;
    if (op == 0x4E75) return M68kOp::rts;
    if (op == 0x4E73) return M68kOp::rte;
    if (op == 0x4E70) return M68kOp::reset;
    if (op == 0x4E71) return M68kOp::nop;
    if (op == 0x4E72) return M68kOp::stop;
    if (op == 0x4E76) return M68kOp::trapv;
    if (op == 0x4E77) return M68kOp::rtr;
    if ((op & 0xFFF8) == 0x4E68) return M68kOp::moveFromUsp;
    if ((op & 0xFFF8) == 0x4E60) return M68kOp::moveToUsp;
    if (op == 0x4E7A || op == 0x4E7B) return is000 ? M68kOp::needs68020 : M68kOp::movec;
    if (op == 0x4E74) return is000 ? M68kOp::needs68020 : M68kOp::rtd;
    // On a 68000 these three tests are skipped rather than refused, so the words fall to wider
    // tests below: 0x49C0 becomes lea, 0x4808 nbcd and 0xE8C0 shift.
    if (!is000 && (op & 0xFFF8) == 0x49C0) return M68kOp::extb;
    if (!is000 && (op & 0xFFF8) == 0x4808) return M68kOp::linkLong;
    if (!is000 && (op & 0xF8C0) == 0xE8C0) return M68kOp::bitField;
    // The long multiply and divide are 68020 instructions: a 68000 rejects them.
    if ((op & 0xFF80) == 0x4C00) return is000 ? M68kOp::needs68020 : M68kOp::longMulDiv;
    if ((op & 0xFFF0) == 0x4E40) return M68kOp::trap;
    if ((op & 0xF000) == 0xA000) return M68kOp::lineA;
    if ((op & 0xFFC0) == 0x4E80) return M68kOp::jsr;
    if ((op & 0xFFC0) == 0x4EC0) return M68kOp::jmp;
    if ((op & 0xFFF8) == 0x4E58) return M68kOp::unlk;
    if ((op & 0xFFF8) == 0x4E50) return M68kOp::link;
    // Must precede movem, whose mask also accepts these words: 0x4880 has mode 0 and is ext, while
    // 0x4890 has mode 2 and goes on to movem.
    if ((op & 0xFFB8) == 0x4880) return M68kOp::ext;
    if ((op & 0xFB80) == 0x4880) return M68kOp::movem;
    // Mode 1 with bit 8 set. The bitDynamic test would take 0x0108 too, just as immediate would
    // take the 0x08xx words of bitStatic.
    if ((op & 0xF138) == 0x0108) return M68kOp::movep;
    if ((op & 0xFF00) == 0x0800) return M68kOp::bitStatic;
    if ((op & 0xF100) == 0x0100) return M68kOp::bitDynamic;
    if ((op & 0xF100) == 0x0000) return M68kOp::immediate;
    // Size field 3 in the negx, neg and notOp groups marks the status register moves, so these
    // three come before those groups.
    if ((op & 0xFFC0) == 0x40C0) return M68kOp::moveFromSR;
    if ((op & 0xFFC0) == 0x44C0) return M68kOp::moveToCCR;
    if ((op & 0xFFC0) == 0x46C0) return M68kOp::moveToSR;
    if ((op & 0xFF00) == 0x4400) return M68kOp::neg;
    if ((op & 0xFF00) == 0x4000) return M68kOp::negx;
    if ((op & 0xF1C0) == 0x41C0) return M68kOp::lea;
    if ((op & 0xF1C0) == 0x4180) return M68kOp::chk;
    if ((op & 0xFFF8) == 0x4840) return M68kOp::swap;
    if ((op & 0xFFC0) == 0x4840) return M68kOp::pea;
    if ((op & 0xFF00) == 0x4600) return M68kOp::notOp;
    if ((op & 0xF000) == 0x7000) return M68kOp::moveq;
    // Lies inside the tst range 0x4A00 to 0x4AFF and so has to be picked out first.
    if (op == 0x4AFC) return M68kOp::illegal;
    if ((op & 0xFFC0) == 0x4800) return M68kOp::nbcd;
    if ((op & 0xFF00) == 0x4200) return M68kOp::clr;
    if ((op & 0xFF00) == 0x4A00) return M68kOp::tst;
    // Three nested groups, narrowest first: 0x51C8 is dbcc, 0x51C0 is scc and 0x5180 is quick.
    if ((op & 0xF0F8) == 0x50C8) return M68kOp::dbcc;
    if ((op & 0xF0C0) == 0x50C0) return M68kOp::scc;
    if ((op & 0xF000) == 0x6000) return M68kOp::branch;
    if ((op & 0xF000) == 0x5000) return M68kOp::quick;
    if ((op & 0xC000) == 0 && (op & 0x3000) != 0) return M68kOp::move;
    if ((op & 0xF000) == 0x8000) return M68kOp::line8;
    if ((op & 0xF000) == 0x9000) return M68kOp::line9;
    if ((op & 0xF000) == 0xB000) return M68kOp::lineB;
    if ((op & 0xF000) == 0xC000) return M68kOp::lineC;
    if ((op & 0xF000) == 0xD000) return M68kOp::lineD;
    if ((op & 0xF000) == 0xE000) return M68kOp::shift;
    // Coprocessor 1: the floating-point unit; the words it declines end in line F.
    if ((op & 0xFE00) == 0xF200 && !is000) return M68kOp::fpu;
    // Covers 0xF000 to 0xF03F on the 68030; the other two models give lineF for the same words.
    if ((op & 0xFFC0) == 0xF000 && model == CPUModel::m68030) return M68kOp::mmu;
    if (op >= 0xF000) return M68kOp::lineF;
    // Reached by gaps in the 0x4xxx group, such as 0x4E78.
    return M68kOp::unimplemented;
}

using M68kDecodeTable = std::array<M68kOp, 65536>;

// One table per model, built on first use.
inline const M68kDecodeTable& decodeTable(CPUModel model) {
    // The first call fills the tables for all three models, and the language makes that
    // initialisation happen once even with several threads. The 192 KB go on the heap, not the
    // stack, and stay in place until the program ends, so pointers to a table remain valid.
    static const auto tables = [] {
        auto t = std::make_unique<std::array<M68kDecodeTable, 3>>();
        for (int m = 0; m < 3; ++m)
            for (uint32_t op = 0; op < 65536; ++op) (*t)[m][op] = decodeOpcode(uint16_t(op), CPUModel(m));
        return t;
    }();
    // The index relies on the CPUModel values being 0, 1 and 2, as the filling loop does.
    return (*tables)[int(model)];
}

}  // namespace vantile::jaguar
