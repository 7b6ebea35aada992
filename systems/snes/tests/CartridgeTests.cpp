// Loading game files: sizes, copier headers, header scoring, chip names and mirroring.

#include <gtest/gtest.h>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/Cartridge.hpp"
#include "systems/snes/SNESMachine.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// Returns the message shown to the user, or an empty string when the image loads.
std::string loadError(const std::vector<uint8_t>& data) {
    try {
        Cartridge c(data, "a.sfc");
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

TEST(SNESCartridge, SizesAndCopierHeader) {
    EXPECT_EQ(loadError(std::vector<uint8_t>(1536, 0)), "a.sfc is too small to be a Super Nintendo game.");
    // One byte short of 0x8000, the smallest image these tests load. The size below it is one byte
    // over 16 MiB.
    EXPECT_EQ(loadError(std::vector<uint8_t>(32767, 0)), "a.sfc is too small to be a Super Nintendo game.");
    EXPECT_EQ(loadError(std::vector<uint8_t>(0x1000001, 0)), "a.sfc is not a Super Nintendo game (bad size).");

    Cartridge plain(loROM());
    EXPECT_EQ(plain.info.mapMode, SNESMapMode::loROM);
    EXPECT_EQ(plain.romSize, 0x8000);
    EXPECT_EQ(plain.info.title, "TEST CART");

    auto withCopier = loROM();
    // The 512 bytes in front must be cut off before anything else: size and contents have to equal
    // the plain image's.
    withCopier.insert(withCopier.begin(), 512, 0xEE);
    Cartridge copier(withCopier);
    EXPECT_EQ(copier.romSize, 0x8000);
    EXPECT_EQ(copier.rom, plain.rom);

    // The 16 MiB limit is applied once the copier header is gone, so this file passes although it
    // is longer than the one refused above.
    std::vector<uint8_t> huge(0x1000000 + 512, 0);
    writeHeader(huge, 512 + 0x7FC0, HeaderFields{});
    EXPECT_EQ(Cartridge(huge).romSize, 0x1000000);
}

TEST(SNESCartridge, HeaderScoreChoosesTheLayout) {
    std::vector<uint8_t> hi(0x10000, 0);
    HeaderFields h;
    h.mapByte = 0x21;
    writeHeader(hi, 0xFFC0, h);
    Cartridge hiROM(hi);
    EXPECT_EQ(hiROM.info.mapMode, SNESMapMode::hiROM);
    EXPECT_EQ(hiROM.info.headerOffset, 0xFFC0);
    // Bit 4 of the map byte marks fast ROM, and $21 has it clear.
    EXPECT_TRUE(hiROM.info.fastROM == false);

    // Equal headers at both places: the LoROM bonus wins the tie.
    std::vector<uint8_t> both(0x10000, 0);
    writeHeader(both, 0x7FC0, HeaderFields{});
    HeaderFields same;
    same.mapByte = 0x20;
    writeHeader(both, 0xFFC0, same);
    EXPECT_EQ(Cartridge(both).info.headerOffset, 0x7FC0);

    // 6 MiB with the best header at 0x40FFC0 is ExHiROM; 4 MiB never tries it.
    std::vector<uint8_t> ex(0x600000, 0);
    HeaderFields e;
    e.mapByte = 0x25;
    writeHeader(ex, 0x40FFC0, e);
    Cartridge exHi(ex);
    EXPECT_EQ(exHi.info.mapMode, SNESMapMode::exHiROM);
    EXPECT_EQ(exHi.info.headerOffset, 0x40FFC0);
    std::vector<uint8_t> four(0x400000, 0);
    writeHeader(four, 0x7FC0, HeaderFields{});
    EXPECT_EQ(Cartridge(four).info.headerOffset, 0x7FC0);
}

TEST(SNESCartridge, RegionRAMAndBattery) {
    HeaderFields s;
    // Regions 2 and 17 are PAL, but 13, between them, is not, so a plain range test would be
    // wrong.
    s.region = 2;
    s.ramCode = 3;
    Cartridge c(loROM(s));
    EXPECT_TRUE(c.info.pal);
    // The RAM code is a power of two in KiB: 1024 << 3 = 8192.
    EXPECT_EQ(c.sramSize, 8192);
    EXPECT_TRUE(c.info.batteryBacked);
    EXPECT_EQ(c.sram.size(), 8192u);
    // New save RAM is filled with $FF, not zero.
    EXPECT_EQ(c.sram[0], 0xFF);
    s.region = 17;
    EXPECT_TRUE(Cartridge(loROM(s)).info.pal);
    s.region = 13;
    s.ramCode = 9;
    Cartridge d(loROM(s));
    EXPECT_FALSE(d.info.pal);
    EXPECT_EQ(d.sramSize, 0);
    // A code of 9 is out of range and gives no RAM, but the buffer keeps one byte so that it is
    // never empty.
    EXPECT_EQ(d.sram.size(), 1u);
}

TEST(SNESCartridge, CoprocessorNames) {
    struct Case {
        uint8_t mapByte, chipset, subtype;
        const char* title;
        const char* name;  // nullptr: none
    };
    // The chipset's high digit picks the chip, and for $Fx the subtype does. The title settles
    // what those leave open, as between the DSP versions or ST010 and ST011.
    const Case cases[] = {
        {0x20, 0x03, 0, "PILOTWINGS", "DSP-1"},
        {0x20, 0x03, 0, "DUNGEON MASTER", "DSP-2"},
        {0x20, 0x03, 0, "SD GUNDAM GX", "DSP-3"},
        {0x20, 0x03, 0, "TOP GEAR 3000", "DSP-4"},
        {0x20, 0x13, 0, "X", "Super FX (GSU)"},
        {0x20, 0x25, 0, "X", "OBC1"},
        {0x20, 0x35, 0, "X", "SA-1"},
        {0x20, 0x55, 0, "X", "S-RTC"},
        {0x20, 0x6A, 0, "X", "coprocessor $6a"},
        {0x20, 0xE3, 0, "X", "Super Game Boy"},
        {0x21, 0xE3, 0, "X", "Satellaview / Super Game Boy"},
        {0x20, 0xF3, 0x00, "X", "SPC7110"},
        {0x20, 0xF3, 0x01, "X", "ST010"},
        {0x20, 0xF3, 0x01, "HAYAZASHI SHOGI", "ST011"},
        {0x20, 0xF3, 0x02, "X", "ST018"},
        {0x20, 0xF3, 0x10, "X", "Cx4"},
        {0x20, 0xF3, 0x03, "X", "custom chip $3"},
        {0x23, 0x00, 0, "X", "SA-1"},        // layout 3 whatever the chipset
        {0x22, 0x43, 0, "X", "S-DD1"},
        {0x22, 0x03, 0, "X", "DSP-1"},       // layout 2 without a 4x chipset
        {0x00, 0x35, 0, "X", nullptr},       // top bits not 001: no chip
        {0x20, 0x02, 0, "X", nullptr},       // plain ROM + RAM + battery
    };
    for (const auto& c : cases) {
        HeaderFields s;
        s.mapByte = c.mapByte;
        s.chipset = c.chipset;
        s.subtype = c.subtype;
        s.title = c.title;
        Cartridge cart(loROM(s));
        if (c.name) {
            // An assertion, because the next line reads the optional and must not run when it is
            // empty.
            ASSERT_TRUE(cart.info.coprocessor.has_value()) << c.name;
            EXPECT_EQ(*cart.info.coprocessor, c.name);
        } else {
            EXPECT_FALSE(cart.info.coprocessor.has_value()) << c.title;
        }
    }
    // These chips set the RAM size themselves: no RAM code is given here, yet the first gets 32768
    // bytes and the ST010 4096.
    HeaderFields fx;
    fx.chipset = 0x13;
    EXPECT_EQ(Cartridge(loROM(fx)).sramSize, 32768);
    HeaderFields st;
    st.chipset = 0xF6;
    st.subtype = 1;
    Cartridge st010(loROM(st));
    EXPECT_EQ(st010.sramSize, 4096);
    EXPECT_TRUE(st010.info.batteryBacked);
}

TEST(SNESCartridge, OddSizedImageMapsWithinItsBuffer) {
    // 0x9001 bytes leave a single byte in the last page. The buffer is filled up to 0xA000, so a
    // read anywhere in the page stays inside it.
    auto image = loROM(HeaderFields{}, 0x9001);
    image[0x9000] = 0x5E;
    Cartridge cart(image);
    EXPECT_EQ(cart.romSize, 0x9001);
    EXPECT_GE(cart.rom.size(), 0xA000u);
    SNESMachine m(cart);
    m.power();
    // In LoROM each bank shows 0x8000 bytes from $8000 up, so $01:9000 is image offset 0x8000 +
    // 0x1000 = 0x9000.
    EXPECT_EQ(m.peek(0x019000), 0x5E);
    EXPECT_EQ(m.peek(0x019FFF), 0x00);  // the page's tail past the image
}

TEST(SNESCartridge, Mirror) {
    // 3 MiB is taken as 2 + 1, and the last 1 MiB repeats to fill up 4 MiB, so 0x300000 lands on
    // 0x200000 and not on 0.
    EXPECT_EQ(Cartridge::mirror(0x300000, 0x300000), 0x200000);
    EXPECT_EQ(Cartridge::mirror(0x5000, 0x6000), 0x5000);
    // 0x6000 splits into 0x4000 + 0x2000 in the same way, so the upper part repeats from 0x4000.
    EXPECT_EQ(Cartridge::mirror(0x6000, 0x6000), 0x4000);
    // Size 0 must give 0, with no division or endless folding.
    EXPECT_EQ(Cartridge::mirror(0x123456, 0), 0);
    EXPECT_EQ(Cartridge::mirror(0x8000, 0x8000), 0);
    EXPECT_EQ(Cartridge::mirror(0xFFFFFF, 0x300000), 0x2FFFFF);
    // A power of two folds every 24-bit address to its remainder; past 24 bits the
    // address is left as it is, as for any size.
    for (int64_t size = 1; size <= 0x1000000; size <<= 1)
        for (int64_t address = 0; address < 0x1000000; address += 0x1357 + size / 3)
            ASSERT_EQ(Cartridge::mirror(address, size), address % size) << size << " " << address;
    EXPECT_EQ(Cartridge::mirror(0x1000000, 0x8000), 0x1000000);
    EXPECT_EQ(Cartridge::mirror(0x1000000, 0x300000), 0x1000000);
}

}  // namespace

namespace {

TEST(SNESCartridge, InterleavedHiROMIsPutBackInOrder) {
    std::vector<uint8_t> ordered(0x20000, 0);
    HeaderFields h;
    h.mapByte = 0x21;
    writeHeader(ordered, 0xFFC0, h);
    // Marks every 4 KiB page with its own number, so a half put back in the wrong place shows up
    // in the comparison. Byte 1 of a page stays clear of the header at 0xFFC0.
    for (size_t i = 0; i < ordered.size(); i += 0x1000) ordered[i + 1] = static_cast<uint8_t>(i >> 12);
    // The copier's order: every 64 KiB block's upper half first, the lower halves after.
    const size_t blocks = ordered.size() / 0x10000, half = blocks * 0x8000;
    std::vector<uint8_t> interleaved(ordered.size());
    for (size_t i = 0; i < blocks; ++i) {
        // With two blocks, 0x8000 goes to 0 and 0x18000 to 0x8000. The header at 0xFFC0 so ends up
        // at 0x7FC0, the LoROM place, still with its HiROM map byte.
        std::copy_n(ordered.begin() + static_cast<ptrdiff_t>(i * 0x10000 + 0x8000), 0x8000,
                    interleaved.begin() + static_cast<ptrdiff_t>(i * 0x8000));
        // The lower halves follow from 0x10000: offset 0 goes there and 0x10000 goes to 0x18000.
        std::copy_n(ordered.begin() + static_cast<ptrdiff_t>(i * 0x10000), 0x8000,
                    interleaved.begin() + static_cast<ptrdiff_t>(half + i * 0x8000));
    }
    Cartridge c(interleaved);
    EXPECT_EQ(c.info.mapMode, SNESMapMode::hiROM);
    EXPECT_EQ(c.info.title, "TEST CART");
    // Compares the whole image, as a correct title shows only that the header's half was moved
    // back.
    EXPECT_EQ(c.rom, ordered);
    // The same image in order is left as it is.
    EXPECT_EQ(Cartridge(ordered).rom, ordered);
}

}  // namespace
