// The self-checking program (assembled at build time): decimal arithmetic, mode
// switches, the emulation stack, overlapping block moves, BRK and COP in both modes.
// Run through the virtual bus and through a final bus, which must make the same calls.

#include "cpu/w65c816/CPU65816Execute.hpp"
#include "cpu/w65c816/tests/CPU65816TestBus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;

std::vector<uint8_t> program() {
    std::ifstream file(VANTILE_W65C816_SELFCHECK, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A bus without virtual calls, for the specialised copy of the interpreter.
struct DirectBus {
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 24, 0);
    std::vector<BusCall> calls;
    uint8_t cpuRead(uint32_t address, uint8_t signal) {
        calls.push_back({Call::read, address, memory[address], signal});
        return memory[address];
    }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t signal) {
        memory[address] = value;
        calls.push_back({Call::write, address, value, signal});
    }
    void cpuIdle(uint32_t address) { calls.push_back({Call::idle, address}); }
    void cpuIdleWrite(uint32_t address, uint8_t value) { calls.push_back({Call::idleWrite, address, value}); }
    void cpuIdleLocked(uint32_t address) { calls.push_back({Call::idleLocked, address}); }
    void cpuLastCycle() { calls.push_back({Call::poll}); }
};

template <class CPU, class Bus>
void runToStop(CPU& cpu, Bus& bus, const std::vector<uint8_t>& image) {
    std::copy(image.begin(), image.end(), bus.memory.begin() + 0x8000);
    cpu.power();
    for (int k = 0; k < 200'000 && !cpu.stopped; ++k) cpu.step();
}

TEST(CPU65816Program, SelfCheckPassesThroughBothBusKinds) {
    std::vector<uint8_t> image = program();
    ASSERT_EQ(image.size(), 0x8000u);

    RecordingBus bus;
    CPU65816 cpu(bus);
    runToStop(cpu, bus, image);
    EXPECT_TRUE(cpu.stopped);
    EXPECT_EQ(bus.memory[0x0FF0], 0x01) << "failed check " << int(bus.memory[0x0FF0]);

    DirectBus direct;
    BasicCPU65816<DirectBus> fast(direct);
    runToStop(fast, direct, image);
    EXPECT_EQ(direct.memory[0x0FF0], 0x01);
    EXPECT_TRUE(direct.calls == bus.calls);
    EXPECT_GT(bus.calls.size(), 1000u);
}

}  // namespace
