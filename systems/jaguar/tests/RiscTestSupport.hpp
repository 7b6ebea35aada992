#pragma once
// A stand-in for the console's memory map and a bench that assembles a program into
// a RISC core's local RAM, for the GPU and DSP tests; and a bench on the console's own
// memory map for whole programs.
#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/RiscBus.hpp"
#include "systems/jaguar/RiscCore.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vantile::jaguar::testing {

// DRAM as a byte block; everything else is a map of longs, with each call logged.
// Writing 0 to the control register at `stopAddress` stops the core, as the host does.
class FakeBus final : public RiscBus {
public:
    explicit FakeBus(uint32_t dramSize = 0x10000) : dram(dramSize, 0) {
        dramPtr = dram.data();
        dramCount = dramSize;
        dramWindow = dramSize < 0x200000 ? dramSize : 0x200000;
    }
    bool tryRead32(uint32_t a, uint32_t& v) override {
        log.push_back("rl " + hex(a));
        if (a < dramCount && a + 3 < dramCount) { v = be32(a); return true; }
        if (failAt == a) return false;
        v = other[a];
        return true;
    }
    bool tryRead16(uint32_t a, uint16_t& v) override {
        log.push_back("rw " + hex(a));
        if (a + 1 < dramCount) { v = uint16_t(dram[a] << 8 | dram[a + 1]); return true; }
        v = uint16_t(other[a & ~3u] >> ((a & 2) ? 0 : 16));
        return true;
    }
    bool tryRead8(uint32_t a, uint8_t& v) override {
        log.push_back("rb " + hex(a));
        if (a < dramCount) { v = dram[a]; return true; }
        v = uint8_t(other[a & ~3u] >> (8 * (3 - (a & 3))));
        return true;
    }
    bool tryWrite32(uint32_t a, uint32_t v) override {
        log.push_back("wl " + hex(a) + "=" + hex(v));
        if (a + 3 < dramCount) {
            for (int i = 0; i < 4; ++i) dram[a + i] = uint8_t(v >> (24 - 8 * i));
        } else {
            other[a] = v;
        }
        if (core && a == stopAddress && !(v & 1)) core->ctrl = 0;
        return true;
    }
    bool tryWrite16(uint32_t a, uint16_t v) override {
        log.push_back("ww " + hex(a) + "=" + hex(v));
        if (a + 1 < dramCount) { dram[a] = uint8_t(v >> 8); dram[a + 1] = uint8_t(v); }
        return true;
    }
    bool tryWrite8(uint32_t a, uint8_t v) override {
        log.push_back("wb " + hex(a) + "=" + hex(v));
        if (a < dramCount) dram[a] = v;
        return true;
    }
    uint32_t be32(uint32_t a) const {
        return uint32_t(dram[a]) << 24 | uint32_t(dram[a + 1]) << 16 | uint32_t(dram[a + 2]) << 8 | dram[a + 3];
    }
    void put32(uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) dram[a + i] = uint8_t(v >> (24 - 8 * i));
    }
    static std::string hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }

    std::vector<uint8_t> dram;
    std::map<uint32_t, uint32_t> other;
    std::vector<std::string> log;
    RiscCore* core = nullptr;
    uint32_t stopAddress = 0xF02114;
    uint32_t failAt = 0xFFFFFFFF;
};

// One core with its local RAM wired as its host wires it: GPU 4 KiB at 0xF03000 with
// its flags register at 0xF02100; DSP 8 KiB at 0xF1B000 with flags at 0xF1A100.
struct RiscBench {
    explicit RiscBench(bool dsp = false) : ram(dsp ? 0x2000 : 0x1000, 0) {
        base = dsp ? 0xF1B000 : 0xF03000;
        core.isDSP = dsp;
        core.setLocalRam(base, base + uint32_t(ram.size()), ram.data());
        core.flagsRegisterAddress = dsp ? 0xF1A100 : 0xF02100;
        core.bus = &bus;
        bus.core = &core;
        bus.stopAddress = dsp ? 0xF1A114 : 0xF02114;
    }
    // Assembles `source` at the start of local RAM (or its own .org) and points pc at it.
    void load(const std::string& source) {
        const std::string prefix = std::string(core.isDSP ? ".dsp\n" : ".gpu\n") + ".org " + std::to_string(base) + "\n";
        auto r = assembleJRisc(prefix + source);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_LE(r.bytes.size(), ram.size());
        std::copy(r.bytes.begin(), r.bytes.end(), ram.begin());
        core.pc = base;
        core.ctrl = 1;
    }
    void loadBuilt(const std::string& name);
    uint32_t local32(uint32_t offset) const {
        return uint32_t(ram[offset]) << 24 | uint32_t(ram[offset + 1]) << 16 | uint32_t(ram[offset + 2]) << 8 | ram[offset + 3];
    }
    uint32_t base;
    std::vector<uint8_t> ram;
    FakeBus bus;
    RiscCore core;
};

// Copies a program jrisc-as built from tests/programs/<name>.s at build time into
// local RAM (its image starts at the base) and points pc at it.
inline void loadBuiltProgram(const std::string& name, std::vector<uint8_t>& ram, RiscCore& core, uint32_t base) {
    std::ifstream in(std::string(JAGUAR_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(in) << name << ".bin was not built";
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    ASSERT_LE(image.size(), ram.size());
    std::copy(image.begin(), image.end(), ram.begin());
    core.pc = base;
    core.ctrl = 1;
}

inline void RiscBench::loadBuilt(const std::string& name) { loadBuiltProgram(name, ram, core, base); }

// Tom's or Jerry's registers as plain bytes. A write that clears bit 0 of the low byte
// of the control register (the GPU's at Tom 0x2114, the DSP's at Jerry 0xA114) stops
// the core, as the chip does.
struct RegisterFile final : ChipPort {
    uint8_t readByte(uint32_t offset) override { return bytes[offset & 0xFFFF]; }
    void writeByte(uint32_t offset, uint8_t v) override {
        bytes[offset & 0xFFFF] = v;
        if (core && offset == controlLowByte && !(v & 1)) core->ctrl = 0;
    }
    std::array<uint8_t, 0x10000> bytes{};
    RiscCore* core = nullptr;
    uint32_t controlLowByte = 0xFFFFFFFF;
};

// One core on the console's memory map (2 MiB of DRAM, Tom and Jerry as register files),
// its local RAM wired as its host wires it.
struct ConsoleBench {
    explicit ConsoleBench(bool dsp = false) : ram(dsp ? 0x2000 : 0x1000, 0) {
        base = dsp ? 0xF1B000 : 0xF03000;
        core.isDSP = dsp;
        core.setLocalRam(base, base + uint32_t(ram.size()), ram.data());
        core.flagsRegisterAddress = dsp ? 0xF1A100 : 0xF02100;
        core.bus = &bus;
        bus.tom = &tom;
        bus.jerry = &jerry;
        RegisterFile& host = dsp ? jerry : tom;
        host.core = &core;
        host.controlLowByte = dsp ? 0xA117 : 0x2117;
    }
    void loadBuilt(const std::string& name) { loadBuiltProgram(name, ram, core, base); }
    uint32_t base;
    std::vector<uint8_t> ram;
    RegisterFile tom, jerry;
    JaguarBus bus;
    RiscCore core;
};

}  // namespace vantile::jaguar::testing
