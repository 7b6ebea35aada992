/*
 * Supplies the per-opcode tables the instruction loop works from, and the decimal arithmetic and
 * text formatting that need no bus callback. The two decimal routines take the carry from the
 * record's P, replace its C, Z, V and N, and return the result, which the caller must store in A.
 * The disassembler reads just its input bytes and the opcode table, so it can't disturb a running
 * processor.
 */
#include "systems/apple2/a2e/a2e_cpu.hpp"

#include <cstdio>

namespace vantile::apple2 {

const a2e_cpu_op_t a2e_cpu_op[256] = {
#include "a2e_cpu_table.inc"
};

// Whole-instruction cycles, opcode fetch included; page and branch extras come on top.
const uint8_t a2e_cpu_cycle_table[256] = {
    7, 5, 2, 1, 4, 3, 4, 4, 3, 2, 2, 1, 5, 4, 5, 4,  // 0x
    2, 5, 5, 1, 4, 3, 4, 4, 2, 4, 2, 1, 5, 4, 5, 4,  // 1x
    6, 5, 2, 1, 3, 3, 4, 4, 4, 2, 2, 1, 4, 4, 5, 4,  // 2x
    2, 5, 5, 1, 3, 3, 4, 4, 2, 4, 2, 1, 4, 4, 5, 4,  // 3x
    5, 5, 2, 1, 2, 3, 4, 4, 3, 2, 2, 1, 4, 4, 5, 4,  // 4x
    2, 5, 5, 1, 2, 3, 4, 4, 2, 4, 3, 1, 3, 4, 5, 4,  // 5x
    6, 5, 2, 1, 3, 3, 4, 4, 4, 2, 2, 1, 6, 4, 5, 4,  // 6x
    2, 5, 5, 1, 3, 3, 4, 4, 2, 4, 4, 1, 6, 4, 5, 4,  // 7x
    3, 5, 2, 1, 3, 3, 3, 4, 2, 2, 2, 1, 4, 4, 4, 4,  // 8x
    2, 5, 5, 1, 3, 3, 3, 4, 2, 4, 2, 1, 4, 4, 4, 4,  // 9x
    2, 5, 2, 1, 3, 3, 3, 4, 2, 2, 2, 1, 4, 4, 4, 4,  // Ax
    2, 5, 5, 1, 3, 3, 3, 4, 2, 4, 2, 1, 4, 4, 4, 4,  // Bx
    2, 5, 2, 1, 3, 3, 5, 4, 2, 2, 2, 1, 4, 4, 6, 4,  // Cx
    2, 5, 5, 1, 2, 3, 5, 4, 2, 4, 3, 2, 3, 4, 6, 4,  // Dx
    2, 5, 2, 1, 3, 3, 5, 4, 2, 2, 2, 1, 4, 4, 6, 4,  // Ex
    2, 5, 5, 1, 2, 3, 5, 4, 2, 4, 4, 1, 3, 4, 6, 4,  // Fx
};

// Adds digit by digit. With A $58, m $46 and C set, the low digits give 15, adjusted to 21: digit
// 5 and a carry. The high digits then give 10, adjusted to 16, so the result is $05 with C set (58
// + 46 + 1 = 105).
uint8_t a2e_cpu_adc(a2e_cpu_t* cpu, uint8_t m) {
    const uint8_t a = cpu->a;
    int lo = (a & 0x0F) + (m & 0x0F) + (cpu->p & A2E_C);
    if (lo > 9) lo += 6;
    int hi = (a >> 4) + (m >> 4) + (lo > 15 ? 1 : 0);
    // V has to be worked out before the high digit is adjusted: in the example above hi is 10 here
    // (bit 7 set) but 16 afterwards (bit 7 clear).
    const bool v = ((a ^ m) & 0x80) == 0 && ((a ^ (hi << 4)) & 0x80) != 0;
    if (hi > 9) hi += 6;
    const uint8_t r = uint8_t((lo & 0x0F) | (hi << 4));
    uint8_t p = uint8_t(cpu->p & ~(A2E_C | A2E_Z | A2E_V | A2E_N));
    if (hi > 15) p |= A2E_C;
    if (v) p |= A2E_V;
    if (r == 0) p |= A2E_Z;
    p |= r & 0x80;
    cpu->p = p;
    return r;
}

// N and Z come from the decimal result, as on the 65C02 (not from the binary sum).
uint8_t a2e_cpu_sbc(a2e_cpu_t* cpu, uint8_t m) { return a2e_cpu_adc(cpu, uint8_t(0x99 - m)); }

int a2e_cpu_disasm_one(const uint8_t* b, uint16_t address, char* out, size_t size, unsigned flags) {
    const uint8_t op = b[0];
    const uint32_t desc = a2e_cpu_op[op].desc;
    int mode = (desc >> 8) & 15;
    int len = (desc >> 12) & 3;
    if (len == 0) len = 1;
    // JSR fetches its own operand in operate, so the absolute form is chosen here by opcode.
    if (op == 0x20) mode = 5;
    size_t used = 0;
    auto put = [&](const char* fmt, auto... args) {
        // snprintf returns the untruncated length, so used may pass size; later pieces are then
        // dropped.
        if (used >= size) return;
        int n = std::snprintf(out + used, size - used, fmt, args...);
        if (n > 0) used += size_t(n);
    };
    if (size) out[0] = 0;
    if (flags & 1) put("%04X: ", address);
    if (flags & 2) {
        char hex[10] = {0};
        for (int i = 0; i < len; ++i) std::snprintf(hex + i * 3, sizeof hex - size_t(i) * 3, "%02X ", b[i]);
        put("%-9s ", hex);
    }
    put("%.4s ", a2e_cpu_op[op].name[0] ? a2e_cpu_op[op].name : " ");
    const bool bitBranch = (op & 0x0F) == 0x0F;
    switch (mode) {
    case 1: put("#$%02X", b[1]); break;
    case 3: put("$%02X,X", b[1]); break;
    case 4: put("$%02X,Y", b[1]); break;
    case 5: put("$%02X%02X", b[2], b[1]); break;
    case 6: put("$%02X%02X,X", b[2], b[1]); break;
    case 7: put("$%02X%02X,Y", b[2], b[1]); break;
    case 8: put("($%02X,X)", b[1]); break;
    case 9: put("($%02X%02X,X)", b[2], b[1]); break;
    case 10: put("($%02X),Y", b[1]); break;
    case 11: put("($%02X%02X)", b[2], b[1]); break;
    case 12: put("($%02X)", b[1]); break;
    case 2:
    case 13:
        // Offsets count from the next instruction: at $1000 an offset byte of $FB gives $1000 + 3
        // - 5 = $0FFE.
        if (bitBranch) put("%d,$%04X", (op >> 4) & 7, unsigned(uint16_t(address + 3 + int8_t(b[2]))));
        else if (mode == 13) put("$%04X", unsigned(uint16_t(address + 2 + int8_t(b[1]))));
        else put("$%02X", b[1]);
        break;
    default: break;
    }
    return len;
}

}  // namespace vantile::apple2
