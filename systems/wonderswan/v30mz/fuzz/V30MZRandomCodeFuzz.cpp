// The processor on random code: the input is the first bytes of memory at the reset
// address and of the interrupt table, run for a bounded number of steps with interrupts
// offered now and then. Nothing may read or write outside the bus or loop forever.
#include "systems/wonderswan/v30mz/V30MZ.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vantile::ws;

namespace {
class FuzzBus final : public V30MZBus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20, 0);
    uint8_t read8(uint32_t address) override { return memory.at(address); }
    void write8(uint32_t address, uint8_t value) override { memory.at(address) = value; }
    uint8_t portIn8(uint16_t port) override { return static_cast<uint8_t>(port * 7); }
    void portOut8(uint16_t, uint8_t) override {}
    uint16_t portIn16(uint16_t port) override { return static_cast<uint16_t>(port * 13); }
    void portOut16(uint16_t, uint16_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBus bus;
    // One memset: as a loop in this function, the megabyte would pass the coverage
    // hooks byte by byte, most of an input's time.
    std::memset(bus.memory.data(), 0, bus.memory.size());
    V30MZ cpu(bus);
    cpu.reset();
    for (size_t i = 0; i < size && i < 4096; ++i) {
        bus.memory[0xFFFF0 - 2048 + i] = data[i];  // code around the reset address
        bus.memory[i & 0x3FF] ^= data[i];          // and the vector table
    }
    cpu.ip = 0xFFF0 - 2048 + 0;  // CS stays 0xFFFF
    for (int n = 0; n < 4000; ++n) {
        if ((n & 255) == 0 && cpu.acceptsInterrupt()) cpu.interrupt(n >> 8);
        if (cpu.halted) cpu.halted = false;
        if ((n & 511) == 256) cpu.holdPrefetchedCode();
        const int cycles = cpu.step();
        if (cycles < 1) __builtin_trap();
    }
    return 0;
}
