// TMS320C25 instruction handlers and the three dispatch tables (cycles in input clocks).
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"

namespace vantile::namco22 {

namespace {
// Bit 31, the sign of a 32-bit accumulator value. The overflow tests below XOR two values and mask
// with this to ask whether their signs differ.
constexpr uint32_t kSign = 0x80000000u;
// Sign-extends through int32_t but hands back unsigned, so later shifts and additions wrap instead
// of hitting signed overflow. 0xFFFE becomes 0xFFFFFFFE.
inline uint32_t sx16(uint16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
// Signed 16x16 multiply. The extreme case, 0x8000 times 0x8000, gives 0x40000000, so the product
// always fits in 32 bits.
inline uint32_t smul(uint16_t a, uint16_t b) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b));
}
}  // namespace

using C = TMS320C2x;

// The overflow flag is sticky: arithmetic here only sets it. It goes away when op_bv or op_bnv
// tests it, or when op_lst reloads ST0.
void C::set_ov() { ST0 |= ST0_OV | ST0_ONE; }

// The product as the accumulator sees it, scaled by the PM field; P itself is not changed. Modes 1
// and 2 drop the bits shifted out at the top. Mode 3 shifts right arithmetically, so a negative
// product stays negative: 0xFFFFFFC0 (-64) becomes 0xFFFFFFFF (-1).
uint32_t C::shifted_p() const {
    switch (pm()) {
        case 0: return P;
        case 1: return P << 1;
        case 2: return P << 4;
        default: return static_cast<uint32_t>(static_cast<int32_t>(P) >> 6);
    }
}

// Shared 32-bit add for the accumulator. Overflow means both inputs have the same sign and the
// result has the other: 0x7FFFFFFF + 1 gives 0x80000000, which sets OV and, with OVM on, is
// clamped back to 0x7FFFFFFF. The old accumulator is kept in acc_before.
void C::rule_add(uint32_t x) {
    const uint32_t a = ACC;
    acc_before = a;
    uint32_t r = a + x;
    if (!((a ^ x) & kSign) && ((r ^ a) & kSign)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (a & kSign) ? 0x80000000u : 0x7FFFFFFFu;
    }
    ACC = r;
    // An unsigned sum smaller than its first operand has wrapped, which is the carry: 0xFFFFFFFF +
    // 1 gives 0, and 0 < 0xFFFFFFFF.
    set_st1_bit(ST1_C, ACC < a);
}

// Counterpart of rule_add. A subtraction can overflow only when the operands have different signs,
// so the first half of the test is the opposite of the one for addition.
void C::rule_sub(uint32_t x) {
    const uint32_t a = ACC;
    acc_before = a;
    uint32_t r = a - x;
    if (((a ^ x) & kSign) && ((r ^ a) & kSign)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (a & kSign) ? 0x80000000u : 0x7FFFFFFFu;
    }
    ACC = r;
    // Carry here means "no borrow". 5 - 5 gives 0 <= 5, so C is set; 3 - 5 gives 0xFFFFFFFE > 3,
    // so C is cleared. The equality matters: subtracting zero leaves the value unchanged and
    // borrows nothing.
    set_st1_bit(ST1_C, ACC <= a);
}

// --- Loads, additions, subtractions -------------------------------------------------------

void C::op_illegal() {}
// Fills the 0xD0-0xDF slots of the main table. Dispatch sends only opcodes with bits 3-7 clear to
// the Dx table, so other 0xDxxx words end here, as does a 0xDxxx word run as the target of a
// repeat, since that path does not consult the Dx table.
void C::op_opcodes_Dx() { ns22_fatalerror("Should never get here!\n"); }

// The pattern most handlers follow: getdata leaves the operand in ALU, shifted by the given count
// (here opcode bits 8-11) and sign-extended if the flag is true, then the handler combines it with
// ACC. The SXM status bit decides the extension.
void C::op_add() { getdata((opcode >> 8) & 0xF, sxm()); rule_add(ALU); }
void C::op_sub() { getdata((opcode >> 8) & 0xF, sxm()); rule_sub(ALU); }
void C::op_lac() { getdata((opcode >> 8) & 0xF, sxm()); ACC = ALU; }
void C::op_zalh() { getdata(16, false); ACC = ALU; }
void C::op_zals() { getdata(0, false); ACC = ALU; }
void C::op_lact() { getdata(T & 15, sxm()); ACC = ALU; }
// Loads the high half and puts 0x8000 in the low half, which is half a unit of the high word.
// Whatever is accumulated next is therefore rounded when the high word is stored, not truncated.
void C::op_zalr() { getdata(16, false); ACC = ALU | 0x8000; }

void C::op_addc() {
    getdata(0, false);
    const uint32_t a = ACC, x = ALU;
    acc_before = a;
    uint32_t r = a + x + (carry() ? 1 : 0);
    if (!((a ^ x) & kSign) && ((r ^ a) & kSign)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (a & kSign) ? 0x80000000u : 0x7FFFFFFFu;
    }
    ACC = r;
    // If the sum equals the old value, nothing was added: operand zero and carry in zero. C was
    // already 0 then and is left alone, so the comparison is needed only for a changed value.
    if (ACC != a) set_st1_bit(ST1_C, ACC < a);
}

void C::op_subb() {
    getdata(0, false);
    const uint32_t a = ACC, x = ALU;
    acc_before = a;
    // The inverted borrow comes in through C: C = 1 subtracts just x, C = 0 subtracts x + 1.
    uint32_t r = a - x - 1 + (carry() ? 1 : 0);
    if (((a ^ x) & kSign) && ((r ^ a) & kSign)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (a & kSign) ? 0x80000000u : 0x7FFFFFFFu;
    }
    ACC = r;
    // An unchanged value means the operand was zero and C was 1, with no borrow. C already holds
    // the right answer, so it is not touched.
    if (ACC != a) set_st1_bit(ST1_C, ACC <= a);
}

// Adds to the high word only; the low 16 bits pass through unchanged. The sum is done in 16 bits,
// so the overflow test uses bit 15 and saturation clamps just the high word.
void C::op_addh() {
    getdata(0, false);
    acc_before = ACC;
    const uint16_t old = static_cast<uint16_t>(ACC >> 16), x = static_cast<uint16_t>(ALU);
    uint16_t r = static_cast<uint16_t>(old + x);
    // Sets C on a wrap but never clears it, unlike rule_add. A carry from an earlier low-word
    // addition survives when this step produces none.
    if (r < old) set_st1_bit(ST1_C, true);
    if (!((old ^ x) & 0x8000) && ((r ^ old) & 0x8000)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (old & 0x8000) ? 0x8000 : 0x7FFF;
    }
    ACC = (static_cast<uint32_t>(r) << 16) | (ACC & 0xFFFF);
}

void C::op_subh() {
    getdata(0, false);
    acc_before = ACC;
    const uint16_t old = static_cast<uint16_t>(ACC >> 16), x = static_cast<uint16_t>(ALU);
    uint16_t r = static_cast<uint16_t>(old - x);
    // Mirror of op_addh: a borrow clears C, and without one C keeps its earlier value.
    if (r > old) set_st1_bit(ST1_C, false);
    if (((old ^ x) & 0x8000) && ((r ^ old) & 0x8000)) {
        set_ov();
        if (ST0 & ST0_OVM) r = (old & 0x8000) ? 0x8000 : 0x7FFF;
    }
    ACC = (static_cast<uint32_t>(r) << 16) | (ACC & 0xFFFF);
}

void C::op_subs() { getdata(0, false); rule_sub(ALU); }
void C::op_subt() { getdata(T & 15, sxm()); rule_sub(ALU); }
void C::op_adds() { getdata(0, false); rule_add(ALU); }
void C::op_addt() { getdata(T & 15, sxm()); rule_add(ALU); }

// Conditional subtract: one step of a 16-cycle division.
void C::op_subc() {
    // The divisor is aligned 15 bits up, so after 16 steps the quotient sits in the low half of
    // ACC and the remainder in the high half. For 7 / 2 the divisor is 0x10000. Fourteen steps
    // only shift, giving 114688; the 15th subtracts and gives 98305; the 16th gives 65539 =
    // 0x10003, so quotient 3, remainder 1.
    getdata(15, sxm());
    const uint32_t a = ACC, x = ALU;
    acc_before = a;
    const uint32_t d = a - x;
    // Overflow is flagged but ACC is not saturated, whatever OVM says; clamping would destroy the
    // partial remainder.
    if (((a ^ x) & kSign) && ((d ^ a) & kSign)) set_ov();
    set_st1_bit(ST1_C, a >= x);
    ALU = d;
    // When the divisor does not fit, the old value is shifted and a 0 quotient bit enters. When it
    // fits, the difference is shifted and a 1 enters.
    ACC = a < x ? a << 1 : (d << 1) + 1;
}

// --- Immediate forms -------------------------------------------------------------------

void C::op_lark() { AR[(opcode >> 8) & 7] = opcode & 0xFF; }
// Only the low nine bits of ST0, the data page pointer, are replaced. ST0_ONE is ORed in because
// that bit must always read as set, a rule op_ldp and op_lst follow as well.
void C::op_ldpk() { ST0 = static_cast<uint16_t>((ST0 & ~0x1FF) | (opcode & 0x1FF) | ST0_ONE); }
void C::op_lack() { ACC = opcode & 0xFF; }
// State 2 tells execute_run that the next instruction is to be repeated. RPTC holds the count
// minus one, so RPTK 0 runs it once and RPTK 255 runs it 256 times.
void C::op_rptk() { RPTC = static_cast<uint8_t>(opcode); block_address_state = 2; }
void C::op_addk() { rule_add(opcode & 0xFF); }
void C::op_subk() { rule_sub(opcode & 0xFF); }
void C::op_mpyk() {
    // Sign-extends the 13-bit constant: the left shift drops the three opcode bits and brings bit
    // 12 to bit 31, then the arithmetic right shift copies it down. Opcode 0xA005 gives 5, 0xBFFF
    // gives -1.
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(opcode) << 19) >> 19;
    P = static_cast<uint32_t>(static_cast<int16_t>(T) * k);
}
void C::op_adrk() { AR[arp()] = static_cast<uint16_t>(AR[arp()] + (opcode & 0xFF)); }
void C::op_sbrk() { AR[arp()] = static_cast<uint16_t>(AR[arp()] - (opcode & 0xFF)); }

void C::op_lrlk() { AR[(opcode >> 8) & 7] = fetch_long(); }
// The second instruction word is the constant; op_adlk and op_sblk build theirs the same way. It
// is extended before the shift, so with SXM on, 0xFFFF shifted by 4 gives 0xFFFFFFF0; with SXM off
// it gives 0x000FFFF0.
void C::op_lalk() {
    const uint16_t k = fetch_long();
    ALU = (sxm() ? sx16(k) : k) << ((opcode >> 8) & 0xF);
    ACC = ALU;
}
void C::op_adlk() {
    const uint16_t k = fetch_long();
    ALU = (sxm() ? sx16(k) : k) << ((opcode >> 8) & 0xF);
    rule_add(ALU);
}
void C::op_sblk() {
    const uint16_t k = fetch_long();
    ALU = (sxm() ? sx16(k) : k) << ((opcode >> 8) & 0xF);
    rule_sub(ALU);
}
// The mask is zero-extended whatever SXM says, so bits of ACC outside the shifted 16-bit field are
// cleared by this AND, while op_ork and op_xork leave them as they are.
void C::op_andk() { ALU = static_cast<uint32_t>(fetch_long()) << ((opcode >> 8) & 0xF); ACC &= ALU; }
void C::op_ork() { ALU = static_cast<uint32_t>(fetch_long()) << ((opcode >> 8) & 0xF); ACC |= ALU; }
void C::op_xork() { ALU = static_cast<uint32_t>(fetch_long()) << ((opcode >> 8) & 0xF); ACC ^= ALU; }

// --- Logic and accumulator -------------------------------------------------------------

void C::op_xor_() { getdata(0, false); ACC ^= ALU; }
void C::op_or_() { getdata(0, false); ACC |= ALU; }
void C::op_and_() { getdata(0, false); ACC &= ALU; }
void C::op_cmpl() { ACC = ~ACC; }

void C::op_neg() {
    // 0x80000000 has no positive counterpart in 32 bits. It stays as it is unless OVM asks for
    // saturation, and OV is set in both cases.
    if (ACC == kSign) {
        set_ov();
        if (ST0 & ST0_OVM) ACC = 0x7FFFFFFF;
        set_st1_bit(ST1_C, false);
    } else {
        // Negation is 0 - ACC, which borrows for every value but zero. C means "no borrow", so it
        // is set only for zero, and it must be computed before ACC changes.
        set_st1_bit(ST1_C, ACC == 0);
        ACC = 0u - ACC;
    }
}

void C::op_abst() {
    if (ACC & kSign) {
        if (ACC == kSign) {
            set_ov();
            if (ST0 & ST0_OVM) ACC = 0x7FFFFFFF;
        } else {
            ACC = 0u - ACC;
        }
    }
    set_st1_bit(ST1_C, false);
}

// One step of normalisation. While bits 31 and 30 are equal there is a redundant sign bit, so ACC
// moves left, TC is cleared and the auxiliary register is modified, which lets it count the
// shifts. 0x10000000 takes two steps to reach 0x40000000; the next sets TC. Zero could never be
// normalised, so it counts as finished at once.
void C::op_norm() {
    if (ACC != 0 && !((ACC ^ (ACC << 1)) & kSign)) {
        set_st1_bit(ST1_TC, false);
        ACC <<= 1;
        modify_ar_arp();
    } else {
        set_st1_bit(ST1_TC, true);
    }
}

void C::op_sfl() { set_st1_bit(ST1_C, ACC & kSign); ACC <<= 1; }
void C::op_sfr() {
    set_st1_bit(ST1_C, ACC & 1);
    ACC = sxm() ? static_cast<uint32_t>(static_cast<int32_t>(ACC) >> 1) : ACC >> 1;
}
void C::op_rol() {
    // The old carry must be saved first, because the next line overwrites C with the bit leaving
    // ACC. op_ror does the same in the other direction.
    const bool c = carry();
    set_st1_bit(ST1_C, ACC & kSign);
    ACC = (ACC << 1) | (c ? 1 : 0);
}
void C::op_ror() {
    const bool c = carry();
    set_st1_bit(ST1_C, ACC & 1);
    ACC = (ACC >> 1) | (c ? kSign : 0);
}

// --- Multiplies and the product register ----------------------------------------------------

void C::op_mpy() { getdata(0, false); P = smul(T, static_cast<uint16_t>(ALU)); }
// Accumulates the product of the previous step, then squares the new operand into P. A chain of
// these therefore needs one further addition of P, such as op_apac, to collect the last product.
void C::op_sqra() {
    getdata(0, false);
    rule_add(shifted_p());
    T = static_cast<uint16_t>(ALU);
    P = smul(T, T);
}
void C::op_sqrs() {
    getdata(0, false);
    rule_sub(shifted_p());
    T = static_cast<uint16_t>(ALU);
    P = smul(T, T);
}
// The add must come before the multiply: it consumes the old P, which the multiply then replaces.
// T is used as it stands and not reloaded.
void C::op_mpya() { getdata(0, false); rule_add(shifted_p()); P = smul(T, static_cast<uint16_t>(ALU)); }
void C::op_mpys() { getdata(0, false); rule_sub(shifted_p()); P = smul(T, static_cast<uint16_t>(ALU)); }
void C::op_lt() { getdata(0, false); T = static_cast<uint16_t>(ALU); }
void C::op_lta() { getdata(0, false); T = static_cast<uint16_t>(ALU); rule_add(shifted_p()); }
void C::op_lts() { getdata(0, false); T = static_cast<uint16_t>(ALU); rule_sub(shifted_p()); }
void C::op_ltp() { getdata(0, false); T = static_cast<uint16_t>(ALU); ACC = shifted_p(); }
// Loads T, copies the operand one address up and adds the previous product. The copy is the
// delay-line shift of a filter: each sample moves to the next older place as it is used.
void C::op_ltd() {
    getdata(0, false);
    T = static_cast<uint16_t>(ALU);
    data_write(static_cast<uint16_t>(operand_address + 1), T);
    rule_add(shifted_p());
}
void C::op_lph() { getdata(0, false); P = (ALU << 16) | (P & 0xFFFF); }
// Both factors are taken as unsigned; the mask keeps just the 16-bit operand. 0xFFFF times 0xFFFF
// gives 0xFFFE0001, where smul would give 1.
void C::op_mpyu() { getdata(0, false); P = static_cast<uint32_t>(T) * (ALU & 0xFFFF); }

void C::op_mac() {
    // A nonzero state means a single run or the first pass of a repeat, so the coefficient address
    // is read from the second word. execute_run sets the state to 0 after the first pass; later
    // passes skip the fetch and go on from the incremented PFC. The other instructions that use
    // PFC follow the same scheme.
    if (block_address_state) PFC = fetch_long();
    rule_add(shifted_p());
    getdata(0, false);
    T = static_cast<uint16_t>(ALU);
    P = smul(T, program.rd(PFC));
    ++PFC;
    cycles += 8;
}

// The inner loop of every transform; the same steps as op_mac repeated, with the
// registers held locally.
bool C::mac_repeat(unsigned count) {
    // Everything that can be refused is decided before any state changes, because on false the
    // caller runs op_mac through the ordinary loop from the same PC. Accepted are indirect
    // operands (bit 7) that do not select a new auxiliary register (bit 3) and that leave the
    // register alone, decrement it or increment it.
    const unsigned mod = (opcode >> 4) & 7;
    if (!(opcode & 0x80) || (opcode & 0x08) || mod > 2) return false;
    // The decrement is written as adding 0xFFFF, which in 16 bits equals subtracting 1.
    const uint16_t step = mod == 1 ? 0xFFFF : mod == 2 ? 1 : 0;
    const bool ovm = ST0 & ST0_OVM;
    const unsigned shift = pm();
    // One reference is enough for the whole loop because the accepted opcodes leave ARP unchanged.
    uint16_t& ar = AR[arp()];
    PFC = fetch_long();
    uint32_t acc = ACC, p = P, before = ACC;
    uint16_t t = T, pfc = PFC, addr = 0;
    bool ov = false, c = false;
    for (unsigned i = 0; i < count; ++i) {
        // shifted_p written out on the local copy of P. This adds the product of the pass before,
        // so the last product stays in P afterwards.
        const uint32_t x = shift == 0   ? p
                           : shift == 1 ? p << 1
                           : shift == 2 ? p << 4
                                        : static_cast<uint32_t>(static_cast<int32_t>(p) >> 6);
        before = acc;
        uint32_t r = before + x;
        if (!((before ^ x) & kSign) && ((r ^ before) & kSign)) {
            ov = true;
            if (ovm) r = (before & kSign) ? 0x80000000u : 0x7FFFFFFFu;
        }
        acc = r;
        // C reflects the last addition only, as when rule_add runs each time, while ov collects an
        // overflow from any pass.
        c = acc < before;
        addr = ar;
        t = data_read(addr);
        ar = static_cast<uint16_t>(ar + step);
        p = smul(t, program.rd(pfc));
        ++pfc;
    }
    // Matches the ordinary loop, which charges 4 per pass and lets op_mac add 8. Four passes cost
    // 48 either way.
    cycles += 12 * static_cast<int32_t>(count);
    // Writes back what op_mac would have left behind, including the last operand address and its
    // external flag, which the hold logic in execute_run reads.
    acc_before = before;
    operand_address = addr;
    external_access = addr > 0x07FF;
    ALU = t;
    ACC = acc;
    P = p;
    T = t;
    PFC = pfc;
    if (ov) set_ov();
    set_st1_bit(ST1_C, c);
    return true;
}

void C::op_macd() {
    if (block_address_state) PFC = fetch_long();
    rule_add(shifted_p());
    getdata(0, false);
    T = static_cast<uint16_t>(ALU);
    // The copy to the next address is made for an indirect operand on every pass. A direct address
    // does not move during a repeat, so there it is made on the first pass alone.
    if ((opcode & 0x80) || block_address_state) data_write(static_cast<uint16_t>(operand_address + 1), T);
    P = smul(T, program.rd(PFC));
    ++PFC;
    cycles += 8;
}

void C::op_spl() { ALU = shifted_p(); putdata(static_cast<uint16_t>(ALU)); }
void C::op_sph() { ALU = shifted_p(); putdata(static_cast<uint16_t>(ALU >> 16)); }
void C::op_pac() { ACC = shifted_p(); }
void C::op_apac() { rule_add(shifted_p()); }
void C::op_spac() { rule_sub(shifted_p()); }
// Replaces the two PM bits that shifted_p uses; fixed_st1 is ORed in to keep the constant bits of
// ST1 set.
void C::op_spm() { ST1 = static_cast<uint16_t>((ST1 & ~3) | (opcode & 3) | fixed_st1); }

// --- Stores ---------------------------------------------------------------------------------

void C::op_sacl() { ALU = ACC << ((opcode >> 8) & 7); putdata(static_cast<uint16_t>(ALU)); }
void C::op_sach() { ALU = ACC << ((opcode >> 8) & 7); putdata(static_cast<uint16_t>(ALU >> 16)); }
void C::op_sar() { putdata(AR[(opcode >> 8) & 7]); }
void C::op_sst() { putdata_sst(ST0); }
void C::op_sst1() { putdata_sst(ST1); }

// --- Auxiliary registers, status, control -------------------------------------------------------

void C::op_lar() { getdata(0, false); AR[(opcode >> 8) & 7] = static_cast<uint16_t>(ALU); }
void C::op_lst() {
    getdata(0, false, false);
    // INTM is taken from the old ST0, so loading the status word cannot enable or disable
    // interrupts; op_eint and op_dint do that.
    ST0 = static_cast<uint16_t>((ALU & ~ST0_INTM) | (ST0 & ST0_INTM) | ST0_ONE);
}
// CNF may change here too: B0 follows it, so the mapping always matches the status bits.
void C::op_lst1() {
    getdata(0, false, false);
    const uint16_t oldCnf = ST1 & ST1_CNF;
    ST1 = static_cast<uint16_t>(ALU | fixed_st1);
    // The top three bits of the new ST1 become the current ARP, so the two registers agree on
    // which auxiliary register is selected.
    set_arp(ST1 >> 13);
    if ((ST1 & ST1_CNF) != oldCnf) apply_cnf();
}
void C::op_ldp() { getdata(0, false); ST0 = static_cast<uint16_t>((ST0 & ~0x1FF) | (ALU & 0x1FF) | ST0_ONE); }
// With a direct operand (bit 7 clear) this does nothing at all, which makes it a no-op that still
// costs its cycles.
void C::op_mar() {
    if (opcode & 0x80) modify_ar_arp();
}
void C::op_cmpr() {
    // The comparison with AR0 is unsigned: 0xFFFF counts as greater than 1.
    const uint16_t a = AR[arp()], b = AR[0];
    bool tc = false;
    switch (opcode & 3) {
        case 0: tc = a == b; break;
        case 1: tc = a < b; break;
        case 2: tc = a > b; break;
        default: tc = a != b; break;
    }
    set_st1_bit(ST1_TC, tc);
}
// The bit code counts from the top: code 0 tests bit 15, code 15 tests bit 0. op_bitt takes the
// code from the low four bits of T.
void C::op_bit() { getdata(0, false); set_st1_bit(ST1_TC, (ALU >> (15 - ((opcode >> 8) & 0xF))) & 1); }
void C::op_bitt() { getdata(0, false); set_st1_bit(ST1_TC, (ALU >> (15 - (T & 0xF))) & 1); }
void C::op_eint() { set_st0_bit(ST0_INTM, false); }
void C::op_dint() { set_st0_bit(ST0_INTM, true); }
void C::op_rovm() { set_st0_bit(ST0_OVM, false); }
void C::op_sovm() { set_st0_bit(ST0_OVM, true); }
void C::op_cnfd() { cnfd(); }
void C::op_cnfp() { cnfp(); }
void C::op_conf() { conf(); }
void C::op_rsxm() { set_st1_bit(ST1_SXM, false); }
void C::op_ssxm() { set_st1_bit(ST1_SXM, true); }
void C::op_rxf() {
    set_st1_bit(ST1_XF, false);
    if (xf_out) xf_out(0);
}
void C::op_sxf() {
    set_st1_bit(ST1_XF, true);
    if (xf_out) xf_out(1);
}
void C::op_fort() { set_st1_bit(ST1_FO, opcode & 1); }
void C::op_rtxm() { set_st1_bit(ST1_TXM, false); }
void C::op_stxm() { set_st1_bit(ST1_TXM, true); }
void C::op_rc() { set_st1_bit(ST1_C, false); }
void C::op_sc() { set_st1_bit(ST1_C, true); }
void C::op_rtc() { set_st1_bit(ST1_TC, false); }
void C::op_stc() { set_st1_bit(ST1_TC, true); }
void C::op_rfsm() { set_st1_bit(ST1_FSM, false); }
void C::op_sfsm() { set_st1_bit(ST1_FSM, true); }
void C::op_rhm() { set_st1_bit(ST1_HM, false); }
void C::op_shm() { set_st1_bit(ST1_HM, true); }
// Interrupts are enabled along with entering idle, since a masked processor could not be woken by
// one. execute_run then lets time pass while the flag stays set.
void C::op_idle() {
    set_st0_bit(ST0_INTM, false);
    idle = 1;
}

// --- Program control -----------------------------------------------------------------------------

#define TMS_BRANCH(name, cond)                    \
    void C::op_##name() {                         \
        const uint16_t target = fetch_long();     \
        if (cond) PC = target;                    \
        modify_ar_arp();                          \
    }

// Each branch made by the macro fetches its target even when not taken, so PC moves past the
// second word. The condition is evaluated before the auxiliary register is modified: BANZ tests
// the old value, so a loop starting at 3 with a decrement runs its body four times. BIOZ is taken
// when no input callback is installed or it returns nonzero.
TMS_BRANCH(bc, carry())
TMS_BRANCH(bnc, !carry())
TMS_BRANCH(bgz, static_cast<int32_t>(ACC) > 0)
TMS_BRANCH(blez, static_cast<int32_t>(ACC) <= 0)
TMS_BRANCH(blz, static_cast<int32_t>(ACC) < 0)
TMS_BRANCH(bgez, static_cast<int32_t>(ACC) >= 0)
TMS_BRANCH(bnz, ACC != 0)
TMS_BRANCH(bz, ACC == 0)
TMS_BRANCH(bbz, !(ST1 & ST1_TC))
TMS_BRANCH(bbnz, ST1 & ST1_TC)
TMS_BRANCH(bioz, !bio_in || bio_in() != 0)
TMS_BRANCH(banz, AR[arp()] != 0)
TMS_BRANCH(br, true)
#undef TMS_BRANCH

void C::op_bv() {
    const uint16_t target = fetch_long();
    // Testing the flag uses it up: it is cleared when found set, so the next test reports only
    // later overflows.
    if (ST0 & ST0_OV) {
        PC = target;
        set_st0_bit(ST0_OV, false);
    }
    modify_ar_arp();
}

void C::op_bnv() {
    const uint16_t target = fetch_long();
    // The same consumption with the sense reversed: a set flag is cleared and execution falls
    // through, a clear flag takes the branch.
    if (ST0 & ST0_OV)
        set_st0_bit(ST0_OV, false);
    else
        PC = target;
    modify_ar_arp();
}

void C::op_call() {
    const uint16_t target = fetch_long();
    // Pushed after the target has been fetched, so the return address is the instruction behind
    // both words of the call.
    push(PC);
    PC = target;
    modify_ar_arp();
}

void C::op_cala() { push(PC); PC = static_cast<uint16_t>(ACC); }
void C::op_bacc() { PC = static_cast<uint16_t>(ACC); }
void C::op_ret() { PC = pop(); }
void C::op_trap() { push(PC); PC = 0x001E; }
// Like op_rptk, but the count comes from data memory and only its low eight bits are kept.
void C::op_rpt() { getdata(0, false); RPTC = static_cast<uint8_t>(ALU); block_address_state = 2; }

// --- Moves, tables, ports, stack -----------------------------------------------------------------

void C::op_in() { ALU = io.rd((opcode >> 8) & 0xF); putdata(static_cast<uint16_t>(ALU)); }
void C::op_out() { getdata(0, false); io.wr((opcode >> 8) & 0xF, static_cast<uint16_t>(ALU)); }
void C::op_pshd() { getdata(0, false); push(static_cast<uint16_t>(ALU)); }
void C::op_popd() { putdata(pop()); }
void C::op_push() { push(static_cast<uint16_t>(ACC)); }
void C::op_pop() { ACC = pop(); }
// Uses the address getdata resolved, not the auxiliary register, which an indirect operand may
// already have changed.
void C::op_dmov() { getdata(0, false); data_write(static_cast<uint16_t>(operand_address + 1), static_cast<uint16_t>(ALU)); }

// Program memory to data memory, with the source address in the low half of ACC. In a repeat, ACC
// is read on the first pass only and PFC walks through the table.
void C::op_tblr() {
    if (block_address_state) PFC = static_cast<uint16_t>(ACC);
    ALU = program.rd(PFC);
    // The extra access time is dropped when CNF is set and the source lies at 0xFF00 or above,
    // where on-chip block B0 appears in program space.
    if (!((ST1 & ST1_CNF) && PFC >= 0xFF00)) cycles += 4;
    putdata(static_cast<uint16_t>(ALU));
    ++PFC;
}

void C::op_tblw() {
    if (block_address_state) PFC = static_cast<uint16_t>(ACC);
    cycles += 4;
    getdata(0, false);
    // Depends on external_access as set for the operand just read, so it must follow getdata.
    if (external_access) cycles += 4;
    program.wr(PFC, static_cast<uint16_t>(ALU));
    ++PFC;
}

// Copies from program to data memory, op_blkd from data to data. PFC steps the source by itself;
// in a repeat the destination moves only if the indirect operand modifies its register.
void C::op_blkp() {
    if (block_address_state) PFC = fetch_long();
    cycles += 8;
    ALU = program.rd(PFC);
    putdata(static_cast<uint16_t>(ALU));
    ++PFC;
}

void C::op_blkd() {
    if (block_address_state) PFC = fetch_long();
    cycles += 4;
    ALU = data_read(PFC);
    putdata(static_cast<uint16_t>(ALU));
    ++PFC;
}

// --- Dispatch tables ---------------------------------------------------------------------------------

namespace {

using Table = std::array<C::OpEntry, 256>;

// The range includes both ends. Later calls overwrite earlier entries, so the builders first fill
// everything with op_illegal and then place the real handlers.
void fill(Table& t, unsigned from, unsigned to, uint8_t cycles, C::Handler fn) {
    for (unsigned i = from; i <= to; ++i) t[i] = {cycles, fn};
}

// Indexed by the high opcode byte. The 0xCE slot stays illegal because both dispatch and the
// repeat path turn to the second table for that byte first.
Table build_main() {
    Table t;
    fill(t, 0x00, 0xFF, 0, &C::op_illegal);
    fill(t, 0x00, 0x0F, 4, &C::op_add);
    fill(t, 0x10, 0x1F, 4, &C::op_sub);
    fill(t, 0x20, 0x2F, 4, &C::op_lac);
    fill(t, 0x30, 0x37, 4, &C::op_lar);
    const std::pair<unsigned, C::Handler> fours[] = {
        {0x38, &C::op_mpy},  {0x39, &C::op_sqra}, {0x3A, &C::op_mpya}, {0x3B, &C::op_mpys}, {0x3C, &C::op_lt},
        {0x3D, &C::op_lta},  {0x3E, &C::op_ltp},  {0x3F, &C::op_ltd},  {0x40, &C::op_zalh}, {0x41, &C::op_zals},
        {0x42, &C::op_lact}, {0x43, &C::op_addc}, {0x44, &C::op_subh}, {0x45, &C::op_subs}, {0x46, &C::op_subt},
        {0x47, &C::op_subc}, {0x48, &C::op_addh}, {0x49, &C::op_adds}, {0x4A, &C::op_addt}, {0x4B, &C::op_rpt},
        {0x4C, &C::op_xor_}, {0x4D, &C::op_or_},  {0x4E, &C::op_and_}, {0x4F, &C::op_subb}, {0x50, &C::op_lst},
        {0x51, &C::op_lst1}, {0x52, &C::op_ldp},  {0x53, &C::op_lph},  {0x54, &C::op_pshd}, {0x55, &C::op_mar},
        {0x56, &C::op_dmov}, {0x57, &C::op_bitt}, {0x5A, &C::op_sqrs}, {0x5B, &C::op_lts},  {0x78, &C::op_sst},
        {0x79, &C::op_sst1}, {0x7A, &C::op_popd}, {0x7B, &C::op_zalr}, {0x7C, &C::op_spl},  {0x7D, &C::op_sph},
        {0x7E, &C::op_adrk}, {0x7F, &C::op_sbrk}, {0xC8, &C::op_ldpk}, {0xC9, &C::op_ldpk}, {0xCA, &C::op_lack},
        {0xCB, &C::op_rptk}, {0xCC, &C::op_addk}, {0xCD, &C::op_subk}, {0xCF, &C::op_mpyu},
    };
    for (auto [op, fn] : fours) t[op] = {4, fn};
    t[0x58] = {12, &C::op_tblr};
    t[0x59] = {8, &C::op_tblw};
    t[0x5C] = {8, &C::op_macd};
    t[0x5D] = {8, &C::op_mac};
    t[0x5E] = {8, &C::op_bc};
    t[0x5F] = {8, &C::op_bnc};
    fill(t, 0x60, 0x67, 4, &C::op_sacl);
    fill(t, 0x68, 0x6F, 4, &C::op_sach);
    fill(t, 0x70, 0x77, 4, &C::op_sar);
    fill(t, 0x80, 0x8F, 8, &C::op_in);
    fill(t, 0x90, 0x9F, 4, &C::op_bit);
    fill(t, 0xA0, 0xBF, 4, &C::op_mpyk);
    fill(t, 0xC0, 0xC7, 4, &C::op_lark);
    fill(t, 0xD0, 0xDF, 0, &C::op_opcodes_Dx);
    fill(t, 0xE0, 0xEF, 8, &C::op_out);
    const C::Handler branches[16] = {&C::op_bv,  &C::op_bgz,  &C::op_blez, &C::op_blz,  &C::op_bgez, &C::op_bnz,
                                     &C::op_bz,  &C::op_bnv,  &C::op_bbz,  &C::op_bbnz, &C::op_bioz, &C::op_banz,
                                     &C::op_blkp, &C::op_blkd, &C::op_call, &C::op_br};
    for (unsigned i = 0; i < 16; ++i) t[0xF0 + i] = {8, branches[i]};
    return t;
}

Table build_ce() {
    Table t;
    fill(t, 0x00, 0xFF, 0, &C::op_illegal);
    const std::pair<unsigned, C::Handler> fours[] = {
        {0x00, &C::op_eint}, {0x01, &C::op_dint}, {0x02, &C::op_rovm}, {0x03, &C::op_sovm}, {0x04, &C::op_cnfd},
        {0x05, &C::op_cnfp}, {0x06, &C::op_rsxm}, {0x07, &C::op_ssxm}, {0x08, &C::op_spm},  {0x09, &C::op_spm},
        {0x0A, &C::op_spm},  {0x0B, &C::op_spm},  {0x0C, &C::op_rxf},  {0x0D, &C::op_sxf},  {0x0E, &C::op_fort},
        {0x0F, &C::op_fort}, {0x14, &C::op_pac},  {0x15, &C::op_apac}, {0x16, &C::op_spac}, {0x18, &C::op_sfl},
        {0x19, &C::op_sfr},  {0x1B, &C::op_abst}, {0x1C, &C::op_push}, {0x1D, &C::op_pop},  {0x20, &C::op_rtxm},
        {0x21, &C::op_stxm}, {0x23, &C::op_neg},  {0x27, &C::op_cmpl}, {0x30, &C::op_rc},   {0x31, &C::op_sc},
        {0x32, &C::op_rtc},  {0x33, &C::op_stc},  {0x34, &C::op_rol},  {0x35, &C::op_ror},  {0x36, &C::op_rfsm},
        {0x37, &C::op_sfsm}, {0x38, &C::op_rhm},  {0x39, &C::op_shm},  {0x3C, &C::op_conf}, {0x3D, &C::op_conf},
        {0x3E, &C::op_conf}, {0x3F, &C::op_conf}, {0x50, &C::op_cmpr}, {0x51, &C::op_cmpr}, {0x52, &C::op_cmpr},
        {0x53, &C::op_cmpr},
    };
    for (auto [op, fn] : fours) t[op] = {4, fn};
    // NORM carries its register-modify mode in bits 4-6, so one instruction occupies eight slots:
    // 0x82, 0x92 and so on up to 0xF2.
    for (unsigned k = 0; k < 8; ++k) t[0x82 + 0x10 * k] = {4, &C::op_norm};
    t[0x1E] = {8, &C::op_trap};
    t[0x1F] = {12, &C::op_idle};
    t[0x24] = {8, &C::op_cala};
    t[0x25] = {8, &C::op_bacc};
    t[0x26] = {8, &C::op_ret};
    return t;
}

}  // namespace

// Built on the first call and shared by all later ones; the static local makes that initialisation
// happen once.
const std::array<C::OpEntry, 256>& tms320c25_main_table() {
    static const Table t = build_main();
    return t;
}

const std::array<C::OpEntry, 256>& tms320c25_ce_table() {
    static const Table t = build_ce();
    return t;
}

// Indexed by the low three bits of a 0xDx00-0xDx07 opcode; bits 8-11 carry the shift or register
// number. Slot 7 has no instruction.
const std::array<C::OpEntry, 8>& tms320c25_dx_table() {
    static const std::array<C::OpEntry, 8> t = {{{8, &C::op_lrlk},
                                                 {8, &C::op_lalk},
                                                 {8, &C::op_adlk},
                                                 {8, &C::op_sblk},
                                                 {8, &C::op_andk},
                                                 {8, &C::op_ork},
                                                 {8, &C::op_xork},
                                                 {0, &C::op_illegal}}};
    return t;
}

// --- Execution ----------------------------------------------------------------------------------

// The instructions DSP programs spend most of their time in are expanded here with their
// cycles (the tables' figures); the rest go through the tables. Both ways run the same
// handler, so only the call differs.
inline void C::dispatch() {
    switch (opcode >> 8) {
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: cycles += 4; op_add(); return;
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
        case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: cycles += 4; op_sub(); return;
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: cycles += 4; op_lac(); return;
        case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: cycles += 4; op_lar(); return;
        case 0x38: cycles += 4; op_mpy(); return;
        case 0x3A: cycles += 4; op_mpya(); return;
        case 0x3C: cycles += 4; op_lt(); return;
        case 0x3D: cycles += 4; op_lta(); return;
        case 0x3E: cycles += 4; op_ltp(); return;
        case 0x40: cycles += 4; op_zalh(); return;
        case 0x41: cycles += 4; op_zals(); return;
        case 0x55: cycles += 4; op_mar(); return;
        case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67: cycles += 4; op_sacl(); return;
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: cycles += 4; op_sach(); return;
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77: cycles += 4; op_sar(); return;
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xC6: case 0xC7: cycles += 4; op_lark(); return;
        case 0xC8: case 0xC9: cycles += 4; op_ldpk(); return;
        case 0xCA: cycles += 4; op_lack(); return;
        case 0xCC: cycles += 4; op_addk(); return;
        case 0xCD: cycles += 4; op_subk(); return;
        case 0xF1: cycles += 8; op_bgz(); return;
        case 0xF2: cycles += 8; op_blez(); return;
        case 0xF3: cycles += 8; op_blz(); return;
        case 0xF4: cycles += 8; op_bgez(); return;
        case 0xF5: cycles += 8; op_bnz(); return;
        case 0xF6: cycles += 8; op_bz(); return;
        case 0xFB: cycles += 8; op_banz(); return;
        case 0xFF: cycles += 8; op_br(); return;
        default: {
            const OpEntry* e;
            if ((opcode >> 8) == 0xCE)
                e = &tms320c25_ce_table()[opcode & 0xFF];
            else if ((opcode & 0xF0F8) == 0xD000)
                e = &tms320c25_dx_table()[opcode & 7];
            else
                e = &tms320c25_main_table()[opcode >> 8];
            cycles += e->cycles;
            (this->*(e->fn))();
            return;
        }
    }
}

// Runs until icount is used up: first the hold line, then any idle state, then one instruction per
// loop turn, with a repeated instruction counted into the same turn. Costs gather in cycles and
// are handed to timer_advance together.
[[gnu::flatten]] void TMS320C2x::execute_run() {
    if (hold_in) {
        if (hold_in() == 1) {
            // The acknowledge is sent on the change into hold only, not on each call while the
            // line stays active.
            if (!hold && holda_out) holda_out(1);
            hold = 1;
            // With HM set the processor stops completely. With HM clear it may go on, unless its
            // last access was external and so needs the released bus.
            if ((ST1 & ST1_HM) || external_access) icount = 0;
        } else if (hold) {
            if (holda_out) holda_out(0);
            timer_advance(3);
            hold = 0;
        }
    }
    // An interrupt pending from before this slice can end idle here; otherwise the following loop
    // gives the remaining time to the timer.
    if (idle && IFR && icount > 0) icount -= process_IRQs();
    while (idle && icount > 0) timer_advance(icount);

    const auto& mainTable = tms320c25_main_table();
    const auto& ceTable = tms320c25_ce_table();
    while (icount > 0) {
        cycles = 0;
        // Needs a pending source that is enabled in IMR, and INTM clear. It is checked before the
        // fetch and once per turn, so a repeated instruction is never interrupted between passes.
        if ((IFR & IMR & 0x3F) && !(ST0 & ST0_INTM)) cycles += process_IRQs();
        prev_pc = PC;
        opcode = program.rd(PC++);
        dispatch();

        // Runs the instruction after RPT or RPTK in the same turn. Each pass costs a flat 4 plus
        // whatever the handler adds; the cycle figure of the table entry is not used.
        if (block_address_state == 2) {
            prev_pc = PC;
            opcode = program.rd(PC++);
            cycles += 4;
            const OpEntry& r = (opcode >> 8) == 0xCE ? ceTable[opcode & 0xFF] : mainTable[opcode >> 8];
            // RPTC is the number of extra passes, so 0 gives one and 255 gives 256.
            const unsigned count = RPTC + 1u;
            // The fast path is tried for op_mac alone; if mac_repeat declines, it has changed
            // nothing and the plain loop does the work.
            if (r.fn != &TMS320C2x::op_mac || !mac_repeat(count)) {
                for (unsigned i = 0; i < count; ++i) {
                    cycles += 4;
                    (this->*(r.fn))();
                    // From the second pass on, handlers must keep their running PFC and not fetch
                    // another address word.
                    block_address_state = 0;
                }
            }
            // Back to single-instruction mode: state 1 makes the next block or table instruction
            // load its own address.
            RPTC = 0;
            PFC = PC;
            block_address_state = 1;
        }
        timer_advance(cycles);
        while (idle && icount > 0) timer_advance(icount);
        // A hold that began before this slice stops execution as soon as an instruction goes to
        // external memory or sets HM.
        if (hold && (external_access || (ST1 & ST1_HM))) icount = 0;
    }
    if (icount > 0) icount = 0;
}


}  // namespace vantile::namco22
