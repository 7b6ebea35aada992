// The MB86233's interpreter: start and reset, the data windows and callbacks, register
// reads and writes, the ALU stages, the instruction step, and the decoded words with
// their fast paths. One file so that the run loop inlines the memory and ALU steps.
#include "systems/model2/cpu/MB86233.hpp"

#include "systems/model2/cpu/Model2DirectAccess.hpp"
#include "systems/model2/cpu/Model2Numbers.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/SpareBuffers.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace vantile::model2 {

namespace {

constexpr uint32_t kAluClear = 0x8AA;  // bits 1, 3, 5, 7, 11

inline uint32_t zn(uint32_t v) { return v == 0 ? MB86233::ST_ZERO : (v & 0x80000000u) ? MB86233::ST_NEG : 0; }
inline uint32_t znf(uint32_t bits) { return m2_f(bits) == 0.0f ? MB86233::ST_ZERO : (bits & 0x80000000u) ? MB86233::ST_NEG : 0; }
inline uint32_t sext24(uint32_t v) { return uint32_t(int32_t(v << 8) >> 8); }

// Operations whose result reaches the registers before the transfer's write, and
// those committed after it (which also take one more cycle).
// Early: 1-4, 14, 15, 22-27. Late: 5-13, 16, 17, 19, 20.
inline bool early_op(uint32_t op) { return (0x0FC0C01Eu >> op) & 1; }
inline bool late_op(uint32_t op) { return (0x001B3FE0u >> op) & 1; }

}  // namespace

MB86233::MB86233(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
    : Model2CPU(config, tag, owner, clock)
{
    m_trace_name = "cpu";
    m_trace_word_address = false;
}

// The decoded words are kept for the next processor built (emukit/SpareBuffers.hpp).
MB86233::~MB86233() { SpareBuffers<decoded>::shared().give(std::move(m_decoded)); }

std::vector<std::pair<int, const void*>> MB86233::memory_space_config() const
{
    return {{0, &m_spaces[0]}, {1, &m_spaces[1]}, {2, &m_spaces[2]}, {4, &m_spaces[4]}};
}

void MB86233::deviceStart()
{
    add_state_field(-1, &m_r.pc, 2);
    add_state_field(-2, &m_r.prev_pc, 2);
    add_state_field(21, &m_r.reg8, 2);
    add_state_field(-3, &m_r.status, 4);
    add_state_field(0, &m_r.x, 4);
    add_state_field(1, &m_r.y, 4);
    add_state_field(2, &m_r.acc, 4);
    add_state_field(3, &m_r.prod, 4);
    add_state_field(4, &m_r.repeat_count, 1);
    add_state_field(4, &m_r.reg52, 1);
    add_state_field(5, &m_r.loop0, 1);
    add_state_field(6, &m_r.loop1, 1);
    add_state_field(7, &m_r.base[0], 2);
    add_state_field(8, &m_r.base[1], 2);
    add_state_field(9, &m_r.index[0], 2);
    add_state_field(10, &m_r.index[1], 2);
    add_state_field(11, &m_r.step[0], 2);
    add_state_field(12, &m_r.step[1], 2);
    add_state_field(13, &m_r.shift_count, 1);
    add_state_field(14, &m_r.circ_size, 1);
    for (int k = 0; k < 4; ++k) add_state_field(17 + k, &m_r.return_stack[k], 2);
    add_state_field(15, &m_r.reg60, 2);
    add_state_field(16, &m_r.mode_reg, 2);
    for (uint8_t& g : m_gpio) g = 0;
    m_icountptr = &m_icount;
}

void MB86233::deviceReset()
{
    m_r = regs{};
    m_r.status = 0xF8000003u;
    m_r.circ_mask = 7;
    m_r.loop0 = m_r.loop1 = m_r.repeat_count = m_r.reg52 = 1;
    m_r.mode_reg = 1;
    m_stalled = false;
}

namespace {

constexpr int kWindowSpaces[4] = {MB86233::SPACE_PROGRAM, MB86233::SPACE_DATA, MB86233::SPACE_IO, MB86233::SPACE_REGFILE};

}  // namespace

void MB86233::take_windows()
{
    for (int k = 0; k < 4; ++k) {
        const std::vector<m2_bus::region>& now = m_spaces[kWindowSpaces[k]].regions();
        m_taken[k] = {now.data(), now.size()};
    }
    m_windows_taken = true;
    m_win_prog.set(m_spaces[SPACE_PROGRAM], 0);
    m_win_data0.set(m_spaces[SPACE_DATA], 0);
    m_win_data1.set(m_spaces[SPACE_DATA], 1);
    // The second window must not reach into the first region.
    if (m_win_data1.host && !m_win_data0.host) m_win_data1 = m2_window{};
    const size_t regions = m_spaces[SPACE_DATA].regions().size();
    m_data_windows_only = (regions == 1 && m_win_data0.host) || (regions == 2 && m_win_data1.host);
    // Windows on whole aligned words: an aligned word outside them is outside every
    // region, so it goes to the callbacks without the region walk.
    auto whole = [](const m2_window& w) { return !w.host || ((w.start & 3) == 0 && ((w.start + w.span + 4) & 3) == 0); };
    m_data_direct = m_data_windows_only && whole(m_win_data0) && whole(m_win_data1);
    // RAM B words try the second window first when the two cannot overlap.
    const bool apart = !m_win_data0.host || !m_win_data1.host || m_win_data0.start + m_win_data0.span + 3 < m_win_data1.start ||
                       m_win_data1.start + m_win_data1.span + 3 < m_win_data0.start;
    m_win_b_first = apart ? m_win_data1 : m_win_data0;
    m_win_b_second = apart ? m_win_data0 : m_win_data1;
    m_io_direct = m_spaces[SPACE_IO].regions().empty();
    m_regfile_direct = m_spaces[SPACE_REGFILE].regions().empty();
}

// Outside the windows: the callbacks, or the region walk when more is mapped.
[[gnu::noinline]] uint32_t MB86233::data_read_outside(uint32_t a)
{
    if (m_data_direct) return m_spaces[SPACE_DATA].callback_read32(a);
    // With nothing mapped beyond the two windows the region walk cannot serve it.
    if (m_data_windows_only) return m_spaces[SPACE_DATA].read_dword(a);
    return m2_fast_read32(m_spaces[SPACE_DATA], a);
}

[[gnu::noinline]] void MB86233::data_write_outside(uint32_t a, uint32_t value)
{
    if (m_data_direct) return m_spaces[SPACE_DATA].callback_write32(a, value);
    if (m_data_windows_only) return m_spaces[SPACE_DATA].write_dword(a, value);
    m2_fast_write32(m_spaces[SPACE_DATA], a, value);
}

// B: a RAM B word, tried first against the window that usually holds it (the order
// matters only when the windows overlap, and then it is the regions' order).
template <bool B>
VANTILE_HOT_INLINE uint32_t MB86233::data_read(uint32_t a)
{
    const m2_window& first = B ? m_win_b_first : m_win_data0;
    const m2_window& second = B ? m_win_b_second : m_win_data1;
    uint32_t v;
    if (uint32_t off = a - first.start; off < first.count) {
        std::memcpy(&v, first.host + off, 4);
        return v;
    }
    if (uint32_t off = a - second.start; off < second.count) {
        std::memcpy(&v, second.host + off, 4);
        return v;
    }
    return data_read_outside(a);
}

template <bool B>
VANTILE_HOT_INLINE void MB86233::data_write(uint32_t a, uint32_t value)
{
    const m2_window& first = B ? m_win_b_first : m_win_data0;
    const m2_window& second = B ? m_win_b_second : m_win_data1;
    if (uint32_t off = a - first.start; off < first.count) {
        if (first.writable) std::memcpy(first.host + off, &value, 4);
        return;
    }
    if (uint32_t off = a - second.start; off < second.count) {
        if (second.writable) std::memcpy(second.host + off, &value, 4);
        return;
    }
    data_write_outside(a, value);
}

// Word accesses: RAM A at data word w, RAM B at data word 0x200 + w.
inline uint32_t MB86233::ram_a(uint16_t w) { return data_read<false>(uint32_t(w) << 2); }
inline uint32_t MB86233::ram_b(uint16_t w) { return data_read<true>(uint32_t(uint16_t(w + 0x200)) << 2); }
inline uint32_t MB86233::io(uint16_t w)
{
    if (m_io_direct) return m_spaces[SPACE_IO].callback_read32(uint32_t(w) << 2);
    return m2_fast_read32(m_spaces[SPACE_IO], uint32_t(w) << 2);
}

inline void MB86233::io_write(uint16_t w, uint32_t value)
{
    if (m_io_direct) return m_spaces[SPACE_IO].callback_write32(uint32_t(w) << 2, value);
    m2_fast_write32(m_spaces[SPACE_IO], uint32_t(w) << 2, value);
}
inline uint32_t MB86233::prog(uint16_t w)
{
    if (const uint8_t* p = m_win_prog.word(uint32_t(w) << 2)) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return m2_fast_read32(m_spaces[SPACE_PROGRAM], uint32_t(w) << 2);
}

inline uint16_t MB86233::ea(uint32_t f, int pair) const
{
    if (!(f & 0x180)) return uint16_t(f & 0x7F);
    uint16_t base = m_r.base[pair], index = m_r.index[pair];
    if ((f & 0x180) != 0x180) return uint16_t(base + index + (f & 0x7F));
    // 11: bit 6 masks the index with circ_mask, bit 5 leaves the base out.
    uint16_t v = (f & 0x40) ? uint16_t(index & m_r.circ_mask) : index;
    return (f & 0x20) ? v : uint16_t(v + base);
}

inline void MB86233::post(uint32_t f, int pair)
{
    if (!(f & 0x100)) return;
    uint16_t inc = (f & 0x80) ? uint16_t(int16_t(int8_t(uint8_t(f << 3)) >> 3)) : m_r.step[pair];
    m_r.index[pair] = uint16_t(m_r.index[pair] + inc);
}

// After a read that can reach a callback: a stall abandons the instruction.
inline bool MB86233::abandon()
{
    if (!m_stalled) return false;
    m_r.pc = m_r.prev_pc;
    m_stalled = false;
    return true;
}

uint32_t MB86233::read_reg(uint32_t code)
{
    code &= 0x3F;
    if ((code & 0x30) == 0x20) {
        if (m_regfile_direct) return m_spaces[SPACE_REGFILE].callback_read32((code & 15) << 2);
        return m_spaces[SPACE_REGFILE].read_dword((code & 15) << 2);
    }
    auto exponent = [](uint32_t v) { return (v >> 23) & 0xFF; };
    auto mantissa = [](uint32_t v) { return (v & 0x807FFFFFu) | ((v & 0x80000000u) ? 0x7F800000u : 0); };
    switch (code) {
    case 0: return m_r.base[0];
    case 1: return m_r.base[1];
    case 2: return m_r.index[0];
    case 3: return m_r.index[1];
    case 12: return m_r.loop0;
    case 13: return m_r.loop1;
    case 16: return m_r.x;
    case 17: return exponent(m_r.x);
    case 18: return mantissa(m_r.x);
    case 19: return m_r.y;
    case 20: return exponent(m_r.y);
    case 21: return mantissa(m_r.y);
    case 25: return m_r.acc;
    case 26: return exponent(m_r.acc);
    case 27: return mantissa(m_r.acc);
    case 28: return m_r.prod;
    case 29: return exponent(m_r.prod);
    case 30: return mantissa(m_r.prod);
    case 31: return m_r.shift_count;
    case 52: return m_r.reg52;
    default: return 0;
    }
}

void MB86233::write_reg(uint32_t code, uint32_t v)
{
    code &= 0x3F;
    if ((code & 0x30) == 0x20) {
        if (m_regfile_direct)
            m_spaces[SPACE_REGFILE].callback_write32((code & 15) << 2, v);
        else
            m_spaces[SPACE_REGFILE].write_dword((code & 15) << 2, v);
        return;
    }
    auto set_exponent = [v](uint32_t& r) { r = (r & ~0x7F800000u) | (v & 0xFF) << 23; };
    auto set_mantissa = [v](uint32_t& r) { r = (v & 0x7FFFFF) | ((v >> 23) & 1) << 31 | (r & 0x7F800000u); };
    switch (code) {
    case 0: m_r.base[0] = uint16_t(v); break;
    case 1: m_r.base[1] = uint16_t(v); break;
    case 2: m_r.index[0] = uint16_t(v); break;
    case 3: m_r.index[1] = uint16_t(v); break;
    case 5: m_r.step[0] = uint16_t(v); break;
    case 6: m_r.step[1] = uint16_t(v); break;
    case 8: m_r.reg8 = uint16_t(v); break;
    case 10:
        m_r.circ_size = uint8_t(v & 7);
        m_r.circ_mask = uint16_t((8u << (v & 7)) - 1);
        break;
    case 12:
        m_r.loop0 = uint8_t(v);
        m_r.status = m_r.loop0 == 1 ? m_r.status | ST_LOOP0 : m_r.status & ~ST_LOOP0;
        break;
    case 13:
        m_r.loop1 = uint8_t(v);
        m_r.status = m_r.loop1 == 1 ? m_r.status | ST_LOOP1 : m_r.status & ~ST_LOOP1;
        break;
    case 16: m_r.x = v; break;
    case 17: set_exponent(m_r.x); break;
    case 18: set_mantissa(m_r.x); break;
    case 19: m_r.y = v; break;
    case 20: set_exponent(m_r.y); break;
    case 21: set_mantissa(m_r.y); break;
    case 25: m_r.acc = v; break;
    case 26: set_exponent(m_r.acc); break;
    case 27: set_mantissa(m_r.acc); break;
    case 28: m_r.prod = v; break;
    case 29: set_exponent(m_r.prod); break;
    case 30: set_mantissa(m_r.prod); break;
    case 31: m_r.shift_count = uint8_t(v); break;
    case 52: m_r.reg52 = uint8_t(v); break;
    case 60: m_r.reg60 = uint16_t(v); break;
    default: break;
    }
}

VANTILE_HOT_INLINE void MB86233::alu_pre(uint32_t op, stage& st)
{
    const uint32_t X = m_r.x, Y = m_r.y, D = m_r.acc, P = m_r.prod;
    const uint32_t s = m_r.shift_count & 31;
    uint32_t r = 0, set = 0;
    switch (op) {
    case 1: r = D & X; set = zn(r); break;
    case 2: r = D | X; set = zn(r); break;
    case 3: r = D ^ X; set = zn(r); break;
    case 4: r = ~D; set = zn(r); break;
    case 5: set = znf(m2_u(m2_f(D) - m2_f(X))); break;  // a compare: status only
    case 6: r = m2_fadd(D, X); set = znf(r); break;
    case 7: r = m2_u(m2_f(D) - m2_f(X)); set = znf(r); break;
    case 8:
        st.result1 = m2_fmul(X, Y);
        st.clear_mask = 0;
        st.set_bits = 0;
        return;
    case 9:
        r = m2_fadd(D, P);
        st.result2 = m2_fmul(X, Y);
        set = znf(r);
        break;
    case 10:
        r = m2_u(m2_f(D) - m2_f(P));
        st.result2 = m2_fmul(X, Y);
        set = znf(r);
        break;
    case 11: r = D & 0x7FFFFFFFu; set = r == 0 ? ST_ZERO : 0; break;
    case 12: r = m2_fadd(D, P); set = znf(r); break;
    case 13:
        r = P;
        st.result2 = m2_fmul(X, Y);
        set = (P & 0x7FFFFFFFu) == 0 ? ST_ZERO : (P & 0x80000000u) ? ST_NEG : 0;
        break;
    case 14: r = m2_u(float(int32_t(D))); set = D == 0 ? ST_ZERO : (r & 0x80000000u) ? ST_NEG : 0; break;
    case 15: {
        double f = m2_f(D);
        switch ((m_r.mode_reg >> 1) & 3) {
        case 0: f = std::round(f); break;  // halves away from zero
        case 1: f = std::ceil(f); break;
        case 2: f = std::floor(f); break;
        default: f = std::trunc(f); break;
        }
        r = uint32_t(m2_saturate_i32(f));
        set = zn(r);
        break;
    }
    case 16: r = m2_u(m2_f(D) / m2_f(X)); set = znf(r); break;
    case 17:
        r = m2_f(D) == 0.0f ? 0 : D ^ 0x80000000u;
        set = (r & 0x7FFFFFFFu) == 0 ? ST_ZERO : (r & 0x80000000u) ? ST_NEG : 0;
        break;
    case 19: r = m2_fadd(Y, X); set = znf(r); break;
    case 20: r = m2_u(m2_f(Y) - m2_f(X)); set = znf(r); break;
    case 22: r = D >> s; set = zn(r); break;
    case 23:
    case 25: r = D << s; set = zn(r); break;
    case 24: r = uint32_t(int32_t(D) >> s); set = zn(r); break;
    case 26: r = X + D; set = zn(r); break;
    case 27: r = D - X; set = zn(r); break;
    default: return;  // 0, 18, 21, 28-31: staging untouched
    }
    st.result1 = r;
    st.clear_mask = kAluClear;
    st.set_bits = set;
}

VANTILE_HOT_INLINE void MB86233::alu_early(uint32_t op, const stage& st)
{
    if (!early_op(op)) return;
    m_r.acc = st.result1;
    m_r.status = (m_r.status & ~st.clear_mask) | st.set_bits;
}

VANTILE_HOT_INLINE void MB86233::alu_post_2(uint32_t op, const stage& st)
{
    if (!late_op(op)) return;
    switch (op) {
    case 5: break;
    case 8:
        m_r.prod = st.result1;
        --m_icount;
        return;
    case 9:
    case 10:
    case 13:
        m_r.acc = st.result1;
        m_r.prod = st.result2;
        break;
    default: m_r.acc = st.result1; break;
    }
    m_r.status = (m_r.status & ~st.clear_mask) | st.set_bits;
    --m_icount;
}

inline void MB86233::write_mem_internal_1(uint32_t field, uint32_t value, bool to_ram_b)
{
    uint16_t w = ea(field, 1);
    if (to_ram_b)
        data_write<true>(uint32_t(uint16_t(w + 0x200)) << 2, value);
    else
        data_write<false>(uint32_t(w) << 2, value);
    post(field, 1);
}

void MB86233::write_mem_io_1(uint32_t field, uint32_t value)
{
    io_write(ea(field, 1), value);
    post(field, 1);
}

VANTILE_HOT_INLINE bool MB86233::condition(uint32_t c) const
{
    switch (c) {
    case 0: return m_r.status & ST_ZERO;
    case 1: return !(m_r.status & ST_NEG);
    case 2: return m_r.status & (ST_ZERO | ST_NEG);
    case 10: return m_gpio[0];
    case 11: return m_gpio[1];
    case 12: return m_gpio[2];
    case 16: return !(m_r.status & ST_LOOP0);
    case 17: return !(m_r.status & ST_LOOP1);
    case 18: return m_gpio[3];
    case 22: return true;
    default: return false;
    }
}

void MB86233::push(uint16_t v)
{
    m_r.return_stack[3] = m_r.return_stack[2];
    m_r.return_stack[2] = m_r.return_stack[1];
    m_r.return_stack[1] = m_r.return_stack[0];
    m_r.return_stack[0] = v;
}

uint16_t MB86233::pop()
{
    uint16_t v = m_r.return_stack[0];
    m_r.return_stack[0] = m_r.return_stack[1];
    m_r.return_stack[1] = m_r.return_stack[2];
    m_r.return_stack[2] = m_r.return_stack[3];
    return v;
}

// Inlined into the run loop: one call per instruction costs more than most of them.
VANTILE_HOT_INLINE bool MB86233::execute_one(uint32_t w, bool& repeat_set)
{
    stage st;
    switch (w >> 26) {
    case 0x00: {  // ALU with the dual load into x and y
        uint32_t op = (w >> 21) & 31, mode = (w >> 18) & 7, yf = (w >> 9) & 0x1FF, xf = w & 0x1FF;
        alu_pre(op, st);
        uint32_t xv, yv;
        switch (mode) {
        case 0:
        case 1:
            xv = ram_a(ea(xf, 0));
            if (abandon()) return false;
            yv = io(ea(yf, 1));
            if (abandon()) return false;
            break;
        case 3:
            xv = ram_a(ea(xf, 0));
            if (abandon()) return false;
            yv = ram_b(ea(yf, 1));
            if (abandon()) return false;
            break;
        case 4:
            xv = ram_b(ea(xf, 0));
            if (abandon()) return false;
            yv = ram_a(ea(yf, 1));
            if (abandon()) return false;
            break;
        default:
            alu_early(op, st);
            alu_post_2(op, st);
            return true;
        }
        post(xf, 0);
        post(yf, 1);
        m_r.x = xv;
        m_r.y = yv;
        alu_early(op, st);
        alu_post_2(op, st);
        return true;
    }
    case 0x07: {  // ALU with one transfer
        uint32_t op = (w >> 21) & 31, mode = (w >> 18) & 7, f2 = (w >> 9) & 0x1FF, f1 = w & 0x1FF;
        alu_pre(op, st);
        uint32_t v;
        switch (mode) {
        case 0:
        case 1:
        case 3:
            v = ram_a(ea(f1, 0));
            if (abandon()) return false;
            post(f1, 0);
            alu_early(op, st);
            if (mode == 3)
                write_mem_internal_1(f2, v, true);
            else
                write_mem_io_1(f2, v);
            break;
        case 2:
        case 4:
        case 5:
            v = mode == 2 ? io(ea(f1, 0)) : mode == 4 ? ram_b(ea(f1, 0)) : prog(ea(f1, 0));
            if (abandon()) return false;
            post(f1, 0);
            alu_early(op, st);
            write_mem_internal_1(f2, v, false);
            break;
        case 6: alu_early(op, st); break;
        default: {
            uint32_t sub = (w >> 15) & 7, reg = (w >> 9) & 0x3F;
            switch (sub) {
            case 0:
            case 1:
                v = read_reg(reg);
                if (abandon()) return false;
                alu_early(op, st);
                if (sub == 0)
                    write_mem_internal_1(f1, v, false);
                else
                    write_mem_io_1(f1, v);
                break;
            case 2:
            case 3:
            case 4:
                v = sub == 2 ? ram_b(ea(f1, 1)) : sub == 3 ? ram_a(ea(f1, 1)) : io(ea(f1, 1));
                if (abandon()) return false;
                post(f1, 1);
                alu_early(op, st);
                write_reg(reg, v);
                break;
            case 5:
                v = prog(ea(f1, 0));
                if (abandon()) return false;
                post(f1, 0);
                alu_early(op, st);
                write_reg(reg, v);
                break;
            case 6:
                v = read_reg(w & 0x3F);
                if (abandon()) return false;
                alu_early(op, st);
                write_reg(reg, v);
                break;
            default: alu_early(op, st); break;
            }
        }
        }
        alu_post_2(op, st);
        return true;
    }
    case 0x0D:
        if (((w >> 17) & 7) == 5) m_r.mode_reg = uint16_t(w);
        return true;
    case 0x0E:
        switch ((w >> 24) & 3) {
        case 0: m_r.prod = (m_r.prod & 0xFF000000u) | (w & 0xFFFFFF); break;
        case 1: m_r.x = sext24(w); break;
        case 2: m_r.y = sext24(w); break;
        default: m_r.acc = sext24(w); break;
        }
        return true;
    case 0x0F: {  // ALU with clear or repeat; no late commit here
        uint32_t op = (w >> 20) & 31, sub = (w >> 17) & 7;
        alu_pre(op, st);
        if (sub == 2) {
            uint32_t v = (w & 0x8000) ? read_reg(w & 0x3F) : w;
            if (abandon()) return false;
            m_r.repeat_count = uint8_t(v);
            repeat_set = true;
            return true;
        }
        if (sub == 0) {
            if (w & 4) m_r.x = 0;
            if (w & 8) m_r.y = 0;
            if (w & 16) m_r.acc = 0;
        }
        alu_early(op, st);
        return true;
    }
    case 0x2F:
    case 0x3F: {  // flow control
        uint32_t c = (w >> 20) & 31, type = (w >> 17) & 7, mf = w & 0x1FF;
        bool act = condition(c) != bool(w & 0x40000000u);
        if (act) {
            switch (type) {
            case 0: m_r.pc = uint16_t(w); break;
            case 1:
            case 3: {
                uint32_t target;
                if (w & 0x4000) {
                    target = read_reg(w & 0x3F);
                    if (abandon()) return false;
                } else {
                    target = ram_a(ea(mf, 0));
                    if (abandon()) return false;
                    post(mf, 0);
                }
                if (type == 3) push(m_r.pc);
                m_r.pc = uint16_t(target);
                break;
            }
            case 2:
                push(m_r.pc);
                m_r.pc = uint16_t(w);
                break;
            case 5: m_r.pc = pop(); break;
            case 6: {
                uint32_t v = ram_a(ea(mf, 0));
                if (abandon()) return false;
                post(mf, 0);
                write_reg((w >> 9) & 0x3F, v);
                break;
            }
            default: break;
            }
        }
        if (type <= 1) {
            if (c == 16 && m_r.loop0 != 1 && --m_r.loop0 == 1) m_r.status |= ST_LOOP0;
            if (c == 17 && m_r.loop1 != 1 && --m_r.loop1 == 1) m_r.status |= ST_LOOP1;
        }
        return true;
    }
    default:
        if ((w >> 26) >= 0x10 && (w >> 26) <= 0x1F) write_reg((w >> 24) & 0x3F, sext24(w));
        return true;
    }
}

// The four 32-bit registers a transfer names most, without the selector.
VANTILE_HOT_INLINE uint32_t MB86233::read_reg_of(uint8_t code)
{
    switch (code) {
    case 16: return m_r.x;
    case 19: return m_r.y;
    case 25: return m_r.acc;
    case 28: return m_r.prod;
    default:
        // The register file (the FIFOs among it) straight to the callbacks.
        if ((code & 0x30) == 0x20 && m_regfile_direct) return m_spaces[SPACE_REGFILE].callback_read32((code & 15) << 2);
        return read_reg(code);
    }
}

VANTILE_HOT_INLINE void MB86233::write_reg_of(uint8_t code, uint32_t v)
{
    switch (code) {
    case 16: m_r.x = v; break;
    case 19: m_r.y = v; break;
    case 25: m_r.acc = v; break;
    case 28: m_r.prod = v; break;
    default:
        if ((code & 0x30) == 0x20 && m_regfile_direct)
            m_spaces[SPACE_REGFILE].callback_write32((code & 15) << 2, v);
        else
            write_reg(code, v);
        break;
    }
}

// --- decoded words ------------------------------------------------------------------

namespace {

// What a decoded word does: the common shapes get their own path, everything else
// (and a word never decoded) goes through execute_one on the raw word.
enum : uint8_t {
    K_GENERIC,
    K_NOP,
    K_ALU,        // ALU stage, early commit, late commit
    K_ALU_EARLY,  // ALU stage and early commit only (family 0x0F)
    K_DUAL,       // dual load into x and y
    K_ONE,        // memory to memory
    K_REG_TO_MEM,
    K_MEM_TO_REG,
    K_REG_TO_REG,
    K_LDI,
    K_JUMP,
    K_BRANCH,  // flow types 0 and 2 on a condition
};

// Sources and destinations of the transfers.
enum : uint8_t { S_RAM_A, S_RAM_B, S_IO, S_PROG };

}  // namespace

MB86233::field MB86233::decode_field(uint32_t f, int pair)
{
    field d;
    d.pair = uint8_t(pair);
    d.circ_or = 0xFFFF;
    if (!(f & 0x180)) {
        d.disp = uint16_t(f & 0x7F);
    } else if ((f & 0x180) != 0x180) {
        d.base_mask = d.index_mask = 0xFFFF;
        d.disp = uint16_t(f & 0x7F);
    } else {
        d.index_mask = 0xFFFF;
        if (f & 0x40) d.circ_or = 0;
        if (!(f & 0x20)) d.base_mask = 0xFFFF;
    }
    if (f & 0x100) {
        if (f & 0x80)
            d.post_add = uint16_t(int16_t(int8_t(uint8_t(f << 3)) >> 3));
        else
            d.post_step = 0xFFFF;
    }
    return d;
}

void MB86233::decode(uint32_t w, decoded& d)
{
    decode_fields(w, d);
    d.fn = handler_of(d);
}

void MB86233::decode_fields(uint32_t w, decoded& d)
{
    d = decoded{};
    d.raw = w;
    d.kind = K_GENERIC;
    const uint32_t family = w >> 26;
    const uint32_t f1 = w & 0x1FF, f2 = (w >> 9) & 0x1FF;
    switch (family) {
    case 0x00: {
        d.op = uint8_t((w >> 21) & 31);
        uint32_t mode = (w >> 18) & 7;
        d.a = decode_field(f1, 0);
        d.b = decode_field(f2, 1);
        switch (mode) {
        case 0:
        case 1: d.kind = K_DUAL, d.src = S_RAM_A, d.dst = S_IO; break;
        case 3: d.kind = K_DUAL, d.src = S_RAM_A, d.dst = S_RAM_B; break;
        case 4: d.kind = K_DUAL, d.src = S_RAM_B, d.dst = S_RAM_A; break;
        default: d.kind = K_ALU; break;
        }
        return;
    }
    case 0x07: {
        d.op = uint8_t((w >> 21) & 31);
        uint32_t mode = (w >> 18) & 7;
        if (mode <= 5) {
            static constexpr uint8_t src[6] = {S_RAM_A, S_RAM_A, S_IO, S_RAM_A, S_RAM_B, S_PROG};
            static constexpr uint8_t dst[6] = {S_IO, S_IO, S_RAM_A, S_RAM_B, S_RAM_A, S_RAM_A};
            d.kind = K_ONE;
            d.src = src[mode];
            d.dst = dst[mode];
            d.a = decode_field(f1, 0);
            d.b = decode_field(f2, 1);
            return;
        }
        if (mode == 6) {
            d.kind = K_ALU;
            return;
        }
        uint32_t sub = (w >> 15) & 7;
        d.reg = uint8_t((w >> 9) & 0x3F);
        switch (sub) {
        case 0:
        case 1:
            d.kind = K_REG_TO_MEM;
            d.dst = sub == 0 ? S_RAM_A : S_IO;
            d.a = decode_field(f1, 1);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            d.kind = K_MEM_TO_REG;
            d.src = sub == 2 ? S_RAM_B : sub == 3 ? S_RAM_A : sub == 4 ? S_IO : S_PROG;
            d.a = decode_field(f1, sub == 5 ? 0 : 1);
            break;
        case 6:
            d.kind = K_REG_TO_REG;
            d.reg2 = uint8_t(w & 0x3F);
            break;
        default: d.kind = K_ALU; break;
        }
        return;
    }
    case 0x0F: {
        uint32_t sub = (w >> 17) & 7;
        if (sub == 2 || (sub == 0 && (w & 0x1C))) return;  // repeat, clears
        d.kind = K_ALU_EARLY;
        d.op = uint8_t((w >> 20) & 31);
        return;
    }
    case 0x2F:
        // Always taken plain jumps; the rest of flow control stays on the raw word.
        if (((w >> 20) & 31) == 22 && ((w >> 17) & 7) == 0) {
            d.kind = K_JUMP;
            d.value = w & 0xFFFF;
            return;
        }
        [[fallthrough]];
    case 0x3F:
        // Conditional jumps and calls to the word's own address.
        if (((w >> 17) & 7) == 0 || ((w >> 17) & 7) == 2) {
            d.kind = K_BRANCH;
            d.op = uint8_t((w >> 20) & 31);
            d.reg = uint8_t((w >> 30) & 1);
            d.reg2 = uint8_t((w >> 17) & 7);
            d.value = w & 0xFFFF;
        }
        return;
    case 0x0D:
    case 0x0E: return;
    default:
        if (family >= 0x10 && family <= 0x1F) {
            d.kind = K_LDI;
            d.reg = uint8_t((w >> 24) & 0x3F);
            d.value = sext24(w);
        } else {
            d.kind = K_NOP;
        }
        return;
    }
}

VANTILE_HOT_INLINE uint32_t MB86233::read_from(uint8_t kind, uint16_t w)
{
    switch (kind) {
    case S_RAM_A: return ram_a(w);
    case S_RAM_B: return ram_b(w);
    case S_IO: return io(w);
    default: return prog(w);
    }
}

VANTILE_HOT_INLINE void MB86233::write_to(uint8_t kind, uint16_t w, uint32_t value)
{
    switch (kind) {
    case S_RAM_A: data_write<false>(uint32_t(w) << 2, value); break;
    case S_RAM_B: data_write<true>(uint32_t(uint16_t(w + 0x200)) << 2, value); break;
    default: io_write(w, value); break;
    }
}

// The same steps as execute_one takes for the word; the kind, the operation and the
// transfer's source and destination are fixed in each handler. The ALU stage reads
// only registers, which no read changes, so it follows the reads (less to keep across
// a callback).
template <int KIND, int OP, int SRC, int DST>
int MB86233::run_fn(MB86233& m, const decoded& d)
{
    stage st;
    if constexpr (KIND == K_NOP) {
        return 1;
    } else if constexpr (KIND == K_ALU) {
        m.alu_pre(OP, st);
        m.alu_early(OP, st);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_ALU_EARLY) {
        m.alu_pre(OP, st);
        m.alu_early(OP, st);
        return 1;
    } else if constexpr (KIND == K_DUAL) {
        uint32_t xv = m.read_from(SRC, m.ea<0>(d.a));
        if (m.abandon()) return 0;
        uint32_t yv = m.read_from(DST, m.ea<1>(d.b));
        if (m.abandon()) return 0;
        m.alu_pre(OP, st);  // registers are unchanged by the reads
        m.post<0>(d.a);
        m.post<1>(d.b);
        m.m_r.x = xv;
        m.m_r.y = yv;
        m.alu_early(OP, st);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_ONE) {
        uint32_t v = m.read_from(SRC, m.ea<0>(d.a));
        if (m.abandon()) return 0;
        m.alu_pre(OP, st);  // registers are unchanged by the reads
        m.post<0>(d.a);
        m.alu_early(OP, st);
        m.write_to(DST, m.ea<1>(d.b), v);
        m.post<1>(d.b);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_REG_TO_MEM) {
        uint32_t v = m.read_reg_of(d.reg);
        if (m.abandon()) return 0;
        m.alu_pre(OP, st);  // registers are unchanged by the reads
        m.alu_early(OP, st);
        m.write_to(DST, m.ea<1>(d.a), v);
        m.post<1>(d.a);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_MEM_TO_REG) {
        uint32_t v = m.read_from(SRC, m.ea<SRC == S_PROG ? 0 : 1>(d.a));
        if (m.abandon()) return 0;
        m.alu_pre(OP, st);  // registers are unchanged by the reads
        m.post<SRC == S_PROG ? 0 : 1>(d.a);
        m.alu_early(OP, st);
        m.write_reg_of(d.reg, v);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_REG_TO_REG) {
        uint32_t v = m.read_reg_of(d.reg2);
        if (m.abandon()) return 0;
        m.alu_pre(OP, st);  // registers are unchanged by the reads
        m.alu_early(OP, st);
        m.write_reg_of(d.reg, v);
        m.alu_post_2(OP, st);
        return 1;
    } else if constexpr (KIND == K_LDI) {
        m.write_reg_of(d.reg, d.value);
        return 1;
    } else if constexpr (KIND == K_JUMP) {
        m.m_r.pc = uint16_t(d.value);
        return 1;
    } else if constexpr (KIND == K_BRANCH) {  // OP is the condition, SRC the type
        if (m.condition(OP) != bool(d.reg)) {
            if constexpr (SRC == 2) m.push(m.m_r.pc);
            m.m_r.pc = uint16_t(d.value);
        }
        if constexpr (SRC == 0 && OP == 16)
            if (m.m_r.loop0 != 1 && --m.m_r.loop0 == 1) m.m_r.status |= ST_LOOP0;
        if constexpr (SRC == 0 && OP == 17)
            if (m.m_r.loop1 != 1 && --m.m_r.loop1 == 1) m.m_r.status |= ST_LOOP1;
        return 1;
    } else {
        bool repeat_set = false;
        if (!m.execute_one(d.raw, repeat_set)) return 0;
        return repeat_set ? 2 : 1;
    }
}

template <int KIND, int SRC, int DST>
MB86233::handler MB86233::with_op(uint32_t op)
{
    static constexpr auto table = []<size_t... K>(std::index_sequence<K...>) {
        return std::array<handler, 32>{&run_fn<KIND, int(K), SRC, DST>...};
    }(std::make_index_sequence<32>{});
    return table[op & 31];
}

MB86233::handler MB86233::handler_of(const decoded& d)
{
    const int sd = d.src * 4 + d.dst;
    switch (d.kind) {
    case K_NOP: return &run_fn<K_NOP, 0, 0, 0>;
    case K_ALU: return with_op<K_ALU, 0, 0>(d.op);
    case K_ALU_EARLY: return with_op<K_ALU_EARLY, 0, 0>(d.op);
    case K_DUAL:
        if (sd == S_RAM_A * 4 + S_IO) return with_op<K_DUAL, S_RAM_A, S_IO>(d.op);
        if (sd == S_RAM_A * 4 + S_RAM_B) return with_op<K_DUAL, S_RAM_A, S_RAM_B>(d.op);
        return with_op<K_DUAL, S_RAM_B, S_RAM_A>(d.op);
    case K_ONE:
        switch (sd) {
        case S_RAM_A * 4 + S_IO: return with_op<K_ONE, S_RAM_A, S_IO>(d.op);
        case S_IO * 4 + S_RAM_A: return with_op<K_ONE, S_IO, S_RAM_A>(d.op);
        case S_RAM_A * 4 + S_RAM_B: return with_op<K_ONE, S_RAM_A, S_RAM_B>(d.op);
        case S_RAM_B * 4 + S_RAM_A: return with_op<K_ONE, S_RAM_B, S_RAM_A>(d.op);
        default: return with_op<K_ONE, S_PROG, S_RAM_A>(d.op);
        }
    case K_REG_TO_MEM:
        if (d.dst == S_RAM_A) return with_op<K_REG_TO_MEM, 0, S_RAM_A>(d.op);
        return with_op<K_REG_TO_MEM, 0, S_IO>(d.op);
    case K_MEM_TO_REG:
        switch (d.src) {
        case S_RAM_A: return with_op<K_MEM_TO_REG, S_RAM_A, 0>(d.op);
        case S_RAM_B: return with_op<K_MEM_TO_REG, S_RAM_B, 0>(d.op);
        case S_IO: return with_op<K_MEM_TO_REG, S_IO, 0>(d.op);
        default: return with_op<K_MEM_TO_REG, S_PROG, 0>(d.op);
        }
    case K_REG_TO_REG: return with_op<K_REG_TO_REG, 0, 0>(d.op);
    case K_LDI: return &run_fn<K_LDI, 0, 0, 0>;
    case K_JUMP: return &run_fn<K_JUMP, 0, 0, 0>;
    case K_BRANCH:
        if (d.reg2 == 2) return with_op<K_BRANCH, 2, 0>(d.op);
        return with_op<K_BRANCH, 0, 0>(d.op);
    default: return &run_fn<K_GENERIC, 0, 0, 0>;
    }
}

void MB86233::execute_run()
{
    if (m_icount < 1) return;
    if (!windows_current()) take_windows();
    const size_t words = m_win_prog.host ? size_t(m_win_prog.span >> 2) + 1 : 0;
    if (m_decoded.size() != words) {
        // The records of a processor gone serve as they are: a record depends on its word
        // alone and runs only while its word is the one at its address.
        m_decoded = SpareBuffers<decoded>::shared().take(words);
        if (m_decoded.size() != words) {
            decoded zero;
            decode(0, zero);  // a valid record for the word 0, so a fetch compares the raw word only
            m_decoded.assign(words, zero);
        }
    }
    decoded* const kept = m_decoded.data();
    const uint8_t* const program = m_win_prog.host;
    const uint32_t program_start = m_win_prog.start, program_count = m_win_prog.count;
    do {
        const uint16_t pc = m_r.pc;
        m_r.prev_pc = pc;
        if (m_trace_count > 0) trace_step(pc);
        m_r.pc = uint16_t(pc + 1);
        const uint32_t off = (uint32_t(pc) << 2) - program_start;
        int done;
        if (off < program_count) {
            uint32_t word;
            std::memcpy(&word, program + off, 4);
            decoded& d = kept[off >> 2];
            if (d.raw != word) decode(word, d);
            done = d.fn(*this, d);
        } else {
            bool repeat_set = false;
            done = execute_one(prog(pc), repeat_set) ? (repeat_set ? 2 : 1) : 0;
        }
        if (done == 1 && m_r.repeat_count != 1) {
            --m_r.repeat_count;
            m_r.pc = m_r.prev_pc;
        }
        --m_icount;
    } while (m_icount > 0);
}

}  // namespace vantile::model2
