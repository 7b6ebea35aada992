// The S-DD1: its decompressor's streams, decompression through DMA and the bank remap.

#include <gtest/gtest.h>

#include "systems/snes/coprocessors/SDD1.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SDD1, RunCountTable) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {5, 1}, {6, 2}, {8, 7}, {9, 3}, {255, 0}};
    for (auto [x, r] : cases) EXPECT_EQ(SDD1::runCount(x), r) << x;
}

TEST(SDD1, HandTracedStreams) {
    // Mode 0xC0, context bits 0x00: header C8 then zeros; the first byte's bits alternate
    // between an LPS-first context 0 and an all-MPS context 16: 0x55.
    std::vector<uint8_t> rom(0x10000, 0);
    rom[0x100] = 0xC8;
    SDD1 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    chip.startStream(0xC00100);
    EXPECT_EQ(chip.nextByte(), 0x55);
    // All-zero input is all-MPS in every mode and decodes to zeros.
    for (uint8_t header : {0x00, 0x40, 0x80, 0xC0, 0x30}) {
        std::vector<uint8_t> zeros(0x1000, 0);
        zeros[0] = header;
        SDD1 z(nullptr, zeros.data(), static_cast<int64_t>(zeros.size()));
        z.startStream(0xC00000);
        int nonzero = 0;
        for (int i = 0; i < 64; ++i) nonzero += z.nextByte() != 0;
        EXPECT_EQ(nonzero, 0) << int(header);
    }
}

TEST(SDD1, WatchedChannelStreamsAndEnds) {
    std::vector<uint8_t> rom(0x200000, 0);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    rom[0x1000] = 0xC8;
    SDD1 chip(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    chip.writeRegister(0x4800, 0x01);
    chip.dmaRegisterWritten(0x4302, 0x00);
    chip.dmaRegisterWritten(0x4303, 0x10);
    chip.dmaRegisterWritten(0x4304, 0xC0);
    chip.dmaRegisterWritten(0x4305, 0x03);
    chip.dmaRegisterWritten(0x4306, 0x00);
    EXPECT_EQ(chip.readHigh(0xC01000), rom[0x1000]);  // $4801 clear: plain ROM
    chip.writeRegister(0x4801, 0x01);
    SDD1 reference(nullptr, rom.data(), static_cast<int64_t>(rom.size()));
    reference.startStream(0xC01000);
    const uint8_t first = reference.nextByte();
    EXPECT_EQ(chip.readHigh(0xC01000), first);
    EXPECT_EQ(chip.readHigh(0xC01001), rom[0x1001]);  // another address: ROM, stream stays open
    EXPECT_TRUE(chip.dmaReady);
    EXPECT_EQ(chip.readHigh(0xC01000), reference.nextByte());
    EXPECT_EQ(chip.readHigh(0xC01000), reference.nextByte());
    EXPECT_FALSE(chip.dmaReady);
    EXPECT_EQ(chip.readRegister(0x4801), 0);
    // Bank registers: 0x8F reads back and maps $C0 to megabyte 15, folded into 2 MiB.
    chip.writeRegister(0x4804, 0xFF);
    EXPECT_EQ(chip.readRegister(0x4804), 0x8F);
    EXPECT_EQ(chip.readHigh(0xC01234), rom[0x101234]);
    EXPECT_EQ(chip.readRegister(0x4809), rom[0x4809]);
}

// ROM code: a fixed-address DMA of 256 bytes from $C0:1000 through the decompressor
// into WRAM $2000, again and again.
const std::vector<uint8_t> sdd1Program = {
    0xA9, 0x01, 0x8D, 0x00, 0x48, 0x8D, 0x01, 0x48,  // $4800 = $4801 = 1
    0xA9, 0x08, 0x8D, 0x00, 0x43,                    // fixed A-bus address, mode 0
    0xA9, 0x80, 0x8D, 0x01, 0x43,                    // to $2180
    0xA9, 0x00, 0x8D, 0x02, 0x43, 0xA9, 0x10, 0x8D, 0x03, 0x43, 0xA9, 0xC0, 0x8D, 0x04, 0x43,
    0xA9, 0x00, 0x8D, 0x05, 0x43, 0xA9, 0x01, 0x8D, 0x06, 0x43,  // 256 bytes
    0xA9, 0x00, 0x8D, 0x81, 0x21, 0xA9, 0x20, 0x8D, 0x82, 0x21, 0xA9, 0x00, 0x8D, 0x83, 0x21,
    0xA9, 0x01, 0x8D, 0x0B, 0x42,  // start
    0xE6, 0x10,                    // INC $10
    0x80, 0xBD,                    // BRA $8000
};

TEST(SDD1, CartridgeDecompressesThroughDMA) {
    auto image = chipCartridge(0x45, 1, sdd1Program, 0x8000, 0x22);
    for (size_t i = 0x1000; i < 0x1400; ++i) image[i] = static_cast<uint8_t>((i * 0x9E3779B1u) >> 13);
    image[0x1000] = 0x15;  // mode 0x00, context bits 0x10
    SNESCore core(image, "sdd1");
    ASSERT_TRUE(core.console().sdd1);
    core.runFrame();
    core.runFrame();
    SDD1 reference(nullptr, core.cartridge().rom.data(), core.cartridge().romSize);
    reference.startStream(0xC01000);
    const auto& w = core.console().wram;
    int same = 0;
    for (int i = 0; i < 256; ++i) same += w[0x2000 + i] == reference.nextByte();
    EXPECT_EQ(same, 256);
    // System banks: RAM at $00:6000 (2 KiB, mirrored), ROM at $00:8000, chip at $C0+.
    auto& m = core.console();
    m.cpuWrite(0x006000, 0x5A, 0);
    EXPECT_EQ(m.peek(0x006800), 0x5A);
    EXPECT_EQ(m.peek(0x700800), 0x5A);
    EXPECT_EQ(m.readPages[0xC00], nullptr);
    expectStateReplays(core, 3, 300, memoryHash);
}

TEST(SDD1, SystemBankRemapFollowsBit7) {
    std::vector<uint8_t> code = {0x80, 0xFE};
    auto image = chipCartridge(0x43, 0, code, 0x200000, 0x22);
    for (size_t i = 0; i < image.size(); i += 0x8000) image[i + 0x100] = static_cast<uint8_t>(i >> 15);
    SNESCore core(image, "sdd1");
    auto& m = core.console();
    EXPECT_EQ(m.peek(0x208100), 0x20);
    m.cpuWrite(0x004805, 0x80, 0);
    EXPECT_EQ(m.peek(0x208100), 0x00);
    EXPECT_EQ(m.peek(0xA08100), 0x20);
    m.cpuWrite(0x004807, 0x80, 0);
    EXPECT_EQ(m.peek(0xA08100), 0x00);
}

}  // namespace
