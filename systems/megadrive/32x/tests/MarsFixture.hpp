#pragma once
// A 32X core on stand-in firmware of the project's own: a 68000 vector block and
// master and slave images that set the stack and VBR and jump to a fixed place in the
// cartridge. Unit tests then place hand-encoded SH-2 words in SDRAM and run one
// processor directly. (Also used by the fuzz programs and the benchmark: no test
// framework here.)

#include "systems/megadrive/32x/Mars32X.hpp"
#include "systems/megadrive/32x/Mars32XCore.hpp"
#include "systems/megadrive/MegaDriveMachineCPUs.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace marstest {

using namespace vantile;
using namespace vantile::md;

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v >> 16));
    put16(b, at + 2, uint16_t(v));
}

// Where the stand-in images send each processor, and the VBR they set.
constexpr uint32_t masterEntry = 0x02000400, slaveEntry = 0x02000600;
constexpr uint32_t masterVBR = 0x06000000, slaveVBR = 0x06000400;

inline std::vector<uint8_t> gImage() {
    std::vector<uint8_t> g(256, 0);
    put32(g, 0, 0x00FFFE00);
    put32(g, 4, 0x00000200);
    return g;
}

// Reset vectors (PC 0x100, stack), then at 0x100: MOV.L @(0x110),R1; LDC R1,VBR;
// MOV.L @(0x114),R0; JMP @R0; NOP, with the VBR and entry in the literal pool.
inline std::vector<uint8_t> shImage(size_t size, uint32_t stack, uint32_t vbr, uint32_t entry) {
    std::vector<uint8_t> b(size, 0);
    put32(b, 0, 0x100);
    put32(b, 4, stack);
    const uint16_t code[] = {0xD103, 0x412E, 0xD003, 0x402B, 0x0009};
    for (size_t i = 0; i < 5; ++i) put16(b, 0x100 + 2 * i, code[i]);
    put32(b, 0x110, vbr);
    put32(b, 0x114, entry);
    return b;
}

inline std::vector<uint8_t> masterImage() { return shImage(2048, 0x06040000, masterVBR, masterEntry); }
inline std::vector<uint8_t> slaveImage() { return shImage(1024, 0x0603F000, slaveVBR, slaveEntry); }

inline CoreContext firmwareContext(std::map<std::string, std::vector<uint8_t>> files) {
    CoreContext c;
    c.system = BuiltInSystem::sega32x;
    c.loadBIOS = [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

inline CoreContext standInFirmware() {
    return firmwareContext({{"32X_G_BIOS.BIN", gImage()}, {"32X_M_BIOS.BIN", masterImage()}, {"32X_S_BIOS.BIN", slaveImage()}});
}

// A 32X cartridge ("32X" in its header) whose 68000 program is an endless loop.
inline std::vector<uint8_t> marsCartridge(size_t size = 0x2000) {
    std::vector<uint8_t> rom(size, 0);
    put32(rom, 0, 0x00FFFE00);
    put32(rom, 4, 0x200);
    for (size_t i = 0x100; i < 0x200; ++i) rom[i] = ' ';
    const std::string name = "SEGA 32X";
    std::copy(name.begin(), name.end(), rom.begin() + 0x100);
    put16(rom, 0x200, 0x60FE);
    // Both SH-2 entries spin.
    put16(rom, masterEntry & 0xFFFF, 0xAFFE);
    put16(rom, (masterEntry & 0xFFFF) + 2, 0x0009);
    put16(rom, slaveEntry & 0xFFFF, 0xAFFE);
    put16(rom, (slaveEntry & 0xFFFF) + 2, 0x0009);
    return rom;
}

struct Rig {
    std::unique_ptr<EmulatorCore> core;
    MegaDriveCore* md = nullptr;
    Mars32X* mars = nullptr;

    explicit Rig(const std::vector<uint8_t>& rom = marsCartridge()) {
        core = make32XCore(rom, "test.32x", standInFirmware());
        md = dynamic_cast<MegaDriveCore*>(core.get());
        mars = static_cast<Mars32X*>(md->machine().mars.get());
    }
    MegaDriveMachine& machine() { return md->machine(); }
    SH2& cpu(int i = 0) { return mars->sh2[i]; }

    // Enables the adapter and releases the SH-2s (both reset from their images).
    void release() { mars->mainWrite(0xA15100, 0x0003, 0x00FF); }

    // Hand-encoded words into SDRAM at 0x06000000 + offset.
    void code(uint32_t offset, const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) {
            mars->sdram[(offset + 2 * i) & 0x3FFFF] = uint8_t(words[i] >> 8);
            mars->sdram[(offset + 2 * i + 1) & 0x3FFFF] = uint8_t(words[i]);
        }
    }
    void long32(uint32_t offset, uint32_t v) { code(offset, {uint16_t(v >> 16), uint16_t(v)}); }
    uint32_t sdram32(uint32_t offset) {
        const auto& s = mars->sdram;
        return uint32_t(s[offset]) << 24 | uint32_t(s[offset + 1]) << 16 | uint32_t(s[offset + 2]) << 8 | s[offset + 3];
    }

    // Releases the processors and points the master at `offset` in SDRAM, with a
    // stack at the top of SDRAM and VBR at its start.
    SH2& at(uint32_t offset, int which = 0) {
        release();
        SH2& c = cpu(which);
        c.pc = 0x06000000 + offset;
        c.r[15] = 0x06040000;
        c.vbr = 0x06000000;
        return c;
    }

    // Runs one slice; returns the cycles it took.
    int64_t run(SH2& c, int cycles) {
        int64_t before = c.totalCycles;
        c.run(cycles);
        c.serviceTimers();
        return c.totalCycles - before;
    }
};

// Master: a square wave through the mono PWM register, 25 ticks a half period;
// slave: restarts an auto-request DMA of 64 words as soon as each ends.
inline void startTonePrograms(Rig& rig) {
    SH2& master = rig.at(0x1000, 0);
    rig.code(0x1000, {0x6011, 0x4011, 0x8BFC, 0x2121, 0x4410, 0x8BF9, 0x6523, 0x6233, 0x6353, 0xE419, 0xAFF4,
                      0x0009});
    master.r[1] = 0x20004038;
    master.r[2] = 785;
    master.r[3] = 262;
    master.r[4] = 25;
    master.write16(0x20004032, 1047);
    master.write16(0x20004030, 0x0105);
    SH2& slave = rig.at(0x2000, 1);
    slave.r[15] = 0x0603F000;
    // CHCR = 0 (clears TE), TCR = 64 (the end left it 0), CHCR = start, wait for TE.
    rig.code(0x2000, {0x2792, 0x2AB2, 0x2782, 0x6072, 0xC802, 0x89FC, 0xAFF8, 0x0009});
    slave.r[10] = 0xFFFFFF88;
    slave.r[11] = 64;
    slave.r[7] = 0xFFFFFF8C;
    slave.r[8] = 0x5601;
    slave.r[9] = 0;
    slave.writeHigh(0xFFFFFFB0, 1, 4);
    slave.writeHigh(0xFFFFFF80, 0x06010000, 4);
    slave.writeHigh(0xFFFFFF84, 0x06020000, 4);
    slave.writeHigh(0xFFFFFF88, 64, 4);
}

}  // namespace marstest
