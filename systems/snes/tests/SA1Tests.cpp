// The SA-1: its engines and registers driven directly on its bus and the S-CPU's, and an
// assembled cartridge in which both processors talk through messages and interrupts.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "emukit/Checksums.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;
using w65c816::CPUSignal::data;

uint8_t romPattern(size_t i) { return static_cast<uint8_t>(i * 7 + (i >> 16) * 13); }

std::vector<uint8_t> sa1Cartridge(uint8_t ramCode, size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = romPattern(i);
    HeaderFields s;
    s.mapByte = 0x23;
    s.chipset = 0x35;
    s.ramCode = ramCode;
    writeHeader(image, 0x7FC0, s);
    return image;
}

// An SA-1 cartridge whose SA-1 stays held in reset, so the tests drive its registers.
struct SA1Rig {
    explicit SA1Rig(uint8_t ramCode = 3, size_t romSize = 0x400000)
        : core(sa1Cartridge(ramCode, romSize), "sa1"), m(core.console()), sa1(*m.sa1) {}
    // The SA-1's side.
    void w(uint32_t a, uint8_t v) { sa1.cpuWrite(a, v, data); }
    uint8_t r(uint32_t a) { return sa1.cpuRead(a, data); }
    void w24(uint32_t a, uint32_t v, int bytes = 3) {
        for (int i = 0; i < bytes; ++i) w(a + i, static_cast<uint8_t>(v >> (8 * i)));
    }
    // The S-CPU's side, through its whole bus.
    void sw(uint32_t a, uint8_t v) { m.cpuWrite(a, v, data); }
    uint8_t sr(uint32_t a) { return m.cpuRead(a, data); }
    uint8_t* bwram() { return m.cart.sram.data(); }
    template <class F>
    int64_t clocks(F f) {
        const int64_t t = sa1.time;
        f();
        return sa1.time - t;
    }
    SNESCore core;
    SNESMachine& m;
    SA1& sa1;
};

// Planar character bytes of an 8x8 block: per row two plane bytes, planes 2-3 sixteen
// bytes on and planes 4-7 thirty-two, leftmost pixel in bit 7.
std::vector<uint8_t> planar(const std::array<std::array<int, 8>, 8>& pixels, int bits) {
    std::vector<uint8_t> out(static_cast<size_t>(8 * bits), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int plane = 0; plane < bits; ++plane)
                if ((pixels[y][x] >> plane) & 1) out[(plane / 2) * 16 + y * 2 + (plane & 1)] |= 0x80 >> x;
    return out;
}

TEST(SA1, ArithmeticCases) {
    struct Case {
        uint8_t control;  // $2250: bit 0 divide, bit 1 accumulate (clears the sum)
        uint16_t ma, mb;
        uint64_t mr;
    } cases[] = {
        {0, 0x8000, 0x8000, 0x40000000},        {0, 0x0003, 0xFFFE, 0xFFFFFFFA},
        {0, 0x7FFF, 0x7FFF, 0x3FFF0001},        {1, 0xFFF9, 0x0002, 0x0001FFFC},  // -7 / 2 = -4 rest 1
        {1, 0x8000, 0x8000, 0x0000FFFF},        {1, 0x0064, 0x8000, 0x00640000},  // the divisor is unsigned
        {1, 0x1234, 0x0000, 0},                 {1, 0x0064, 0x0007, 0x0002000E},
    };
    SA1Rig rig;
    for (const auto& c : cases) {
        rig.w(0x2250, c.control);
        rig.w24(0x2251, c.ma, 2);
        rig.w24(0x2253, c.mb, 2);
        uint64_t mr = 0;
        for (int i = 0; i < 5; ++i) mr |= uint64_t{rig.r(0x2306 + i)} << (8 * i);
        EXPECT_EQ(mr, c.mr) << std::hex << int(c.control) << " " << c.ma << " " << c.mb;
        EXPECT_EQ(rig.sa1.mb, 0);
        EXPECT_EQ(rig.sa1.ma, c.control & 1 ? 0 : c.ma);
    }
    // Accumulation: positive products stay in range; a negative one from 0 wraps the
    // 40-bit sum and sets the overflow bit.
    rig.w(0x2250, 2);
    for (int i = 0; i < 2; ++i) {
        rig.w24(0x2251, 0x7FFF, 2);
        rig.w24(0x2253, 0x7FFF, 2);
    }
    EXPECT_EQ(rig.sa1.mr, 0x7FFE0002u);
    EXPECT_EQ(rig.r(0x230B), 0);
    rig.w(0x2250, 2);
    rig.w24(0x2251, 0xFFFF, 2);
    rig.w24(0x2253, 0x0001, 2);
    EXPECT_EQ(rig.sa1.mr, 0xFF'FFFF'FFFFu);
    EXPECT_EQ(rig.r(0x230B), 0x80);
}

TEST(SA1, VariableLengthReads) {
    SA1Rig rig;
    const uint8_t bytes[] = {0xB4, 0x6C, 0x93, 0x5A, 0xE1, 0x07, 0x3C, 0xD2, 0x81, 0x4F};
    rig.w(0x222A, 0xFF);
    for (size_t i = 0; i < sizeof bytes; ++i) rig.w(0x003100 + i, bytes[i]);
    auto bitsFrom = [&](int bit) {  // 16 bits of the stream from bit `bit`, LSB first
        int v = 0;
        for (int i = 0; i < 16; ++i) v |= ((bytes[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
        return v;
    };
    rig.w24(0x2259, 0x003100);
    rig.w(0x2258, 0x85);  // automatic advance by 5 bits after each high byte
    int bit = 0;
    for (int i = 0; i < 6; ++i) {
        const int low = rig.r(0x230C), high = rig.r(0x230D);
        EXPECT_EQ(low | high << 8, bitsFrom(bit)) << i;
        bit += 5;
    }
    rig.w(0x2258, 0x03);  // manual mode: advances 3 at once, reads do not move
    bit += 3;
    EXPECT_EQ(rig.r(0x230C) | rig.r(0x230D) << 8, bitsFrom(bit));
    EXPECT_EQ(rig.r(0x230C) | rig.r(0x230D) << 8, bitsFrom(bit));
    rig.w(0x2258, 0x00);  // 0 stands for 16
    bit += 16;
    EXPECT_EQ(rig.r(0x230C), bitsFrom(bit) & 0xFF);
    rig.w24(0x2259, 0x003101, 2);  // the two low address bytes keep the bit offset
    EXPECT_EQ(rig.sa1.vbit, bit & 7);
    rig.w(0x225B, 0x00);  // the bank byte clears it
    EXPECT_EQ(rig.sa1.vbit, 0);
    EXPECT_EQ(rig.r(0x230C), bytes[1]);
    // ROM reads go through the bank slots.
    rig.w24(0x2259, 0xC12345);
    EXPECT_EQ(rig.r(0x230C), romPattern(0x012345));  // $C0-$CF: slot 0
}

TEST(SA1, NormalDMAMovesByTheTableAndRaisesItsFlag) {
    struct Case {
        uint8_t control;  // $2230: source bits 0-1, destination bit 2
        uint32_t source, destination;
        uint32_t sCPUBus;
        int64_t clocksPerByte;
        const char* what;
    } cases[] = {
        {0x80, 0x008010, 0x003000, 0x7E0000, 2, "ROM to I-RAM"},
        {0x80, 0x008010, 0x003000, 0x008000, 4, "ROM to I-RAM, S-CPU in ROM"},
        {0x80, 0x008010, 0x003000, 0x003000, 6, "ROM to I-RAM, S-CPU in I-RAM"},
        {0x84, 0xC00010, 0x000200, 0x7E0000, 4, "ROM to BW-RAM"},
        {0x84, 0xC00010, 0x000200, 0x400000, 8, "ROM to BW-RAM, S-CPU in BW-RAM"},
        {0x81, 0x000100, 0x003000, 0x003000, 6, "BW-RAM to I-RAM, S-CPU in I-RAM"},
        {0x86, 0x003040, 0x000300, 0x006000, 8, "I-RAM to BW-RAM, S-CPU in BW-RAM"},
        {0x85, 0x000100, 0x000300, 0x7E0000, 0, "BW-RAM to BW-RAM moves nothing"},
    };
    for (const auto& c : cases) {
        SA1Rig rig;
        for (int i = 0; i < 0x800; ++i) rig.sa1.iram[i] = static_cast<uint8_t>(i ^ 0x5A);
        for (int i = 0; i < 0x2000; ++i) rig.bwram()[i] = static_cast<uint8_t>(i * 3);
        auto before = std::vector<uint8_t>(rig.bwram(), rig.bwram() + 0x2000);
        auto iramBefore = rig.sa1.iram;
        rig.m.busAddress = c.sCPUBus;
        rig.w(0x2230, c.control);
        rig.w24(0x2238, 16, 2);
        rig.w24(0x2232, c.source);
        const int64_t spent = rig.clocks([&] { rig.w24(0x2235, c.destination); });
        EXPECT_EQ(spent - 3 * 2, 16 * c.clocksPerByte) << c.what;  // three register writes at 2 each
        EXPECT_EQ(rig.sa1.dtc, 0) << c.what;
        EXPECT_EQ(rig.sa1.dsa, c.source + 16) << c.what;
        EXPECT_TRUE(rig.sa1.dmaIRQFlag) << c.what;
        for (uint32_t i = 0; i < 16; ++i) {
            const int src = c.control & 3, dst = (c.control >> 2) & 1;
            uint8_t expect;
            if (src == 0) expect = romPattern(rig.sa1.romOffset(c.source + i));
            else if (src == 1) expect = before[(c.source + i) & 0x1FFF];
            else expect = iramBefore[(c.source + i) & 0x7FF];
            if (src == 1 && dst == 1) expect = before[(c.destination + i) & 0x1FFF];
            const uint8_t got = dst == 0 ? rig.sa1.iram[(c.destination + i) & 0x7FF]
                                         : rig.bwram()[(c.destination + i) & 0x1FFF];
            ASSERT_EQ(got, expect) << c.what << " byte " << i;
        }
    }
    // A count of zero moves nothing and still raises the interrupt flag.
    SA1Rig rig;
    rig.w(0x2230, 0x80);
    rig.w24(0x2232, 0x008000);
    rig.w24(0x2235, 0x003000);
    EXPECT_TRUE(rig.sa1.dmaIRQFlag);
    EXPECT_EQ(rig.sa1.dsa, 0x008000);
}

TEST(SA1, CharacterConversionType2BuildsTwoCharacters) {
    std::mt19937 random(7);
    for (int c = 0; c < 3; ++c) {
        const int bits = 8 >> c;
        SA1Rig rig;
        rig.w(0x2230, 0xA0);  // DMA on, conversion type 2
        rig.w(0x2231, static_cast<uint8_t>(c));
        rig.w24(0x2235, 0x003000, 2);
        std::array<std::array<std::array<int, 8>, 8>, 2> characters{};
        for (int line = 0; line < 16; ++line) {
            const uint32_t file = 0x2240 + (line & 1) * 8;
            for (int p = 0; p < 8; ++p) {
                const int pixel = static_cast<int>(random() & ((1u << bits) - 1));
                characters[line >> 3][line & 7][p] = pixel;
                rig.w(file + p, static_cast<uint8_t>(pixel));  // the 8th write converts the line
            }
        }
        for (int k = 0; k < 2; ++k) {
            const auto expect = planar(characters[k], bits);
            for (size_t i = 0; i < expect.size(); ++i)
                ASSERT_EQ(rig.sa1.iram[k * expect.size() + i], expect[i]) << "depth " << bits << " char " << k;
        }
    }
}

TEST(SA1, CharacterConversionType1ConvertsOnTheFirstByteOfEachCharacter) {
    std::mt19937 random(11);
    for (int c = 0; c < 3; ++c)
        for (int size : {0, 1, 3}) {  // 1, 2 or 8 characters a row
            const int bits = 8 >> c, bytes = 8 * bits, columns = 1 << size;
            SA1Rig rig;
            for (int i = 0; i < 0x2000; ++i) rig.bwram()[i] = static_cast<uint8_t>(random());
            // A packed pixel: bit offset (y × width + x) × depth, lowest bits leftmost.
            auto pixel = [&](int x, int y) {
                const int bit = (y * 8 * columns + x) * bits;
                int v = 0;
                for (int i = 0; i < bits; ++i) v |= ((rig.bwram()[0x100 + (bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
                return v;
            };
            rig.w(0x2230, 0xB0);
            rig.sw(0x002231, static_cast<uint8_t>(c | size << 2));
            rig.sw(0x002232, 0x00);
            rig.sw(0x002233, 0x01);
            rig.sw(0x002234, 0x00);
            rig.sw(0x002235, 0x00);
            rig.sw(0x002236, 0x30);
            EXPECT_TRUE(rig.sa1.bwramDMA);
            EXPECT_TRUE(rig.sa1.chdmaIRQFlag);
            for (int n = 0; n < 8; ++n) {
                std::array<std::array<int, 8>, 8> block{};
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) block[y][x] = pixel((n % columns) * 8 + x, (n / columns) * 8 + y);
                const auto expect = planar(block, bits);
                for (int i = 0; i < bytes; ++i)
                    ASSERT_EQ(rig.sr(0x400100 + n * bytes + i), expect[i])
                        << "depth " << bits << " row of " << columns << " char " << n;
            }
            rig.sw(0x002231, 0x80);
            EXPECT_FALSE(rig.sa1.bwramDMA);
            EXPECT_EQ(rig.sr(0x400100), rig.bwram()[0x100]);
        }
}

TEST(SA1, BitmapViewsPackTwoAndFourBitPixels) {
    SA1Rig rig;
    rig.w(0x223F, 0x80);  // 2 bits per pixel
    const uint8_t two[] = {1, 2, 3, 0};
    for (int p = 0; p < 4; ++p) rig.w(0x600010 + p, two[p] | 0xFC);
    EXPECT_EQ(rig.bwram()[4], 0x39);
    EXPECT_EQ(rig.r(0x600012), 3);
    rig.w(0x223F, 0x00);  // 4 bits per pixel
    rig.w(0x600020, 0xFA);
    rig.w(0x600021, 0x05);
    EXPECT_EQ(rig.bwram()[0x10], 0x5A);
    EXPECT_EQ(rig.r(0x600021), 5);
    // The $6000 window in bitmap mode: pixel (cbm << 13) | offset, protection ignored.
    rig.w(0x2225, 0x81);
    rig.bwram()[0x1002] = 0x3C;
    rig.w(0x006004, 0x07);
    EXPECT_EQ(rig.bwram()[0x1002], 0x37);
    EXPECT_EQ(rig.r(0x006005), 3);
}

TEST(SA1, WriteProtectionOfBWRAMAndIRAM) {
    SA1Rig rig;
    rig.w(0x4001FF, 1);  // at power the whole BW-RAM is protected
    EXPECT_EQ(rig.bwram()[0x1FF], 0xFF);
    rig.sw(0x002228, 0x00);  // protect only the first 256 bytes
    rig.w(0x4000FF, 2);
    rig.w(0x400100, 3);
    rig.sw(0x4000FE, 4);
    rig.sw(0x006101, 5);
    EXPECT_EQ(rig.bwram()[0xFF], 0xFF);
    EXPECT_EQ(rig.bwram()[0x100], 3);
    EXPECT_EQ(rig.bwram()[0xFE], 0xFF);
    EXPECT_EQ(rig.bwram()[0x101], 5);
    rig.w(0x2227, 0x80);  // either enable lifts it for both
    rig.sw(0x4000FE, 6);
    EXPECT_EQ(rig.bwram()[0xFE], 6);
    // I-RAM: one enable bit per 256 bytes and processor.
    rig.w(0x222A, 0x02);
    rig.w(0x000005, 7);
    rig.w(0x003105, 8);
    EXPECT_EQ(rig.sa1.iram[5], 0);
    EXPECT_EQ(rig.sa1.iram[0x105], 8);
    rig.sw(0x002229, 0x04);
    rig.sw(0x003106, 9);
    rig.sw(0x003206, 10);
    EXPECT_EQ(rig.sa1.iram[0x106], 0);
    EXPECT_EQ(rig.sa1.iram[0x206], 10);
    EXPECT_EQ(rig.sr(0x003206), 10);
}

TEST(SA1, BusCyclesCostMoreUnderConflict) {
    struct Case {
        uint32_t address, sCPUBus;
        int64_t clocks;
    } cases[] = {
        {0x400000, 0x008000, 4}, {0x400000, 0x006000, 8}, {0x400000, 0x401234, 8}, {0x400000, 0x500000, 4},
        {0x600000, 0x4F0000, 8}, {0x007000, 0x807000, 8}, {0x003000, 0x008000, 2}, {0x003000, 0x003100, 6},
        {0x000000, 0x803000, 6}, {0x008000, 0x809000, 4}, {0x008000, 0xC00000, 4}, {0xC00000, 0x7E0000, 2},
        {0x002301, 0x002301, 2}, {0x001000, 0x001000, 2}, {0x700000, 0x700000, 2},
    };
    SA1Rig rig;
    for (const auto& c : cases) {
        rig.m.busAddress = c.sCPUBus;
        EXPECT_EQ(rig.clocks([&] { rig.r(c.address); }), c.clocks) << std::hex << c.address << " " << c.sCPUBus;
    }
}

TEST(SA1, ROMSlotsAndSubstitutedSCPUVectors) {
    SA1Rig rig;
    EXPECT_EQ(rig.m.peek(0x008010), romPattern(0x10));
    EXPECT_EQ(rig.m.peek(0xA09000), romPattern(0x301000));
    EXPECT_EQ(rig.m.peek(0xC01234), romPattern(0x001234));
    rig.sw(0x002220, 0x82);  // slot 0 switched to the third megabyte
    EXPECT_EQ(rig.m.peek(0x008010), romPattern(0x200010));
    EXPECT_EQ(rig.r(0x018000), romPattern(0x208000));
    EXPECT_EQ(rig.m.peek(0xC01234), romPattern(0x201234));
    rig.sw(0x002223, 0x05);  // the bank register counts for $F0-$FF even without the mode bit
    EXPECT_EQ(rig.r(0xF00010), romPattern(0x100010));
    EXPECT_EQ(rig.m.peek(0xA09000), romPattern(0x301000));

    const uint8_t romLow = rig.sr(0x00FFEA);
    rig.w24(0x220C, 0xBEEF, 2);
    rig.w24(0x220E, 0xCAFE, 2);
    rig.w(0x2209, 0x50);  // both S-CPU vectors replaced, no interrupt
    EXPECT_FALSE(rig.sa1.sCPUIRQLine);
    EXPECT_EQ(rig.sr(0x00FFEA), 0xEF);
    EXPECT_EQ(rig.sr(0x00FFEB), 0xBE);
    EXPECT_EQ(rig.sr(0x00FFEE), 0xFE);
    EXPECT_EQ(rig.sr(0x00FFEF), 0xCA);
    EXPECT_EQ(rig.sr(0x80FFEA), rig.m.peek(0x80FFEA));
    rig.w(0x2209, 0x00);
    EXPECT_EQ(rig.sr(0x00FFEA), romLow);
}

TEST(SA1, VectorPullsKeepTheVectorLatchedAtTheLowByte) {
    SA1Rig rig;
    using w65c816::CPUSignal::vector;
    EXPECT_EQ(rig.sa1.cpuRead(0x00FFEE, vector), romPattern(0x7FEE));  // nothing pending: the ROM
    rig.sa1.hardwareInterruptPending = true;
    rig.sa1.pendingVector = 0x1234;
    EXPECT_EQ(rig.clocks([&] { EXPECT_EQ(rig.sa1.cpuRead(0x00FFEE, vector), 0x34); }), 2);
    rig.sa1.hardwareInterruptPending = true;  // a second interrupt between the two bytes
    rig.sa1.pendingVector = 0x5678;
    EXPECT_EQ(rig.sa1.cpuRead(0x00FFEF, vector), 0x12);
    EXPECT_EQ(rig.sa1.cpuRead(0x00FFEA, vector), 0x78);
    EXPECT_EQ(rig.sa1.cpuRead(0x00FFEB, vector), 0x56);
    EXPECT_EQ(rig.sa1.cpuRead(0x00FFEF, data), romPattern(0x7FEF));
}

TEST(SA1, InterruptsFireOnlyForRaisedSourcesAndAcknowledgeOneByOne) {
    SA1Rig rig;
    auto& cpu = rig.sa1.cpu();
    cpu.flagI = false;
    auto poll = [&] {
        cpu.irqPending = cpu.nmiPending = false;
        rig.sa1.cpuLastCycle();
        return (cpu.nmiPending ? 2 : 0) | (cpu.irqPending ? 1 : 0);
    };
    rig.sw(0x002207, 0x00);
    rig.sw(0x002208, 0x90);
    rig.w(0x220A, 0xF0);  // every source enabled, none raised
    EXPECT_EQ(poll(), 0);
    rig.sw(0x002200, 0xB0);  // S-CPU: IRQ and NMI to the SA-1, still held in reset
    EXPECT_EQ(poll(), 2);    // the NMI first, once
    EXPECT_EQ(rig.sa1.pendingVector, rig.sa1.cnv);
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(rig.sa1.pendingVector, 0x9000);
    rig.w(0x220B, 0x80);  // acknowledging the IRQ re-arms neither the NMI nor the others
    EXPECT_EQ(poll(), 0);
    rig.w24(0x2238, 0, 2);  // a DMA of nothing still raises its interrupt
    rig.w(0x2230, 0x80);
    rig.w24(0x2235, 0x003000, 2);
    EXPECT_EQ(poll(), 1);
    EXPECT_TRUE(rig.sa1.dmaIRQFlag);
    EXPECT_EQ(poll(), 1);  // a level until acknowledged
    rig.w(0x220B, 0x20);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(rig.r(0x2301) & 0xF0, 0x10);  // the NMI's flag stays until acknowledged
}

TEST(SA1, TimerMatchesInBothModes) {
    SA1Rig rig;
    rig.w24(0x2214, 3, 2);
    rig.w(0x2210, 0x02);  // V only, H/V mode: at the start of line 3
    rig.w(0x2211, 0);
    const int64_t t = rig.sa1.time;
    rig.sa1.run(t + 3 * 1364 - 2);
    EXPECT_FALSE(rig.sa1.timerIRQFlag);
    rig.sa1.run(t + 3 * 1364);
    EXPECT_TRUE(rig.sa1.timerIRQFlag);
    EXPECT_EQ(rig.r(0x2301) & 0x40, 0x40);
    rig.w(0x220B, 0x40);
    EXPECT_FALSE(rig.sa1.timerIRQFlag);

    rig.w24(0x2212, 100, 2);
    rig.w(0x2210, 0x81);  // H only, linear: every 2,048 clocks at H = 400
    rig.w(0x2211, 0);
    const int64_t u = rig.sa1.time;
    rig.sa1.run(u + 400 - 2);
    EXPECT_FALSE(rig.sa1.timerIRQFlag);
    rig.sa1.run(u + 400);
    EXPECT_TRUE(rig.sa1.timerIRQFlag);
    rig.sa1.run(u + 512 * 2048 + 8);  // the V counter wraps at 512
    rig.r(0x2302);
    EXPECT_EQ(rig.r(0x2304) | rig.r(0x2305) << 8, 0);
    EXPECT_EQ(rig.r(0x2303) << 8 | rig.sa1.hcr, 2);  // H latched in quarters
}

TEST(SA1, SmallBWRAMStaysInsideItsBuffer) {
    SA1Rig rig(1, 0x100000);  // 2 KiB
    rig.w(0x2227, 0x80);
    for (int cbm = 0; cbm < 128; ++cbm) {
        rig.w(0x2225, static_cast<uint8_t>(cbm));
        rig.w(0x007FFF, static_cast<uint8_t>(cbm));
        EXPECT_EQ(rig.bwram()[0x7FF], cbm);
        rig.w(0x2225, static_cast<uint8_t>(0x80 | cbm));
        rig.w(0x007FFF, 1);
        EXPECT_EQ(rig.r(0x007FFF), 1);
    }
    for (int sbm = 0; sbm < 32; ++sbm) {
        rig.sw(0x002224, static_cast<uint8_t>(sbm));
        rig.sw(0x007FFE, static_cast<uint8_t>(sbm));
        EXPECT_EQ(rig.sr(0x007FFE), sbm);
    }
    for (uint32_t bank = 0x40; bank < 0x70; ++bank) {
        rig.w((bank << 16) | 0xFFFF, 0x42);
        rig.r((bank << 16) | 0xFFFF);
        if (bank < 0x50) rig.sw((bank << 16) | 0xFFFF, 0x43);
    }
    rig.w(0x2230, 0x86);  // I-RAM to BW-RAM far past its end
    rig.w24(0x2238, 0x100, 2);
    rig.w24(0x2232, 0x003000);
    rig.w24(0x2235, 0x3FFF80);
    EXPECT_EQ(rig.bwram()[0x780], rig.sa1.iram[0]);
}

TEST(SA1, HeldAfterPowerAndWithoutBWRAMReadsOpenBus) {
    SA1Rig rig(0, 0x100000);
    rig.core.runFrame();
    EXPECT_EQ(rig.sa1.cpu().pc, 0);  // held in reset: nothing executed, time kept up
    EXPECT_GE(rig.sa1.time, rig.m.clock - 16);
    rig.w(0x2227, 0x80);
    rig.w(0x400010, 0x12);  // dropped
    rig.sa1.mdr = 0x5C;
    EXPECT_EQ(rig.sa1.peek(0x400010), 0x5C);
    rig.w(0x2230, 0x84);  // ROM to BW-RAM moves nothing anywhere
    rig.w24(0x2238, 8, 2);
    rig.w24(0x2232, 0x008000);
    rig.w24(0x2235, 0x000000);
    EXPECT_EQ(rig.sa1.dtc, 0);
    rig.m.mdr = 0xA7;
    EXPECT_EQ(rig.sa1.readFromSCPU(0x406000), 0xA7);
}

TEST(SA1, StateLoaderRefusesImpossibleFields) {
    SA1Rig rig;
    rig.core.runFrame();
    const auto good = *rig.core.saveState();
    struct Case {
        const char* what;
        std::function<void(SA1&, SNESMachine&)> spoil;
    } cases[] = {
        {"vb 0", [](SA1& s, SNESMachine&) { s.vb = 0; }},
        {"vb 17", [](SA1& s, SNESMachine&) { s.vb = 17; }},
        {"H counter 2048", [](SA1& s, SNESMachine&) { s.hcounter = 2048; }},
        {"H counter odd", [](SA1& s, SNESMachine&) { s.hcounter = 101; }},
        {"V counter 512", [](SA1& s, SNESMachine&) { s.vcounter = 512; }},
        {"time two frames behind", [](SA1& s, SNESMachine& m) { s.time = m.clock - 2 * 1368 * 313; }},
        {"time far ahead", [](SA1& s, SNESMachine& m) { s.time = m.clock + (int64_t{1} << 40); }},
    };
    for (const auto& c : cases) {
        SA1Rig spoilt;
        spoilt.core.runFrame();
        c.spoil(spoilt.sa1, spoilt.m);
        const auto bad = *spoilt.core.saveState();
        EXPECT_FALSE(rig.core.loadState(bad)) << c.what;
        EXPECT_EQ(*rig.core.saveState(), good) << c.what;
    }
    EXPECT_TRUE(rig.core.loadState(good));
}

// ---- the assembled cartridge

std::vector<uint8_t> sa1ReadProgram(const std::string& name) {
    std::ifstream in(std::string(VANTILE_SNES_PROGRAMS) + "/" + name + ".sfc", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProgramRun {
    ProgramRun() : core(sa1ReadProgram("sa1"), "sa1") {
        std::mt19937 random(3);
        bitmap.resize(8192);
        for (auto& b : bitmap) b = static_cast<uint8_t>(random());
        core.setBatteryRAM(bitmap);
    }
    int run(int maxFrames) {
        for (int f = 0; f < maxFrames; ++f) {
            core.runFrame();
            const int status = *core.achievementByte(0);
            if (status != 0 && status != 0x55) return status;
        }
        return 0;
    }
    std::string text() {
        std::string s;
        for (uint32_t a = 0x200; a < 0x300 && *core.achievementByte(a); ++a) s.push_back(static_cast<char>(*core.achievementByte(a)));
        return s;
    }
    SNESCore core;
    std::vector<uint8_t> bitmap;
};

TEST(SA1, ProgramExchangesMessagesAndConvertsThroughDMA) {
    ProgramRun p;
    ASSERT_EQ(p.run(60), 1) << p.text();
    auto iram = [&](uint32_t a) { return *p.core.achievementByte(0xA0000 + (a & 0x7FF)); };
    EXPECT_EQ(iram(0x3100), 0x5A);  // the SA-1 ran from $2203's vector
    EXPECT_EQ(iram(0x3101), 0x82);  // its IRQ handler (from $2207) saw message 2 and the IRQ flag
    EXPECT_EQ(iram(0x3102), 0x4E);  // its NMI handler (from $2205) ran
    EXPECT_EQ(iram(0x3103), 0x54);  // its timer woke it from WAI through the same vector
    EXPECT_EQ(iram(0x3104) | iram(0x3105) << 8, 0xFFFC);  // -7 / 2 = -4
    EXPECT_EQ(iram(0x3106) | iram(0x3107) << 8, 1);
    // The S-CPU's DMA read the 16x16 4-bit bitmap at BW-RAM 0 as four planar characters.
    for (int n = 0; n < 4; ++n) {
        std::array<std::array<int, 8>, 8> block{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int X = (n & 1) * 8 + x, Y = (n >> 1) * 8 + y;
                block[y][x] = (p.bitmap[Y * 8 + X / 2] >> (4 * (X & 1))) & 15;
            }
        const auto expect = planar(block, 4);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(*p.core.achievementByte(0x1000 + n * 32 + i), expect[i]) << n << " " << i;
    }
    // The SA-1 keeps counting in BW-RAM after the S-CPU has finished.
    const uint8_t count = p.core.cartridge().sram[0x1000];
    p.core.runFrame();
    EXPECT_NE(p.core.cartridge().sram[0x1000], count);
}

TEST(SA1, ProgramReplaysFromAStateTakenWhileTheSA1Runs) {
    ProgramRun p;
    ASSERT_EQ(p.run(60), 1) << p.text();
    expectStateReplays(p.core, 3, 300, [](SNESCore& core) {
        uint32_t h = memoryHash(core);
        for (uint32_t a = 0xA0000; a < 0xA0800; ++a) h = h * 31 + *core.achievementByte(a);
        return h;
    });
}

}  // namespace
