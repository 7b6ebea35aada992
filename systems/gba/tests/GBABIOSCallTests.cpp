// The BIOS calls the machine answers itself: results, edge cases, bad input and costs.

#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace vantile::gba::testing {
namespace {

struct Bench {
    GBACore core{romWithCode({spin}, 0x400), "bios.gba"};
    GBAMachine& m = core.machine();

    // Runs one call and returns the cycles it cost.
    int64_t call(uint32_t n) {
        int64_t before = m.bus.cycles;
        m.handleSWI(n);
        return m.bus.cycles - before;
    }
    void put(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m.bus.writeMemory8(address + uint32_t(i), bytes[i]);
    }
    uint32_t word(uint32_t address) { return m.bus.readMemory32(address, false); }
    uint32_t half(uint32_t address) { return m.bus.readMemory16(address, false); }
};

// Div, DivArm and Sqrt run as ARM code in the BIOS, through the SWI dispatcher: each
// round of their loops is its instructions' fetches from BIOS memory (one cycle each, a
// taken branch three), so the time follows the operands. Returns the cycles from the
// call's first instruction to the dispatcher's return at 0x170.
struct BIOSRun {
    std::array<uint32_t, 16> r{};
    int64_t body = -1;
};
BIOSRun runBIOSCall(uint32_t n, uint32_t entry, uint32_t r0, uint32_t r1) {
    GBACore core(romWithCode({0xEF000000 | n << 16, spin}), "bios.gba");  // swi n; b .
    GBAMachine& m = core.machine();
    m.cpu.r[0] = r0;
    m.cpu.r[1] = r1;
    m.cpu.r[2] = 0xCAFE;
    m.cpu.r[3] = 0x77;
    int64_t entered = -1, returned = -1;
    for (int guard = 0; guard < 5000 && m.executingAddress() != 0x08000004; ++guard) {
        if (m.executingAddress() == entry && entered < 0) entered = m.bus.cycles;
        if (m.executingAddress() == 0x170 && returned < 0) returned = m.bus.cycles;
        m.step();
    }
    EXPECT_EQ(m.executingAddress(), 0x08000004u);
    return {m.cpu.r, returned - entered};
}

TEST(GBABIOSArithmetic, DivideResultsAndCost) {
    struct Row {
        uint32_t call, r0, r1;
        uint32_t quotient, remainder, magnitude;
        int64_t cycles;
    };
    // 14 + 14 a quotient bit (the rounds: the denominator doubled up to the numerator's
    // top bit, then one subtraction a bit; at least one); DivArm's exchange 3 more.
    const Row rows[] = {
        {6, 7, uint32_t(-2), uint32_t(-3), 1, 3, 14 + 14 * 2},
        {6, uint32_t(-7), 2, uint32_t(-3), uint32_t(-1), 3, 14 + 14 * 2},
        {6, uint32_t(-7), 0, uint32_t(-1), uint32_t(-7), 1, 11},  // by zero: a defined answer
        {6, 7, 0, 1, 7, 1, 11},
        {6, 0x80000000, uint32_t(-1), 0x80000000, 0, 0x80000000, 14 + 14 * 32},
        {6, 1, 0x7FFFFFFF, 0, 1, 0, 14 + 14},  // a small quotient costs the least
        {6, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0, 0x7FFFFFFF, 14 + 14 * 31},
        {6, 1000, 10, 100, 0, 100, 14 + 14 * 7},
        {7, uint32_t(-2), 7, uint32_t(-3), 1, 3, 3 + 14 + 14 * 2},  // operands exchanged
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "swi " << r.call << " " << r.r0 << " / " << r.r1);
        const BIOSRun run = runBIOSCall(r.call, r.call == 7 ? 0x430 : 0x43C, r.r0, r.r1);
        EXPECT_EQ(run.r[0], r.quotient);
        EXPECT_EQ(run.r[1], r.remainder);
        EXPECT_EQ(run.r[3], r.magnitude);
        EXPECT_EQ(run.r[2], 0xCAFEu);  // the dispatcher keeps r2, r11 and r12
        EXPECT_EQ(run.body, r.cycles);
    }
    // Every quotient and remainder as C++'s truncating division gives them.
    for (auto [num, den] : {std::pair{123456789, -1000}, {-5, 5}, {0x7FFFFFFF, 0x7FFFFFFF}, {-0x7FFFFFFF, 3}, {0, -9}}) {
        SCOPED_TRACE(::testing::Message() << num << " / " << den);
        const BIOSRun run = runBIOSCall(6, 0x43C, uint32_t(num), uint32_t(den));
        EXPECT_EQ(int32_t(run.r[0]), num / den);
        EXPECT_EQ(int32_t(run.r[1]), num % den);
        EXPECT_EQ(run.r[3], uint32_t(std::abs(num / den)));
    }
}

TEST(GBABIOSArithmetic, SquareRootChecksumAndUnknownCalls) {
    // 151 less 4 a round the result's top bit stands below bit 15 (Sqrt's alignment rounds
    // cost 5, its result rounds 9); 0 takes every alignment round and one result round.
    for (auto [in, out, cycles] : {std::tuple{0xFFFFFFFFu, 65535u, 151}, {0u, 0u, 96}, {15u, 3u, 151 - 4 * 14},
                                   {16u, 4u, 151 - 4 * 13}, {0x40000000u, 0x8000u, 151}, {0x3FFFFFFFu, 0x7FFFu, 151 - 4}}) {
        SCOPED_TRACE(in);
        const BIOSRun run = runBIOSCall(8, 0x4B8, in, 0x1234);
        EXPECT_EQ(run.r[0], out);
        EXPECT_EQ(run.r[1], 0x1234u);  // r1 and r3 are kept
        EXPECT_EQ(run.r[3], 0x77u);
        EXPECT_EQ(run.body, cycles);
    }
    Bench b;
    EXPECT_EQ(b.call(0x0D), 40);
    EXPECT_EQ(b.m.cpu.r[0], 0xBAAE187Fu);
    for (uint32_t n : {0x1Au, 0x2Bu, 0x40u, 0xFFu}) {
        SCOPED_TRACE(n);
        for (int i = 0; i < 15; ++i) b.m.cpu.r[i] = 0x100 + uint32_t(i);
        auto before = b.m.cpu.r;
        EXPECT_EQ(b.call(n), 40);
        EXPECT_EQ(b.m.cpu.r, before);
    }
}

TEST(GBABIOSArithmetic, AffineParameters) {
    Bench b;
    // Texture centre (0x1000, 0x2000), screen centre (10, 20), scale 1.0, angle 0 and 90°.
    for (auto [angle, pa, pb, pc, pd] : {std::tuple{0x0000u, 0x100u, 0u, 0u, 0x100u},
                                         std::tuple{0x4000u, 0u, 0xFF00u, 0x100u, 0u}}) {
        SCOPED_TRACE(angle);
        b.put(0x02000000, {0x00, 0x10, 0, 0, 0x00, 0x20, 0, 0, 10, 0, 20, 0, 0x00, 0x01, 0x00, 0x01,
                           uint8_t(angle), uint8_t(angle >> 8), 0, 0});
        b.m.cpu.r[0] = 0x02000000;
        b.m.cpu.r[1] = 0x02000100;
        b.m.cpu.r[2] = 1;
        EXPECT_EQ(b.call(0x0E), 40 + 60);
        EXPECT_EQ(b.half(0x02000100), pa);
        EXPECT_EQ(b.half(0x02000102), pb);
        EXPECT_EQ(b.half(0x02000104), pc);
        EXPECT_EQ(b.half(0x02000106), pd);
        int32_t spa = int16_t(pa), spb = int16_t(pb), spc = int16_t(pc), spd = int16_t(pd);
        EXPECT_EQ(b.word(0x02000108), uint32_t(0x1000 - spa * 10 - spb * 20));
        EXPECT_EQ(b.word(0x0200010C), uint32_t(0x2000 - spc * 10 - spd * 20));
    }
    // A count of 0 writes nothing.
    b.m.bus.writeMemory32(0x02000200, 0x12345678);
    b.m.cpu.r[1] = 0x02000200;
    b.m.cpu.r[2] = 0;
    EXPECT_EQ(b.call(0x0E), 40);
    EXPECT_EQ(b.call(0x0F), 40);
    EXPECT_EQ(b.word(0x02000200), 0x12345678u);
}

TEST(GBABIOSCopies, FastSetBurstsSourceCheckAndStaleJobs) {
    struct Row {
        const char* name;
        uint32_t source, destination, control;
        std::vector<uint32_t> want;  // words at the destination; the next one must stay 0xEEEEEEEE
    };
    const Row rows[] = {
        {"a count of 1 moves a burst of 8", 0x02000000, 0x02001000, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a fill repeats the first word", 0x02000008, 0x02001000, (1u << 24) | 3, {2, 2, 2, 2, 2, 2, 2, 2}},
        // Each burst is read whole before it is written, so an overlapping copy one word up
        // moves the original words.
        {"an overlapping copy reads each burst first", 0x02000000, 0x02000004, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a source in the BIOS copies nothing", 0x00000100, 0x02001000, 8, {}},
        {"an unaligned source and destination are aligned", 0x02000002, 0x02001003, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b;
        for (uint32_t i = 0; i < 16; ++i) b.m.bus.writeMemory32(0x02000000 + 4 * i, i);
        uint32_t dst = r.destination & ~3u;
        for (uint32_t i = 0; i <= 8; ++i)
            if (dst != 0x02000004) b.m.bus.writeMemory32(dst + 4 * i, 0xEEEEEEEE);
        b.m.cpu.r[0] = r.source;
        b.m.cpu.r[1] = r.destination;
        b.m.cpu.r[2] = r.control;
        int64_t cost = b.call(0x0C);
        for (size_t i = 0; i < r.want.size(); ++i) EXPECT_EQ(b.word(dst + 4 * uint32_t(i)), r.want[i]) << i;
        if (dst != 0x02000004) EXPECT_EQ(b.word(dst + 4 * uint32_t(r.want.size())), 0xEEEEEEEEu);
        EXPECT_EQ(cost > 40, !r.want.empty());
        EXPECT_TRUE(b.m.biosJobs.empty());
    }

    // A job left by a call that never came back to its SWI is not resumed by a new call
    // with other arguments from the same address.
    Bench b;
    for (uint32_t i = 0; i < 8; ++i) b.m.bus.writeMemory32(0x02000000 + 4 * i, 0x50 + i);
    GBAMachine::BiosJob stale;
    stale.kind = 12;
    stale.address = b.m.executingAddress();
    stale.args = {0x02003000, 0x02004000, 0x100, 0};
    stale.s0 = 0x02003000;
    stale.s1 = 0x02004000;
    stale.s2 = 8;
    b.m.biosJobs.push_back(stale);
    b.m.cpu.r[0] = 0x02000000;
    b.m.cpu.r[1] = 0x02001000;
    b.m.cpu.r[2] = 8;
    b.m.cpu.r[3] = 0;
    b.call(0x0C);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.word(0x02001000 + 4 * i), 0x50 + i);

    // Soft reset forgets every suspended job.
    b.m.biosJobs.push_back(stale);
    b.call(0x00);
    EXPECT_TRUE(b.m.biosJobs.empty());
}

TEST(GBABIOSDecompression, OutputsBadHeadersAndOddSizes) {
    struct Row {
        const char* name;
        uint32_t call, destination;
        std::vector<uint8_t> data;
        std::vector<uint8_t> want;  // bytes at the destination, then 0xEE must follow
    };
    const uint32_t ewram = 0x02001000, vram = 0x06000000;
    const Row rows[] = {
        {"LZ77 literals and a back reference", 0x11, ewram, {0x10, 6, 0, 0, 0x20, 'a', 'b', 0x10, 0x01},
         {'a', 'b', 'a', 'b', 'a', 'b'}},
        {"LZ77 before the start reads 0", 0x11, ewram, {0x10, 4, 0, 0, 0x40, 'x', 0x00, 0x05}, {'x', 0, 0, 0}},
        {"LZ77 odd size in halfwords ends with a zero high byte", 0x12, vram, {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'},
         {'a', 'b', 'c', 0}},
        {"LZ77 of the wrong type writes nothing", 0x11, ewram, {0x20, 3, 0, 0, 0x00, 'a', 'b', 'c'}, {}},
        {"LZ77 of size 0 writes nothing", 0x11, ewram, {0x10, 0, 0, 0, 0x00, 'a'}, {}},
        {"Run-length runs and literals", 0x14, ewram, {0x30, 6, 0, 0, 0x80, 7, 0x02, 1, 2, 3}, {7, 7, 7, 1, 2, 3}},
        {"Run-length drops bytes past the size", 0x14, ewram, {0x30, 2, 0, 0, 0x85, 9}, {9, 9}},
        {"Run-length odd size in halfwords", 0x15, vram, {0x30, 5, 0, 0, 0x82, 7}, {7, 7, 7, 7, 7, 0}},
        {"Run-length of the wrong type writes nothing", 0x14, ewram, {0x10, 2, 0, 0, 0x85, 9}, {}},
        // Tree: size 1, root with two leaves 0x11 (bit 0) and 0x22 (bit 1); stream 0 1 1 0 1.
        {"Huffman size 5: the last word's other bytes are 0", 0x13, ewram,
         {0x28, 5, 0, 0, 1, 0xC0, 0x11, 0x22, 0, 0, 0, 0x68}, {0x11, 0x22, 0x22, 0x11, 0x22, 0, 0, 0}},
        {"Huffman 4-bit values pair into bytes, low nibble first", 0x13, ewram,
         {0x24, 2, 0, 0, 1, 0xC0, 0x11, 0x22, 0, 0, 0, 0x60}, {0x21, 0x12, 0, 0}},
        {"Huffman of a width other than 4 or 8 writes nothing", 0x13, ewram,
         {0x25, 4, 0, 0, 1, 0xC0, 0x11, 0x22, 0, 0, 0, 0x60}, {}},
        {"Huffman of the wrong type writes nothing", 0x13, ewram, {0x38, 4, 0, 0, 1, 0xC0, 0x11, 0x22, 0, 0, 0, 0x60},
         {}},
        {"8-bit unfilter to work RAM, odd size, in bytes", 0x16, ewram, {0x81, 3, 0, 0, 0x10, 0x01, 0x01}, {0x10, 0x11, 0x12}},
        {"8-bit unfilter to video RAM, odd size, in halfwords", 0x17, vram, {0x81, 3, 0, 0, 0x10, 0x01, 0x01},
         {0x10, 0x11, 0x12, 0}},
        {"16-bit unfilter", 0x18, ewram, {0x82, 4, 0, 0, 0x01, 0x01, 0x02, 0x00}, {0x01, 0x01, 0x03, 0x01}},
        {"16-bit unfilter below 3 bytes gives the first halfword", 0x18, ewram, {0x82, 2, 0, 0, 0x34, 0x12, 5, 5},
         {0x34, 0x12}},
        {"Unfilter of the wrong type writes nothing", 0x16, ewram, {0x31, 3, 0, 0, 0x10, 0x01, 0x01}, {}},
        // Bit unpacking: 1 byte of 2-bit units to 8-bit units, offset 1 (zero units stay 0).
        {"Bit unpacking", 0x10, ewram, {}, {0x02, 0x00, 0x04, 0x00}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b;
        std::fill(b.m.bus.ewram.begin(), b.m.bus.ewram.end(), 0xEE);
        std::fill(b.m.ppu.vram.begin(), b.m.ppu.vram.begin() + 64, 0xEE);
        if (r.call == 0x10) {
            b.put(0x02000000, {0x31});  // units 1, 0, 3, 0 from the low bits up
            b.put(0x02000010, {1, 0, 2, 8, 1, 0, 0, 0});
            b.m.cpu.r[2] = 0x02000010;
        } else {
            b.put(0x02000000, r.data);
        }
        b.m.cpu.r[0] = 0x02000000;
        b.m.cpu.r[1] = r.destination;
        int64_t cost = b.call(r.call);
        for (size_t i = 0; i < r.want.size(); ++i)
            EXPECT_EQ(b.m.bus.readMemory8(r.destination + uint32_t(i)), r.want[i]) << "byte " << i;
        EXPECT_EQ(b.m.bus.readMemory8(r.destination + uint32_t(r.want.size())), 0xEEu);
        if (r.want.empty()) EXPECT_EQ(cost, 40);
    }

    // Bit unpacking with a source width of 3 writes nothing.
    Bench b;
    b.m.bus.writeMemory32(0x02001000, 0xEEEEEEEE);
    b.put(0x02000010, {1, 0, 3, 8, 0, 0, 0, 0});
    b.m.cpu.r[0] = 0x02000000;
    b.m.cpu.r[1] = 0x02001000;
    b.m.cpu.r[2] = 0x02000010;
    EXPECT_EQ(b.call(0x10), 40);
    EXPECT_EQ(b.word(0x02001000), 0xEEEEEEEEu);
}

// IntrWait and VBlankIntrWait run as the BIOS's code: IME set, a halt in a loop, and on
// each wake the wanted bits checked and cleared in 0x03007FF8, which the game's handler
// (the crt's, here at 0x08000100) sets. The call returns with r0 = 0 and the caller's r12.
TEST(GBABIOSWaits, IntrWaitHaltsUntilTheHandlerFlagsAWantedRequest) {
    struct Row {
        const char* what;
        uint32_t swi, r0, r1;
        uint16_t flags;  // 0x03007FF8 before the call
        int returnLine;  // VCOUNT as the call returns (-1: at once, without a halt)
        uint16_t flagsAfter;
    };
    // IE and DISPSTAT enable V-blank and H-blank: every line's H-blank wakes the halt and
    // sets its own flag (bit 1).
    const Row rows[] = {
        {"an old flag answers at once", 4, 0, 1, 0x0003, -1, 0x0002},
        {"an old flag discarded: the next V-blank", 4, 1, 1, 0x0003, 160, 0x0002},
        {"waiting for H-blank, other flags kept", 4, 1, 2, 0x0001, 9, 0x0001},
        {"VBlankIntrWait: IntrWait(1, 1)", 5, 7, 7, 0x0001, 160, 0x0002},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> rom = romWithCode({0xEF000000 | r.swi << 16, spin}, 0x400);
        const uint32_t handler[] = {0xE5901200, 0xE0011821, 0xE2803C02, 0xE1C310B2,
                                    0xE15030B8, 0xE1833001, 0xE14030B8, 0xE12FFF1E};
        for (size_t i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b) rom[0x100 + 4 * i + b] = static_cast<uint8_t>(handler[i] >> (8 * b));
        GBACore core(rom, "wait.gba");
        GBAMachine& m = core.machine();
        m.bus.writeMemory32(0x03007FFC, 0x08000100);
        m.bus.writeMemory16(0x03007FF8, r.flags);
        m.bus.writeMemory16(0x04000004, 0x0018);
        m.bus.writeMemory16(0x04000200, 0x0003);
        m.cpu.r[0] = r.r0;
        m.cpu.r[1] = r.r1;
        m.cpu.r[12] = 0x1234;
        bool halted = false;
        for (int guard = 0; guard < 2000000 && m.executingAddress() != 0x08000004; ++guard) {
            halted = halted || m.cpu.halted;
            if (m.cpu.halted) EXPECT_EQ(m.cpu.r[12], 0x04000000u);
            m.step();
        }
        ASSERT_EQ(m.executingAddress(), 0x08000004u);
        EXPECT_EQ(halted, r.returnLine >= 0);
        if (r.returnLine >= 0) EXPECT_EQ(m.bus.readMemory16(0x04000006, false), uint32_t(r.returnLine));
        EXPECT_EQ(m.bus.readMemory16(0x03007FF8, false), r.flagsAfter);
        EXPECT_EQ(m.interruptMaster, 1);
        EXPECT_EQ(m.cpu.r[0], 0u);
        EXPECT_EQ(m.cpu.r[12], 0x1234u);
    }
}

}  // namespace
}  // namespace vantile::gba::testing
