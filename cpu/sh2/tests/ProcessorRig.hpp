#pragma once
// A processor on the Saturn test bus with hand-encoded code in work RAM high at
// 0x06000000 + offset, a stack at 0x06040000 and VBR at 0x06000000: the fixture of
// the instruction and on-chip tests. `MarsRig` is the same with the 32X's record layout
// and on-chip rules.

#include "cpu/sh2/tests/SaturnTestBus.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace sh2test {

using SH2 = vantile::sh2::test::TestSH2;

template <class Bus>
struct BasicRig {
    using SH2 = vantile::sh2::BasicSH2<Bus>;
    std::unique_ptr<Bus> bus = std::make_unique<Bus>();
    std::unique_ptr<SH2> processor = std::make_unique<SH2>();
    std::vector<uint8_t>& sdram = bus->high;  // work RAM high, by offset

    BasicRig() {
        bus->poke32(0, 0x06000000);
        bus->poke32(4, 0x06040000);
        processor->bus = bus.get();
        bus->onStrobe = [c = processor.get()] { c->captureInput(); };
        processor->altTimingOn = false;
        processor->dmaRegisters =
            SH2::saturnRules ? vantile::sh2::DMARegisters::liveAddresses : vantile::sh2::DMARegisters::programmed;
        processor->reset();
    }
    SH2& cpu() { return *processor; }

    void code(uint32_t offset, const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) {
            sdram[(offset + 2 * i) & 0xFFFFF] = uint8_t(words[i] >> 8);
            sdram[(offset + 2 * i + 1) & 0xFFFFF] = uint8_t(words[i]);
        }
    }
    void long32(uint32_t offset, uint32_t v) { code(offset, {uint16_t(v >> 16), uint16_t(v)}); }
    uint32_t sdram32(uint32_t offset) {
        return uint32_t(sdram[offset]) << 24 | uint32_t(sdram[offset + 1]) << 16 | uint32_t(sdram[offset + 2]) << 8 |
               sdram[offset + 3];
    }

    // Points the processor at `offset` in work RAM high.
    SH2& at(uint32_t offset) {
        SH2& c = cpu();
        c.pc = 0x06000000 + offset;
        c.r[15] = 0x06040000;
        c.vbr = 0x06000000;
        return c;
    }

    // Runs one slice; returns the cycles it took.
    int64_t run(SH2& c, int cycles) {
        int64_t before = c.totalCycles;
        c.run(cycles);
        c.serviceTimers();
        return c.totalCycles - before;
    }
};

using Rig = BasicRig<vantile::sh2::test::SaturnTestBus>;
using MarsRig = BasicRig<vantile::sh2::test::MarsLayoutTestBus>;
using MarsSH2 = MarsRig::SH2;

}  // namespace sh2test
