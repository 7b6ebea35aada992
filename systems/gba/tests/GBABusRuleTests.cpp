// The memory map's corners, the I/O page's read and write rules, keypad requests, DMA
// register masks and transfers, the serial modes, display flags and what survives a
// reset or a saved state.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantile::gba::testing {
namespace {

uint32_t biosWord(const GBABus& bus, uint32_t o) {
    return bus.bios[o] | bus.bios[o + 1] << 8 | bus.bios[o + 2] << 16 | uint32_t(bus.bios[o + 3]) << 24;
}

struct Machine {
    explicit Machine(const std::string& marker = "") : core{romWithCode({spin}, 0x400, marker), "r.gba"} {}
    GBACore core;
    GBAMachine& m = core.machine();
};

// Reads with no memory behind them return the data bus's last value (the last opcode
// fetched, or a transfer's unit), by the halfword or byte lanes the address selects; the
// BIOS's area past its end answers with the BIOS's last opcode; addresses from
// 0x10000000 on change nothing and cost what their bits 24-27 name.
TEST(GBABusMap, UnmappedReadsAndHighAddresses) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.openBus = 0x12345678;
    m.bus.lastBIOSRead = 0xE1A0B0C0;
    struct Row {
        uint32_t address;
        int width;
        uint32_t value;
    };
    for (Row r : {Row{0x00004000, 32, 0xE1A0B0C0}, Row{0x00004002, 16, 0xE1A0}, Row{0x00FFC000, 16, 0xB0C0},
                  Row{0x00004003, 8, 0xE1}, Row{0x00004001, 8, 0xB0}, Row{0x01000002, 16, 0x1234},
                  Row{0x01000003, 8, 0x12}, Row{0x01000000, 16, 0x5678}, Row{0x04000400, 32, 0x12345678},
                  Row{0x04000402, 16, 0x1234}, Row{0x0400100C, 16, 0x5678}, Row{0x10000000, 32, 0x12345678},
                  Row{0x12000002, 16, 0x1234}, Row{0xFF000001, 8, 0x56}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.address << " width " << std::dec << r.width);
        uint32_t got = r.width == 32   ? m.bus.readMemory32(r.address, false)
                       : r.width == 16 ? m.bus.readMemory16(r.address, false)
                                       : m.bus.readMemory8(r.address);
        EXPECT_EQ(got, r.value);
    }
    // 0x12000000 would reach EWRAM, 0x13000000 IWRAM, if only bits 24-27 were decoded.
    const std::vector<uint8_t> bios = m.bus.bios;
    m.bus.writeMemory32(0x00000000, 0xAABBCCDD);
    m.bus.writeMemory16(0x00000010, 0xAABB);
    m.bus.writeMemory8(0x01000000, 0xAA);
    EXPECT_EQ(m.bus.bios, bios);
    m.bus.writeMemory32(0x12000000, 0xAABBCCDD);
    m.bus.writeMemory32(0x13000000, 0xAABBCCDD);
    EXPECT_EQ(m.bus.readMemory32(0x02000000, false), 0u);
    EXPECT_EQ(m.bus.readMemory32(0x03000000, false), 0u);
    m.bus.stopPrefetch();
    EXPECT_EQ(m.bus.accessCost(0x18000000, false, false), m.bus.accessCost(0x08000000, false, false));
    EXPECT_EQ(m.bus.accessCost(0x12000000, true, false), m.bus.accessCost(0x02000000, true, false));
}

// The BIOS answers code running outside it with the last word fetched there, by halfword
// and byte. Its bus is 32 bits wide, so a halfword (Thumb) fetch there latches the whole
// word around it as a word fetch does.
TEST(GBABusMap, BIOSProtectionByWidthAndFetch) {
    Machine t;
    GBAMachine& m = t.m;
    EXPECT_EQ(m.bus.readMemory16(0x00000002, false), 0xE129u);
    EXPECT_EQ(m.bus.readMemory16(0x00000000, false), 0xF000u);
    EXPECT_EQ(m.bus.readMemory8(0x00000003), 0xE1u);
    const uint32_t word18 = biosWord(m.bus, 0x18);
    EXPECT_EQ(m.bus.readMemory32(0x00000018, true), word18);  // a fetch sees the BIOS itself
    m.bus.fetch32(0x00000018, false);
    EXPECT_EQ(m.bus.readMemory32(0x00000000, false), word18);
    const uint32_t word20 = biosWord(m.bus, 0x20);
    ASSERT_NE(word18, word20);
    m.bus.fetch16(0x00000022, false);
    EXPECT_EQ(m.bus.readMemory32(0x00000000, false), word20);
}

// The interrupt entry of the built-in BIOS and the words programs read back from it: the
// prefetched word after the return (0x144) and the SWI return's (0x190).
TEST(GBABusMap, BIOSInterruptEntryWords) {
    Machine t;
    using Word = std::pair<uint32_t, uint32_t>;
    for (auto [offset, value] : {Word{0x018, 0xEA000042}, Word{0x01C, 0xEAFFFFFE}, Word{0x128, 0xE92D500F},
                                 Word{0x12C, 0xE3A00301}, Word{0x130, 0xE28FE000}, Word{0x134, 0xE510F004},
                                 Word{0x138, 0xE8BD500F}, Word{0x13C, 0xE25EF004}, Word{0x144, 0xE55EC002},
                                 Word{0x190, 0xE3A02004}}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(biosWord(t.m.bus, offset), value);
    }
    EXPECT_EQ(t.m.bus.bios.size(), 0x4000u);
}

// The memory control register at 0x04000800, repeated every 64 KiB of the I/O region.
TEST(GBABusMap, MemoryControlReadsBack) {
    Machine t;
    GBAMachine& m = t.m;
    EXPECT_EQ(m.bus.readMemory32(0x04000800, false), 0x0D000020u);
    EXPECT_EQ(m.bus.readMemory16(0x04000802, false), 0x0D00u);
    EXPECT_EQ(m.bus.readMemory8(0x04000803), 0x0Du);
    m.bus.writeMemory32(0x04020800, 0x0E000020);
    EXPECT_EQ(m.bus.ewramHalf, 2);
    EXPECT_EQ(m.bus.readMemory32(0x04000800, false), 0x0E000020u);
}

// VRAM: the top 32 KiB mirror the 32 KiB below them for writes too; in the bitmap modes
// bytes reach the frame buffer up to 0x13FFF and no further.
TEST(GBABusMap, VideoMemoryMirrorAndBitmapByteLimit) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x06018004, 0xBEEF);
    EXPECT_EQ(m.ppu.vram[0x10004] | m.ppu.vram[0x10005] << 8, 0xBEEF);
    m.ppu.setDispcnt(3);
    m.bus.writeMemory8(0x06013FFF, 0x56);
    EXPECT_EQ(m.ppu.vram[0x13FFE], 0x56);
    EXPECT_EQ(m.ppu.vram[0x13FFF], 0x56);
    m.bus.writeMemory8(0x06014000, 0x78);
    EXPECT_EQ(m.ppu.vram[0x14000], 0);
    EXPECT_EQ(m.ppu.vram[0x14001], 0);
}

// Past the image the cartridge answers with the address's own halfword, also by byte.
TEST(GBABusMap, CartridgeBytePastTheImage) {
    Machine t;
    GBAMachine& m = t.m;
    const uint32_t a = 0x08000000 + m.bus.romSize;
    EXPECT_EQ(m.bus.readMemory8(a), (a >> 1) & 0xFF);
    EXPECT_EQ(m.bus.readMemory8(a + 1), ((a >> 1) >> 8) & 0xFF);
}

// Battery RAM is eight bits wide: wider reads repeat the byte, wider writes store the
// byte of the value the address selects.
TEST(GBABusMap, BatteryRAMByWidth) {
    Machine t("SRAM_V110");
    GBAMachine& m = t.m;
    ASSERT_EQ(m.cartSave.kind, GBASave::Kind::sram);
    m.bus.writeMemory8(0x0E000010, 0x5A);
    EXPECT_EQ(m.bus.readMemory16(0x0E000010, false), 0x5A5Au);
    EXPECT_EQ(m.bus.readMemory32(0x0E000010, false), 0x5A5A5A5Au);
    m.bus.writeMemory16(0x0E000020, 0xABCD);
    EXPECT_EQ(m.bus.readMemory8(0x0E000020), 0xCDu);
    m.bus.writeMemory32(0x0E000030, 0x44332211);
    EXPECT_EQ(m.bus.readMemory8(0x0E000030), 0x11u);
    EXPECT_TRUE(m.cartSave.dirty);
}

// The EEPROM answers halfword and word accesses in the whole 0x0D region of a cartridge of
// up to 16 MiB, and only from 0x0DFFFF00 on a larger one; bytes never reach it.
TEST(GBABusMap, EEPROMWindowBySize) {
    struct Row {
        const char* what;
        size_t size;
        uint32_t address;
        int width;
        uint32_t value;
    };
    for (const Row& r : {Row{"small, halfword", 0x400, 0x0D000000, 16, 1}, Row{"small, word", 0x400, 0x0D000100, 32, 1},
                         Row{"small, byte: open bus", 0x400, 0x0D000002, 8, (0x0D000002u >> 1) & 0xFF},
                         Row{"32 MiB, low: the image", 0x2000000, 0x0D000000, 16, 0xABAB},
                         Row{"32 MiB, top: EEPROM", 0x2000000, 0x0DFFFF00, 16, 1}}) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> rom = romWithCode({spin}, r.size, "EEPROM_V111");
        std::fill(rom.begin() + 0x300, rom.end(), 0xAB);
        GBACore core(rom, "e.gba");
        GBAMachine& m = core.machine();
        ASSERT_EQ(m.cartSave.kind, GBASave::Kind::eeprom);
        uint32_t got = r.width == 32   ? m.bus.readMemory32(r.address, false)
                       : r.width == 16 ? m.bus.readMemory16(r.address, false)
                                       : m.bus.readMemory8(r.address);
        EXPECT_EQ(got, r.value);
    }
}

// The clock's port at 0x080000C4-C9 reads as ROM until its read-enable bit is written,
// and takes writes either way.
TEST(GBABusMap, ClockPortReadEnable) {
    std::vector<uint8_t> rom = romWithCode({spin}, 0x400);
    for (int i = 0xC4; i <= 0xC9; ++i) rom[i] = 0xEE;
    GBACore core(rom, "c.gba");
    GBAMachine& m = core.machine();
    EXPECT_EQ(m.bus.readMemory16(0x080000C8, false), 0xEEEEu);
    m.bus.writeMemory32(0x080000C4, 0x00070000);  // a word reaches the data and direction pins
    EXPECT_EQ(m.rtc.direction, 7);
    m.bus.writeMemory8(0x080000C8, 1);
    EXPECT_TRUE(m.rtc.readEnable);
    EXPECT_EQ(m.bus.readMemory16(0x080000C8, false), 1u);
    EXPECT_EQ(m.bus.readMemory8(0x080000C8), 1u);
    EXPECT_EQ(m.bus.readMemory8(0x080000C9), 0u);
    EXPECT_EQ(m.bus.readMemory16(0x080000CA, false), uint32_t(rom[0xCA] | rom[0xCB] << 8));  // past the port
}

// The cartridge image sits in a buffer of a power of two of at least 16 KiB, its tail 0xFF.
TEST(GBABusMap, ROMBufferSizeAndTail) {
    for (auto [size, buffer] : {std::pair<size_t, size_t>{0x400, 0x4000}, {0x5000, 0x8000}, {0x8000, 0x8000}}) {
        SCOPED_TRACE(size);
        GBACore core(romWithCode({spin}, size), "b.gba");
        GBAMachine& m = core.machine();
        EXPECT_EQ(m.bus.romSize, size);
        ASSERT_EQ(m.bus.rom.size(), buffer);
        if (buffer > size) EXPECT_EQ(m.bus.rom[size], 0xFF);
    }
}

// A data read from the cartridge while the prefetcher's read is in its last cycle waits
// for that read: one cycle more than its own cost (4/2 wait states here).
TEST(GBABusPrefetch, DataReadWaitsForAReadInItsLastCycle) {
    for (auto [idle, cost] : {std::pair{0, 4}, {1, 5}, {2, 4}, {3, 5}}) {
        SCOPED_TRACE(idle);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000204, 0x4014);
        m.bus.fetch16(0x08000100, false);
        m.bus.cycles += idle;
        const int64_t before = m.bus.cycles;
        m.bus.read16(0x08000200, false);
        EXPECT_EQ(m.bus.cycles - before, cost);
        EXPECT_TRUE(m.bus.pfStopped);
    }
}

// A halfword or word stored to battery RAM at an address that is not aligned lands at that
// address itself, the byte the address selects (the timing suite's save/sram, checks 6 and
// 8, which pass on the console); its aligned neighbour keeps its fresh 0xFF.
TEST(GBABusMap, BatteryRAMStoresAtUnalignedAddresses) {
    struct Row {
        uint32_t address;
        int width;
        uint32_t value;
        uint8_t stored;
    };
    for (Row r : {Row{0x0E000041, 16, 0xAABB, 0xAA}, Row{0x0E000051, 32, 0xAABBCCDD, 0xCC},
                  Row{0x0E000062, 32, 0xAABBCCDD, 0xBB}, Row{0x0E000073, 32, 0xAABBCCDD, 0xAA}}) {
        SCOPED_TRACE(r.address);
        Machine t("SRAM_V110");
        GBAMachine& m = t.m;
        if (r.width == 16)
            m.bus.writeMemory16(r.address, static_cast<uint16_t>(r.value));
        else
            m.bus.writeMemory32(r.address, r.value);
        EXPECT_EQ(m.bus.readMemory8(r.address), r.stored);
        EXPECT_EQ(m.bus.readMemory8(r.address & ~3u), 0xFFu);
    }
}

// With the prefetcher on and long idle, the buffer holds eight halfwords: eight Thumb
// fetches cost a cycle each, and the one after them starts a new burst.
TEST(GBABusPrefetch, BufferHoldsEightHalfwords) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000204, 0x4014);  // 4/2 wait states, prefetcher on
    m.bus.fetch16(0x08000100, false);
    m.bus.cycles += 1000;
    for (uint32_t a = 0x08000102; a <= 0x08000110; a += 2) {
        SCOPED_TRACE(a);
        const int64_t before = m.bus.cycles;
        m.bus.fetch16(a, true);
        EXPECT_EQ(m.bus.cycles - before, 1);
    }
    const int64_t before = m.bus.cycles;
    m.bus.fetch16(0x08000112, true);
    EXPECT_GT(m.bus.cycles - before, 1);
}

// Registers of the I/O page that read back masked, read as 0, or read as open bus.
TEST(GBAIORegisters, ReadBackAndMasks) {
    Machine t;
    GBAMachine& m = t.m;
    EXPECT_EQ(m.bus.readMemory32(0x04000004, false), 9u << 16);  // DISPSTAT, then VCOUNT
    m.bus.openBus = 0xCAFEF00D;
    struct Row {
        const char* what;
        uint32_t address;
        uint16_t written;  // written as a halfword first unless 0
        uint32_t reads;
    };
    for (const Row& r : {Row{"IE keeps 14 bits", 0x04000200, 0xFFFF, 0x3FFF},
                         Row{"IME keeps bit 0", 0x04000208, 0xFFFE, 0},
                         Row{"IME set", 0x04000208, 0x0003, 1},
                         Row{"WAITCNT keeps 15 bits", 0x04000204, 0xFFFF, 0x7FFF},
                         Row{"BLDY reads open bus", 0x04000054, 0x0010, 0xF00D},
                         Row{"mosaic reads open bus", 0x0400004C, 0x1111, 0xF00D},
                         Row{"DMA 0 source reads open bus", 0x040000B0, 0x1234, 0xF00D},
                         Row{"DMA 3 count reads 0", 0x040000DC, 0x0010, 0},
                         Row{"DMA 0 source's high half: the high half of open bus", 0x040000B2, 0x0123, 0xCAFE},
                         Row{"FIFO A reads open bus", 0x040000A2, 0, 0xCAFE},
                         Row{"unused sound offset 0x08C", 0x0400008C, 0, 0xF00D},
                         Row{"unused offset 0x0E0", 0x040000E0, 0, 0xF00D},
                         Row{"sound on", 0x04000084, 0x0080, 0x0080},
                         Row{"SOUNDCNT_L has no bits 3 and 7", 0x04000080, 0xFFFF, 0xFF77},
                         Row{"DMA 0 control, masked", 0x040000BA, 0x7FFF, 0x77E0},
                         Row{"DMA 3 control, masked", 0x040000DE, 0x7FFF, 0x7FE0},
                         Row{"timer 1 control, masked", 0x04000106, 0xFF7F, 0x47},
                         Row{"KEYINPUT ignores writes", 0x04000130, 0x0000, 0x3FF},
                         Row{"KEYCNT", 0x04000132, 0xC00F, 0xC00F},
                         Row{"unused offset, low half", 0x04000210, 0, 0xF00D},
                         Row{"unused offset, high half", 0x04000212, 0, 0xCAFE}}) {
        SCOPED_TRACE(r.what);
        if (r.written || r.address == 0x04000130) m.bus.writeMemory16(r.address, r.written);
        EXPECT_EQ(m.bus.readMemory16(r.address, false), r.reads);
    }
    // Byte writes to IF acknowledge the bits they set, in either half.
    m.interruptFlags = 0x0303;
    m.bus.writeMemory8(0x04000203, 0x01);
    EXPECT_EQ(m.interruptFlags, 0x0203);
    m.bus.writeMemory8(0x04000202, 0x02);
    EXPECT_EQ(m.interruptFlags, 0x0201);
    // Timer registers by byte: the reload, low and high.
    m.bus.writeMemory8(0x04000108, 0x34);
    m.bus.writeMemory8(0x04000109, 0x12);
    EXPECT_EQ(m.timers[2].reload, 0x1234);
}

// The keypad request: OR mode fires on any selected key, AND mode when all are down; it
// is tested only when the keys change.
TEST(GBAKeypad, RequestModes) {
    struct Row {
        const char* what;
        uint16_t keycnt;
        uint16_t pressed;
        bool raised;
    };
    for (const Row& r : {Row{"OR, one of two", 0x4003, 0x0001, true}, Row{"OR, unselected key", 0x4003, 0x0004, false},
                         Row{"AND, one of two", 0xC003, 0x0001, false}, Row{"AND, both", 0xC003, 0x0003, true},
                         Row{"AND, both and more", 0xC003, 0x0007, true}, Row{"disabled", 0x0003, 0x0003, false},
                         Row{"AND with nothing selected", 0xC000, 0x0003, false}}) {
        SCOPED_TRACE(r.what);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000132, r.keycnt);
        m.setKeys(r.pressed);
        EXPECT_EQ(m.bus.readMemory16(0x04000130, false), ~r.pressed & 0x3FFu);
        EXPECT_EQ((m.interruptFlags & 0x1000) != 0, r.raised);
        m.interruptFlags = 0;
        m.setKeys(r.pressed);  // no change, no request
        EXPECT_EQ(m.interruptFlags & 0x1000, 0);
    }
}

// DMA register writes: the address halves keep 28 bits.
TEST(GBADMARegisters, AddressMasks) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x040000B2, 0xFFFF);
    m.bus.writeMemory16(0x040000B0, 0xFFFF);
    EXPECT_EQ(m.dma[0].source, 0x0FFFFFFFu);
    m.bus.writeMemory32(0x040000D8, 0xFFFFFFFF);
    EXPECT_EQ(m.dma[3].target, 0x0FFFFFFFu);
    m.bus.writeMemory8(0x040000CB, 0xFF);
    EXPECT_EQ(m.dma[2].source >> 16, 0x0F00u);
}

// Immediate transfers of two halfwords: address steps, repeat ignored, the end request;
// the channel's registers, visible and running, are left as they were before it.
TEST(GBADMATransfers, ImmediateTransferRules) {
    struct Row {
        const char* what;
        uint16_t control;  // without the enable bit
        int sourceStep, targetStep;
    };
    for (const Row& r : {Row{"increment both", 0x0000, 2, 2}, Row{"decrement source", 0x0080, -2, 2},
                         Row{"fixed source, decrement target", 0x0120, 0, -2}, Row{"fixed target", 0x0040, 2, 0},
                         Row{"source control 3 is fixed", 0x0180, 0, 2},
                         Row{"target control 3 increments", 0x0060, 2, 2},
                         Row{"repeat and end request", 0x4200, 2, 2}}) {
        SCOPED_TRACE(r.what);
        Machine t;
        GBAMachine& m = t.m;
        const uint32_t source = 0x02000100, target = 0x02001000;
        for (uint32_t i = 0; i < 0x20; ++i) m.bus.ewram[0xF0 + i] = static_cast<uint8_t>(0x10 + i);
        m.bus.writeMemory32(0x040000D4, source);
        m.bus.writeMemory32(0x040000D8, target);
        m.bus.writeMemory16(0x040000DC, 2);
        m.bus.writeMemory16(0x040000DE, 0x8000 | r.control);
        const uint32_t runningSource = m.dma[3].internalSource, runningTarget = m.dma[3].internalTarget;
        letTransfersStart(m);
        EXPECT_FALSE(m.dma[3].enabled);
        EXPECT_EQ(m.bus.readMemory16(0x040000DE, false), r.control);
        EXPECT_EQ((m.interruptFlags & 0x0800) != 0, (r.control & 0x4000) != 0);
        EXPECT_EQ(m.dma[3].source, source);
        EXPECT_EQ(m.dma[3].target, target);
        EXPECT_EQ(m.dma[3].internalSource, runningSource);
        EXPECT_EQ(m.dma[3].internalTarget, runningTarget);
        const uint32_t second = m.bus.readMemory16(source + r.sourceStep, false);
        EXPECT_EQ(m.bus.readMemory16(target + r.targetStep, false), second);
        if (r.targetStep != 0) EXPECT_EQ(m.bus.readMemory16(target, false), m.bus.readMemory16(source, false));
    }
    // A word copied onto the channel's own source register.
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory32(0x02000000, 0x03000000);
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x040000D4);
    m.bus.writeMemory16(0x040000DC, 1);
    m.bus.writeMemory16(0x040000DE, 0x8400);
    letTransfersStart(m);
    EXPECT_EQ(m.dma[3].source, 0x02000000u);
    EXPECT_FALSE(m.dma[3].enabled);
}

// A transfer's cartridge access is non-sequential only as its first there or after one
// that ended next to a 128 KiB boundary, wherever its own address goes (hw-test's
// 128kb-boundary: four words into a fixed IWRAM word at the power-on wait states, 8 cycles
// a non-sequential word, 6 a sequential one). The closing cycle of an immediate transfer
// overlaps the processor's next access only when that is a non-sequential cartridge one.
TEST(GBADMATransfers, CartridgeSequenceAcrossA128KiBBoundary) {
    struct Row {
        uint32_t source;
        uint16_t control;  // without the enable bit: words, target fixed, source up or down
        int reads;         // the reads' cycles
    };
    for (const Row& r : {Row{0x07FFFFF8, 0x0440, 1 + 1 + 8 + 6}, Row{0x080003F8, 0x0440, 8 + 6 + 6 + 6},
                         Row{0x0801FFF8, 0x0440, 8 + 6 + 8 + 6}, Row{0x08000408, 0x04C0, 8 + 6 + 6 + 6},
                         Row{0x08020008, 0x04C0, 8 + 6 + 6 + 6}, Row{0x08020000, 0x04C0, 8 + 6 + 8 + 6}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.source << " " << r.control);
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory32(0x040000D4, r.source);
        m.bus.writeMemory32(0x040000D8, 0x03000100);
        m.bus.writeMemory16(0x040000DC, 4);
        m.bus.writeMemory16(0x040000DE, 0x8000 | r.control);
        m.dma.immediate = 0;
        const int64_t from = m.bus.cycles;
        m.dma.run(3);
        // Two start-up cycles, the reads, four IWRAM writes and the closing cycle.
        EXPECT_EQ(m.bus.cycles - from, 2 + r.reads + 4 + 1);
        const int64_t end = m.bus.cycles;
        m.bus.read32(0x03000000, true);
        EXPECT_EQ(m.bus.cycles - end, 1) << "an IWRAM read follows the closing cycle";
    }
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x02000100);
    m.bus.writeMemory16(0x040000DC, 1);
    m.bus.writeMemory16(0x040000DE, 0x8000);
    m.dma.immediate = 0;
    m.dma.run(3);
    const int64_t end = m.bus.cycles;
    m.bus.read16(0x08000102, true);
    EXPECT_EQ(m.bus.cycles - end, 3) << "a sequential cartridge read waits for it";
}

// An immediate transfer falls due two cycles after the processor's store starts it. Finding
// the bus free then (the processor works internally) with the processor's code outside the
// game pak, it takes it at once with one start-up cycle (hw-test's start-delay); from code
// in the game pak it takes it from the cycle after the processor's last access, and falling
// due in a processor access it waits for that access's end, with two (the timing suite's
// DMA_pause_timing programs). One halfword from EWRAM to EWRAM: 3 + 3 cycles, then the
// closing cycle.
TEST(GBADMATransfers, ImmediateStartFindsTheBusFreeOrWaitsForTheAccess) {
    struct Row {
        const char* what;
        uint32_t code;        // where the processor runs
        bool romRead;         // a game-pak word read (8 cycles at power-on) right after the store
        int64_t firstAccess;  // cycles from the store's end to the transfer's first access
    };
    for (const Row& r : {Row{"internal cycles, code in IWRAM", 0x03000100, false, 3},
                         Row{"internal cycles, code in the game pak", 0x08000000, false, 2 + 2},
                         Row{"a game-pak read, code in IWRAM", 0x03000100, true, 8 + 2}}) {
        SCOPED_TRACE(r.what);
        Machine t;
        GBAMachine& m = t.m;
        m.cpu.refill(r.code);
        m.bus.writeMemory32(0x040000D4, 0x02000000);
        m.bus.writeMemory32(0x040000D8, 0x02000100);
        m.bus.writeMemory16(0x040000DC, 1);
        m.bus.write16(0x040000DE, 0x8000, false);
        const int64_t stored = m.bus.cycles;
        if (r.romRead) m.bus.read32(0x08000000, false);
        else m.bus.cycles += 4;  // internal cycles past the due point
        m.bus.read32(0x03000000, false);
        // The transfer's accesses, its closing cycle, then the IWRAM read.
        EXPECT_EQ(m.bus.cycles - stored, r.firstAccess + 6 + GBADMA::tail + 1);
    }
}

// The vertical-blank transfer is requested two cycles into line 160 and takes the bus a
// cycle later, as the horizontal one does: from code in IWRAM with the bus free (b . there,
// an access every cycle) its read of timer 0 comes at the line's cycle 4, from the game pak
// (the same loop there, 8 cycles a fetch at power-on) after the fetch under way, with two
// start-up cycles. A state saved in line 159 while it waits decides the same.
TEST(GBADMATransfers, VerticalBlankTransferTakesTheBusAsTheHorizontalOneDoes) {
    for (bool iwram : {true, false}) {
        SCOPED_TRACE(iwram ? "code in IWRAM" : "code in the game pak");
        Machine a, b;
        GBAMachine& m = a.m;
        while (!(m.line == 159 && m.hblankDone)) m.step();
        for (uint32_t i = 0; i < 4; ++i) m.bus.iwram[0x100 + i] = uint8_t(spin >> (8 * i));
        if (iwram) m.cpu.refill(0x03000100);
        m.bus.writeMemory16(0x04000102, 0);
        m.bus.writeMemory16(0x04000102, 0x0080);  // timer 0 counts every cycle from here + 2
        const int64_t timerStart = m.bus.cycles + 2;
        m.bus.writeMemory32(0x040000BC, 0x04000100);
        m.bus.writeMemory32(0x040000C0, 0x03000000);
        m.bus.writeMemory32(0x040000C4, 0x91000001);  // one halfword, fixed source, at the blank
        const auto state = a.core.saveState();
        ASSERT_TRUE(state && b.core.loadState(*state));
        for (GBAMachine* n : {&a.m, &b.m}) {
            while (n->line != 160 || n->bus.cycles < n->lineStart + 40) n->step();
            EXPECT_FALSE(n->dma[1].enabled);
        }
        const int64_t line160 = m.lineStart;
        const int64_t readEnd = timerStart + m.bus.readMemory16(0x03000000, false);
        if (iwram) EXPECT_EQ(readEnd - line160, 5) << "read in the line's cycle 4";
        else EXPECT_GE(readEnd - line160, 6);
        EXPECT_EQ(b.m.bus.readMemory16(0x03000000, false), m.bus.readMemory16(0x03000000, false));
        EXPECT_EQ(b.m.bus.cycles, m.bus.cycles);
    }
}

// A transfer from the BIOS area moves the last value any transfer moved: 0 after power-on.
TEST(GBADMATransfers, FromTheBIOSAreaMovesTheLastValue) {
    Machine t;
    GBAMachine& m = t.m;
    auto copyWord = [&](uint32_t from, uint32_t to) {
        m.bus.writeMemory32(0x040000D4, from);
        m.bus.writeMemory32(0x040000D8, to);
        m.bus.writeMemory16(0x040000DC, 1);
        m.bus.writeMemory16(0x040000DE, 0x8400);
        letTransfersStart(m);
    };
    m.bus.writeMemory32(0x02000100, 0xAAAAAAAA);
    copyWord(0x00000000, 0x02000100);
    EXPECT_EQ(m.bus.readMemory32(0x02000100, false), 0u);
    m.bus.writeMemory32(0x02000200, 0x12345678);
    copyWord(0x02000200, 0x02000300);
    copyWord(0x00000010, 0x02000400);
    EXPECT_EQ(m.bus.readMemory32(0x02000400, false), 0x12345678u);
}

// Start timings over whole frames: a repeating horizontal-blank channel runs on lines
// 0-159 only, a vertical-blank one once a frame; the sound-request timing on channels 0 and 3 never starts.
TEST(GBADMATransfers, StartTimingsOverAFrame) {
    Machine t;
    GBAMachine& m = t.m;
    t.core.runFrame();  // now at the start of line 160
    m.bus.writeMemory16(0x02000000, 0x1111);
    // Channel 0: one fixed halfword into an incrementing target, every horizontal blank.
    m.bus.writeMemory32(0x040000B0, 0x02000000);
    m.bus.writeMemory32(0x040000B4, 0x02010000);
    m.bus.writeMemory16(0x040000B8, 1);
    m.bus.writeMemory16(0x040000BA, 0x8000 | 0x2000 | 0x0200 | 0x0100);
    // Channel 1: the same at the start of each vertical blank.
    m.bus.writeMemory32(0x040000BC, 0x02000000);
    m.bus.writeMemory32(0x040000C0, 0x02030000);
    m.bus.writeMemory16(0x040000C4, 1);
    m.bus.writeMemory16(0x040000C6, 0x8000 | 0x1000 | 0x0200 | 0x0100);
    // Channel 2: the same at each horizontal blank, its target reloaded each time.
    m.bus.writeMemory32(0x040000C8, 0x02000000);
    m.bus.writeMemory32(0x040000CC, 0x02040000);
    m.bus.writeMemory16(0x040000D0, 1);
    m.bus.writeMemory16(0x040000D2, 0x8000 | 0x2000 | 0x0200 | 0x0100 | 0x0060);
    // Channel 3 on the special timing: the video capture, from line 2 of the next frame
    // (one unit, no repeat: the first line's transfer ends it).
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x02020000);
    m.bus.writeMemory16(0x040000DC, 1);
    m.bus.writeMemory16(0x040000DE, 0x8000 | 0x3000);
    t.core.runFrame();
    // The vertical-blank transfer comes three cycles into line 160, after the frame's end.
    while (m.bus.cycles < m.lineStart + 16) m.step();
    EXPECT_EQ(m.dma[0].internalTarget, 0x02010000u + 160 * 2);
    EXPECT_EQ(m.bus.readMemory16(0x0201013E, false), 0x1111u);
    EXPECT_EQ(m.bus.readMemory16(0x02010140, false), 0u);
    EXPECT_EQ(m.dma[1].internalTarget, 0x02030002u);
    EXPECT_EQ(m.bus.readMemory16(0x02030000, false), 0x1111u);
    EXPECT_EQ(m.dma[2].internalTarget, 0x02040000u);
    EXPECT_EQ(m.bus.readMemory16(0x02040000, false), 0x1111u);
    EXPECT_EQ(m.bus.readMemory16(0x02040002, false), 0u);
    EXPECT_FALSE(m.dma[3].enabled);
    EXPECT_EQ(m.bus.readMemory16(0x02020000, false), 0x1111u);
    EXPECT_EQ(m.bus.readMemory16(0x02020002, false), 0u);
}

// The video capture with the repeat bit runs in lines 2-161 and stops at line 162; it
// takes its requests from the frame after the one it was enabled in (hw-test's
// exact-timing: enabled in line 0, its first transfer comes a frame later).
TEST(GBADMATransfers, VideoCaptureRunsInLines2To161FromTheNextFrame) {
    Machine t;
    GBAMachine& m = t.m;
    while (m.line != 0) m.step();
    m.bus.writeMemory16(0x02000000, 0x2222);
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x02020000);
    m.bus.writeMemory16(0x040000DC, 1);
    m.bus.writeMemory16(0x040000DE, 0x8000 | 0x3000 | 0x0200 | 0x0100);  // repeat, fixed source
    while (m.line != 100) m.step();
    EXPECT_EQ(m.bus.readMemory16(0x02020000, false), 0u) << "no capture in the frame it was enabled in";
    while (m.line != 1) m.step();
    EXPECT_EQ(m.bus.readMemory16(0x02020000, false), 0u);
    while (m.line != 3) m.step();
    EXPECT_EQ(m.bus.readMemory16(0x02020000, false), 0x2222u) << "the capture of line 2";
    while (m.line != 163) m.step();
    EXPECT_FALSE(m.dma[3].enabled) << "stopped at line 162";
    EXPECT_EQ(m.bus.readMemory16(0x02020000 + 159 * 2, false), 0x2222u) << "the capture of line 161";
    EXPECT_EQ(m.bus.readMemory16(0x02020000 + 160 * 2, false), 0u);
}

// A higher channel's horizontal-blank transfer due in a lower one's: its two start-up
// cycles pass beside the lower transfer, which runs on through them, so the pause costs
// the lower one only the higher one's accesses (exact-timing, DMA_pause_timing_mid_1),
// and a lower one reading the game pak resumes there with a non-sequential read
// (DMA_pause_timing_ROM_to_IWRAM). Channel 3 moves 150 halfwords from line 50's cycle 800
// on, with and without channel 0 moving timer 0 at the line's horizontal blank.
TEST(GBADMATransfers, HorizontalBlankTransferStartsBesideTheOneItPauses) {
    struct Row {
        const char* what;
        uint32_t source;
        int64_t cost;  // what the pause adds to the lower transfer
    };
    // Power-on wait states: a game-pak halfword 5 cycles non-sequential, 3 sequential.
    for (const Row& r : {Row{"timer 0", 0x04000100, 2}, Row{"the game pak", 0x08000000, 2 + (5 - 3)}}) {
        SCOPED_TRACE(r.what);
        int64_t end[2] = {};
        for (bool higher : {false, true}) {
            Machine t;
            GBAMachine& m = t.m;
            while (!(m.line == 50 && m.bus.cycles >= m.lineStart + 800)) m.step();
            const int64_t line50 = m.lineStart;
            m.bus.writeMemory16(0x04000100, 0);
            m.bus.writeMemory16(0x04000102, 0x0080);
            if (higher) {
                m.bus.writeMemory32(0x040000B0, 0x04000100);
                m.bus.writeMemory32(0x040000B4, 0x03000400);
                m.bus.writeMemory16(0x040000B8, 1);
                m.bus.write16(0x040000BA, 0x8000 | 0x2000 | 0x0100, false);  // at the blank, fixed source
            }
            m.bus.writeMemory32(0x040000D4, r.source);
            m.bus.writeMemory32(0x040000D8, 0x03000000);
            m.bus.writeMemory16(0x040000DC, 150);
            m.bus.write16(0x040000DE, 0x8000 | (r.source < 0x08000000 ? 0x0100 : 0), false);
            const int64_t started = m.bus.cycles;
            while (m.dma[3].enabled || (higher && m.dma[0].enabled)) m.step();
            end[higher] = m.bus.busFreeFrom - started;
            EXPECT_LT(started - line50, 1009 - 20);
            if (higher && r.source < 0x08000000) {
                const uint16_t h = m.bus.readMemory16(0x03000400, false);
                int k = 0;
                auto sample = [&](int i) { return m.bus.readMemory16(0x03000000 + 2 * i, false); };
                while (k + 1 < 150 && uint16_t(sample(k + 1) - sample(k)) == 2) ++k;
                ASSERT_LT(k + 1, 150) << "the lower transfer paused";
                EXPECT_LE(uint16_t(h - sample(k)), 2) << "the lower one ran on through the start-up";
                EXPECT_EQ(uint16_t(sample(k + 1) - sample(k)), 2 + r.cost);
            }
        }
        EXPECT_GT(end[0], 300) << "the transfer spans the blank's request";
        EXPECT_EQ(end[1] - end[0], r.cost);
    }
}

// Timer 0 at one cycle a step and reload 0xFFFF overflows every cycle: a cascaded timer 1
// counts each overflow, with the timer 0 request raised.
TEST(GBATimerRules, OverflowEveryCycleDrivesACascade) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000104, 0x0000);
    m.bus.writeMemory16(0x04000106, 0x0084);
    m.bus.writeMemory16(0x04000100, 0xFFFF);
    m.bus.writeMemory16(0x04000102, 0x00C0);
    m.bus.cycles += 100;
    m.timers.update();  // as the scheduler does at each overflow it has due
    const uint32_t first = m.bus.readMemory16(0x04000104, false);
    m.bus.cycles += 250;
    m.timers.update();
    EXPECT_EQ(m.bus.readMemory16(0x04000104, false) - first, 250u);
    EXPECT_TRUE(m.interruptFlags & 0x0008);
    EXPECT_EQ(m.bus.readMemory16(0x04000102, false), 0x00C0u);
}

// Serial modes without a partner: how long each runs and what it reads back.
TEST(GBASerialModes, MultiplayerWordAndExternalClock) {
    // A multi-player transfer is the parent's 18-bit frame at the baud rate.
    for (const auto& [baud, cycles] : {std::pair{0, 31457}, {1, 7864}, {2, 5243}, {3, 2621}}) {
        SCOPED_TRACE(baud);
        Machine t;
        GBAMachine& m = t.m;
        const int64_t start = m.bus.cycles;
        m.bus.writeMemory16(0x0400012A, 0x1234);  // SIOMLT_SEND
        m.bus.writeMemory16(0x04000128, static_cast<uint16_t>(0x2080 | 0x4000 | baud));
        EXPECT_EQ(m.sioCompleteAt - start, cycles);
        m.bus.cycles = start + cycles - 1;
        EXPECT_EQ(m.bus.readMemory16(0x04000128, false) & 0x80, 0x80u);
        m.bus.cycles = start + cycles;
        EXPECT_EQ(m.bus.readMemory16(0x04000120, false), 0x1234u);  // the parent's own data
        for (uint32_t a = 0x04000122; a < 0x04000128; a += 2) EXPECT_EQ(m.bus.readMemory16(a, false), 0xFFFFu);
        EXPECT_EQ(m.bus.readMemory16(0x04000128, false) & 0x80, 0u);
    }
    {
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000128, 0x1083);
        const int64_t ends = m.sioCompleteAt;
        m.bus.writeMemory16(0x04000128, 0x1081);  // a start while one runs only stores
        EXPECT_EQ(m.sioCompleteAt, ends);
        m.bus.cycles = ends;
        EXPECT_EQ(m.bus.readMemory32(0x04000120, false), 0xFFFFFFFFu);
    }
    {
        Machine t;
        GBAMachine& m = t.m;
        m.bus.writeMemory16(0x04000128, 0x8080);  // external clock; bit 15 is not kept, SI reads high
        EXPECT_EQ(m.sioCompleteAt, GBAMachine::never);
        EXPECT_EQ(m.bus.readMemory16(0x04000128, false), 0x0084u);
    }
}

// Display flags and requests through a frame: line 227 is outside vertical blank, the
// VCOUNT match and VBlank requests come only when enabled, and the wrap to line 0
// reloads the affine reference points.
TEST(GBADisplayEvents, FlagsAndRequestsThroughAFrame) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000004, (100 << 8) | 0x0020);  // VCOUNT match at 100, no VBlank request
    m.ppu.refX[0] = 0x1234;
    m.ppu.curX[0] = 0x7777;
    bool sawMatch = false, sawVBlank = false;
    int lastLine = m.line;
    while (m.frameCount < 2) {
        m.step();
        if (m.line != lastLine) {
            lastLine = m.line;
            const uint32_t stat = m.bus.readMemory16(0x04000004, false);
            if (m.line == 100 && (m.interruptFlags & 4)) sawMatch = true;
            if (m.interruptFlags & 1) sawVBlank = true;
            if (m.line == 227) EXPECT_EQ(stat & 1, 0u);
            if (m.line == 226) EXPECT_EQ(stat & 1, 1u);
            if (m.line == 0) EXPECT_EQ(m.ppu.curX[0], 0x1234);
        }
    }
    EXPECT_TRUE(sawMatch);
    EXPECT_FALSE(sawVBlank);
}

// An enabled request wakes a halted processor with IME clear, and is not taken then.
TEST(GBAInterruptRules, HaltWakesWithoutIME) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000200, 0x0008);  // timer 0's request
    m.bus.writeMemory16(0x04000100, 0xFFF0);
    m.bus.writeMemory16(0x04000102, 0x00C0);
    m.halt();
    ASSERT_TRUE(m.cpu.halted);
    for (int i = 0; i < 100 && m.cpu.halted; ++i) m.step();
    EXPECT_FALSE(m.cpu.halted);
    EXPECT_TRUE(m.interruptFlags & 0x0008);
    EXPECT_EQ(m.cpu.r[15] & 0xFF000000u, 0x08000000u);  // still in the game's code
}

// An interrupt taken in the game's code enters the BIOS at 0x18, calls the handler kept at
// 0x03007FFC with lr = 0x138 and returns to the interrupted instruction; the BIOS then
// answers the game's reads with the word fetched after its return, 0xE55EC002.
TEST(GBAInterruptRules, EntryThroughTheBIOSAndBack) {
    Machine t;
    GBAMachine& m = t.m;
    const uint32_t handler[] = {
        0xE1A0100E,  // mov r1, lr
        0xE3A02403,  // mov r2, #0x03000000
        0xE5821100,  // str r1, [r2, #0x100]
        0xE3A03001,  // mov r3, #1
        0xE2800C02,  // add r0, r0, #0x200
        0xE1C030B2,  // strh r3, [r0, #2]   acknowledge VBlank
        0xE12FFF1E,  // bx lr
    };
    for (size_t i = 0; i < std::size(handler); ++i) m.bus.writeMemory32(0x03000000 + 4 * uint32_t(i), handler[i]);
    m.bus.writeMemory32(0x03007FFC, 0x03000000);
    m.bus.writeMemory16(0x04000004, 0x0008);
    m.bus.writeMemory16(0x04000200, 0x0001);
    m.bus.writeMemory16(0x04000208, 0x0001);
    ASSERT_FALSE(m.cpu.fI);
    bool enteredAt18 = false;
    for (int i = 0; i < 200000 && !(m.bus.readMemory32(0x03000100, false) && m.cpu.r[15] >= 0x08000000); ++i) {
        m.step();
        if (m.cpu.r[15] - 8 == 0x18) enteredAt18 = true;
    }
    EXPECT_TRUE(enteredAt18);
    EXPECT_EQ(m.bus.readMemory32(0x03000100, false), 0x138u);
    EXPECT_EQ(m.cpu.r[15] - 8, 0x08000000u);
    EXPECT_EQ(m.interruptFlags & 1, 0);
    EXPECT_EQ(m.bus.readMemory32(0x00000000, false), 0xE55EC002u);
}

// The I/O trace stops after 400 lines per machine.
TEST(GBADiagnosticsRules, IOTraceStopsAt400Lines) {
    Machine t;
    GBAMachine& m = t.m;
    GBADiagnostics d;
    d.ioTrace = std::pair{0x130u, 0x130u};
    m.setDiagnostics(d);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 500; ++i) m.bus.readMemory16(0x04000130, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    const std::string line = "IO read 130 = 3FF pc ";
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 400u);
}

// A reset empties the work RAMs and keeps the battery RAM.
TEST(GBABootReset, KeepsBatteryEmptiesWorkRAM) {
    Machine t("SRAM_V110");
    GBAMachine& m = t.m;
    m.bus.writeMemory8(0x0E000005, 0x42);
    m.bus.writeMemory32(0x02000000, 0x11223344);
    m.bus.writeMemory32(0x03000000, 0x55667788);
    m.powerOn();
    EXPECT_EQ(m.bus.readMemory8(0x0E000005), 0x42u);
    EXPECT_EQ(m.bus.readMemory32(0x02000000, false), 0u);
    EXPECT_EQ(m.bus.readMemory32(0x03000000, false), 0u);
    EXPECT_EQ(m.bus.cycles, 15);
}

// What a state does not hold is rebuilt from what it does: the wait tables and the
// prefetcher's switch from WAITCNT, the EWRAM wait from the memory control register, and
// the timers' running fields from their control.
TEST(GBABootState, DerivedFieldsAreRebuiltOnLoad) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x04000204, 0x4317);
    m.bus.writeMemory32(0x04000800, 0x0E000020);
    m.bus.writeMemory16(0x0400010A, 0x00C6);  // timer 2: 256 cycles a step, cascaded, request
    const std::array<int, 6> waits = m.bus.romWait;
    auto state = t.core.saveState();
    ASSERT_TRUE(state);
    m.powerOn();
    ASSERT_EQ(m.bus.ewramHalf, 3);
    ASSERT_FALSE(m.bus.prefetchEnabled);
    ASSERT_TRUE(t.core.loadState(*state));
    EXPECT_EQ(m.bus.romWait, waits);
    EXPECT_EQ(m.bus.sramWait, 9);
    EXPECT_TRUE(m.bus.prefetchEnabled);
    EXPECT_EQ(m.bus.ewramHalf, 2);
    EXPECT_TRUE(m.timers[2].enabled);
    EXPECT_TRUE(m.timers[2].cascade);
    EXPECT_TRUE(m.timers[2].irq);
    EXPECT_EQ(m.timers[2].prescaleShift, 8);
}

// A halfword a transfer moves fills both halves of what unmapped reads return.
TEST(GBADMATransfers, HalfwordUnitsLeaveTheHalfwordTwiceOnTheBus) {
    Machine t;
    GBAMachine& m = t.m;
    m.bus.writeMemory16(0x02000000, 0xBEEF);
    m.bus.writeMemory32(0x040000D4, 0x02000000);
    m.bus.writeMemory32(0x040000D8, 0x02000100);
    m.bus.writeMemory16(0x040000DC, 1);
    m.bus.writeMemory16(0x040000DE, 0x8000);
    letTransfersStart(m);
    EXPECT_EQ(m.bus.readMemory32(0x01000000, false), 0xBEEFBEEFu);
}

// Two suspended BIOS calls survive a saved state with their four arguments each.
TEST(GBABootState, SuspendedCallsRoundTrip) {
    Machine t;
    GBAMachine& m = t.m;
    for (int k = 0; k < 2; ++k) {
        GBAMachine::BiosJob j;
        j.kind = 11 + k;
        j.address = 0x08000100 + 4 * k;
        j.args = {1u + k, 2u + k, 3u + k, 4u + k};
        j.s0 = 5;
        j.s1 = 6;
        j.s3 = 7;
        j.s2 = 8 + k;
        m.biosJobs.push_back(j);
    }
    auto state = t.core.saveState();
    ASSERT_TRUE(state);
    m.biosJobs.clear();
    ASSERT_TRUE(t.core.loadState(*state));
    ASSERT_EQ(m.biosJobs.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(m.biosJobs[k].kind, 11 + k);
        EXPECT_EQ(m.biosJobs[k].address, 0x08000100u + 4 * k);
        EXPECT_EQ(m.biosJobs[k].args[3], 4u + k);
        EXPECT_EQ(m.biosJobs[k].s2, 8 + k);
    }
}

}  // namespace
}  // namespace vantile::gba::testing
