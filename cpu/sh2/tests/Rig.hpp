#pragma once
// A processor on the Saturn test bus, its reset vectors pointing at work RAM high.

#include "cpu/sh2/tests/SaturnTestBus.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vantile::sh2::test {

struct Rig {
    static constexpr uint32_t code = 0x06000000, stack = 0x060FFF00;
    std::unique_ptr<SaturnTestBus> bus = std::make_unique<SaturnTestBus>();
    std::unique_ptr<TestSH2> cpu = std::make_unique<TestSH2>();

    explicit Rig(std::initializer_list<uint16_t> program = {}) {
        bus->poke32(0, code);
        bus->poke32(4, stack);
        uint32_t a = code;
        for (uint16_t op : program) {
            bus->at(a)[0] = uint8_t(op >> 8);
            bus->at(a)[1] = uint8_t(op);
            a += 2;
        }
        cpu->bus = bus.get();
        cpu->altTimingOn = false;
        cpu->reset();
    }
    std::vector<uint8_t> record() const {
        StateWriter w;
        cpu->saveState(w);
        return w.data;
    }
};

}  // namespace vantile::sh2::test
