#pragma once
// Fujitsu MB86235, the TGPx4 geometry processor of the Model 2B/C boards: 64-bit
// instruction words from a 4,096-word program RAM, each holding an ALU operation,
// a multiplication and one or two transfers, or an ALU operation with a flow-control
// operation (delayed branches, repeats, loops, a four-entry call stack). RAM A and
// RAM B live inside the object; the input and output FIFOs and the external data
// space belong to the board. Illegal encodings throw m2_fatal with the chip's text.
#include "systems/model2/cpu/Model2CPU.hpp"
#include "systems/model2/cpu/Model2DirectAccess.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::model2 {

// One FIFO as the device sees it (the input record has no push, the output no pop).
// A pop reports an empty FIFO through *stalled and a push returns 0 for a refused
// word; either ends the slice.
struct mb86235_fifo {
    void* context = nullptr;
    uint64_t (*pop)(void* context, uint32_t* stalled) = nullptr;
    uint32_t (*push)(void* context, uint64_t value) = nullptr;
    bool (*full)(void* context) = nullptr;
    bool (*empty)(void* context) = nullptr;
    void (*clear)(void* context) = nullptr;
    void* owner = nullptr;
};

struct mb86235_core {
    uint32_t pc, delay_pc, cur_pc;
    // The four register files as one block in the order of the arithmetic
    // destination selector (0-7 ma, 8-15 mb, 16-23 aa, 24-31 ab), so that the
    // selectors index it directly.
    uint32_t file[32];
    // The constants a second source can name (the float ones, the integer ones, and
    // a zero), so that a decoded second source is always a place in this record.
    static constexpr uint32_t CONST_FLOAT = 0, CONST_INT = 8, CONST_ZERO = 11;
    uint32_t consts[12];
    uint32_t ar[8];
    uint32_t stack_ptr, ext_base, ext_index, repeat_count, loop_count;
    uint32_t prp, pwp, pr[24];
    uint32_t mod_reg, status;
    int32_t icount;
    uint32_t call_sp, call_stack[4];
    uint32_t aux34, aux35;
    // Side by side, so the fetch tests them at once: a delayed branch, a stalled
    // word, trace lines still to print (the device's trace count is above 0), and
    // the repeat bit of the status (a copy, set again whenever the status is).
    uint8_t delay_pending;
    uint8_t stalled;
    uint8_t tracing;
    uint8_t repeating;
    uint32_t stall_pc;
    // Flags not yet in `status` (MB86235::settle_flags): the last result of the ALU and
    // of a float multiplication, with their kinds (0 none, 1 integer, 2 float).
    uint8_t zn_kind, mul_kind;
    uint32_t zn_val, mul_val;

    uint32_t* ma() { return file; }
    uint32_t* mb() { return file + 8; }
    uint32_t* aa() { return file + 16; }
    uint32_t* ab() { return file + 24; }
};

class MB86235 : public Model2CPU {
public:
    enum { SPACE_PROGRAM = 0, SPACE_DATA = 1, SPACE_RAMA = 4, SPACE_RAMB = 5 };
    static constexpr uint32_t ST_BYTE_NEG = 1u << 1, ST_BYTE_OVER = 1u << 2, ST_Z = 1u << 3, ST_N = 1u << 4,
                              ST_CLAMP = 1u << 8, ST_LOG = 1u << 9, ST_RSQRT = 1u << 10, ST_RECIP = 1u << 11,
                              ST_REPEAT = 1u << 14, ST_LOOP = 1u << 15, ST_MNAN = 1u << 16, ST_MUNDER = 1u << 17,
                              ST_MOVER = 1u << 18, ST_MZERO = 1u << 19, ST_MNEG = 1u << 20;

    MB86235(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock);
    ~MB86235() override;

    void deviceStart() override;
    void deviceReset() override;
    void execute_run() override;
    uint32_t execute_min_cycles() const override { return 1; }
    uint32_t execute_max_cycles() const override { return 7; }

    int run(int cycles);
    // Trace lines for the next `count` words (hides Model2CPU's, so the fetch sees it).
    void set_trace(int32_t count, const char* name)
    {
        Model2CPU::set_trace(count, name);
        if (m_core) m_core->tracing = m_trace_count > 0;
    }
    uint32_t pc() const { return m_core ? m_core->pc : 0; }
    void set_fifos(mb86235_fifo* in, mb86235_fifo* out)
    {
        m_fifoin = in;
        m_fifoout = out;
    }
    mb86235_core& core() { return *m_core; }
    uint32_t* ram_a() { return m_ram_a; }
    uint32_t* ram_b() { return m_ram_b; }

private:
    // A program word with its fields taken out once: the ALU part (the same bits in
    // every type that has one) and the type's transfer or control fields in `f`. Kept
    // per program-RAM word and used while the word in memory still equals `raw`.
    struct word;
    using word_fn = void (*)(MB86235&, const word&);
    using store_fn = void (*)(MB86235&, const word&, uint32_t);
    struct word {
        uint64_t raw = 0;
        // What the word does, and its arithmetic part (ALU or multiplication, with the
        // operation fixed), chosen when the word is decoded.
        word_fn exec = nullptr;
        word_fn alu = nullptr;
        // For a type-1 word: the arithmetic part, then the transfer's value into its
        // plain destination register.
        store_fn alu_store = nullptr;
        uint8_t type = 0;
        uint8_t aop = 0, a1 = 0, a2 = 0, ad = 0, m1 = 0, m2 = 0, md = 0;
        bool fmul = false, alu1_alu = false, uses_s2 = false;
        // Second sources of the ALU and of the multiplier (in an ALU1 word the
        // multiplication's is t2): a register or a constant (the value's byte offset
        // in the core record), a read of the pr queue, or an illegal selector that
        // must stop the chip.
        uint8_t s2_kind = 0, t2_kind = 0;
        uint32_t s2_val = 0, t2_val = 0;
        uint32_t f[14] = {};
        uint8_t pad[16] = {};  // 128 bytes: the fetch finds a kept word with a shift
    };
    static_assert(sizeof(word) == 128);
    static void decode(uint64_t raw, word& w);
    static word_fn alu_of(const word& w);
    static word_fn exec_of(const word& w);
    template <int AOP, bool FMUL, int PLAIN>
    static void alu2_fn(MB86235& m, const word& w);
    static int plain_mask(const word& w);
    template <bool ALU, int AOP, bool PLAIN>
    static void alu1_fn(MB86235& m, const word& w);
    template <int AOP, bool FMUL, int PLAIN>
    static void alu2_store_fn(MB86235& m, const word& w, uint32_t v);
    static store_fn alu_store_of(const word& w);
    uint32_t plain_source(uint32_t offset) const;
    template <int S, int D, bool EARLY, int MODE>
    static void trans1_fn(MB86235& m, const word& w);
    static bool early_write_ok(const word& w, int dk);
    template <int COP>
    static void control_fn(MB86235& m, const word& w);
    void run_alu(const word& w)
    {
        if (!m_c.stalled) w.alu(*this, w);
    }
    template <bool ILLEGAL>
    uint32_t source(uint8_t kind, uint32_t val, uint32_t sel, bool float_context);
    static void alu_illegal_fn(MB86235& m, const word& w);
    uint32_t transfer_get(uint32_t reg);
    void transfer_set(uint32_t reg, uint32_t v);
    void do_alu2_trans2_1(const word& w);
    void do_alu2_trans1_1(const word& w);
    void do_alu1_trans2_2(const word& w);
    void do_alu1_trans1_2(const word& w);
    void do_alu_control(const word& w, uint32_t cop);
    void do_trans1_3(const word& w);
    std::vector<word> m_decoded;  // one per program-RAM word
    enum : uint8_t { LAZY_NONE = 0, LAZY_INT = 1, LAZY_FLOAT = 2 };
    void decode_aluop(uint32_t op, uint32_t s1, uint32_t s2, uint32_t n, uint32_t dst);
    void multiply(bool is_float, uint32_t s1, uint32_t s2, uint32_t dst);
    [[gnu::noinline]] void settle_flags();
    uint32_t get_alureg(uint32_t sel);
    [[gnu::cold]] uint32_t get_source2(uint32_t sel, bool float_context);
    uint32_t get_mulreg(uint32_t sel);
    uint32_t get_constint(uint32_t sel);
    void set_alu_dst(uint32_t sel, uint32_t v);
    uint32_t get_transfer_reg(uint32_t reg);
    uint32_t fifo_pop();
    void fifo_push(uint32_t v);
    void set_transfer_reg(uint32_t reg, uint32_t v);
    uint32_t decode_ea(uint32_t mode, uint32_t r1, uint32_t r2, uint32_t disp, bool ram_b);
    uint32_t decode_ea(uint32_t mode, uint32_t r1, uint32_t r2, uint32_t disp, bool ram_b, bool update);
    uint32_t read_mem(uint32_t address, int kind);
    void write_mem(uint32_t address, int kind, uint32_t v);
    uint32_t do_control_dst(uint32_t operand);
    bool decode_branch_jump(uint32_t c);
    void branch(uint32_t target)
    {
        m_c.delay_pending = 1;
        m_c.delay_pc = target & 0xFFF;
    }
    void call(uint32_t target);
    uint64_t fetch(uint32_t pc);
    [[gnu::noinline]] uint32_t next_pending();
    uint32_t next_address();
    void run_kept(word* kept_words, const uint8_t* program);
    void run_fetched();
    [[noreturn]] void fatal(const char* format, uint32_t value);

    m2_window m_win_prog;  // the program RAM region, taken when a slice starts
    uint32_t m_ram_a[1024];
    uint32_t m_ram_b[1024];
    mb86235_fifo* m_fifoin = nullptr;
    mb86235_fifo* m_fifoout = nullptr;
    // The core record lives in the object, so the handlers reach it from `this`;
    // m_core points at it once the device has started.
    mb86235_core m_c{};
    mb86235_core* m_core = nullptr;
};

}  // namespace vantile::model2
