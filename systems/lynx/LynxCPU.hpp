#pragma once
// The Lynx's 65C02: one instruction per update(), charged as a fixed cost in 16 MHz machine
// clocks. RAM below 0xFC00 (and every zero-page and stack access) is reached directly; the
// top kilobyte goes through the system's handler table. There are no dummy accesses: a
// stray read of Suzy's cartridge port would advance the cartridge's counter. The Rockwell
// bit instructions are one-byte no-operations on this part.

#include "systems/lynx/LynxRecord.hpp"

#include <cstdint>

namespace vantile::lynx {

class LynxSystem;

class LynxCPU {
public:
    explicit LynxCPU(LynxSystem& system);
    void reset();
    void update();
    bool saveState(StateWriter& w);
    bool loadState(StateReader& r);

    uint8_t PS() const {
        return uint8_t((N ? 0x80 : 0) | (V ? 0x40 : 0) | 0x20 | (B ? 0x10 : 0) | (D ? 0x08 : 0) | (I ? 0x04 : 0) |
                       (Z ? 0x02 : 0) | (C ? 0x01 : 0));
    }
    void setPS(uint8_t p) {
        N = p & 0x80;
        V = p & 0x40;
        B = p & 0x10;
        D = p & 0x08;
        I = p & 0x04;
        Z = p & 0x02;
        C = p & 0x01;
    }

    uint32_t A = 0, X = 0, Y = 0, SP = 0xFF, opcode = 0, operand = 0, PC = 0;
    uint32_t N = 0, V = 0, B = 0, D = 0, I = 0, Z = 0, C = 0;
    uint32_t spareWord = 0;
    uint8_t* ram;

    static const uint8_t costs[256];

private:
    uint8_t read(uint32_t a);
    void write(uint32_t a, uint8_t v);
    uint32_t readWord(uint32_t a);
    uint8_t fetch() { return read(PC++ & 0xFFFF); }
    uint32_t fetchWord() {
        const uint32_t w = readWord(PC & 0xFFFF);
        PC = (PC + 2) & 0xFFFF;
        return w;
    }
    void push(uint8_t v) {
        ram[0x100 + SP] = v;
        SP = (SP - 1) & 0xFF;
    }
    uint8_t pull() {
        SP = (SP + 1) & 0xFF;
        return ram[0x100 + SP];
    }
    uint32_t zpPointer(uint32_t z) const { return ram[z] | ram[z + 1] << 8; }
    void setNZ(uint32_t v) {
        N = v & 0x80;
        Z = (v & 0xFF) == 0;
    }
    void adc(uint8_t m);
    void sbc(uint8_t m);
    void compare(uint32_t r, uint8_t m) {
        const uint32_t d = (r - m) & 0xFF;
        N = d & 0x80;
        Z = r == m;
        C = r >= m;
    }
    void branch(bool cond) {
        const int8_t disp = static_cast<int8_t>(fetch());
        if (cond) PC = (PC + disp) & 0xFFFF;
    }

    LynxSystem& system_;
};

}  // namespace vantile::lynx
