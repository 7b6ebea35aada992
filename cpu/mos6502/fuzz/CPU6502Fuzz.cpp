#include "cpu/mos6502/CPU6502.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A saved state from the input, then the rest of the input as memory and program:
// a refused state must leave the CPU unchanged, and no program may crash it.
namespace {
struct Bus final : vantile::mos6502::CPU6502Bus {
    uint8_t memory[65536] = {};
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantile;
    static Bus bus;
    std::memset(bus.memory, 0, sizeof bus.memory);
    mos6502::CPU6502 cpu(bus, size % 2 ? mos6502::CPU6502Variant::ricoh2A03 : mos6502::CPU6502Variant::nmos6502);
    StateWriter before;
    cpu.saveState(before);
    StateReader reader(data, size < 20 ? size : 20);
    cpu.loadState(reader);
    if (reader.failed()) {
        StateWriter after;
        cpu.saveState(after);
        if (after.data != before.data) __builtin_trap();
    }
    if (size > 20) std::memcpy(bus.memory, data + 20, size - 20 < 65536 ? size - 20 : 65536);
    for (int i = 0; i < 5000; ++i) {
        cpu.step();
        if (i % 64 == 0) cpu.setNMILine(!cpu.nmiLine());
    }
    return 0;
}
