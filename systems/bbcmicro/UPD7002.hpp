#pragma once
// uPD7002 four-channel analogue-to-digital converter (the BBC Micro's joystick port).
// A write to register 0 samples the channel and starts an 8-bit (4 ms) or 12-bit
// (10 ms) conversion; its end is signalled through eocChanged.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <functional>

namespace vantile::bbc {

class UPD7002 {
public:
    static constexpr int64_t shortCycles = 8000, longCycles = 20000;

    std::function<int(int)> channel = [](int) { return 0x8000; };
    std::function<void(bool)> eocChanged = [](bool) {};

    void powerOn() {
        status = data1 = data0 = 0;
        value = 0;
        countdown = 0;
    }
    void write(int reg, uint8_t v) {
        if (reg != 0) return;
        status = static_cast<uint8_t>((v & 15) | 0x80);
        eocChanged(true);
        value = channel(status & 3) & 0xFFFF;
        countdown = (v & 8) ? longCycles : shortCycles;
    }
    uint8_t read(int reg) const { return reg == 0 ? status : reg == 1 ? data1 : data0; }
    // One 2 MHz cycle.
    void cycle() {
        if (countdown < 1 || --countdown != 0) return;
        data1 = static_cast<uint8_t>(value >> 8);
        data0 = static_cast<uint8_t>(value & 0xF0);
        status = static_cast<uint8_t>((status & 0x0F) | ((value >> 14) & 3) << 4 | 0x40);
        eocChanged(false);
    }

    void save(StateWriter& w) const {
        w.u8(status);
        w.u8(data1);
        w.u8(data0);
        w.integer(value);
        w.integer(countdown);
    }
    // A countdown longer than a 12-bit conversion, or a value beyond 16 bits, fails.
    void load(StateReader& r) {
        uint8_t s = r.u8(), d1 = r.u8(), d0 = r.u8();
        int64_t v = r.integer(), c = r.integer();
        if (r.failed() || v < 0 || v > 0xFFFF || c < 0 || c > longCycles) {
            r.fail();
            return;
        }
        status = s, data1 = d1, data0 = d0;
        value = static_cast<int>(v);
        countdown = c;
    }

    uint8_t status = 0, data1 = 0, data0 = 0;
    int value = 0;
    int64_t countdown = 0;
};

}  // namespace vantile::bbc
