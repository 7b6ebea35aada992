// The 21-byte register record: round trips, a short record changing nothing, and a
// record taken mid-program resuming exactly like the uninterrupted run.

#include "cpu/w65c816/tests/CPU65816TestBus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace vantile;
using namespace vantile::w65c816;
using namespace vantile::w65c816::testing;

// Exercises saveState and loadState of the 65816 core, mostly by comparing serialized bytes.
// record() turns a CPU into its byte vector, so two CPUs count as equal when their records match.
// The first three tests use hand-set registers or hand-written bytes. The last runs two machines
// on separate SoakBus instances and copies memory and the poll count beside the CPU record,
// because that bus derives what it feeds back from those two.
std::vector<uint8_t> record(const CPU65816& cpu) {
    StateWriter w;
    cpu.saveState(w);
    return w.data;
}

TEST(CPU65816State, RoundTripInBothModes) {
    RecordingBus bus;
    for (bool emulation : {true, false}) {
        CPU65816 cpu(bus);
        // The mode goes in before P because emulation forces M and X on. 0xC7 has both bits clear,
        // so only the native pass really runs with 16-bit registers.
        cpu.e = emulation;
        cpu.setP(0xC7);
        cpu.a = 0xBEEF;
        cpu.x = 0x12;
        cpu.y = 0x34;
        // Emulation pins the stack to page 1, so 0x01A0 survives a load there, while 0x1FA0 could
        // only round-trip in native mode.
        cpu.s = emulation ? 0x01A0 : 0x1FA0;
        cpu.d = 0x2100;
        cpu.pc = 0x8123;
        cpu.pbr = 0x7E;
        cpu.dbr = 0x80;
        cpu.waiting = cpu.irqPending = true;
        std::vector<uint8_t> bytes = record(cpu);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(CPU65816::stateSize));
        CPU65816 copy(bus);
        StateReader reader(bytes);
        copy.loadState(reader);
        ASSERT_TRUE(reader.ok());
        // Comparing whole records also covers fields without a check of their own, such as dbr and
        // irqPending.
        EXPECT_EQ(record(copy), bytes);
        EXPECT_EQ(copy.s, cpu.s);
        EXPECT_EQ(copy.p(), cpu.p());
    }
}

TEST(CPU65816State, ShortRecordChangesNothing) {
    RecordingBus bus;
    CPU65816 source(bus);
    source.e = false;
    source.setP(0x00);
    source.a = 0x1111;
    source.x = 0x2222;
    source.pc = 0x3333;
    source.stopped = true;
    std::vector<uint8_t> bytes = record(source);
    bytes.pop_back();  // 20 bytes

    CPU65816 cpu(bus);
    cpu.power();
    std::vector<uint8_t> before = record(cpu);
    StateReader reader(bytes);
    cpu.loadState(reader);
    EXPECT_TRUE(reader.failed());
    // None of the 20 bytes that were present may reach a register, so loadState can commit nothing
    // until the whole record has been read.
    EXPECT_EQ(record(cpu), before);
    EXPECT_TRUE(cpu.resetPending);
}

TEST(CPU65816State, StatusIsStoredAfterTheModeAndBooleansAreAnyNonZero) {
    // e = 7 (true), p = 0x00, s = 0x1234, x = 0xABCD.
    std::vector<uint8_t> bytes = {0, 0, 0xCD, 0xAB, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 7, 0x00, 2, 0, 0, 0, 9};
    RecordingBus bus;
    CPU65816 cpu(bus);
    StateReader reader(bytes);
    cpu.loadState(reader);
    ASSERT_TRUE(reader.ok());
    // Mode byte 7 counts as true, so M and X come up set despite the stored P of 0x00. That in
    // turn pins the stack to page 1 (0x1234 becomes 0x0134) and cuts X to 8 bits (0xABCD becomes
    // 0x00CD).
    EXPECT_TRUE(cpu.e);
    EXPECT_TRUE(cpu.flagM && cpu.flagX);
    EXPECT_EQ(cpu.s, 0x0134);
    EXPECT_EQ(cpu.x, 0x00CD);
    EXPECT_TRUE(cpu.waiting);
    EXPECT_TRUE(cpu.resetPending);
}

// A machine of random code (STP replaced so it keeps running) whose interrupt lines
// follow the poll count; its whole state is memory, the count and a hash of calls.
class SoakBus final : public CPU65816Bus {
public:
    std::vector<uint8_t> memory;
    CPU65816* cpu = nullptr;
    uint64_t polls = 0;
    uint64_t hash = 1469598103934665603ull;

    // Multiplying after each XOR makes the result depend on the order of the calls, not just on
    // which calls were made.
    void mix(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
    uint8_t cpuRead(uint32_t address, uint8_t signal) override {
        mix(1ull << 40 | static_cast<uint64_t>(signal) << 32 | address);
        return memory[address];
    }
    void cpuWrite(uint32_t address, uint8_t value, uint8_t signal) override {
        mix(2ull << 40 | static_cast<uint64_t>(signal) << 32 | static_cast<uint64_t>(value) << 24 | address);
        memory[address] = value;
    }
    void cpuIdle(uint32_t address) override { mix(3ull << 40 | address); }
    void cpuIdleWrite(uint32_t address, uint8_t value) override { mix(4ull << 40 | value << 24 | address); }
    void cpuIdleLocked(uint32_t address) override { mix(5ull << 40 | address); }
    void cpuLastCycle() override {
        mix(6ull << 40);
        ++polls;
        if (polls % 997 == 0) {
            cpu->nmiPending = true;
            cpu->waiting = false;
        }
        // True for polls 301 to 601, then 1204 to 1504, and so on: 301 polls out of every 903. A
        // waiting CPU is woken even with flagI set, but the interrupt is only requested when flagI
        // is clear.
        if ((polls / 301) % 3 == 1) {  // request line held low for a while
            cpu->waiting = false;
            if (!cpu->flagI) cpu->irqPending = true;
        }
    }
};

TEST(CPU65816State, RecordTakenMidProgramResumesIdentically) {
    std::vector<uint8_t> image(1 << 24);
    uint32_t seed = 0xC0FFEE;
    for (uint8_t& b : image) {
        seed = seed * 1664525 + 1013904223;
        // The top byte is used because the low bits of a power-of-two congruential generator
        // repeat after short periods.
        b = static_cast<uint8_t>(seed >> 24);
        if (b == 0xDB) b = 0xEA;
    }
    for (bool emulation : {true, false}) {
        SCOPED_TRACE(emulation ? "emulation" : "native");
        SoakBus busA;
        busA.memory = image;
        CPU65816 a(busA);
        // Needed before the first step, since cpuLastCycle() reaches the CPU through this pointer.
        busA.cpu = &a;
        a.power();
        int warm = 0;
        // Runs at least 2000 steps, then on until the CPU happens to be in the wanted mode.
        while (warm < 2000 || a.e != emulation) {
            a.step();
            ASSERT_LT(++warm, 2'000'000) << "never reached the mode";
        }
        std::vector<uint8_t> saved = record(a);
        SoakBus busB;
        busB.memory = busA.memory;
        // Interrupt timing follows this count; starting from 0 would give the second machine its
        // interrupts at other instructions.
        busB.polls = busA.polls;
        CPU65816 b(busB);
        busB.cpu = &b;
        StateReader reader(saved);
        b.loadState(reader);
        ASSERT_TRUE(reader.ok());

        // Only the first bus has hashed the warm-up, so both restart from one value.
        busA.hash = busB.hash = 0;
        for (int k = 0; k < 100'000; ++k) a.step();
        for (int k = 0; k < 100'000; ++k) b.step();
        EXPECT_EQ(busA.hash, busB.hash);
        EXPECT_EQ(record(a), record(b));
        EXPECT_TRUE(busA.memory == busB.memory);
        EXPECT_EQ(busA.polls, busB.polls);
    }
}

}  // namespace
