#pragma once
// A stand-in for the board: 16 MiB behind a page table, RAM by default, with pages
// that can be made read-only or slow. The special-function page (0x000xxx) is slow;
// its first 128 bytes are the processor's registers. Slow accesses are logged with
// the processor's cycle counter at the moment of the access.

#include "systems/namco22/m37710/M37710.hpp"

#include <cstdint>
#include <vector>

namespace vantile::namco22::testing {

class TestBus : public ns22_mcu_bus {
public:
    struct Access {
        uint32_t addr;
        int64_t when;
        bool write;
        uint16_t value;
        bool operator==(const Access&) const = default;
    };

    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
    M37710CPU* cpu = nullptr;
    std::vector<Access> log;
    bool logging = true;

    TestBus() {
        for (uint32_t p = 0; p < 4096; ++p) mapRAM(p);
        mapSlow(0);
    }
    void mapRAM(uint32_t page) { read_page[page] = write_page[page] = &mem[page << 12]; }
    void mapROM(uint32_t page) {
        read_page[page] = &mem[page << 12];
        write_page[page] = nullptr;
    }
    void mapSlow(uint32_t page) { read_page[page] = write_page[page] = nullptr; }
    void allSlow() {
        for (uint32_t p = 0; p < 4096; ++p) mapSlow(p);
    }

    uint8_t slow_r(uint32_t a) override {
        const uint8_t v = (a < 0x80 && cpu) ? cpu->internal_r(a) : mem[a & 0xFFFFFF];
        note(a, false, v);
        return v;
    }
    void slow_w(uint32_t a, uint8_t v) override {
        note(a, true, v);
        if (a < 0x80 && cpu)
            cpu->internal_w(a, v);
        else
            mem[a & 0xFFFFFF] = v;
    }
    uint16_t slow_r16(uint32_t a) override {
        const uint32_t lo = byteRead(a);
        return static_cast<uint16_t>(lo | (byteRead((a + 1) & 0xFFFFFF) << 8));
    }
    void slow_w16(uint32_t a, uint16_t v) override {
        byteWrite(a, static_cast<uint8_t>(v));
        byteWrite((a + 1) & 0xFFFFFF, static_cast<uint8_t>(v >> 8));
    }

    void load(uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[at++ & 0xFFFFFF] = b;
    }
    void word(uint32_t at, uint16_t v) {
        mem[at] = static_cast<uint8_t>(v);
        mem[(at + 1) & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
    }

private:
    void note(uint32_t a, bool w, uint16_t v) {
        if (logging) log.push_back({a, cpu ? cpu->now() : 0, w, v});
    }
    uint8_t byteRead(uint32_t a) {
        const uint8_t* p = read_page[a >> 12];
        return p ? p[a & 0xFFF] : slow_r(a);
    }
    void byteWrite(uint32_t a, uint8_t v) {
        uint8_t* p = write_page[a >> 12];
        if (p)
            p[a & 0xFFF] = v;
        else if (!read_page[a >> 12])
            slow_w(a, v);
    }
};

}  // namespace vantile::namco22::testing
