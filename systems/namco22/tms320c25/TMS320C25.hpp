#pragma once
// Texas Instruments TMS320C25: the System 22 board's two geometry DSPs. Program, data and
// I/O spaces are tables of 256-word pages with host pointers; only unmapped pages call
// out. Everything is counted in input clocks (4 per machine cycle); the loop runs on a
// signed budget and leaves the last instruction's overshoot as a negative remainder.

#include "systems/namco22/Namco22Device.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantile::namco22 {

// One 64K-word space: 256 pages, each a host pointer (none = unmapped) and a writable flag.
struct TMS320Space {
    using ReadFn = uint16_t (*)(void* context, int space, uint16_t address);
    using WriteFn = void (*)(void* context, int space, uint16_t address, uint16_t word);

    std::array<uint16_t*, 256> page{};
    std::array<bool, 256> writable{};
    void* context = nullptr;
    int number = 0;
    ReadFn read = nullptr;
    WriteFn write = nullptr;

    uint16_t rd(uint16_t a) const {
        const uint16_t* p = page[a >> 8];
        if (p) return p[a & 0xFF];
        return read ? read(context, number, a) : 0;
    }
    void wr(uint16_t a, uint16_t v) {
        uint16_t* p = page[a >> 8];
        if (p) {
            if (writable[a >> 8]) p[a & 0xFF] = v;
        } else if (write) {
            write(context, number, a, v);
        }
    }
    void map(unsigned pg, uint16_t* host, bool canWrite) {
        page[pg] = host;
        writable[pg] = host && canWrite;
    }
};

class TMS320C2x : public Namco22Processor {
public:
    // Status bits.
    static constexpr uint16_t ST0_OV = 0x1000, ST0_OVM = 0x0800, ST0_ONE = 0x0400, ST0_INTM = 0x0200;
    static constexpr uint16_t ST1_CNF = 0x1000, ST1_TC = 0x0800, ST1_SXM = 0x0400, ST1_C = 0x0200, ST1_HM = 0x0040,
                              ST1_FSM = 0x0020, ST1_XF = 0x0010, ST1_FO = 0x0008, ST1_TXM = 0x0004;
    // Size of the processor's own saved items (the board appends B0, B1 and B2).
    static constexpr size_t kCoreRecordSize = 91;

    explicit TMS320C2x(uint32_t clock);
    ~TMS320C2x() override = default;

    void deviceStart() override;
    void deviceReset() override;
    void execute_run() override;
    void execute_set_input(int line, int state) override;
    int execute_min_cycles() const override { return 4; }
    int execute_max_cycles() const override { return 20; }

    virtual void cnfd();
    virtual void cnfp();
    virtual void conf() {}

    // Re-derives the B0 mapping (and the internal ROM mapping) after a state load.
    void post_load();
    // The board's items after the processor's own: B0, B1, B2.
    void save_extra();

    // The saved record: the raw bytes of the saved items in order.
    std::vector<uint8_t> save_record() const;
    // Empty when the record may be restored, else why not. Nothing is changed.
    std::string check_record(std::span<const uint8_t> record) const;
    // Checks, copies and runs post_load; a refused record changes nothing.
    bool restore_record(std::span<const uint8_t> record, std::string* error = nullptr);

    // Runs with the given budget and returns the remainder (the board's usual call).
    int32_t run(int32_t budget) {
        icount = budget;
        execute_run();
        return icount;
    }

    // Registers.
    uint16_t prev_pc = 0, PC = 0, PFC = 0, ST0 = 0, ST1 = 0;
    uint8_t IFR = 0, RPTC = 0;
    uint32_t ACC = 0, ALU = 0, P = 0;
    uint16_t T = 0;
    uint16_t AR[8] = {};
    uint16_t stack[8] = {};
    uint16_t DRR = 0, DXR = 0, TIM = 0, PRD = 0, IMR = 0, GREG = 0;
    uint8_t timer_remainder = 0, idle = 0, hold = 0;
    uint32_t external_access = 0, block_address_state = 0, acc_before = 0, operand_address = 0;
    uint8_t waiting_for_frame = 0;
    uint8_t mp_mc_mode = 1;

    uint16_t opcode = 0;
    int32_t cycles = 0;  // the current step
    int32_t icount = 0;  // the budget
    uint16_t fixed_st1 = 0x0180;
    const uint16_t* internal_rom = nullptr;  // 4096 words

    uint16_t B0[256] = {}, B1[256] = {}, B2[32] = {};

    TMS320Space program, data, io;

    std::function<uint16_t()> bio_in, hold_in, dr_in;
    std::function<void(int)> holda_out, xf_out;
    std::function<void(uint16_t)> dx_out;

    // Field access.
    unsigned arp() const { return ST0 >> 13; }
    unsigned dp() const { return ST0 & 0x1FF; }
    unsigned pm() const { return ST1 & 3; }
    bool sxm() const { return ST1 & ST1_SXM; }
    bool carry() const { return ST1 & ST1_C; }
    void set_st1_bit(uint16_t bit, bool on) { ST1 = static_cast<uint16_t>((on ? ST1 | bit : ST1 & ~bit) | fixed_st1); }
    void set_st0_bit(uint16_t bit, bool on) { ST0 = static_cast<uint16_t>((on ? ST0 | bit : ST0 & ~bit) | ST0_ONE); }
    void set_arp(unsigned n) { ST0 = static_cast<uint16_t>((ST0 & 0x1FFF) | (n << 13) | ST0_ONE); }
    void set_arb(unsigned n) { ST1 = static_cast<uint16_t>((ST1 & 0x1FFF) | (n << 13) | fixed_st1); }

    // Operand access.
    uint16_t data_read(uint16_t a);
    void data_write(uint16_t a, uint16_t w) {
        if (a >= 0x80)
            data.wr(a, w);
        else
            register_write(a, w);
    }
    // Data page 0 below 0x80: the memory-mapped registers and B2.
    void register_write(uint16_t a, uint16_t w);
    void getdata(int shift, bool sign_extend, bool arp_step = true);
    void putdata(uint16_t w);
    void putdata_sst(uint16_t w);
    void modify_ar_arp(bool arp_step = true);
    uint16_t fetch_long() { return program.rd(PC++); }

    void push(uint16_t v);
    uint16_t pop();

    int process_IRQs();
    void timer_advance(int n);

    uint32_t shifted_p() const;
    void rule_add(uint32_t x);
    void rule_sub(uint32_t x);
    void set_ov();
    void apply_cnf();
    // A repeated MAC over a plain indirect operand in one loop; false when the form needs
    // the general path (direct, next-ARP change, AR0 or bit-reversed steps).
    bool mac_repeat(unsigned count);

    using Handler = void (TMS320C2x::*)();
    struct OpEntry {
        uint8_t cycles;
        Handler fn;
    };
    // Adds the cycles of the instruction in `opcode` and runs it.
    void dispatch();

    // The instruction handlers (one member each; see TMS320C25Ops.cpp).
#define TMS_OP(name) void op_##name();
#include "systems/namco22/tms320c25/TMS320C25OpList.inc"
#undef TMS_OP

protected:
    void register_items();
    void map_rom();
};

class TMS320C25 : public TMS320C2x {
public:
    explicit TMS320C25(uint32_t clock) : TMS320C2x(clock) {}
    ~TMS320C25() override = default;
    void deviceStart() override;
};

// --- Operand access, inline for the instruction handlers ---

inline uint16_t TMS320C2x::data_read(uint16_t a) {
    if (a >= 0x80) return data.rd(a);
    switch (a) {
        case 0: return DRR;
        case 1: return DXR;
        case 2: return TIM;
        case 3: return PRD;
        case 4: return IMR;
        case 5: return GREG;
        default: return a >= 0x60 ? B2[a - 0x60] : 0;
    }
}

// Bit-reversed addition: carries run from bit 15 down toward bit 0.
inline uint16_t tms_reverse16(uint16_t v) {
    v = static_cast<uint16_t>(((v & 0x5555) << 1) | ((v >> 1) & 0x5555));
    v = static_cast<uint16_t>(((v & 0x3333) << 2) | ((v >> 2) & 0x3333));
    v = static_cast<uint16_t>(((v & 0x0F0F) << 4) | ((v >> 4) & 0x0F0F));
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

inline uint16_t tms_reverse_carry_add(uint16_t a, uint16_t b) {
    return tms_reverse16(static_cast<uint16_t>(tms_reverse16(a) + tms_reverse16(b)));
}

[[gnu::always_inline]] inline void TMS320C2x::modify_ar_arp(bool arp_step) {
    uint16_t& ar = AR[arp()];
    switch ((opcode >> 4) & 7) {
        case 1: --ar; break;
        case 2: ++ar; break;
        case 4: ar = tms_reverse_carry_add(ar, static_cast<uint16_t>(-AR[0])); break;
        case 5: ar = static_cast<uint16_t>(ar - AR[0]); break;
        case 6: ar = static_cast<uint16_t>(ar + AR[0]); break;
        case 7: ar = tms_reverse_carry_add(ar, AR[0]); break;
        default: break;
    }
    if (arp_step && (opcode & 0x08)) {
        set_arb(arp());
        set_arp(opcode & 7);
    }
}

[[gnu::always_inline]] inline void TMS320C2x::getdata(int shift, bool sign_extend, bool arp_step) {
    const bool indirect = opcode & 0x80;
    const uint16_t a = indirect ? AR[arp()] : static_cast<uint16_t>((dp() << 7) | (opcode & 0x7F));
    operand_address = a;
    external_access = a > 0x07FF;
    const uint16_t w = data_read(a);
    ALU = sign_extend ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))) : w;
    ALU <<= shift;
    if (indirect) modify_ar_arp(arp_step);
}

[[gnu::always_inline]] inline void TMS320C2x::putdata(uint16_t w) {
    external_access = operand_address > 0x07FF;
    const bool indirect = opcode & 0x80;
    const uint16_t a = indirect ? AR[arp()] : static_cast<uint16_t>((dp() << 7) | (opcode & 0x7F));
    data_write(a, w);
    if (indirect) modify_ar_arp();
}

// TIM counts machine cycles; timer_remainder holds the input clocks toward the next one.
inline void TMS320C2x::timer_advance(int n) {
    // Usual case: the step ends before the counter runs out (the loop below does the same).
    {
        const int total = timer_remainder + n;
        const int ticks = total >> 2;
        if (n >= 0 && ticks <= TIM) {
            icount -= n;
            TIM = static_cast<uint16_t>(TIM - ticks);
            timer_remainder = static_cast<uint8_t>(total & 3);
            return;
        }
    }
    for (;;) {
        const int pre = 4 - timer_remainder;
        if (n < pre) {
            timer_remainder = static_cast<uint8_t>(timer_remainder + n);
            icount -= n;
            return;
        }
        const int ticks = 1 + (n - pre) / 4;
        if (ticks <= TIM) {
            icount -= n;
            TIM = static_cast<uint16_t>(TIM - ticks);
            timer_remainder = static_cast<uint8_t>((n - pre) % 4);
            return;
        }
        icount -= pre + 4 * TIM;
        timer_remainder = 0;
        TIM = PRD;
        IFR |= 0x08;
        n = process_IRQs();
    }
}

// Dispatch tables: the main table by high byte, the CE table by low byte, the Dx table by bits 2-0.
const std::array<TMS320C2x::OpEntry, 256>& tms320c25_main_table();
const std::array<TMS320C2x::OpEntry, 256>& tms320c25_ce_table();
const std::array<TMS320C2x::OpEntry, 8>& tms320c25_dx_table();

}  // namespace vantile::namco22
