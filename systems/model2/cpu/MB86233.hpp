#pragma once
// Fujitsu MB86233/MB86234, the TGP geometry processor of the Model 2: 32-bit
// instruction words, a 16-bit word-address program counter, a single-precision ALU
// and multiplier, two address pairs with circular addressing, a repeat counter and a
// four-entry return stack. Everything outside the chip (program RAM, RAM A and B,
// the FIFOs and the function units behind the I/O space) comes from the board's
// regions and callbacks. The TGP never raises a fatal error: undefined encodings do
// nothing.
#include "systems/model2/cpu/Model2CPU.hpp"
#include "systems/model2/cpu/Model2DirectAccess.hpp"

#include <cstdint>
#include <vector>

namespace vantile::model2 {

class mb86233_disassembler : public m2_util::disasm_interface {};

class MB86233 : public Model2CPU {
public:
    // Space indices; the register file lives at index 4 (the board calls it space 3).
    enum { SPACE_PROGRAM = 0, SPACE_DATA = 1, SPACE_IO = 2, SPACE_REGFILE = 4 };
    static constexpr uint32_t ST_ZERO = 1u << 1, ST_NEG = 1u << 3, ST_LOOP0 = 1u << 30, ST_LOOP1 = 1u << 31;

    MB86233(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock);
    ~MB86233() override;

    void deviceStart() override;
    void deviceReset() override;
    void execute_run() override;
    uint64_t execute_clocks_to_cycles(uint64_t clocks) const override { return (clocks + 2) / 3; }
    uint64_t execute_cycles_to_clocks(uint64_t cycles) const override { return cycles * 3; }
    uint32_t execute_min_cycles() const override { return 1; }
    uint32_t execute_max_cycles() const override { return 1; }
    std::vector<std::pair<int, const void*>> memory_space_config() const override;
    void state_string_export(const m2_device_state_entry&, std::string&) const override {}
    m2_util::disasm_interface* create_disassembler() override { return new mb86233_disassembler; }

    void gpio0_w(int state) { m_gpio[0] = state != 0; }
    // Called from a read callback that cannot be served: the instruction is
    // abandoned and runs again from its start at the next slice.
    void stall()
    {
        m_stalled = true;
        m_icount = 0;
    }
    int32_t& icount() { return m_icount; }

    // Registers, for the flat interface's diagnostics and the tests.
    struct regs {
        uint16_t pc, prev_pc;
        uint32_t status, x, y, acc, prod;
        uint16_t base[2], index[2], step[2];
        uint8_t circ_size;
        uint16_t circ_mask;
        uint8_t shift_count, loop0, loop1, repeat_count, reg52;
        uint16_t reg8, reg60, mode_reg;
        uint16_t return_stack[4];
    };
    regs& r() { return m_r; }
    uint8_t gpio(int n) const { return m_gpio[n & 3]; }
    bool stalled() const { return m_stalled; }

    uint32_t read_reg(uint32_t code);
    void write_reg(uint32_t code, uint32_t value);

protected:
    // What an operation leaves for its commits, within one instruction: the result
    // (and the product of the operations that also multiply) and the status change.
    struct stage {
        uint32_t result1 = 0, result2 = 0, clear_mask = 0, set_bits = 0;
    };
    void alu_pre(uint32_t op, stage& st);
    void alu_early(uint32_t op, const stage& st);
    void alu_post_2(uint32_t op, const stage& st);
    void write_mem_internal_1(uint32_t field, uint32_t value, bool to_ram_b);
    void write_mem_io_1(uint32_t field, uint32_t value);

private:
    // An address field worked out once: word = (base & base_mask) + (index & index_mask
    // & (circ_mask | circ_or)) + disp, then index += post_add + (step & post_step).
    struct field {
        uint16_t disp = 0, base_mask = 0, index_mask = 0, circ_or = 0, post_add = 0, post_step = 0;
        uint8_t pair = 0;
    };
    // A program word decoded once, kept per program-RAM word and used while the word
    // in memory still equals `raw` (so any way of changing the program is seen).
    struct decoded;
    // Runs a decoded word: 0 when it stalled, 1 when done, 2 when it set the repeat count.
    using handler = int (*)(MB86233&, const decoded&);
    struct decoded {
        handler fn = nullptr;
        uint32_t raw = 0;
        uint8_t kind = 0, op = 0, src = 0, dst = 0;
        uint8_t reg = 0, reg2 = 0;
        uint32_t value = 0;
        field a, b;
    };
    static field decode_field(uint32_t f, int pair);
    static void decode(uint32_t word, decoded& d);
    static void decode_fields(uint32_t word, decoded& d);
    uint16_t ea(const field& f) const
    {
        return uint16_t((m_r.base[f.pair] & f.base_mask) + (m_r.index[f.pair] & f.index_mask & (m_r.circ_mask | f.circ_or)) +
                        f.disp);
    }
    void post(const field& f) { m_r.index[f.pair] = uint16_t(m_r.index[f.pair] + f.post_add + (m_r.step[f.pair] & f.post_step)); }
    // The same with the field's address pair known.
    template <int P>
    uint16_t ea(const field& f) const
    {
        return uint16_t((m_r.base[P] & f.base_mask) + (m_r.index[P] & f.index_mask & (m_r.circ_mask | f.circ_or)) + f.disp);
    }
    template <int P>
    void post(const field& f)
    {
        m_r.index[P] = uint16_t(m_r.index[P] + f.post_add + (m_r.step[P] & f.post_step));
    }
    uint32_t read_from(uint8_t kind, uint16_t w);
    void write_to(uint8_t kind, uint16_t w, uint32_t value);
    template <int KIND, int OP, int SRC, int DST>
    static int run_fn(MB86233& m, const decoded& d);
    template <int KIND, int SRC, int DST>
    static handler with_op(uint32_t op);
    static handler handler_of(const decoded& d);
    std::vector<decoded> m_decoded;  // one per word of the program window

    // One instruction; false when it stalled (nothing committed, pc wound back).
    bool execute_one(uint32_t word, bool& repeat_set);
    uint16_t ea(uint32_t field, int pair) const;
    void post(uint32_t field, int pair);
    bool abandon();
    bool condition(uint32_t c) const;
    void push(uint16_t v);
    uint16_t pop();

    uint32_t ram_a(uint16_t w);
    uint32_t ram_b(uint16_t w);
    uint32_t io(uint16_t w);
    void io_write(uint16_t w, uint32_t value);
    uint32_t prog(uint16_t w);

    // Flat views of the program RAM and of RAM A and B (the spaces' first regions),
    // taken when a slice starts; everything else walks the regions.
    void take_windows();
    // Where the spaces' region lists were, and how long, when the windows were last
    // taken. A bus only ever appends regions, so while every list is where and as long
    // as it was, the windows stand and a slice need not take them again.
    struct taken {
        const m2_bus::region* regions = nullptr;
        size_t count = 0;
        bool same(const m2_bus& bus) const { return regions == bus.regions().data() && count == bus.regions().size(); }
    };
    bool windows_current() const
    {
        return m_windows_taken && m_taken[0].same(m_spaces[SPACE_PROGRAM]) && m_taken[1].same(m_spaces[SPACE_DATA]) &&
               m_taken[2].same(m_spaces[SPACE_IO]) && m_taken[3].same(m_spaces[SPACE_REGFILE]);
    }
    taken m_taken[4];
    bool m_windows_taken = false;
    template <bool B>
    uint32_t data_read(uint32_t byte_address);
    template <bool B>
    void data_write(uint32_t byte_address, uint32_t value);
    uint32_t data_read_outside(uint32_t byte_address);
    void data_write_outside(uint32_t byte_address, uint32_t value);
    uint32_t read_reg_of(uint8_t code);
    void write_reg_of(uint8_t code, uint32_t value);
    m2_window m_win_prog, m_win_data0, m_win_data1;
    m2_window m_win_b_first, m_win_b_second;  // the data windows in the order RAM B tries them
    bool m_data_windows_only = false;  // the data space has no region but the windows
    bool m_data_direct = false;        // ... and those hold whole aligned words
    bool m_io_direct = false, m_regfile_direct = false;  // no regions at all

    regs m_r{};
    uint8_t m_gpio[4] = {};
    bool m_stalled = false;
    int32_t m_icount = 0;
};

class MB86234 : public MB86233 {
public:
    MB86234(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
        : MB86233(config, tag, owner, clock)
    {
    }
    ~MB86234() override = default;
};

}  // namespace vantile::model2
