// Loads an arbitrary register block, then runs the rest of the input as memory for a
// bounded number of steps with the interrupt lines driven from the input.

#include "cpu/z80/Z80.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class FuzzBus final : public vantile::z80::Z80Bus {
public:
    std::array<uint8_t, 65536> memory{};
    uint8_t fetch(uint16_t address) override { return memory[address]; }
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t portRead(uint16_t port) override { return static_cast<uint8_t>(port); }
    void portWrite(uint16_t, uint8_t) override {}
    void internalCycles(int) override {}
    uint8_t interruptAcknowledge() override { return memory[0xFFFF]; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBus bus;
    vantile::z80::Z80 cpu(bus);
    vantile::StateReader reader(data, size < 47 ? size : 47);
    cpu.loadState(reader);
    if (size > 47) std::memcpy(bus.memory.data(), data + 47, size - 47 < 65536 ? size - 47 : 65536);
    for (int k = 0; k < 4096; ++k) {
        if ((k & 255) == 128) cpu.irqLine = !cpu.irqLine;
        if ((k & 511) == 300) cpu.setNMILine(!cpu.nmiLine());
        cpu.step();
    }
    return 0;
}
