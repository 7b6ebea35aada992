#pragma once
// Test material for the i960: an encoder that builds instruction words field by field
// (the 80960KB's REG, COBR, CTRL and MEM formats), and a stand-in board bus with RAM,
// a FIFO port that clears the burst flag and a port that stalls when it runs dry.
#include "systems/model2/cpu/I960CPU.hpp"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace i960_test {

using namespace vantile::model2;

// ---- encoder ----------------------------------------------------------------------
namespace enc {

// Register numbers: r0-r15 are 0-15, g0-g15 are 16-31.
constexpr uint32_t r(uint32_t n) { return n; }
constexpr uint32_t g(uint32_t n) { return 16 + n; }

struct RegOp {
    uint32_t major, minor;
};
// REG format: src1 bits 0-4 (literal bit 11), minor bits 7-10, src2 bits 14-18
// (literal bit 12), destination bits 19-23 (literal bit 13).
constexpr uint32_t reg(RegOp o, uint32_t dst, uint32_t s1, uint32_t s2, bool lit1 = false, bool lit2 = false,
                       bool lit_dst = false)
{
    return o.major << 24 | (dst & 31) << 19 | (s2 & 31) << 14 | uint32_t(lit_dst) << 13 | uint32_t(lit2) << 12 |
           uint32_t(lit1) << 11 | (o.minor & 15) << 7 | (s1 & 31);
}
// COBR: displacement bits 0-12, src1-literal bit 13, src2 bits 14-18, src1 bits 19-23.
constexpr uint32_t cobr(uint32_t major, uint32_t s1, uint32_t s2, int32_t disp, bool lit1 = false)
{
    return major << 24 | (s1 & 31) << 19 | (s2 & 31) << 14 | uint32_t(lit1) << 13 | (uint32_t(disp) & 0x1FFF);
}
// CTRL: displacement bits 0-23.
constexpr uint32_t ctrl(uint32_t major, int32_t disp) { return major << 24 | (uint32_t(disp) & 0xFFFFFF); }
// MEMA: offset bits 0-11, bit 13 adds abase.
constexpr uint32_t mema(uint32_t major, uint32_t reg, uint32_t offset, int32_t abase = -1)
{
    return major << 24 | (reg & 31) << 19 | (abase < 0 ? 0 : uint32_t(abase & 31) << 14 | 1u << 13) | (offset & 0xFFF);
}
// MEMB: mode bits 10-13 (bit 12 always set), scale bits 7-9, index bits 0-4. Modes 5
// and 12-15 take a displacement word after the instruction.
constexpr uint32_t memb(uint32_t major, uint32_t reg, uint32_t mode, uint32_t abase = 0, uint32_t index = 0,
                        uint32_t scale = 0)
{
    return major << 24 | (reg & 31) << 19 | (abase & 31) << 14 | (mode & 15) << 10 | (scale & 7) << 7 | (index & 31);
}

// Opcodes.
constexpr RegOp NOTBIT{0x58, 0}, AND{0x58, 1}, ANDNOT{0x58, 2}, SETBIT{0x58, 3}, NOTAND{0x58, 4}, XOR{0x58, 6},
    OR{0x58, 7}, NOR{0x58, 8}, XNOR{0x58, 9}, NOT{0x58, 0xA}, ORNOT{0x58, 0xB}, CLRBIT{0x58, 0xC}, NOTOR{0x58, 0xD},
    NAND{0x58, 0xE}, ALTERBIT{0x58, 0xF};
constexpr RegOp ADDO{0x59, 0}, ADDI{0x59, 1}, SUBO{0x59, 2}, SUBI{0x59, 3}, SHRO{0x59, 8}, SHRDI{0x59, 0xA},
    SHRI{0x59, 0xB}, SHLO{0x59, 0xC}, ROTATE{0x59, 0xD}, SHLI{0x59, 0xE};
constexpr RegOp CMPO{0x5A, 0}, CMPI{0x5A, 1}, CONCMPO{0x5A, 2}, CONCMPI{0x5A, 3}, CMPINCO{0x5A, 4}, CMPINCI{0x5A, 5},
    CMPDECO{0x5A, 6}, CMPDECI{0x5A, 7}, SCANBYTE{0x5A, 0xC}, CHKBIT{0x5A, 0xE};
constexpr RegOp ADDC{0x5B, 0}, SUBC{0x5B, 2}, MOV{0x5C, 0xC}, MOVL{0x5D, 0xC}, MOVT{0x5E, 0xC}, MOVQ{0x5F, 0xC};
constexpr RegOp SYNMOV{0x60, 0}, SYNMOVQ{0x60, 2}, SPANBIT{0x64, 0}, SCANBIT{0x64, 1}, DMOVT{0x64, 4},
    MODAC{0x64, 5}, MODPC{0x65, 5}, CALLS{0x66, 0}, FLUSHREG{0x66, 0xD}, EMUL{0x67, 0}, EDIV{0x67, 1};
constexpr RegOp MULO{0x70, 1}, REMO{0x70, 8}, DIVO{0x70, 0xB}, MULI{0x74, 1}, REMI{0x74, 8}, MODI{0x74, 9},
    DIVI{0x74, 0xB};
// Floating point.
constexpr RegOp CVTIR{0x67, 4}, CVTILR{0x67, 5}, SCALERL{0x67, 6}, SCALER{0x67, 7};
constexpr RegOp ATANR{0x68, 0}, LOGEPR{0x68, 1}, LOGR{0x68, 2}, REMR{0x68, 3}, CMPR{0x68, 5}, SQRTR{0x68, 8},
    EXPR{0x68, 9}, LOGBNR{0x68, 0xA}, ROUNDR{0x68, 0xB}, SINR{0x68, 0xC}, COSR{0x68, 0xD}, TANR{0x68, 0xE};
constexpr RegOp ATANRL{0x69, 0}, LOGRL{0x69, 2}, CMPRL{0x69, 5}, SQRTRL{0x69, 8}, EXPRL{0x69, 9}, LOGBNRL{0x69, 0xA},
    ROUNDRL{0x69, 0xB}, SINRL{0x69, 0xC}, COSRL{0x69, 0xD}, TANRL{0x69, 0xE};
constexpr RegOp CVTRI{0x6C, 0}, CVTRIL{0x6C, 1}, CVTZRI{0x6C, 2}, CVTZRIL{0x6C, 3}, MOVR{0x6C, 9}, MOVRL{0x6D, 9},
    MOVRE{0x6E, 1}, CPYSRE{0x6E, 2};
constexpr RegOp DIVR{0x78, 0xB}, MULR{0x78, 0xC}, SUBR{0x78, 0xD}, ADDR{0x78, 0xF}, DIVRL{0x79, 0xB},
    MULRL{0x79, 0xC}, SUBRL{0x79, 0xD}, ADDRL{0x79, 0xF};

constexpr uint32_t B = 0x08, CALL = 0x09, RET = 0x0A, BAL = 0x0B, BNO = 0x10, BG = 0x11, BE = 0x12, BGE = 0x13,
                   BL = 0x14, BNE = 0x15, BLE = 0x16, BO = 0x17, FAULTNO = 0x18, FAULTG = 0x19;
constexpr uint32_t TESTNO = 0x20, TESTE = 0x22, BBC = 0x30, CMPOBG = 0x31, CMPOBE = 0x32, CMPOBL = 0x34,
                   CMPOBNE = 0x35, BBS = 0x37, CMPIBG = 0x39, CMPIBE = 0x3A, CMPIBL = 0x3C, CMPIBNE = 0x3D;
constexpr uint32_t LDOB = 0x80, BX = 0x84, BALX = 0x85, CALLX = 0x86, LDOS = 0x88, LDA = 0x8C, LD = 0x90, ST = 0x92,
                   LDL = 0x98, STL = 0x9A, LDT = 0xA0, STT = 0xA2, LDQ = 0xB0, STQ = 0xB2, LDIB = 0xC0, LDIS = 0xC8,
                   STOB = 0x82, STOS = 0x8A;

constexpr uint32_t ret() { return RET << 24; }
constexpr uint32_t halt() { return ctrl(B, 0); }  // b . : spins out the slice

}  // namespace enc

// ---- stand-in board ---------------------------------------------------------------
// Memory map: RAM 0x00000000-0x0003FFFF (64 KiB mirrored, mapped as a region or served
// by the callbacks), the FIFO port at 0x10000000 (burst flag clear), the stalling port
// at 0x20000000 (burst flag as chosen; an empty queue stalls the processor), the
// breakpoint at 0x30000000 (a store ends the slice), a throwing port at 0x40000000 and
// a status word at 0x50000000 (reads counted, not logged; it changes when a test says).
struct Board {
    static constexpr uint32_t FIFO = 0x10000000, STALLPORT = 0x20000000, BREAK = 0x30000000, THROW = 0x40000000,
                              STATUS = 0x50000000;
    struct Access {
        uint32_t address, data, size;
        bool write;
    };

    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
    std::deque<uint32_t> fifo, stall_queue;
    std::vector<uint32_t> fifo_out, stall_out;
    bool stall_burst = true;
    size_t refuse_at = SIZE_MAX;  // the stalling port stalls the store of this word once
    std::vector<Access> log;     // callback accesses outside RAM
    bool log_ram = false;
    std::function<void()> on_stall;  // the processor's stall entry
    std::function<void()> on_break;  // ends the slice
    std::function<void(uint32_t address)> on_read;
    uint32_t status = 0;
    size_t status_reads = 0;

    uint32_t get32(uint32_t a) const
    {
        uint32_t v;
        std::memcpy(&v, &ram[a & 0xFFFC], 4);
        return v;
    }
    void put32(uint32_t a, uint32_t v) { std::memcpy(&ram[a & 0xFFFC], &v, 4); }
    void put(uint32_t a, const std::vector<uint32_t>& words)
    {
        for (size_t k = 0; k < words.size(); ++k) put32(a + 4 * uint32_t(k), words[k]);
    }

    static uint64_t read(void* c, uint32_t a, uint32_t size)
    {
        auto& b = *static_cast<Board*>(c);
        if (b.on_read) b.on_read(a);
        if (a < 0x40000) {
            if (b.log_ram) b.log.push_back({a, 0, size, false});
            uint32_t v = 0;
            for (uint32_t k = 0; k < size; ++k) v |= uint32_t(b.ram[(a + k) & 0xFFFF]) << (8 * k);
            return v | 1ull << 32;
        }
        if (a >= STATUS && a < STATUS + 4) {
            ++b.status_reads;
            return (b.status >> (8 * (a & 3))) & (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
        }
        b.log.push_back({a, 0, size, false});
        if (a == FIFO) {
            uint32_t v = b.fifo.empty() ? 0 : b.fifo.front();
            if (!b.fifo.empty()) b.fifo.pop_front();
            return v;  // burst clear: the next word comes from here again
        }
        if (a >= STALLPORT && a < STALLPORT + 0x100) {
            if (b.stall_queue.empty()) {
                if (b.on_stall) b.on_stall();
                return 0;
            }
            uint32_t v = b.stall_queue.front();
            b.stall_queue.pop_front();
            return v | uint64_t(b.stall_burst) << 32;
        }
        if (a == THROW) throw std::runtime_error("board fault at the throwing port");
        if (a == THROW + 4) throw 42;
        return 0xDEAD0000u | (a & 0xFFFF);
    }
    static uint64_t write(void* c, uint32_t a, uint32_t d, uint32_t size)
    {
        auto& b = *static_cast<Board*>(c);
        if (a < 0x40000) {
            if (b.log_ram) b.log.push_back({a, d, size, true});
            for (uint32_t k = 0; k < size; ++k) b.ram[(a + k) & 0xFFFF] = uint8_t(d >> (8 * k));
            return 1;
        }
        b.log.push_back({a, d, size, true});
        if (a == FIFO) {
            b.fifo_out.push_back(d);
            return 0;
        }
        if (a >= STALLPORT && a < STALLPORT + 0x100) {
            if (b.stall_out.size() == b.refuse_at) {
                b.refuse_at = SIZE_MAX;
                if (b.on_stall) b.on_stall();
                return 0;
            }
            b.stall_out.push_back(d);
            return b.stall_burst;
        }
        if (a == BREAK && b.on_break) b.on_break();
        return 0;
    }

    // The layout the processor reads at reset: SAT 0x300, PRCB 0x100 (interrupt table
    // 0x200, interrupt stack and first frame 0x8000), code at 0x1000; the system
    // procedure table at 0x400.
    void boot_layout(uint32_t entry = 0x1000)
    {
        put32(0, 0x300);
        put32(4, 0x100);
        put32(12, entry);
        put32(0x100 + 20, 0x200);
        put32(0x100 + 24, 0x8000);
        put32(0x300 + 152, 0x400);
    }
};

// A processor on a Board, driven directly (not through the flat functions).
struct Rig {
    I80960KB cpu{Model2MachineConfig{}, "maincpu", nullptr, 25000000};
    Board board;

    explicit Rig(bool map_ram = true)
    {
        cpu.space(0).set_callbacks(&board, Board::read, Board::write);
        if (map_ram) cpu.space(0).add_region(0, 0x3FFFF, board.ram.data(), 0x10000, 0xFFFF, true, 1);
        cpu.deviceStart();
        board.on_stall = [this] { cpu.stall(); };
        board.on_break = [this] { cpu.set_cycles_left(0); };
        board.boot_layout();
    }
    void load(const std::vector<uint32_t>& code, uint32_t at = 0x1000)
    {
        board.put(at, code);
        cpu.deviceReset();
    }
    // Runs one slice; returns the cycles used.
    int32_t run(int32_t cycles)
    {
        cpu.set_cycles_left(cycles);
        cpu.execute_run();
        return cycles - cpu.cycles_left();
    }
    uint32_t g(int n) const { return cpu.reg(16 + n); }
    uint32_t r(int n) const { return cpu.reg(n); }
};

// An integer loop with a little floating point, at 0x1000: table reads and writes,
// logic, shifts, a multiply-add in single reals accumulated in fp0, a long-real add
// and a compare and branch. About 2.5 cycles per instruction.
inline std::vector<uint32_t> integer_fp_loop()
{
    using namespace enc;
    return {
        memb(LDA, g(1), 12), 0x4000,                // 0x1000
        reg(AND, g(2), 15, g(0), true),             // 0x1008: loop
        memb(LD, g(3), 14, 0, g(2), 2), 0x4000,     // table[g2]
        reg(ADDO, g(3), g(0), g(3)),
        reg(SHLO, g(4), 3, g(3), true),
        reg(XOR, g(5), g(4), g(0)),
        reg(SHRO, g(6), 5, g(5), true),
        reg(ADDO, g(7), g(6), g(7)),
        reg(SUBO, g(8), g(3), g(7)),
        reg(OR, g(9), g(8), g(2)),
        reg(MULO, g(10), g(9), g(2)),
        reg(CMPO, 0, g(9), g(10)),
        reg(ROTATE, g(11), 7, g(10), true),
        reg(ADDO, g(12), g(11), g(12)),
        memb(ST, g(12), 14, 0, g(2), 2), 0x4000,    // table[g2] = g12
        reg(MULR, 4, g(5), g(5)),                   // r4 = g5 * g5 (as singles)
        reg(ADDR, 0, 4, 0, false, true, true),      // fp0 += r4
        reg(ADDRL, 1, 22, 1, true, true, true),     // fp1 += 1.0
        reg(ADDO, g(0), 1, g(0), true),
        cobr(CMPOBNE, g(0), g(13), int32_t(0x1008) - int32_t(0x1058)),  // 0x1058
        mema(LDA, g(0), 0),
        ctrl(B, int32_t(0x1008) - int32_t(0x1060)),
    };
}

inline uint32_t fbits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
inline float bitsf(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace i960_test
