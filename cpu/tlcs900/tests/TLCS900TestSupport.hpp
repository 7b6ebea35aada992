/*
 * Builds small machine-code programs byte by byte, runs them on the emulated processor and exposes
 * registers and memory for checking. An Asm collects bytes for a fixed origin, and its methods
 * return the same object so that instructions can be chained. Machine::boot copies those bytes
 * into memory, sets the reset vector to the origin and resets the processor; step then drives it.
 * The processor reaches memory through static callbacks that get the Machine as their context
 * pointer, so instruction fetches, data accesses and the test's own checks share one array.
 */
#pragma once
// A flat 16 MiB test memory behind the vt_tlcs900_ functions, and a small encoder for
// the instruction forms the tests use (register, prefixed memory, immediate, control).
#include "cpu/tlcs900/tlcs900.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vantile::tlcs900::testing {

// The values of the register enums are the three-bit codes added to opcode bytes, so their order
// must not change. Their separate types also choose the operand size: ld(A, 5) emits 21 05, while
// ld(WA, 5) emits 30 05 00.
enum R8 : uint8_t { W, A, B, C, D, E, H, L };
enum R16 : uint8_t { WA, BC, DE, HL, IX, IY, IZ, SP };
enum R32 : uint8_t { XWA, XBC, XDE, XHL, XIX, XIY, XIZ, XSP };
enum Alu : uint8_t { ADD, ADC, SUB, SBC, AND, XOR, OR, CP };
enum Shift : uint8_t { RLC, RRC, RL, RR, SLA, SRA, SLL, SRL };
// Condition codes.
enum Cc : uint8_t { F_ = 0, LT = 1, LE = 2, ULE = 3, OV = 4, MI = 5, Z = 6, CY = 7, T = 8, GE = 9, GT = 10,
                    // Each condition and its opposite differ by 8, such as Z = 6 and NZ = 14.
                    UGT = 11, NOV = 12, PL = 13, NZ = 14, NC = 15 };

// There are no labels. A backward target is a here() value saved earlier, and a forward one is an
// address the caller has worked out.
struct Asm {
    uint32_t org;
    std::vector<uint8_t> bytes;
    explicit Asm(uint32_t origin) : org(origin) {}
    uint32_t here() const { return org + static_cast<uint32_t>(bytes.size()); }
    Asm& db(std::initializer_list<uint8_t> b) {
        for (uint8_t v : b) bytes.push_back(v);
        return *this;
    }
    // Multi-byte values go out low byte first, and higher bits are dropped, which lets jrl pass a
    // negative displacement.
    Asm& w16(uint32_t v) { return db({uint8_t(v), uint8_t(v >> 8)}); }
    Asm& w24(uint32_t v) { return db({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}); }
    Asm& w32(uint32_t v) { return db({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

    // Loads.
    Asm& ld(R8 r, uint8_t n) { return db({uint8_t(0x20 + r), n}); }
    Asm& ld(R16 r, uint16_t n) { return db({uint8_t(0x30 + r)}).w16(n); }
    Asm& ld(R32 r, uint32_t n) { return db({uint8_t(0x40 + r)}).w32(n); }
    // The first byte carries the source and the second the destination: ldrr(A, B) emits CA 89.
    Asm& ldrr(R8 dst, R8 src) { return db({uint8_t(0xC8 + src), uint8_t(0x88 + dst)}); }
    Asm& ldrr(R32 dst, R32 src) { return db({uint8_t(0xE8 + src), uint8_t(0x88 + dst)}); }
    Asm& ldAbs(R8 r, uint16_t a) { return db({0xC1}).w16(a).db({uint8_t(0x20 + r)}); }   // LD r,(a16)
    Asm& ldAbs(R16 r, uint16_t a) { return db({0xD1}).w16(a).db({uint8_t(0x20 + r)}); }
    // Stores use the prefix F1 for every size and give the size in the second opcode byte (40, 50
    // or 60), whereas the loads above give it in the prefix (C1 or D1).
    Asm& stAbs(uint16_t a, R8 r) { return db({0xF1}).w16(a).db({uint8_t(0x40 + r)}); }   // LD (a16),r
    Asm& stAbs(uint16_t a, R16 r) { return db({0xF1}).w16(a).db({uint8_t(0x50 + r)}); }
    Asm& stAbs(uint16_t a, R32 r) { return db({0xF1}).w16(a).db({uint8_t(0x60 + r)}); }
    Asm& ldByte8(uint8_t a, uint8_t n) { return db({0x08, a, n}); }                       // LD<B> (a8),n
    Asm& ldWord24(uint32_t a, uint16_t n) { return db({0xF2}).w24(a).db({0x02}).w16(n); }  // LD<W> (a24),nn
    Asm& ldc(uint8_t creg, R32 r) { return db({uint8_t(0xE8 + r), 0x2E, creg}); }
    Asm& ldc(uint8_t creg, R16 r) { return db({uint8_t(0xD8 + r), 0x2E, creg}); }
    Asm& ldc(uint8_t creg, R8 r) { return db({uint8_t(0xC8 + r), 0x2E, creg}); }
    // Arithmetic.
    Asm& alu(Alu k, R8 dst, R8 src) { return db({uint8_t(0xC8 + src), uint8_t(0x80 + 0x10 * k + dst)}); }
    Asm& alu(Alu k, R16 dst, R16 src) { return db({uint8_t(0xD8 + src), uint8_t(0x80 + 0x10 * k + dst)}); }
    Asm& alu(Alu k, R32 dst, R32 src) { return db({uint8_t(0xE8 + src), uint8_t(0x80 + 0x10 * k + dst)}); }
    Asm& alui(Alu k, R8 r, uint8_t n) { return db({uint8_t(0xC8 + r), uint8_t(0xC8 + k), n}); }
    Asm& alui(Alu k, R16 r, uint16_t n) { return db({uint8_t(0xD8 + r), uint8_t(0xC8 + k)}).w16(n); }
    Asm& alui(Alu k, R32 r, uint32_t n) { return db({uint8_t(0xE8 + r), uint8_t(0xC8 + k)}).w32(n); }
    // The upper half of the row makes memory the destination: aluAbsR(ADD, 0x4000, A) emits C1 00
    // 40 89.
    Asm& aluAbsR(Alu k, uint16_t a, R8 r) { return db({0xC1}).w16(a).db({uint8_t(0x88 + 0x10 * k + r)}); }  // op (a),r
    Asm& shift(Shift k, R8 r, uint8_t n) { return db({uint8_t(0xC8 + r), uint8_t(0xE8 + k), n}); }
    Asm& shift(Shift k, R32 r, uint8_t n) { return db({uint8_t(0xE8 + r), uint8_t(0xE8 + k), n}); }
    Asm& mul(R16 rr, R8 r) { return db({uint8_t(0xC8 + r), uint8_t(0x40 + 2 * rr)}); }   // MUL RR,r
    Asm& div(R16 rr, R8 r) { return db({uint8_t(0xC8 + r), uint8_t(0x50 + 2 * rr)}); }   // DIV RR,r
    // The count field has three bits and a count of 8 is encoded as 0, so inc(A, 8) emits C9 60.
    Asm& inc(R8 r, uint8_t n) { return db({uint8_t(0xC8 + r), uint8_t(0x60 + (n & 7))}); }
    Asm& dec(R8 r, uint8_t n) { return db({uint8_t(0xC8 + r), uint8_t(0x68 + (n & 7))}); }
    // Block moves with the prefix register pair (XDE+) <- (XHL+).
    Asm& ldir() { return db({0x83, 0x11}); }
    Asm& ldirw() { return db({0x93, 0x11}); }
    Asm& cpir() { return db({0x83, 0x15}); }
    // Control.
    Asm& nop() { return db({0x00}); }
    Asm& halt() { return db({0x05}); }
    Asm& ei(uint8_t level) { return db({0x06, level}); }
    Asm& reti() { return db({0x07}); }
    Asm& ret() { return db({0x0E}); }
    Asm& ldf(uint8_t n) { return db({0x17, n}); }
    Asm& incf() { return db({0x0C}); }
    Asm& decf() { return db({0x0D}); }
    Asm& push(R32 r) { return db({uint8_t(0x38 + r)}); }
    Asm& pop(R32 r) { return db({uint8_t(0x58 + r)}); }
    Asm& jp(uint32_t a) { return db({0x1B}).w24(a); }
    Asm& call(uint32_t a) { return db({0x1D}).w24(a); }
    Asm& callcc(Cc cc, uint32_t a) { return db({0xF2}).w24(a).db({uint8_t(0xE0 + cc)}); }
    Asm& retcc(Cc cc) { return db({0xB0, uint8_t(0xF0 + cc)}); }
    Asm& jr(Cc cc, uint32_t target) {
        // The displacement counts from the end of this two-byte instruction, and here() is read
        // before any byte is added. At 0x1000 a jump to itself gives -2, emitted as FE. The target
        // must lie within -128 to 127 of the next instruction, as only the low byte is kept.
        const int32_t d = static_cast<int32_t>(target) - static_cast<int32_t>(here() + 2);
        return db({uint8_t(0x60 + cc), uint8_t(d)});
    }
    Asm& jrl(Cc cc, uint32_t target) {
        // This form is three bytes long, so a jump to itself gives -3, emitted as FD FF.
        const int32_t d = static_cast<int32_t>(target) - static_cast<int32_t>(here() + 3);
        return db({uint8_t(0x70 + cc)}).w16(static_cast<uint32_t>(d));
    }
    Asm& djnz(R8 r, uint32_t target) {
        // The prefix byte makes this three bytes long, hence + 3 even though the displacement is a
        // single byte.
        const int32_t d = static_cast<int32_t>(target) - static_cast<int32_t>(here() + 3);
        return db({uint8_t(0xC8 + r), 0x1C, uint8_t(d)});
    }
    Asm& swi(uint8_t n) { return db({uint8_t(0xF8 + (n & 7))}); }
    Asm& trap(uint8_t call) { return db({0x1F, call}); }
};

// The processor on a flat memory, reset from a vector at 0xFFFF00.
struct Machine {
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
    vt_tlcs900* cpu;
    std::vector<uint8_t> portA;
    std::vector<uint8_t> traps;

    Machine() {
        // The processor keeps this object's address as its callback context, so a Machine must
        // stay where it was built; copying is deleted below.
        cpu = vt_tlcs900_create(this, &Machine::read, &Machine::write);
        vt_tlcs900_set_port_write(cpu, [](void* c, int32_t port, uint8_t v) {
            // Only writes to port 7 are recorded, in order; those to other ports are dropped.
            if (port == 7) static_cast<Machine*>(c)->portA.push_back(v);
        });
    }
    ~Machine() { vt_tlcs900_destroy(cpu); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Addresses wrap at 24 bits, so 0x1000010 reads the byte at 0x10.
    static uint8_t read(void* c, uint32_t a) { return static_cast<Machine*>(c)->mem[a & 0xFFFFFF]; }
    static void write(void* c, uint32_t a, uint8_t v) {
        auto* m = static_cast<Machine*>(c);
        m->mem[a & 0xFFFFFF] = v;
        // The hook runs after the store, so it sees the new byte in mem, and it gets the wrapped
        // address. It may change mem directly without being called again.
        if (m->onWrite) m->onWrite(*m, a & 0xFFFFFF);
    }
    // Called after each write through the callback, as a machine's own chips would be.
    void (*onWrite)(Machine& m, uint32_t address) = nullptr;

    void load(const Asm& a) {
        // Copies straight into mem, so onWrite does not run for program bytes.
        for (size_t i = 0; i < a.bytes.size(); ++i) mem[(a.org + i) & 0xFFFFFF] = a.bytes[i];
    }
    void vector(uint32_t slot, uint32_t target) {  // the long at 0xFFFF00 + slot
        // Stored low byte first: target 0x1000 becomes 00 10 00 00. The slot must not exceed 0xFC,
        // since this index is not wrapped.
        for (int i = 0; i < 4; ++i) mem[0xFFFF00 + slot + i] = static_cast<uint8_t>(target >> (8 * i));
    }
    // Loads the program, points the reset vector at it and resets.
    void boot(const Asm& a) {
        load(a);
        // Set after the load, so the vector wins if the program also covers 0xFFFF00.
        vector(0, a.org);
        vt_tlcs900_reset(cpu);
    }
    int32_t step() { return vt_tlcs900_run(cpu, 1); }
    uint32_t reg(int32_t i) const { return vt_tlcs900_reg(cpu, i); }
    void setReg(int32_t i, uint32_t v) { vt_tlcs900_set_reg(cpu, i, v); }
    // These indices belong to the processor's register interface, not to R32: XWA is 16 here but 0
    // in an opcode.
    uint32_t xwa() const { return reg(16); }
    uint32_t xbc() const { return reg(17); }
    uint32_t xde() const { return reg(18); }
    uint32_t xhl() const { return reg(19); }
    uint8_t f() const { return static_cast<uint8_t>(reg(1)); }
    // Reads mem directly, low byte first and without wrapping, so the address must be at most
    // 0xFFFFFE, or 0xFFFFFC for dword.
    uint16_t word(uint32_t a) const { return static_cast<uint16_t>(mem[a] | mem[a + 1] << 8); }
    uint32_t dword(uint32_t a) const { return word(a) | static_cast<uint32_t>(word(a + 2)) << 16; }
};

}  // namespace vantile::tlcs900::testing
