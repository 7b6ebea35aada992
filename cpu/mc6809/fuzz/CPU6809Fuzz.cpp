#include "cpu/mc6809/CPU6809.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A saved block from the input, then the rest of the input as memory and program:
// a refused block must leave the CPU unchanged, and no program may crash it.
namespace {
struct Bus final : vantile::mc6809::CPU6809Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    void idle() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile;
    static Bus bus;
    std::memset(bus.memory, 0, sizeof bus.memory);
    mc6809::CPU6809 cpu(bus);
    auto before = cpu.state();
    StateReader reader(data, size < 29 ? size : 29);
    cpu.load(reader);
    if (reader.failed() && !(cpu.state() == before)) __builtin_trap();
    if (size > 29) std::memcpy(bus.memory, data + 29, size - 29 < 65536 ? size - 29 : 65536);
    for (int i = 0; i < 5000; ++i) {
        cpu.step();
        if (i % 64 == 0) cpu.setNMILine(!cpu.nmiLine());
        if (i % 97 == 0) cpu.irqLine = !cpu.irqLine;
    }
    return 0;
}
