#pragma once
// A 1 MiB test machine for the 68000 tests: flat RAM (mirrored across the 24-bit
// space), a timer that raises an interrupt level after a number of cycles, a result
// word, a bus-error region, optional wait states and an access log.

#include "cpu/m68000/M68000.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantile::m68000::testing {

class TestBus final : public M68000Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 20);
    M68000* cpu = nullptr;
    uint16_t result = 0;
    int64_t timerDue = -1;
    int timerLevel = 0;
    int waitStates = 0;        // added on every data access
    int programWaits = 0;      // answered to every programWaitStates call
    bool logging = false;
    std::string log;           // "R1000 W0FFE ..."
    std::vector<uint32_t> waitNotes;
    int acknowledged = 0;
    bool abortOnRead = false;  // abortSlice() during the next read
    bool endOnRead = false;    // endSlice() during the next read
    int resets = 0;
    int64_t waitAdded = 0;     // wait states the bus has added
    int firstVector = -1;      // first exception vector read since the last clear

    static bool device(uint32_t a) { return (a & 0xFFFFFF) >= 0xE00000; }
    static bool busError(uint32_t a) { return (a & 0xFFFFFF) >= 0xF00000; }
    int64_t now() const { return cpu->model() == M68000Model::scc68070 ? cpu->now() : cpu->cycles; }

    void note(char kind, uint32_t a) {
        if (!logging) return;
        char text[16];
        std::snprintf(text, sizeof text, "%c%04X ", kind, a);
        log += text;
    }
    void access(uint32_t a) {
        if (waitStates) {
            cpu->addWaitStates(waitStates);
            waitAdded += waitStates;
        }
        if (busError(a)) cpu->busErrorPending = true;
        if (abortOnRead) {
            abortOnRead = false;
            cpu->abortSlice();
        }
        if (endOnRead) {
            endOnRead = false;
            cpu->endSlice();
        }
    }
    uint8_t read8(uint32_t a) override {
        note('b', a);
        access(a);
        return memory[a & 0xFFFFF];
    }
    uint16_t read16(uint32_t a) override {
        note('R', a);
        if (firstVector < 0 && (a & 0xFFFFFF) < 0x400) firstVector = static_cast<int>((a & 0x3FF) / 4);
        access(a);
        if (device(a) && !busError(a)) return 0;
        a &= 0xFFFFE;
        return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]);
    }
    void write8(uint32_t a, uint8_t v) override {
        note('B', a);
        access(a);
        memory[a & 0xFFFFF] = v;
    }
    void write16(uint32_t a, uint16_t v) override {
        note('W', a);
        access(a);
        if (device(a) && !busError(a)) {
            switch (a & 0xFFFFFF) {
            case 0xE00000: timerDue = now() + v; break;
            case 0xE00002: timerLevel = v; break;
            case 0xE00004: result = v; break;
            default: break;
            }
            return;
        }
        a &= 0xFFFFE;
        memory[a] = static_cast<uint8_t>(v >> 8);
        memory[a + 1] = static_cast<uint8_t>(v);
    }
    uint8_t tas(uint32_t a) override {
        note('T', a);
        uint8_t v = memory[a & 0xFFFFF];
        memory[a & 0xFFFFF] = v | 0x80;
        return v;
    }
    int interruptAcknowledge(int level) override {
        note('I', static_cast<uint32_t>(level));
        ++acknowledged;
        cpu->setIRQ(0);
        return 24 + level;
    }
    void resetInstruction() override { ++resets; }
    uint16_t readProgram16(uint32_t a) override {
        note('P', a);
        a &= 0xFFFFE;
        return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]);
    }
    void programWaitStates(uint32_t a) override {
        waitNotes.push_back(a);
        if (programWaits) {
            cpu->addWaitStates(programWaits);
            waitAdded += programWaits;
        }
    }

    // Raises the timer's level once it is due (called between slices).
    void tick() {
        if (timerDue >= 0 && cpu->cycles >= timerDue) {
            timerDue = -1;
            cpu->setIRQ(timerLevel);
        }
    }

    void put16(uint32_t a, uint16_t v) {
        memory[a] = static_cast<uint8_t>(v >> 8);
        memory[a + 1] = static_cast<uint8_t>(v);
    }
    void put32(uint32_t a, uint32_t v) {
        put16(a, static_cast<uint16_t>(v >> 16));
        put16(a + 2, static_cast<uint16_t>(v));
    }
    uint16_t get16(uint32_t a) const { return static_cast<uint16_t>(memory[a] << 8 | memory[a + 1]); }
    uint32_t get32(uint32_t a) const { return uint32_t{get16(a)} << 16 | get16(a + 2); }
    // Words at `at`, with the reset vectors pointing SSP to `stack` and PC to `at`.
    void program(uint32_t at, std::initializer_list<uint16_t> words, uint32_t stack = 0x10000) {
        put32(0, stack);
        put32(4, at);
        for (uint16_t w : words) {
            put16(at, w);
            at += 2;
        }
    }
    bool loadFile(const char* path) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return false;
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        std::copy(bytes.begin(), bytes.end(), memory.begin());
        return !bytes.empty();
    }
};

}  // namespace vantile::m68000::testing
