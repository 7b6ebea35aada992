#pragma once
// Intel 80960KB, the Model 2 main processor: an interpreter with a fixed cost per
// instruction, a four-frame cache of local registers, the call and return frame
// model, interrupts posted into an interrupt table in emulated memory, IAC messages,
// an FPU computed in host doubles, and multi-word loads and stores that a board
// callback can stall half-way and that resume where they stopped. Every access goes
// through space 0; instructions outside the implemented set stop the processor with
// an m2_fatal naming the opcode.
#include "systems/model2/cpu/Model2CPU.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantile::model2 {

class i960_disassembler : public m2_util::disasm_interface {};

class I960CPU : public Model2CPU {
public:
    I960CPU(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock);

    void deviceStart() override;
    void deviceReset() override;
    void execute_run() override;
    void execute_set_input(int line, int state) override;
    uint32_t execute_min_cycles() const override { return 1; }
    uint32_t execute_max_cycles() const override { return 1; }
    std::vector<std::pair<int, const void*>> memory_space_config() const override { return {{0, nullptr}}; }
    void state_string_export(const m2_device_state_entry&, std::string&) const override {}
    m2_util::disasm_interface* create_disassembler() override { return new i960_disassembler; }

    // The cycle counter the run functions set and the instructions count down.
    int32_t cycles_left() const { return m_icount; }
    void set_cycles_left(int32_t n) { m_icount = n; }
    // From inside a callback: the board cannot serve the access yet. The instruction
    // being executed runs again (or its multi-word transfer resumes) at the next run.
    void stall()
    {
        m_stalled = true;
        m_IP = m_PIP;
        m_icount = 0;
    }

    // Registers and controls, for diagnostics and tests.
    uint32_t reg(int n) const { return m_r[n & 31]; }
    void set_reg(int n, uint32_t v) { m_r[n & 31] = v; }
    double fp(int n) const { return m_fp[n & 3]; }
    void set_fp(int n, double v) { m_fp[n & 3] = v; }
    uint32_t ip() const { return m_IP; }
    uint32_t pip() const { return m_PIP; }  // the instruction run last
    uint32_t ac() const { return m_AC; }
    void set_ac(uint32_t v) { m_AC = v; }
    uint32_t process_controls() const { return m_PC; }
    uint32_t icr() const { return m_ICR; }
    int32_t cache_depth() const { return m_depth; }
    bool burst_mode() const { return m_burst_mode; }
    bool immediate_pending() const { return m_irq_pending != 0; }
    // The direct device port (see m2_i960_port); len 0 or a null function: none.
    using port_read_fn = uint32_t (*)(void*, uint32_t);
    using port_write_fn = void (*)(void*, uint32_t, uint32_t);
    void set_port(uint32_t lo, uint64_t len, port_read_fn read, port_write_fn write, void* context)
    {
        m_port_asked = window{lo, read && write ? len : 0, nullptr, true, 0};
        m_port_read = read;
        m_port_write = write;
        m_port_context = context;
        m_window_regions = ~size_t(0);  // placed against the regions at the next sync
        sync_windows();
    }
    // A status port whose reads have no effect and give the same value throughout a run
    // (the board changes it only between runs): a byte load of it that a bit test
    // branches back to spins out the run, so the run counts those iterations at once.
    // len 0: none.
    void set_steady_port(uint32_t lo, uint64_t len) { m_steady = window{lo, len, nullptr, false, 0}; }
    // Memory whose reads have no effect and that only changes between runs (another
    // board's shared RAM): a word load of it, an and and a compare branching back to the
    // load spin out the run on a mailbox, so the run counts those iterations at once.
    // len 0: none.
    void set_steady_words(uint32_t lo, uint64_t len) { m_steady_words = window{lo, len, nullptr, false, 0}; }
    // Runs every instruction through the interpreter, with no decoded records: the
    // reference the tests compare the records with.
    void set_plain(bool on)
    {
        m_plain = on;
        m_decoded.fill(decoded_op{});  // a zero record runs as `other`
    }

protected:
    // A stretch of one direct region where addresses map linearly onto host memory
    // and no earlier region takes precedence: accesses wholly inside skip the walk.
    struct window {
        uint32_t lo = 0;
        uint64_t len = 0;
        uint8_t* host = nullptr;
        bool writable = false;
        uint16_t burst = 0;
        bool has(uint32_t a, uint32_t size) const { return uint64_t(uint32_t(a - lo)) + size <= len; }
    };
    bool fill_window(window& w, uint32_t a);
    // Whether no region holds a; if so the stretch around it without one is kept in m_gap_win.
    bool fill_gap(uint32_t a);
    void sync_windows();

    static uint32_t load_le(const uint8_t* p, uint32_t size)
    {
        uint32_t v = 0;
        std::memcpy(&v, p, size);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v) >> (32 - 8 * size);
        return v;
    }
    static void store_le(uint8_t* p, uint32_t v, uint32_t size)
    {
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v) >> (32 - 8 * size);
        std::memcpy(p, &v, size);
    }

    uint32_t fetch(uint32_t a)
    {
        if (m_fetch_win.has(a, 4)) [[likely]]
            return load_le(m_fetch_win.host + uint32_t(a - m_fetch_win.lo), 4);
        return fetch_slow(a);
    }
    uint32_t fetch_slow(uint32_t a);

    // One access of the given width, data in bits 0-31 and the burst flags in 32-47.
    uint64_t mem_read(uint32_t a, uint32_t size)
    {
        if (m_data_win.has(a, size)) [[likely]]
            return load_le(m_data_win.host + uint32_t(a - m_data_win.lo), size) | uint64_t(m_data_win.burst) << 32;
        return mem_read_slow(a, size);
    }
    uint64_t mem_write(uint32_t a, uint32_t v, uint32_t size)
    {
        if (m_data_win.has(a, size)) [[likely]] {
            if (m_data_win.writable) store_le(m_data_win.host + uint32_t(a - m_data_win.lo), v, size);
            return m_data_win.burst;
        }
        return mem_write_slow(a, v, size);
    }
    // A whole aligned word for a single load or store (no burst flags wanted): ordinary
    // memory through the data window, device ports straight to the board's callbacks.
    uint32_t read_aligned_word(uint32_t a)
    {
        if (m_data_win.has(a, 4)) [[likely]]
            return load_le(m_data_win.host + uint32_t(a - m_data_win.lo), 4);
        if (m_port.has(a, 4)) return m_port_read(m_port_context, a);
        if (m_gap_win.has(a, 4)) return m_data.bus->callback_read32(a);
        return uint32_t(mem_read_slow(a, 4));
    }
    void write_aligned_word(uint32_t a, uint32_t v)
    {
        if (m_data_win.has(a, 4)) [[likely]] {
            if (m_data_win.writable) store_le(m_data_win.host + uint32_t(a - m_data_win.lo), v, 4);
            return;
        }
        if (m_port.has(a, 4)) return m_port_write(m_port_context, a, v);
        if (m_gap_win.has(a, 4)) return m_data.bus->callback_write32(a, v);
        mem_write_slow(a, v, 4);
    }
    uint64_t mem_read_slow(uint32_t a, uint32_t size);
    uint64_t mem_write_slow(uint32_t a, uint32_t v, uint32_t size);
    uint32_t read32(uint32_t a) { return uint32_t(mem_read(a, 4)); }
    void write32(uint32_t a, uint32_t v) { mem_write(a, v, 4); }

    // Data accesses split as the bus does for unaligned addresses.
    uint32_t i960_read_byte(uint32_t a) { return uint32_t(mem_read(a, 1)) & 0xFF; }
    uint32_t i960_read_word_unaligned(uint32_t a);
    uint32_t i960_read_dword_unaligned(uint32_t a) { return uint32_t(i960_read_dword_unaligned_flags(a)); }
    uint64_t i960_read_dword_unaligned_flags(uint32_t a);
    void i960_write_word_unaligned(uint32_t a, uint32_t v);
    void i960_write_dword_unaligned(uint32_t a, uint32_t v) { i960_write_dword_unaligned_flags(a, v); }
    uint64_t i960_write_dword_unaligned_flags(uint32_t a, uint32_t v);

    // Operands of the REG format.
    uint32_t src1(uint32_t op) const { return (op & 0x800) ? (op & 0x1F) : m_r[op & 0x1F]; }
    uint32_t src2(uint32_t op) const { return (op & 0x1000) ? ((op >> 14) & 0x1F) : m_r[(op >> 14) & 0x1F]; }
    static int dst_of(uint32_t op) { return (op >> 19) & 0x1F; }
    void set_ri(uint32_t op, uint32_t v)
    {
        if (op & 0x2000) [[unlikely]]
            literal_fatal("set_ri");
        m_r[dst_of(op)] = v;
    }
    void set_ri2(uint32_t op, uint32_t lo, uint32_t hi);
    void set_ri64(uint32_t op, uint64_t v);
    [[noreturn, gnu::cold]] void literal_fatal(const char* what);
    void set_cc(uint32_t cc) { m_AC = (m_AC & ~7u) | cc; }
    uint32_t cc() const { return m_AC & 7; }

    [[gnu::always_inline]] inline void execute_op(uint32_t op);

    // The common instructions decoded once: a record per instruction address (direct
    // mapped), used while its word is the one being executed, so a changed program word
    // is decoded again. A record depends on the word alone (branches keep their
    // displacement), so two addresses sharing one with the same word share its decoding.
    // Operands are read when the instruction runs and a displacement word is fetched as
    // it runs; `other` is everything else, run by the interpreter above.
    enum class op_kind : uint8_t {
        other, b, bcond, cmpob, cmpib, addo, subo, and_, or_, xor_, shlo, shro, mov,
        ld, ld_disp, st, st_disp, lda, lda_disp, bbit
    };
    // Sixteen bytes, so a record's place is the address shifted. Operands are indexes
    // into m_r, whose entries 32-63 hold the literals 0-31: a literal reads as a register.
    struct decoded_op {
        uint32_t raw = 0;
        uint32_t imm = 0;            // branch displacement, or the address offset of a MEM instruction
        uint32_t unused = 0;
        op_kind kind = op_kind::other;
        uint8_t dst = 0;             // destination register (a branch's condition mask; bbit: 1 for bbs)
        uint8_t src1 = 0, src2 = 0;  // operands; MEM: src2 the base (the literal 0 without one)
    };
    static constexpr uint8_t literal = 32;
    static constexpr size_t decoded_ops = 4096;
    static_assert(sizeof(decoded_op) == 16);
    void decode(decoded_op& d, uint32_t op);
    template <bool traced>
    void run_loop();
    [[gnu::noinline]] int32_t idle_loop(uint32_t disp, uint32_t target, int32_t icount);
    [[gnu::noinline]] void poll_loop(const decoded_op& test);
    [[gnu::noinline]] void word_poll_loop(const decoded_op& test);
    std::array<decoded_op, decoded_ops> m_decoded{};
    bool m_plain = false;
    void execute_burst_stall_op(uint32_t op);
    [[gnu::always_inline]] inline void execute_reg(uint32_t op);
    [[gnu::noinline]] void execute_reg_misc(uint32_t op);
    void execute_mem(uint32_t op);
    void execute_fp(uint32_t op);
    [[noreturn]] void unhandled_minor(uint32_t op);
    // The effective address of a MEM instruction: the short form and the absolute
    // address with its displacement word here, the other modes in get_ea.
    uint32_t ea(uint32_t op)
    {
        if (!(op & 0x1000)) return (op & 0xFFF) + ((op & 0x2000) ? m_r[(op >> 14) & 31] : 0);
        if (((op >> 10) & 0xF) == 12) {
            uint32_t disp = fetch(m_IP);
            m_IP += 4;
            return disp;
        }
        return get_ea(op);
    }
    uint32_t get_ea(uint32_t op);
    void load_multi(uint32_t op, int n);
    void store_multi(uint32_t op, int n);

    void do_call(uint32_t address, int type, uint32_t stack);
    void do_ret();
    void take_interrupt(int vector, int level);
    void check_pending_irqs();
    void check_immediate();
    void send_iac(uint32_t address);
    uint32_t priority() const { return (m_PC >> 16) & 0x1F; }

    // The FPU's operand forms (the FP instructions live in I960FPU.cpp).
    double get_1_rif(uint32_t op) const;
    double get_2_rif(uint32_t op) const;
    double get_1_rifl(uint32_t op) const;
    double get_2_rifl(uint32_t op) const;
    void set_rif(uint32_t op, double v);
    void set_rifl(uint32_t op, double v);
    double round_to_int(double v) const;

    // Stalled multi-word transfer.
    uint32_t m_stall_address = 0;
    uint32_t m_stall_register = 0;
    int32_t m_stall_index = 0;
    int32_t m_stall_count = 0;
    bool m_burst_mode = false;
    bool m_stall_is_write = false;
    bool m_stalled = false;

    // The registers, then the literals 0-31 the decoded records read as registers.
    uint32_t m_r[64] = {};
    void set_literals()
    {
        for (uint32_t k = 0; k < 32; ++k) m_r[32 + k] = k;
    }
    uint32_t m_frame_cache[4][16] = {};
    uint32_t m_frame_address[4] = {};
    int32_t m_depth = 0;
    double m_fp[4] = {};

    uint32_t m_SAT = 0, m_PRCB = 0, m_PC = 0, m_AC = 0, m_IP = 0, m_PIP = 0, m_ICR = 0;
    int32_t m_irq_pending = 0, m_irq_vector = 0, m_irq_priority = 0;
    uint8_t m_line_level[4] = {};

    m2_memory_access<32, 2, 0, true>::specific m_program, m_data;
    int32_t m_icount = 0;

    window m_fetch_win, m_data_win;
    // Device ports sit between the regions: their accesses skip both region searches.
    window m_gap_win;
    // The direct port as asked for, and in force (empty while a region overlaps it).
    window m_port_asked, m_port;
    window m_steady;        // see set_steady_port
    window m_steady_words;  // see set_steady_words
    port_read_fn m_port_read = nullptr;
    port_write_fn m_port_write = nullptr;
    void* m_port_context = nullptr;
    size_t m_window_regions = ~size_t(0);
};

class I80960KB : public I960CPU {
public:
    I80960KB(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
        : I960CPU(config, tag, owner, clock)
    {
    }
};

}  // namespace vantile::model2
