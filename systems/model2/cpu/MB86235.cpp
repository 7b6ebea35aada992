// The MB86235's interpreter: start and reset, the fetch and decode into kept words, the
// handlers chosen per decoded word, the run loops, and the register selectors. One file
// so the run loops inline the handlers and selectors that each decoded word picks.
#include "systems/model2/cpu/MB86235.hpp"

#include "systems/model2/cpu/Model2DirectAccess.hpp"
#include "systems/model2/cpu/Model2Numbers.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/SpareBuffers.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace vantile::model2 {

static_assert(offsetof(mb86235_core, stalled) == offsetof(mb86235_core, delay_pending) + 1);
static_assert(offsetof(mb86235_core, tracing) == offsetof(mb86235_core, delay_pending) + 2);
static_assert(offsetof(mb86235_core, repeating) == offsetof(mb86235_core, delay_pending) + 3);

namespace {

// Memory sides of a transfer.
enum { MEM_IE = 0, MEM_B = 1, MEM_A = 2 };

constexpr float kConstFloat[8] = {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f};

// Selector fields as decoded (4 and 5 bits wide): no masking needed.
VANTILE_HOT_INLINE uint32_t in4(uint32_t v)
{
    if (v > 15) __builtin_unreachable();
    return v;
}
VANTILE_HOT_INLINE uint32_t in5(uint32_t v)
{
    if (v > 31) __builtin_unreachable();
    return v;
}

inline uint32_t sext6(uint32_t v) { return uint32_t(int32_t(v << 26) >> 26); }
template <int hi, int lo>
VANTILE_HOT_INLINE uint32_t bits(uint64_t op)
{
    return uint32_t(op >> lo) & uint32_t((1ull << (hi - lo + 1)) - 1);
}

// Operations that do not read their second source (its field is a number instead).
// (5, 8-15, 21-23 and 28-31: bits of 0xF0E0FF20.)
constexpr bool uses_source2(uint32_t op) { return !((0xF0E0FF20u >> op) & 1); }

// Second-source kinds of a decoded word.
// SRC_PR reads the pr queue at prp and then leaves prp, steps it up, down or clears
// it (selectors 16-19); SRC_CALL is an illegal selector, stopping the chip.
enum : uint8_t { SRC_NONE, SRC_FILE, SRC_CONST, SRC_CALL, SRC_PR, SRC_PR_UP, SRC_PR_DOWN, SRC_PR_CLEAR };

// `val` is the byte offset of the source in the core record (for the pr queue, the
// first entry of the kind's row in kPrNext).
void decode_source(uint32_t sel, bool float_context, uint32_t file_base, uint8_t& kind, uint32_t& val)
{
    if (sel < 16) {
        kind = SRC_FILE, val = uint32_t(offsetof(mb86235_core, file) + 4 * (file_base + sel));
    } else if (sel >= 24 && (float_context || (sel & 7) < 3)) {
        uint32_t k = float_context ? mb86235_core::CONST_FLOAT + (sel & 7) : mb86235_core::CONST_INT + (sel & 7);
        kind = SRC_CONST, val = uint32_t(offsetof(mb86235_core, consts) + 4 * k);
    } else if (sel < 20) {
        kind = uint8_t(SRC_PR + (sel - 16)), val = 24 * (sel - 16);  // its row of kPrNext
    } else {
        kind = SRC_CALL, val = 0;
    }
}

// Register-file base of the transfer register groups ma, aa, mb, ab (groups 0, 1, 4,
// 5; the others are not plain registers).
constexpr uint32_t kTransferFile[8] = {0, 16, 0, 0, 8, 24, 0, 0};
constexpr uint32_t kTransferFileGroups = 0x33;

// The template arguments of entry k of the type-1 transfer table (see exec_of).
constexpr int trans1_s(size_t k) { return int(k / 16 / 12); }
constexpr int trans1_d(size_t k) { return int(k / 16 / 2 % 6); }
constexpr bool trans1_early(size_t k) { return k / 16 % 2 == 1 && (trans1_d(k) == 0 || trans1_d(k) == 5); }
constexpr int trans1_mode(size_t k)
{
    const bool memory = trans1_s(k) == 3 || trans1_s(k) == 4 || trans1_d(k) == 2 || trans1_d(k) == 3;
    return memory ? int(k % 16) : 0;
}

}  // namespace

MB86235::MB86235(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
    : Model2CPU(config, tag, owner, clock)
{
    m_trace_name = "cpu";
    std::memset(m_ram_a, 0, sizeof m_ram_a);
    std::memset(m_ram_b, 0, sizeof m_ram_b);
}

// The decoded words are kept for the next processor built (emukit/SpareBuffers.hpp).
MB86235::~MB86235() { SpareBuffers<word>::shared().give(std::move(m_decoded)); }

void MB86235::fatal(const char* format, uint32_t value) { m2_fatalerror(format, value, m_c.cur_pc); }

void MB86235::deviceStart()
{
    // Mapped once: a second start only clears the core record.
    if (m_spaces[SPACE_RAMA].regions().empty()) {
        m_spaces[SPACE_RAMA].add_region(0, 0xFFF, reinterpret_cast<uint8_t*>(m_ram_a), sizeof m_ram_a, 0xFFF, true);
        m_spaces[SPACE_RAMB].add_region(0, 0xFFF, reinterpret_cast<uint8_t*>(m_ram_b), sizeof m_ram_b, 0xFFF, true);
    }
    std::memset(&m_c, 0, sizeof m_c);
    m_core = &m_c;
    mb86235_core& c = m_c;
    c.tracing = m_trace_count > 0;
    static constexpr uint32_t ints[3] = {0, 1, 0xFFFFFFFFu};
    for (int k = 0; k < 8; ++k) c.consts[mb86235_core::CONST_FLOAT + k] = m2_u(kConstFloat[k]);
    for (int k = 0; k < 3; ++k) c.consts[mb86235_core::CONST_INT + k] = ints[k];
    m_state_fields.clear();
    add_state_field(1, &c.pc, 4);
    for (int k = 0; k < 8; ++k) add_state_field(34 + k, &c.ar[k], 4);
    for (int k = 0; k < 8; ++k) add_state_field(2 + k, &c.aa()[k], 4);
    for (int k = 0; k < 8; ++k) add_state_field(10 + k, &c.ab()[k], 4);
    for (int k = 0; k < 8; ++k) add_state_field(18 + k, &c.ma()[k], 4);
    for (int k = 0; k < 8; ++k) add_state_field(26 + k, &c.mb()[k], 4);
    add_state_field(52, &c.status, 4);
    add_state_field(43, &c.ext_base, 4);
    add_state_field(44, &c.ext_index, 4);
    add_state_field(45, &c.stack_ptr, 4);
    add_state_field(48, &c.repeat_count, 4);
    add_state_field(49, &c.loop_count, 4);
    add_state_field(46, &c.aux34, 4);
    add_state_field(47, &c.aux35, 4);
    add_state_field(42, &c.mod_reg, 4);
    add_state_field(50, &c.prp, 4);
    add_state_field(51, &c.pwp, 4);
    add_state_field(-1, &c.pc, 4);
    add_state_field(-2, &c.pc, 4);
    m_icountptr = &c.icount;
}

void MB86235::deviceReset()
{
    if (!m_core) return;
    m_c.pc = m_c.delay_pc = m_c.cur_pc = 0;
    m_c.delay_pending = 0;
}

int MB86235::run(int cycles)
{
    m_c.icount = cycles;
    execute_run();
    return cycles - m_c.icount;
}

inline uint64_t MB86235::fetch(uint32_t pc)
{
    if (const uint8_t* w = m_win_prog.word(pc << 3); w && (pc << 3) + 4 - m_win_prog.start <= m_win_prog.span) {
        uint64_t v;
        std::memcpy(&v, w, 8);
        return v;
    }
    m2_bus& p = m_spaces[SPACE_PROGRAM];
    return m2_fast_read32(p, pc << 3) | uint64_t(m2_fast_read32(p, (pc << 3) + 4)) << 32;
}

[[gnu::noinline]] void MB86235::decode(uint64_t op, word& w)
{
    w = word{};
    w.raw = op;
    w.type = uint8_t(op >> 61);
    w.aop = uint8_t(bits<60, 56>(op)), w.a1 = uint8_t(bits<55, 52>(op)), w.a2 = uint8_t(bits<51, 47>(op));
    w.ad = uint8_t(bits<46, 42>(op)), w.fmul = (op >> 41) & 1, w.alu1_alu = (op >> 41) & 1;
    w.m1 = uint8_t(bits<40, 37>(op)), w.m2 = uint8_t(bits<36, 32>(op)), w.md = uint8_t(bits<31, 27>(op));
    w.uses_s2 = uses_source2(w.aop);
    w.s2_val = w.t2_val = uint32_t(offsetof(mb86235_core, consts) + 4 * mb86235_core::CONST_ZERO);
    if (w.type == 0 || w.type == 1 || w.type == 2) {  // ALU2
        if (w.uses_s2) decode_source(w.a2, w.aop < 16, 16, w.s2_kind, w.s2_val);
        decode_source(w.m2, w.fmul, 0, w.t2_kind, w.t2_val);
    } else if (w.alu1_alu) {
        if (w.uses_s2) decode_source(w.a2, w.aop < 16, 16, w.s2_kind, w.s2_val);
    } else {
        decode_source(w.a2, w.aop != 0, 0, w.t2_kind, w.t2_val);
    }
    uint32_t* f = w.f;
    switch (w.type) {
    case 0:
        f[0] = bits<26, 25>(op), f[1] = bits<24, 20>(op), f[2] = bits<19, 17>(op), f[3] = bits<16, 14>(op);
        f[4] = 0x20 + bits<13, 10>(op), f[5] = bits<9, 7>(op), f[6] = bits<6, 4>(op), f[7] = bits<3, 0>(op);
        break;
    case 1:
        f[0] = bits<11, 7>(op), f[1] = bits<6, 4>(op), f[2] = bits<3, 0>(op), f[3] = (op >> 26) & 1;
        f[4] = bits<18, 12>(op), f[5] = (op >> 25) & 1, f[6] = sext6(bits<24, 19>(op));
        f[7] = bits<25, 19>(op), f[8] = bits<18, 12>(op), f[9] = uint32_t(op & 0xFFF);
        // Register-file places of plain transfer registers (used only for those).
        f[10] = kTransferFile[(f[7] >> 3) & 7] + (f[7] & 7), f[11] = kTransferFile[(f[8] >> 3) & 7] + (f[8] & 7);
        break;
    case 4:
        f[0] = bits<39, 38>(op), f[1] = bits<37, 33>(op), f[2] = bits<32, 28>(op);
        f[3] = bits<23, 20>(op), f[4] = bits<32, 30>(op), f[5] = bits<29, 27>(op), f[6] = bits<26, 24>(op);
        f[7] = bits<19, 18>(op), f[8] = 0x20 + bits<17, 13>(op), f[9] = 0x20 + bits<12, 8>(op);
        f[10] = bits<3, 0>(op), f[11] = bits<12, 10>(op), f[12] = bits<9, 7>(op), f[13] = bits<6, 4>(op);
        break;
    case 5:
        f[0] = bits<20, 7>(op), f[1] = bits<6, 4>(op), f[2] = bits<3, 0>(op), f[3] = (op >> 38) & 1;
        f[4] = bits<30, 24>(op), f[5] = (op >> 37) & 1, f[6] = uint32_t(op & 0xFFFFFF);
        f[7] = sext6(bits<36, 31>(op)), f[8] = bits<37, 31>(op), f[9] = bits<30, 24>(op);
        break;
    case 2:
    case 6: f[0] = bits<26, 22>(op), f[1] = bits<21, 16>(op), f[2] = bits<15, 0>(op); break;
    case 7:
        f[0] = bits<58, 27>(op), f[1] = bits<25, 19>(op), f[2] = bits<18, 7>(op), f[3] = bits<6, 4>(op);
        f[4] = bits<3, 0>(op);
        break;
    default: break;
    }
    w.alu = alu_of(w);
    w.alu_store = w.type == 1 ? alu_store_of(w) : nullptr;
    w.exec = exec_of(w);
}

// --- handlers chosen per decoded word ------------------------------------------------------

// PLAIN: the second sources that are a register or a constant (no pr queue, no
// illegal selector), so one load each: bit 0 the ALU's, bit 1 the multiplier's (for
// an ALU1 word a bool: its one second source).
template <int AOP, bool FMUL, int PLAIN>
void MB86235::alu2_store_fn(MB86235& m, const word& w, uint32_t v)
{
    alu2_fn<AOP, FMUL, PLAIN>(m, w);
    m.m_c.file[w.f[11]] = v;
}

template <int AOP, bool FMUL, int PLAIN>
VANTILE_HOT_INLINE void MB86235::alu2_fn(MB86235& m, const word& w)
{
    const uint32_t* file = m.m_c.file;
    uint32_t s1 = file[16 + in4(w.a1)];
    uint32_t s2 = 0;
    if constexpr (uses_source2(AOP))
        s2 = (PLAIN & 1) ? m.plain_source(w.s2_val) : m.source<false>(w.s2_kind, w.s2_val, w.a2, AOP < 16);
    uint32_t t1 = file[in4(w.m1)];
    uint32_t t2 = (PLAIN & 2) ? m.plain_source(w.t2_val) : m.source<false>(w.t2_kind, w.t2_val, w.m2, FMUL);
    m.decode_aluop(AOP, s1, s2, w.a2, w.ad);
    m.multiply(FMUL, t1, t2, w.md);
}

template <bool ALU, int AOP, bool PLAIN>
void MB86235::alu1_fn(MB86235& m, const word& w)
{
    const uint32_t* file = m.m_c.file;
    if constexpr (ALU) {
        uint32_t s1 = file[16 + in4(w.a1)];
        uint32_t s2 = 0;
        if constexpr (uses_source2(AOP))
            s2 = PLAIN ? m.plain_source(w.s2_val) : m.source<false>(w.s2_kind, w.s2_val, w.a2, AOP < 16);
        m.decode_aluop(AOP, s1, s2, w.a2, w.ad);
    } else {
        constexpr bool is_float = AOP != 0;
        uint32_t t1 = file[in4(w.a1)];
        uint32_t t2 = PLAIN ? m.plain_source(w.t2_val) : m.source<false>(w.t2_kind, w.t2_val, w.a2, is_float);
        m.multiply(is_float, t1, t2, w.ad);
    }
}

// One transfer of an ALU2 word without the external index. Sources: 0 the word's
// immediate, 1 a plain register, 2 any other register, 3 and 4 memory on the A and B
// sides, 5 the input FIFO; destinations: 0 a plain register, 1 any other register, 2
// and 3 memory, 4 the output FIFO, 5 the pr queue. MODE is the address mode of a word
// that reaches memory (0 for the others), so each handler computes one kind of
// address.
template <int S, int D, bool EARLY, int MODE>
void MB86235::trans1_fn(MB86235& m, const word& w)
{
    // A word starts unstalled (the fetch clears the flag); only a pop of the input FIFO
    // (register 0x31, source 5 here) can stall it.
    constexpr bool may_stall = S == 5;
    const uint32_t disp = w.f[0], r2 = w.f[1], mode = MODE;
    uint32_t v;
    if constexpr (S == 0)
        v = w.f[9];
    else if constexpr (S == 1)
        v = m.m_c.file[w.f[10]];
    else if constexpr (S == 2)
        v = m.get_transfer_reg(w.f[7]);
    else if constexpr (S == 5)
        v = m.fifo_pop();
    else
        v = m.read_mem(m.decode_ea(mode, w.f[7] & 7, r2, disp, S == 4, true), S == 4 ? MEM_B : MEM_IE);
    auto arithmetic = [&m, &w] {
        if constexpr (may_stall)
            m.run_alu(w);
        else
            w.alu(m, w);
    };
    // EARLY: the destination is written before the arithmetic part, which neither
    // reads nor writes it, so the arithmetic runs last. Otherwise a plain register
    // destination is written by the arithmetic handler as its last step.
    if constexpr (!EARLY && D == 0) {
        if (may_stall && m.m_c.stalled) {
            m.m_c.file[w.f[11]] = v;
            return;
        }
        return w.alu_store(m, w, v);
    }
    if constexpr (!EARLY) arithmetic();
    if constexpr (D == 0) {
        m.m_c.file[w.f[11]] = v;
    } else if constexpr (D == 1) {
        m.set_transfer_reg(w.f[8], v);
    } else if constexpr (D == 4) {
        m.fifo_push(v);
    } else if constexpr (D == 5) {
        mb86235_core& c = m.m_c;
        c.pr[c.pwp] = v;
        if (!may_stall || !c.stalled) c.pwp = c.pwp == 23 ? 0 : c.pwp + 1;
    } else {
        const bool update = may_stall ? !m.m_c.stalled : true;
        m.write_mem(m.decode_ea(mode, w.f[8] & 7, r2, disp, D == 3, update), D == 3 ? MEM_B : MEM_IE, v);
    }
    if constexpr (EARLY) arithmetic();
}

template <int COP>
void MB86235::control_fn(MB86235& m, const word& w)
{
    m.do_alu_control(w, COP);
}

// Words naming an illegal second source: the same steps with the operation read at
// run time, up to the selector's fatal error.
void MB86235::alu_illegal_fn(MB86235& m, const word& w)
{
    const uint32_t* file = m.m_c.file;
    if (w.type <= 2) {
        uint32_t s1 = file[16 + in4(w.a1)];
        uint32_t s2 = m.source<true>(w.s2_kind, w.s2_val, w.a2, w.aop < 16);
        uint32_t t1 = file[w.m1 & 15];
        uint32_t t2 = m.source<true>(w.t2_kind, w.t2_val, w.m2, w.fmul);
        m.decode_aluop(w.aop, s1, s2, w.a2, w.ad);
        m.multiply(w.fmul, t1, t2, w.md);
    } else if (w.alu1_alu) {
        uint32_t s1 = file[16 + in4(w.a1)];
        uint32_t s2 = m.source<true>(w.s2_kind, w.s2_val, w.a2, w.aop < 16);
        m.decode_aluop(w.aop, s1, s2, w.a2, w.ad);
    } else {
        bool is_float = w.aop != 0;
        uint32_t t1 = file[w.a1 & 15];
        uint32_t t2 = m.source<true>(w.t2_kind, w.t2_val, w.a2, is_float);
        m.multiply(is_float, t1, t2, w.ad);
    }
}

// Bit 0: the ALU's second source is a register or a constant; bit 1: the other's.
int MB86235::plain_mask(const word& w)
{
    auto plain = [](uint8_t kind) { return kind == SRC_NONE || kind == SRC_FILE || kind == SRC_CONST; };
    return (plain(w.s2_kind) ? 1 : 0) | (plain(w.t2_kind) ? 2 : 0);
}

MB86235::word_fn MB86235::alu_of(const word& w)
{
    if (w.type != 3 && w.type != 7 && (w.s2_kind == SRC_CALL || w.t2_kind == SRC_CALL)) return &alu_illegal_fn;
    static constexpr auto alu2 = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<std::array<word_fn, 32>, 8>{{{&alu2_fn<int(K), false, 0>...},
                                                       {&alu2_fn<int(K), true, 0>...},
                                                       {&alu2_fn<int(K), false, 1>...},
                                                       {&alu2_fn<int(K), true, 1>...},
                                                       {&alu2_fn<int(K), false, 2>...},
                                                       {&alu2_fn<int(K), true, 2>...},
                                                       {&alu2_fn<int(K), false, 3>...},
                                                       {&alu2_fn<int(K), true, 3>...}}};
    }(std::make_index_sequence<32>{});
    static constexpr auto alu1 = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<std::array<word_fn, 32>, 2>{{{&alu1_fn<true, int(K), false>...},
                                                       {&alu1_fn<true, int(K), true>...}}};
    }(std::make_index_sequence<32>{});
    auto plain = [](uint8_t kind) { return kind == SRC_NONE || kind == SRC_FILE || kind == SRC_CONST; };
    const bool p = plain(w.s2_kind) && plain(w.t2_kind);
    switch (w.type) {
    case 0:
    case 1:
    case 2: return alu2[plain_mask(w) * 2 + w.fmul][w.aop & 31];
    case 4:
    case 5:
    case 6:
        if (w.alu1_alu) return alu1[p][w.aop & 31];
        if (p) return w.aop ? &alu1_fn<false, 1, true> : &alu1_fn<false, 0, true>;
        return w.aop ? &alu1_fn<false, 1, false> : &alu1_fn<false, 0, false>;
    default: return nullptr;
    }
}

MB86235::store_fn MB86235::alu_store_of(const word& w)
{
    static constexpr auto table = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<std::array<store_fn, 32>, 8>{{{&alu2_store_fn<int(K), false, 0>...},
                                                        {&alu2_store_fn<int(K), true, 0>...},
                                                        {&alu2_store_fn<int(K), false, 1>...},
                                                        {&alu2_store_fn<int(K), true, 1>...},
                                                        {&alu2_store_fn<int(K), false, 2>...},
                                                        {&alu2_store_fn<int(K), true, 2>...},
                                                        {&alu2_store_fn<int(K), false, 3>...},
                                                        {&alu2_store_fn<int(K), true, 3>...}}};
    }(std::make_index_sequence<32>{});
    if (w.alu == &alu_illegal_fn)
        return [](MB86235& m, const word& x, uint32_t v) {
            alu_illegal_fn(m, x);
            m.m_c.file[x.f[11]] = v;
        };
    return table[plain_mask(w) * 2 + w.fmul][w.aop & 31];
}

// Whether a type-1 word may write its transfer destination (dk: 0 a plain register,
// 5 the pr queue) before its arithmetic part: the arithmetic must neither read nor
// write that place, nor be able to stop the chip.
bool MB86235::early_write_ok(const word& w, int dk)
{
    if (w.alu == &alu_illegal_fn) return false;
    auto is_pr = [](uint8_t kind) { return kind >= SRC_PR && kind <= SRC_PR_CLEAR; };
    if (dk == 5) return !(w.uses_s2 && is_pr(w.s2_kind)) && !is_pr(w.t2_kind);
    if (dk != 0) return false;
    const uint32_t place = w.f[11];
    auto file_index = [](uint8_t kind, uint32_t offset) -> int {
        return kind == SRC_FILE ? int((offset - offsetof(mb86235_core, file)) / 4) : -1;
    };
    return place != 16u + (w.a1 & 15) && place != (w.m1 & 15u) && place != w.ad && place != w.md &&
           !(w.uses_s2 && file_index(w.s2_kind, w.s2_val) == int(place)) && file_index(w.t2_kind, w.t2_val) != int(place);
}

MB86235::word_fn MB86235::exec_of(const word& w)
{
    // Entry ((S * 6 + D) * 2 + EARLY) * 16 + mode; shapes that do not use the mode, or
    // cannot write early, share one handler.
    static constexpr auto trans1 = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<word_fn, 72 * 16>{&trans1_fn<trans1_s(K), trans1_d(K), trans1_early(K), trans1_mode(K)>...};
    }(std::make_index_sequence<72 * 16>{});
    static constexpr auto control = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<word_fn, 32>{&control_fn<int(K)>...};
    }(std::make_index_sequence<32>{});
    switch (w.type) {
    case 0: return [](MB86235& m, const word& x) { m.do_alu2_trans2_1(x); };
    case 1: {
        const uint32_t src = w.f[7], dst = w.f[8];
        if (w.f[3] || dst == 0x58) return [](MB86235& m, const word& x) { m.do_alu2_trans1_1(x); };
        auto plain = [](uint32_t reg) { return (kTransferFileGroups >> (reg >> 3)) & 1; };
        int sk = src == 0x58 ? 0 : src == 0x31 ? 5 : src < 0x40 ? (plain(src) ? 1 : 2) : (src & 0x20) ? 4 : 3;
        int dk = dst == 0x32 || dst == 0x33 ? 4 : dst == 0x30 ? 5 : dst < 0x40 ? (plain(dst) ? 0 : 1) : (dst & 0x20) ? 3 : 2;
        return trans1[((sk * 6 + dk) * 2 + (early_write_ok(w, dk) ? 1 : 0)) * 16 + (w.f[2] & 15)];
    }
    case 2:
    case 6: return control[w.f[0] & 31];
    case 3: return [](MB86235& m, const word&) { m.fatal("TGPx4: illegal opcode type %02x executed at pc=%03x\n", 3); };
    case 4: return [](MB86235& m, const word& x) { m.do_alu1_trans2_2(x); };
    case 5: return [](MB86235& m, const word& x) { m.do_alu1_trans1_2(x); };
    default: return [](MB86235& m, const word& x) { m.do_trans1_3(x); };
    }
}

void MB86235::execute_run()
{
    mb86235_core& c = m_c;
    if (c.icount < 1) return;
    m_win_prog.set(m_spaces[SPACE_PROGRAM], 0);
    // Words kept only while the window holds the whole 4,096-word program RAM.
    const bool keep = m_win_prog.host && m_win_prog.start == 0 && m_win_prog.span >= 0x7FFC;
    if (keep && m_decoded.size() != 4096) {
        // The records of a processor gone serve as they are: a record depends on its word
        // alone and runs only while its word is the one at its address.
        m_decoded = SpareBuffers<word>::shared().take(4096);
        if (m_decoded.size() != 4096) {
            word zero;
            decode(0, zero);  // a valid record for the word 0, so only the raw word is compared
            m_decoded.assign(4096, zero);
        }
    }
    c.tracing = m_trace_count > 0;
    c.repeating = (c.status & ST_REPEAT) != 0;  // the status may have been set from outside
    try {
        if (keep)
            run_kept(m_decoded.data(), m_win_prog.host);
        else
            run_fetched();
    } catch (...) {
        settle_flags();
        throw;
    }
    settle_flags();
}

// The next word's address when a delayed branch, a stall, a trace or a repeat is
// pending; the straight-line step is in the run loops.
uint32_t MB86235::next_pending()
{
    mb86235_core& c = m_c;
    const uint32_t at = (c.stalled && !(c.status & ST_REPEAT)) ? c.stall_pc : c.pc;
    if (c.delay_pending) {
        c.pc = c.delay_pc;
        c.delay_pending = 0;
    } else if (!c.stalled) {
        if (c.status & ST_REPEAT) {
            if (--c.repeat_count == 1) c.status &= ~ST_REPEAT;
        } else {
            c.pc = (c.pc + 1) & 0xFFF;
        }
    }
    c.stalled = 0;
    c.repeating = (c.status & ST_REPEAT) != 0;
    if (c.tracing) {
        trace_step(at);
        c.tracing = m_trace_count > 0;
    }
    return at;
}

VANTILE_HOT_INLINE uint32_t MB86235::next_address()
{
    mb86235_core& c = m_c;
    uint32_t pending;
    std::memcpy(&pending, reinterpret_cast<const char*>(&c) + offsetof(mb86235_core, delay_pending), 4);
    if (pending) [[unlikely]] {
        // Only a delayed branch (the delay slot's word was fetched straight on).
        constexpr uint32_t kDelayOnly = std::endian::native == std::endian::little ? 1u : 1u << 24;
        if (pending != kDelayOnly) return next_pending();
        const uint32_t at = c.pc;
        c.pc = c.delay_pc;
        c.delay_pending = 0;
        return at;
    }
    // Straight-line code wraps within the 4,096-word program RAM.
    const uint32_t at = c.pc;
    c.pc = (at + 1) & 0xFFF;
    return at;
}

// One cycle off the slice's count; whether any are left. (On x86-64 one instruction
// on the count in memory, which the compiler does not emit by itself.)
VANTILE_HOT_INLINE bool count_down(int32_t& icount)
{
#if defined(__x86_64__) && defined(__GNUC__)
    bool more;
    asm("decl %0" : "+m"(icount), "=@ccg"(more));
    return more;
#else
    return --icount > 0;
#endif
}

// Words kept decoded per program-RAM word, used while the word in memory is unchanged.
void MB86235::run_kept(word* kept_words, const uint8_t* program)
{
    mb86235_core& c = m_c;
    do {
        const uint32_t at = next_address();
        uint64_t raw;
        std::memcpy(&raw, program + size_t(at) * 8, 8);
        word& w = kept_words[at];
        if (w.raw != raw) [[unlikely]]
            decode(raw, w);
        c.cur_pc = at;
        w.exec(*this, w);
    } while (count_down(c.icount));
}

// A program space that is not one flat window: every word fetched and decoded.
void MB86235::run_fetched()
{
    mb86235_core& c = m_c;
    word w;
    do {
        const uint32_t at = next_address();
        decode(fetch(at), w);
        c.cur_pc = at;
        w.exec(*this, w);
    } while (count_down(c.icount));
}

// --- register selectors -------------------------------------------------------------

// ALU sources 0-15 are aa, ab; multiplier sources 0-15 are ma, mb.
inline uint32_t MB86235::get_alureg(uint32_t sel) { return m_c.file[16 + (sel & 15)]; }
inline uint32_t MB86235::get_mulreg(uint32_t sel) { return m_c.file[sel & 15]; }

uint32_t MB86235::get_constint(uint32_t sel)
{
    switch (sel & 7) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 0xFFFFFFFFu;
    default: fatal("TGPx4: illegal get_constint %02x at pc=%03x\n", sel & 7);
    }
}

// Second source of the ALU or the multiplier: registers, the pr queue, constants.
[[gnu::cold]] uint32_t MB86235::get_source2(uint32_t sel, bool float_context)
{
    mb86235_core& c = m_c;
    uint32_t v;
    switch (sel) {
    case 16: return c.pr[c.prp];
    case 17:
        v = c.pr[c.prp];
        c.prp = c.prp == 23 ? 0 : c.prp + 1;
        return v;
    case 18:
        v = c.pr[c.prp];
        c.prp = c.prp == 0 ? 23 : c.prp - 1;
        return v;
    case 19:
        v = c.pr[c.prp];
        c.prp = 0;
        return v;
    case 20:
    case 21:
    case 22:
    case 23: fatal("TGPx4: illegal get_prx %02x at pc=%03x\n", sel & 7);
    default: return float_context ? m2_u(kConstFloat[sel & 7]) : get_constint(sel);
    }
}

inline void MB86235::set_alu_dst(uint32_t sel, uint32_t v) { m_c.file[in5(sel)] = v; }

uint32_t MB86235::get_transfer_reg(uint32_t reg)
{
    mb86235_core& c = m_c;
    switch (reg >> 3) {
    case 0: return c.ma()[reg & 7];
    case 1: return c.aa()[reg & 7];
    case 3: return c.ar[reg & 7];
    case 4: return c.mb()[reg & 7];
    case 5: return c.ab()[reg & 7];
    default: break;
    }
    switch (reg) {
    case 0x10: return c.ext_base;
    case 0x11: return c.ext_base >> 14;
    case 0x12: return c.ext_base & 0x3FFF;
    case 0x13: return c.ext_index;
    case 0x14: return c.stack_ptr;
    case 0x15: settle_flags(); return c.status;
    case 0x16: return c.mod_reg;
    case 0x17: return c.loop_count;
    case 0x30: return c.pr[c.prp];
    case 0x31: return fifo_pop();
    case 0x34: return c.aux34;
    case 0x35: return c.aux35;
    case 0x36: return c.prp;
    case 0x37: return c.pwp;
    default: fatal("TGPx4: illegal get_transfer_reg %02x at pc=%03x\n", reg);
    }
}

void MB86235::set_transfer_reg(uint32_t reg, uint32_t v)
{
    mb86235_core& c = m_c;
    switch (reg >> 3) {
    case 0: c.ma()[reg & 7] = v; return;
    case 1: c.aa()[reg & 7] = v; return;
    case 3: c.ar[reg & 7] = v & 0x3FFF; return;
    case 4: c.mb()[reg & 7] = v; return;
    case 5: c.ab()[reg & 7] = v; return;
    case 7: fatal("TGPx4: illegal set_transfer_reg dst %02x at pc=%03x\n", reg);
    default: break;
    }
    switch (reg) {
    case 0x10: c.ext_base = v; break;
    case 0x11: c.ext_base = (v << 14) | (c.ext_base & 0x3FFF); break;
    case 0x12: c.ext_base = (c.ext_base & 0xFFC000) | (v & 0x3FFF); break;
    case 0x13: c.ext_index = v; break;
    case 0x14: c.stack_ptr = v; break;
    case 0x15:
        c.status = v;
        c.zn_kind = c.mul_kind = LAZY_NONE;
        c.repeating = (v & ST_REPEAT) != 0;
        break;
    case 0x16: c.mod_reg = v; break;
    case 0x17: c.loop_count = v; break;
    case 0x30:
        c.pr[c.pwp] = v;
        if (!c.stalled) c.pwp = c.pwp == 23 ? 0 : c.pwp + 1;
        break;
    case 0x31: fatal("TGPx4: illegal set_transfer_reg %02x at pc=%03x\n", reg);
    case 0x32:
    case 0x33:
        fifo_push(v);
        break;
    case 0x34: c.aux34 = v; break;
    case 0x35: c.aux35 = v; break;
    case 0x36:
        if (v >= 24) fatal("TGPx4: attempting to set prp with a %02x at pc=%03x\n", v);
        c.prp = v;
        break;
    default:  // 0x37
        if (v >= 24) fatal("TGPx4: attempting to set pwp with a %02x at pc=%03x\n", v);
        c.pwp = v;
        break;
    }
}

// The input FIFO: an empty one stalls the word (it runs again from its start).
VANTILE_HOT_INLINE uint32_t MB86235::fifo_pop()
{
    if (!m_fifoin || !m_fifoin->pop) return 0;
    mb86235_core& c = m_c;
    uint32_t empty = 0;
    uint64_t v = m_fifoin->pop(m_fifoin->context, &empty);
    if (empty) {
        c.stalled = 1;
        if (!(c.status & ST_REPEAT)) c.stall_pc = c.cur_pc;
        c.icount = 0;  // the slice ends
    }
    return uint32_t(v);
}

// The output FIFO: a refused word ends the slice.
VANTILE_HOT_INLINE void MB86235::fifo_push(uint32_t v)
{
    if (m_fifoout && m_fifoout->push && !m_fifoout->push(m_fifoout->context, v)) m_c.icount = 0;
}

// The plain register groups inline, the rest through the general selectors.
VANTILE_HOT_INLINE uint32_t MB86235::transfer_get(uint32_t reg)
{
    uint32_t g = reg >> 3;
    if ((kTransferFileGroups >> g) & 1) return m_c.file[kTransferFile[g] + (reg & 7)];
    return get_transfer_reg(reg);
}

VANTILE_HOT_INLINE void MB86235::transfer_set(uint32_t reg, uint32_t v)
{
    uint32_t g = reg >> 3;
    if ((kTransferFileGroups >> g) & 1)
        m_c.file[kTransferFile[g] + (reg & 7)] = v;
    else
        set_transfer_reg(reg, v);
}

// --- arithmetic -----------------------------------------------------------------------

// The zero and negative bits of the ALU and the multiplier's zero, negative and NaN
// bits are kept as the result they come from (`zn_val`/`mul_val` with their kinds)
// and worked into the status only when something reads it; every other bit
// (clamps, the function units' bits, the multiplier's sticky underflow and overflow)
// is written when the operation runs.
void MB86235::settle_flags()
{
    mb86235_core& c = m_c;
    uint32_t st = c.status;
    if (c.zn_kind != LAZY_NONE) {
        const uint32_t u = c.zn_val;
        st &= ~(ST_Z | ST_N);
        if (c.zn_kind == LAZY_INT) {
            if (int32_t(u) < 0) st |= ST_N;
            else if (u == 0) st |= ST_Z;
        } else {  // a float: N below zero, Z at either zero, neither for a NaN
            const uint32_t mag = u & 0x7FFFFFFFu;
            if (mag == 0) st |= ST_Z;
            else if (mag <= 0x7F800000u && (u >> 31)) st |= ST_N;
        }
        c.zn_kind = LAZY_NONE;
    }
    if (c.mul_kind != LAZY_NONE) {  // a float product (integer ones are written at once)
        const uint32_t u = c.mul_val, mag = u & 0x7FFFFFFFu;
        st &= ~(ST_MNAN | ST_MZERO | ST_MNEG);
        if (mag > 0x7F800000u) st |= ST_MNAN;
        else if (mag == 0) st |= ST_MZERO;
        else if (u >> 31) st |= ST_MNEG;
        c.mul_kind = LAZY_NONE;
    }
    c.status = st;
}

VANTILE_HOT_INLINE void MB86235::decode_aluop(uint32_t op, uint32_t s1, uint32_t s2, uint32_t n, uint32_t dst)
{
    mb86235_core& c = m_c;
    uint32_t& st = c.status;
    auto zn_int = [&c](uint32_t r) {
        c.zn_val = r;
        c.zn_kind = LAZY_INT;
    };
    auto zn_float = [&c](float r) {
        c.zn_val = m2_u(r);
        c.zn_kind = LAZY_FLOAT;
    };
    const float f1 = m2_f(s1), f2 = m2_f(s2);
    float r;
    uint32_t u;
    switch (op) {
    case 0: r = m2_f(m2_fadd(s1, s2)); zn_float(r); set_alu_dst(dst, m2_u(r)); break;
    case 1:
    case 3:
        r = op == 1 ? m2_f(m2_fadd(s1, s2)) : f2 - f1;
        if (r < 0.0f) {
            r = 0.0f;
            st |= ST_CLAMP;
        } else {
            st &= ~ST_CLAMP;
        }
        zn_float(r);
        set_alu_dst(dst, m2_u(r));
        break;
    case 2: r = f2 - f1; zn_float(r); set_alu_dst(dst, m2_u(r)); break;
    case 4: zn_float(f2 - f1); break;
    case 5:  // Z when f1 is a zero, never N: the bits of |f1|
        u = s1 & 0x7FFFFFFFu;
        zn_float(m2_f(u));
        set_alu_dst(dst, u);
        break;
    case 6: zn_float(std::fabs(f2) - std::fabs(f1)); break;
    case 7: break;
    case 8:
    case 9:  // Z at a zero result, never N
        r = std::ldexp(f1, op == 8 ? int(n) : -int(n));
        zn_float(std::fabs(r));
        set_alu_dst(dst, m2_u(r));
        break;
    case 10:
        st &= ~ST_RECIP;
        if (f1 == 0.0f) st |= ST_RECIP;
        r = 1.0f / f1;
        zn_float(r);
        set_alu_dst(dst, m2_u(r));
        break;
    case 11:
        st &= ~ST_RSQRT;
        if (!(f1 > 0.0f)) st |= ST_RSQRT;
        r = 1.0f / std::sqrt(f1);
        zn_float(r);
        set_alu_dst(dst, m2_u(r));
        break;
    case 12:
        st &= ~ST_LOG;
        if (!(f1 > 0.0f)) st |= ST_LOG;
        r = std::log(f1) / 0.30103f;
        zn_float(r);
        set_alu_dst(dst, m2_u(r));
        break;
    case 13:  // N from the sign, Z at 0: the integer rule on s1
        zn_int(s1);
        set_alu_dst(dst, m2_u(float(int32_t(s1))));
        break;
    case 14:
        u = uint32_t(m2_saturate_i32(std::trunc(double(f1))));
        zn_int(u);
        set_alu_dst(dst, u);
        break;
    case 15:  // Z only; N stays as it was
        settle_flags();
        st &= ~ST_Z;
        if (f1 < 0.0f) {
            u = 0;
            st |= ST_BYTE_NEG | ST_Z;
        } else {
            u = m2_saturate_u32(std::trunc(double(f1)));
            if (u == 0) st |= ST_Z;
            if (u >= 256) {
                u = 255;
                st |= ST_BYTE_OVER;
            }
        }
        set_alu_dst(dst, u);
        break;
    case 16: u = s1 + s2; zn_int(u); set_alu_dst(dst, u); break;
    case 17:
    case 19:  // never N after the clamp
        u = op == 17 ? s1 + s2 : s2 - s1;
        if (int32_t(u) < 0) {
            st |= ST_CLAMP;
            u = 0;
        } else {
            st &= ~ST_CLAMP;
        }
        zn_int(u);
        set_alu_dst(dst, u);
        break;
    case 18: u = s2 - s1; zn_int(u); set_alu_dst(dst, u); break;
    case 20:  // N when s2 < s1, Z when equal: the integer rule on a stand-in
        zn_int(int32_t(s2) < int32_t(s1) ? 0x80000000u : s2 == s1 ? 0u : 1u);
        break;
    case 21: u = s1 & 0x7FFFFFFFu; zn_int(u); set_alu_dst(dst, u); break;
    case 22: set_alu_dst(dst, s1); break;
    case 23:
        u = s1;
        if (int32_t(u) < 0) {
            u = 0;
            st |= ST_CLAMP;
        } else {
            st &= ~ST_CLAMP;
        }
        set_alu_dst(dst, u);
        break;
    case 24: u = s2 & s1; zn_int(u); set_alu_dst(dst, u); break;
    case 25: u = s2 | s1; zn_int(u); set_alu_dst(dst, u); break;
    case 26: u = s2 ^ s1; zn_int(u); set_alu_dst(dst, u); break;  // N from the sign, else Z when equal
    case 27: u = ~s1; zn_int(u); set_alu_dst(dst, u); break;
    case 28: u = s1 >> (n & 31); zn_int(u); set_alu_dst(dst, u); break;
    case 30: u = uint32_t(int32_t(s1) >> (n & 31)); zn_int(u); set_alu_dst(dst, u); break;
    default: u = s1 << (n & 31); zn_int(u); set_alu_dst(dst, u); break;  // 29, 31
    }
}

VANTILE_HOT_INLINE void MB86235::multiply(bool is_float, uint32_t s1, uint32_t s2, uint32_t dst)
{
    mb86235_core& c = m_c;
    if (is_float) {
        uint32_t u = m2_fmul(s1, s2);
        c.mul_val = u;
        c.mul_kind = LAZY_FLOAT;
        // Exponent 0 (zero or below 2^-126) or 255 (infinite or NaN): the sticky bits.
        if ((u & 0x7F800000u) - 0x00800000u >= 0x7F000000u) [[unlikely]] {
            if ((u & 0x7F800000u) == 0) c.status |= ST_MUNDER;
            else if ((u & 0x007FFFFFu) == 0) c.status |= ST_MOVER;
        }
        set_alu_dst(dst, u);
    } else {
        uint32_t r = uint32_t(int64_t(int32_t(s1)) * int64_t(int32_t(s2)));
        // The NaN bit stays as the last float product left it.
        uint32_t st = c.status;
        if (c.mul_kind != LAZY_NONE) {
            st = (st & ~ST_MNAN) | (m2_is_nan(c.mul_val) ? ST_MNAN : 0);
            c.mul_kind = LAZY_NONE;
        }
        c.status = (st & ~(ST_MZERO | ST_MNEG)) | (int32_t(r) < 0 ? ST_MNEG : 0) | (r == 0 ? ST_MZERO : 0);
        set_alu_dst(dst, r);
    }
}

VANTILE_HOT_INLINE uint32_t MB86235::plain_source(uint32_t offset) const
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&m_c) + offset, 4);
    return v;
}

// prp after a read of the pr queue by the kinds SRC_PR to SRC_PR_CLEAR: left, stepped
// up or down (wrapping within 24), cleared.
constexpr auto kPrNext = [] {
    std::array<uint8_t, 4 * 24> t{};
    for (uint32_t k = 0; k < 24; ++k) {
        t[k] = uint8_t(k);
        t[24 + k] = uint8_t(k == 23 ? 0 : k + 1);
        t[48 + k] = uint8_t(k == 0 ? 23 : k - 1);
        t[72 + k] = 0;
    }
    return t;
}();

template <bool ILLEGAL>
VANTILE_HOT_INLINE uint32_t MB86235::source(uint8_t kind, uint32_t val, uint32_t sel, bool float_context)
{
    mb86235_core& c = m_c;
    if constexpr (ILLEGAL) {
        if (kind == SRC_CALL) return get_source2(sel, float_context);
    }
    if (ILLEGAL && kind < SRC_PR) return plain_source(val);  // registers, constants, the zero
    // The pr queue (the only other kind a word without an illegal source takes this
    // way): no branch on the kind of step.
    const uint32_t at = c.prp;
    c.prp = kPrNext[val + at];
    return c.pr[at];
}

// --- addressing and transfers ---------------------------------------------------------

VANTILE_HOT_INLINE uint32_t MB86235::decode_ea(uint32_t mode, uint32_t r1, uint32_t r2, uint32_t disp, bool ram_b)
{
    return decode_ea(mode, r1, r2, disp, ram_b, !m_c.stalled);
}

// `update`: the address registers step (not in a stalled word).
VANTILE_HOT_INLINE uint32_t MB86235::decode_ea(uint32_t mode, uint32_t r1, uint32_t r2, uint32_t disp, bool ram_b,
                                                          bool update)
{
    mb86235_core& c = m_c;
    uint32_t* a1 = &c.ar[r1 & 7];
    uint32_t* a2 = &c.ar[r2 & 7];
    uint32_t address;
    switch (mode & 15) {
    case 0: return *a1;
    case 1:
        address = *a1;
        if (update) *a1 = (*a1 + 1) & 0x3FFF;
        return address;
    case 2:
        address = *a1;
        if (update) *a1 = (*a1 - 1) & 0x3FFF;
        return address;
    case 3:
        address = *a1;
        if (update) *a1 = (*a1 + disp) & 0x3FFF;
        return address;
    case 4: return *a1 + *a2;
    case 5:
        address = *a1 + *a2;
        if (update) *a2 = (*a2 + 1) & 0x3FFF;
        return address;
    case 6:
        address = *a1 + *a2;
        if (update) *a2 = (*a2 - 1) & 0x3FFF;
        return address;
    case 7:
        address = *a1 + *a2;
        if (update) *a2 = (*a2 + disp) & 0x3FFF;
        return address;
    case 8: return *a1 + (ram_b ? *a2 & 0x7F : *a2 >> 7);
    case 9: return *a1 + (ram_b ? *a2 >> 7 : *a2 & 0x7F);
    case 10: return *a1 + disp;
    case 11: return *a1 + disp + *a2;
    case 12: fatal("TGPx4: illegal decode_ea type %02x executed at pc=%03x\n", mode & 15);
    default: {
        uint32_t k = (c.mod_reg >> (ram_b ? 8 : 12)) & 7;
        uint32_t m = (4u << k) - 1;
        address = *a1 + (*a2 & m);
        if (update) {
            uint32_t step = mode == 13 ? 1u : mode == 14 ? 0xFFFFFFFFu : disp;
            *a2 = (*a2 + step) & 0x3FFF;
        }
        return address;
    }
    }
}

VANTILE_HOT_INLINE uint32_t MB86235::read_mem(uint32_t a, int kind)
{
    if (kind == MEM_B) return m_ram_b[a & 0x3FF];
    if (kind == MEM_A || (a & 0x3FFF) < 0x400) return m_ram_a[a & 0x3FF];
    uint32_t word = (m_c.ext_base & 0xFFC000) | (a & 0x3FFF);
    return m_spaces[SPACE_DATA].read_dword(word << 2);
}

VANTILE_HOT_INLINE void MB86235::write_mem(uint32_t a, int kind, uint32_t v)
{
    if (kind == MEM_B) {
        m_ram_b[a & 0x3FF] = v;
    } else if (kind == MEM_A || (a & 0x3FFF) < 0x400) {
        m_ram_a[a & 0x3FF] = v;
    } else {
        uint32_t word = (m_c.ext_base & 0xFFC000) | (a & 0x3FFF);
        m_spaces[SPACE_DATA].write_dword(word << 2, v);
    }
}

void MB86235::do_alu2_trans2_1(const word& w)
{
    const uint32_t sd = w.f[0], ra = w.f[1], r1a = w.f[2], r2a = w.f[3];
    const uint32_t rb = w.f[4], r1b = w.f[5], r2b = w.f[6], mode = w.f[7];
    uint32_t va, vb;
    switch (sd) {
    case 0:
        va = transfer_get(ra);
        vb = transfer_get(rb);
        run_alu(w);
        transfer_set(ra, va);
        transfer_set(rb, vb);
        break;
    case 1:
        va = transfer_get(ra);
        vb = transfer_get(rb);
        run_alu(w);
        write_mem(decode_ea(mode, r1a, r2a, 0, false), MEM_IE, va);
        write_mem(decode_ea(mode, r1b, r2b, 0, true), MEM_B, vb);
        break;
    case 2: {
        uint32_t ea = decode_ea(mode, r1a, r2a, 0, false);
        uint32_t eb = decode_ea(mode, r1b, r2b, 0, true);
        va = read_mem(ea, MEM_IE);
        vb = read_mem(eb, MEM_B);
        run_alu(w);
        transfer_set(ra, va);
        transfer_set(rb, vb);
        break;
    }
    default: fatal("TGPx4: illegal trans2_1 SD %02x at pc=%03x\n", sd);
    }
}

void MB86235::do_alu2_trans1_1(const word& w)
{
    const uint32_t disp = w.f[0], r2 = w.f[1], mode = w.f[2];
    if (w.f[3]) {  // external index
        mb86235_core& c = m_c;
        uint32_t ext = c.ext_index + c.ext_base;
        uint32_t sel = w.f[4];
        int kind = (sel & 0x20) ? MEM_B : MEM_A;
        if (w.f[5]) {
            uint32_t v = m_spaces[SPACE_DATA].read_dword(ext << 2);
            run_alu(w);
            if (sel < 0x40)
                transfer_set(sel, v);
            else
                write_mem(decode_ea(mode, sel & 7, r2, disp, kind == MEM_B), kind, v);
        } else {
            uint32_t v = sel < 0x40 ? transfer_get(sel) : read_mem(decode_ea(mode, sel & 7, r2, disp, kind == MEM_B), kind);
            run_alu(w);
            m_spaces[SPACE_DATA].write_dword(ext << 2, v);
        }
        c.ext_index += w.f[6];
        return;
    }
    const uint32_t src = w.f[7], dst = w.f[8];
    if (dst == 0x58) m2_fatalerror("TGPx4: illegal do_alu2_trans1_1 dr == 0x58 at pc=%03x\n", m_c.cur_pc);
    uint32_t v;
    if (src == 0x58)
        v = w.f[9];
    else if (src < 0x40)
        v = transfer_get(src);
    else
        v = read_mem(decode_ea(mode, src & 7, r2, disp, src & 0x20), (src & 0x20) ? MEM_B : MEM_IE);
    run_alu(w);
    if (dst < 0x40)
        transfer_set(dst, v);
    else
        write_mem(decode_ea(mode, dst & 7, r2, disp, dst & 0x20), (dst & 0x20) ? MEM_B : MEM_IE, v);
}

void MB86235::do_alu1_trans2_2(const word& w)
{
    const uint32_t sda = w.f[0], srca = w.f[1], dsta = w.f[2];
    const uint32_t modea = w.f[3], r1a = w.f[4], r2a = w.f[5], dispa = w.f[6];
    const uint32_t sdb = w.f[7], srcb = w.f[8], dstb = w.f[9];
    const uint32_t modeb = w.f[10], r1b = w.f[11], r2b = w.f[12], dispb = w.f[13];
    if (sda == 3) fatal("TGPx4: illegal trans2_2 SDA %02x at pc=%03x\n", sda);
    if (sdb == 3) fatal("TGPx4: illegal trans2_2 SDB %02x at pc=%03x\n", sdb);
    uint32_t va = sda == 2 ? read_mem(decode_ea(modea, r1a, r2a, dispa, false), MEM_IE) : transfer_get(srca);
    uint32_t vb = sdb == 2 ? read_mem(decode_ea(modeb, r1b, r2b, dispb, true), MEM_B) : transfer_get(srcb);
    run_alu(w);
    if (sda == 1)
        write_mem(decode_ea(modea, r1a, r2a, dispa, false), MEM_IE, va);
    else
        transfer_set(dsta, va);
    if (sdb == 1)
        write_mem(decode_ea(modeb, r1b, r2b, dispb, true), MEM_B, vb);
    else
        transfer_set(dstb, vb);
}

void MB86235::do_alu1_trans1_2(const word& w)
{
    const uint32_t disp = w.f[0], r2 = w.f[1], mode = w.f[2];
    if (w.f[3]) {  // external index
        mb86235_core& c = m_c;
        uint32_t ext = c.ext_index + c.ext_base;
        uint32_t sel = w.f[4];
        int kind = (sel & 0x20) ? MEM_B : MEM_A;
        if (w.f[5]) {
            uint32_t v = m_spaces[SPACE_DATA].read_dword(ext << 2);
            run_alu(w);
            if (sel < 0x40)
                transfer_set(sel, v);
            else
                write_mem(decode_ea(mode, sel & 7, r2, disp, kind == MEM_B), kind, v);
        } else {
            uint32_t v;
            if (sel == 0x58)
                v = w.f[6];
            else if (sel < 0x40)
                v = transfer_get(sel);
            else
                v = read_mem(decode_ea(mode, sel & 7, r2, disp, kind == MEM_B), kind);
            run_alu(w);
            m_spaces[SPACE_DATA].write_dword(ext << 2, v);
        }
        c.ext_index += w.f[7];
        return;
    }
    const uint32_t src = w.f[8], dst = w.f[9];
    if (dst == 0x58) m2_fatalerror("TGPx4: illegal do_alu1_trans1_2 dr == 0x58 at pc=%03x\n", m_c.cur_pc);
    uint32_t v;
    if (src == 0x58)
        v = w.f[6];
    else if (src < 0x40)
        v = transfer_get(src);
    else
        v = read_mem(decode_ea(mode, src & 7, r2, disp, src & 0x20), (src & 0x20) ? MEM_B : MEM_IE);
    run_alu(w);
    if (dst < 0x40)
        transfer_set(dst, v);
    else
        write_mem(decode_ea(mode, dst & 7, r2, disp, dst & 0x20), (dst & 0x20) ? MEM_B : MEM_IE, v);
}

void MB86235::do_trans1_3(const word& w)
{
    const uint32_t v = w.f[0], dst = w.f[1];
    const uint32_t disp = w.f[2], r2 = w.f[3], mode = w.f[4];
    if (dst < 0x40)
        transfer_set(dst, v);
    else
        write_mem(decode_ea(mode, dst & 7, r2, disp, dst & 0x20), (dst & 0x20) ? MEM_B : MEM_IE, v);
}

// --- flow control ---------------------------------------------------------------------

bool MB86235::decode_branch_jump(uint32_t c)
{
    static constexpr uint32_t masks[19] = {0x100000, 0x80000, 0x40000, 0x20000, 0x800, 0x400, 0x200,
                                           0x100,    0x10,    0x8,     0x4,     0x2,   0x10000, 0x1,
                                           0,        0,       0x10000000, 0x20000000, 0x40000000};
    if (c <= 18) {
        settle_flags();
        return (m_c.status & masks[c]) != 0;
    }
    auto ask = [](mb86235_fifo* f, bool full) {
        if (!f) return false;
        bool (*fn)(void*) = full ? f->full : f->empty;
        return fn ? fn(f->context) : false;
    };
    switch (c) {
    case 20: return ask(m_fifoin, true);
    case 21: return ask(m_fifoin, false);
    case 22: return ask(m_fifoout, true);
    case 23: return ask(m_fifoout, false);
    case 24: return false;
    default: fatal("TGPx4: illegal decode_branch_jump mode %02x at pc=%03x\n", c);
    }
}

uint32_t MB86235::do_control_dst(uint32_t operand)
{
    mb86235_core& c = m_c;
    uint32_t reg = (operand >> 6) & 7, v;
    switch (operand >> 13) {
    case 0: v = operand; break;
    case 1: v = c.ar[reg]; break;
    case 2: v = (operand & 0x800) ? c.ab()[reg] : c.aa()[reg]; break;
    case 3: v = (operand & 0x800) ? c.mb()[reg] : c.ma()[reg]; break;
    case 4: v = m_ram_a[operand & 0x3FF]; break;
    case 5: v = m_ram_b[operand & 0x3FF]; break;
    case 6: v = read_mem(c.ar[reg], MEM_IE); break;
    default: v = m_ram_b[c.ar[reg] & 0x3FF]; break;
    }
    if (operand & 0x1000) {
        --c.icount;
        return (c.pc + v) & 0xFFF;
    }
    return v & 0xFFF;
}

void MB86235::call(uint32_t target)
{
    mb86235_core& c = m_c;
    c.call_stack[c.call_sp] = (c.pc + 1) & 0xFFF;
    c.call_sp = (c.call_sp + 1) & 3;
    branch(target);
}

// `cop` is the word's control operation (f[0]), fixed in each handler.
VANTILE_HOT_INLINE void MB86235::do_alu_control(const word& w, uint32_t cop)
{
    mb86235_core& c = m_c;
    const uint32_t cond = w.f[1], operand = w.f[2];
    uint32_t reg = (operand >> 6) & 0x3F;
    switch (cop) {
    case 0: break;
    case 1:
        c.repeat_count = cond == 63 ? c.ar[(operand >> 13) & 7] : operand;
        c.status |= ST_REPEAT;
        c.repeating = 1;
        break;
    case 2:
        c.loop_count = cond == 63 ? c.ar[(operand >> 13) & 7] : operand;
        c.status |= ST_LOOP;
        break;
    case 3:
        if ((cond & 1) && m_fifoin && m_fifoin->clear) m_fifoin->clear(m_fifoin->context);
        if ((cond & 2) && m_fifoout && m_fifoout->clear) m_fifoout->clear(m_fifoout->context);
        break;
    case 4:
        c.stack_ptr = (c.stack_ptr - 1) & 0x3FF;
        m_ram_b[c.stack_ptr] = get_transfer_reg(reg);
        break;
    case 5: break;  // after the arithmetic part
    case 8: c.mod_reg = (c.mod_reg & 0xFFFF0000u) | operand; break;
    case 9: c.mod_reg = (c.mod_reg & ~0x7000u) | operand; break;
    case 10: c.mod_reg = (c.mod_reg & ~0x0E00u) | operand; break;
    case 11: c.mod_reg = (c.mod_reg & ~0x0080u) | operand; break;
    case 12: c.mod_reg = (c.mod_reg & ~0x0010u) | operand; break;
    case 13: c.mod_reg = (c.mod_reg & ~0x0007u) | operand; break;
    case 16:
    case 17:
        if (decode_branch_jump(cond) == (cop == 16)) branch(do_control_dst(operand));
        --c.icount;
        break;
    case 18:
        branch(do_control_dst(operand));
        --c.icount;
        break;
    case 19:
        if (c.status & ST_LOOP) branch((c.pc + (operand & 0xFFF)) & 0xFFF);
        if (--c.loop_count == 1) c.status &= ~ST_LOOP;
        break;
    case 20:
    case 21: {
        bool bit = (c.ar[(operand >> 13) & 7] >> (cond & 15)) & 1;
        if (bit == (cop == 21)) branch((c.pc + (operand & 0xFFF)) & 0xFFF);
        c.icount -= 2;
        break;
    }
    case 24:
    case 25:
        if (decode_branch_jump(cond) == (cop == 24)) call(do_control_dst(operand));
        --c.icount;
        break;
    case 26: call(do_control_dst(operand)); break;
    case 27:
        c.call_sp = (c.call_sp - 1) & 3;
        branch(c.call_stack[c.call_sp]);
        break;
    default: fatal("TGPx4: illegal control op %02x at pc=%03x\n", cop);
    }
    // Only a push of the input FIFO (operation 4) can have stalled the word.
    if (cop == 4) {
        run_alu(w);
        return;
    }
    w.alu(*this, w);
    if (cop == 5) {
        set_transfer_reg(reg, m_ram_b[c.stack_ptr & 0x3FF]);
        c.stack_ptr = (c.stack_ptr + 1) & 0x3FF;
    }
}

}  // namespace vantile::model2
