// The Super FX: plotting through the pixel cache, stalls on a refused bus, instruction
// cases, its RAM and state, and the screen heights and object layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "systems/snes/coprocessors/SuperFX.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// GSU code at $00:8100: for y in 0-15 and x in 0-15, COLOR = x, PLOT; then RPIX to
// flush the pixel caches, and STOP.
const std::vector<uint8_t> gsuPlotProgram = {
    0xA2, 0x00,              // 8100 IBT R2,#0
    0xA1, 0x00,              // 8102 IBT R1,#0      (rows)
    0xAC, 0x10,              // 8104 IBT R12,#16
    0xFD, 0x09, 0x81,        // 8106 IWT R13,#8109
    0xB1, 0x4E,              // 8109 FROM R1; COLOR
    0x4C,                    // 810B PLOT
    0x3C,                    // 810C LOOP
    0x01,                    // 810D NOP (delay slot)
    0xD2,                    // 810E INC R2
    0xA0, 0x10,              // 810F IBT R0,#16
    0x62,                    // 8111 SUB R2
    0x08, 0xEE,              // 8112 BNE 8102
    0x01,                    // 8114 NOP (delay slot)
    0x3D, 0x4C,              // 8115 RPIX: writes both pixel caches out
    0x00, 0x01,              // 8117 STOP
};

std::vector<uint8_t> superFXCartridge(uint8_t ramCode) {
    HeaderFields s;
    s.mapByte = 0x20;
    s.chipset = 0x15;
    s.ramCode = ramCode;
    std::vector<uint8_t> image(0x20000, 0);
    writeHeader(image, 0x7FC0, s);
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};  // JML $7E:0100
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    std::copy(gsuPlotProgram.begin(), gsuPlotProgram.end(), image.begin() + 0x100);
    return image;
}

struct SuperFXRig {
    explicit SuperFXRig(uint8_t ramCode = 5) : core(superFXCartridge(ramCode), "gsu"), m(core.console()) {
        m.wram[0x100] = 0x80;  // the S-CPU idles in WRAM while the GSU holds the ROM
        m.wram[0x101] = 0xFE;
        core.runFrame();
    }
    void start(uint8_t scmr) {
        m.cpuWrite(0x003038, 0x00, 0);  // SCBR
        m.cpuWrite(0x003034, 0x00, 0);  // PBR
        m.cpuWrite(0x00303A, scmr, 0);
        m.cpuWrite(0x00301E, 0x00, 0);
        m.cpuWrite(0x00301F, 0x81, 0);  // R15 = $8100, go
    }
    // Decodes a pixel of the 128-row layout.
    int pixel(int x, int y, int bits) const {
        const auto& ram = core.cartridge().sram;
        const int base = ((x >> 3) * 16 + (y >> 3)) * bits * 8 + (y & 7) * 2;
        int c = 0;
        for (int n = 0; n < bits; ++n) c |= ((ram[base + (n & 1) + (n >> 1) * 16] >> (7 - (x & 7))) & 1) << n;
        return c;
    }
    SNESCore core;
    SNESMachine& m;
};

TEST(SuperFX, PlotsThroughThePixelCacheInEveryMode) {
    struct Mode {
        uint8_t scmr;
        int bits;
    } modes[] = {{0x18, 2}, {0x19, 4}, {0x1B, 8}};
    for (const auto& mode : modes) {
        SuperFXRig rig;
        rig.start(mode.scmr);
        EXPECT_TRUE(rig.m.gsu->ownsROM());
        EXPECT_EQ(rig.m.peek(0x00FFEA), 0x08);  // the vector page while the GSU owns the ROM
        EXPECT_EQ(rig.m.peek(0x00FFEB), 0x01);
        for (int i = 0; i < 3; ++i) rig.core.runFrame();
        EXPECT_FALSE(rig.m.gsu->sfr & SuperFX::bitG) << int(mode.scmr);
        EXPECT_TRUE(rig.m.gsu->irqLine);
        const int mask = (1 << mode.bits) - 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Colour 0 is transparent: those pixels keep the RAM's 0xFF bits.
                const int expect = x == 0 ? mask : (x & mask);
                ASSERT_EQ(rig.pixel(x, y, mode.bits), expect) << int(mode.scmr) << " " << x << "," << y;
            }
        EXPECT_EQ(rig.m.cpuRead(0x003031, 0) & 0x80, 0x80);  // IRQ bit, then acknowledged
        EXPECT_FALSE(rig.m.gsu->irqLine);
    }
}

TEST(SuperFX, StallsOnARefusedBusAndResumes) {
    SuperFXRig reference;
    reference.start(0x19);
    for (int i = 0; i < 3; ++i) reference.core.runFrame();
    SuperFXRig rig;
    rig.start(0x11);  // ROM granted, RAM kept by the S-CPU
    rig.core.runFrame();
    EXPECT_TRUE(rig.m.gsu->stalled);
    EXPECT_FALSE(rig.m.gsu->stalledOnROM);
    EXPECT_TRUE(rig.m.gsu->sfr & SuperFX::bitG);
    auto stalledState = *rig.core.saveState();
    rig.m.cpuWrite(0x00303A, 0x19, 0);  // grant the RAM
    for (int i = 0; i < 3; ++i) rig.core.runFrame();
    EXPECT_FALSE(rig.m.gsu->sfr & SuperFX::bitG);
    EXPECT_EQ(rig.core.cartridge().sram, reference.core.cartridge().sram);
    // Replay from the stalled state.
    auto run = [&] {
        rig.m.cpuWrite(0x00303A, 0x19, 0);
        for (int i = 0; i < 300; ++i) rig.core.runFrame();
        return memoryHash(rig.core);
    };
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_TRUE(rig.m.gsu->stalled);
    const uint32_t h = run();
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_EQ(run(), h);
    // A saved GSU time far from the machine clock is refused, the game left as it was.
    ASSERT_TRUE(rig.core.loadState(stalledState));
    rig.m.gsu->time += int64_t{1} << 50;
    auto bad = *rig.core.saveState();
    ASSERT_TRUE(rig.core.loadState(stalledState));
    EXPECT_FALSE(rig.core.loadState(bad));
    EXPECT_TRUE(rig.m.gsu->stalled);
}

TEST(SuperFX, InstructionCases) {
    SuperFX g(nullptr, nullptr, 0, nullptr, 0);
    g.power();
    auto exec = [&](std::vector<uint8_t> code) {
        // Runs code placed in the cache (cbr = 0, all lines valid).
        std::fill(g.cacheBuffer.begin(), g.cacheBuffer.end(), 0x01);
        std::copy(code.begin(), code.end(), g.cacheBuffer.begin());
        g.cacheValid = 0xFFFFFFFF;
        g.r[15] = 0;
        g.pipeline = 0x01;
        for (size_t i = 0; i <= code.size(); ++i) g.executeOne();
    };
    g.r[7] = 0x1200;
    g.r[8] = 0x3400;
    exec({0x70});  // MERGE
    EXPECT_EQ(g.r[0], 0x1234);
    EXPECT_TRUE(g.sfr & SuperFX::bitZ);
    g.r[3] = 10;
    g.r[4] = 5;
    exec({0x23, 0x54});  // WITH R3; ADD R4
    EXPECT_EQ(g.r[3], 15);
    g.r[0] = 7;
    g.r[1] = 2;
    exec({0x15, 0x51});  // TO R5; ADD R1
    EXPECT_EQ(g.r[5], 9);
    g.r[0] = 0xFFFF;
    exec({0x3D, 0x96});  // DIV2
    EXPECT_EQ(g.r[0], 0);
    g.r[0] = 0xFFFF;
    exec({0x96});  // ASR
    EXPECT_EQ(g.r[0], 0xFFFF);
    g.r[6] = 0x4000;
    g.r[0] = 0x4000;
    exec({0x3D, 0x9F});  // LMULT
    EXPECT_EQ(g.r[0], 0x1000);
    EXPECT_EQ(g.r[4], 0);
    EXPECT_FALSE(g.sfr & SuperFX::bitCY);
    g.r[0] = 5;
    g.sfr &= static_cast<uint16_t>(~SuperFX::bitCY);
    exec({0x3D, 0x61});  // SBC R1 with CY clear
    EXPECT_EQ(g.r[0], 5 - 2 - 1);
}

TEST(SuperFX, SmallRAMStaysInsideItsBuffer) {
    // 2 KiB of RAM: every S-CPU RAM page reads and writes within the buffer (the
    // sanitizer build checks the bounds).
    SuperFXRig rig(1);
    ASSERT_EQ(rig.core.cartridge().sramSize, 2048);
    auto& m = rig.m;
    for (uint32_t bank : {0x00u, 0x3Fu, 0x80u, 0x70u, 0x71u, 0xF0u})
        for (uint32_t a = (bank >= 0x70 && bank <= 0xF1 && bank != 0x80) ? 0 : 0x6000;
             a < ((bank >= 0x70 && bank != 0x80) ? 0x10000u : 0x8000u); a += 0x7FF) {
            m.cpuWrite(bank << 16 | a, static_cast<uint8_t>(a), 0);
            EXPECT_EQ(m.peek(bank << 16 | a), static_cast<uint8_t>(a));
        }
}

TEST(SuperFX, StateOfAStoppedChipLoadsFramesLater) {
    SuperFXRig rig;
    for (int i = 0; i < 3; ++i) rig.core.runFrame();
    auto good = *rig.core.saveState();
    rig.core.runFrame();
    EXPECT_TRUE(rig.core.loadState(good));
    EXPECT_EQ(*rig.core.saveState(), good);  // stale stall times survive a round trip
}

// A state whose Super FX time lies past what 64 bits hold from the machine's clock, or
// whose machine clock is so late that the chip's times (65,536ths of a clock) would not
// fit, is refused, reading it overflowing nothing (the sanitizer build stops on that)
// and leaving the core as it was.
TEST(SuperFX, StatesWithTimesPastSixtyFourBitsAreRefused) {
    SuperFXRig rig;
    rig.core.runFrame();
    SuperFX& gsu = *rig.m.gsu;
    gsu.time = rig.m.clock * 65536 + 0x5A5A5A5A;  // a time to find in the state
    const auto good = *rig.core.saveState();
    ASSERT_TRUE(rig.core.loadState(good));
    // Where the state holds a value (the machine's clock also lies in the processors' parts).
    auto places = [&](int64_t v) {
        uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        std::vector<size_t> at;
        for (auto it = good.begin(); (it = std::search(it, good.end(), bytes, bytes + 8)) != good.end(); ++it)
            at.push_back(size_t(it - good.begin()));
        return at;
    };
    const auto time = places(0x5A5A5A5A), clock = places(rig.m.clock);
    ASSERT_EQ(time.size(), 1u);
    ASSERT_FALSE(clock.empty());
    const struct {
        const char* name;
        std::vector<size_t> offsets;
        int64_t value;
    } cases[] = {
        {"chip time near the top of 64 bits", time, INT64_MAX - 1000},
        {"chip time near the bottom", time, INT64_MIN + 1000},
        {"machine clock 2^50", clock, int64_t{1} << 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = good;
        for (size_t at : c.offsets) std::memcpy(bad.data() + at, &c.value, 8);
        EXPECT_FALSE(rig.core.loadState(bad));
        EXPECT_EQ(*rig.core.saveState(), good);
    }
}

TEST(SuperFX, ScreenHeightsAndObjectLayoutPlaceCharacters) {
    // Hand-worked positions of one 2-bit pixel: the byte of plane 0 (plane 1 follows it).
    struct Case {
        uint8_t scmr;  // height bits 5 and 2, 2 bits per pixel
        bool objectMode;
        uint8_t x, y;
        int offset;
    } cases[] = {
        {0x00, false, 9, 10, 17 * 16 + 4},     // 128 high: column 1 × 16 + line 1
        {0x04, false, 9, 10, 21 * 16 + 4},     // 160 high: × 20
        {0x20, false, 9, 10, 25 * 16 + 4},     // 192 high: × 24
        {0x20, false, 255, 191, 767 * 16 + 14},
        {0x24, false, 130, 9, 0x110 * 16 + 2},  // object layout by height code 3
        {0x00, true, 5, 200, 0x290 * 16},       // object layout by the plot option
    };
    for (const auto& c : cases) {
        SuperFXRig rig;
        auto& ram = rig.m.cart.sram;
        std::fill(ram.begin(), ram.end(), 0);
        SuperFX& gsu = *rig.m.gsu;
        gsu.writeIO(0x303A, c.scmr);
        gsu.scbr = 0;
        gsu.porObj = c.objectMode;
        gsu.porTransparent = false;
        gsu.colr = 3;
        gsu.plot(c.x, c.y);
        EXPECT_EQ(gsu.rpix(c.x, c.y), 3) << int(c.scmr) << " " << int(c.x) << "," << int(c.y);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (c.x & 7));
        EXPECT_EQ(ram[static_cast<size_t>(c.offset)], bit) << int(c.scmr) << " " << int(c.x) << "," << int(c.y);
        EXPECT_EQ(ram[static_cast<size_t>(c.offset) + 1], bit);
        EXPECT_EQ(std::count(ram.begin(), ram.end(), 0), static_cast<long>(ram.size()) - 2);
    }
}

}  // namespace
