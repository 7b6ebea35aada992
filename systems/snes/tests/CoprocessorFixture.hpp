#pragma once
// Small coprocessor cartridges for the tests: a LoROM image whose header names the chip
// and whose reset code is given as bytes at $8000.

#include <cstdint>
#include <functional>
#include <vector>

#include "emukit/Checksums.hpp"
#include "systems/snes/SNESCore.hpp"
#include "systems/snes/coprocessors/HostTime.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

namespace vantile::snes::testing {

inline std::vector<uint8_t> chipCartridge(uint8_t chipset, uint8_t ramCode, const std::vector<uint8_t>& code,
                                          size_t size = 0x8000, uint8_t mapByte = 0x20, uint8_t subtype = 0) {
    HeaderFields s;
    s.chipset = chipset;
    s.ramCode = ramCode;
    s.mapByte = mapByte;
    s.subtype = subtype;
    auto image = loROM(s, size);
    for (size_t i = 0; i < code.size(); ++i) image[i] = code[i];
    return image;
}

// Saves mid-run, runs on and hashes; reloads and checks the same frames follow.
inline void expectStateReplays(SNESCore& core, int warmup, int frames,
                               const std::function<uint32_t(SNESCore&)>& hash) {
    for (int i = 0; i < warmup; ++i) core.runFrame();
    auto a = core.saveState();
    ASSERT_TRUE(a.has_value());
    for (int i = 0; i < frames; ++i) core.runFrame();
    const uint32_t h = hash(core);
    ASSERT_TRUE(core.loadState(*a));
    for (int i = 0; i < frames; ++i) core.runFrame();
    EXPECT_EQ(hash(core), h);
}

inline uint32_t memoryHash(SNESCore& core) {
    auto& m = core.console();
    uint32_t crc = Checksums::crc32(m.wram);
    std::vector<uint8_t> ram(core.cartridge().sram.begin(), core.cartridge().sram.end());
    return crc ^ (Checksums::crc32(ram) * 31);
}

// Pins the host clock for one test.
struct FixedHostClock {
    explicit FixedHostClock(int64_t t) : saved(hostTimeSource()) { set(t); }
    ~FixedHostClock() { hostTimeSource() = saved; }
    void set(int64_t t) {
        hostTimeSource() = [t] { return t; };
    }
    std::function<int64_t()> saved;
};

}  // namespace vantile::snes::testing
