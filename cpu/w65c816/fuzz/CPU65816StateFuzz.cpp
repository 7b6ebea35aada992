// Loads a processor record from the input, then runs the rest of the input as memory
// mirrored over the 24-bit space for a bounded number of steps, with the bus raising
// NMI, IRQ and reset at the poll on a schedule taken from the input.

#include "cpu/w65c816/CPU65816.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace vantile::w65c816;

class FuzzBus final : public CPU65816Bus {
public:
    std::vector<uint8_t> memory;
    CPU65816* cpu = nullptr;
    unsigned nmiEvery = 0, irqEvery = 0, resetEvery = 0, polls = 0;

    uint8_t cpuRead(uint32_t address, uint8_t) override {
        return memory.empty() ? 0xFF : memory[address % memory.size()];
    }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t) override {
        if (!memory.empty()) memory[address % memory.size()] = value;
    }
    void cpuIdle(uint32_t) override {}
    void cpuIdleWrite(uint32_t, uint8_t) override {}
    void cpuIdleLocked(uint32_t) override {}
    void cpuLastCycle() override {
        ++polls;
        if (nmiEvery && polls % nmiEvery == 0) {
            cpu->nmiPending = true;
            cpu->waiting = false;
        }
        if (irqEvery && polls % irqEvery < 3) {
            cpu->waiting = false;
            if (!cpu->flagI) cpu->irqPending = true;
        }
        if (resetEvery && polls % resetEvery == 0) cpu->resetPending = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t recordSize = CPU65816::stateSize;
    FuzzBus bus;
    CPU65816 cpu(bus);
    bus.cpu = &cpu;
    vantile::StateReader reader(data, size < recordSize ? size : recordSize);
    cpu.loadState(reader);
    if (size > recordSize + 3) {
        bus.nmiEvery = data[recordSize];
        bus.irqEvery = data[recordSize + 1];
        bus.resetEvery = data[recordSize + 2] * 16u;
        size_t n = size - recordSize - 3;
        if (n > 1 << 16) n = 1 << 16;
        bus.memory.assign(data + recordSize + 3, data + recordSize + 3 + n);
    }
    for (int k = 0; k < 4096; ++k) cpu.step();
    return 0;
}
