#pragma once
// A TMS320C25 on a small test board: 64K words of program RAM (pages 0-0xFE), data RAM
// on the pages the chip leaves free below 0x8000, and data pages 0x80-0xFF unmapped so
// that they reach the callbacks. Plus a tiny encoder for hand-written programs.

#include "systems/namco22/tms320c25/TMS320C25.hpp"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace vantile::namco22::testing {

// Encodings of the TMS320C2x user's guide: direct forms carry a 7-bit data address,
// indirect forms bit 7 set, the AR change in bits 6-4 and an optional next ARP.
namespace enc {
enum Mod : unsigned { kNone = 0, kDec = 1, kInc = 2, kBr0Dec = 4, kAr0Dec = 5, kAr0Inc = 6, kBr0Inc = 7 };
constexpr uint16_t dir(unsigned hi, unsigned dma) { return static_cast<uint16_t>((hi << 8) | (dma & 0x7F)); }
constexpr uint16_t ind(unsigned hi, Mod mod = kNone, int nextArp = -1) {
    return static_cast<uint16_t>((hi << 8) | 0x80 | (mod << 4) | (nextArp >= 0 ? 0x08 | nextArp : 0));
}
// Main-table high bytes.
constexpr unsigned ADD(unsigned s) { return 0x00 | s; }
constexpr unsigned SUB(unsigned s) { return 0x10 | s; }
constexpr unsigned LAC(unsigned s) { return 0x20 | s; }
constexpr unsigned LAR(unsigned n) { return 0x30 | n; }
constexpr unsigned SACL(unsigned n) { return 0x60 | n; }
constexpr unsigned SACH(unsigned n) { return 0x68 | n; }
constexpr unsigned SAR(unsigned n) { return 0x70 | n; }
constexpr unsigned MPY = 0x38, LT = 0x3C, ZALH = 0x40, ZALS = 0x41, LACT = 0x42, ADDC = 0x43, SUBH = 0x44,
                   SUBS = 0x45, SUBC = 0x47, ADDH = 0x48, ADDS = 0x49, RPT = 0x4B, SUBB = 0x4F, LST = 0x50,
                   LST1 = 0x51, MAR = 0x55, DMOV = 0x56, TBLR = 0x58, TBLW = 0x59, MACD = 0x5C, MAC = 0x5D,
                   SST = 0x78, SST1 = 0x79, ZALR = 0x7B, SPL = 0x7C, SPH = 0x7D, BLKP = 0xFC, BLKD = 0xFD;
constexpr unsigned IN(unsigned port) { return 0x80 | port; }
constexpr unsigned OUT(unsigned port) { return 0xE0 | port; }
// Immediates and branches (first word).
constexpr uint16_t LARK(unsigned n, unsigned k) { return static_cast<uint16_t>(0xC000 | (n << 8) | k); }
constexpr uint16_t LDPK(unsigned dp) { return static_cast<uint16_t>(0xC800 | dp); }
constexpr uint16_t LACK(unsigned k) { return static_cast<uint16_t>(0xCA00 | k); }
constexpr uint16_t RPTK(unsigned k) { return static_cast<uint16_t>(0xCB00 | k); }
constexpr uint16_t ADDK(unsigned k) { return static_cast<uint16_t>(0xCC00 | k); }
constexpr uint16_t SUBK(unsigned k) { return static_cast<uint16_t>(0xCD00 | k); }
constexpr uint16_t LRLK(unsigned n) { return static_cast<uint16_t>(0xD000 | (n << 8)); }
constexpr uint16_t LALK(unsigned s) { return static_cast<uint16_t>(0xD001 | (s << 8)); }
constexpr uint16_t BANZ(Mod mod = kDec) { return ind(0xFB, mod); }
constexpr uint16_t BR = 0xFF80, CALL = 0xFE80;
// CE forms.
constexpr uint16_t EINT = 0xCE00, DINT = 0xCE01, ROVM = 0xCE02, SOVM = 0xCE03, CNFD = 0xCE04, CNFP = 0xCE05,
                   RSXM = 0xCE06, SSXM = 0xCE07, PAC = 0xCE14, APAC = 0xCE15, SFL = 0xCE18, SFR = 0xCE19,
                   ABST = 0xCE1B, PUSH = 0xCE1C, POP = 0xCE1D, TRAP = 0xCE1E, IDLE = 0xCE1F, RTXM = 0xCE20,
                   STXM = 0xCE21, NEG = 0xCE23, RET = 0xCE26, RC = 0xCE30, SC = 0xCE31, ROL = 0xCE34, RFSM = 0xCE36,
                   SFSM = 0xCE37, RHM = 0xCE38, SHM = 0xCE39;
constexpr uint16_t SPM(unsigned pm) { return static_cast<uint16_t>(0xCE08 | pm); }
constexpr uint16_t NORM(Mod mod = kNone) { return static_cast<uint16_t>(0xCE82 | (mod << 4)); }
}  // namespace enc

struct Rig {
    TMS320C25 cpu{40000000};
    std::vector<uint16_t> prog = std::vector<uint16_t>(0x10000, 0);
    std::vector<uint16_t> dram = std::vector<uint16_t>(0x8000, 0);
    std::map<uint16_t, uint16_t> ext;  // data words behind the callbacks
    std::map<uint16_t, uint16_t> ports;
    std::vector<std::pair<uint16_t, uint16_t>> extWrites, portWrites;

    explicit Rig(const uint16_t* rom = nullptr) {
        for (unsigned pg = 0; pg < 0xFF; ++pg) cpu.program.map(pg, &prog[pg * 256], true);
        for (unsigned pg = 0; pg < 0x80; ++pg)
            if (pg != 2 && pg != 3) cpu.data.map(pg, &dram[pg * 256], true);
        cpu.data.context = this;
        cpu.data.read = [](void* c, int, uint16_t a) -> uint16_t {
            auto& m = static_cast<Rig*>(c)->ext;
            auto it = m.find(a);
            return it == m.end() ? 0 : it->second;
        };
        cpu.data.write = [](void* c, int, uint16_t a, uint16_t w) {
            static_cast<Rig*>(c)->ext[a] = w;
            static_cast<Rig*>(c)->extWrites.push_back({a, w});
        };
        cpu.io.context = this;
        cpu.io.read = [](void* c, int, uint16_t a) -> uint16_t { return static_cast<Rig*>(c)->ports[a]; };
        cpu.io.write = [](void* c, int, uint16_t a, uint16_t w) { static_cast<Rig*>(c)->portWrites.push_back({a, w}); };
        if (rom) {
            cpu.mp_mc_mode = 0;
            cpu.internal_rom = rom;
        }
        cpu.deviceStart();
        cpu.save_extra();
        cpu.deviceReset();
    }

    void load(std::initializer_list<uint16_t> code, uint16_t at = 0x40) {
        uint16_t a = at;
        for (uint16_t w : code) prog[a++] = w;
        cpu.PC = at;
    }
    // One instruction (plus any interrupt entry): the input clocks it took.
    int step() { return 1 - cpu.run(1); }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
};

}  // namespace vantile::namco22::testing
