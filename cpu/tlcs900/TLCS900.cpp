// TLCS-900/H core: condition codes, operand preparation, prefix decoders, reset and the
// core's state items.
#include "cpu/tlcs900/TLCS900.hpp"

#include <cstdlib>

namespace vantile::tlcs900 {

const tlcs900_timing TLCS900H::timing_h = {1, 1, 1, 2, 3, 1, 3, 3, 1, -1, 3, 8, 2, 1, 2};

TLCS900::TLCS900() : tables(&instruction_tables()) { bank_changed(); }

bool TLCS900::condition_true(uint8_t cc) const {
    const uint8_t f = F();
    const bool s = f & FLAG_S, z = f & FLAG_Z, v = f & FLAG_V, c = f & FLAG_C;
    bool r;
    switch (cc & 7) {
    case 0: r = false; break;
    case 1: r = s != v; break;
    case 2: r = (s != v) || z; break;
    case 3: r = c || z; break;
    case 4: r = v; break;
    case 5: r = s; break;
    case 6: r = z; break;
    default: r = c; break;
    }
    return (cc & 8) ? !r : r;
}

namespace {
uint32_t sext8(uint8_t v) { return static_cast<uint32_t>(static_cast<int8_t>(v)); }
uint32_t sext16(uint16_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }
}  // namespace

// The switches are on template arguments, so each instantiation keeps only its two cases.
template <operand_kind op1, operand_kind op2>
void TLCS900::prepare_operands() {
    // Operand 1.
    switch (op1) {
    case none: case cond: break;
    case reg_a: op1_reg8 = bytes(xwa[regbank]); break;
    case reg8_op: op1_reg8 = byte_reg(opcode); break;
    case reg16_op: op1_reg16 = long_reg(opcode); break;
    case reg32_op: op1_reg32 = long_reg(opcode); break;
    case reg16_pair: op1_reg16 = long_reg((opcode >> 1) & 3); break;
    case creg8: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        op1_reg8 = ((k & 0xF3) == 0x22 || (k & 0xF3) == 0x42) ? bytes(dmam[(k >> 2) & 3])
                                                                                                     : bytes(dummy_reg);
        break;
    }
    case creg16: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        op1_reg16 = ((k & 0xF3) == 0x20 || (k & 0xF3) == 0x40) ? bytes(dmac[(k >> 2) & 3]) : bytes(dummy_reg);
        break;
    }
    case creg32: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        if ((k & 0xF3) == 0x00) op1_reg32 = bytes(dmas[(k >> 2) & 3]);
        else if ((k & 0xF3) == 0x10 || (k & 0xF3) == 0x20) op1_reg32 = bytes(dmad[(k >> 2) & 3]);
        else op1_reg32 = bytes(dummy_reg);
        break;
    }
    case disp8: { const uint8_t d = RDOP(); ea1 = pc + sext8(d); break; }
    case disp16: { uint16_t d = RDOP(); d = static_cast<uint16_t>(d | RDOP() << 8); ea1 = pc + sext16(d); break; }
    case flags: op1_reg8 = bytes(sr); break;
    case imm3: imm1 = opcode & 7; break;
    case imm8: imm1 = RDOP(); break;
    case imm16: imm1 = RDOP(); imm1 |= static_cast<uint32_t>(RDOP()) << 8; break;
    case imm24: imm1 = RDOP(); imm1 |= static_cast<uint32_t>(RDOP()) << 8; imm1 |= static_cast<uint32_t>(RDOP()) << 16; break;
    case imm32:
        imm1 = RDOP(); imm1 |= static_cast<uint32_t>(RDOP()) << 8;
        imm1 |= static_cast<uint32_t>(RDOP()) << 16; imm1 |= static_cast<uint32_t>(RDOP()) << 24;
        break;
    case mem: ea1 = ea2; break;
    case mem8: ea1 = RDOP(); break;
    case mem16: ea1 = RDOP(); ea1 |= static_cast<uint32_t>(RDOP()) << 8; break;
    case prefix_reg: op1_reg8 = op2_reg8; op1_reg16 = op2_reg16; op1_reg32 = op2_reg32; break;
    case status_reg: op1_reg16 = bytes(sr); break;
    }
    // Operand 2.
    switch (op2) {
    case none: case cond: case reg16_pair: case imm24: case mem: case prefix_reg: break;
    case reg_a: op2_reg8 = bytes(xwa[regbank]); break;
    case reg8_op: op2_reg8 = byte_reg(opcode); break;
    case reg16_op: op2_reg16 = long_reg(opcode); break;
    case reg32_op: op2_reg32 = long_reg(opcode); break;
    case creg8: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        op2_reg8 = ((k & 0xF3) == 0x22 || (k & 0xF3) == 0x42) ? bytes(dmam[(k >> 2) & 3])
                                                                                                     : bytes(dummy_reg);
        break;
    }
    case creg16: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        op2_reg16 = ((k & 0xF3) == 0x20 || (k & 0xF3) == 0x40) ? bytes(dmac[(k >> 2) & 3]) : bytes(dummy_reg);
        break;
    }
    case creg32: {
        imm1 = RDOP();
        const uint8_t k = static_cast<uint8_t>(imm1);
        if ((k & 0xF3) == 0x00) op2_reg32 = bytes(dmas[(k >> 2) & 3]);
        else if ((k & 0xF3) == 0x10 || (k & 0xF3) == 0x20) op2_reg32 = bytes(dmad[(k >> 2) & 3]);
        else op2_reg32 = bytes(dummy_reg);
        break;
    }
    case disp8: { const uint8_t d = RDOP(); ea2 = pc + sext8(d); break; }
    case disp16: { uint16_t d = RDOP(); d = static_cast<uint16_t>(d | RDOP() << 8); ea2 = pc + sext16(d); break; }
    case flags: op2_reg8 = bytes(f2); break;
    case imm3: imm2 = opcode & 7; break;
    case imm8: imm2 = RDOP(); break;
    case imm16: imm2 = RDOP(); imm2 |= static_cast<uint32_t>(RDOP()) << 8; break;
    case imm32:
        imm2 = RDOP(); imm2 |= static_cast<uint32_t>(RDOP()) << 8;
        imm2 |= static_cast<uint32_t>(RDOP()) << 16; imm2 |= static_cast<uint32_t>(RDOP()) << 24;
        break;
    case mem8: ea2 = RDOP(); break;
    case mem16: ea2 = RDOP(); ea2 |= static_cast<uint32_t>(RDOP()) << 8; break;
    case status_reg: op2_reg16 = bytes(sr); break;
    }
}

namespace {
template <operand_kind op1, operand_kind op2>
void prepare_entry(TLCS900& c) {
    c.prepare_operands<op1, op2>();
}

// Only the pairs the tables use are instantiated, which keeps compile times down; a
// table row with any other pair stops the first table build.
struct prepared_pair {
    operand_kind op1, op2;
    prepare_fn fn;
};
template <operand_kind op1, operand_kind op2>
constexpr prepared_pair pair() {
    return {op1, op2, &prepare_entry<op1, op2>};
}
constexpr prepared_pair prepared_pairs[] = {
    pair<reg_a, none>(), pair<reg_a, mem>(), pair<reg_a, prefix_reg>(), pair<reg8_op, imm8>(), pair<reg8_op, mem>(),
    pair<reg8_op, prefix_reg>(), pair<reg16_op, none>(), pair<reg16_op, imm16>(), pair<reg16_op, mem>(),
    pair<reg16_op, prefix_reg>(), pair<reg32_op, none>(), pair<reg32_op, imm32>(), pair<reg32_op, mem>(),
    pair<reg32_op, prefix_reg>(), pair<reg16_pair, mem>(), pair<reg16_pair, prefix_reg>(), pair<cond, none>(),
    pair<cond, disp8>(), pair<cond, disp16>(), pair<cond, mem>(), pair<cond, prefix_reg>(), pair<creg8, prefix_reg>(),
    pair<creg16, prefix_reg>(), pair<creg32, prefix_reg>(), pair<disp16, none>(), pair<flags, none>(),
    pair<flags, flags>(), pair<imm3, none>(), pair<imm3, mem>(), pair<imm3, prefix_reg>(), pair<imm8, none>(),
    pair<imm8, prefix_reg>(), pair<imm16, none>(), pair<imm16, prefix_reg>(), pair<imm24, none>(), pair<mem, none>(),
    pair<mem, reg8_op>(), pair<mem, reg16_op>(), pair<mem, reg32_op>(), pair<mem, imm8>(), pair<mem, imm16>(),
    pair<mem, mem16>(), pair<mem8, imm8>(), pair<mem8, imm16>(), pair<mem16, mem>(), pair<prefix_reg, none>(),
    pair<prefix_reg, reg8_op>(), pair<prefix_reg, reg16_op>(), pair<prefix_reg, reg32_op>(),
    pair<prefix_reg, creg8>(), pair<prefix_reg, creg16>(), pair<prefix_reg, creg32>(), pair<prefix_reg, disp8>(),
    pair<prefix_reg, imm3>(), pair<prefix_reg, imm8>(), pair<prefix_reg, imm16>(), pair<prefix_reg, imm32>(),
    pair<status_reg, none>(),
};
}  // namespace

prepare_fn prepare_for(operand_kind op1, operand_kind op2) {
    if (op1 == none && op2 == none) return nullptr;  // prefixes and most control codes
    for (const prepared_pair& p : prepared_pairs)
        if (p.op1 == op1 && p.op2 == op2) return p.fn;
    std::abort();
}

void TLCS900::refill_queue() {
    const uint32_t a = pc & 0xFFFFFF;
    if (a >= 0x80 && a <= 0xFFFFFC) {  // all four bytes behind the callback, no wrap
        const auto read = program.read;
        void* const context = program.context;
        prefetch_queue[0] = read(context, a);
        prefetch_queue[1] = read(context, a + 1);
        prefetch_queue[2] = read(context, a + 2);
        prefetch_queue[3] = read(context, a + 3);
    } else {
        for (uint32_t i = 0; i < 4; ++i) prefetch_queue[i] = RDMEM(pc + i);
    }
    prefetch_pos = 0;
    prefetch_refill = 0;
}

// ---- Prefixes ----
namespace {
inline void second(TLCS900& c, const tlcs900inst* table) {
    c.opcode = c.RDOP();
    c.run_entry(table[c.opcode]);
}
}  // namespace

void TLCS900::op_80() {
    op2_reg32 = long_reg(opcode);
    ea2 = r32(op2_reg32);
    op1_reg32 = long_reg(opcode - 1u);
    second(*this, tables->t80);
}
void TLCS900::op_90() {
    op2_reg32 = long_reg(opcode);
    ea2 = r32(op2_reg32);
    op1_reg32 = long_reg(opcode - 1u);
    second(*this, tables->t90);
}
void TLCS900::op_A0() {
    ea2 = r32(long_reg(opcode));
    second(*this, tables->ta0);
}
void TLCS900::op_B0() {
    ea2 = r32(long_reg(opcode));
    second(*this, tables->tb0);
}
namespace {
void indexed(TLCS900& c, const tlcs900inst* table) {
    const uint8_t d = c.RDOP();
    c.ea2 = c.r32(c.long_reg(c.opcode)) + sext8(d);
    c.cycles += c.tlcs900_mem_index_cycles();
    second(c, table);
}

// Extended addressing of the C0/D0/E0/F0 prefixes.
void extended(TLCS900& c, const tlcs900inst* table) {
    switch (c.opcode & 7) {
    case 0:
        c.ea2 = c.RDOP();
        c.cycles += c.tlcs900_mem_absolute_8_cycles();
        break;
    case 1:
        c.ea2 = c.RDOP();
        c.ea2 |= static_cast<uint32_t>(c.RDOP()) << 8;
        c.cycles += c.tlcs900_mem_absolute_16_cycles();
        break;
    case 2:
        c.ea2 = c.RDOP();
        c.ea2 |= static_cast<uint32_t>(c.RDOP()) << 8;
        c.ea2 |= static_cast<uint32_t>(c.RDOP()) << 16;
        c.cycles += c.tlcs900_mem_absolute_24_cycles();
        break;
    case 3: {
        const uint8_t m = c.RDOP();
        if ((m & 3) == 0) {
            c.ea2 = c.r32(c.get_reg32(m));
            c.cycles += c.tlcs900_mem_gpr_indirect_cycles();
        } else if ((m & 3) == 1) {
            uint16_t d = c.RDOP();
            d = static_cast<uint16_t>(d | c.RDOP() << 8);
            c.ea2 = c.r32(c.get_reg32(m)) + sext16(d);
            c.cycles += c.tlcs900_mem_gpr_index_cycles();
        } else if (m == 0x03 || m == 0x07) {
            const uint8_t base = c.RDOP(), index = c.RDOP();
            const uint32_t offset = m == 0x03 ? sext8(c.r8(c.get_reg8(index))) : sext16(c.r16(c.get_reg16(index)));
            c.ea2 = c.r32(c.get_reg32(base)) + offset;
            c.cycles += c.tlcs900_mem_gpr_reg_index_cycles();
        } else if (m == 0x13) {
            uint16_t d = c.RDOP();
            d = static_cast<uint16_t>(d | c.RDOP() << 8);
            c.ea2 = c.pc + sext16(d);
            c.cycles += c.tlcs900_mem_gpr_index_cycles();
        }
        // Any other mode byte: no address, ea2 keeps its previous value.
        break;
    }
    case 4: {
        const uint8_t code = c.RDOP();
        uint8_t* r = c.get_reg32(code);
        const uint32_t v = c.r32(r) - (1u << (code & 3));
        c.w32(r, v);
        c.ea2 = v;
        c.cycles += c.tlcs900_mem_indirect_prepost_cycles();
        break;
    }
    default: {
        const uint8_t code = c.RDOP();
        uint8_t* r = c.get_reg32(code);
        c.ea2 = c.r32(r);
        c.w32(r, c.ea2 + (1u << (code & 3)));
        c.cycles += c.tlcs900_mem_indirect_prepost_cycles();
        break;
    }
    }
    second(c, table);
}
}  // namespace
void TLCS900::op_88() { indexed(*this, tables->t88); }
void TLCS900::op_98() { indexed(*this, tables->t98); }
void TLCS900::op_A8() { indexed(*this, tables->ta0); }
void TLCS900::op_B8() { indexed(*this, tables->tb8); }
void TLCS900::op_C0() { extended(*this, tables->tc0); }
void TLCS900::op_D0() { extended(*this, tables->td0); }
void TLCS900::op_E0() { extended(*this, tables->te0); }
void TLCS900::op_F0() { extended(*this, tables->tf0); }
void TLCS900::op_C8() {
    if (opcode == 0xC7) {
        const uint8_t code = RDOP();
        op2_reg8 = get_reg8(code);
        op2_reg16 = get_reg16(code);
    } else {
        op2_reg8 = byte_reg(opcode);
        op2_reg16 = long_reg((opcode & 7) >> 1);
    }
    second(*this, tables->tc8);
}
void TLCS900::op_D8() {
    if (opcode == 0xD7) {
        const uint8_t code = RDOP();
        op2_reg16 = get_reg16(code);
        op2_reg32 = get_reg32(code);
    } else {
        op2_reg16 = op2_reg32 = long_reg(opcode);
    }
    second(*this, tables->td8);
}
void TLCS900::op_E8() {
    op2_reg32 = opcode == 0xE7 ? get_reg32(RDOP()) : long_reg(opcode);
    second(*this, tables->te8);
}

// ---- Lifecycle ----
void TLCS900::register_core_items() {
    save_item(xwa);
    save_item(xbc);
    save_item(xde);
    save_item(xhl);
    save_item(xix);
    save_item(xiy);
    save_item(xiz);
    save_item(xsp);
    save_item(reserved);
    save_item(pc);
    save_item(sr);
    save_item(f2);
    save_item(dmas);
    save_item(dmad);
    save_item(dmac);
    save_item(dmam);
    save_item(timer_prescaler);
    save_item(timer_count);
    save_item(timer_ticks);
    save_item(input_level);
    save_item(irq_check_pending);
    save_item(ad_cycles_left);
    save_item(nmi_pending);
    save_item(prefetch_refill);
    save_item(irq_check_defer);
    save_item(prefetch_pos);
    save_item(prefetch_queue);
    save_item(halted);
    save_item(regbank);
}

void TLCS900::deviceStart() {
    program.pc = &pc;
    for (int i = 0; i < 4; ++i) xwa[i] = xbc[i] = xde[i] = xhl[i] = dmas[i] = dmad[i] = dmac[i] = dmam[i] = 0;
    xix = xiy = xiz = xsp = reserved = pc = 0;
    register_core_items();
}

void TLCS900H::deviceReset() {
    pc = static_cast<uint32_t>(RDMEM(0xFFFF00)) | static_cast<uint32_t>(RDMEM(0xFFFF01)) << 8 |
         static_cast<uint32_t>(RDMEM(0xFFFF02)) << 16;
    sr = 0xF800;
    regbank = 0;
    bank_changed();
    xsp = 0x100;
    halted = 0;
    irq_check_pending = 0;
    irq_check_defer = 0;
    prefetch_refill = 1;
}

}  // namespace vantile::tlcs900
