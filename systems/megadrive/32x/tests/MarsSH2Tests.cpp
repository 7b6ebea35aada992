// The 32X's side of its SH-2s: the reset vectors from the boot images and DMA
// requests from the DREQ FIFO.

#include "MarsFixture.hpp"

#include <gtest/gtest.h>

using namespace marstest;

namespace {

constexpr uint32_t base = 0x06000000;

SH2& idle(Rig& rig) {
    SH2& c = rig.at(0x1000);
    std::vector<uint16_t> nops(64, 0x0009);
    nops.push_back(0xAFBE);  // BRA back to the start
    nops.push_back(0x0009);
    rig.code(0x1000, nops);
    return c;
}

void runUntil(Rig& rig, SH2& c, int64_t t) {
    while (c.totalCycles < t) rig.run(c, 1);
}

void dmaSetup(SH2& c, int ch, uint32_t sar, uint32_t dar, uint32_t tcr, uint32_t chcr) {
    uint32_t b = 0xFFFFFF80 + 0x10 * uint32_t(ch);
    c.writeHigh(0xFFFFFFB0, 1, 4);
    c.writeHigh(b, sar, 4);
    c.writeHigh(b + 4, dar, 4);
    c.writeHigh(b + 8, tcr, 4);
    c.writeHigh(b + 12, chcr, 4);
}

}  // namespace

TEST(SH2Reset, VectorsComeFromTheBootImage) {
    Rig rig;
    rig.release();
    for (int i = 0; i < 2; ++i) {
        SH2& c = rig.cpu(i);
        EXPECT_EQ(c.sr, 0xF0u);
        EXPECT_EQ(c.pc, 0x100u);
        EXPECT_EQ(c.r[15], i == 0 ? 0x06040000u : 0x0603F000u);
        EXPECT_EQ(c.vbr, 0u);
        // The stand-in image sets VBR and jumps into the cartridge.
        for (int n = 0; n < 5; ++n) rig.run(c, 1);
        EXPECT_EQ(c.vbr, i == 0 ? masterVBR : slaveVBR);
        EXPECT_EQ(c.pc, i == 0 ? masterEntry : slaveEntry);
    }
}

TEST(SH2DMA, ExternalRequestsFromTheFIFO) {
    Rig rig;
    SH2& c = idle(rig);
    // Words from the FIFO register (through its cache-through mirror) into SDRAM.
    dmaSetup(c, 0, 0x20004012, base + 0x30000, 4, 0x4401);
    runUntil(rig, c, c.totalCycles + 40);
    EXPECT_EQ(c.dma[0].count, 4) << "no request without FIFO data";
    EXPECT_EQ(c.dmaActive[0], 1);
    Mars32X& m = *rig.mars;
    m.mainWrite(0xA15106, 0x0004, 0x00FF);
    m.mainWrite(0xA15110, 0x0004, 0xFFFF);
    for (uint16_t w : {0x1111, 0x2222, 0x3333, 0x4444}) m.mainWrite(0xA15112, w, 0xFFFF);
    runUntil(rig, c, c.totalCycles + 20);
    EXPECT_EQ(c.dma[0].chcr & 2, 2u);
    EXPECT_EQ(rig.sdram32(0x30000), 0x11112222u);
    EXPECT_EQ(rig.sdram32(0x30004), 0x33334444u);
}

