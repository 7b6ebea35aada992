// The i960's interpreter: start and reset, memory windows and slow paths, the run loop
// with its decoder, the idle- and poll-loop shortcuts, and the REG, COBR, CTRL and MEM
// instructions. One file so that the run loop inlines the decoder and common handlers.
#include "systems/model2/cpu/I960CPU.hpp"

#include <algorithm>
#include <climits>

namespace vantile::model2 {

namespace {
constexpr uint32_t PFP = 0, SP = 1, RIP = 2, G14 = 30, FP = 31;
}

I960CPU::I960CPU(const Model2MachineConfig& config, const char* tag, Model2Device* owner, uint32_t clock)
    : Model2CPU(config, tag, owner, clock)
{
    set_literals();
}

void I960CPU::deviceStart()
{
    m_program.set(m_spaces[0]);
    m_data.set(m_spaces[0]);
    // Room for all 38 at once: grown field by field, the reallocations were a tenth of
    // building a board in the fuzz programs' build.
    m_state_fields.reserve(m_state_fields.size() + 38);
    add_state_field(32, &m_SAT, 4);
    add_state_field(33, &m_PRCB, 4);
    add_state_field(34, &m_PC, 4);
    add_state_field(35, &m_AC, 4);
    add_state_field(36, &m_IP, 4);
    add_state_field(37, &m_PIP, 4);
    for (int n = 0; n < 32; ++n) add_state_field(n, &m_r[n], 4);
    m_icountptr = &m_icount;
}

void I960CPU::deviceReset()
{
    sync_windows();
    m_SAT = read32(0);
    m_PRCB = read32(4);
    m_IP = read32(12);
    m_PC = 0x001F2002;
    m_AC = 0;
    m_ICR = 0xFF000000;
    m_irq_pending = 0;
    std::memset(m_r, 0, sizeof m_r);
    set_literals();
    std::memset(m_frame_cache, 0, sizeof m_frame_cache);
    m_r[FP] = read32(m_PRCB + 24);
    m_r[SP] = m_r[FP] + 64;
    m_depth = 0;
    m_burst_mode = false;
}

// ---- memory -------------------------------------------------------------------------

void I960CPU::sync_windows()
{
    size_t n = m_spaces[0].regions().size();
    if (n == m_window_regions) return;
    m_window_regions = n;
    m_fetch_win = window{};
    m_data_win = window{};
    m_gap_win = window{};
    // The port holds only while no region reaches into it.
    m_port = m_port_asked;
    for (const m2_bus::region& r : m_spaces[0].regions())
        if (uint64_t(r.end) >= m_port.lo && uint64_t(r.start) < m_port.lo + m_port.len) m_port = window{};
}

bool I960CPU::fill_window(window& w, uint32_t a)
{
    const auto& regions = m_spaces[0].regions();
    const m2_bus::region* found = m_spaces[0].find(a);
    if (!found) return false;
    const size_t index = size_t(found - regions.data());
    const m2_bus::region& r = *found;
    // Only masks of the form 2^k - 1 give a linear stretch worth keeping.
    if (!r.host || r.size == 0 || (r.mask & (r.mask + 1)) != 0) return false;
    uint64_t rel = uint32_t(a - r.start);
    uint64_t rel0 = rel & ~uint64_t(r.mask);
    uint64_t rel1 = std::min({rel0 + r.mask, uint64_t(r.end - r.start), rel0 + r.size - 1});
    if (rel > rel1) return false;
    uint64_t lo = r.start + rel0, hi = r.start + rel1;
    uint64_t base = lo;
    for (size_t k = 0; k < index; ++k) {  // earlier regions keep their addresses
        const m2_bus::region& q = regions[k];
        if (q.start > a) hi = std::min<uint64_t>(hi, q.start - 1u);
        else if (q.end < a) lo = std::max<uint64_t>(lo, uint64_t(q.end) + 1);
    }
    w.lo = uint32_t(lo);
    w.len = hi - lo + 1;
    w.host = r.host + (lo - base);
    w.writable = r.writable;
    w.burst = r.burst;
    return true;
}

bool I960CPU::fill_gap(uint32_t a)
{
    uint64_t lo = 0, hi = 0xFFFFFFFFu;
    for (const m2_bus::region& r : m_spaces[0].regions()) {
        if (a >= r.start && a <= r.end) return false;
        if (r.start > a) hi = std::min<uint64_t>(hi, r.start - 1u);
        else lo = std::max<uint64_t>(lo, uint64_t(r.end) + 1);
    }
    m_gap_win.lo = uint32_t(lo);
    m_gap_win.len = hi - lo + 1;
    return true;
}

uint32_t I960CPU::fetch_slow(uint32_t a)
{
    if (fill_window(m_fetch_win, a) && m_fetch_win.has(a, 4))
        return load_le(m_fetch_win.host + uint32_t(a - m_fetch_win.lo), 4);
    return m_program.read_dword(a);
}

uint64_t I960CPU::mem_read_slow(uint32_t a, uint32_t size)
{
    if (m_gap_win.has(a, size)) return m_data.bus->unmapped_read_flags(a, size);
    if (fill_window(m_data_win, a) && m_data_win.has(a, size))
        return load_le(m_data_win.host + uint32_t(a - m_data_win.lo), size) | uint64_t(m_data_win.burst) << 32;
    if (fill_gap(a) && m_gap_win.has(a, size)) return m_data.bus->unmapped_read_flags(a, size);
    return m_data.bus->read_flags(a, size);
}

uint64_t I960CPU::mem_write_slow(uint32_t a, uint32_t v, uint32_t size)
{
    if (m_gap_win.has(a, size)) return m_data.bus->unmapped_write_flags(a, v, size);
    if (fill_window(m_data_win, a) && m_data_win.has(a, size)) {
        if (m_data_win.writable) store_le(m_data_win.host + uint32_t(a - m_data_win.lo), v, size);
        return m_data_win.burst;
    }
    if (fill_gap(a) && m_gap_win.has(a, size)) return m_data.bus->unmapped_write_flags(a, v, size);
    return m_data.bus->write_flags(a, v, size);
}

uint32_t I960CPU::i960_read_word_unaligned(uint32_t a)
{
    if (!(a & 1)) return uint32_t(mem_read(a, 2)) & 0xFFFF;
    uint32_t lo = i960_read_byte(a);
    return lo | i960_read_byte(a + 1) << 8;
}

uint64_t I960CPU::i960_read_dword_unaligned_flags(uint32_t a)
{
    if (!(a & 3)) return mem_read(a, 4);
    uint64_t first = mem_read(a, 1);
    uint32_t v = uint32_t(first) & 0xFF;
    for (uint32_t k = 1; k < 4; ++k) v |= i960_read_byte(a + k) << (8 * k);
    return v | (first & 0xFFFF00000000ull);
}

void I960CPU::i960_write_word_unaligned(uint32_t a, uint32_t v)
{
    if (!(a & 1)) {
        mem_write(a, v & 0xFFFF, 2);
        return;
    }
    mem_write(a, v & 0xFF, 1);
    mem_write(a + 1, (v >> 8) & 0xFF, 1);
}

uint64_t I960CPU::i960_write_dword_unaligned_flags(uint32_t a, uint32_t v)
{
    if (!(a & 3)) return mem_write(a, v, 4);
    uint64_t flags = mem_write(a, v & 0xFF, 1);
    for (uint32_t k = 1; k < 4; ++k) mem_write(a + k, (v >> (8 * k)) & 0xFF, 1);
    return flags;
}

// ---- register results ---------------------------------------------------------------

void I960CPU::literal_fatal(const char* what)
{
    m2_fatalerror("I960: %x: %s on literal?\n", m_PIP, what);
}

void I960CPU::set_ri2(uint32_t op, uint32_t lo, uint32_t hi)
{
    if (op & 0x2000) literal_fatal("set_ri2");
    int d = dst_of(op);
    m_r[d] = lo;
    m_r[(d + 1) & 31] = hi;
}

void I960CPU::set_ri64(uint32_t op, uint64_t v)
{
    if (op & 0x2000) literal_fatal("set_ri64");
    int d = dst_of(op);
    m_r[d] = uint32_t(v);
    m_r[(d + 1) & 31] = uint32_t(v >> 32);
}

void I960CPU::unhandled_minor(uint32_t op)
{
    m2_fatalerror("I960: %x: Unhandled %02x.%x\n", m_PIP, op >> 24, (op >> 7) & 0xF);
}

// ---- run loop -----------------------------------------------------------------------

void I960CPU::check_immediate()
{
    if (m_irq_pending && (m_irq_priority == 31 || m_irq_priority > int32_t(priority()))) {
        m_irq_pending = 0;
        take_interrupt(m_irq_vector, m_irq_priority);
    }
}

namespace {
// The signed 13-bit and 24-bit displacements of the COBR and CTRL formats.
inline uint32_t cobr_disp(uint32_t op) { return uint32_t(int32_t(op << 19) >> 19); }
inline uint32_t ctrl_disp(uint32_t op) { return uint32_t(int32_t(op << 8) >> 8); }
inline uint32_t cmp_cc_u(uint32_t a, uint32_t b) { return a < b ? 4 : a == b ? 2 : 1; }
inline uint32_t cmp_cc_i(int32_t a, int32_t b) { return a < b ? 4 : a == b ? 2 : 1; }
}  // namespace

inline void I960CPU::execute_reg(uint32_t op)
{
    uint32_t minor = (op >> 7) & 0xF;
    uint32_t s1 = src1(op), s2 = src2(op);
    switch ((op >> 24) << 4 | minor) {
    case 0x580: m_icount -= 2; set_ri(op, s2 ^ (1u << (s1 & 31))); return;
    case 0x581: m_icount -= 1; set_ri(op, s2 & s1); return;
    case 0x582: m_icount -= 1; set_ri(op, s2 & ~s1); return;
    case 0x583: m_icount -= 2; set_ri(op, s2 | (1u << (s1 & 31))); return;
    case 0x584: m_icount -= 1; set_ri(op, s1 & ~s2); return;
    case 0x586: m_icount -= 1; set_ri(op, s2 ^ s1); return;
    case 0x587: m_icount -= 1; set_ri(op, s2 | s1); return;
    case 0x588: m_icount -= 1; set_ri(op, ~(s2 | s1)); return;
    case 0x589: m_icount -= 1; set_ri(op, ~(s2 ^ s1)); return;
    case 0x58A: m_icount -= 1; set_ri(op, ~s1); return;
    case 0x58B: m_icount -= 1; set_ri(op, s2 | ~s1); return;
    case 0x58C: m_icount -= 2; set_ri(op, s2 & ~(1u << (s1 & 31))); return;
    case 0x58D: m_icount -= 1; set_ri(op, s1 | ~s2); return;
    case 0x58E: m_icount -= 2; set_ri(op, ~(s2 & s1)); return;
    case 0x58F:
        m_icount -= 2;
        set_ri(op, (m_AC & 2) ? s2 | (1u << (s1 & 31)) : s2 & ~(1u << (s1 & 31)));
        return;

    case 0x590: case 0x591: m_icount -= 1; set_ri(op, s2 + s1); return;
    case 0x592: case 0x593: m_icount -= 1; set_ri(op, s2 - s1); return;
    case 0x598: m_icount -= 1; set_ri(op, s1 > 31 ? 0 : s2 >> s1); return;
    case 0x59A: {
        m_icount -= 1;
        uint32_t r;
        if (s1 >= 32) r = 0;
        else if (int32_t(s2) >= 0) r = s2 >> s1;
        else r = uint32_t(int32_t(s2) >> s1) + ((s2 & ((1u << s1) - 1)) != 0);
        set_ri(op, r);
        return;
    }
    case 0x59B: m_icount -= 1; set_ri(op, uint32_t(int32_t(s2) >> (s1 >= 32 ? 31 : s1))); return;
    case 0x59C: case 0x59E: m_icount -= 1; set_ri(op, s1 > 31 ? 0 : s2 << s1); return;
    case 0x59D: m_icount -= 1; set_ri(op, std::rotl(s2, int(s1 & 31))); return;

    case 0x5A0: m_icount -= 1; set_cc(cmp_cc_u(s1, s2)); return;
    case 0x5A1: m_icount -= 1; set_cc(cmp_cc_i(int32_t(s1), int32_t(s2))); return;
    case 0x5A2: m_icount -= 1; if (!(m_AC & 4)) set_cc(s1 <= s2 ? 2 : 1); return;
    case 0x5A3: m_icount -= 1; if (!(m_AC & 4)) set_cc(int32_t(s1) <= int32_t(s2) ? 2 : 1); return;
    case 0x5A4: m_icount -= 2; set_cc(cmp_cc_u(s1, s2)); set_ri(op, s2 + 1); return;
    case 0x5A5: m_icount -= 2; set_cc(cmp_cc_i(int32_t(s1), int32_t(s2))); set_ri(op, s2 + 1); return;
    case 0x5A6: m_icount -= 2; set_cc(cmp_cc_u(s1, s2)); set_ri(op, s2 - 1); return;
    case 0x5A7: m_icount -= 2; set_cc(cmp_cc_i(int32_t(s1), int32_t(s2))); set_ri(op, s2 - 1); return;
    case 0x5AC: {
        m_icount -= 2;
        uint32_t x = s1 ^ s2;
        bool any = !(x & 0xFF) || !(x & 0xFF00) || !(x & 0xFF0000) || !(x & 0xFF000000);
        set_cc(any ? 2 : 0);
        return;
    }
    case 0x5AE: m_icount -= 2; set_cc(((s2 >> (s1 & 31)) & 1) ? 2 : 0); return;

    // Carry in from AC bit 1; carry (or borrow) out to bit 1, signed overflow to bit 0.
    case 0x5B0: {
        m_icount -= 2;
        uint32_t c = (m_AC >> 1) & 1;
        uint64_t sum = uint64_t(s2) + s1 + c;
        int64_t ssum = int64_t(int32_t(s2)) + int32_t(s1) + c;
        set_cc(uint32_t(sum >> 32) << 1 | (ssum != int32_t(uint32_t(sum))));
        set_ri(op, uint32_t(sum));
        return;
    }
    case 0x5B2: {
        m_icount -= 2;
        uint32_t c = (m_AC >> 1) & 1;
        uint32_t r = s2 - s1 - c;
        bool borrow = uint64_t(s2) < uint64_t(s1) + c;
        int64_t sdiff = int64_t(int32_t(s2)) - int32_t(s1) - c;
        set_cc(uint32_t(borrow) << 1 | (sdiff != int32_t(r)));
        set_ri(op, r);
        return;
    }

    case 0x5CC: m_icount -= 2; set_ri(op, s1); return;
    case 0x701: case 0x741: m_icount -= 18; set_ri(op, s2 * s1); return;
    default:
        execute_reg_misc(op);
    }
}

inline void I960CPU::execute_op(uint32_t op)
{
    uint32_t major = op >> 24;
    switch (major) {
    // CTRL
    case 0x08:
        m_icount -= 1;
        m_IP = m_PIP + ctrl_disp(op);
        return;
    case 0x09:
        m_icount -= 9;
        do_call(m_PIP + ctrl_disp(op), 0, m_r[SP]);
        return;
    case 0x0A:
        m_icount -= 7;
        do_ret();
        return;
    case 0x0B:
        m_icount -= 5;
        m_r[G14] = m_IP;
        m_IP = m_PIP + ctrl_disp(op);
        return;
    case 0x10:
        m_icount -= 1;
        if (cc() == 0) m_IP = (m_PIP + ctrl_disp(op)) & ~3u;
        return;
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
        m_icount -= 1;
        if (m_AC & major & 7) m_IP = (m_PIP + ctrl_disp(op)) & ~3u;
        return;
    case 0x18:
        m_icount -= 1;
        if (cc() == 0) m2_fatalerror("Taking the fault on a FAULT insn not yet supported\n");
        return;
    case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        m_icount -= 1;
        if (m_AC & major & 7) m2_fatalerror("Taking the fault on a FAULT insn not yet supported\n");
        return;

    // COBR
    case 0x20:
        m_icount -= 1;
        m_r[(op >> 19) & 31] = cc() == 0;
        return;
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        m_icount -= 1;
        m_r[(op >> 19) & 31] = (m_AC & major & 7) != 0;
        return;
    case 0x30: case 0x37: {
        m_icount -= 4;
        uint32_t s1 = (op & 0x2000) ? (op >> 19) & 31 : m_r[(op >> 19) & 31];
        uint32_t s2 = m_r[(op >> 14) & 31];
        bool set = (s2 >> (s1 & 31)) & 1;
        if (set == (major == 0x37)) {
            set_cc(2);
            m_IP = m_PIP + cobr_disp(op);
        } else {
            set_cc(0);
        }
        return;
    }
    case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: {
        m_icount -= 4;
        uint32_t s1 = (op & 0x2000) ? (op >> 19) & 31 : m_r[(op >> 19) & 31];
        set_cc(cmp_cc_u(s1, m_r[(op >> 14) & 31]));
        if (m_AC & major & 7) m_IP = (m_PIP + cobr_disp(op)) & ~3u;
        return;
    }
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: {
        m_icount -= 4;
        uint32_t s1 = (op & 0x2000) ? (op >> 19) & 31 : m_r[(op >> 19) & 31];
        set_cc(cmp_cc_i(int32_t(s1), int32_t(m_r[(op >> 14) & 31])));
        if (m_AC & major & 7) m_IP = (m_PIP + cobr_disp(op)) & ~3u;
        return;
    }

    // REG
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
    case 0x60: case 0x64: case 0x65: case 0x66: case 0x67: case 0x70: case 0x74:
        execute_reg(op);
        return;
    case 0x68: case 0x69: case 0x6C: case 0x6D: case 0x6E: case 0x78: case 0x79:
        execute_fp(op);
        return;

    // MEM: the single-word load and store here, the rest in execute_mem.
    case 0x90: {
        m_icount -= 4;
        uint32_t a = ea(op);
        uint32_t v = (a & 3) ? i960_read_dword_unaligned(a) : read_aligned_word(a);
        if (!m_stalled) m_r[dst_of(op)] = v;
        return;
    }
    case 0x92: {
        m_icount -= 2;
        uint32_t a = ea(op);
        if (a & 3) i960_write_dword_unaligned(a, m_r[dst_of(op)]);
        else write_aligned_word(a, m_r[dst_of(op)]);
        return;
    }
    case 0x80: case 0xC0: case 0x82: case 0xC2: case 0x88: case 0xC8: case 0x8A: case 0xCA:
    case 0x8C: case 0x84: case 0x85: case 0x86:
    case 0x98: case 0x9A: case 0xA0: case 0xA2: case 0xB0: case 0xB2:
        execute_mem(op);
        return;
    default:
        m2_fatalerror("I960: %x: Unhandled %02x\n", m_PIP, major);
    }
}

// The run loop, with the decoder inlined into it.
void I960CPU::execute_run()
{
    sync_windows();
    if (!m_burst_mode) check_immediate();
    // A stalled transfer resumes first. A stall empties the cycle counter, so only the
    // first instruction of a run can find one waiting.
    if (m_burst_mode && m_icount > 0) {
        m_PIP = m_IP;
        if (m_trace_count > 0) trace_step(m_IP);
        uint32_t op = fetch(m_IP);
        m_IP += 4;
        m_stalled = false;
        execute_burst_stall_op(op);
    }
    // Only a stall sets the flag and a stall ends the run, so it is cleared once here.
    m_stalled = false;
    // Tracing is switched on between runs only.
    if (m_trace_count > 0) run_loop<true>();
    else run_loop<false>();
}

// The instruction pointer and the cycle counter live in locals here. Whatever runs out
// of line (a callback that may stall or end the run, a window refill, the interpreter)
// sees them in the processor's fields, written before and read back after.
template <bool traced>
void I960CPU::run_loop()
{
    uint32_t ip = m_IP;
    int32_t icount = m_icount;
    uint32_t pip = m_PIP;
    auto leave = [&] {
        m_PIP = pip;
        m_IP = ip;
        m_icount = icount;
    };
    auto enter = [&] {
        ip = m_IP;
        icount = m_icount;
    };
    // A program word: the fetch window inline, the rest out of line.
    auto fetch_word = [&](uint32_t at) {
        if (m_fetch_win.has(at, 4)) [[likely]]
            return load_le(m_fetch_win.host + uint32_t(at - m_fetch_win.lo), 4);
        leave();
        const uint32_t w = fetch_slow(at);
        enter();
        return w;
    };
    // The word at ip (a displacement), ip stepped past it.
    auto next_word = [&] {
        const uint32_t w = fetch_word(ip);
        ip += 4;
        return w;
    };
    // ld and st of a whole word (their cost already taken, and so seen by a callback):
    // the data window inline, the rest (ports, unaligned, a window to fill) out of line.
    auto load = [&](const decoded_op& d, uint32_t disp) {
        const uint32_t a = d.imm + m_r[d.src2] + disp;
        if (!(a & 3) && m_data_win.has(a, 4)) [[likely]] {
            m_r[d.dst] = load_le(m_data_win.host + uint32_t(a - m_data_win.lo), 4);
            return;
        }
        leave();
        const uint32_t v = (a & 3) ? i960_read_dword_unaligned(a) : read_aligned_word(a);
        if (!m_stalled) m_r[d.dst] = v;
        enter();
    };
    auto store = [&](const decoded_op& d, uint32_t disp) {
        const uint32_t a = d.imm + m_r[d.src2] + disp;
        if (!(a & 3) && m_data_win.has(a, 4)) [[likely]] {
            if (m_data_win.writable) store_le(m_data_win.host + uint32_t(a - m_data_win.lo), m_r[d.dst], 4);
            return;
        }
        leave();
        if (a & 3) i960_write_dword_unaligned(a, m_r[d.dst]);
        else write_aligned_word(a, m_r[d.dst]);
        enter();
    };
    while (icount > 0) {
        pip = ip;
        if (traced) {
            leave();
            trace_step(pip);
            enter();
        }
        const uint32_t op = fetch_word(pip);
        ip = pip + 4;
        // The record of pip: (pip / 4) mod decoded_ops, times its sixteen bytes.
        decoded_op& d = *reinterpret_cast<decoded_op*>(reinterpret_cast<char*>(m_decoded.data()) +
                                                       ((pip << 2) & ((decoded_ops - 1) * sizeof(decoded_op))));
        if (d.raw != op) [[unlikely]]
            decode(d, op);
        const uint32_t* r = m_r;
        switch (d.kind) {
        case op_kind::b:
            icount -= 1;
            ip = pip + d.imm;
            // A branch to itself or back over one instruction: an idle loop, whose
            // iterations the run can count at once (below).
            if constexpr (!traced)
                if (d.imm + 4u <= 4u) [[unlikely]]
                    icount = idle_loop(d.imm, ip, icount);
            break;
        case op_kind::bcond:
            icount -= 1;
            if (m_AC & d.dst) ip = (pip + d.imm) & ~3u;
            break;
        case op_kind::bbit: {
            icount -= 4;
            if (((r[d.src2] >> (r[d.src1] & 31)) & 1) == d.dst) {
                set_cc(2);
                ip = pip + d.imm;
                // Back onto a byte load just before: perhaps a status port polled (below).
                if constexpr (!traced)
                    if (d.imm == uint32_t(-8) || d.imm == uint32_t(-4)) [[unlikely]] {
                        leave();
                        poll_loop(d);
                        enter();
                    }
            } else {
                set_cc(0);
            }
            break;
        }
        case op_kind::cmpob:
            icount -= 4;
            set_cc(cmp_cc_u(r[d.src1], r[d.src2]));
            if (m_AC & d.dst) {
                ip = (pip + d.imm) & ~3u;
                // Back over a load and one more instruction: perhaps a mailbox word
                // polled (below).
                if constexpr (!traced)
                    if ((d.imm == uint32_t(-12) || d.imm == uint32_t(-8)) && m_steady_words.len) [[unlikely]] {
                        leave();
                        word_poll_loop(d);
                        enter();
                    }
            }
            break;
        case op_kind::cmpib:
            icount -= 4;
            set_cc(cmp_cc_i(int32_t(r[d.src1]), int32_t(r[d.src2])));
            if (m_AC & d.dst) ip = (pip + d.imm) & ~3u;
            break;
        case op_kind::addo: icount -= 1; m_r[d.dst] = r[d.src2] + r[d.src1]; break;
        case op_kind::subo: icount -= 1; m_r[d.dst] = r[d.src2] - r[d.src1]; break;
        case op_kind::and_: icount -= 1; m_r[d.dst] = r[d.src2] & r[d.src1]; break;
        case op_kind::or_: icount -= 1; m_r[d.dst] = r[d.src2] | r[d.src1]; break;
        case op_kind::xor_: icount -= 1; m_r[d.dst] = r[d.src2] ^ r[d.src1]; break;
        case op_kind::shlo: {
            icount -= 1;
            const uint32_t n = r[d.src1];
            m_r[d.dst] = n > 31 ? 0 : r[d.src2] << n;
            break;
        }
        case op_kind::shro: {
            icount -= 1;
            const uint32_t n = r[d.src1];
            m_r[d.dst] = n > 31 ? 0 : r[d.src2] >> n;
            break;
        }
        case op_kind::mov: icount -= 2; m_r[d.dst] = r[d.src1]; break;
        case op_kind::ld: icount -= 4; load(d, 0); break;
        case op_kind::ld_disp: icount -= 4; load(d, next_word()); break;
        case op_kind::st: icount -= 2; store(d, 0); break;
        case op_kind::st_disp: icount -= 2; store(d, next_word()); break;
        case op_kind::lda: icount -= 1; m_r[d.dst] = d.imm + r[d.src2]; break;
        case op_kind::lda_disp: {
            icount -= 1;
            const uint32_t a = d.imm + r[d.src2];
            m_r[d.dst] = a + next_word();
            break;
        }
        case op_kind::other:
            leave();
            execute_op(op);
            enter();
            break;
        default:
            __builtin_unreachable();
        }
    }
    m_PIP = pip;
    m_IP = ip;
    m_icount = icount;
}

// An idle loop the run loop has just branched back into, at `target` with `icount`
// cycles left: a branch to itself, or one addo or subo of a register and an operand it
// does not write, then the branch back. Nothing else runs inside a run (interrupts and
// callbacks wait for its end), so whole iterations are counted here, leaving the last
// one or two cycles to the loop: every register, the counter, IP and PIP end as the
// instructions one by one leave them. Anything else returns the count as it was.
int32_t I960CPU::idle_loop(uint32_t disp, uint32_t target, int32_t icount)
{
    if (disp == 0) return icount > 0 ? 0 : icount;
    if (icount < 3 || !m_fetch_win.has(target, 4)) return icount;
    const decoded_op& e = *reinterpret_cast<const decoded_op*>(reinterpret_cast<const char*>(m_decoded.data()) +
                                                               ((target << 2) & ((decoded_ops - 1) * sizeof(decoded_op))));
    if (e.raw != load_le(m_fetch_win.host + uint32_t(target - m_fetch_win.lo), 4) ||
        (e.kind != op_kind::addo && e.kind != op_kind::subo) || e.dst != e.src2 || e.src1 == e.dst)
        return icount;
    // Each iteration costs two cycles (the operation's one and the branch's one).
    const int32_t n = (icount - 1) / 2;
    const uint32_t step = uint32_t(n) * m_r[e.src1];
    m_r[e.dst] = e.kind == op_kind::addo ? m_r[e.dst] + step : m_r[e.dst] - step;
    return icount - 2 * n;
}

// A bit test (`test`, its cost taken) that has just branched back onto the load before
// it: a byte load of the steady port (set_steady_port) into the register it tests, the
// address absolute or from a base register the load does not write. The port reads the
// same until the run ends, so once a read of it branches back every later iteration
// does too: whole iterations are counted here, leaving the last one or two
// instructions to the loop, and the register, the condition code, the counter, IP and
// PIP end as the instructions one by one leave them. Anything else returns unchanged.
void I960CPU::poll_loop(const decoded_op& test)
{
    const uint32_t at = m_IP;
    // Each iteration costs eight cycles (the load's four and the test's four).
    if (m_icount < 9 || !m_steady.len || !m_fetch_win.has(at, 8)) return;
    const uint32_t op = load_le(m_fetch_win.host + uint32_t(at - m_fetch_win.lo), 4);
    const uint32_t dst = uint32_t(dst_of(op)), base = (op >> 14) & 31;
    if ((op >> 24) != 0x80 || dst != test.src2) return;
    uint32_t a, length = 4;
    if (!(op & 0x1000)) {
        a = (op & 0xFFF) + ((op & 0x2000) ? m_r[base] : 0);
    } else {
        const uint32_t mode = (op >> 10) & 0xF;
        if (mode != 4 && mode != 12 && mode != 13) return;
        const uint32_t disp = mode == 4 ? 0 : load_le(m_fetch_win.host + uint32_t(at + 4 - m_fetch_win.lo), 4);
        length = mode == 4 ? 4 : 8;
        a = (mode == 12 ? 0 : m_r[base]) + disp;
    }
    const bool based = (op & 0x1000) ? ((op >> 10) & 0xF) != 12 : (op & 0x2000) != 0;
    if (at + length != m_PIP || (based && base == dst) || !m_steady.has(a, 1)) return;
    const uint32_t v = i960_read_byte(a);
    // The bit number as the test will see it after the load.
    const uint32_t bit = (test.src1 == dst ? v : m_r[test.src1]) & 31;
    if (((v >> bit) & 1) != test.dst) return;
    const int32_t n = (m_icount - 1) / 8;
    m_r[dst] = v;
    m_icount -= 8 * n;
}

// A compare (`test`, its cost taken) that has just branched back over an and onto the
// word load before it: a load of steady memory (set_steady_words), absolute or from a
// base register the loop does not write, masked by an operand the loop does not write.
// The memory reads the same until the run ends, so once an iteration with today's word
// would branch back every later one does too: whole iterations are counted here,
// leaving the last one or two instructions to the loop, and the two registers, the
// condition code, the counter, IP and PIP end as the instructions one by one leave
// them. Anything else returns unchanged.
void I960CPU::word_poll_loop(const decoded_op& test)
{
    const uint32_t at = m_IP;
    // Each iteration costs nine cycles (the load's four, the and's one, the compare's four).
    if (m_icount < 10 || !m_fetch_win.has(at, m_PIP + 4 - at)) return;
    const uint8_t* code = m_fetch_win.host + uint32_t(at - m_fetch_win.lo);
    decoded_op load, mask;
    decode(load, load_le(code, 4));
    const uint32_t length = load.kind == op_kind::ld_disp ? 8 : load.kind == op_kind::ld ? 4 : 0;
    if (!length || at + length + 4 != m_PIP) return;
    decode(mask, load_le(code + length, 4));
    if (mask.kind != op_kind::and_) return;
    auto written = [&](uint8_t reg) { return reg == load.dst || reg == mask.dst; };
    if (written(load.src2)) return;
    for (const uint8_t s : {mask.src1, mask.src2})
        if (s != load.dst && written(s)) return;
    const uint32_t a = load.imm + m_r[load.src2] + (length == 8 ? load_le(code + 4, 4) : 0);
    if ((a & 3) || !m_steady_words.has(a, 4)) return;
    const uint32_t v = read_aligned_word(a);
    const uint32_t kept_load = m_r[load.dst], kept_mask = m_r[mask.dst], kept_ac = m_AC;
    m_r[load.dst] = v;
    m_r[mask.dst] = m_r[mask.src2] & m_r[mask.src1];
    set_cc(cmp_cc_u(m_r[test.src1], m_r[test.src2]));
    if (!(m_AC & test.dst)) {
        m_r[mask.dst] = kept_mask;
        m_r[load.dst] = kept_load;
        m_AC = kept_ac;
        return;
    }
    const int32_t n = (m_icount - 1) / 9;
    m_icount -= 9 * n;
}

void I960CPU::decode(decoded_op& d, uint32_t op)
{
    d = decoded_op{};
    d.raw = op;
    if (m_plain) return;
    const uint32_t major = op >> 24;
    auto reg_operands = [&](op_kind k) {
        if (op & 0x2000) return;  // a literal destination: the interpreter refuses it
        d.kind = k;
        d.dst = uint8_t(dst_of(op));
        d.src1 = uint8_t((op & 0x1F) | ((op & 0x800) ? literal : 0));
        d.src2 = uint8_t(((op >> 14) & 0x1F) | ((op & 0x1000) ? literal : 0));
    };
    // The base is the literal 0 when the mode has none; `disp` the kind with a
    // displacement word.
    auto mem_operands = [&](op_kind plain, op_kind disp) {
        d.dst = uint8_t(dst_of(op));
        const uint8_t base = uint8_t((op >> 14) & 0x1F);
        d.src2 = literal;
        if (!(op & 0x1000)) {
            d.imm = op & 0xFFF;
            if (op & 0x2000) d.src2 = base;
            d.kind = plain;
            return;
        }
        const uint32_t mode = (op >> 10) & 0xF;
        if (mode == 4) {
            d.src2 = base;
            d.kind = plain;
        } else if (mode == 12) {
            d.kind = disp;
        } else if (mode == 13) {
            d.src2 = base;
            d.kind = disp;
        }
        // The indexed forms stay with the interpreter.
    };
    switch (major) {
    case 0x08:
        d.kind = op_kind::b;
        d.imm = ctrl_disp(op);
        return;
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
        d.kind = op_kind::bcond;
        d.dst = uint8_t(major & 7);
        d.imm = ctrl_disp(op);
        return;
    case 0x30: case 0x37:
        d.kind = op_kind::bbit;
        d.dst = major == 0x37;
        d.imm = cobr_disp(op);
        d.src1 = uint8_t(((op >> 19) & 31) | ((op & 0x2000) ? literal : 0));
        d.src2 = uint8_t((op >> 14) & 31);
        return;
    case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36:
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E:
        d.kind = major < 0x38 ? op_kind::cmpob : op_kind::cmpib;
        d.dst = uint8_t(major & 7);
        d.imm = cobr_disp(op);
        d.src1 = uint8_t(((op >> 19) & 31) | ((op & 0x2000) ? literal : 0));
        d.src2 = uint8_t((op >> 14) & 31);
        return;
    case 0x58: case 0x59: case 0x5C:
        switch ((major << 4) | ((op >> 7) & 0xF)) {
        case 0x581: reg_operands(op_kind::and_); break;
        case 0x586: reg_operands(op_kind::xor_); break;
        case 0x587: reg_operands(op_kind::or_); break;
        case 0x590: case 0x591: reg_operands(op_kind::addo); break;
        case 0x592: case 0x593: reg_operands(op_kind::subo); break;
        case 0x598: reg_operands(op_kind::shro); break;
        case 0x59C: case 0x59E: reg_operands(op_kind::shlo); break;
        case 0x5CC: reg_operands(op_kind::mov); break;
        default: break;
        }
        return;
    case 0x90: mem_operands(op_kind::ld, op_kind::ld_disp); return;
    case 0x92: mem_operands(op_kind::st, op_kind::st_disp); return;
    case 0x8C: mem_operands(op_kind::lda, op_kind::lda_disp); return;
    default: return;
    }
}

// The rest of the REG instructions, kept apart so that the common ones above stay a
// small leaf function.
void I960CPU::execute_reg_misc(uint32_t op)
{
    uint32_t minor = (op >> 7) & 0xF;
    uint32_t s1 = src1(op), s2 = src2(op);
    switch ((op >> 24) << 4 | minor) {
    case 0x5DC: case 0x5EC: case 0x5FC: {
        int n = (op >> 24) == 0x5D ? 2 : (op >> 24) == 0x5E ? 3 : 4;
        m_icount -= n;
        int d = dst_of(op) & (n == 2 ? 30 : 28);
        uint32_t v[4];
        int s = op & 0x1F;
        for (int k = 0; k < n; ++k) v[k] = (op & 0x800) ? uint32_t(s) : m_r[(s + k) & 31];
        for (int k = 0; k < n; ++k) m_r[d + k] = v[k];
        return;
    }

    case 0x600: {
        m_icount -= 6;
        uint32_t w = read32(s2);
        if (s1 == 0xFF000004) m_ICR = w;
        else write32(s1, w);
        set_cc(2);
        return;
    }
    case 0x602:
        m_icount -= 12;
        if (s1 == 0xFF000010) {
            send_iac(s2);
        } else {
            for (uint32_t k = 0; k < 16; k += 4) write32(s1 + k, read32(s2 + k));
        }
        set_cc(2);
        return;

    case 0x640: case 0x641: {
        m_icount -= 10;
        uint32_t x = minor == 0 ? ~s1 : s1;
        if (x) {
            set_cc(2);
            set_ri(op, 31 - std::countl_zero(x));
        } else {
            set_cc(0);
            set_ri(op, 0xFFFFFFFF);
        }
        return;
    }
    case 0x644: {
        m_icount -= 7;
        m_AC &= 0xFFF8;
        uint32_t b = s1 & 0xFF;
        if (!(b >= 0x30 && b <= 0x39)) m_AC |= 2;
        set_ri(op, s1);
        return;
    }
    case 0x645: {
        m_icount -= 10;
        uint32_t old = m_AC;
        m_AC = (m_AC & ~s1) | (s2 & s1);
        set_ri(op, old);
        return;
    }
    case 0x655: {
        m_icount -= 10;
        uint32_t old = m_PC;
        int d = dst_of(op);
        m_PC = (m_r[d] & s2) | (m_PC & ~s2);
        set_ri(op, old);
        if (((m_PC >> 16) & 0x1F) < ((old >> 16) & 0x1F)) check_pending_irqs();
        return;
    }
    case 0x660: {
        m_icount -= 9;
        uint32_t table = read32(m_SAT + 152);
        uint32_t entry = read32(table + 48 + 4 * s1);
        if (entry & 3) m2_fatalerror("I960: system calls that jump into supervisor mode aren't yet supported\n");
        do_call(entry, 0, m_r[SP]);
        return;
    }
    case 0x66D: {
        int levels = std::min(m_depth, 4);
        for (int l = 0; l < levels; ++l)
            for (int k = 0; k < 16; ++k) write32(m_frame_address[l] + 4 * k, m_frame_cache[l][k]);
        m_depth = 0;
        return;
    }
    case 0x670: m_icount -= 37; set_ri64(op, uint64_t(s1) * s2); return;
    case 0x671: {
        m_icount -= 37;
        uint64_t dividend = (op & 0x1000) ? s2 : m_r[(op >> 14) & 31] | uint64_t(m_r[((op >> 14) + 1) & 31]) << 32;
        if (s1 == 0) set_ri2(op, uint32_t(dividend), 0);
        else set_ri2(op, uint32_t(dividend % s1), uint32_t(dividend / s1));
        return;
    }
    case 0x674: case 0x675: case 0x676: case 0x677:
        execute_fp(op);
        return;

    case 0x708: m_icount -= 37; set_ri(op, s1 ? s2 % s1 : s2); return;
    case 0x70B: m_icount -= 37; set_ri(op, s1 ? s2 / s1 : 0); return;
    case 0x748: {
        m_icount -= 37;
        int32_t a = int32_t(s2), b = int32_t(s1);
        set_ri(op, b == 0 ? s2 : b == -1 ? 0 : uint32_t(a % b));
        return;
    }
    case 0x749: {
        m_icount -= 37;
        int32_t a = int32_t(s2), b = int32_t(s1);
        if (b == 0) {
            set_ri(op, s2);
            return;
        }
        int32_t r = b == -1 ? 0 : a % b;
        if (r != 0 && int32_t(s2 * s1) < 0) r = int32_t(uint32_t(r) + s1);
        set_ri(op, uint32_t(r));
        return;
    }
    case 0x74B: {
        m_icount -= 37;
        int32_t a = int32_t(s2), b = int32_t(s1);
        set_ri(op, b == 0 ? 0 : b == -1 ? 0u - s2 : uint32_t(a / b));
        return;
    }
    default:
        unhandled_minor(op);
    }
}

// ---- memory instructions ------------------------------------------------------------

uint32_t I960CPU::get_ea(uint32_t op)
{
    uint32_t abase = m_r[(op >> 14) & 31];
    if (!(op & 0x1000)) return (op & 0xFFF) + ((op & 0x2000) ? abase : 0);
    uint32_t mode = (op >> 10) & 0xF;
    uint32_t index = m_r[op & 31] << ((op >> 7) & 7);
    switch (mode) {
    case 4: return abase;
    case 5: {
        uint32_t disp = fetch(m_IP);
        m_IP += 4;
        return m_IP + disp;
    }
    case 7: return abase + index;
    case 12: case 13: case 14: case 15: {
        uint32_t disp = fetch(m_IP);
        m_IP += 4;
        if (mode == 12) return disp;
        if (mode == 13) return abase + disp;
        if (mode == 14) return index + disp;
        return abase + index + disp;
    }
    default:
        m2_fatalerror("I960: %x: unhandled MEMB mode %x\n", m_PIP, mode);
    }
}

void I960CPU::execute_mem(uint32_t op)
{
    uint32_t major = op >> 24;
    int d = dst_of(op);
    switch (major) {
    case 0x80: case 0xC0: {
        m_icount -= 4;
        uint32_t v = i960_read_byte(ea(op));
        if (!m_stalled) m_r[d] = major == 0x80 ? v : uint32_t(int32_t(int8_t(v)));
        return;
    }
    case 0x82: case 0xC2: {
        m_icount -= 2;
        uint32_t a = ea(op);
        mem_write(a, m_r[d] & 0xFF, 1);
        return;
    }
    case 0x88: case 0xC8: {
        m_icount -= 4;
        uint32_t v = i960_read_word_unaligned(ea(op));
        if (!m_stalled) m_r[d] = major == 0x88 ? v : uint32_t(int32_t(int16_t(v)));
        return;
    }
    case 0x8A: case 0xCA: {
        m_icount -= 2;
        uint32_t a = ea(op);
        i960_write_word_unaligned(a, m_r[d] & 0xFFFF);
        return;
    }
    case 0x90: {
        m_icount -= 4;
        uint32_t v = i960_read_dword_unaligned(ea(op));
        if (!m_stalled) m_r[d] = v;
        return;
    }
    case 0x92: {
        m_icount -= 2;
        uint32_t a = ea(op);
        i960_write_dword_unaligned(a, m_r[d]);
        return;
    }
    case 0x8C: m_icount -= 1; m_r[d] = ea(op); return;
    case 0x84: m_icount -= 3; m_IP = ea(op); return;
    case 0x85: {
        m_icount -= 5;
        uint32_t a = ea(op);
        m_r[d] = m_IP;
        m_IP = a;
        return;
    }
    case 0x86: m_icount -= 9; do_call(ea(op), 0, m_r[SP]); return;
    case 0x98: m_icount -= 5; load_multi(op, 2); return;
    case 0x9A: m_icount -= 3; store_multi(op, 2); return;
    case 0xA0: m_icount -= 6; load_multi(op, 3); return;
    case 0xA2: m_icount -= 4; store_multi(op, 3); return;
    case 0xB0: m_icount -= 7; load_multi(op, 4); return;
    case 0xB2: m_icount -= 5; store_multi(op, 4); return;
    default: m2_fatalerror("I960: %x: Unhandled %02x\n", m_PIP, major);
    }
}

// Register numbers wrap within the 32 registers.
void I960CPU::load_multi(uint32_t op, int n)
{
    uint32_t t = dst_of(op) & (n == 2 ? 30u : 28u);
    uint32_t a = ea(op);
    for (int k = 0; k < n; ++k) {
        uint64_t v = i960_read_dword_unaligned_flags(a);
        if (m_stalled) {
            m_stall_address = a;
            m_stall_register = t;
            m_stall_index = k;
            m_stall_count = n;
            m_burst_mode = true;
            m_stall_is_write = false;
            return;
        }
        m_r[(t + k) & 31] = uint32_t(v);
        if (v & (1ull << 32)) a += 4;
    }
}

void I960CPU::store_multi(uint32_t op, int n)
{
    uint32_t t = dst_of(op) & (n == 2 ? 30u : 28u);
    uint32_t a = ea(op);
    for (int k = 0; k < n; ++k) {
        uint64_t flags = i960_write_dword_unaligned_flags(a, m_r[(t + k) & 31]);
        if (m_stalled) {
            m_stall_address = a;
            m_stall_register = t;
            m_stall_index = k;
            m_stall_count = n;
            m_burst_mode = true;
            m_stall_is_write = true;
            return;
        }
        if (flags & 1) a += 4;
    }
}

void I960CPU::execute_burst_stall_op(uint32_t op)
{
    ea(op);  // keeps IP in step with a displacement word
    for (int i = m_stall_index; i < m_stall_count; ++i) {
        m_icount -= 1;
        uint32_t r = (m_stall_register + i) & 31;
        if (m_stall_is_write) {
            i960_write_dword_unaligned(m_stall_address, m_r[r]);
        } else {
            uint32_t v = i960_read_dword_unaligned(m_stall_address);
            if (!m_stalled) m_r[r] = v;
        }
        if (m_stalled) {
            m_stall_index = i;
            return;
        }
    }
    m_burst_mode = false;
    check_immediate();
}

// ---- calls, returns, interrupts -----------------------------------------------------

void I960CPU::do_call(uint32_t address, int type, uint32_t stack)
{
    m_r[RIP] = m_IP;
    uint32_t frame = m_r[FP] & ~63u;
    if (m_depth >= 0 && m_depth < 4) {
        std::memcpy(m_frame_cache[m_depth], m_r, 16 * sizeof(uint32_t));
        m_frame_address[m_depth] = frame;
    } else {
        for (uint32_t k = 0; k < 16; ++k) write32(frame + 4 * k, m_r[k]);
    }
    if (m_depth < INT32_MAX) ++m_depth;  // a program that never returns does not wrap it
    m_IP = address;
    m_r[PFP] = (m_r[FP] & ~7u) | uint32_t(type);
    m_r[FP] = ((type == 7 ? stack : m_r[SP]) + 63) & ~63u;
    m_r[SP] = m_r[FP] + 64;
}

void I960CPU::do_ret()
{
    uint32_t type = m_r[PFP] & 7;
    if (type != 0 && type != 7) m2_fatalerror("I960: %x: Unsupported return mode %d\n", m_PIP, int(type));
    uint32_t saved_pc = 0, saved_ac = 0;
    if (type == 7) {
        saved_pc = read32(m_r[FP] - 16);
        saved_ac = read32(m_r[FP] - 12);
    }
    m_r[FP] = m_r[PFP] & ~63u;
    int32_t before = m_depth--;
    if (before >= 1 && before <= 4) {
        std::memcpy(m_r, m_frame_cache[m_depth], 16 * sizeof(uint32_t));
    } else {
        for (uint32_t k = 0; k < 16; ++k) m_r[k] = read32(m_r[FP] + 4 * k);
        if (m_depth < 0) m_depth = 0;
    }
    m_IP = m_r[RIP];
    if (type == 7) {
        m_AC = saved_ac;
        m_PC = saved_pc;
        check_pending_irqs();
    }
}

void I960CPU::take_interrupt(int vector, int level)
{
    uint32_t table = read32(m_PRCB + 20);
    uint32_t handler = read32(table + 36 + 4 * uint32_t(vector - 8));
    uint32_t interrupt_stack = read32(m_PRCB + 24);
    uint32_t base = (m_PC & 0x2000) ? m_r[SP] : interrupt_stack;
    uint32_t old_pc = m_PC, old_ac = m_AC;
    do_call(handler, 7, ((base + 63) & ~63u) + 64);
    write32(m_r[FP] - 16, old_pc);
    write32(m_r[FP] - 12, old_ac);
    write32(m_r[FP] - 8, uint32_t(vector - 8));
    m_PC = (m_PC & ~0x3F00u) | uint32_t(level) << 16 | 0x2002;
}

void I960CPU::check_pending_irqs()
{
    uint32_t table = read32(m_PRCB + 20);
    uint32_t pending = read32(table);
    int level = -1;
    if (pending & 0x80000000u) {
        level = 31;
    } else {
        for (int l = 30; l >= 0; --l)
            if ((pending >> l) & 1 && l > int(priority())) {
                level = l;
                break;
            }
    }
    if (level < 0) return;
    uint32_t word_address = table + 4 + 4 * uint32_t(level / 4);
    uint32_t word = read32(word_address);
    int shift = 8 * (level & 3);
    uint32_t byte = (word >> shift) & 0xFF;
    if (!byte) {
        write32(table, pending & ~(1u << level));
        return;
    }
    int bit = 31 - std::countl_zero(byte);
    word &= ~(1u << (shift + bit));
    write32(word_address, word);
    if (!(word & (0xFFu << shift))) write32(table, pending & ~(1u << level));
    take_interrupt(8 * level + bit, level);
}

void I960CPU::execute_set_input(int line, int state)
{
    // An unknown line is refused before anything is recorded.
    if (line < 0 || line > 3) return;
    uint8_t level = state != 0;
    if (level == m_line_level[line]) return;
    m_line_level[line] = level;
    sync_windows();
    uint32_t table = read32(m_PRCB + 20);
    int vector = (m_ICR >> (8 * line)) & 0xFF;
    if (vector == 0 || !level) return;
    int pri = vector / 8;
    if ((pri == 31 || pri > int(priority())) && !m_irq_pending) {
        m_irq_pending = 1;
        m_irq_vector = vector;
        m_irq_priority = pri;
        return;
    }
    write32(table, read32(table) | 1u << pri);
    uint32_t word_address = table + 4 + 4 * uint32_t(pri / 4);
    write32(word_address, read32(word_address) | 1u << (vector & 31));
}

void I960CPU::send_iac(uint32_t address)
{
    uint32_t w0 = read32(address), w1 = read32(address + 4), w2 = read32(address + 8), w3 = read32(address + 12);
    switch (w0 >> 24) {
    case 0x40: case 0x89: case 0x8F: case 0x91: case 0x92: return;
    case 0x41: check_pending_irqs(); return;
    case 0x80:
        write32(w1, m_SAT);
        write32(w1 + 4, m_PRCB);
        return;
    case 0x93:
        m_SAT = w1;
        m_PRCB = w2;
        m_IP = w3;
        return;
    default:
        m2_fatalerror("I960: %x: IAC %08x %08x %08x %08x\n", m_PIP, w0, w1, w2, w3);
    }
}

}  // namespace vantile::model2
