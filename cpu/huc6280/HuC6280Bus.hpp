#pragma once
// The machine side of the HuC6280. The processor translates every logical address
// through its page registers and hands the bus physical (bank, offset) pairs. It
// charges each processor cycle with `cycle(masterClocks)` before the access that
// belongs to it, so a device sees the clock including that cycle.

#include <concepts>
#include <cstdint>

namespace vantile::huc6280 {

class HuC6280Bus {
public:
    virtual ~HuC6280Bus() = default;

    // Byte at offset 0-0x1FFF of bank 0-255, with the addressed device's side effects.
    virtual uint8_t readPhysical(uint8_t bank, uint16_t offset) = 0;
    virtual void writePhysical(uint8_t bank, uint16_t offset, uint8_t value) = 0;
    // One processor cycle of `masterClocks` (12 at low speed, 3 at high speed).
    virtual void cycle(int masterClocks) = 0;
    // Called once per instruction and once per interrupt sequence, just before the
    // last cycle: the machine samples its interrupt requests here.
    virtual void lastCycle() = 0;
    // ST0, ST1, ST2: a byte straight to video-controller port 0, 1 or 2.
    virtual void store(int port, uint8_t value) = 0;
};

template <class B>
concept HuC6280BusType = requires(B& bus, uint8_t bank, uint16_t offset, uint8_t value, int n) {
    { bus.readPhysical(bank, offset) } -> std::convertible_to<uint8_t>;
    bus.writePhysical(bank, offset, value);
    bus.cycle(n);
    bus.lastCycle();
    bus.store(n, value);
};

}  // namespace vantile::huc6280
