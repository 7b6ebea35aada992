#pragma once
// The SHARC test material without a test framework, shared by the tests, the fuzz
// target and the bench: a 48-bit instruction encoder by field, a stand-in external
// bus (input queue with FLAG0, output queue with FLAG1, buffer RAM, data table) and a
// geometry-like program.
#include "systems/model2/sharc/ADSP21062.hpp"

#include <bit>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sharc_test {

using vantile::model2::ADSP21062;
using vantile::model2::Model2MachineConfig;
using vantile::model2::m2_fatal;

// --- encoder: each helper builds one 48-bit word by its fields ---------------------
namespace enc {
constexpr int TRUE_ = 31;
inline uint64_t top9(uint32_t v) { return uint64_t(v) << 39; }
inline uint64_t f(uint64_t v, int lo) { return v << lo; }

inline uint32_t alu(int op, int rn, int rx, int ry) { return uint32_t(op) << 12 | rn << 8 | rx << 4 | ry; }
inline uint32_t mul(int op, int rn, int rx, int ry) { return 1u << 20 | alu(op, rn, rx, ry); }
inline uint32_t shf(int op, int rn, int rx, int ry) { return 2u << 20 | uint32_t(op) << 14 | rn << 8 | rx << 4 | ry; }
// Multi-function: op 16-21, Rm 12-15, Ra 8-11, Rxm R0-3, Rym R4-7, Rxa R8-11, Rya R12-15.
inline uint32_t multi(int op, int rm, int ra, int xm, int ym, int xa, int ya)
{
    return 1u << 22 | uint32_t(op) << 16 | rm << 12 | ra << 8 | xm << 6 | (ym - 4) << 4 | (xa - 8) << 2 | (ya - 12);
}

inline uint64_t nop() { return 0; }
inline uint64_t idle() { return top9(0b000000001); }
inline uint64_t compute(uint32_t c, int cond = TRUE_) { return top9(0b000000010) | f(cond, 33) | c; }
inline uint64_t ureg_imm(int ureg, uint32_t data) { return top9(0b000011110) | f(ureg, 32) | data; }
inline uint64_t dm_to_ureg(int ureg, uint32_t a) { return top9(0b000100000) | f(ureg, 32) | a; }
inline uint64_t ureg_to_dm(int ureg, uint32_t a) { return top9(0b000100010) | f(ureg, 32) | a; }
inline uint64_t pm_to_ureg(int ureg, uint32_t a) { return top9(0b000100100) | f(ureg, 32) | a; }
inline uint64_t ureg_to_pm(int ureg, uint32_t a) { return top9(0b000100110) | f(ureg, 32) | a; }
inline uint64_t ureg_move(int dst, int src, uint32_t c = 0, int cond = TRUE_)
{
    return top9(0b011100000) | f(src, 36) | f(cond, 31) | f(dst, 23) | c;
}
inline uint64_t jump(uint32_t target, int cond = TRUE_, bool delayed = false, bool ci = false, bool la = false)
{
    return top9(0b000001100) | f(la, 38) | f(cond, 33) | f(delayed, 26) | f(ci, 24) | (target & 0xFFFFFF);
}
inline uint64_t call(uint32_t target, int cond = TRUE_, bool delayed = false)
{
    return top9(0b000001101) | f(cond, 33) | f(delayed, 26) | (target & 0xFFFFFF);
}
inline uint64_t rcall(int32_t offset, int cond = TRUE_, bool delayed = false)
{
    return top9(0b000001111) | f(cond, 33) | f(delayed, 26) | (uint32_t(offset) & 0xFFFFFF);
}
// Indirect jump to M(8+m) + I(8+i), with compute.
inline uint64_t ijump(int i, int m, int cond = TRUE_, bool ci = false, uint32_t c = 0)
{
    return top9(0b000010000) | f(cond, 33) | f(i, 30) | f(m, 27) | f(ci, 24) | c;
}
inline uint64_t rts(int cond = TRUE_, bool delayed = false) { return top9(0b000010100) | f(cond, 33) | f(delayed, 26); }
inline uint64_t rti(int cond = TRUE_) { return top9(0b000010110) | f(cond, 33); }
inline uint64_t do_lce(uint32_t count, int32_t end_offset)
{
    return top9(0b000011000) | f(count & 0xFFFF, 24) | (uint32_t(end_offset) & 0xFFFFFF);
}
inline uint64_t do_until(int term, int32_t end_offset)
{
    return top9(0b000011100) | f(term, 33) | (uint32_t(end_offset) & 0xFFFFFF);
}
inline uint64_t bitop(int op, int sysreg, uint32_t data) { return top9(0b000101000) | f(op, 37) | f(sysreg & 0xF, 32) | data; }
inline uint64_t modify(int ireg, uint32_t data)
{
    return top9(0b000101100) | f(ireg >= 8, 38) | f(ireg & 7, 32) | data;
}
inline uint64_t push_pop(int bit) { return top9(0b000101110) | f(1, bit); }
// Compute with a data register to/from DM (I0-7, M0-7) and one to/from PM (I8-15).
inline uint64_t dual_move(uint32_t c, int dm_reg, bool dm_store, int dm_i, int dm_m, int pm_reg, bool pm_store,
                          int pm_i, int pm_m)
{
    return top9(0b001000000) | f(dm_store, 44) | f(dm_i, 41) | f(dm_m, 38) | f(pm_store, 37) | f(dm_reg, 33) |
           f(pm_i - 8, 30) | f(pm_m - 8, 27) | f(pm_reg, 23) | c;
}
// Compute with a data register to/from memory at I with a 6-bit modifier.
inline uint64_t immmod(bool pm, bool store, int ireg, int dreg, int32_t modifier, bool post, uint32_t c = 0,
                       int cond = TRUE_)
{
    uint32_t type = (pm ? 2 : 0) | (store ? 1 : 0);
    return top9(0b011000000 | type) | f(ireg & 7, 41) | f(post, 38) | f(cond, 33) | f(uint32_t(modifier) & 0x3F, 27) |
           f(dreg, 23) | c;
}
inline uint64_t imm_shift(int op, int rn, int rx, uint32_t data, int cond = TRUE_)
{
    return top9(0b000000100) | f(cond, 33) | f((data >> 8) & 0xF, 27) | f(op, 16) | f(data & 0xFF, 8) | rn << 4 | rx;
}
// Compute with a universal register to/from memory at I (pre-modify: I + M, I kept;
// post-modify: I, then I += M), DAG2 and program memory when pm is set.
inline uint64_t ureg_dmpm(bool post, bool pm, bool store, int ireg, int mreg, int ureg, uint32_t c = 0,
                          int cond = TRUE_)
{
    return top9(0b010000000) | f(post, 44) | f(ireg & 7, 41) | f(mreg & 7, 38) | f(cond, 33) | f(pm, 32) |
           f(store, 31) | f(ureg, 23) | c;
}
// Immediate shift with a data register to/from memory at I, post-modified by M.
inline uint64_t shift_move(int op, int rn, int rx, uint32_t data, bool pm, bool store, int ireg, int mreg, int dreg,
                           int cond = TRUE_)
{
    return top9(0b100000000) | f(ireg & 7, 41) | f(mreg & 7, 38) | f(cond, 33) | f(pm, 32) | f(store, 31) |
           f((data >> 8) & 0xF, 27) | f(dreg, 23) | f(op, 16) | f(data & 0xFF, 8) | rn << 4 | rx;
}
// Compute with I += M (DAG2 when ireg >= 8).
inline uint64_t compute_modify(int ireg, int mreg, uint32_t c = 0, int cond = TRUE_)
{
    return top9(0b000001000) | f(ireg >= 8, 38) | f(cond, 33) | f(ireg & 7, 30) | f(mreg & 7, 27) | c;
}
// Jump when cond holds (to M(8+m) + I(8+i), or PC + a 6-bit offset), else compute and
// a data register to/from DM at I(dm_i), post-modified by M(dm_m).
inline uint64_t ijump_else_dm(int i, int m, int dreg, bool store, int dm_i, int dm_m, uint32_t c = 0,
                              int cond = TRUE_)
{
    return top9(0b110000000) | f(store, 44) | f(dm_i, 41) | f(dm_m, 38) | f(cond, 33) | f(i, 30) | f(m, 27) |
           f(dreg, 23) | c;
}
inline uint64_t rjump_else_dm(int32_t offset, int dreg, bool store, int dm_i, int dm_m, uint32_t c = 0,
                              int cond = TRUE_)
{
    return top9(0b111000000) | f(store, 44) | f(dm_i, 41) | f(dm_m, 38) | f(cond, 33) |
           f(uint32_t(offset) & 0x3F, 27) | f(dreg, 23) | c;
}
inline uint64_t rjump(int32_t offset, int cond = TRUE_, bool delayed = false, bool ci = false, bool la = false)
{
    return top9(0b000001110) | f(la, 38) | f(cond, 33) | f(delayed, 26) | f(ci, 24) | (uint32_t(offset) & 0xFFFFFF);
}
// 32-bit immediate to memory at I, then I += M (DAG2 and PM when pm is set).
inline uint64_t imm_to_mem(bool pm, int ireg, int mreg, uint32_t data)
{
    return top9(0b100100000) | f(ireg & 7, 41) | f(mreg & 7, 38) | f(pm, 37) | data;
}
}  // namespace enc

// --- stand-in external bus ----------------------------------------------------------
struct StandInBus {
    std::deque<uint32_t> input;
    std::vector<uint32_t> output;
    std::vector<uint32_t> buffer = std::vector<uint32_t>(0x8000);
    std::vector<uint32_t> table;
    ADSP21062* dsp = nullptr;

    void flags()
    {
        dsp->setFlagInput(0, input.empty());
        dsp->setFlagInput(1, output.size() >= 16);
    }
    static uint64_t read(void* c, uint32_t a, uint32_t)
    {
        auto* b = static_cast<StandInBus*>(c);
        if (a >= 0x400000 && a < 0xC00000) {
            uint32_t v = 0;
            if (!b->input.empty()) {
                v = b->input.front();
                b->input.pop_front();
            }
            b->dsp->setFlagInput(0, b->input.empty());
            return v;
        }
        if (a >= 0x1400000 && a < 0x1C00000) return b->buffer[a & 0x7FFF];
        if (a >= 0x1C00000 && a < 0x1E00000) {
            uint32_t n = a - 0x1C00000;
            return n < b->table.size() ? b->table[n] : 0;
        }
        return 0;
    }
    static uint64_t write(void* c, uint32_t a, uint32_t d, uint32_t)
    {
        auto* b = static_cast<StandInBus*>(c);
        if (a >= 0xC00000 && a < 0x1400000) {
            b->output.push_back(d);
            b->dsp->setFlagInput(1, b->output.size() >= 16);
        } else if (a >= 0x1400000 && a < 0x1C00000) {
            b->buffer[a & 0x7FFF] = d;
        }
        return 0;
    }
};

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }
inline float fval(uint32_t b) { return std::bit_cast<float>(b); }

// A geometry-like loop: wait for a command word, then sixteen passes of multiply and
// add in both units with a data-memory and a program-memory read beside each, then
// two results to the output queue. Tables at DM 0x20400 (64 words, circular) and PM
// 0x28000 (64 words, circular).
inline std::map<uint32_t, uint64_t> geometry_program()
{
    using namespace enc;
    const uint32_t start = 0x20005;
    std::vector<uint64_t> p = {
        ureg_imm(0x40, 0x20400), ureg_imm(0x30, 63), ureg_imm(0x20, 1),  // B0 (and I0), L0, M0
        ureg_imm(0x48, 0x28000), ureg_imm(0x38, 63), ureg_imm(0x28, 1),  // B8 (and I8), L8, M8
        ureg_imm(0x0C, 0x3F000000), ureg_imm(0x0D, 0x3E800000),          // F12 = 0.5, F13 = 0.25
    };
    uint32_t wait = start + uint32_t(p.size());
    p.push_back(jump(wait, 9));                      // wait while the input queue is empty
    p.push_back(dm_to_ureg(0x08, 0x400000));         // R8 = command
    p.push_back(ureg_move(0x09, 0x08));              // R9 = R8
    p.push_back(do_lce(16, 2));
    p.push_back(dual_move(multi(24, 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4, false, 8, 8));
    p.push_back(dual_move(multi(24, 12, 9, 1, 5, 9, 13), 5, false, 0, 0, 13, false, 8, 8));
    p.push_back(ureg_to_dm(0x08, 0xC00000));
    p.push_back(ureg_to_dm(0x09, 0xC00000));
    p.push_back(jump(wait));
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[start + uint32_t(k)] = p[k];
    return image;
}

// Fills the program's tables with small floats.
inline void geometry_tables(ADSP21062& dsp)
{
    for (uint32_t k = 0; k < 64; ++k) {
        dsp.dmWrite32(0x20400 + k, std::bit_cast<uint32_t>(0.5f + float(k) / 128.0f));
        dsp.pmWrite32(0x28000 + k, std::bit_cast<uint32_t>(1.0f - float(k) / 256.0f));
    }
}

// Uploads words from 0x20000 on as the board does: three 16-bit pieces each, lowest
// first, through the host DMA path.
inline void upload_image(ADSP21062& dsp, const std::map<uint32_t, uint64_t>& image)
{
    uint32_t last = image.empty() ? 0x20000 : image.rbegin()->first;
    uint32_t index = 0;
    for (uint32_t a = 0x20000; a <= last; ++a) {
        auto it = image.find(a);
        uint64_t w = it == image.end() ? 0 : it->second;
        for (int k = 0; k < 3; ++k) dsp.externalDmaWrite(index++, uint32_t(w >> (16 * k)) & 0xFFFF);
    }
}

}  // namespace sharc_test
