#pragma once
// A small assembler for the SCU DSP's instruction words, for hand-written test programs.

#include <cstdint>

namespace vantile::saturn::dspasm {

// Operation words: ALU code, X bus field (6 bits), Y bus field (6 bits), D1 field (14 bits).
enum Alu : uint32_t { NOP = 0, AND = 1, OR = 2, XOR = 3, ADD = 4, SUB = 5, AD2 = 6, SR = 8, RR = 9, SL = 10, RL = 11, RL8 = 15 };
// Bus sources: M0-M3 = 0-3, MC0-MC3 = 4-7, ALL = 9, ALH = 10.
// D1 and MVI destinations: MC0-MC3 = 0-3, RX 4, P 5, RA0 6, WA0 7, LOP 10, TOP 11, CT0-CT3 12-15 (MVI: 12 = PC).
enum Dest : uint32_t { MC0 = 0, RXd = 4, Pd = 5, RA0 = 6, WA0 = 7, LOP = 10, TOP = 11, CT0 = 12, PC = 12 };

constexpr uint32_t op(uint32_t alu, uint32_t x = 0, uint32_t y = 0, uint32_t d1 = 0) {
    return alu << 26 | (x & 0x3F) << 20 | (y & 0x3F) << 14 | (d1 & 0x3FFF);
}
constexpr uint32_t xToRX(uint32_t src) { return 0x20 | src; }
constexpr uint32_t xMulToP() { return 2u << 3; }
constexpr uint32_t xToP(uint32_t src) { return 3u << 3 | src; }
constexpr uint32_t yToRY(uint32_t src) { return 0x20 | src; }
constexpr uint32_t yClearA() { return 1u << 3; }
constexpr uint32_t yAluToA() { return 2u << 3; }
constexpr uint32_t yToA(uint32_t src) { return 3u << 3 | src; }
constexpr uint32_t d1Imm(uint32_t dest, int imm) { return 1u << 12 | dest << 8 | (static_cast<uint32_t>(imm) & 0xFF); }
constexpr uint32_t d1Mov(uint32_t dest, uint32_t src) { return 3u << 12 | dest << 8 | src; }

// Conditions: the flag code (Z 1, S 2, ZS 3, C 4, T0 8) and whether the flag must be set.
constexpr uint32_t cond(uint32_t flag, bool set) { return 0x40 | (set ? 0x20 : 0) | flag; }

constexpr uint32_t mvi(uint32_t dest, int imm) { return 2u << 30 | dest << 26 | (static_cast<uint32_t>(imm) & 0x1FFFFFF); }
constexpr uint32_t mviIf(uint32_t dest, uint32_t c, int imm) {
    return 2u << 30 | dest << 26 | (c & 0x7F) << 19 | (static_cast<uint32_t>(imm) & 0x7FFFF);
}
constexpr uint32_t jmp(uint32_t target, uint32_t c = 0) { return 0xD0000000u | (c & 0x7F) << 19 | (target & 0xFF); }
constexpr uint32_t BTM = 0xE0000000u, LPS = 0xE8000000u, END = 0xF0000000u, ENDI = 0xF8000000u;

// DMA: `toBus` moves data RAM to the bus (WA0), else the bus (RA0) to data RAM.
constexpr uint32_t dma(bool toBus, uint32_t bank, uint32_t count, uint32_t add, bool hold = false) {
    return 0xC0000000u | (hold ? 1u << 14 : 0) | (toBus ? 1u << 12 : 0) | (add & 7) << 15 | (bank & 3) << 8 | (count & 0xFF);
}
// The count taken from data RAM through source `src` (M0-M3, MC0-MC3).
constexpr uint32_t dmaCountFrom(bool toBus, uint32_t bank, uint32_t src, uint32_t add, bool hold = false) {
    return 0xC0000000u | (hold ? 1u << 14 : 0) | 1u << 13 | (toBus ? 1u << 12 : 0) | (add & 7) << 15 | (bank & 3) << 8 | (src & 0xF);
}

}  // namespace vantile::saturn::dspasm
