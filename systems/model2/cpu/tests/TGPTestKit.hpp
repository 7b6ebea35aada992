#pragma once
// Stand-in boards for the geometry processors (the holders the Model 2 board will
// supply) and encoders that build instruction words field by field. Shared by the
// tests, the fuzzers and the bench.
#include "emukit/SpareBuffers.hpp"
#include "systems/model2/cpu/Model2FlatHandles.hpp"

#include <bit>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

namespace tgp_test {

using namespace vantile::model2;

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }
inline float ffloat(uint32_t u) { return std::bit_cast<float>(u); }

// ---- TGP encoders (32-bit words) ----------------------------------------------------------
namespace tgp {
// Address fields (9 bits): direct word, base+index+disp, the same then index += step,
// and the 11 sub-modes (0 index+base, 1 index, 2 (index & circ_mask)+base,
// 3 index & circ_mask) followed by index += a signed 5-bit constant.
inline uint32_t direct(uint32_t w) { return w & 0x7F; }
inline uint32_t based(uint32_t disp) { return 0x080 | (disp & 0x7F); }
inline uint32_t based_step(uint32_t disp) { return 0x100 | (disp & 0x7F); }
inline uint32_t indexed(uint32_t sub, int inc) { return 0x180 | (sub & 3) << 5 | (uint32_t(inc) & 31); }

inline uint32_t dual(uint32_t op, uint32_t mode, uint32_t yf, uint32_t xf)
{
    return 0x00u << 26 | op << 21 | mode << 18 | (yf & 0x1FF) << 9 | (xf & 0x1FF);
}
inline uint32_t one(uint32_t op, uint32_t mode, uint32_t f2, uint32_t f1)
{
    return 0x07u << 26 | op << 21 | mode << 18 | (f2 & 0x1FF) << 9 | (f1 & 0x1FF);
}
// Mode 7 register transfers: sub 0 reg->RAM A, 1 reg->I/O, 2 RAM B->reg, 3 RAM A->reg,
// 4 I/O->reg, 5 program->reg, 6 reg(bits 5..0)->reg.
inline uint32_t reg(uint32_t op, uint32_t sub, uint32_t r, uint32_t f1)
{
    return 0x07u << 26 | op << 21 | 7u << 18 | sub << 15 | (r & 0x3F) << 9 | (f1 & 0x1FF);
}
inline uint32_t alu(uint32_t op) { return one(op, 6, 0, 0); }
inline uint32_t mode_load(uint32_t v) { return 0x0Du << 26 | 5u << 17 | (v & 0xFFFF); }
// which: 0 prod low 24 bits, 1 x, 2 y, 3 acc (sign-extended)
inline uint32_t imm(uint32_t which, uint32_t v) { return 0x0Eu << 26 | which << 24 | (v & 0xFFFFFF); }
inline uint32_t clear(uint32_t op, uint32_t mask) { return 0x0Fu << 26 | op << 20 | 0u << 17 | mask; }
inline uint32_t alu_only(uint32_t op) { return 0x0Fu << 26 | op << 20 | 1u << 17; }
inline uint32_t repeat(uint32_t n) { return 0x0Fu << 26 | 2u << 17 | (n & 0xFF); }
inline uint32_t repeat_reg(uint32_t r) { return 0x0Fu << 26 | 2u << 17 | 0x8000 | (r & 0x3F); }
inline uint32_t ldi(uint32_t r, uint32_t v) { return 1u << 30 | (r & 0x3F) << 24 | (v & 0xFFFFFF); }
inline uint32_t flow(bool invert, uint32_t cond, uint32_t type, uint32_t low)
{
    return (invert ? 0x3Fu : 0x2Fu) << 26 | cond << 20 | type << 17 | (low & 0xFFFF);
}
inline uint32_t jump(uint32_t target) { return flow(false, 22, 0, target); }
inline uint32_t call(uint32_t target) { return flow(false, 22, 2, target); }
inline uint32_t ret() { return flow(false, 22, 5, 0); }
inline uint32_t nop() { return 0x3Eu << 26; }
}  // namespace tgp

// The TGP holder: program RAM, RAM A and B as regions, the input and output FIFOs on
// register-file words 1 and 2, the bank register on word 3, and the I/O space with
// the table ROM, the shared RAM and the function units.
struct TGPBoard {
    std::vector<uint32_t> program = std::vector<uint32_t>(4096);
    std::vector<uint32_t> ram_a = std::vector<uint32_t>(256);
    std::vector<uint32_t> ram_b = std::vector<uint32_t>(512);
    // The table ROM's fixed pattern, one for the process (boards are built per fuzz input).
    const std::vector<uint32_t>& table = tableROM();
    std::vector<uint32_t> shared = std::vector<uint32_t>(0x8000);
    std::deque<uint32_t> in;
    std::vector<uint32_t> out;
    uint32_t bank = 0;
    uint32_t unit[16] = {};
    bool waiting = false;
    bool io_pops_fifo = false;  // test hook: I/O reads take the input FIFO too
    bool log_callbacks = false;  // keep every callback address (tests of the tags)
    std::vector<uint32_t> callback_addresses;
    vantile_tgp* tgp = nullptr;

    TGPBoard()
    {
        tgp = m2_tgp_create(this, read, write);
        m2_tgp_map(tgp, 0, 0, 16383, program.data(), 16383, 1);
        m2_tgp_map(tgp, 1, 0, 1023, ram_a.data(), 1023, 1);
        m2_tgp_map(tgp, 1, 2048, 4095, ram_b.data(), 2047, 1);
        m2_tgp_reset(tgp);
    }
    ~TGPBoard() { m2_tgp_destroy(tgp); }
    TGPBoard(const TGPBoard&) = delete;
    TGPBoard& operator=(const TGPBoard&) = delete;

    static const std::vector<uint32_t>& tableROM()
    {
        static const std::vector<uint32_t> rom = [] {
            std::vector<uint32_t> t(0x20000);
            for (uint32_t k = 0; k < t.size(); ++k) t[k] = k * 0x9E3779B9u ^ (k >> 3);
            return t;
        }();
        return rom;
    }

    MB86233& dev() { return *tgp; }
    void load(const std::vector<uint32_t>& words, uint32_t at = 0)
    {
        for (size_t k = 0; k < words.size(); ++k) program[(at + k) & 4095] = words[k];
    }

    uint32_t pop()
    {
        if (in.empty()) {
            waiting = true;
            m2_tgp_stall(tgp);
            return 0;
        }
        waiting = false;
        uint32_t v = in.front();
        in.pop_front();
        return v;
    }
    uint32_t io_read(uint32_t w)
    {
        if (io_pops_fifo) return pop();
        if (bank & (1u << 23)) return table[((bank & 0xFF0000) | (w & 0xFFFF)) & (table.size() - 1)];
        if (bank & (1u << 22)) return shared[w & 0x7FFF];
        if (w >= 0x20 && w <= 0x2B) {  // function units over the table ROM
            uint32_t operand = unit[w - 0x20];
            return table[((w - 0x20) << 12 | (operand >> 20)) & (table.size() - 1)];
        }
        return 0;
    }
    void io_write(uint32_t w, uint32_t v)
    {
        if (bank & (1u << 22)) {
            shared[w & 0x7FFF] = v;
            return;
        }
        if (bank & (1u << 23)) return;
        if (w >= 0x20 && w <= 0x2B) {
            unit[w - 0x20] = v;
            if (w >= 0x24 && w <= 0x27)
                m2_tgp_gpio0(tgp, (unit[5] & 0x7FFFFFFF) >= (unit[4] & 0x7FFFFFFF) ? 1 : 0);
        }
    }
    static uint64_t read(void* c, uint32_t address, uint32_t)
    {
        auto* b = static_cast<TGPBoard*>(c);
        if (b->log_callbacks) b->callback_addresses.push_back(address);
        uint32_t w = (address & 0x0FFFFFFF) >> 2;
        switch (address >> 28) {
        case 3: return w == 1 ? b->pop() : 0;
        case 2: return b->io_read(w);
        default: return 0;
        }
    }
    static uint64_t write(void* c, uint32_t address, uint32_t v, uint32_t)
    {
        auto* b = static_cast<TGPBoard*>(c);
        if (b->log_callbacks) b->callback_addresses.push_back(address);
        uint32_t w = (address & 0x0FFFFFFF) >> 2;
        if ((address >> 28) == 3) {
            if (w == 2) b->out.push_back(v);
            if (w == 3) b->bank = v;
        } else if ((address >> 28) == 2) {
            b->io_write(w, v);
        }
        return 0;
    }
};

// ---- TGPx4 encoders (64-bit words) --------------------------------------------------------
namespace x4 {
using u64 = uint64_t;
// The ALU2 part: ALU op, sources, destination; multiplication (float flag, sources,
// destination). Destinations: 0-7 ma, 8-15 mb, 16-23 aa, 24-31 ab.
inline u64 alu2(u64 op, u64 s1, u64 s2, u64 d, u64 fmul, u64 m1, u64 m2, u64 md)
{
    return op << 56 | s1 << 52 | s2 << 47 | d << 42 | fmul << 41 | m1 << 37 | m2 << 32 | md << 27;
}
// An ALU2 part that changes nothing visible but the multiplier's zero/negative bits:
// ALU op 7 and mb7 = mb7 * 1 (integer).
inline u64 alu2_idle() { return alu2(7, 0, 0, 0, 0, 15, 25, 15); }
// The ALU1 part: an ALU operation (bit 41 set) or a multiplication only.
inline u64 alu1(u64 op, u64 s1, u64 s2, u64 d) { return op << 56 | s1 << 52 | s2 << 47 | d << 42 | 1ull << 41; }
inline u64 mul1(bool fl, u64 s1, u64 s2, u64 d) { return u64(fl ? 1 : 0) << 56 | s1 << 52 | s2 << 47 | d << 42; }
inline u64 alu1_idle() { return alu1(7, 0, 0, 0); }

inline u64 control(u64 cop, u64 cond, u64 operand, u64 alu = alu1_idle(), bool alu2_part = false)
{
    return u64(alu2_part ? 2 : 6) << 61 | alu | cop << 22 | cond << 16 | (operand & 0xFFFF);
}
inline u64 nop() { return control(0, 0, 0); }
inline u64 jump(u64 target) { return control(18, 0, target & 0xFFF); }
inline u64 call(u64 target) { return control(26, 0, target & 0xFFF); }
inline u64 ret() { return control(27, 0, 0); }
inline u64 repeat(u64 n) { return control(1, 0, n); }
inline u64 loop(u64 n) { return control(2, 0, n); }
// Transfer selectors: < 0x40 registers; 0x40 | (ram_b << 5) | r1 memory; 0x58 immediate.
inline u64 mem(bool ram_b, u64 r1) { return 0x40 | (ram_b ? 0x20 : 0) | (r1 & 7); }
// Type 1: ALU2 + one transfer.
inline u64 trans1(u64 src, u64 dst, u64 mode = 0, u64 r2 = 0, u64 disp = 0, u64 alu = alu2_idle())
{
    return 1ull << 61 | alu | src << 19 | dst << 12 | (disp & 31) << 7 | r2 << 4 | mode;
}
inline u64 trans1_imm(u64 imm12, u64 dst, u64 alu = alu2_idle())
{
    return 1ull << 61 | alu | 0x58ull << 19 | dst << 12 | (imm12 & 0xFFF);
}
// Type 5: ALU1 + one transfer (14-bit disp, 24-bit immediate).
inline u64 trans5(u64 src, u64 dst, u64 mode = 0, u64 r2 = 0, u64 disp = 0, u64 alu = alu1_idle())
{
    return 5ull << 61 | alu | src << 31 | dst << 24 | (disp & 0x3FFF) << 7 | r2 << 4 | mode;
}
// Type 7: a 32-bit immediate into a destination.
inline u64 store(u64 v, u64 dst, u64 mode = 0, u64 r2 = 0, u64 disp = 0)
{
    return 7ull << 61 | (v & 0xFFFFFFFF) << 27 | dst << 19 | (disp & 0xFFF) << 7 | r2 << 4 | mode;
}
// Type 0: ALU2 + two transfers (register A 0x00-0x1F with side A, register B 0x20+n
// with RAM B).
inline u64 trans2(u64 sd, u64 ra, u64 r1a, u64 r2a, u64 rb, u64 r1b, u64 r2b, u64 mode, u64 alu = alu2_idle())
{
    return alu | sd << 25 | ra << 20 | r1a << 17 | r2a << 14 | (rb & 15) << 10 | r1b << 7 | r2b << 4 | mode;
}
}  // namespace x4

// The TGPx4 holder: FIFOs eight words deep with an overflow list on output, the
// external data space over the shared RAM and a data ROM.
struct TGPx4Board {
    // Program RAM and the shared RAM zero-filled in the storage of boards gone, and the
    // ROM's fixed pattern one for the process (boards are built per fuzz input).
    std::vector<uint64_t> program = zeroed<uint64_t>(4096);
    std::vector<uint32_t> shared = zeroed<uint32_t>(0x8000);
    const std::vector<uint32_t>& rom = romTable();
    std::deque<uint32_t> in;
    std::deque<uint32_t> out;
    std::deque<uint32_t> overflow;
    std::vector<uint32_t> popped;  // what the test took from the output FIFO
    bool waiting = false;
    vantile_tgpx4* x = nullptr;

    TGPx4Board()
    {
        m2_tgpx4_fifo_ops ops{this, pop, push, in_full, in_empty, out_full, out_empty, clear_in, clear_out};
        x = m2_tgpx4_create(this, read, write, program.data(), &ops);
        m2_tgpx4_reset(x);
    }
    ~TGPx4Board()
    {
        m2_tgpx4_destroy(x);
        vantile::SpareBuffers<uint64_t>::shared().give(std::move(program));
        vantile::SpareBuffers<uint32_t>::shared().give(std::move(shared));
    }
    template <class T>
    static std::vector<T> zeroed(size_t n)
    {
        std::vector<T> v;
        vantile::SpareBuffers<T>::zeroed(v, n);
        return v;
    }
    static const std::vector<uint32_t>& romTable()
    {
        static const std::vector<uint32_t> rom = [] {
            std::vector<uint32_t> t(0x1000);
            for (uint32_t k = 0; k < t.size(); ++k) t[k] = fbits(float(k) * 0.25f);
            return t;
        }();
        return rom;
    }
    TGPx4Board(const TGPx4Board&) = delete;
    TGPx4Board& operator=(const TGPx4Board&) = delete;

    MB86235& dev() { return *x; }
    mb86235_core& core() { return dev().core(); }
    void load(const std::vector<uint64_t>& words, uint32_t at = 0)
    {
        for (size_t k = 0; k < words.size(); ++k) program[(at + k) & 4095] = words[k];
    }
    // The board takes a word from the output FIFO; the overflow moves up.
    uint32_t take()
    {
        uint32_t v = out.front();
        out.pop_front();
        popped.push_back(v);
        if (!overflow.empty()) {
            out.push_back(overflow.front());
            overflow.pop_front();
        }
        return v;
    }

    static TGPx4Board* self(void* c) { return static_cast<TGPx4Board*>(c); }
    static uint64_t pop(void* c, uint32_t* stalled)
    {
        auto* b = self(c);
        *stalled = 0;
        if (b->in.empty()) {
            *stalled = 1;
            b->waiting = true;
            return 0;
        }
        b->waiting = false;
        uint32_t v = b->in.front();
        b->in.pop_front();
        return v;
    }
    static uint32_t push(void* c, uint64_t v)
    {
        auto* b = self(c);
        if (b->out.size() < 8) {
            b->out.push_back(uint32_t(v));
            return 1;
        }
        b->overflow.push_back(uint32_t(v));
        return 0;
    }
    static bool in_full(void* c) { return self(c)->in.size() >= 8; }
    static bool in_empty(void* c) { return self(c)->in.empty(); }
    static bool out_full(void* c) { return self(c)->out.size() >= 8; }
    static bool out_empty(void* c) { return self(c)->out.empty(); }
    static void clear_in(void* c) { self(c)->in.clear(); }
    static void clear_out(void* c)
    {
        self(c)->out.clear();
        self(c)->overflow.clear();
    }
    static uint64_t read(void* c, uint32_t address, uint32_t)
    {
        auto* b = self(c);
        uint32_t w = address >> 2;
        if (w >= 0x400000 && w <= 0x7FFFFF) return b->shared[w & 0x7FFF];
        if (w >= 0x800000 && w <= 0x9FFFFF) return w - 0x800000 < b->rom.size() ? b->rom[w - 0x800000] : 0;
        return 0;
    }
    static uint64_t write(void* c, uint32_t address, uint32_t v, uint32_t)
    {
        uint32_t w = address >> 2;
        if (w >= 0x400000 && w <= 0x7FFFFF) self(c)->shared[w & 0x7FFF] = v;
        return 0;
    }
};

// FNV-1a over 64-bit values, for fingerprints of whole runs.
struct RunHash {
    uint64_t h = 1469598103934665603ull;
    void add(uint64_t v)
    {
        for (int k = 0; k < 8; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    template <class C>
    void all(const C& c)
    {
        for (auto v : c) add(uint64_t(v));
    }
};

// A small fixed generator, so recorded fingerprints do not depend on the library.
struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// The TGPx4's registers, stacks and both RAMs into a run fingerprint.
inline void add_tgpx4_state(RunHash& h, TGPx4Board& b)
{
    mb86235_core& c = b.core();
    h.all(std::initializer_list<uint32_t>{c.pc, c.delay_pc, c.cur_pc, c.stack_ptr, c.ext_base, c.ext_index,
                                          c.repeat_count, c.loop_count, c.prp, c.pwp, c.mod_reg, c.status, c.call_sp,
                                          c.aux34, c.aux35, c.delay_pending, c.stall_pc, c.stalled});
    h.all(c.file);
    h.all(c.ar);
    h.all(c.pr);
    h.all(c.call_stack);
    for (uint32_t k = 0; k < 1024; ++k) h.add(uint64_t(b.dev().ram_a()[k]) << 32 | b.dev().ram_b()[k]);
}

}  // namespace tgp_test
