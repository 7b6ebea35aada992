#pragma once
// A processor on the Saturn test bus, its reset vectors pointing at work RAM high.

#include "cpu/sh2/tests/SaturnTestBus.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vantile::sh2::test {

// A mixed loop: stores, loads with post-increment, MAC.W, DIV1 and a subroutine.
inline constexpr std::initializer_list<uint16_t> mixedProgram = {
    0xE206,  // 00 outer: MOV #6,R2
    0x4228,  // 02 SHLL16 R2
    0x4218,  // 04 SHLL8 R2
    0xE340,  // 06 MOV #64,R3
    0x4318,  // 08 SHLL8 R3
    0x323C,  // 0A ADD R3,R2          R2 = 0x06004000
    0xE57F,  // 0C MOV #127,R5
    0x7001,  // 0E inner: ADD #1,R0
    0x2202,  // 10 MOV.L R0,@R2
    0x6126,  // 12 MOV.L @R2+,R1
    0x361C,  // 14 ADD R1,R6
    0x260A,  // 16 XOR R0,R6
    0x6723,  // 18 MOV R2,R7
    0x77FC,  // 1A ADD #-4,R7
    0x477F,  // 1C MAC.W @R7+,@R7+
    0x3714,  // 1E DIV1 R1,R7
    0x4510,  // 20 DT R5
    0x8BF4,  // 22 BF inner
    0xBFEC,  // 24 BSR outer... (to 0x00, PR = 0x28)
    0x0009,  // 26 NOP
};

template <class Bus>
struct BasicRig {
    static constexpr uint32_t code = 0x06000000, stack = 0x060FFF00;
    std::unique_ptr<Bus> bus = std::make_unique<Bus>();
    std::unique_ptr<BasicSH2<Bus>> cpu = std::make_unique<BasicSH2<Bus>>();

    explicit BasicRig(std::initializer_list<uint16_t> program = {}) { start(program); }

    // Puts the reset vectors and the program in the bus and wires a new processor to it
    // (what the constructor does; a caller reusing one rig gives it a fresh bus and
    // processor first).
    void start(std::initializer_list<uint16_t> program = {}) {
        bus->poke32(0, code);
        bus->poke32(4, stack);
        uint32_t a = code;
        for (uint16_t op : program) {
            bus->at(a)[0] = uint8_t(op >> 8);
            bus->at(a)[1] = uint8_t(op);
            a += 2;
        }
        cpu->bus = bus.get();
        bus->onStrobe = [c = cpu.get()] { c->captureInput(); };
        cpu->altTimingOn = false;
        cpu->dmaRegisters = cpu->saturnRules ? DMARegisters::liveAddresses : DMARegisters::programmed;
        cpu->reset();
    }
    std::vector<uint8_t> record() const {
        StateWriter w;
        cpu->saveState(w);
        return w.data;
    }
};

using Rig = BasicRig<SaturnTestBus>;

}  // namespace vantile::sh2::test
