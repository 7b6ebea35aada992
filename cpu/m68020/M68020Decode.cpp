/*
 * Turns each of the 65536 opcode words into an Op20 value once, so that decoding becomes a table
 * lookup. classify splits the word into its fields, selects by the top four bits and checks the
 * addressing mode against a set of permitted ones; a combination that fails becomes illegal. The
 * order of its tests matters, because many instructions occupy the addressing modes another one
 * cannot use. m68020DecodeTable hands out the finished table, and m68020OpName gives the text for
 * a value.
 */
#include "cpu/m68020/M68020Decode.hpp"

#include <array>
#include <cstddef>

namespace vantile::m68020 {

namespace {

// Effective-address numbers: 0 Dn, 1 An, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An),
// 6 indexed, 7 abs.W, 8 abs.L, 9 (d16,PC), 10 indexed on PC, 11 immediate; -1 none.
int eaNumber(int mode, int reg) {
    if (mode < 7) return mode;
    // Mode 7 uses the register field as a selector: 0 to 4 become 7 to 11, and 5 to 7 name no
    // operand.
    return reg <= 4 ? 7 + reg : -1;
}

// Each set is a bit mask in which bit n admits effective address n. For example, 0x1FD has bit 0
// and bits 2 to 8, so it leaves out An, the PC-relative forms and immediates.
enum Set : uint32_t {
    all = 0xFFF,
    data = all & ~2u,
    dataAlterable = 0x1FD,
    memoryAlterable = 0x1FC,
    control = 0x7E4,
    dataNoImmediate = 0x7FD,
    dnOrControl = 0x7E5,
    dnOrControlAlterable = 0x1E5,
    // Bit 3 is missing, so (An)+ is refused as a destination; the set for loading registers below
    // refuses -(An) instead.
    movemToMemory = 0x1F4,
    movemToRegisters = 0x7EC,
};

// The sign test comes first because shifting by -1 is undefined; an unassigned mode belongs to no
// set.
bool in(uint32_t set, int ea) { return ea >= 0 && ((set >> ea) & 1); }

Op20 classify(uint16_t op) {
    const int line = op >> 12;
    const int mode = (op >> 3) & 7, reg = op & 7;
    const int ea = eaNumber(mode, reg);
    const int size = (op >> 6) & 3;
    const int b119 = (op >> 9) & 7;
    const int b86 = (op >> 6) & 7;
    auto when = [](bool ok, Op20 o) { return ok ? o : Op20::illegal; };
    switch (line) {
    case 0:
        if (op & 0x100) {
            // An is no valid operand for the bit instructions, and movep takes over that mode.
            if (mode == 1) return Op20::movep;
            // Size 0 only tests a bit, so it may also read PC-relative and immediate operands; the
            // other three write the result back.
            return when(in(size == 0 ? data : dataAlterable, ea), Op20::bitReg);
        }
        // These words look like immediate or cas instructions with an immediate destination, which
        // the checks below would turn into illegal, so they are picked out first.
        switch (op) {
        case 0x003C: return Op20::oriCCR;
        case 0x007C: return Op20::oriSR;
        case 0x023C: return Op20::andiCCR;
        case 0x027C: return Op20::andiSR;
        case 0x0A3C: return Op20::eoriCCR;
        case 0x0A7C: return Op20::eoriSR;
        case 0x0CFC: return Op20::cas2;
        case 0x0EFC: return Op20::cas2;
        default: break;
        }
        // Must precede the size == 3 test, since for bit instructions this field selects the
        // operation rather than an operand size.
        if (b119 == 4) return when(in(size == 0 ? dataNoImmediate : dataAlterable, ea), Op20::bitImm);
        if (size == 3) {
            if (b119 <= 2) return when(in(control, ea), Op20::cmp2);
            if (b119 == 3 || b119 == 4) return Op20::illegal;
            return when(in(memoryAlterable, ea), Op20::cas);
        }
        switch (b119) {
        case 0: return when(in(dataAlterable, ea), Op20::ori);
        case 1: return when(in(dataAlterable, ea), Op20::andi);
        case 2: return when(in(dataAlterable, ea), Op20::subi);
        case 3: return when(in(dataAlterable, ea), Op20::addi);
        case 5: return when(in(dataAlterable, ea), Op20::eori);
        case 6: return when(in(dataNoImmediate, ea), Op20::cmpi);
        case 7: return when(in(memoryAlterable, ea), Op20::moves);
        }
        return Op20::illegal;
    case 1:
    case 2:
    case 3: {
        if (!in(all, ea)) return Op20::illegal;
        // An is missing from dataAlterable, so movea has to be recognised before the destination
        // check.
        if (b86 == 1) {
            if (line == 1) return Op20::illegal;
            return line == 3 ? Op20::moveaW : Op20::moveaL;
        }
        if (line == 1 && ea == 1) return Op20::illegal;
        // The destination has its fields the other way round, mode in bits 8-6 and register in
        // bits 11-9. For 0x203C both are 0, giving D0, and the source is number 11, so the result
        // is moveL.
        if (!in(dataAlterable, eaNumber(b86, b119))) return Op20::illegal;
        return line == 1 ? Op20::moveB : line == 3 ? Op20::moveW : Op20::moveL;
    }
    case 4:
        if (b86 == 7) {
            // 0x49C0 lies in the lea pattern with a Dn operand, which lea cannot take.
            if (b119 == 4 && mode == 0) return Op20::extbL;
            return when(in(control, ea), Op20::lea);
        }
        if (b86 == 6 || b86 == 4) return when(in(data, ea), Op20::chk);
        if (b86 == 5) return Op20::illegal;
        // Bit 8 was set in all the cases handled above, so from here it is clear and size alone
        // tells the forms apart.
        switch (b119) {
        case 0: return when(in(dataAlterable, ea), size == 3 ? Op20::moveFromSR : Op20::negx);
        case 1: return when(in(dataAlterable, ea), size == 3 ? Op20::moveFromCCR : Op20::clr);
        case 2: return size == 3 ? when(in(data, ea), Op20::moveToCCR) : when(in(dataAlterable, ea), Op20::neg);
        case 3: return size == 3 ? when(in(data, ea), Op20::moveToSR) : when(in(dataAlterable, ea), Op20::not_);
        case 4:
            if (size == 0) return mode == 1 ? Op20::linkL : when(in(dataAlterable, ea), Op20::nbcd);
            if (size == 1) return mode == 0 ? Op20::swap : mode == 1 ? Op20::bkpt : when(in(control, ea), Op20::pea);
            // Sizes 0 and 1 have returned already, so a register operand here means one of the two
            // ext forms and the rest is movem.
            if (mode == 0) return size == 2 ? Op20::extW : Op20::extL;
            return when(in(movemToMemory, ea), Op20::movemToMem);
        case 5:
            if (op == 0x4AFC) return Op20::illegal;
            if (size == 3) return when(in(dataAlterable, ea), Op20::tas);
            return when(in(all, ea) && !(size == 0 && ea == 1), Op20::tst);
        case 6:
            if (size == 0) return when(in(data, ea), Op20::mulL);
            if (size == 1) return when(in(data, ea), Op20::divL);
            return when(in(movemToRegisters, ea), Op20::movemToReg);
        case 7:
            // The limits rise step by step and each test relies on the ones before it: 0x4E73
            // passes all up to 0x4E78, and its low three bits, 3, select rte.
            if (op < 0x4E40) return Op20::illegal;
            if (op < 0x4E50) return Op20::trap;
            if (op < 0x4E58) return Op20::linkW;
            if (op < 0x4E60) return Op20::unlk;
            if (op < 0x4E68) return Op20::moveToUSP;
            if (op < 0x4E70) return Op20::moveFromUSP;
            if (op < 0x4E78) {
                static constexpr Op20 sys[8] = {Op20::reset, Op20::nop, Op20::stop, Op20::rte,
                                                Op20::rtd,   Op20::rts, Op20::trapv, Op20::rtr};
                return sys[op & 7];
            }
            if (op == 0x4E7A || op == 0x4E7B) return Op20::movec;
            if (op < 0x4E80) return Op20::illegal;
            // From 0x4E80 on, size can only be 2 or 3, so anything but jsr is jmp.
            return when(in(control, ea), size == 2 ? Op20::jsr : Op20::jmp);
        }
        return Op20::illegal;
    case 5:
        if (size == 3) {
            // dbcc and trapcc use modes that scc does not accept, An and mode 7 with registers 2
            // to 4, so both come before the check for scc.
            if (mode == 1) return Op20::dbcc;
            if (mode == 7 && reg >= 2 && reg <= 4) return Op20::trapcc;
            return when(in(dataAlterable, ea), Op20::scc);
        }
        // An is allowed as a destination, but not for bytes.
        return when(ea >= 0 && ea <= 8 && !(size == 0 && ea == 1), (op & 0x100) ? Op20::subq : Op20::addq);
    case 6: {
        int cc = (op >> 8) & 15;
        return cc == 0 ? Op20::bra : cc == 1 ? Op20::bsr : Op20::bcc;
    }
    case 7: return (op & 0x100) ? Op20::illegal : Op20::moveq;
    case 8:
        if (b86 <= 2) return when(in(data, ea), Op20::orToD);
        if (b86 == 3) return when(in(data, ea), Op20::divu);
        if (b86 == 7) return when(in(data, ea), Op20::divs);
        // With a result going to memory, modes 0 and 1 would name registers; those encodings carry
        // the BCD and pack instructions.
        if (mode <= 1) return b86 == 4 ? Op20::sbcd : b86 == 5 ? Op20::pack : Op20::unpk;
        return when(in(memoryAlterable, ea), Op20::orToEA);
    case 9:
    case 13: {
        bool add = line == 13;
        if (b86 <= 2) return when(in(all, ea) && !(size == 0 && ea == 1), add ? Op20::addToD : Op20::subToD);
        if (b86 == 3 || b86 == 7) return when(in(all, ea), add ? Op20::adda : Op20::suba);
        if (mode <= 1) return add ? Op20::addx : Op20::subx;
        return when(in(memoryAlterable, ea), add ? Op20::addToEA : Op20::subToEA);
    }
    case 10: return Op20::lineA;
    case 11:
        if (b86 <= 2) return when(in(all, ea) && !(size == 0 && ea == 1), Op20::cmp);
        if (b86 == 3 || b86 == 7) return when(in(all, ea), Op20::cmpa);
        // Mode 1 is taken by cmpm; eor may still write to Dn, unlike the memory forms of or and
        // and.
        if (mode == 1) return Op20::cmpm;
        return when(in(dataAlterable, ea), Op20::eor);
    case 12:
        if (b86 <= 2) return when(in(data, ea), Op20::andToD);
        if (b86 == 3) return when(in(data, ea), Op20::mulu);
        if (b86 == 7) return when(in(data, ea), Op20::muls);
        if (b86 == 4) return mode <= 1 ? Op20::abcd : when(in(memoryAlterable, ea), Op20::andToEA);
        if (b86 == 5) return mode <= 1 ? Op20::exg : when(in(memoryAlterable, ea), Op20::andToEA);
        // With b86 at 6 only mode 1 is exg: 0xC188 decodes to exg, while 0xC180 is illegal.
        if (mode == 1) return Op20::exg;
        if (mode == 0) return Op20::illegal;
        return when(in(memoryAlterable, ea), Op20::andToEA);
    case 14:
        if (size != 3) return Op20::shiftReg;
        if (op & 0x800) {
            int type = (op >> 8) & 7;
            // The types that only read the field may also use PC-relative operands: 0xE8FA (type
            // 0) is accepted, 0xEAFA (type 2) is not.
            bool reads = type == 0 || type == 1 || type == 3 || type == 5;
            return when(in(reads ? dnOrControl : dnOrControlAlterable, ea), Op20::bitfield);
        }
        return when(in(memoryAlterable, ea), Op20::shiftMem);
    default: return Op20::lineF;
    }
}

}  // namespace

const Op20* m68020DecodeTable() {
    // Built on the first call and initialised once even with several threads; later calls return
    // the same pointer, which stays valid for the rest of the program.
    static const std::array<Op20, 65536> table = [] {
        std::array<Op20, 65536> t{};
        // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would
        // never end.
        for (int op = 0; op < 65536; ++op) t[static_cast<std::size_t>(op)] = classify(static_cast<uint16_t>(op));
        return t;
    }();
    return table.data();
}

const char* m68020OpName(Op20 op) {
    // Indexed by the numeric value of Op20, so the names must stay in the order of the
    // enumerators; a missing name at the end would leave a null pointer.
    static constexpr const char* names[op20Count] = {
        "illegal", "lineA", "lineF", "oriCCR", "oriSR", "andiCCR", "andiSR", "eoriCCR", "eoriSR", "ori", "andi",
        "subi", "addi", "eori", "cmpi", "bitImm", "bitReg", "movep", "cmp2", "cas", "cas2", "moves", "moveB",
        "moveW", "moveL", "moveaW", "moveaL", "negx", "moveFromSR", "moveFromCCR", "chk", "lea", "clr", "neg",
        "moveToCCR", "not", "moveToSR", "nbcd", "swap", "pea", "extW", "extL", "extbL", "movemToMem", "tst", "tas",
        "movemToReg", "mulL", "divL", "trap", "linkW", "linkL", "unlk", "moveToUSP", "moveFromUSP", "reset", "nop",
        "stop", "rte", "rtd", "rts", "trapv", "rtr", "movec", "jsr", "jmp", "bkpt", "addq", "subq", "scc", "dbcc",
        "trapcc", "bra", "bsr", "bcc", "moveq", "orToD", "orToEA", "divu", "divs", "sbcd", "pack", "unpk",
        "subToD", "subToEA", "suba", "subx", "cmp", "cmpa", "eor", "cmpm", "andToD", "andToEA", "mulu", "muls",
        "abcd", "exg", "addToD", "addToEA", "adda", "addx", "shiftReg", "shiftMem", "bitfield"};
    auto i = static_cast<std::size_t>(op);
    // A value outside the enumeration yields "?" instead of a read past the array.
    return i < op20Count ? names[i] : "?";
}

}  // namespace vantile::m68020
