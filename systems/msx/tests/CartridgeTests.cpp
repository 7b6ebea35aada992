// MSX cartridges: mapper identification, the plain image, the bank schemes, SRAM and
// the SCC window, and state loads.
#include "emukit/testing/ForceCRC.hpp"
#include "systems/msx/Cartridge.hpp"

#include "emukit/Checksums.hpp"

#include <gtest/gtest.h>

namespace vantile::msx {
namespace {

using M = CartridgeMapper;

using vantile::testing::forceCRC;

// An image of `size` bytes holding a store (LD (addr),A) to each address given, and
// stores through HL (LD HL,addr; LD (HL),A) to the addresses of `viaHL`.
std::vector<uint8_t> withStores(size_t size, std::vector<int> addresses, std::vector<int> viaHL = {}) {
    std::vector<uint8_t> rom(size, 0);
    size_t at = 0x10;
    for (int a : addresses) {
        rom[at] = 0x32, rom[at + 1] = uint8_t(a), rom[at + 2] = uint8_t(a >> 8);
        at += 3;
    }
    for (int a : viaHL) {
        rom[at] = 0x21, rom[at + 1] = uint8_t(a), rom[at + 2] = uint8_t(a >> 8), rom[at + 3] = 0x77;
        at += 4;
    }
    return rom;
}

// Stores of bank numbers: LD A,n then LD (addr),A for each (address, n).
std::vector<uint8_t> withValues(size_t size, std::vector<std::pair<int, int>> stores) {
    std::vector<uint8_t> rom(size, 0);
    size_t at = 0x10;
    for (auto [a, v] : stores) {
        rom[at] = 0x3E, rom[at + 1] = uint8_t(v);
        rom[at + 2] = 0x32, rom[at + 3] = uint8_t(a), rom[at + 4] = uint8_t(a >> 8);
        at += 5;
    }
    return rom;
}

struct Audio {
    BlipBuffer buffer{3579545.0, 48000, 2 * 59736 + 4096, 0, 0.94};
};

TEST(MSXMapperGuess, Cases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> rom;
        M expected;
    } cases[] = {
        {"32 KB is plain", withStores(32768, {0x5000, 0x5000}), M::plain},
        {"40 KB without stores", withStores(40960, {}), M::plain},
        {"128 KB without stores", withStores(131072, {}), M::ascii16},
        // Stores shared by three schemes, none distinctive: ASCII 16 KB.
        {"three 0x6000 stores", withStores(131072, {0x6000, 0x6000, 0x6000}), M::ascii16},
        {"0x7000 stores only", withStores(131072, {0x7000, 0x7000}), M::ascii16},
        // An "AB" header with no stores the scan sees is still a plain image.
        {"64 KB opening with AB, no stores", [] { auto r = withStores(65536, {}); r[0] = 'A', r[1] = 'B'; return r; }(),
         M::plain},
        {"40 KB opening with AB, no stores", [] { auto r = withStores(40960, {}); r[0] = 'A', r[1] = 'B'; return r; }(),
         M::plain},
        {"ascii8 in step 5", withStores(131072, {0x5000, 0x6000, 0x6800, 0x7000}), M::ascii8},
        {"konami in step 6", withStores(131072, {0x7000, 0x7000, 0x4000}), M::konami},
        {"konami", withStores(131072, {0x8000, 0xA000, 0x6000}), M::konami},
        {"konami SCC", withStores(131072, {0x5000, 0x7000, 0x9000, 0xB000}), M::konamiSCC},
        {"ascii16", withStores(131072, {0x6000, 0x77FF}), M::ascii16},
        // 0x7000 written directly, the SCC's other registers through HL, or its sound
        // registers: evidence that the shared register at 0x7000 is the SCC's.
        {"SCC registers through HL", withStores(131072, {0x7000, 0x7000}, {0x5000, 0x9000}), M::konamiSCC},
        {"SCC sound registers", withStores(131072, {0x7000, 0x7000, 0x9880}), M::konamiSCC},
        {"konami through HL", withStores(131072, {}, {0x6000, 0x8000}), M::konami},
        // LD HL,nn without LD (HL),A after it is a pointer, not a store.
        {"a pointer to 0x9000", [] { auto r = withStores(131072, {0x7000}, {0x9000}); r[0x13 + 3] = 0x7E; return r; }(),
         M::ascii16},
        // Banks stored to 0x8000 (and 0x4000) alone: 16 KB pages chosen by the address written.
        {"0x8000 stores only", withStores(524288, {0x8000, 0x8000}), M::generic16},
        {"0x4000 and 0x8000", withStores(131072, {0x4000, 0x8000}), M::generic16},
        // Bank numbers past the image's 16 KB banks: 8 KB banks at 0x6000, Konami SCC's.
        {"bank 31 to 0x7000 in 256 KB", withValues(262144, {{0x7000, 1}, {0x7000, 31}}), M::konamiSCC},
        {"bank 15 to 0x7000 in 256 KB", withValues(262144, {{0x7000, 1}, {0x7000, 15}}), M::ascii16},
        // The same at 0x6000 alone: Konami's 8 KB bank there (the generic 8 KB scheme's too).
        {"bank 31 to 0x6000 in 256 KB", withValues(262144, {{0x6000, 1}, {0x6000, 31}}), M::konami},
        {"bank 6 to 0x6000 in 64 KB", withValues(65536, {{0x6000, 1}, {0x6000, 6}}), M::konami},
        {"bank 15 to 0x6000 in 256 KB", withValues(262144, {{0x6000, 1}, {0x6000, 15}}), M::ascii16},
    };
    for (auto& c : cases) EXPECT_EQ(Cartridge::guessMapper(c.rom), c.expected) << c.what;
    auto tail = std::vector<uint8_t>(65536, 0);
    tail[65534] = 0x32, tail[65535] = 0x00;  // a store in the last two bytes is not counted
    EXPECT_EQ(Cartridge::guessMapper(tail), M::plain);
    // The short CRC table overrides the scan.
    auto listed = withStores(131072, {0x5000, 0x9000});
    forceCRC(listed, 0x2526E568);
    EXPECT_EQ(Cartridge::guessMapper(listed), M::ascii16);
}

TEST(MSXMapperGuess, MSX2TableRows) {
    const auto& table = CartridgeDatabase::msx2();
    EXPECT_EQ(table.size(), 281u);
    struct Row {
        uint32_t crc;
        M mapper;
        int sram;
    } rows[] = {
        {0x01BDC5D8, M::plain, 0},       {0xFAFE1303, M::konami, 0},       {0x0AD36E2B, M::konamiSCC, 0},
        {0x08A5CA60, M::ascii8SRAM, 8192}, {0x075AB646, M::ascii8SRAM, 32768}, {0x00B8E82E, M::ascii16SRAM, 2048},
        {0x4203FEB9, M::superLodeRunner, 0},
    };
    for (const auto& row : rows) {
        auto hit = table.find(row.crc);
        ASSERT_NE(hit, table.end()) << std::hex << row.crc;
        EXPECT_EQ(hit->second.first, row.mapper);
        EXPECT_EQ(hit->second.second, row.sram);
    }
    EXPECT_EQ(table.count(0x12345678), 0u);
}

TEST(MSXCartridge, PlainLayOut) {
    std::vector<uint8_t> image;
    std::vector<uint8_t> rom8(8192);
    for (size_t i = 0; i < rom8.size(); ++i) rom8[i] = uint8_t(i * 3);
    Cartridge::layOut(rom8, image);
    for (int a = 0; a < 65536; a += 8192) EXPECT_EQ(image[size_t(a + 77)], uint8_t(77 * 3));

    std::vector<uint8_t> rom12(12288, 0x11);
    Cartridge::layOut(rom12, image);
    EXPECT_EQ(image[0x2FFF], 0x11);
    EXPECT_EQ(image[0x3000], 0xFF);  // past the ROM within its 16 KB repeat
    EXPECT_EQ(image[0x7000 - 0x1000], 0x11);

    std::vector<uint8_t> rom32(32768, 0x22);
    rom32[0x4000] = 'A', rom32[0x4001] = 'B';
    Cartridge::layOut(rom32, image);
    EXPECT_EQ(image[0x4000], 'A');  // based at 0x0000
    EXPECT_EQ(image[0xC000], 'A');
    rom32[0] = 'A', rom32[1] = 'B';
    Cartridge::layOut(rom32, image);
    EXPECT_EQ(image[0x4000], 'A');  // based at 0x4000: the header at 0 shows at 0x4000
    EXPECT_EQ(image[0x8000], 'A');
    EXPECT_EQ(image[0x0000], 'A');

    std::vector<uint8_t> rom24(24576, 0x33);
    Cartridge::layOut(rom24, image);
    EXPECT_EQ(image[0x4000], 0x33);
    EXPECT_EQ(image[0xA000], 0xFF);

    std::vector<uint8_t> rom48(49152, 0x44);
    Cartridge::layOut(rom48, image);
    EXPECT_EQ(image[0xBFFF], 0x44);
    EXPECT_EQ(image[0xC000], 0xFF);
}

// Each 8 KB bank starts with its own number.
std::vector<uint8_t> banked(size_t size) {
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; ++i) rom[i] = (i & 0x1FFF) == 0 ? uint8_t(i >> 13) : 0;
    return rom;
}

TEST(MSXCartridge, BankSchemes) {
    Audio audio;
    Cartridge konami(banked(131072), audio.buffer, M::konami, 0);
    konami.write(0x4000, 9, 0);
    EXPECT_EQ(konami.read(0x4000, 0), 0);  // bank 0 never moves
    konami.write(0x6000, 5, 0);
    konami.write(0xA000, 17, 0);  // masked to 16 banks
    EXPECT_EQ(konami.read(0x6000, 0), 5);
    EXPECT_EQ(konami.read(0xA000, 0), 1);

    Cartridge ascii8(banked(131072), audio.buffer, M::ascii8, 0);
    ascii8.write(0x6800, 7, 0);
    ascii8.write(0x7800, 3, 0);
    EXPECT_EQ(ascii8.read(0x6000, 0), 7);
    EXPECT_EQ(ascii8.read(0xA000, 0), 3);

    Cartridge ascii16(banked(131072), audio.buffer, M::ascii16, 0);
    ascii16.write(0x7000, 3, 0);
    EXPECT_EQ(ascii16.read(0x8000, 0), 6);
    EXPECT_EQ(ascii16.read(0xA000, 0), 7);

    Cartridge generic(banked(524288), audio.buffer, M::generic16, 0);
    EXPECT_EQ(generic.read(0x4000, 0), 0);
    EXPECT_EQ(generic.read(0x8000, 0), 2);
    generic.write(0x8123, 31, 0);  // anywhere in the page
    EXPECT_EQ(generic.read(0x8000, 0), 62);
    EXPECT_EQ(generic.read(0xA000, 0), 63);
    EXPECT_EQ(generic.read(0x4000, 0), 0);
    generic.write(0x7FFF, 4, 0);
    EXPECT_EQ(generic.read(0x4000, 0), 8);
    EXPECT_EQ(generic.read(0x6000, 0), 9);

    Cartridge small(banked(24576), audio.buffer, M::konami, 0);
    EXPECT_EQ(small.rom.size(), 32768u);
    small.write(0x8000, 7, 0);
    EXPECT_EQ(small.read(0x8000, 0), 0xFF);  // bank 3 of the buffer lies past the ROM

    Cartridge lode(banked(131072), audio.buffer, M::superLodeRunner, 0);
    EXPECT_EQ(lode.read(0x4000, 0), 0xFF);
    lode.writeSuperLodeRunner(0x0B);
    EXPECT_EQ(lode.read(0x8000, 0), 6);
    EXPECT_EQ(lode.read(0xA000, 0), 7);
}

TEST(MSXCartridge, SCCWindow) {
    Audio audio;
    Cartridge c(banked(131072), audio.buffer, M::konamiSCC, 0);
    c.write(0x5800, 9, 0);
    EXPECT_EQ(c.banks[0], 0);
    c.write(0x9800, 0x55, 0);
    EXPECT_EQ(c.scc->wave[0][0], 0);  // not mapped yet
    EXPECT_EQ(c.read(0x9800, 0), 0);
    c.write(0x9000, 0x3F, 0);
    c.write(0x9800, 0x55, 0);
    EXPECT_EQ(c.scc->wave[0][0], 0x55);
    EXPECT_EQ(c.read(0x9800, 0), 0x55);
    EXPECT_EQ(c.read(0x8000, 0), 0x3F & 15);
}

TEST(MSXCartridge, SRAMSelection) {
    Audio audio;
    Cartridge a8(banked(262144), audio.buffer, M::ascii8SRAM, 8192);
    EXPECT_EQ(a8.sramSelect, 32);
    a8.write(0x6000, 0x20, 0);  // pages 0 and 1 cannot hold SRAM
    EXPECT_EQ(a8.banks[0], 0);
    a8.write(0x7000, 0x20, 0);
    a8.write(0x8005, 0x99, 0);
    EXPECT_EQ(a8.sram[5], 0x99);
    EXPECT_EQ(a8.read(0x8005, 0), 0x99);
    EXPECT_TRUE(a8.sramWritten);
    a8.write(0x7000, 0x04, 0);
    EXPECT_EQ(a8.read(0x8000, 0), 4);

    Cartridge a16(banked(131072), audio.buffer, M::ascii16SRAM, 0);
    EXPECT_EQ(a16.sram.size(), 2048u);
    a16.write(0x7000, uint8_t(a16.sramSelect), 0);
    a16.write(0x8001, 0x42, 0);
    for (int a = 0x8001; a < 0xC000; a += 0x800) EXPECT_EQ(a16.read(a, 0), 0x42);
    a16.restoreSRAM(std::vector<uint8_t>(8192, 7));
    EXPECT_EQ(a16.sram[1], 0x42);
    a16.restoreSRAM(std::vector<uint8_t>(2048, 7));
    EXPECT_EQ(a16.sram[1], 7);
}

TEST(MSXCartridge, LoadRefusesSRAMPagesOutsideTheSRAM) {
    Audio audio;
    Cartridge c(banked(262144), audio.buffer, M::ascii8SRAM, 32768);  // four pages
    c.write(0x7000, 0x22, 0);
    StateWriter good;
    c.save(good);
    const size_t pagesAt = 32;
    for (int64_t bad : {int64_t(-2), int64_t(4), int64_t(1) << 40, int64_t(-1) << 40}) {
        auto data = good.data;
        for (int i = 0; i < 8; ++i) data[pagesAt + 16 + size_t(i)] = uint8_t(uint64_t(bad) >> (8 * i));
        StateReader r(data);
        c.load(r);
        EXPECT_TRUE(r.failed()) << bad;
        StateWriter again;
        c.save(again);
        EXPECT_EQ(again.data, good.data) << bad;
    }
    for (int64_t fine : {int64_t(-1), int64_t(3)}) {
        auto data = good.data;
        for (int i = 0; i < 8; ++i) data[pagesAt + 16 + size_t(i)] = uint8_t(uint64_t(fine) >> (8 * i));
        StateReader r(data);
        c.load(r);
        EXPECT_TRUE(r.ok()) << fine;
    }
}

}  // namespace
}  // namespace vantile::msx
