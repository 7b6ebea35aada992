#include "cpu/m68000/M68000Decode.hpp"

#include <array>
#include <memory>

namespace vantile::m68000 {

namespace {

// Effective-address index: modes 0-6, then 7 + register for mode 7 (7 abs.W, 8 abs.L,
// 9 d16(PC), 10 d8(PC,Xn), 11 #imm; 12-14 never valid).
int eaIndex(int mode, int reg) { return mode < 7 ? mode : 7 + reg; }

// Bit n stands for eaIndex value n. data (0xFFD) lacks bit 1, so it excludes An; memAlt (0x1FC)
// has bits 2 to 8, from (An) to abs.L; control (0x7E4) has bits 2 and 5 to 10, leaving out (An)+,
// -(An) and the immediate.
enum Set : uint32_t {
    all = 0xFFF,
    data = 0xFFD,
    dataNoImm = 0x7FD,
    dataAlt = 0x1FD,
    memAlt = 0x1FC,
    alterable = 0x1FF,
    control = 0x7E4,
    // The two MOVEM sets: controlPre adds -(An) and drops the PC-relative modes for stores,
    // controlPost adds (An)+ for loads.
    controlPre = 0x1F4,
    controlPost = 0x7EC,
};

bool in(Set s, int index) { return index < 15 && ((s >> index) & 1); }

Op pick(bool ok, Op op) { return ok ? op : Op::illegal; }

Op decodeLine0(uint16_t w, int ss, int mode, int ea) {
    if (w & 0x0100) {
        if (mode == 1) return Op::movep;
        // With ss 0 the operand is just tested, so immediate and PC-relative sources are allowed;
        // the other three forms write it back.
        return pick(in(ss == 0 ? data : dataAlt, ea), Op::bitReg);
    }
    auto imm = [&](Op op) { return pick(ss != 3 && in(dataAlt, ea), op); };
    switch ((w >> 9) & 7) {
    case 0:
        // Tested ahead of imm, because the immediate mode (index 11) is not in dataAlt and would
        // come out illegal.
        if (w == 0x003C) return Op::oriCCR;
        if (w == 0x007C) return Op::oriSR;
        return imm(Op::ori);
    case 1:
        if (w == 0x023C) return Op::andiCCR;
        if (w == 0x027C) return Op::andiSR;
        return imm(Op::andi);
    case 2: return imm(Op::subi);
    case 3: return imm(Op::addi);
    case 4: return pick(in(ss == 0 ? dataNoImm : dataAlt, ea), Op::bitImm);
    case 5:
        if (w == 0x0A3C) return Op::eoriCCR;
        if (w == 0x0A7C) return Op::eoriSR;
        return imm(Op::eori);
    case 6: return imm(Op::cmpi);
    default: return Op::illegal;
    }
}

Op decodeMove(uint16_t w, int line, int ea) {
    if (ea > 11) return Op::illegal;
    if (line == 1 && ea == 1) return Op::illegal;
    int dmode = (w >> 6) & 7, dreg = (w >> 9) & 7;
    if (dmode == 1) {
        if (line == 3) return Op::moveaW;
        if (line == 2) return Op::moveaL;
        return Op::illegal;
    }
    if (!in(dataAlt, eaIndex(dmode, dreg))) return Op::illegal;
    return line == 1 ? Op::moveB : line == 3 ? Op::moveW : Op::moveL;
}

Op decodeLine4(uint16_t w, int ss, int mode, int ea) {
    int opm = (w >> 6) & 7;
    // LEA and CHK have bit 8 set, so they must be picked out before the test that rejects other
    // words with that bit.
    if (opm == 7) return pick(in(control, ea), Op::lea);
    if (opm == 6) return pick(in(data, ea), Op::chk);
    if (w & 0x0100) return Op::illegal;
    switch ((w >> 8) & 0xF) {
    case 0x0: return pick(in(dataAlt, ea), ss != 3 ? Op::negx : Op::moveFromSR);
    case 0x2: return pick(ss != 3 && in(dataAlt, ea), Op::clr);
    case 0x4: return ss != 3 ? pick(in(dataAlt, ea), Op::neg) : pick(in(data, ea), Op::moveToCCR);
    case 0x6: return ss != 3 ? pick(in(dataAlt, ea), Op::not_) : pick(in(data, ea), Op::moveToSR);
    case 0x8:
        switch (ss) {
        case 0: return pick(in(dataAlt, ea), Op::nbcd);
        // A data register is no control mode, so mode 0 of these encodings is free for SWAP and
        // EXT.
        case 1: return mode == 0 ? Op::swap : pick(in(control, ea), Op::pea);
        case 2: return mode == 0 ? Op::extW : pick(in(controlPre, ea), Op::movemToMem);
        default: return mode == 0 ? Op::extL : pick(in(controlPre, ea), Op::movemToMem);
        }
    case 0xA:
        if (ss != 3) return pick(in(dataAlt, ea), Op::tst);
        if (w == 0x4AFC) return Op::illegal;
        return pick(in(dataAlt, ea), Op::tas);
    case 0xC: return ss < 2 ? Op::illegal : pick(in(controlPost, ea), Op::movemToReg);
    case 0xE:
        if (ss == 3) return pick(in(control, ea), Op::jmp);
        if (ss == 2) return pick(in(control, ea), Op::jsr);
        if (ss == 0) return Op::illegal;
        switch (mode) {
        case 0:
        case 1: return Op::trap;
        case 2: return Op::link;
        case 3: return Op::unlk;
        case 4: return Op::moveToUSP;
        case 5: return Op::moveFromUSP;
        case 6: {
            static constexpr Op sys[8] = {Op::reset, Op::nop, Op::stop, Op::rte,
                                          Op::illegal, Op::rts, Op::trapv, Op::rtr};
            // Covers 0x4E70 to 0x4E77; 0x4E72, for example, has mode 6 and low bits 2 and gives
            // Op::stop.
            return sys[w & 7];
        }
        default: return Op::illegal;
        }
    default: return Op::illegal;
    }
}

}  // namespace

Op decodeOpcode(uint16_t w) {
    int ss = (w >> 6) & 3;
    int mode = (w >> 3) & 7;
    int ea = eaIndex(mode, w & 7);
    int opm = (w >> 6) & 7;
    switch (w >> 12) {
    case 0x0: return decodeLine0(w, ss, mode, ea);
    case 0x1:
    case 0x2:
    case 0x3: return decodeMove(w, w >> 12, ea);
    case 0x4: return decodeLine4(w, ss, mode, ea);
    case 0x5:
        if (ss == 3) return mode == 1 ? Op::dbcc : pick(in(dataAlt, ea), Op::scc);
        // An is a valid target for word and long, but not for byte.
        if (!in(alterable, ea) || (ss == 0 && mode == 1)) return Op::illegal;
        return (w & 0x0100) ? Op::subq : Op::addq;
    case 0x6: {
        int cc = (w >> 8) & 0xF;
        return cc == 0 ? Op::bra : cc == 1 ? Op::bsr : Op::bcc;
    }
    case 0x7: return (w & 0x0100) ? Op::illegal : Op::moveq;
    case 0x8:
        if (opm <= 2) return pick(in(data, ea), Op::orToD);
        if (opm == 3) return pick(in(data, ea), Op::divu);
        if (opm == 7) return pick(in(data, ea), Op::divs);
        // Modes 0 and 1 select the register and -(An) forms of SBCD. For opm 5 and 6 those modes
        // fall through to memAlt, which lacks both, and become illegal.
        if (opm == 4 && mode <= 1) return Op::sbcd;
        return pick(in(memAlt, ea), Op::orToEA);
    case 0x9:
    case 0xD: {
        bool add = (w >> 12) == 0xD;
        if (opm <= 2) return pick(in(all, ea) && !(opm == 0 && mode == 1), add ? Op::addToD : Op::subToD);
        if (opm == 3 || opm == 7) return pick(in(all, ea), add ? Op::adda : Op::suba);
        if (mode <= 1) return add ? Op::addx : Op::subx;
        return pick(in(memAlt, ea), add ? Op::addToEA : Op::subToEA);
    }
    case 0xA: return Op::lineA;
    case 0xB:
        if (opm <= 2) return pick(in(all, ea) && !(opm == 0 && mode == 1), Op::cmp);
        if (opm == 3 || opm == 7) return pick(in(all, ea), Op::cmpa);
        if (mode == 1) return Op::cmpm;
        return pick(in(dataAlt, ea), Op::eor);
    case 0xC:
        if (opm <= 2) return pick(in(data, ea), Op::andToD);
        if (opm == 3) return pick(in(data, ea), Op::mulu);
        if (opm == 7) return pick(in(data, ea), Op::muls);
        if (opm == 4 && mode <= 1) return Op::abcd;
        if (opm == 5 && mode <= 1) return Op::exg;
        if (opm == 6 && mode == 1) return Op::exg;
        if (opm == 6 && mode == 0) return Op::illegal;
        return pick(in(memAlt, ea), Op::andToEA);
    case 0xE:
        // There is no address mode to check here: bits 5-3 belong to the shift itself.
        if (ss != 3) return Op::shiftReg;
        if (w & 0x0800) return Op::illegal;
        return pick(in(memAlt, ea), Op::shiftMem);
    default: return Op::lineF;
    }
}

const Op* m68000DecodeTable() {
    static const std::unique_ptr<std::array<Op, 65536>> table = [] {
        auto t = std::make_unique<std::array<Op, 65536>>();
        // w is an int because a uint16_t would wrap from 65535 to 0 and the loop would not end.
        for (int w = 0; w < 65536; ++w) (*t)[w] = decodeOpcode(static_cast<uint16_t>(w));
        return t;
    }();
    return table->data();
}

}  // namespace vantile::m68000
