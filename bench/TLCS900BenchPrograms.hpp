#pragma once
// The TLCS-900/H bench's memory and programs, shared by bench/TLCS900Bench.cpp and the
// step recorder in bench/tlcs900-trace, so that both run exactly the same code.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vantile::bench::tlcs900 {

// RAM at 0x004000-0x006FFF, program ROM at 0x200000-0x3FFFFF, the vectors at 0xFF0000,
// reached through 4 KiB page tables as the Neo Geo Pocket machine reaches its memory.
struct PagedMemory {
    std::array<uint8_t*, 4096> readPages{};
    std::array<uint8_t*, 4096> writePages{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x3000);
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> top = std::vector<uint8_t>(0x10000);

    PagedMemory() {
        for (uint32_t p = 0; p < 3; ++p) readPages[4 + p] = writePages[4 + p] = &ram[p * 0x1000];
        for (uint32_t p = 0; p < 0x200; ++p) readPages[0x200 + p] = &rom[p * 0x1000];
        for (uint32_t p = 0; p < 0x10; ++p) readPages[0xFF0 + p] = &top[p * 0x1000];
    }
    static uint8_t read(void* c, uint32_t a) {
        uint8_t* page = static_cast<PagedMemory*>(c)->readPages[a >> 12];
        return page ? page[a & 0xFFF] : 0xFF;
    }
    static void write(void* c, uint32_t a, uint8_t v) {
        uint8_t* page = static_cast<PagedMemory*>(c)->writePages[a >> 12];
        if (page) page[a & 0xFFF] = v;
    }
    void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[(at++) - 0x200000] = b;
    }
    // The program at the reset vector 0x200000 and a subroutine at 0x201000:
    // LD (XIX+),A / RET.
    void load(std::initializer_list<uint8_t> program) {
        put(0x200000, program);
        top[0xFF00] = 0x00;
        top[0xFF01] = 0x00;
        top[0xFF02] = 0x20;
        put(0x201000, {0xF5, 0xF0, 0x41, 0x0E});
    }
    // As the console runs: the prescaler and timer 0 counting (a match every 384 clocks,
    // its request left pending at level 0), interrupts enabled and micro-DMA channel 0
    // armed on INT0, which never comes, before the program starts.
    void startPeripherals() {
        put(0x202000, {
                          0x08, 0x22, 0x03,        // LD (TREG0),3
                          0x08, 0x24, 0x01,        // LD (T01MOD),1: timer 0 on the 128-clock tick
                          0x08, 0x20, 0x81,        // LD (TRUN),0x81
                          0x08, 0x7C, 0x0A,        // LD (DMA0V),0x0A: INT0
                          0x06, 0x00,              // EI 0
                          0x1B, 0x00, 0x00, 0x20,  // JP 0x200000
                      });
        top[0xFF01] = 0x20;
    }
};

constexpr uint32_t frameClocks = 102485;  // one console frame

inline const std::initializer_list<uint8_t> mixedProgram = {
    0x47, 0x00, 0x70, 0x00, 0x00,  // LD XSP,0x7000
    0x44, 0x00, 0x40, 0x00, 0x00,  // loop: LD XIX,0x4000
    0x35, 0x00, 0x40,              // LD IY,0x4000 (word form)
    0x22, 0x40,                    // LD B,64
    0x21, 0x01,                    // inner: LD A,1
    0xCA, 0x81,                    // ADD A,B
    0xC9, 0xC8, 0x05,              // ADD A,5
    0xC9, 0xE8, 0x03,              // RLC 3,A
    0x1D, 0x00, 0x10, 0x20,        // CALL 0x201000
    0xC1, 0x00, 0x40, 0x23,        // LD C,(0x4000)
    0xC8, 0x40,                    // MUL WA,W
    0xD9, 0x3A, 0xFF, 0x00,        // MINC4 0xFF,BC
    0xCA, 0x1C, 0xE5,              // DJNZ B,inner
    0x33, 0x00, 0x40,              // LD HL,0x4000
    0x32, 0x00, 0x50,              // LD DE,0x5000
    0x31, 0x20, 0x00,              // LD BC,32
    0x83, 0x11,                    // LDIR (XDE+),(XHL+)
    0x1B, 0x05, 0x00, 0x20,        // JP loop
};

inline const std::initializer_list<uint8_t> tightLoopProgram = {
    0x31, 0x00, 0x00,  // LD BC,0 (65536 rounds)
    0xD9, 0x1C, 0xFD,  // DJNZ BC,$
    0x68, 0xF8,        // JR T,start
};

}  // namespace vantile::bench::tlcs900
