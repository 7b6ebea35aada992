#pragma once
// I/O side of a Z80 bus for machines that clock their chips from each access: IN and OUT
// take 3 T-states before the port is sampled and 1 after, idle cycles and the interrupt
// acknowledge only advance time, and the acknowledge reads 0xFF (nothing drives the bus).
// The machine derives from this (CRTP), befriends it, and gives tick(int),
// readPort(uint8_t) and writePort(uint8_t, uint8_t); its own fetch, read and write
// complete the bus.

#include <cstdint>

namespace vantile::z80 {

template <class Machine, int acknowledgeCycles>
class Z80TickedBus {
public:
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    void internalCycles(int count);
    uint8_t interruptAcknowledge();

private:
    Machine& self() { return static_cast<Machine&>(*this); }
};

// Defined outside the class (not implicitly inline) so that `extern template` in a
// machine's header keeps other files from inlining calls to its private tick().
template <class Machine, int acknowledgeCycles>
uint8_t Z80TickedBus<Machine, acknowledgeCycles>::portRead(uint16_t port) {
    self().tick(3);
    uint8_t v = self().readPort(static_cast<uint8_t>(port));
    self().tick(1);
    return v;
}

template <class Machine, int acknowledgeCycles>
void Z80TickedBus<Machine, acknowledgeCycles>::portWrite(uint16_t port, uint8_t value) {
    self().tick(3);
    self().writePort(static_cast<uint8_t>(port), value);
    self().tick(1);
}

template <class Machine, int acknowledgeCycles>
void Z80TickedBus<Machine, acknowledgeCycles>::internalCycles(int count) {
    self().tick(count);
}

template <class Machine, int acknowledgeCycles>
uint8_t Z80TickedBus<Machine, acknowledgeCycles>::interruptAcknowledge() {
    self().tick(acknowledgeCycles);
    return 0xFF;
}

}  // namespace vantile::z80
