// The console's memory map: DRAM and its mirror, the ROM images, Tom's and Jerry's
// windows through stand-ins that log every byte, the blitter's long window, both
// unmapped policies with their texts, the watch window, and a GPU running on it.
#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/RiscCore.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace vantile::jaguar;

namespace {

// Gives upper-case digits without leading zeros, so 0 becomes "0". The expected log texts rely on
// this form.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// A register window that answers `tag` + the offset's low byte and logs each access.
struct LoggingChip final : ChipPort {
    LoggingChip(char t, std::vector<std::string>& l) : tag(uint8_t(t)), log(l) {}
    uint8_t readByte(uint32_t offset) override {
        log.push_back(std::string(1, char(tag)) + " rb " + hex(offset));
        // The sum wraps at eight bits. Tom's tag 'T' is 0x54, so offset 0x40 answers 0x94 and
        // offset 0x3FFE answers 0x52.
        return uint8_t(tag + offset);
    }
    void writeByte(uint32_t offset, uint8_t v) override {
        log.push_back(std::string(1, char(tag)) + " wb " + hex(offset) + "=" + hex(v));
    }
    // The tag both names the chip in the log and shifts its answers, so a read that reached the
    // wrong chip differs in value as well as in text.
    uint8_t tag;
    std::vector<std::string>& log;
};

// Takes whole longs, in contrast to the byte-wise chip port. The answer carries the offset in its
// low bits, counted from the start of the blitter window: 0xF02204 arrives as 4.
struct LoggingBlitter final : BlitterPort {
    explicit LoggingBlitter(std::vector<std::string>& l) : log(l) {}
    uint32_t readLong(uint32_t offset) override {
        log.push_back("B rl " + hex(offset));
        return 0xB0000000 | offset;
    }
    void writeLong(uint32_t offset, uint32_t v) override { log.push_back("B wl " + hex(offset) + "=" + hex(v)); }
    std::vector<std::string>& log;
};

// A bus with known contents everywhere and logging chips attached. The bus holds plain pointers to
// the members beside it, so a Console must stay where it was built and not be copied.
struct Console {
    Console() : tomChip('T', log), jerryChip('J', log), blit(log) {
        std::vector<uint8_t> cart(0x100000);
        // Neighbouring bytes differ, which exposes a wrong byte order. Byte 0x10 is 16 * 7 + 1 =
        // 0x71. The pattern repeats every 256 bytes.
        for (size_t i = 0; i < cart.size(); ++i) cart[i] = uint8_t(i * 7 + 1);
        bus.loadCartridge(cart);
        std::vector<uint8_t> bios(0x1000);
        for (size_t i = 0; i < bios.size(); ++i) bios[i] = uint8_t(0xA0 + i);
        bus.loadBIOS(bios);
        for (uint32_t i = 0; i < 16; ++i) bus.writeByte(i, uint8_t(0x10 + i));
        // Marks the last byte of DRAM, so a long at 0x1FFFFE reads 00 5A and then wraps to 10 11
        // from address 0.
        bus.writeByte(0x1FFFFF, 0x5A);
        bus.tom = &tomChip;
        bus.jerry = &jerryChip;
        bus.blitter = &blit;
        // Each test should see only the accesses it makes itself.
        log.clear();
    }
    // Declared before the chips because they keep a reference to it; members are built in this
    // order and destroyed in reverse.
    std::vector<std::string> log;
    LoggingChip tomChip, jerryChip;
    LoggingBlitter blit;
    JaguarBus bus;
};

enum class Op { readByte, readWord, readLong, chipRead32 };

// An empty chipLog is an expectation too: the read must then reach no chip at all.
struct ReadCase {
    const char* name;
    Op op;
    uint32_t address;
    uint32_t expected;
    std::vector<std::string> chipLog;
};

class JaguarBusMap : public ::testing::TestWithParam<ReadCase> {};

// Every row gets a fresh Console, so rows cannot influence each other. Comparing the log with the
// value also pins how an access is split: a long at 0xF0FFFE must read Tom at 3FFE and 3FFF, then
// Jerry at 0 and 1.
TEST_P(JaguarBusMap, ReadsTheRightImageOrChip) {
    const ReadCase& c = GetParam();
    Console con;
    uint32_t v = 0;
    switch (c.op) {
    case Op::readByte: v = con.bus.readByte(c.address); break;
    case Op::readWord: v = con.bus.readWord(c.address); break;
    case Op::readLong: v = con.bus.readLong(c.address); break;
    case Op::chipRead32: v = con.bus.chipRead32(c.address); break;
    }
    // Both sides are turned into text so that a failure prints the values in hexadecimal.
    EXPECT_EQ(hex(v), hex(c.expected));
    EXPECT_EQ(con.log, c.chipLog);
}

// Cartridge byte i is i * 7 + 1; boot ROM byte i is 0xA0 + i; DRAM bytes 0..15 are 0x10 + i.
INSTANTIATE_TEST_SUITE_P(
    Table, JaguarBusMap,
    ::testing::Values(
        ReadCase{"DramByte", Op::readByte, 0x000003, 0x13, {}},
        ReadCase{"DramLongAtTwo", Op::readLong, 0x000002, 0x12131415, {}},
        ReadCase{"DramMirrorAbove2MiB", Op::readByte, 0x200001, 0x11, {}},
        ReadCase{"DramMirrorLong", Op::readLong, 0x600004, 0x14151617, {}},
        ReadCase{"LongAcrossTheDramEndWraps", Op::readLong, 0x1FFFFE, 0x005A1011, {}},
        ReadCase{"AddressBitsAbove24Ignored", Op::readLong, 0x01000000, 0x10111213, {}},
        ReadCase{"CartWord", Op::readWord, 0x800010, 0x7178, {}},
        ReadCase{"CartLastByte", Op::readByte, 0x8FFFFF, uint8_t(0xFFFFF * 7 + 1), {}},
        ReadCase{"PastTheCartImage", Op::readByte, 0x900000, 0xFF, {}},
        ReadCase{"LongStraddlingTheCartEnd", Op::readLong, 0x8FFFFE, 0xF3FAFFFF, {}},
        ReadCase{"BootRomLong", Op::readLong, 0xE00004, 0xA4A5A6A7, {}},
        ReadCase{"PastTheBootRom", Op::readWord, 0xE01000, 0xFFFF, {}},
        ReadCase{"GapBeforeTheBootRom", Op::readByte, 0xDFFF00, 0xFF, {}},
        ReadCase{"AboveTheBootRom", Op::readByte, 0xE40000, 0xFF, {}},
        ReadCase{"AboveJerry", Op::readWord, 0xF20000, 0xFFFF, {}},
        ReadCase{"TomByteMirrored", Op::readByte, 0xF04010, 'T' + 0x10, {"T rb 10"}},
        ReadCase{"TomWord", Op::readWord, 0xF00040, 0x9495, {"T rb 40", "T rb 41"}},
        ReadCase{"JerryWord", Op::readWord, 0xF1A100, 0x4A4B, {"J rb A100", "J rb A101"}},
        ReadCase{"BlitterLong", Op::readLong, 0xF02200, 0xB0000000, {"B rl 0"}},
        ReadCase{"BlitterLastLong", Op::readLong, 0xF0229C, 0xB000009C, {"B rl 9C"}},
        ReadCase{"BlitterWindowMirrored", Op::readLong, 0xF06204, 0xB0000004, {"B rl 4"}},
        ReadCase{"PastTheBlitterWindow", Op::readLong, 0xF022A0, 0xF4F5F6F7,
                 {"T rb 22A0", "T rb 22A1", "T rb 22A2", "T rb 22A3"}},
        ReadCase{"UnalignedBlitterLongGoesToTom", Op::readLong, 0xF02202, 0x56575859,
                 {"T rb 2202", "T rb 2203", "T rb 2204", "T rb 2205"}},
        ReadCase{"LongStraddlingTomAndJerry", Op::readLong, 0xF0FFFE, 0x52534A4B,
                 {"T rb 3FFE", "T rb 3FFF", "J rb 0", "J rb 1"}},
        ReadCase{"LongPastJerry", Op::readLong, 0xF1FFFE, 0x4849FFFF, {"J rb FFFE", "J rb FFFF"}},
        ReadCase{"ChipRead32RoundsDownInDram", Op::chipRead32, 0x000006, 0x14151617, {}},
        ReadCase{"ChipRead32KeepsWordAlignmentForChips", Op::chipRead32, 0xF1A102, 0x4C4D4E4F,
                 {"J rb A102", "J rb A103", "J rb A104", "J rb A105"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads back after each group of writes, because an ignored write gives no other sign.
TEST(JaguarBus, WritesReachDramChipsAndNothingElse) {
    Console con;
    con.bus.writeByte(0x200000, 0x99);  // the mirror is read-only
    con.bus.writeWord(0x800000, 0x1234);
    con.bus.writeLong(0xE00000, 0x12345678);
    // Address 0 is where the mirror write at 0x200000 would have landed, so the old 0x10 shows
    // that it was dropped.
    EXPECT_EQ(con.bus.readByte(0x000000), 0x10);
    EXPECT_EQ(con.bus.readByte(0x800000), 0x01);
    EXPECT_EQ(con.bus.readByte(0xE00000), 0xA0);
    // One long and one word side by side, to show that both sizes store high byte first and do not
    // disturb each other.
    con.bus.writeLong(0x000100, 0xCAFEF00D);
    con.bus.writeWord(0x000104, 0xBEEF);
    EXPECT_EQ(con.bus.readLong(0x000100), 0xCAFEF00Du);
    EXPECT_EQ(con.bus.readWord(0x000104), 0xBEEF);
    // Up to here only DRAM and ROM addresses were used, so no chip may have been touched.
    EXPECT_TRUE(con.log.empty());

    con.bus.writeLong(0xF02204, 0x11223344);   // blitter
    con.bus.writeLong(0xF00010, 0xAABBCCDD);   // Tom, byte by byte
    con.bus.writeWord(0xF1A100, 0x0102);       // Jerry
    con.bus.writeLong(0xF0FFFE, 0x55667788);   // split between the two
    con.bus.writeByte(0xF20000, 1);            // nothing there: ignored
    // The blitter receives its long in one piece, while the chips get single bytes, highest first.
    // The long at 0xF0FFFE gives two bytes to the end of Tom's window and two to the start of
    // Jerry's. The write at 0xF20000 leaves no entry.
    EXPECT_EQ(con.log, (std::vector<std::string>{
                           "B wl 4=11223344", "T wb 10=AA", "T wb 11=BB", "T wb 12=CC", "T wb 13=DD",
                           "J wb A100=1", "J wb A101=2", "T wb 3FFE=55", "T wb 3FFF=66", "J wb 0=77",
                           "J wb 1=88"}));
}

// A machine built after another takes the storage that one gave back (ZeroedBlocks): it
// must start as zeroed as a fresh one, DRAM and pictures alike.
TEST(JaguarBus, StorageOfAMachineGoneStartsZeroed) {
    // The bus and the picture are destroyed at the end of each round, so the later rounds can find
    // storage that an earlier one has dirtied.
    for (int round = 0; round < 3; ++round) {
        JaguarBus bus;
        const auto dram = bus.dram();
        EXPECT_TRUE(std::all_of(dram.begin(), dram.end(), [](uint8_t b) { return b == 0; })) << round;
        ZeroedPixels picture;
        picture.zeroed(320 * 240);
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint32_t p) { return p == 0; })) << round;
        // Dirties the memory for the next round. a | 1 is odd and so stays non-zero after the cut
        // to eight bits, which means each byte touched here would be noticed if it were handed on.
        for (uint32_t a = 0; a < JaguarBus::dramSize; a += 0x1001) bus.writeByte(a, uint8_t(a | 1));
        for (size_t i = 0; i < picture.size(); i += 97) picture[i] = 0xFF123456u;
    }
}

// A plain bus has no chips attached. Under the starting policy its chip windows read as all ones,
// and a blitter long does too.
TEST(JaguarBus, DetachedChipsReadAsUnmappedAndIgnoreWrites) {
    JaguarBus bus;
    EXPECT_EQ(bus.readWord(0xF00000), 0xFFFF);
    EXPECT_EQ(bus.readLong(0xF02200), 0xFFFFFFFFu);
    bus.writeLong(0xF1A100, 5);
    bus.unmappedPolicy = UnmappedPolicy::fault;
    EXPECT_THROW(bus.readByte(0xF10000), BusError);
    // A write to a window whose chip is absent is dropped even under the fault policy. That
    // differs from 0xF20000, which belongs to no window and does throw on a write.
    EXPECT_NO_THROW(bus.writeByte(0xF10000, 1));
}

TEST(JaguarBus, FaultsCarryTheirTexts) {
    Console con;
    // Turns a call into its error text, so a row can also state that nothing was thrown. Only
    // BusError is caught; another exception would fail the test.
    auto text = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const BusError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    JaguarBus& bus = con.bus;
    // Odd addresses fail under either policy; even non-multiple-of-4 longs are fine.
    EXPECT_EQ(text([&] { bus.readWord(0x000003); }), "address error: odd address 0x000003 for read word");
    EXPECT_EQ(text([&] { bus.readLong(0x800001); }), "address error: odd address 0x800001 for read long");
    // The address is cut to 24 bits before it is reported, so 0x1000001 appears as 0x000001.
    EXPECT_EQ(text([&] { bus.writeLong(0x1000001, 0); }), "address error: odd address 0x000001 for write long");
    EXPECT_EQ(text([&] { bus.writeWord(0xF00001, 0); }), "address error: odd address 0xF00001 for write word");
    EXPECT_EQ(text([&] { bus.readByte(0xF20000); }), "no error");
    bus.unmappedPolicy = UnmappedPolicy::fault;
    EXPECT_EQ(text([&] { bus.writeByte(0xF20000, 0); }), "bus error: nothing at 0x00F20000 (write byte)");
    // A word or long reports its own size (the address is the first that found nothing).
    EXPECT_EQ(text([&] { bus.readWord(0xF20000); }), "bus error: nothing at 0x00F20000 (read word)");
    // The first two bytes still belong to Jerry, so the address named is 0xF20000 and not the
    // 0xF1FFFE that was asked for.
    EXPECT_EQ(text([&] { bus.readLong(0xF1FFFE); }), "bus error: nothing at 0x00F20000 (read long)");
    EXPECT_EQ(text([&] { bus.writeWord(0xF20000, 0); }), "bus error: nothing at 0x00F20000 (write word)");
    EXPECT_EQ(text([&] { bus.writeLong(0xF20000, 0); }), "bus error: nothing at 0x00F20000 (write long)");
    EXPECT_EQ(text([&] { bus.readByte(0xDFFF80); }), "bus error: nothing at 0x00DFFF80 (read byte)");
    EXPECT_EQ(text([&] { bus.readByte(0x900000); }), "no error");  // past the image is 0xFF, not a fault
    EXPECT_EQ(text([&] { bus.writeLong(0x000002, 0); }), "no error");
    // The co-processor paths never throw: reads give 0, writes vanish.
    EXPECT_EQ(bus.chipRead32(0xF20000), 0u);
    // The odd address is no error on this path either, although the processor's word read would
    // refuse it. The fault policy is still in force here.
    EXPECT_EQ(bus.chipRead16(0xE40001), 0u);
    EXPECT_NO_THROW(bus.chipWrite32(0xF20000, 1));
    // Starts non-zero so that the next check can tell that a failed read clears the result.
    uint32_t v = 1;
    EXPECT_FALSE(bus.tryRead32(0xF20000, v));
    EXPECT_EQ(v, 0u);
    // On success the return value is true and v holds DRAM bytes 8 to 11, which are 0x10 + 8 and
    // upwards.
    EXPECT_TRUE(bus.tryRead32(0x000008, v));
    EXPECT_EQ(v, 0x18191A1Bu);
}

// An image is taken whole or not at all, and one of exactly the maximum size is still accepted.
TEST(JaguarBus, OversizeImagesAreRefused) {
    JaguarBus bus;
    try {
        bus.loadCartridge(std::vector<uint8_t>(JaguarBus::maxCartSize + 1));
        // Reached only if the load did not throw; it ends the test at once.
        FAIL() << "accepted";
    } catch (const BusError& e) {
        EXPECT_EQ(std::string(e.what()), "bus error: nothing at 0x00E00001 (write byte)");
    }
    EXPECT_THROW(bus.loadBIOS(std::vector<uint8_t>(JaguarBus::maxBIOSSize + 2)), BusError);
    // A refused load must leave nothing behind, not even the part that would have fitted.
    EXPECT_TRUE(bus.cart().empty());
    EXPECT_TRUE(bus.bios().empty());
    EXPECT_NO_THROW(bus.loadCartridge(std::vector<uint8_t>(JaguarBus::maxCartSize)));
}

// The hook receives the address, the value and the size in bytes, one call for each DRAM write
// whatever its size.
TEST(JaguarBus, WatchHookSeesEachWriteWithItsSize) {
    Console con;
    std::vector<std::tuple<uint32_t, uint32_t, int>> seen;
    // The end of the range is exclusive, so the long at 0x1008 below is not reported.
    con.bus.setWatch(0x1000, 0x1008, [&](uint32_t a, uint32_t v, int size) { seen.emplace_back(a, v, size); });
    con.bus.writeByte(0x1000, 0x11);
    con.bus.writeWord(0x1002, 0x2222);
    con.bus.writeLong(0x1004, 0x33333333);
    con.bus.writeLong(0x1008, 0x44);  // just past the window
    // Writes on the co-processor path are seen as well as those of the main processor.
    con.bus.chipWrite32(0x1004, 0x55555555);
    using T = std::tuple<uint32_t, uint32_t, int>;
    EXPECT_EQ(seen, (std::vector<T>{{0x1000, 0x11, 1}, {0x1002, 0x2222, 2}, {0x1004, 0x33333333, 4},
                                     {0x1004, 0x55555555, 4}}));
    // The hook only observes; the write itself still goes through.
    EXPECT_EQ(con.bus.readLong(0x1004), 0x55555555u);

    // A watched chip word goes byte by byte, each byte seen again.
    seen.clear();
    con.bus.setWatch(0xF1A100, 0xF1A102, [&](uint32_t a, uint32_t v, int size) { seen.emplace_back(a, v, size); });
    con.bus.writeWord(0xF1A100, 0xABCD);
    // The word is reported first as a whole and then again as two bytes, so a hook that adds up
    // sizes would count 4 for this write. The chip itself gets each byte once.
    EXPECT_EQ(seen, (std::vector<T>{{0xF1A100, 0xABCD, 2}, {0xF1A100, 0xAB, 1}, {0xF1A101, 0xCD, 1}}));
    EXPECT_EQ(con.log, (std::vector<std::string>{"J wb A100=AB", "J wb A101=CD"}));
}

// The result is false only when DRAM already holds the value, so a caller may treat false as
// nothing having happened.
TEST(JaguarBus, ChipWrite32ChangesTellsWhetherMemoryChanged) {
    Console con;
    EXPECT_FALSE(con.bus.chipWrite32Changes(0x000000, 0x10111213));  // already there
    EXPECT_FALSE(con.bus.chipWrite32Changes(0x000002, 0x10111213));   // rounds down to the same long
    EXPECT_EQ(con.bus.readLong(0x000000), 0x10111213u);
    // The first write stores the value, which is why the identical second one reports no change.
    EXPECT_TRUE(con.bus.chipWrite32Changes(0x000004, 0x01020304));
    EXPECT_FALSE(con.bus.chipWrite32Changes(0x000004, 0x01020304));
    // Repeating a value to a register must still count, because a chip can act on the write
    // itself.
    EXPECT_TRUE(con.bus.chipWrite32Changes(0xF00010, 0));  // registers always count
    EXPECT_TRUE(con.bus.chipWrite32Changes(0xF00010, 0));
    EXPECT_TRUE(con.bus.chipWrite32Changes(0x200000, 0));  // the mirror: ignored but not "unchanged"
    // Two longs to Tom make eight byte writes. Any further entry would mean that the bus had read
    // the register to compare it, and the mirror write adds none.
    EXPECT_EQ(con.log.size(), 8u);
}

TEST(JaguarBus, GpuRunsOnIt) {
    // The GPU sums four DRAM longs, stores the sum and writes a Tom register.
    Console con;
    // The four longs are 0x01010101 up to 0x04040404, so the sum is 0x0A0A0A0A with no carry
    // between bytes.
    for (uint32_t i = 0; i < 4; ++i) con.bus.writeLong(0x4000 + 4 * i, 0x01010101u * (i + 1));
    std::vector<uint8_t> local(0x1000);
    // The add after jr sits in the delay slot and runs on every pass, including the last, where
    // the branch is not taken. That gives four adds for a count of 4. The subq must come directly
    // before the jr, since its result decides the branch.
    auto prog = assembleJRisc(".gpu\n.org $F03000\n"
                              "      movei #$4000, r1\n"
                              "      moveq #4, r2\n"
                              "      moveq #0, r3\n"
                              "loop: load (r1), r4\n"
                              "      addqt #4, r1\n"
                              "      subq #1, r2\n"
                              "      jr ne, loop\n"
                              "      add r4, r3\n"
                              "      movei #$5000, r5\n"
                              "      store r3, (r5)\n"
                              "      movei #$F00050, r6\n"
                              "      storew r3, (r6)\n"
                              "      moveq #0, r7\n"
                              "      movei #$F02114, r8\n"
                              "      store r7, (r8)\n"
                              "      nop\n");
    ASSERT_TRUE(prog.ok) << prog.error;
    // The program's origin equals the base of the local RAM, so its first byte belongs at index 0.
    std::copy(prog.bytes.begin(), prog.bytes.end(), local.begin());
    RiscCore gpu;
    // The core gets a bare pointer, so the vector must outlive the run and keep its size of
    // 0x1000, the length of the range given here.
    gpu.setLocalRam(0xF03000, 0xF04000, local.data());
    gpu.bus = &con.bus;
    gpu.pc = 0xF03000;
    gpu.ctrl = 1;
    // Bounds the run, so a program that went astray could not hang the test.
    gpu.run(200);
    EXPECT_EQ(con.bus.readLong(0x5000), 0x0A0A0A0Au);
    // storew accounts for two byte writes and the long store to 0xF02114 for four more. The check
    // comes first because the next line takes iterators into the log.
    ASSERT_GE(con.log.size(), 6u);
    // storew sends the low half of the sum, 0x0A0A, as two bytes. That these are the first entries
    // also shows that the fetches from local RAM and the DRAM accesses before them did not reach a
    // chip.
    EXPECT_EQ(std::vector<std::string>(con.log.begin(), con.log.begin() + 2),
              (std::vector<std::string>{"T wb 50=A", "T wb 51=A"}));
}

}  // namespace
