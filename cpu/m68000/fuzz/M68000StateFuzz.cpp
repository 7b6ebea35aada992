// A model byte, a 98-byte register record, then memory: loads the record into a live
// processor (built once per process) and runs a bounded number of steps with the
// interrupt level and bus errors driven from the input.

#include "cpu/m68000/M68000.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vantile::m68000;

// Backs the processor with 64 KiB that repeats through the whole address space, and gives the
// input control over bus errors, interrupt vectors and wait states. It calls back into the
// processor, so `cpu` must be set before the first access.
class FuzzBus final : public M68000Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 16);
    M68000* cpu = nullptr;
    uint32_t busErrorMask = 0;  // accesses whose address matches raise a bus error
    int irqFromAck = 0;

    // Only marks the error; the caller still completes its read or write. With mask 0x00F000,
    // $12F004 matches and $E000 does not.
    void access(uint32_t a) {
        if (busErrorMask && (a & busErrorMask) == busErrorMask) cpu->busErrorPending = true;
    }
    uint8_t read8(uint32_t a) override {
        access(a);
        return memory[a & 0xFFFF];
    }
    uint16_t read16(uint32_t a) override {
        access(a);
        // Clearing bit 0 also keeps memory[a + 1] inside the array: the last pair is $FFFE and
        // $FFFF.
        a &= 0xFFFE;
        return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]);
    }
    void write8(uint32_t a, uint8_t v) override {
        access(a);
        memory[a & 0xFFFF] = v;
    }
    void write16(uint32_t a, uint16_t v) override {
        access(a);
        a &= 0xFFFE;
        memory[a] = static_cast<uint8_t>(v >> 8);
        memory[a + 1] = static_cast<uint8_t>(v);
    }
    uint8_t tas(uint32_t a) override {
        uint8_t v = memory[a & 0xFFFF];
        memory[a & 0xFFFF] = v | 0x80;
        return v;
    }
    int interruptAcknowledge(int level) override {
        // Drops the request so that the level is not still asserted once taken. Level 5 then
        // yields autovector 29, or the byte at address 5.
        cpu->setIRQ(0);
        return irqFromAck ? memory[level] : 24 + level;
    }
    void resetInstruction() override {}
    void programWaitStates(uint32_t a) override { cpu->addWaitStates(static_cast<int64_t>(a & 3)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBus bus;
    static M68000 cpu(bus);
    bus.cpu = &cpu;
    if (size < 1) return 0;
    cpu.setModel((data[0] & 1) ? M68000Model::scc68070 : M68000Model::mc68000);
    bus.busErrorMask = (data[0] & 2) ? 0x00F000u : 0;
    bus.irqFromAck = data[0] & 4;
    const size_t recordSize = std::min<size_t>(size - 1, M68000::stateSize);
    vantile::StateReader reader(data + 1, recordSize);
    cpu.loadState(reader);
    // The bus outlives each input, so the previous image is wiped before a possibly shorter one is
    // copied in.
    std::fill(bus.memory.begin(), bus.memory.end(), 0);
    if (size > 1 + recordSize) std::memcpy(bus.memory.data(), data + 1 + recordSize, std::min<size_t>(size - 1 - recordSize, bus.memory.size()));
    cpu.pendingBusErrors = 0;
    for (int k = 0; k < 2000 && !cpu.halted; ++k) {
        if ((k & 127) == 64) cpu.setIRQ(bus.memory[k & 0xFFFF] & 7);
        // Steps 0, 256, 512 and so on go through run() with a 200-cycle budget, the others through
        // step(); errors still pending after the slice are taken here.
        if ((k & 255) == 0) {
            cpu.run(cpu.cycles + 200);
            if (cpu.pendingBusErrors) cpu.takeBusErrors();
        } else {
            cpu.step();
        }
    }
    return 0;
}
