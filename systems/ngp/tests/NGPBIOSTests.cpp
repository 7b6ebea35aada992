#include "systems/ngp/NGPBIOS.hpp"

#include "systems/ngp/tests/NGPTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile::ngp;
using namespace vantile::ngp::testing;

constexpr int XWA3 = 28, XBC3 = 29, XHL3 = 31;

// A machine past start-up, its program spinning.
std::unique_ptr<NGPMachine> started(const Asm& program = spin(), bool colour = true, size_t size = 0x80000) {
    auto m = std::make_unique<NGPMachine>(cartridge(program, colour, size));
    m->runFrame();
    return m;
}

uint32_t tableEntry(NGPMachine& m, uint32_t call) { return ramWord(m, 0xFFFE00 + 4 * call); }

// Calls system call `n` through the table at 0xFFFE00, or through SWI 1.
void systemCall(NGPMachine& m, uint32_t n, Call regs, bool viaSWI = false) {
    Asm a(0x5000);
    if (viaSWI) {
        regs.xwa = (regs.xwa & ~0xFF00u) | n << 8;
        a.swi(1);
    } else {
        a.call(tableEntry(m, n));
    }
    a.jr(T, a.here());
    runSnippet(m, a, regs);
}

TEST(NGPBIOS, StartUpValuesAndEntryRegisters) {
    Asm program(programStart);
    program.stAbs(0x5000, XSP).stAbs(0x5004, XIX).jr(T, program.here());
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        auto m = started(program, colour);
        EXPECT_EQ(m->memRead(0x6F80), 0xFF);
        EXPECT_EQ(m->memRead(0x6F81), 0x03);
        EXPECT_EQ(m->memRead(0x6F84), 0x40);
        EXPECT_EQ(m->memRead(0x6F87), 1);
        EXPECT_EQ(m->memRead(0x6F91), 0x10);
        EXPECT_EQ(m->memRead(0x6F95), colour ? 0x10 : 0x00);
        for (uint32_t a = 0x6FB8; a <= 0x6FFC; a += 4) EXPECT_EQ(ramWord(*m, a), 0xFF1200u) << std::hex << a;
        EXPECT_EQ(vt_tlcs900_read8(m->cpu, 0x71) & 0x77, 0x04);  // INT4 at level 4
        EXPECT_EQ(m->video.compat, !colour);
        EXPECT_EQ(m->video.vram[0x7F0], 0x55);
        EXPECT_EQ(m->video.vram[0x000], 0xC0);
        EXPECT_EQ(ramWord(*m, 0x5000), 0x6C00u);
        EXPECT_EQ(ramWord(*m, 0x5004), 0x9800u);
        EXPECT_EQ(m->io[0xB8 - 0x80], 0xAA);
        EXPECT_EQ(m->io[0xB9 - 0x80], 0xAA);
        if (colour) {
            EXPECT_EQ(m->video.colour(0xF0), 0xFFFFFFFFu);
        } else {
            const uint32_t ramp[8] = {0xFFFFFFFF, 0xFFDDDDDD, 0xFFBBBBBB, 0xFF999999,
                                      0xFF777777, 0xFF555555, 0xFF333333, 0xFF111111};
            for (int i = 0; i < 64; ++i) EXPECT_EQ(m->video.colour(0xC0 + i), ramp[i % 8]) << i;
        }
    }
}

TEST(NGPBIOS, VBlankDispatchCopiesPadAndRunsHandler) {
    // Handler at 0x200200 counts into 0x5010; the main program enables interrupts.
    Asm program(programStart);
    program.ei(0).jr(T, program.here());
    Asm handler(0x200200);
    handler.ldAbs(A, 0x5010).inc(A, 1).stAbs(0x5010, A).reti();
    auto rom = cartridge(program);
    std::copy(handler.bytes.begin(), handler.bytes.end(), rom.begin() + 0x200);
    NGPMachine m(rom);
    m.pad = 0x15;
    m.runFrame();  // start-up; the vector still holds the default handler
    EXPECT_EQ(m.memRead(0x6F82), 0x15);
    EXPECT_EQ(m.memRead(0x5010), 0);
    for (uint32_t i = 0; i < 4; ++i) m.memWrite(0x6FCC + i, static_cast<uint8_t>(0x200200 >> (8 * i)));
    m.pad = 0x2A;
    for (int f = 0; f < 3; ++f) m.runFrame();
    EXPECT_EQ(m.memRead(0x5010), 3);
    EXPECT_EQ(m.memRead(0x6F82), 0x2A);
    // With 0 in the vector the interrupt returns at once and still copies the pad.
    for (uint32_t i = 0; i < 4; ++i) m.memWrite(0x6FCC + i, 0);
    m.pad = 0x01;
    m.runFrame();
    EXPECT_EQ(m.memRead(0x5010), 3);
    EXPECT_EQ(m.memRead(0x6F82), 0x01);
}

TEST(NGPBIOS, SystemCallsByTableAndBySWI1) {
    struct Case {
        uint32_t number;
        Call regs;
        uint32_t xwaMask, xwa;  // expected bits of XWA3 after the call
    };
    const Case cases[] = {
        {9, {0x12345678}, 0xFFFFFFFF, 0x12345600},  {11, {0xFF}, 0xFF, 0},
        {13, {0xFF}, 0xFF, 0},                      {19, {0xFF}, 0xFF, 0},
        {20, {0xABCD}, 0xFFFF, 0xAB01},             {23, {0x1234FFFF}, 0xFFFFFFFF, 0x12340000},
        {24, {0xFFFF}, 0xFFFF, 0},                  {3, {0x77}, 0xFF, 0x77},
    };
    for (bool swi : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.number * 10 + swi);
            auto m = started();
            Call regs = c.regs;
            systemCall(*m, c.number, regs, swi);
            uint32_t xwa = vt_tlcs900_reg(m->cpu, XWA3);
            if (swi) EXPECT_EQ(xwa & c.xwaMask & 0xFF, c.xwa & 0xFF);
            else EXPECT_EQ(xwa & c.xwaMask, c.xwa);
        }
    }
    auto m = started();
    systemCall(*m, 25, {0, 0x1200, 0, 0x4000FFF0});
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XHL3), 0x40010002u);
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XBC3) & 0xFF00, 0u);
    systemCall(*m, 1, {0, 0x0300});
    EXPECT_EQ(m->hle->clockGear, 3);
    m->rtcSeconds = 0;
    systemCall(*m, 2, {0, 0, 0, 0x5100});
    const uint8_t clock[7] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x06};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(m->memRead(0x5100 + i), clock[i]) << i;
    vt_tlcs900_write8(m->cpu, 0x73, 0x00);
    systemCall(*m, 4, {0, 0x0502});  // level 5 for INTT0 (low half of 0x73)
    EXPECT_EQ(vt_tlcs900_read8(m->cpu, 0x73) & 0x77, 0x05);
    systemCall(*m, 4, {0, 0x0303});  // level 3 for INTT1 (high half)
    EXPECT_EQ(vt_tlcs900_read8(m->cpu, 0x73) & 0x77, 0x35);
    systemCall(*m, 14, {0x00});
    EXPECT_TRUE(m->video.compat);
    systemCall(*m, 14, {0x10});
    EXPECT_FALSE(m->video.compat);
    systemCall(*m, 0, {});
    EXPECT_TRUE(m->hle->poweredOff);
    uint32_t pc = vt_tlcs900_reg(m->cpu, 0);
    EXPECT_TRUE(pc >= 0xFF1210 && pc <= 0xFF1213) << std::hex << pc;
}

TEST(NGPBIOS, FontCallBothColourOrders) {
    for (bool swi : {false, true}) {
        auto m = started();
        systemCall(*m, 5, {0x01}, swi);
        // "A": rows 0x38 0x44 0x44 0x7C ...; set pixels colour 1, clear colour 0.
        size_t tile = 0x2000 + 16 * 0x41;
        uint16_t row0 = m->video.vram[tile] | m->video.vram[tile + 1] << 8;
        EXPECT_EQ(row0, 0x0540);  // pixels 2-4 set: 00 00 01 01 01 00 00 00
        systemCall(*m, 5, {0x10}, swi);
        row0 = m->video.vram[tile] | m->video.vram[tile + 1] << 8;
        EXPECT_EQ(row0, 0x50 << 8 | 0x15);  // swapped: 01 01 00 00 00 01 01 01
        EXPECT_EQ(NGPBIOS::font()[0x41][3], 0x7C);
        EXPECT_EQ(NGPBIOS::font()[0x20][0], 0);
        EXPECT_NE(NGPBIOS::font()[0x1C][0], 0);  // a bold capital
    }
}

TEST(NGPBIOS, FlashCalls) {
    // A 1 MiB cartridge: program data in its first blocks, a blank top 64 KiB.
    auto m = started(spin(), true, 0x100000);
    // Write 256 bytes of 0x0F from RAM over bytes at 0x10000 (0xFF) and 0x000000 (header).
    for (uint32_t i = 0; i < 256; ++i) m->memWrite(0x5200 + i, 0x0F);
    systemCall(*m, 6, {0, 0x0001, 0x210000, 0x5200});
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0u);
    EXPECT_EQ(m->memRead(0x210000), 0x0F);
    EXPECT_TRUE(m->flashChanged);
    // Bits only clear: 0xF0 over 0x0F gives 0.
    for (uint32_t i = 0; i < 256; ++i) m->memWrite(0x5200 + i, 0xF0);
    systemCall(*m, 6, {0, 0x0001, 0x210000, 0x5200});
    EXPECT_EQ(m->memRead(0x210000), 0x00);
    // The second chip is absent.
    systemCall(*m, 6, {1, 0x0001, 0x210000, 0x5200});
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0xFFu);
    // Erase block 1 (64 KiB at 0x10000).
    systemCall(*m, 8, {0, 0x0100});
    EXPECT_EQ(m->memRead(0x210000), 0xFF);
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0u);
    systemCall(*m, 8, {0, 19 << 8});  // blocks 0-18 on a 1 MiB chip
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0xFFu);
    systemCall(*m, 8, {0, 18 << 8});
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0u);
    // Whole-chip erase spares the blocks that held cartridge data.
    for (uint32_t i = 0; i < 256; ++i) m->memWrite(0x5200 + i, 0x00);
    systemCall(*m, 6, {0, 0x0001, 0x2F0000, 0x5200});
    systemCall(*m, 6, {0, 0x0001, 0x200000, 0x5200});
    EXPECT_EQ(m->memRead(0x2F0000), 0x00);
    systemCall(*m, 7, {0});
    EXPECT_EQ(m->memRead(0x2F0000), 0xFF);
    EXPECT_EQ(m->memRead(0x200000), 0x00);  // the header's block is the game's
}

// The clock read and the flash write move bytes as the processor does, so addresses
// below 0x80 are its own registers (0x5A-0x5F: refresh, memory controller, readable).
TEST(NGPBIOS, ClockReadAndFlashWriteUseTheProcessorsRegisterWindow) {
    auto m = started(spin(), true, 0x100000);
    m->rtcSeconds = 0;
    systemCall(*m, 2, {0, 0, 0, 0x5A});
    const uint8_t clock[6] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(vt_tlcs900_read8(m->cpu, 0x5A + i), clock[i]) << i;

    vt_tlcs900_write8(m->cpu, 0x5C, 0x12);
    systemCall(*m, 6, {0, 0x0001, 0x210000, 0x5C});
    EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0u);
    EXPECT_EQ(m->memRead(0x210000), 0x12);
}

// Read a page at a time where the source reads without side effects (RAM, nothing at
// all): the bytes across a page's end as the processor reads them one by one.
TEST(NGPBIOS, FlashWriteAcrossSourcePages) {
    auto m = started(spin(), true, 0x100000);
    for (uint32_t a = 0x4000; a < 0x7000; ++a) m->memWrite(a, static_cast<uint8_t>(a * 7 + (a >> 8)));
    const std::pair<uint32_t, uint32_t> cases[] = {{0x5E80, 0x220000}, {0x0F80, 0x230000}, {0x3F80, 0x240000}};
    for (auto [from, to] : cases) {
        SCOPED_TRACE(from);
        std::vector<uint8_t> expected;
        for (uint32_t a = from; a < from + 0x300; ++a) expected.push_back(m->memRead(a));
        systemCall(*m, 6, {0, 0x0003, to, from});
        for (uint32_t i = 0; i < 0x300; ++i) ASSERT_EQ(m->memRead(to + i), expected[i]) << i;
    }
}

// Bytes are programmed in order, as one at a time: a source in the flash itself just behind
// the target reads the bytes already written, one ahead reads them as they were, one where
// nothing answers clears them, and a write past the window's end goes on at its start. The
// whole window is compared.
TEST(NGPBIOS, FlashWriteInOrderOverItselfAndAcrossTheWindowsEnd) {
    constexpr uint32_t window = 0x200000;
    const struct {
        uint32_t from, to;
    } cases[] = {{0x280000, 0x280003}, {0x280007, 0x280000}, {0x280000, 0x280000},
                 {0x5800, 0x3FFF00},   {0x100000, 0x280010}, {0x3F80, 0x3FFF80}};
    for (auto c : cases) {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.to);
        auto m = started(spin(), true, 0x100000);
        for (uint32_t a = 0x5800; a < 0x5C00; ++a) m->memWrite(a, static_cast<uint8_t>(a * 37 + (a >> 7)));
        // A pattern in the flash to write over: 0x400 bytes from RAM.
        systemCall(*m, 6, {0, 0x0004, 0x280000, 0x5800});
        for (uint32_t a = 0x4000; a < 0x5C00; ++a)
            if (a < 0x5000 || a >= 0x5800) m->memWrite(a, static_cast<uint8_t>(0xA5 ^ a));
        std::vector<uint8_t> image(window), source(0x200);
        for (uint32_t x = 0; x < window; ++x) image[x] = m->memRead(0x200000 + x);
        for (uint32_t i = 0; i < 0x200; ++i) source[i] = m->memRead(c.from + i);
        for (uint32_t i = 0; i < 0x200; ++i) {
            const uint32_t at = c.from + i;
            image[(c.to + i) % window] &= at >= 0x200000 && at < 0x400000 ? image[at - 0x200000] : source[i];
        }
        systemCall(*m, 6, {0, 0x0002, c.to, c.from});
        EXPECT_EQ(vt_tlcs900_reg(m->cpu, XWA3) & 0xFF, 0u);
        for (uint32_t x = 0; x < window; ++x) ASSERT_EQ(m->memRead(0x200000 + x), image[x]) << std::hex << x;
    }
}

TEST(NGPBIOS, TrapOutsideFirmwareDoesNothing) {
    auto m = started();
    Asm a(0x5000);
    a.db({0x1F}).ld(A, 0x42).stAbs(0x5100, A).jr(T, a.here());
    runSnippet(*m, a, {0x01});
    // 0x1F in RAM is a no-operation: the program goes on and no call runs.
    EXPECT_EQ(m->video.vram[0x2000 + 16 * 0x41], 0);
    EXPECT_EQ(m->memRead(0x5100), 0x42);
}

}  // namespace
