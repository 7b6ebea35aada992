// The ADSP-21062 program sequencer: dispatch on opcode bits 47-39, condition codes,
// branches with their delay slots, DO UNTIL loops, the data-move instructions and the
// run loop that fetches and dispatches them.
#include "systems/model2/sharc/ADSP21062.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vantile::model2 {

namespace {

inline uint32_t bits(uint64_t op, int lo, int count) { return uint32_t((op >> lo) & ((uint64_t(1) << count) - 1)); }
inline int32_t sbits(uint64_t op, int lo, int count)
{
    uint32_t v = bits(op, lo, count);
    return int32_t(v << (32 - count)) >> (32 - count);
}

// The circular-buffer rule after a post-modify: I = B + L itself stays.
inline uint32_t circular(uint32_t i, uint32_t b, uint32_t l)
{
    if (l == 0) return i;
    if (i > b + l) return i - l;
    if (i < b) return i + l;
    return i;
}

}  // namespace

void ADSP21062::buildOpcodeTable()
{
    static const opcode_row rows[] = {
        {"001xxxxxx", &ADSP21062::opComputeDregDmDregPm},
        {"00000001x", &ADSP21062::opCompute},
        {"0100xxxxx", &ADSP21062::opComputeUregDmpmPremod},
        {"0101xxxxx", &ADSP21062::opComputeUregDmpmPostmod},
        {"0110xxx00", &ADSP21062::opComputeDmToDregImmmod},
        {"0110xxx01", &ADSP21062::opComputeDregToDmImmmod},
        {"0110xxx10", &ADSP21062::opComputePmToDregImmmod},
        {"0110xxx11", &ADSP21062::opComputeDregToPmImmmod},
        {"0111xxxxx", &ADSP21062::opComputeUregToUreg},
        {"1000xxxxx", &ADSP21062::opImmShiftDregDmpm},
        {"00000010x", &ADSP21062::opImmShift},
        {"00000100x", &ADSP21062::opComputeModify},
        {"000001100", &ADSP21062::opDirectJump},
        {"000001101", &ADSP21062::opDirectCall},
        {"000001110", &ADSP21062::opRelativeJump},
        {"000001111", &ADSP21062::opRelativeCall},
        {"000010000", &ADSP21062::opIndirectJump},
        {"000010001", &ADSP21062::opIndirectCall},
        {"000010010", &ADSP21062::opRelativeJumpCompute},
        {"000010011", &ADSP21062::opRelativeCallCompute},
        {"110xxxxxx", &ADSP21062::opIndirectJumpComputeDregDm},
        {"111xxxxxx", &ADSP21062::opRelativeJumpComputeDregDm},
        {"00001010x", &ADSP21062::opRts},
        {"00001011x", &ADSP21062::opRti},
        {"00001100x", &ADSP21062::opDoUntilCounterImm},
        {"00001101x", &ADSP21062::opDoUntilCounterUreg},
        {"00001110x", &ADSP21062::opDoUntil},
        {"00010000x", &ADSP21062::opDmToUregDirect},
        {"00010001x", &ADSP21062::opUregToDmDirect},
        {"00010010x", &ADSP21062::opPmToUregDirect},
        {"00010011x", &ADSP21062::opUregToPmDirect},
        {"1010xxx0x", &ADSP21062::opDmToUregIndirect},
        {"1010xxx1x", &ADSP21062::opUregToDmIndirect},
        {"1011xxx0x", &ADSP21062::opPmToUregIndirect},
        {"1011xxx1x", &ADSP21062::opUregToPmIndirect},
        {"1001xxxxx", &ADSP21062::opImmToDmpm},
        {"00001111x", &ADSP21062::opImmToUreg},
        {"00010100x", &ADSP21062::opSysregBitop},
        {"000101100", &ADSP21062::opModify},
        {"000101101", &ADSP21062::opBitReverse},
        {"00010111x", &ADSP21062::opPushPopStacks},
        {"000000000", &ADSP21062::opNop},
        {"000000001", &ADSP21062::opIdle},
    };
    // Mask and pattern over opcode bits 32-47, from the nine dispatch bits.
    uint16_t mask[std::size(rows)], pattern[std::size(rows)];
    for (size_t j = 0; j < std::size(rows); ++j) {
        mask[j] = pattern[j] = 0;
        for (int k = 0; k < 9; ++k) {
            uint16_t bit = uint16_t(1u << (15 - k));
            if (rows[j].bits[k] != 'x') mask[j] |= bit;
            if (rows[j].bits[k] == '1') pattern[j] |= bit;
        }
    }
    for (uint32_t i = 0; i < 512; ++i) {
        m_optable[i] = &ADSP21062::opUnimplemented;
        bool filled = false;
        for (size_t j = 0; j < std::size(rows); ++j) {
            if ((mask[j] & (i << 7)) != pattern[j]) continue;
            if (filled) m2_fatalerror("build_opcode_table: table already filled! (i=%04X, j=%d)\n", i, int(j + 1));
            m_optable[i] = rows[j].fn;
            filled = true;
        }
    }
}

// --- conditions -------------------------------------------------------------------

bool ADSP21062::condition(int cond)
{
    const sharc_core_state& c = *m_core;
    uint32_t a = c.astat;
    auto lt = [&](bool test_az) {
        if (a & AF) return (a & AN) && !(test_az && (a & AZ));
        if (!(a & AV)) return (a & AN) != 0;
        return (c.mode1 & ALUSAT) ? (a & AN) != 0 : !(a & AN);
    };
    switch (cond & 31) {
    case 0: return a & AZ;
    case 1: return lt(true);
    case 2: return (a & AZ) || lt(false);
    case 3: return a & AC;
    case 4: return a & AV;
    case 5: return a & MV;
    case 6: return a & MN;
    case 7: return a & SV;
    case 8: return a & SZ;
    case 9: case 10: case 11: case 12: return c.flag[cond - 9] != 0;
    case 13: return a & BTF;
    case 14: return false;
    case 16: return !(a & AZ);
    case 17: return !lt(true);
    case 18: return !((a & AZ) || lt(false));
    case 19: return !(a & AC);
    case 20: return !(a & AV);
    case 21: return !(a & MV);
    case 22: return !(a & MN);
    case 23: return !(a & SV);
    case 24: return !(a & SZ);
    case 25: case 26: case 27: case 28: return c.flag[cond - 25] == 0;
    case 29: return !(a & BTF);
    case 30: return true;
    }
    return false;
}

bool ADSP21062::ifConditionCode(int cond)
{
    if (cond == 15) return m_core->curlcntr != 1;
    if (cond == 31) return true;
    return condition(cond);
}

bool ADSP21062::doConditionCode(int cond)
{
    if (cond == 15) return m_core->curlcntr == 1;
    if (cond == 31) return false;
    return condition(cond);
}

// --- helpers ----------------------------------------------------------------------

void ADSP21062::postModify(int n, int32_t modifier)
{
    sharc_core_state& c = *m_core;
    c.i[n] = circular(c.i[n] + uint32_t(modifier), c.b[n], c.l[n]);
}

uint32_t ADSP21062::readMem(bool pm, uint32_t address)
{
    return pm ? pmRead32(address) : dmRead32(address);
}

void ADSP21062::writeMem(bool pm, uint32_t address, uint32_t data)
{
    if (pm)
        pmWrite32(address, data);
    else
        dmWrite32(address, data);
}

void ADSP21062::changeFlow(uint32_t target, bool delayed)
{
    sharc_core_state& c = *m_core;
    if (delayed) {
        c.nfaddr = target;
        c.delay_slot1 = c.pc;
        c.delay_slot2 = c.daddr;
    } else {
        c.pc = c.daddr = target;
        c.faddr = target + 1;
        c.nfaddr = target + 2;
    }
}

void ADSP21062::clearInterrupt()
{
    sharc_core_state& c = *m_core;
    if (c.active_irq_num >= 6 && c.active_irq_num <= 8) popStatusStack();
    c.interrupt_active = 0;
    c.irptl &= ~(1u << (c.active_irq_num & 31));
}

void ADSP21062::abortLoop()
{
    pcstackPop();
    popLoop();
}

// astat_before: ASTAT as it was before the instruction two before this one ran (the
// run loop keeps the last values); an arithmetic loop of four or more instructions
// tests its condition on it.
void ADSP21062::loopEndTest(uint32_t astat_before)
{
    sharc_core_state& c = *m_core;
    auto point_back = [&]() {
        c.pc = c.daddr = c.pcstk;
        c.faddr = c.pcstk + 1;
        c.nfaddr = c.pcstk + 2;
    };
    if (c.laddr_type != 0) {
        if (--c.curlcntr != 0) {
            point_back();
        } else {
            popLoop();
            pcstackPop();
        }
        return;
    }
    uint32_t now = c.astat;
    if (c.pc - c.pcstk >= 3) c.astat = astat_before;
    bool done = doConditionCode(int(c.laddr_code));
    c.astat = now;
    if (done) {
        popLoop();
        pcstackPop();
    } else {
        point_back();
    }
}

// --- compute and data moves -------------------------------------------------------

VANTILE_HOT_INLINE void ADSP21062::dualMove(uint64_t op)
{
    sharc_core_state& c = *m_core;
    int pm_dreg = bits(op, 23, 4), pm_m = 8 + bits(op, 27, 3), pm_i = 8 + bits(op, 30, 3);
    bool pm_store = bits(op, 37, 1);
    int dm_dreg = bits(op, 33, 4), dm_m = bits(op, 38, 3), dm_i = bits(op, 41, 3);
    bool dm_store = bits(op, 44, 1);
    uint32_t pm_value = c.r[pm_dreg], dm_value = c.r[dm_dreg];
    uint32_t compute = bits(op, 0, 23);
    bool quick = (compute >> 16) - 0x58u < 2u && multiFmulFaddQuick(compute);
    if (!quick && compute) executeCompute(compute);
    // Addresses and the modified index registers in locals: stores into memory could
    // otherwise make the compiler reload the register file after each access.
    uint32_t pm_addr = c.i[pm_i], dm_addr = c.i[dm_i];
    uint32_t pm_next = circular(pm_addr + c.m[pm_m], c.b[pm_i], c.l[pm_i]);
    uint32_t dm_next = circular(dm_addr + c.m[dm_m], c.b[dm_i], c.l[dm_i]);
    if (pm_store)
        pmWrite32(pm_addr, pm_value);
    else
        c.r[pm_dreg] = pmRead32(pm_addr);
    c.i[pm_i] = pm_next;
    if (dm_store)
        dmWrite32(dm_addr, dm_value);
    else
        c.r[dm_dreg] = dmRead32(dm_addr);
    c.i[dm_i] = dm_next;
}

void ADSP21062::opComputeDregDmDregPm() { dualMove(m_core->opcode); }

void ADSP21062::decodeWord(fetched_word& f)
{
    uint64_t op = f.opcode;
    f.dual = 0;
    f.form = 0;
    f.quick = fetched_word::none;
    if ((op >> 45) != 1) {
        // A jump without delay, interrupt or loop abort; a data register to or from
        // data memory at an absolute address; a counted loop of an immediate count; a
        // plain data register move.
        const uint32_t row = uint32_t(op >> 39);
        const uint32_t ureg = bits(op, 32, 8);
        if (row == 0b000001100 && !bits(op, 24, 1) && !bits(op, 26, 1) && !bits(op, 38, 1)) {
            f.quick = fetched_word::jump;
            f.compute = int32_t(bits(op, 0, 24));
            f.xm = uint16_t(bits(op, 33, 5));
        } else if ((row >> 1) == 0b00010001 && ureg < 0x10) {
            f.quick = fetched_word::r_to_dm;
            f.compute = int32_t(bits(op, 0, 32));
            f.xm = uint16_t(ureg);
        } else if ((row >> 1) == 0b00010000 && ureg < 0x10) {
            f.quick = fetched_word::dm_to_r;
            f.compute = int32_t(bits(op, 0, 32));
            f.xm = uint16_t(ureg);
        } else if ((row >> 1) == 0b00001100) {
            f.quick = fetched_word::counted_loop;
            f.compute = int32_t(bits(op, 24, 16));
        } else if ((row >> 5) == 0b0111 && bits(op, 31, 5) == 31 && bits(op, 0, 23) == 0 && bits(op, 36, 8) < 0x10 &&
                   bits(op, 23, 8) < 0x10) {
            f.quick = fetched_word::r_move;
            f.xm = uint16_t(bits(op, 23, 8));
            f.ym = uint16_t(bits(op, 36, 8));
        }
        return;
    }
    f.pm_dreg = uint16_t(bits(op, 23, 4)), f.pm_m = uint16_t(8 + bits(op, 27, 3)), f.pm_i = uint16_t(8 + bits(op, 30, 3));
    f.dm_dreg = uint16_t(bits(op, 33, 4)), f.dm_m = uint16_t(bits(op, 38, 3)), f.dm_i = uint16_t(bits(op, 41, 3));
    f.stores = uint16_t(bits(op, 37, 1) | bits(op, 44, 1) << 1);
    uint32_t c = bits(op, 0, 23);
    f.compute = int32_t(c);
    f.dual = (c >> 16) - 0x58u < 2u ? 2 : 1;
    f.xm = uint16_t((c >> 6) & 3), f.ym = uint16_t(4 + ((c >> 4) & 3));
    f.xa = uint16_t(8 + ((c >> 2) & 3)), f.ya = uint16_t(12 + (c & 3));
    f.rm = uint16_t((c >> 12) & 0xF), f.ra = uint16_t((c >> 8) & 0xF), f.sub = uint16_t((c >> 16) & 1);
    // The loop runner's form: moves only, or the multiply with add or subtract.
    int form = c == 0 ? 0 : f.dual == 2 ? 1 + f.sub : -1;
    f.form = uint16_t(form < 0 ? 0 : 1 + 4 * form + f.stores);
}

// A compute-with-two-moves word when both addresses are ordinary internal memory and
// its compute is none or the multiply-add short path: the same steps as
// dualMoveDecoded, with nothing that can refuse or start pending work. ASTAT is the
// runner's copy. Returns false, having changed nothing, when the general path must run.
template <int form, bool pm_store, bool dm_store>
VANTILE_HOT_INLINE bool ADSP21062::dualKernel(sharc_core_state& c, uint32_t* const* blocks,
                                                          uint32_t& astat, const fetched_word& f)
{
    const int pm_i = f.pm_i, dm_i = f.dm_i;
    const uint32_t pm_addr = c.i[pm_i], dm_addr = c.i[dm_i];
    const uint32_t dm_at = dm_addr - 0x20000u;
    if (!pmValid(pm_addr) || dm_at >= 0x20000u) return false;
    const uint32_t pm_value = c.r[f.pm_dreg], dm_value = c.r[f.dm_dreg];
    if constexpr (form != 0) {
        // As multiFmulFaddQuick.
        constexpr uint32_t EXP = 0x7F800000u;
        const uint32_t xa = c.r[f.xa], ya = c.r[f.ya];
        if (!((xa & EXP) && (ya & EXP))) return false;
        const uint32_t mres = sharc_bits(sharc_float(c.r[f.xm]) * sharc_float(c.r[f.ym]));
        const uint32_t ares =
            sharc_bits(form == 2 ? sharc_float(xa) - sharc_float(ya) : sharc_float(xa) + sharc_float(ya));
        if (!(sharc_normal(mres) && sharc_normal(ares))) return false;
        astat = (astat & ~0x3FFu) | AF | (ares >> 31) * AN | (mres >> 31) * MN;
        c.r[f.rm] = mres;
        c.r[f.ra] = ares;
    }
    const uint32_t pm_next = circular(pm_addr + c.m[f.pm_m], c.b[pm_i], c.l[pm_i]);
    const uint32_t dm_next = circular(dm_addr + c.m[f.dm_m], c.b[dm_i], c.l[dm_i]);
    const int pm_n = (pm_addr & 0x18000) ? 1 : 0;
    uint32_t& pm_word = blocks[pm_n][sharc_pm_upper_slot[pm_addr & 0x7FFF]];
    if constexpr (pm_store) {
        ++m_mem_gen[pm_n];
        pm_word = pm_value;
    } else {
        c.r[f.pm_dreg] = pm_word;
    }
    c.i[pm_i] = pm_next;
    const int dm_n = dm_at >= 0x8000u;
    uint32_t& dm_word = blocks[dm_n][dm_addr & 0x7FFF];
    if constexpr (dm_store) {
        ++m_mem_gen[dm_n];
        dm_word = dm_value;
    } else {
        c.r[f.dm_dreg] = dm_word;
    }
    c.i[dm_i] = dm_next;
    return true;
}

VANTILE_HOT_INLINE bool ADSP21062::dualFast(sharc_core_state& c, uint32_t* const* blocks,
                                                        uint32_t& astat, const fetched_word& f)
{
    switch (f.form) {
    case 1: return dualKernel<0, false, false>(c, blocks, astat, f);
    case 2: return dualKernel<0, true, false>(c, blocks, astat, f);
    case 3: return dualKernel<0, false, true>(c, blocks, astat, f);
    case 4: return dualKernel<0, true, true>(c, blocks, astat, f);
    case 5: return dualKernel<1, false, false>(c, blocks, astat, f);
    case 6: return dualKernel<1, true, false>(c, blocks, astat, f);
    case 7: return dualKernel<1, false, true>(c, blocks, astat, f);
    case 8: return dualKernel<1, true, true>(c, blocks, astat, f);
    case 9: return dualKernel<2, false, false>(c, blocks, astat, f);
    case 10: return dualKernel<2, true, false>(c, blocks, astat, f);
    case 11: return dualKernel<2, false, true>(c, blocks, astat, f);
    case 12: return dualKernel<2, true, true>(c, blocks, astat, f);
    default: return false;
    }
}

// A side of the moves in a counted loop's passes, when every address it can reach in
// them is ordinary internal memory inside one stretch whose words are laid out in
// address order: a circular buffer the index is in, stepped by no more than its
// length, or a plain index stepped at most `accesses` times. Nothing inside the passes
// changes M, B or L, and every step of the index there (short path or general) keeps
// to this rule, so the address needs no check. Returns false otherwise.
bool ADSP21062::planSide(move_side& s, int ireg, int mreg, bool pm, uint64_t accesses)
{
    sharc_core_state& c = *m_core;
    s.i = &c.i[ireg];
    s.m = c.m[mreg], s.b = c.b[ireg], s.l = c.l[ireg];
    s.wrap = s.l == 0 ? 0 : int32_t(uint32_t(s.m)) >= 0 ? uint32_t(0) - uint32_t(s.l) : uint32_t(s.l);
    const int64_t i = c.i[ireg], m = int32_t(uint32_t(s.m));
    int64_t lo, hi;
    if (s.l != 0) {
        const int64_t b = s.b, l = s.l;
        if (b + l > 0xFFFFFFFFll || i < b || i > b + l || m > l || -m > l) return false;
        lo = b, hi = b + l;
    } else {
        if (m != 0 && accesses > 0x40000) return false;  // it would walk off internal memory
        const int64_t span = (m < 0 ? -m : m) * int64_t(accesses);
        lo = i - span, hi = i + span;
    }
    if (lo < 0x20000 || hi >= 0x40000 || (lo >> 15) != (hi >> 15)) return false;
    const uint32_t first = uint32_t(lo);
    if (pm) {
        // Upper-32-bit slots run in address order inside each 4K-word stretch.
        if ((hi & 0x7FFF) >= 0x5000 || (lo >> 12) != (hi >> 12)) return false;
        s.block = (first & 0x18000) ? 1 : 0;
        s.base = uint32_t(sharc_pm_upper_slot[first & 0x7FFF]) - first;
    } else {
        s.block = first - 0x20000u >= 0x8000u;
        s.base = uint32_t(0) - (first & ~0x7FFFu);
    }
    s.words = m_block[s.block].get();
    return true;
}

// dualKernel on planned sides. Inside the passes an index stays in its buffer and
// is stepped by no more than the length, so the buffer rule is one test: the stepped
// index past B + L (a step up) or below B (a step down) takes the wrap; a plain
// index never wraps.
template <int form, bool pm_store, bool dm_store>
VANTILE_HOT_INLINE bool ADSP21062::plannedKernel(sharc_core_state&, uint32_t& astat,
                                                             const planned_word& w)
{
    const move_side& pm = w.pm;
    const move_side& dm = w.dm;
    uint32_t* const pm_i = pm.i;
    uint32_t* const dm_i = dm.i;
    const uint32_t pm_addr = *pm_i, dm_addr = *dm_i;
    const uint32_t pm_value = *pm.dreg, dm_value = *dm.dreg;
    if constexpr (form != 0) {
        constexpr uint32_t EXP = 0x7F800000u;
        const uint32_t xa = *w.xa, ya = *w.ya;
        if (!((xa & EXP) && (ya & EXP))) return false;
        const uint32_t mres = sharc_bits(sharc_float(*w.xm) * sharc_float(*w.ym));
        const uint32_t ares =
            sharc_bits(form == 2 ? sharc_float(xa) - sharc_float(ya) : sharc_float(xa) + sharc_float(ya));
        if (!(sharc_normal(mres) && sharc_normal(ares))) return false;
        astat = (astat & ~0x3FFu) | AF | (ares >> 31) * AN | (mres >> 31) * MN;
        *w.rm = mres;
        *w.ra = ares;
    }
    auto step = [](const move_side& s, uint32_t a) {
        a += uint32_t(s.m);
        if (a - uint32_t(s.b) > uint32_t(s.l)) a += uint32_t(s.wrap);
        return a;
    };
    const uint32_t pm_next = step(pm, pm_addr), dm_next = step(dm, dm_addr);
    uint32_t& pm_word = pm.words[uint32_t(pm_addr + pm.base)];
    uint32_t& dm_word = dm.words[uint32_t(dm_addr + dm.base)];
    if constexpr (pm_store) {
        ++m_mem_gen[pm.block];
        pm_word = pm_value;
    } else {
        *pm.dreg = pm_word;
    }
    *pm_i = pm_next;
    if constexpr (dm_store) {
        ++m_mem_gen[dm.block];
        dm_word = dm_value;
    } else {
        *dm.dreg = dm_word;
    }
    *dm_i = dm_next;
    return true;
}

// The word's own form, or one fixed for the whole body.
template <int fixed>
VANTILE_HOT_INLINE bool ADSP21062::plannedFast(sharc_core_state& c, uint32_t& astat,
                                                           const planned_word& w)
{
    switch (fixed ? fixed : w.f->form) {
    case 1: return plannedKernel<0, false, false>(c, astat, w);
    case 2: return plannedKernel<0, true, false>(c, astat, w);
    case 3: return plannedKernel<0, false, true>(c, astat, w);
    case 4: return plannedKernel<0, true, true>(c, astat, w);
    case 5: return plannedKernel<1, false, false>(c, astat, w);
    case 6: return plannedKernel<1, true, false>(c, astat, w);
    case 7: return plannedKernel<1, false, true>(c, astat, w);
    case 8: return plannedKernel<1, true, true>(c, astat, w);
    case 9: return plannedKernel<2, false, false>(c, astat, w);
    case 10: return plannedKernel<2, true, false>(c, astat, w);
    case 11: return plannedKernel<2, false, true>(c, astat, w);
    case 12: return plannedKernel<2, true, true>(c, astat, w);
    default: return false;
    }
}

// The words decodeWord marks quick, as their handlers run them. True for a jump
// taken to itself: a wait that nothing inside the slice can end.
VANTILE_HOT_INLINE bool ADSP21062::quickWord(const fetched_word& f)
{
    sharc_core_state& c = *m_core;
    switch (f.quick) {
    case fetched_word::jump: {
        const int cond = f.xm;
        bool holds;
        if (cond == 31)
            holds = true;
        else if (cond - 9u < 4u)
            holds = c.flag[cond - 9] != 0;
        else if (cond - 25u < 4u)
            holds = c.flag[cond - 25] == 0;
        else
            holds = ifConditionCode(cond);
        if (!holds) return false;
        const uint32_t target = uint32_t(f.compute), at = c.pc;
        c.pc = c.daddr = target;
        c.faddr = target + 1;
        c.nfaddr = target + 2;
        return target == at;
    }
    case fetched_word::r_to_dm: dmWrite32(uint32_t(f.compute), c.r[f.xm]); return false;
    case fetched_word::dm_to_r: {
        const uint32_t v = dmRead32(uint32_t(f.compute));
        c.r[f.xm] = v;
        return false;
    }
    case fetched_word::counted_loop: doCounted(uint32_t(f.compute)); return false;
    default: c.r[f.xm] = c.r[f.ym]; return false;
    }
}

// dualMove with its fields taken from the decoded word. The short path and the
// general compute each run the transfers after them, so that only the two stored
// values are held across the call of the general compute.
VANTILE_HOT_INLINE void ADSP21062::dualMoveDecoded(const fetched_word& f)
{
    sharc_core_state& c = *m_core;
    uint32_t pm_value = c.r[f.pm_dreg], dm_value = c.r[f.dm_dreg];
    if (f.dual == 2 && multiFmulFaddQuick(f.xm, f.ym, f.xa, f.ya, f.rm, f.ra, f.sub)) {
        dualTransfers(f, pm_value, dm_value);
        return;
    }
    if (f.compute) executeCompute(uint32_t(f.compute));
    dualTransfers(f, pm_value, dm_value);
}

VANTILE_HOT_INLINE void ADSP21062::dualTransfers(const fetched_word& f, uint32_t pm_value,
                                                             uint32_t dm_value)
{
    sharc_core_state& c = *m_core;
    const int pm_i = f.pm_i, dm_i = f.dm_i;
    uint32_t pm_addr = c.i[pm_i], dm_addr = c.i[dm_i];
    uint32_t pm_next = circular(pm_addr + c.m[f.pm_m], c.b[pm_i], c.l[pm_i]);
    uint32_t dm_next = circular(dm_addr + c.m[f.dm_m], c.b[dm_i], c.l[dm_i]);
    if (f.stores & 1)
        pmWrite32(pm_addr, pm_value);
    else
        c.r[f.pm_dreg] = pmRead32(pm_addr);
    c.i[pm_i] = pm_next;
    if (f.stores & 2)
        dmWrite32(dm_addr, dm_value);
    else
        c.r[f.dm_dreg] = dmRead32(dm_addr);
    c.i[dm_i] = dm_next;
}

void ADSP21062::opCompute()
{
    uint64_t op = m_core->opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
}

void ADSP21062::computeUregDmpm(bool postmodify)
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    bool pm = bits(op, 32, 1), store = bits(op, 31, 1);
    int ireg = bits(op, 41, 3) + (pm ? 8 : 0), mreg = bits(op, 38, 3) + (pm ? 8 : 0);
    int ureg = bits(op, 23, 8);
    uint32_t value = getUreg(ureg);
    uint64_t px = c.px;
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
    uint32_t address = postmodify ? c.i[ireg] : c.i[ireg] + c.m[mreg];
    if (store) {
        if (pm && ureg == 0xDB)
            pmWrite48(address, px);
        else
            writeMem(pm, address, value);
    } else {
        if (pm && ureg == 0xDB)
            c.px = pmRead48(address);
        else
            setUreg(ureg, readMem(pm, address));
    }
    if (postmodify) postModify(ireg, int32_t(c.m[mreg]));
}

void ADSP21062::opComputeUregDmpmPremod() { computeUregDmpm(false); }
void ADSP21062::opComputeUregDmpmPostmod() { computeUregDmpm(true); }

void ADSP21062::computeImmmod(bool pm, bool store)
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    int ireg = bits(op, 41, 3) + (pm ? 8 : 0), dreg = bits(op, 23, 4);
    int32_t modifier = sbits(op, 27, 6);
    bool post = bits(op, 38, 1);
    uint32_t value = c.r[dreg];
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
    uint32_t address = post ? c.i[ireg] : c.i[ireg] + uint32_t(modifier);
    if (store)
        writeMem(pm, address, value);
    else
        c.r[dreg] = readMem(pm, address);
    if (post) postModify(ireg, modifier);
}

void ADSP21062::opComputeDmToDregImmmod() { computeImmmod(false, false); }
void ADSP21062::opComputeDregToDmImmmod() { computeImmmod(false, true); }
void ADSP21062::opComputePmToDregImmmod() { computeImmmod(true, false); }
void ADSP21062::opComputeDregToPmImmmod() { computeImmmod(true, true); }

void ADSP21062::opComputeUregToUreg()
{
    uint64_t op = m_core->opcode;
    if (!ifConditionCode(int(bits(op, 31, 5)))) return;
    uint32_t value = getUreg(int(bits(op, 36, 8)));
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
    setUreg(int(bits(op, 23, 8)), value);
}

void ADSP21062::opImmShiftDregDmpm()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    bool pm = bits(op, 32, 1), store = bits(op, 31, 1);
    int ireg = bits(op, 41, 3) + (pm ? 8 : 0), mreg = bits(op, 38, 3) + (pm ? 8 : 0);
    int dreg = bits(op, 23, 4);
    uint32_t value = c.r[dreg];
    int data = int(bits(op, 8, 8) | bits(op, 27, 4) << 8);
    shiftOperationImm(int(bits(op, 16, 6)), data, int(bits(op, 4, 4)), int(bits(op, 0, 4)));
    if (store)
        writeMem(pm, c.i[ireg], value);
    else
        c.r[dreg] = readMem(pm, c.i[ireg]);
    postModify(ireg, int32_t(c.m[mreg]));
}

void ADSP21062::opImmShift()
{
    uint64_t op = m_core->opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    int data = int(bits(op, 8, 8) | bits(op, 27, 4) << 8);
    shiftOperationImm(int(bits(op, 16, 6)), data, int(bits(op, 4, 4)), int(bits(op, 0, 4)));
}

void ADSP21062::opComputeModify()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    int g = bits(op, 38, 1) ? 8 : 0;
    int ireg = g + bits(op, 30, 3), mreg = g + bits(op, 27, 3);
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
    postModify(ireg, int32_t(c.m[mreg]));
}

// --- branches ---------------------------------------------------------------------

void ADSP21062::opDirectJump()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    if (bits(op, 24, 1)) clearInterrupt();
    if (bits(op, 38, 1)) abortLoop();
    changeFlow(bits(op, 0, 24), bits(op, 26, 1));
}

void ADSP21062::opDirectCall()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    bool delayed = bits(op, 26, 1);
    pcstackPush(delayed ? c.nfaddr : c.daddr);
    changeFlow(bits(op, 0, 24), delayed);
}

void ADSP21062::opRelativeJump()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    if (bits(op, 24, 1)) clearInterrupt();
    if (bits(op, 38, 1)) abortLoop();
    changeFlow(c.pc + uint32_t(sbits(op, 0, 24)), bits(op, 26, 1));
}

void ADSP21062::opRelativeCall()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (!ifConditionCode(int(bits(op, 33, 5)))) return;
    bool delayed = bits(op, 26, 1);
    pcstackPush(delayed ? c.pc + 3 : c.pc + 1);
    changeFlow(c.pc + uint32_t(sbits(op, 0, 24)), delayed);
}

// Rows with compute: the IF form computes then branches; IF ... ELSE branches when
// the condition holds and computes otherwise.
void ADSP21062::jumpCompute(uint32_t target, bool call, bool jump)
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (jump && bits(op, 24, 1)) clearInterrupt();
    bool holds = ifConditionCode(int(bits(op, 33, 5)));
    bool delayed = bits(op, 26, 1), else_form = bits(op, 25, 1);
    uint32_t compute = bits(op, 0, 23);
    auto branch = [&]() {
        if (jump && bits(op, 38, 1)) abortLoop();
        if (call) pcstackPush(delayed ? c.nfaddr : c.daddr);
        changeFlow(target, delayed);
    };
    if (!else_form) {
        if (!holds) return;
        if (compute) executeCompute(compute);
        branch();
    } else if (holds) {
        branch();
    } else if (compute) {
        executeCompute(compute);
    }
}

void ADSP21062::opIndirectJump()
{
    uint64_t op = m_core->opcode;
    jumpCompute(m_core->m[8 + bits(op, 27, 3)] + m_core->i[8 + bits(op, 30, 3)], false, true);
}

void ADSP21062::opIndirectCall()
{
    uint64_t op = m_core->opcode;
    jumpCompute(m_core->m[8 + bits(op, 27, 3)] + m_core->i[8 + bits(op, 30, 3)], true, false);
}

void ADSP21062::opRelativeJumpCompute()
{
    jumpCompute(m_core->pc + uint32_t(sbits(m_core->opcode, 27, 6)), false, true);
}

void ADSP21062::opRelativeCallCompute()
{
    jumpCompute(m_core->pc + uint32_t(sbits(m_core->opcode, 27, 6)), true, false);
}

void ADSP21062::jumpElseTransfer(uint32_t target)
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (ifConditionCode(int(bits(op, 33, 5)))) {
        changeFlow(target, false);
        return;
    }
    int dreg = bits(op, 23, 4), ireg = bits(op, 41, 3), mreg = bits(op, 38, 3);
    bool store = bits(op, 44, 1);
    uint32_t value = c.r[dreg];
    uint32_t compute = bits(op, 0, 23);
    if (compute) executeCompute(compute);
    if (store)
        dmWrite32(c.i[ireg], value);
    else
        c.r[dreg] = dmRead32(c.i[ireg]);
    postModify(ireg, int32_t(c.m[mreg]));
}

void ADSP21062::opIndirectJumpComputeDregDm()
{
    uint64_t op = m_core->opcode;
    jumpElseTransfer(m_core->m[8 + bits(op, 27, 3)] + m_core->i[8 + bits(op, 30, 3)]);
}

void ADSP21062::opRelativeJumpComputeDregDm()
{
    jumpElseTransfer(m_core->pc + uint32_t(sbits(m_core->opcode, 27, 6)));
}

void ADSP21062::doReturn()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    bool holds = ifConditionCode(int(bits(op, 33, 5)));
    bool delayed = bits(op, 26, 1), else_form = bits(op, 25, 1);
    uint32_t compute = bits(op, 0, 23);
    if (!else_form) {
        if (!holds) return;
        if (compute) executeCompute(compute);
        changeFlow(pcstackPop(), delayed);
    } else if (holds) {
        changeFlow(pcstackPop(), delayed);
    } else if (compute) {
        executeCompute(compute);
    }
}

void ADSP21062::opRts() { doReturn(); }

void ADSP21062::opRti()
{
    sharc_core_state& c = *m_core;
    c.irptl &= ~(1u << (c.active_irq_num & 31));
    doReturn();
    if (c.active_irq_num >= 6 && c.active_irq_num <= 8) popStatusStack();
    c.interrupt_active = 0;
    checkInterrupts();
}

// --- loops ------------------------------------------------------------------------

// The stacks a loop pushes and pops: here so the loop start and end take them inline.
void ADSP21062::pcstackPush(uint32_t value)
{
    sharc_core_state& c = *m_core;
    if (c.pcstkp >= 30) m2_fatalerror("%s: PC Stack overflow!", "device");
    if (c.pcstkp > 0) c.pcstack[c.pcstkp - 1] = c.pcstk;
    c.pcstkp++;
    c.stky &= ~PCEM;
    if (c.pcstkp == 30) c.stky |= PCFL;
    c.pcstk = value;
}

uint32_t ADSP21062::pcstackPop()
{
    sharc_core_state& c = *m_core;
    if (c.pcstkp == 0) m2_fatalerror("%s: PC Stack underflow!", "device");
    uint32_t value = c.pcstk;
    uint32_t old = c.pcstkp;
    c.pcstkp--;
    if (old <= 30) c.pcstack[c.pcstkp] = value;
    if (c.pcstkp == 0) {
        c.pcstk = 0xFFFFFF;
        c.stky |= PCEM;
    } else {
        c.pcstk = c.pcstack[c.pcstkp - 1];
    }
    c.stky &= ~PCFL;
    return value;
}

void ADSP21062::pushLoop()
{
    sharc_core_state& c = *m_core;
    if (c.lstkp >= 6) m2_fatalerror("%s: Loop Stack overflow!", "device");
    if (c.lstkp > 0) {
        c.lcstack[c.lstkp - 1] = c.curlcntr;
        c.lastack[c.lstkp - 1] = (c.laddr_addr & 0xFFFFFF) | (c.laddr_code & 0x1F) << 24 | (c.laddr_type & 3) << 30;
    }
    c.curlcntr = c.lcntr;
    uint32_t packed = c.lastack[c.lstkp];
    c.laddr_addr = packed & 0xFFFFFF;
    c.laddr_code = (packed >> 24) & 0x1F;
    c.laddr_type = packed >> 30;
    c.lstkp++;
    c.lcntr = c.lstkp <= 5 ? c.lcstack[c.lstkp] : 0xFFFFFFFF;
    c.stky &= ~LSEM;
}

void ADSP21062::popLoop()
{
    sharc_core_state& c = *m_core;
    if (c.lstkp == 0) m2_fatalerror("%s: Loop Stack underflow!", "device");
    c.lstkp--;
    c.lcntr = c.curlcntr;
    c.lastack[c.lstkp] = (c.laddr_addr & 0xFFFFFF) | (c.laddr_code & 0x1F) << 24 | (c.laddr_type & 3) << 30;
    if (c.lstkp == 0) {
        c.curlcntr = 0xFFFFFFFF;
        c.stky |= LSEM;
        c.laddr_addr = 0xFFFFFF;
        c.laddr_code = 31;
        c.laddr_type = 3;
    } else {
        c.curlcntr = c.lcstack[c.lstkp - 1];
        uint32_t packed = c.lastack[c.lstkp - 1];
        c.laddr_addr = packed & 0xFFFFFF;
        c.laddr_code = (packed >> 24) & 0x1F;
        c.laddr_type = packed >> 30;
    }
}


void ADSP21062::doCounted(uint32_t count)
{
    sharc_core_state& c = *m_core;
    int32_t offset = sbits(c.opcode, 0, 24);
    c.lcntr = count;
    pcstackPush(c.pc + 1);
    pushLoop();
    c.pcstk = c.pc + 1;
    c.laddr_addr = (c.pc + uint32_t(offset)) & 0xFFFFFF;
    c.laddr_code = 15;
    uint32_t magnitude = uint32_t(offset < 0 ? -offset : offset);
    c.laddr_type = magnitude == 1 ? 1 : magnitude == 2 ? 2 : 3;
}

void ADSP21062::opDoUntilCounterImm() { doCounted(bits(m_core->opcode, 24, 16)); }

void ADSP21062::opDoUntilCounterUreg() { doCounted(getUreg(int(bits(m_core->opcode, 32, 8)))); }

void ADSP21062::opDoUntil()
{
    sharc_core_state& c = *m_core;
    int32_t offset = sbits(c.opcode, 0, 24);
    pcstackPush(c.pc + 1);
    pushLoop();
    c.pcstk = c.pc + 1;
    c.laddr_addr = (c.pc + uint32_t(offset)) & 0xFFFFFF;
    c.laddr_code = bits(c.opcode, 33, 5);
    c.laddr_type = 0;
}

// --- absolute, indirect and immediate moves ---------------------------------------

void ADSP21062::uregMemory(bool pm, bool store, uint32_t address)
{
    sharc_core_state& c = *m_core;
    int ureg = int(bits(c.opcode, 32, 8));
    if (pm && ureg == 0xDB) {
        if (store)
            pmWrite48(address, c.px);
        else
            c.px = pmRead48(address);
        return;
    }
    if (store)
        writeMem(pm, address, getUreg(ureg));
    else
        setUreg(ureg, readMem(pm, address));
}

void ADSP21062::opDmToUregDirect() { uregMemory(false, false, bits(m_core->opcode, 0, 32)); }
void ADSP21062::opUregToDmDirect() { uregMemory(false, true, bits(m_core->opcode, 0, 32)); }
void ADSP21062::opPmToUregDirect() { uregMemory(true, false, bits(m_core->opcode, 0, 32)); }
void ADSP21062::opUregToPmDirect() { uregMemory(true, true, bits(m_core->opcode, 0, 32)); }

void ADSP21062::opDmToUregIndirect()
{
    uregMemory(false, false, m_core->i[bits(m_core->opcode, 41, 3)] + bits(m_core->opcode, 0, 32));
}
void ADSP21062::opUregToDmIndirect()
{
    uregMemory(false, true, m_core->i[bits(m_core->opcode, 41, 3)] + bits(m_core->opcode, 0, 32));
}
void ADSP21062::opPmToUregIndirect()
{
    uregMemory(true, false, m_core->i[8 + bits(m_core->opcode, 41, 3)] + bits(m_core->opcode, 0, 32));
}
void ADSP21062::opUregToPmIndirect()
{
    uregMemory(true, true, m_core->i[8 + bits(m_core->opcode, 41, 3)] + bits(m_core->opcode, 0, 32));
}

void ADSP21062::opImmToDmpm()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    bool pm = bits(op, 37, 1);
    int ireg = bits(op, 41, 3) + (pm ? 8 : 0), mreg = bits(op, 38, 3) + (pm ? 8 : 0);
    writeMem(pm, c.i[ireg], bits(op, 0, 32));
    postModify(ireg, int32_t(c.m[mreg]));
}

void ADSP21062::opImmToUreg() { setUreg(int(bits(m_core->opcode, 32, 8)), bits(m_core->opcode, 0, 32)); }

void ADSP21062::opSysregBitop()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    int bitop = int(bits(op, 37, 3));
    int reg = 0x70 + int(bits(op, 32, 4));
    uint32_t data = bits(op, 0, 32);
    uint32_t v = getUreg(reg);
    switch (bitop) {
    case 0: v |= data; break;
    case 1: v &= ~data; break;
    case 2: v ^= data; break;
    case 4:
        if ((v & data) == data)
            c.astat |= BTF;
        else
            c.astat &= ~BTF;
        break;
    case 5:
        if (v == data)
            c.astat |= BTF;
        else
            c.astat &= ~BTF;
        break;
    default: m2_fatalerror("%s: sysreg_bitop: invalid bitop %d", "device", bitop);
    }
    // The value is always written back, so MODE1 and IMASK take their side paths. A test
    // or compare of ASTAT itself keeps the BTF it just set: the value read still holds
    // the old BTF, and storing it as read would undo the result of the test.
    if ((bitop == 4 || bitop == 5) && reg == 0x7C) v = (v & ~BTF) | (c.astat & BTF);
    setUreg(reg, v);
}

void ADSP21062::opModify()
{
    uint64_t op = m_core->opcode;
    int ireg = int(bits(op, 32, 3)) + (bits(op, 38, 1) ? 8 : 0);
    postModify(ireg, int32_t(bits(op, 0, 32)));
}

void ADSP21062::opBitReverse() { m2_fatalerror("%s: sharcop_bit_reverse unimplemented", "device"); }

void ADSP21062::opPushPopStacks()
{
    sharc_core_state& c = *m_core;
    uint64_t op = c.opcode;
    if (bits(op, 39, 1)) pushLoop();
    if (bits(op, 38, 1)) popLoop();
    if (bits(op, 37, 1)) pushStatusStack();
    if (bits(op, 36, 1)) popStatusStack();
    if (bits(op, 35, 1)) pcstackPush(c.pcstk);
    if (bits(op, 34, 1)) pcstackPop();
}

void ADSP21062::opNop() {}

void ADSP21062::opIdle()
{
    sharc_core_state& c = *m_core;
    c.daddr = c.pc;
    c.faddr = c.pc + 1;
    c.nfaddr = c.pc + 2;
    c.idle = 1;
}

void ADSP21062::opUnimplemented()
{
    m2_fatalerror("%s: Unimplemented opcode %012llX at %08X", "device", static_cast<unsigned long long>(m_core->opcode),
                  m_core->pc);
}

// --- the run loop -----------------------------------------------------------------

VANTILE_HOT_INLINE const ADSP21062::fetched_word& ADSP21062::fetch(uint32_t pc)
{
    static const fetched_word outside{};  // outside internal memory: reads as 0 (NOP)
    uint32_t at = pc - 0x20000u;
    if (at >= 0x20000u) return outside;
    fetched_word& f = m_fetched[at];
    uint64_t gen = m_mem_gen[at >= 0x8000u];  // block 1 from 0x28000 on
    if (f.gen != gen) [[unlikely]] {
        f.opcode = pmRead48(pc);
        f.gen = gen;
        decodeWord(f);
    }
    return f;
}

uint32_t ADSP21062::run(int cycles)
{
    m_core->icount = cycles;
    execute_run();
    return uint32_t(cycles - m_core->icount);
}

void ADSP21062::runPending()
{
    sharc_core_state& c = *m_core;
    if (c.latency_cycles > 0 && --c.latency_cycles == 0) systemregWriteLatencyEffect();
    if (c.dma_status & 0x40) dmaRunCycle(6);
    if (c.dma_status & 0x80) dmaRunCycle(7);
    if (m_delayed_count >= 0) delayedWriteTick();
    refreshPending();
}

void ADSP21062::execute_run()
{
    sharc_core_state& c = *m_core;
    if (c.idle && c.irq_pending == 0) {
        // Nothing can wake the DSP inside this slice: skip it whole.
        int32_t n = c.icount;
        for (int32_t k = 0; k < n && (c.dma_status & 0xC0); ++k) {
            dmaRunCycle(6);
            dmaRunCycle(7);
        }
        for (int32_t k = 0; k < n && m_delayed_count >= 0; ++k) delayedWriteTick();
        c.icount = 0;
        return;
    }
    if (c.irq_pending != 0) {
        checkInterrupts();
        c.idle = 0;
    }
    refreshPending();
    if (m_trace_count > 0)
        runLoop<true>();
    else
        runLoop<false>();
}

// ASTAT at the last three fetches, for the end test of arithmetic loops: kept in
// locals while running, in the core state between runs (also after a refusal).
struct ADSP21062::astat_history {
    sharc_core_state& c;
    uint32_t drc, old, old_old;
    ~astat_history()
    {
        c.astat_drc = drc;
        c.astat_old = old;
        c.astat_old_old = old_old;
    }
};

// Whole passes of a counted loop whose body (up to 16 words in one block) is made of
// compute-with-two-moves words, entered with the loop's first word next and the
// pipeline straight. The pipeline, the loop counter, the cycle count and the ASTAT
// history stay in locals and are written back before anything that may refuse or
// look at them, and on leaving: the core is then as the word-at-a-time loop leaves
// it. It leaves on the last pass, at the end of the slice, when a word starts pending
// work, or when a store changes the body's block.
bool ADSP21062::planHolds(uint32_t top, uint32_t end, uint64_t gen) const
{
    const loop_plan& p = m_plan;
    if (p.top != top || p.end != end || p.gen != gen) return false;
    const sharc_core_state& c = *m_core;
    for (uint32_t k = 0; k < p.npairs; ++k) {
        const loop_plan::pair& s = p.pairs[k];
        if (c.m[s.mreg] != s.m || c.b[s.ireg] != s.b || c.l[s.ireg] != s.l || c.i[s.ireg] - s.b > s.l) return false;
    }
    return true;
}

// The kept plan's check stays small and apart from the planning (whose frame holds a
// whole body's plan): a command's loop is entered again and again with it holding.
void ADSP21062::runCountedLoop(astat_history& h)
{
    sharc_core_state& c = *m_core;
    const uint32_t top = c.pcstk, end = c.laddr_addr;
    const uint32_t at = top - 0x20000u, end_at = end - 0x20000u;
    const int blk = at >= 0x8000u;
    // The kept plan's loop passed the checks below when it was planned.
    if (top == m_plan.top && end == m_plan.end && planHolds(top, end, m_mem_gen[blk])) {
        if (!m_plan.code_tried) buildLoopCode(&m_fetched[at]);
        if (m_plan.code)
            runGeneratedLoop(h, &m_fetched[at]);
        else
            (this->*m_plan.passes)(h, &m_fetched[at], m_plan.w, top, end - top, blk);
        return;
    }
    if (end < top || end - top >= 16 || end_at >= 0x20000u || (at >= 0x8000u) != (end_at >= 0x8000u)) return;
    planCountedLoop(h, top, end);
}

// The kept plan's loop when its whole passes have generated code, from the loop's top:
// as many whole passes as the slice and the loop counter allow, the loop's last pass
// and its end test included, and the core left as the word-at-a-time loop leaves it.
// When no pass fits (a slice shorter than the body) or the first word leaves the
// short path, nothing is run and the word-at-a-time loop takes the next word; it
// comes back at the next pass.
void ADSP21062::runGeneratedLoop(astat_history& h, const fetched_word* body)
{
    sharc_core_state& c = *m_core;
    const loop_plan& p = m_plan;
    const whole_plan& wp = p.whole;
    const uint32_t top = p.top, last = p.end - p.top, words = last + 1;
    const uint32_t lc = c.curlcntr;
    const uint32_t vd = *wp.dm_i, vp = *wp.pm_i;
    int64_t n = std::min<int64_t>(c.icount / int32_t(words), lc);
    // The loop's end pops both stacks: one that cannot be popped refuses there, as
    // the word-at-a-time loop does.
    if (c.lstkp == 0 || c.pcstkp == 0) n = std::min<int64_t>(n, int64_t(lc) - 1);
    if (n <= 0) return;
    uint32_t ring[18];
    const uint32_t t = p.code(c.r, wp.dm_words, wp.pm_words, vd, vp, uint32_t(n), ring);
    if (t == 0) return;
    const uint32_t passes = t / words, done = t % words;
    *wp.dm_i = ring[16];
    *wp.pm_i = ring[17];
    // ASTAT and the three before it: from the last four words' results (word w of the
    // run left them in slot w mod 2 * words), or the history on entry.
    const uint32_t hi = (c.astat & ~0x3FFu) | AF;
    const uint32_t entry[4] = {c.astat, h.drc, h.old, h.old_old};
    uint32_t history[4];
    uint32_t slot = done + (passes & 1) * words;
    for (uint32_t j = 0; j < 4; ++j) {
        if (j >= t) {
            history[j] = entry[j - t];
            continue;
        }
        slot = slot ? slot - 1 : 2 * words - 1;
        history[j] = hi | ((ring[2 * slot + 1] >> 29) & AN) | ((ring[2 * slot] >> 25) & MN);
    }
    c.astat = history[0], h.drc = history[1], h.old = history[2], h.old_old = history[3];
    c.icount -= int32_t(t);
    if (done == 0 && passes == lc) {
        // The whole loop: its last word's end test popped the loop before the word.
        c.pc = top + last;
        c.daddr = c.pc + 1;
        c.faddr = c.pc + 2;
        c.nfaddr = c.pc + 3;
        c.opcode = body[last].opcode;
        c.curlcntr = 0;
        popLoop();
        pcstackPop();
        return;
    }
    c.curlcntr = lc - passes;
    if (done == 0) {
        // Stopped going round.
        c.pc = c.daddr = top;
        c.faddr = top + 1;
        c.nfaddr = top + 2;
        c.opcode = body[last].opcode;
    } else {
        c.pc = top + done - 1;
        c.daddr = c.pc + 1;
        c.faddr = c.pc + 2;
        c.nfaddr = c.pc + 3;
        c.opcode = body[done - 1].opcode;
    }
}

// Host code for the kept plan's whole passes, built the first time the plan is used
// again (a loop run once, or loops that take turns, never pay for it).
void ADSP21062::buildLoopCode(const fetched_word* body)
{
    loop_plan& p = m_plan;
    p.code_tried = true;
    const uint32_t last = p.end - p.top;
    if (!m_generated || !p.whole.ok || (p.form != 5 && p.form != 9) || last < 1 || last > 3) return;
    SharcLoopCode::word words[4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
        if (k > last) break;
        const fetched_word& f = body[k];
        SharcLoopCode::word& w = words[k];
        w.xm = uint8_t(f.xm), w.ym = uint8_t(f.ym), w.xa = uint8_t(f.xa), w.ya = uint8_t(f.ya);
        w.rm = uint8_t(f.rm), w.ra = uint8_t(f.ra), w.pm_dreg = uint8_t(f.pm_dreg), w.dm_dreg = uint8_t(f.dm_dreg);
        w.pm_pre = p.whole.pm_pre[k], w.dm_pre = p.whole.dm_pre[k];
        w.pm_adj = p.whole.pm_adj[k], w.dm_adj = p.whole.dm_adj[k];
    }
    const SharcLoopCode::side dm{p.whole.dm_b, p.whole.dm_l, p.whole.dm_total};
    const SharcLoopCode::side pm{p.whole.pm_b, p.whole.pm_l, p.whole.pm_total};
    p.code = m_loop_code.build(words, last + 1, p.form == 9, dm, pm);
}

void ADSP21062::planCountedLoop(astat_history& h, uint32_t top, uint32_t end)
{
    sharc_core_state& c = *m_core;
    const uint32_t at = top - 0x20000u;
    const fetched_word* body = &m_fetched[at];
    const uint32_t last = end - top;
    const int blk = at >= 0x8000u;
    for (uint32_t a = top; a <= end; ++a)
        if (!fetch(a).dual) return;
    // Sides whose every address in the passes this slice can reach is known good.
    planned_word plan[16];
    uint32_t uses[16] = {};
    for (uint32_t k = 0; k <= last; ++k) ++uses[body[k].pm_i], ++uses[body[k].dm_i];
    const uint64_t reach = uint64_t(c.icount) / (last + 1) + 2;  // passes, with room
    bool circular = true;
    for (uint32_t k = 0; k <= last; ++k) {
        const fetched_word& f = body[k];
        planned_word& w = plan[k];
        w.f = &f;
        w.xm = &c.r[f.xm], w.ym = &c.r[f.ym], w.xa = &c.r[f.xa], w.ya = &c.r[f.ya];
        w.rm = &c.r[f.rm], w.ra = &c.r[f.ra];
        w.pm.dreg = &c.r[f.pm_dreg], w.dm.dreg = &c.r[f.dm_dreg];
        if (!planSide(plan[k].pm, f.pm_i, f.pm_m, true, reach * uses[f.pm_i]) ||
            !planSide(plan[k].dm, f.dm_i, f.dm_m, false, reach * uses[f.dm_i])) {
            countedPasses<false, 0>(h, body, plan, top, last, blk);
            return;
        }
        circular = circular && plan[k].pm.l != 0 && plan[k].dm.l != 0;
    }
    // A geometry loop's body is usually all multiply-adds (or multiply-subtracts)
    // beside two reads, or all plain reads: those run without the per-word dispatch.
    uint16_t form = body[0].form;
    for (uint32_t k = 1; k <= last; ++k)
        if (body[k].form != form) form = 0;
    if (circular) {
        loop_plan& p = m_plan;
        p.top = top, p.end = end, p.gen = m_mem_gen[blk], p.form = form;
        p.passes = pickPasses(form, last);
        std::copy(plan, plan + last + 1, p.w);
        planWhole(p.whole, p.w, last + 1);
        p.code = nullptr;
        p.code_tried = false;
        p.npairs = 0;
        auto add = [&](uint32_t ireg, uint32_t mreg) {
            for (uint32_t k = 0; k < p.npairs; ++k)
                if (p.pairs[k].ireg == ireg && p.pairs[k].mreg == mreg) return;
            p.pairs[p.npairs++] = {ireg, mreg, c.m[mreg], c.b[ireg], c.l[ireg]};
        };
        for (uint32_t k = 0; k <= last; ++k) add(body[k].pm_i, body[k].pm_m), add(body[k].dm_i, body[k].dm_m);
    }
    runPlanned(h, body, plan, form, top, last, blk);
}

void ADSP21062::runPlanned(astat_history& h, const fetched_word* body, const planned_word* plan, uint16_t form,
                            uint32_t top, uint32_t last, int blk)
{
    (this->*pickPasses(form, last))(h, body, plan, top, last, blk);
}

// Short bodies, the usual multiply-accumulate steps, run with the pass unrolled.
ADSP21062::passes_fn ADSP21062::pickPasses(uint16_t form, uint32_t last)
{
    auto sized = [&](auto fixed) -> passes_fn {
        constexpr int f = decltype(fixed)::value;
        switch (last) {
        case 1: return &ADSP21062::countedPasses<true, f, 2>;
        case 2: return &ADSP21062::countedPasses<true, f, 3>;
        case 3: return &ADSP21062::countedPasses<true, f, 4>;
        default: return &ADSP21062::countedPasses<true, f>;
        }
    };
    switch (form) {
    case 1: return &ADSP21062::countedPasses<true, 1>;
    case 5: return sized(std::integral_constant<int, 5>{});
    case 9: return sized(std::integral_constant<int, 9>{});
    default: return sized(std::integral_constant<int, 0>{});
    }
}

// The whole-pass plan of a body of `words` planned words (see countedPasses): each
// word's steps of the two indexes before it and where its words sit. ok is false when
// the body's data-memory or program-memory reads do not all go through one index, or
// the steps of one index go both ways.
void ADSP21062::planWhole(whole_plan& wp, const planned_word* plan, uint32_t words)
{
    wp = whole_plan{};
    if (words < 2 || words > 4) return;
    wp.ok = true;
    wp.dm_i = plan[0].dm.i, wp.pm_i = plan[0].pm.i;
    wp.dm_words = plan[0].dm.words, wp.pm_words = plan[0].pm.words;
    wp.dm_b = uint32_t(plan[0].dm.b), wp.dm_l = uint32_t(plan[0].dm.l);
    wp.pm_b = uint32_t(plan[0].pm.b), wp.pm_l = uint32_t(plan[0].pm.l);
    bool dm_up = false, dm_down = false, pm_up = false, pm_down = false;
    for (uint32_t k = 0; k < words; ++k) {
        const planned_word& w = plan[k];
        if (w.dm.i != wp.dm_i || w.pm.i != wp.pm_i || w.dm.words != wp.dm_words || w.pm.words != wp.pm_words ||
            w.dm.base != plan[0].dm.base || w.pm.base != plan[0].pm.base)
            wp.ok = false;
        wp.dm_pre[k] = uint32_t(wp.dm_total), wp.pm_pre[k] = uint32_t(wp.pm_total);
        wp.dm_adj[k] = uint32_t(wp.dm_total + int64_t(w.dm.base));
        wp.pm_adj[k] = uint32_t(wp.pm_total + int64_t(w.pm.base));
        wp.pw[k] = {w.xm, w.ym, w.xa, w.ya, w.rm, w.ra, w.pm.dreg, w.dm.dreg, wp.pm_adj[k], wp.dm_adj[k]};
        const int32_t dm_m = int32_t(uint32_t(w.dm.m)), pm_m = int32_t(uint32_t(w.pm.m));
        dm_up |= dm_m > 0, dm_down |= dm_m < 0, pm_up |= pm_m > 0, pm_down |= pm_m < 0;
        wp.dm_total += dm_m, wp.pm_total += pm_m;
    }
    wp.dm_pre[words] = uint32_t(wp.dm_total), wp.pm_pre[words] = uint32_t(wp.pm_total);
    if ((dm_up && dm_down) || (pm_up && pm_down)) wp.ok = false;
}

// Up to n passes of the first `count` words of a whole-pass body (all of them, or all
// but the last for the loop's last pass), from the indexes vd and vp; each word's two
// results go to ring[pass & 1]. Stops at a word that leaves the short path, having
// changed nothing for it. Returns the words run. Apart from the runner so that the
// pass keeps its few values in host registers.
template <int form, uint32_t words, uint32_t count>
uint32_t ADSP21062::wholeRun(const whole_plan& wp, uint32_t vd, uint32_t vp, uint32_t n, uint32_t (*ring)[words][2])
{
    const whole_plan::pass_word* const pw = wp.pw;
    uint32_t* const dm_words = wp.dm_words;
    uint32_t* const pm_words = wp.pm_words;
    const uint32_t dm_total = uint32_t(wp.dm_total), pm_total = uint32_t(wp.pm_total);
    auto one = [&](uint32_t k, uint32_t(*row)[2]) VANTILE_HOT_LAMBDA {
        const whole_plan::pass_word& w = pw[k];
        constexpr uint32_t EXP = 0x7F800000u;
        const uint32_t xa = *w.xa, ya = *w.ya;
        if (!((xa & EXP) && (ya & EXP))) return false;
        const uint32_t mres = sharc_bits(sharc_float(*w.xm) * sharc_float(*w.ym));
        const uint32_t ares =
            sharc_bits(form == 9 ? sharc_float(xa) - sharc_float(ya) : sharc_float(xa) + sharc_float(ya));
        if (!(sharc_normal(mres) && sharc_normal(ares))) return false;
        *w.rm = mres;
        *w.ra = ares;
        row[k][0] = mres;
        row[k][1] = ares;
        *w.pm_dreg = pm_words[uint32_t(vp + w.pm_adj)];
        *w.dm_dreg = dm_words[uint32_t(vd + w.dm_adj)];
        return true;
    };
    auto run = [&]<uint32_t... K>(std::integer_sequence<uint32_t, K...>, uint32_t(*row)[2])
                   VANTILE_HOT_LAMBDA {
        uint32_t done = 0;
        (void)((one(K, row) ? (++done, true) : false) && ...);
        return done;
    };
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t done = run(std::make_integer_sequence<uint32_t, count>{}, ring[j & 1]);
        if (done != count) return j * words + done;
        vd += dm_total;
        vp += pm_total;
    }
    return n * count;
}

template <bool planned, int form, uint32_t words>
void ADSP21062::countedPasses(astat_history& h, const fetched_word* body, const planned_word* plan, uint32_t top,
                               uint32_t body_last, int blk)
{
    const uint32_t last = words ? words - 1 : body_last;
    sharc_core_state& c = *m_core;
    const uint64_t gen = m_mem_gen[blk];
    uint32_t* const blocks[2] = {m_block[0].get(), m_block[1].get()};
    uint32_t drc = h.drc, old = h.old, old_old = h.old_old;
    uint32_t astat = c.astat;
    int32_t icount = c.icount;
    uint32_t lc = c.curlcntr;
    // Only these forms store; the others leave memory, and so the body, alone.
    constexpr bool may_store = form == 0 || (form - 1) % 4 != 0;
    auto write_back = [&](uint32_t k, bool round) VANTILE_HOT_LAMBDA {
        const uint32_t pc = round ? top : top + k;
        c.pc = pc;
        c.daddr = round ? top : pc + 1;
        c.faddr = c.daddr + 1;
        c.nfaddr = c.daddr + 2;
        c.opcode = body[k].opcode;
        c.curlcntr = lc;
        c.icount = icount;
        c.astat = astat;
        h.drc = drc, h.old = old, h.old_old = old_old;
    };
    auto fast = [&](uint32_t k) VANTILE_HOT_LAMBDA {
        if constexpr (planned)
            return plannedFast<form>(c, astat, plan[k]);
        else
            return dualFast(c, blocks, astat, body[k]);
    };
    // One word; false when the runner must stop (its state is then written back).
    auto word = [&](uint32_t k, bool at_end) VANTILE_HOT_LAMBDA {
        old_old = old;
        old = drc;
        drc = astat;
        if (fast(k)) {
            --icount;
            if (may_store && body[k].stores && m_mem_gen[blk] != gen) {
                write_back(k, at_end);
                return false;
            }
            return true;
        }
        write_back(k, at_end);
        dualMoveDecoded(body[k]);
        if (m_pending) runPending();
        icount = --c.icount;
        astat = c.astat;
        return !(m_pending || m_mem_gen[blk] != gen);
    };
    // The slice ends after word k (round: the loop's last word going round).
    auto slice_end = [&](uint32_t k, bool round) VANTILE_HOT_LAMBDA {
        if (k != ~0u) write_back(k, round);
    };
    // Bodies of two to four multiply-adds (or multiply-subtracts) beside two reads,
    // every data-memory read through one index register and every program-memory
    // read through another, the usual geometry step, also run in whole passes: no
    // slice test per word, and each index stepped once a pass when the pass cannot
    // cross its buffer's end (the steps of one index all go the same way, so the
    // index after the pass being inside the buffer means every step was). A word
    // that leaves the short path stops it with the indexes set as that word finds
    // them, and the word-at-a-time passes below take over from there.
    constexpr bool whole = planned && words != 0 && (form == 5 || form == 9);
    whole_plan local;
    const whole_plan& wp =
        !whole || plan == m_plan.w ? m_plan.whole : (planWhole(local, plan, words), local);
    // Whole passes from the start of one; returns the word of the pass to go on with.
    uint32_t ran = ~0u;  // the last word run, if any: the end of the pass
    auto whole_passes = [&]() VANTILE_HOT_LAMBDA -> uint32_t {
        if constexpr (whole) {
            const uint32_t hi = (astat & ~0x3FFu) | AF;  // the short path leaves the rest alone
            const uint32_t vd = *wp.dm_i, vp = *wp.pm_i;
            // The two results of each word of the last two passes: the ASTAT history is
            // worked out from them when the passes stop, not shifted on every word.
            uint32_t ring[2][words][2];
            const uint32_t entry[4] = {old_old, old, drc, astat};
            // Passes before an index would cross its buffer's end (steps of one way,
            // from an index inside the buffer).
            auto room = [](uint32_t v, int64_t total, uint32_t b, uint32_t l) -> int64_t {
                if (l == 0 || total == 0) return INT64_MAX;
                const int64_t at = int64_t(v) - int64_t(b);
                return total > 0 ? (int64_t(l) - at) / total : at / -total;
            };
            int64_t n = std::min<int64_t>(icount / int32_t(words), int64_t(lc) - 1);
            n = std::min(n, std::min(room(vd, wp.dm_total, wp.dm_b, wp.dm_l), room(vp, wp.pm_total, wp.pm_b, wp.pm_l)));
            uint32_t t = n > 0 ? wholeRun<form, words, words>(wp, vd, vp, uint32_t(n), ring) : 0;
            uint32_t passes = t / words, done = t % words;
            // The last pass: all but its last word, which takes the loop's end test.
            if (done == 0 && passes == uint32_t(std::max<int64_t>(n, 0)) && lc - passes == 1 &&
                icount - int32_t(t) >= int32_t(words) && n >= 0) {
                const uint32_t dv = uint32_t(int64_t(passes) * wp.dm_total);
                const uint32_t pv = uint32_t(int64_t(passes) * wp.pm_total);
                if (room(vd + dv, wp.dm_total, wp.dm_b, wp.dm_l) > 0 && room(vp + pv, wp.pm_total, wp.pm_b, wp.pm_l) > 0) {
                    done = wholeRun<form, words, words - 1>(wp, vd + dv, vp + pv, 1, ring + (passes & 1));
                    t += done;
                }
            }
            lc -= passes;
            icount -= int32_t(t);
            if (passes) ran = last;
            *wp.dm_i = vd + uint32_t(int64_t(passes) * wp.dm_total) + wp.dm_pre[done];
            *wp.pm_i = vp + uint32_t(int64_t(passes) * wp.pm_total) + wp.pm_pre[done];
            auto after = [&](int64_t w) -> uint32_t {  // ASTAT after word w of these passes
                if (w < 0) return entry[4 + w];
                const uint32_t* v = ring[(w / words) & 1][w % words];
                return hi | ((v[1] >> 29) & AN) | ((v[0] >> 25) & MN);
            };
            const int64_t ran_here = t;
            astat = after(ran_here - 1), drc = after(ran_here - 2);
            old = after(ran_here - 3), old_old = after(ran_here - 4);
            return done;
        }
        return 0;
    };
    for (uint32_t start = 0;; start = 0) {
        if constexpr (whole)
            if (wp.ok) start = whole_passes();
        for (uint32_t k = start; k < last; ++k) {
            if (icount <= 0) return slice_end(k ? k - 1 : ran, !k);
            if (!word(k, false)) return;
        }
        if (icount <= 0) return slice_end(last ? last - 1 : ran, !last);
        if (lc == 1) {
            // The last pass: the general end test, the word, and out.
            old_old = old;
            old = drc;
            drc = astat;
            write_back(last, false);
            loopEndTest(old_old);
            if (fast(last))
                c.astat = astat;
            else
                dualMoveDecoded(body[last]);
            if (m_pending) runPending();
            --c.icount;
            return;
        }
        --lc;
        if (!word(last, true)) return;
        ran = last;
    }
}

template <bool tracing> void ADSP21062::runLoop()
{
    sharc_core_state& c = *m_core;
    astat_history h{c, c.astat_drc, c.astat_old, c.astat_old_old};
    while (c.icount > 0) {
        // The first word of a counted loop next, on a straight pipeline: whole passes
        // of a body of data moves run in the loop runner.
        if (!tracing && c.daddr == c.pcstk && c.laddr_type != 0 && !(c.stky & LSEM) && !m_pending &&
            c.faddr == c.daddr + 1 && c.nfaddr == c.daddr + 2 && !m_reference) {
            runCountedLoop(h);
            if (c.icount <= 0) break;
        }
        uint32_t next = c.nfaddr;
        c.pc = c.daddr;
        c.daddr = c.faddr;
        c.faddr = next;
        c.nfaddr = next + 1;
        h.old_old = h.old;
        h.old = h.drc;
        h.drc = c.astat;
        const fetched_word& f = fetch(c.pc);
        c.opcode = f.opcode;
        if (tracing && m_trace_count > 0) {
            --m_trace_count;
            std::fprintf(m_trace_out ? m_trace_out : stdout, "%s %05X  %012llX\n", m_trace_name, c.pc,
                         static_cast<unsigned long long>(c.opcode));
        }
        const bool loop_end = c.pc == c.laddr_addr && !(c.stky & LSEM);
        if (loop_end) {
            // A counted loop that goes round again points the pipeline back here;
            // everything else takes the general end test.
            if (c.laddr_type != 0 && c.curlcntr != 1) {
                --c.curlcntr;
                c.pc = c.daddr = c.pcstk;
                c.faddr = c.pcstk + 1;
                c.nfaddr = c.pcstk + 2;
            } else {
                loopEndTest(h.old_old);
            }
        }
        // The compute with two data moves is most of a geometry program: inlined here.
        // Only a dispatched instruction (IDLE) can stop the slice.
        if (f.dual) {
            dualMoveDecoded(f);
            if (m_pending) runPending();
            --c.icount;
        } else if (f.quick && !m_reference) {
            if (quickWord(f) && !tracing && !m_pending && !loop_end && h.drc == c.astat && h.old == c.astat &&
                h.old_old == c.astat) {
                // A wait on a jump to itself, every step alike (flags, ASTAT and its
                // history included): the rest of the slice goes by at once.
                c.icount = 1;
            }
            if (m_pending) runPending();
            --c.icount;
        } else {
            (this->*m_optable[(c.opcode >> 39) & 0x1FF])();
            if (m_pending) runPending();
            --c.icount;
            if (c.idle) break;
        }
    }
}

}  // namespace vantile::model2
