#pragma once
// TLCS-900/H core (as inside the TMP95C061) on a minimal device framework of its own.
// The machine side never sees these classes: it goes through tlcs900.h.
//
// Registers are plain 32-bit fields; the operand slots point at their bytes and every
// access through a slot goes through memcpy, so byte and word views of a long register
// never alias through a wrong type.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantile::tlcs900 {

static_assert(std::endian::native == std::endian::little, "the register file is addressed as little-endian bytes");

// Framework: a device keeps an ordered list of (address, size) state items.
struct saved_item {
    void* address;
    size_t size;
};

class device_t {
public:
    virtual ~device_t() = default;
    std::vector<saved_item> save_items;
    template <class T>
    void save_item(T& field) {
        save_items.push_back({&field, sizeof(T)});
    }
};

// The program space: callbacks for 0x80-0xFFFFFF; the on-chip window is answered by
// the device itself.
// A machine may also give tables of its plain memory (4,096 pages of 4 KiB): the queue's
// refills and a repeated block move read and write a page there directly, as the
// callbacks would have done it.
struct address_space {
    void* context = nullptr;
    uint8_t (*read)(void* context, uint32_t address) = nullptr;
    void (*write)(void* context, uint32_t address, uint8_t value) = nullptr;
    const uint32_t* pc = nullptr;
    uint8_t* const* read_pages = nullptr;
    uint8_t* const* write_pages = nullptr;
};

class CPUDevice : public device_t {
public:
    address_space program;
    uint32_t clock = 0;
};

enum operand_kind : uint8_t {
    none, reg_a, reg8_op, reg16_op, reg32_op, reg16_pair, cond, creg8, creg16, creg32, disp8, disp16,
    flags, imm3, imm8, imm16, imm24, imm32, mem, mem8, mem16, prefix_reg, status_reg
};

class TLCS900;
// One table entry: operand preparation, handler and cycles compiled into one function.
using exec_fn = void (*)(TLCS900&);

// Extra states of one core variant; TLCS900H fills in its own.
struct tlcs900_timing {
    int32_t gpr, mem_index, mem_absolute_8, mem_absolute_16, mem_absolute_24, mem_gpr_indirect, mem_gpr_index,
        mem_gpr_reg_index, mem_indirect_prepost, ldxx_repeat, jp_true, call_true, djnz_true;
    int32_t shift_mul, shift_shr;  // shift cost = (count * mul) >> shr
};

enum : uint8_t { FLAG_S = 0x80, FLAG_Z = 0x40, FLAG_H = 0x10, FLAG_V = 0x04, FLAG_N = 0x02, FLAG_C = 0x01 };

class TLCS900 : public CPUDevice {
public:
    // Register file (save order).
    uint32_t xwa[4]{}, xbc[4]{}, xde[4]{}, xhl[4]{};
    uint32_t xix = 0, xiy = 0, xiz = 0, xsp = 0;
    uint32_t reserved = 0;
    uint32_t pc = 0, sr = 0, f2 = 0;
    uint32_t dmas[4]{}, dmad[4]{}, dmac[4]{}, dmam[4]{};
    uint32_t timer_prescaler = 0;
    uint8_t timer_count[6]{};
    int32_t timer_ticks[8]{};
    int32_t input_level[16]{};
    uint32_t irq_check_pending = 0;
    int32_t ad_cycles_left = 0;
    uint32_t nmi_pending = 0;
    uint8_t prefetch_refill = 0;
    uint8_t irq_check_defer = 0;
    uint8_t prefetch_pos = 0;
    uint8_t prefetch_queue[4]{};
    uint32_t halted = 0;
    uint32_t regbank = 0;

    // Not saved.
    uint32_t dummy_reg = 0;
    uint8_t opcode = 0;
    uint32_t ea1 = 0, ea2 = 0, imm1 = 0, imm2 = 0;
    int32_t cycles = 0;
    int32_t icount = 0;
    uint8_t *op1_reg8 = nullptr, *op2_reg8 = nullptr, *op1_reg16 = nullptr, *op2_reg16 = nullptr,
            *op1_reg32 = nullptr, *op2_reg32 = nullptr;
    void (*trap_hook)(void* context, uint8_t code) = nullptr;
    void* trap_context = nullptr;
    tlcs900_timing timing{};  // a copy of the variant's values: one load per getter
    // Set whenever something may have made the run loop's per-step checks due (an
    // on-chip write, an input line, a register set from outside, EI, RETI, POP SR, HALT):
    // anything that can raise a request, change the interrupt mask or a micro-DMA vector,
    // or start a peripheral. While clear, the loop runs instructions alone. Cleared only
    // by the loop once it has seen nothing pending.
    bool step_checks_due = true;
    // While the run loop runs quiet steps: the cycles of those before the current one, and
    // the count at which it stops (zero outside them). A repeated block move reads them to
    // run its next repeats itself where the loop would have run them as steps.
    int64_t quiet_spent = 0;
    int64_t quiet_span = 0;
    TLCS900();

    // Memory path.
    uint8_t RDMEM(uint32_t address) {
        address &= 0xFFFFFF;
        if (address < 0x80) return onchip_read(address);
        return program.read(program.context, address);
    }
    void write_byte(uint32_t address, uint8_t value) {
        address &= 0xFFFFFF;
        if (address < 0x80) return onchip_write(address, value);
        program.write(program.context, address, value);
    }
    uint16_t RDMEMW(uint32_t a) { return static_cast<uint16_t>(RDMEM(a) | RDMEM(a + 1) << 8); }
    uint32_t read_dword_unaligned(uint32_t a) {
        uint32_t v = RDMEM(a);
        v |= static_cast<uint32_t>(RDMEM(a + 1)) << 8;
        v |= static_cast<uint32_t>(RDMEM(a + 2)) << 16;
        return v | static_cast<uint32_t>(RDMEM(a + 3)) << 24;
    }
    void WRMEM(uint32_t a, uint8_t v) { write_byte(a, v); }
    void WRMEMW(uint32_t a, uint16_t v) {
        write_byte(a, static_cast<uint8_t>(v));
        write_byte(a + 1, static_cast<uint8_t>(v >> 8));
    }
    void WRMEML(uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) write_byte(a + static_cast<uint32_t>(i), static_cast<uint8_t>(v >> (8 * i)));
    }
    virtual uint8_t onchip_read(uint32_t address) = 0;
    virtual void onchip_write(uint32_t address, uint8_t value) = 0;

    // Kept out of line: it follows only jumps, and RDOP is inlined in many places. The
    // refill goes through the callbacks, or from the page tables where the machine gave
    // them (chosen once, so a machine without tables pays nothing for them).
    [[gnu::noinline]] static void refill_queue(TLCS900& c);
    [[gnu::noinline]] static void refill_queue_from_pages(TLCS900& c);
    void (*refill)(TLCS900& c) = &TLCS900::refill_queue;
    // Forced inline: small, and on every step's path; left to itself the compiler
    // makes it a call at its hundreds of sites.
    [[gnu::always_inline]] uint8_t RDOP() {
        uint8_t result;
        if (prefetch_refill) [[unlikely]] {
            refill(*this);
            result = prefetch_queue[0];
        } else {
            // The callback cannot move the queue: position and successor are worked out
            // before it, in registers that survive the call.
            const uint32_t pos = prefetch_pos;
            const uint32_t next = (pos + 1) & 3;
            prefetch_queue[pos] = RDMEM(pc + 3);
            prefetch_pos = static_cast<uint8_t>(next);
            result = prefetch_queue[next];
        }
        ++pc;
        return result;
    }

    // Register codes.
    // Short 3-bit field: XWA XBC XDE XHL of bank `regbank`, then XIX XIY XIZ XSP. The
    // pointers follow the bank (bank_changed after every change of regbank).
    uint8_t* bank_regs[8]{};
    void bank_changed() {
        const unsigned b = regbank & 3;
        bank_regs[0] = bytes(xwa[b]);
        bank_regs[1] = bytes(xbc[b]);
        bank_regs[2] = bytes(xde[b]);
        bank_regs[3] = bytes(xhl[b]);
        bank_regs[4] = bytes(xix);
        bank_regs[5] = bytes(xiy);
        bank_regs[6] = bytes(xiz);
        bank_regs[7] = bytes(xsp);
    }
    uint8_t* long_reg(unsigned r) { return bank_regs[r & 7]; }
    uint8_t* byte_reg(unsigned r) { return long_reg((r & 7) >> 1) + ((r & 1) ? 0 : 1); }  // W A B C D E H L
    uint8_t* get_reg32(uint8_t code) {
        const unsigned sel = (code >> 2) & 3;
        unsigned bank;
        switch (code >> 4) {
        case 0: case 1: case 2: case 3: bank = code >> 4; break;
        case 0xD: bank = (regbank - 1) & 3; break;
        case 0xE: bank = regbank & 3; break;
        case 0xF: return long_reg(4 + sel);
        default: return bytes(dummy_reg);
        }
        switch (sel) {  // a switch rather than a local array of the four: no stack frame on the prefix path
        case 0: return bytes(xwa[bank]);
        case 1: return bytes(xbc[bank]);
        case 2: return bytes(xde[bank]);
        default: return bytes(xhl[bank]);
        }
    }
    uint8_t* get_reg8(uint8_t code) { return get_reg32(code) + (code & 3); }
    uint8_t* get_reg16(uint8_t code) { return get_reg32(code) + (code & 2); }

    static uint8_t* bytes(uint32_t& r) { return reinterpret_cast<uint8_t*>(&r); }
    static uint8_t r8(const uint8_t* p) { return *p; }
    static uint16_t r16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    static uint32_t r32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    static void w8(uint8_t* p, uint8_t v) { *p = v; }
    static void w16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
    static void w32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

    uint8_t F() const { return static_cast<uint8_t>(sr); }
    void setF(uint8_t f) { sr = (sr & ~0xFFu) | f; }
    bool condition_true(uint8_t cc) const;
    void parity32(uint32_t value) {
        if (!(std::popcount(value) & 1)) setF(F() | FLAG_V);
    }
    // One-bit-at-a-time shifts and rotates; kind as in the second-byte map (0 RLC ... 7 SRL).
    template <class T>
    T shift(unsigned kind, T value, unsigned count);
    uint16_t rl16(uint16_t v, uint8_t n) { return shift<uint16_t>(2, v, n); }
    uint16_t rlc16(uint16_t v, uint8_t n) { return shift<uint16_t>(0, v, n); }
    uint16_t rr16(uint16_t v, uint8_t n) { return shift<uint16_t>(3, v, n); }
    uint16_t rrc16(uint16_t v, uint8_t n) { return shift<uint16_t>(1, v, n); }
    uint16_t sla16(uint16_t v, uint8_t n) { return shift<uint16_t>(4, v, n); }
    uint16_t sra16(uint16_t v, uint8_t n) { return shift<uint16_t>(5, v, n); }
    uint16_t srl16(uint16_t v, uint8_t n) { return shift<uint16_t>(7, v, n); }
    uint8_t rr8(uint8_t v, uint8_t n) { return shift<uint8_t>(3, v, n); }

    // Cycle getters.
    int32_t tlcs900_gpr_cycles() const { return timing.gpr; }
    int32_t tlcs900_mem_index_cycles() const { return timing.mem_index; }
    int32_t tlcs900_mem_absolute_8_cycles() const { return timing.mem_absolute_8; }
    int32_t tlcs900_mem_absolute_16_cycles() const { return timing.mem_absolute_16; }
    int32_t tlcs900_mem_absolute_24_cycles() const { return timing.mem_absolute_24; }
    int32_t tlcs900_mem_gpr_indirect_cycles() const { return timing.mem_gpr_indirect; }
    int32_t tlcs900_mem_gpr_index_cycles() const { return timing.mem_gpr_index; }
    int32_t tlcs900_mem_gpr_reg_index_cycles() const { return timing.mem_gpr_reg_index; }
    int32_t tlcs900_mem_indirect_prepost_cycles() const { return timing.mem_indirect_prepost; }
    int32_t tlcs900_ldxx_repeat_cycles() const { return timing.ldxx_repeat; }
    int32_t tlcs900_jp_true_cycles() const { return timing.jp_true; }
    int32_t tlcs900_call_true_cycles() const { return timing.call_true; }
    int32_t tlcs900_djnz_true_cycles() const { return timing.djnz_true; }
    int32_t tlcs900_shift_cycles(uint8_t count) const {
        return (static_cast<int32_t>(count) * timing.shift_mul) >> timing.shift_shr;
    }

    // Decoding.
    void execute_one();  // fetch, prepare and run one instruction (no peripherals)
    template <operand_kind op1, operand_kind op2>
    void prepare_operands();
    void push8(uint8_t v) { xsp -= 1; WRMEM(xsp, v); }
    void push16(uint16_t v) { xsp -= 2; WRMEMW(xsp, v); }
    void push32(uint32_t v) { xsp -= 4; WRMEML(xsp, v); }
    void set_sr(uint16_t v) {  // SR loaded as a whole: the bank follows RFP
        sr = v;
        regbank = (v >> 8) & 3;
        bank_changed();
    }
    void jump(uint32_t target) {
        pc = target;
        prefetch_refill = 1;
    }

    // Handlers: prefixes and the instruction set.
#define TLCS900_HANDLER(name) void name();
#include "cpu/tlcs900/TLCS900Handlers.inc"
#undef TLCS900_HANDLER

protected:
    void deviceStart();
    void register_core_items();
};

class TLCS900H : public TLCS900 {
public:
    static const tlcs900_timing timing_h;
    TLCS900H() { timing = timing_h; }
    void deviceReset();
};

// The main table and the fourteen second-byte tables, fixed at compile time.
using exec_table = std::array<exec_fn, 256>;
struct tlcs900_dispatch {
    exec_table main, t80, t88, t90, t98, ta0, tb0, tb8, tc0, tc8, td0, td8, te0, te8, tf0;
};
extern const tlcs900_dispatch dispatch;

// Every main-table entry stores its own opcode, so the dispatch leaves that to it.
inline void TLCS900::execute_one() { dispatch.main[RDOP()](*this); }

}  // namespace vantile::tlcs900
