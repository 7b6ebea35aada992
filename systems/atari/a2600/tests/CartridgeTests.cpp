/*
 * Checks board detection and bank switching on images built in memory, plus assembled test
 * programs when their folder is configured. Detection tests plant 6502 instructions in otherwise
 * blank images and compare the board name or refusal text. Board tests feed a Cartridge bus
 * accesses through read, write and lowAccess, then look at the byte returned or at its bank, slot
 * and RAM fields. Most of them use images whose bytes name their own 1 KB block, so one read shows
 * what is mapped. Access order matters within a test, because the accesses themselves switch
 * banks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "emukit/Checksums.hpp"
#include "systems/atari/a2600/Atari2600Core.hpp"
#include "systems/atari/a2600/CartDetect.hpp"
#include "systems/atari/a2600/Cartridge.hpp"
#include "systems/atari/a2600/tests/Fixture.hpp"

using namespace vantile;
using namespace vantile::atari2600;

namespace {

// Every 1 KB block of the image is filled with its block number, so a read tells
// which part of the image is mapped.
std::vector<uint8_t> tagged(size_t size) {
    std::vector<uint8_t> img(size);
    // An 8 KB image holds 0 to 7, so a 4 KB bank 1 starts with the value 4 and a 2 KB bank 1 with
    // the value 2. The cast would repeat numbers beyond 256 KB; the images used here stay below
    // that.
    for (size_t i = 0; i < size; ++i) img[i] = static_cast<uint8_t>(i / 1024);
    return img;
}

// Overwrites bytes in place and does not grow the vector, so the caller must leave room after the
// offset.
void put(std::vector<uint8_t>& img, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) img[at++] = b;
}

// Folds both outcomes of detection into one string, the board's raw name or the refusal message,
// so a single table can expect either.
std::string detected(const std::vector<uint8_t>& img) {
    auto r = CartDetect::detect(img);
    if (auto* t = std::get_if<CartType>(&r)) return rawValue(*t);
    return std::get<CartRefusal>(r).message;
}

}  // namespace

TEST(CartDetect, SizeAndSignalRules) {
    auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
    auto withCode = [&](size_t n, std::initializer_list<std::initializer_list<uint8_t>> instrs) {
        auto img = zeros(n);
        // The first byte of each 4 KB bank now differs from the zeros after it. Left blank, a 16
        // KB image is reported as F6SC instead of F6, as the table shows.
        for (size_t b = 0; b < n; b += 4096) img[b] = static_cast<uint8_t>(b / 4096 + 1);  // not superchip
        // Code starts past the first 256 bytes of the first bank, and each instruction gets 8
        // bytes, so zeros separate it from the next one.
        size_t at = 256;
        for (auto& i : instrs) {
            put(img, at, i);
            at += 8;
        }
        return img;
    };
    auto cv = zeros(2048);
    put(cv, 16, {0x99, 0xF0, 0xF7});  // STA $F7F0,Y
    // In a 2 KB image the reset vector is at offsets 2044 and 2045, low byte first. A high byte of
    // 0xF8 starts the program in the upper half of the 4 KB window, leaving the lower half to the
    // board's RAM.
    cv[2045] = 0xF8;
    auto superchip = zeros(8192);
    // Two stores to $3F would make an 8 KB image 3F, but the blank bank starts are left alone
    // here, so the row expects the superchip rule to win.
    put(superchip, 300, {0x85, 0x3F, 0x85, 0x3F});
    struct Case {
        std::vector<uint8_t> image;
        std::string expected;
    };
    // Sizes sit on both sides of the limits: 524289 is one byte over 512 KB, 4000 still counts as
    // 4K while 4097 is refused, and DPC is accepted from 10240 to 10496 bytes. At 20480 bytes the
    // size alone is refused, yet two stores to $3F make it a 3F board.
    const Case cases[] = {
        {zeros(0), "The file is empty: it holds no Atari 2600 game."},
        {zeros(1), "The file is too small to be an Atari 2600 cartridge."},
        {zeros(524289), "The file is too large to be an Atari 2600 cartridge."},
        {zeros(2048), "2K"},
        {cv, "CV"},
        {zeros(4000), "4K"},
        {zeros(4097), "The file is 4097 bytes, a size no supported Atari 2600 cartridge board has."},
        {zeros(8448), "The file is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {zeros(16896), "The file is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {zeros(6144), "The file is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {zeros(10240), "DPC"},
        {zeros(10495), "DPC"},
        {zeros(10496), "DPC"},
        {superchip, "F8SC"},
        {withCode(8192, {{0xAD, 0xF8, 0x1F}}), "F8"},
        {withCode(8192, {{0x8D, 0xE0, 0x1F}, {0x8D, 0xE8, 0x1F}, {0x8D, 0xF0, 0x1F}}), "E0"},
        {withCode(8192, {{0x85, 0x3F}, {0x85, 0x3F}}), "3F"},
        {withCode(8192, {{0x85, 0x3F}, {0x85, 0x3E}}), "3E"},
        {withCode(8192, {{0xAD, 0x20, 0x02}, {0xAD, 0x40, 0x02}}), "UA"},
        {withCode(8192, {{0xAD, 0x00, 0x08}, {0xAD, 0x40, 0x08}}), "0840"},
        {withCode(8192, {{0xAD, 0xE0, 0x1F}, {0xAD, 0xE7, 0x1F}}), "E7"},
        {withCode(8192, {}), "F8"},
        {withCode(12288, {}), "FA"},
        {withCode(12288, {{0xAD, 0xE0, 0x1F}, {0xAD, 0xE7, 0x1F}}), "E7"},
        {withCode(16384, {}), "F6"},
        {zeros(16384), "F6SC"},
        {withCode(32768, {}), "F4"},
        {zeros(32768), "F4SC"},
        {withCode(65536, {{0xAD, 0xF0, 0x1F}, {0xAD, 0xF0, 0x1F}, {0xAD, 0xF0, 0x1F}, {0xAD, 0xF0, 0x1F},
                          {0xAD, 0xF0, 0x1F}, {0xAD, 0xF0, 0x1F}, {0xAD, 0xE0, 0x1F}, {0xAD, 0xE1, 0x1F}}),
         "F0"},
        {withCode(65536, {{0xAD, 0xF0, 0x1F}, {0xAD, 0xF0, 0x1F}, {0xAD, 0xE0, 0x1F}, {0xAD, 0xE1, 0x1F}}), "EF"},
        {withCode(20480, {}), "The file is 20480 bytes, a size no supported Atari 2600 cartridge board has."},
        {withCode(20480, {{0x85, 0x3F}, {0x85, 0x3F}}), "3F"},
        {zeros(5000), "The file is 5000 bytes, a size no supported Atari 2600 cartridge board has."},
    };
    for (const auto& c : cases) EXPECT_EQ(detected(c.image), c.expected) << c.image.size();
}

// Where signals compete, the first rule of the size's list wins; each signal has its
// threshold and each counted access its address rule (cartridge accesses need bit 12).
TEST(CartDetect, SignalPrecedenceAndThresholds) {
    using Code = std::initializer_list<std::initializer_list<uint8_t>>;
    auto build = [](size_t n, bool superchip, Code instrs) {
        std::vector<uint8_t> img(n, 0);
        // With the superchip flag set the bank starts stay zero, which is what the SC rows rely
        // on. Otherwise each 4 KB bank gets a distinct nonzero first byte.
        if (!superchip)
            for (size_t b = 0; b < n; b += 4096) img[b] = static_cast<uint8_t>(b / 4096 + 1);
        size_t at = 256;
        for (auto& i : instrs) {
            put(img, at, i);
            at += 8;
        }
        return img;
    };
    auto code = [&](size_t n, Code instrs) { return build(n, false, instrs); };
    // The operands are little-endian, so 0xE0, 0x1F is $1FE0. The bytes of sta3E are STX $3E,
    // while sta3F is STA $3F, so the 3E rows also show that a store from X counts.
    const std::initializer_list<uint8_t> staE0 = {0x8D, 0xE0, 0x1F}, staE8 = {0x8D, 0xE8, 0x1F},
                                         staF0 = {0x8D, 0xF0, 0x1F}, ldaF8 = {0xAD, 0xF8, 0x1F},
                                         ldaE0 = {0xAD, 0xE0, 0x1F}, ldaE7 = {0xAD, 0xE7, 0x1F},
                                         ldaF0 = {0xAD, 0xF0, 0x1F}, ldaE5 = {0xAD, 0xE5, 0x1F},
                                         sta3F = {0x85, 0x3F}, sta3E = {0x86, 0x3E};
    auto multi = build(65536, true, {});
    // Offset 0x7FD is the high byte of the reset vector in each of the 32 blocks of 2 KB. The
    // value 0x10 gives an address with bit 12 set, which lies in the cartridge.
    for (size_t b = 0; b < multi.size(); b += 2048) multi[b + 0x7FD] = 0x10;
    auto multiBroken = multi;
    // Block 3 alone gets a high byte of 0xE0, whose bit 4 is clear, so its vector has address bit
    // 12 clear and points outside the cartridge. One such block is enough to lose 32IN1.
    multiBroken[3 * 2048 + 0x7FD] = 0xE0;
    // A 2 KB program: one indexed store into the RAM's write port, reset vector high byte last-but-two.
    auto cv = [](std::initializer_list<uint8_t> store, uint8_t resetHigh) {
        // Both inputs of the CV rule can be varied. STA $F3FF,X counts although its base is one
        // below the write port at $F400, because an index of 1 reaches it; $F800 is past the port,
        // and $17F0 is in another mirror.
        std::vector<uint8_t> img(2048, 0);
        put(img, 16, store);
        img[2045] = resetHigh;
        return img;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const char* expected;
    };
    // Rows mostly come in pairs on either side of a threshold: one F8 access leaves the E0 pattern
    // standing and two override it, and three F0 accesses still give EF while four give F0. For
    // the mirrors, $FFF8 and $3FF9 have bit 12 set and count as hotspots, but $0FF8 does not. Keep
    // both rows of a pair when a rule changes.
    const Case cases[] = {
        {"E0 pattern with two F8 hotspot accesses", code(8192, {staE0, staE8, staF0, ldaF8, ldaF8}), "F8"},
        {"E0 pattern with one F8 hotspot access", code(8192, {staE0, staE8, staF0, ldaF8}), "E0"},
        {"E0 pattern missing the middle range", code(8192, {staE0, staF0, {0x8D, 0xF7, 0x1F}}), "F8"},
        {"F8 accesses through any mirror with bit 12", code(8192, {staE0, staE8, staF0, {0xAD, 0xF8, 0xFF}, {0xAD, 0xF9, 0x3F}}), "F8"},
        {"accesses without bit 12 are not hotspots", code(8192, {staE0, staE8, staF0, {0xAD, 0xF8, 0x0F}, {0xAD, 0xF8, 0x0F}}), "E0"},
        {"UA by LDA $021F,X", code(8192, {{0xBD, 0x1F, 0x02}, {0xBD, 0x1F, 0x02}}), "UA"},
        {"one UA access is not enough", code(8192, {{0xAD, 0xC0, 0x02}}), "F8"},
        {"UA by $0FB0 and $02C0", code(8192, {{0x2C, 0xB0, 0x0F}, {0x2C, 0xC0, 0x02}}), "UA"},
        {"one 0840 access is not enough", code(8192, {{0xAD, 0xFF, 0x0F}}), "F8"},
        {"0840 by $0FFF twice", code(8192, {{0xAD, 0xFF, 0x0F}, {0xCD, 0xFF, 0x0F}}), "0840"},
        {"one 3F store is not enough", code(8192, {sta3F}), "F8"},
        {"3E needs a store to 3F too", code(8192, {sta3E, sta3E}), "F8"},
        {"one E7 access is not enough", code(8192, {ldaE0}), "F8"},
        {"an access to FF0-FF7 rules out E7", code(8192, {ldaE0, ldaE7, {0xAD, 0xF3, 0x1F}}), "F8"},
        {"E7 beats 3E on 16 KB", code(16384, {ldaE0, ldaE7, sta3F, sta3E}), "E7"},
        {"superchip beats E7 on 16 KB", build(16384, true, {ldaE0, ldaE7}), "F6SC"},
        {"3E on 16 KB", code(16384, {sta3F, sta3E}), "3E"},
        {"3F on 16 KB", code(16384, {sta3F, sta3F}), "3F"},
        {"superchip beats 3E on 32 KB", build(32768, true, {sta3F, sta3E}), "F4SC"},
        {"3E on 32 KB", code(32768, {sta3F, sta3E}), "3E"},
        {"3F on 32 KB", code(32768, {sta3F, sta3F}), "3F"},
        {"3E on 64 KB", code(65536, {sta3F, sta3E, ldaE0, ldaE5}), "3E"},
        {"3F on 64 KB", code(65536, {sta3F, sta3F}), "3F"},
        {"every 2 KB block with its own reset vector", multi, "32IN1"},
        {"one block without", multiBroken, "F0"},
        {"three F0 accesses and EF hotspots", code(65536, {ldaF0, ldaF0, ldaF0, ldaE0, ldaE5}), "EF"},
        {"four F0 accesses and EF hotspots", code(65536, {ldaF0, ldaF0, ldaF0, ldaF0, ldaE0, ldaE5}), "F0"},
        {"one EF hotspot access is not enough", code(65536, {ldaE5}), "F0"},
        {"EF hotspots with superchip RAM", build(65536, true, {ldaE0, ldaE5}), "EFSC"},
        {"3E on another multiple of 2 KB", code(20480, {sta3F, sta3E}), "3E"},
        {"CV by STA abs,X at the port's low end", cv({0x9D, 0xFF, 0xF3}, 0xF8), "CV"},
        {"CV store past the port", cv({0x9D, 0x00, 0xF8}, 0xF8), "2K"},
        {"CV store in another 8 KB mirror", cv({0x99, 0xF0, 0x17}, 0xF8), "2K"},
        {"CV reset vector in the lower 2 KB", cv({0x99, 0xF0, 0xF7}, 0xF0), "2K"},
        {"2049 bytes", code(2049, {}), "4K"},
        {"4096 bytes", code(4096, {}), "4K"},
        {"three tape loads", code(3 * 8448, {}), "The file is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {"DPC sizes are not scanned", code(10240, {sta3F, sta3F}), "DPC"},
    };
    // Many rows share a size, so the description is what identifies a failing one.
    for (const auto& c : cases) EXPECT_EQ(detected(c.image), c.expected) << c.what;
}

TEST(CartDetect, KnownBoardByChecksum) {
    // Four bytes chosen so the image's CRC-32 is 0xE127C012: "FE" whatever the size.
    std::vector<uint8_t> img(4100, 0x11);
    // The four bytes at 4096 to 4099 are the last of the image, and the helper sets them to reach
    // the wanted checksum.
    vantile::atari2600::testing::forceCRC(img, 4096, 0xE127C012);
    // An assertion here stops the test if the checksum was not reached, so the failure is not
    // mistaken for a detection error.
    ASSERT_EQ(Checksums::crc32(img), 0xE127C012u);
    EXPECT_EQ(detected(img), "FE");
}

// Each block builds its own cartridge, so no bank or RAM content carries over from one scheme to
// the next.
TEST(Cartridge, HotspotsAndRAMPorts) {
    {
        Cartridge c(CartType::f8, tagged(8192));
        // The board powers up in its last 4 KB bank, whose first block is number 4.
        EXPECT_EQ(c.read(0x1000, 0), 4);
        EXPECT_EQ(c.read(0x1FF8, 0), 3);  // from the newly selected bank 0
        EXPECT_EQ(c.read(0x1000, 0), 0);
        c.write(0x1FF9, 0);
        EXPECT_EQ(c.read(0x1000, 0), 4);
    }
    {
        Cartridge c(CartType::f4, tagged(16384));  // 4 banks: hotspot 0xFFA (bank 6) wraps to 2
        c.read(0x1FFA, 0);
        EXPECT_EQ(c.bank, 2);
    }
    {
        Cartridge c(CartType::f8sc, tagged(8192));
        // A read inside the write port stores the value passed as the second argument, here 0x99,
        // and also returns it. The same RAM byte is then seen 0x80 higher, in the read port.
        EXPECT_EQ(c.read(0x1005, 0x99), 0x99);
        EXPECT_EQ(c.read(0x1085, 0), 0x99);
    }
    {
        Cartridge c(CartType::fa, tagged(12288));
        // This board has 256 bytes of RAM, so its read port lies 0x100 above the write port:
        // offset 0xFF is read back at 0x1FF.
        c.write(0x10FF, 0x42);
        EXPECT_EQ(c.read(0x11FF, 0), 0x42);
    }
    {
        Cartridge c(CartType::e0, tagged(8192));
        // Hotspot 0xFE3 puts 1 KB slice 3 in the first window. The last window, at 0x1C00, still
        // shows slice 7.
        c.write(0x1FE3, 0);
        EXPECT_EQ(c.read(0x1000, 0), 3);
        EXPECT_EQ(c.read(0x1C00, 0), 7);
    }
    {
        Cartridge c(CartType::e7, tagged(16384));
        // This hotspot maps 1 KB of RAM in the lower half, written at 0x1000 to 0x13FF and read
        // 0x400 higher.
        c.read(0x1FE7, 0);
        c.write(0x1100, 0x5A);
        EXPECT_EQ(c.read(0x1500, 0), 0x5A);
        // Hotspot 0xFE9 picks the second 256-byte page, written from 0x1800 and read from 0x1900.
        // These pages are stored after the 1 KB block, so the byte lands at 1024 + 256 + 1 = 1281.
        c.read(0x1FE9, 0);
        c.write(0x1801, 0x66);
        EXPECT_EQ(c.read(0x1901, 0), 0x66);
        EXPECT_EQ(c.ram[0x400 + 256 + 1], 0x66);
    }
    {
        Cartridge c(CartType::tigervision, tagged(8192));
        // The value stored to $3F is a 2 KB bank number, so 2 maps blocks 4 and 5 in the lower
        // half. The upper half keeps the last 2 KB, which begins with block 6.
        c.lowAccess(0x3F, 2, true);
        EXPECT_EQ(c.read(0x1000, 0), 4);  // bank 2 of 2 KB
        EXPECT_EQ(c.read(0x1800, 0), 6);
    }
    {
        Cartridge c(CartType::t3e, tagged(8192));
        // A store to $3E maps 1 KB RAM bank 5, read at 0x1000 and written at 0x1400, with its data
        // from 5 * 1024 = 5120. The later store to $3F puts ROM back in the same window.
        c.lowAccess(0x3E, 5, true);
        c.write(0x1400, 0x31);
        EXPECT_EQ(c.read(0x1000, 0), 0x31);
        EXPECT_EQ(c.ram[5 * 1024], 0x31);
        c.lowAccess(0x3F, 1, true);
        EXPECT_EQ(c.read(0x1000, 0), 2);
    }
    {
        Cartridge c(CartType::ua, tagged(8192));
        // Reads switch as well, and the data value plays no part: the address alone picks the
        // bank. The swapped variant gives the same two addresses the opposite banks.
        c.lowAccess(0x0240, 0, false);
        EXPECT_EQ(c.bank, 1);
        c.lowAccess(0x0220, 0, false);
        EXPECT_EQ(c.bank, 0);
        Cartridge s(CartType::uaSwapped, tagged(8192));
        s.lowAccess(0x0220, 0, false);
        EXPECT_EQ(s.bank, 1);
    }
    {
        Cartridge c(CartType::f0, tagged(65536));
        EXPECT_EQ(c.bank, 15);
        // This hotspot does not name a bank but steps to the next one: 15 wraps to 0, and sixteen
        // more reads come round to 0 again.
        c.read(0x1FF0, 0);
        EXPECT_EQ(c.bank, 0);
        for (int i = 0; i < 16; ++i) c.read(0x1FF0, 0);
        EXPECT_EQ(c.bank, 0);
    }
    {
        Cartridge c(CartType::econo, tagged(8192));
        c.lowAccess(0x0800, 0, false);
        EXPECT_EQ(c.bank, 0);
        // Address 0x0880 leaves bank 0 selected and 0x0840 selects bank 1, so bit 6 of the address
        // makes the choice and bit 7 does not.
        c.lowAccess(0x0880, 0, false);
        EXPECT_EQ(c.bank, 0);
        c.lowAccess(0x0840, 0, false);
        EXPECT_EQ(c.bank, 1);
    }
    {
        Cartridge c(CartType::cv, tagged(2048));
        // RAM is written from 0x1400 and read from 0x1000, the reverse of the layouts above, while
        // the 2 KB image fills the upper half as blocks 0 and 1.
        c.write(0x1405, 0x77);
        EXPECT_EQ(c.read(0x1005, 0), 0x77);
        EXPECT_EQ(c.read(0x1800, 0), 0);
        EXPECT_EQ(c.read(0x1C00, 0), 1);
    }
    {
        Cartridge c(CartType::ef, tagged(65536));
        c.read(0x1FE5, 0);
        EXPECT_EQ(c.bank, 5);
    }
}

// This board has no hotspot address: the bank follows bit 5 of the high byte of a jump target.
// 0xD0 has it clear and gives bank 1, 0xF0 has it set and gives bank 0. In both sequences that
// byte comes right after the access to $01FE, so the calls must stay in bus order.
TEST(Cartridge, FECallWatcherFollowsJSRAndRTS) {
    Cartridge c(CartType::fe, tagged(8192));
    EXPECT_EQ(c.bank, 0);
    // JSR $D000: opcode, low byte, stack read, two pushes, high byte.
    c.read(0x1000, 0);
    c.feStage = 0;
    c.write(0x1000, 0);
    // Drive the watcher with the bytes as the bus sees them.
    c.lowAccess(0x0000, 0x20, false);  // opcode fetch (restart: stage 1)
    c.lowAccess(0x0001, 0x00, false);  // operand low
    c.lowAccess(0x01FF, 0x00, false);  // stack read
    c.lowAccess(0x01FF, 0xF0, true);   // push
    // The return address is now on the stack with 0xF0 as its high byte, the same value the RTS
    // part reads back below.
    c.lowAccess(0x01FE, 0x03, true);   // push
    c.lowAccess(0x0002, 0xD0, false);  // operand high: bit 5 clear
    EXPECT_EQ(c.bank, 1);
    c.lowAccess(0x0003, 0x60, false);  // RTS
    c.lowAccess(0x0004, 0x00, false);  // dummy read
    c.lowAccess(0x01FD, 0x00, false);
    c.lowAccess(0x01FE, 0x03, false);
    c.lowAccess(0x01FF, 0xF0, false);  // return high byte: bit 5 set
    EXPECT_EQ(c.bank, 0);
}

TEST(Cartridge, UndersizedImagesStayInsideTheBuffer) {
    // A 1 KB "CV" image and forced "E7", "E0", "3F", "3E" on small images.
    struct Case {
        CartType type;
        size_t size;
    };
    const Case cases[] = {{CartType::cv, 1024}, {CartType::e7, 1024}, {CartType::e0, 4096},
                          {CartType::tigervision, 512}, {CartType::t3e, 1500}, {CartType::e0, 100}};
    for (const auto& c : cases) {
        Cartridge cart(c.type, tagged(c.size));
        // A slot is an offset into the ROM buffer and covers 0x400 bytes. A 100-byte image can
        // pass only if the buffer was made larger than the image, since even slot 0 needs 1024
        // bytes.
        for (int64_t s : cart.slot) {
            EXPECT_GE(s, 0);
            EXPECT_LE(s + 0x400, static_cast<int64_t>(cart.rom.size()));
        }
        // Covers the whole cartridge window by read and by write, so every hotspot is hit before
        // the slots are measured again.
        for (int a = 0x1000; a < 0x2000; ++a) {
            cart.read(a, 0);
            cart.write(a, 1);
        }
        for (int64_t s : cart.slot) EXPECT_LE(s + 0x400, static_cast<int64_t>(cart.rom.size()));
    }
    Cartridge cv(CartType::cv, tagged(1024));
    EXPECT_EQ(cv.read(0x1800, 0), 0);  // the mirrored image
}

// The processor's one-look-up reads must give what the board's own read gives, on every
// scheme, after bank switching and after a state load moves the slices back.
TEST(Cartridge, FastReadsFollowTheSlices) {
    // The table has one entry for each 128-byte page. A page has a pointer only if it starts at or
    // after plainFrom and ends below 0xFE0, so the last page, 0xF80 to 0xFFF, is always null and
    // its hotspots go through the board's own read.
    auto check = [](const Cartridge& c, const char* when) {
        for (int o = 0; o < 0x1000; ++o) {
            const uint8_t* p = c.fast[o >> 7];
            const bool plain = (o & ~0x7F) >= c.plainFrom && (o | 0x7F) < 0xFE0;
            ASSERT_EQ(p != nullptr, plain) << rawValue(c.type) << " " << when << " offset " << o;
            if (p) {
                ASSERT_EQ(p[o & 0x7F], c.plain(o)) << rawValue(c.type) << " " << when << " offset " << o;
            }
        }
    };
    // The bound is the number of CartType values tried, so a scheme added after them is covered
    // only once it is raised.
    for (int t = 0; t < 23; ++t) {
        const auto type = static_cast<CartType>(t);
        Cartridge c(type, tagged(type == CartType::dpc ? 10240 : 32768));
        check(c, "at power-on");
        StateWriter w;
        // Saved before any switching, so the load below has to move the slices back from wherever
        // the accesses left them.
        c.saveState(w);
        // Every address read and written: each scheme's hotspots move some slices.
        for (int a = 0x1FFF; a >= 0x1000; --a) c.write(a, static_cast<uint8_t>(a));
        for (int a = 0x1000; a < 0x2000; ++a) c.read(a, 0);
        check(c, "after switching");
        StateReader r(w.data);
        // Loads into the same, already switched cartridge: pointers left over from the old banks
        // would fail the check that follows.
        c.loadState(r);
        ASSERT_FALSE(r.failed()) << rawValue(type);
        check(c, "after a state load");
    }
}

TEST(Cartridge, LoadStateRefusesSlotsAndBanksOutOfRange) {
    Cartridge c(CartType::e7, tagged(16384));
    StateWriter w;
    c.saveState(w);
    // ramSize 0, slot 8, bank 40, bankLow 48, bankRAM 56, e0Slices 64, feStage 88, pendingBank 96.
    auto corrupt = [&](size_t offset, int64_t value) {
        auto b = w.data;
        // Patches one 64-bit field, low byte first. The cast to unsigned lets -1024 be written as
        // its two's complement pattern.
        for (int i = 0; i < 8; ++i) b[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        Cartridge d(CartType::e7, tagged(16384));
        StateReader r(b);
        d.loadState(r);
        return r.failed();
    };
    // A slot may start no later than 16384 - 1024 = 15360, so 15360 loads and 15361 is refused.
    // The bank fields are tried at the first value past their range, such as 4 for a 16 KB image
    // with 4 KB banks 0 to 3.
    EXPECT_TRUE(corrupt(8, 16384));
    EXPECT_TRUE(corrupt(8, -1024));
    EXPECT_TRUE(corrupt(8, 15361));
    EXPECT_FALSE(corrupt(8, 15360));
    EXPECT_TRUE(corrupt(40, 4));
    EXPECT_TRUE(corrupt(48, 8));
    EXPECT_TRUE(corrupt(56, 4));
    EXPECT_TRUE(corrupt(64, 8));
    EXPECT_TRUE(corrupt(96, 1000));
    EXPECT_TRUE(corrupt(0, 128));
}

#ifdef VANTILE_A2600_TESTCARTS
// Test cartridges assembled from tests/programs: each selects its banks through the
// board's own hotspots and records what it sees in RIOT RAM.
TEST(Cartridge, AssembledBankSwitchPrograms) {
    struct Case {
        const char* file;
        CartType type;
        std::vector<std::pair<int, uint8_t>> ram;  // RIOT RAM offset, expected value
    };
    auto banks = [](int n) {
        std::vector<std::pair<int, uint8_t>> r;
        // For two banks this expects 0 and 1 at offsets 0 and 1, and the same again at 0x10 and
        // 0x11.
        for (int b = 0; b < n; ++b) {
            r.push_back({b, static_cast<uint8_t>(b)});         // selected by a read
            r.push_back({0x10 + b, static_cast<uint8_t>(b)});  // selected by a write
        }
        return r;
    };
    const Case cases[] = {
        {"f8.bin", CartType::f8, banks(2)},
        {"f6.bin", CartType::f6, banks(4)},
        {"f4.bin", CartType::f4, banks(8)},
        {"e0.bin", CartType::e0, {{0, 24}, {1, 0}}},
        {"tiger.bin", CartType::tigervision, {{0, 0}, {1, 1}, {2, 2}}},
        {"fe.bin", CartType::fe, {{0, 0}, {1, 1}, {2, 0}}},
        {"dpc.bin", CartType::dpc, {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 7}, {5, 1}, {6, 3}, {7, 7}}},
    };
    // No picture is checked here, so opaque black will do for all 128 entries.
    std::vector<uint32_t> palette(128, 0xFF000000u);
    for (const auto& c : cases) {
        std::ifstream in(std::string(VANTILE_A2600_TESTCARTS) + "/" + c.file, std::ios::binary);
        std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also reads as empty, so this stops the test and names it.
        ASSERT_FALSE(rom.empty()) << c.file;
        Atari2600Machine machine(rom, c.type, 3579545.0, palette.data());
        // A program reports that it has finished by storing 0x55 at RAM offset 0x70. The limit of
        // 2000 steps ends the loop for one that never does, and the next check then reports it.
        for (int i = 0; i < 2000 && machine.riot.ram[0x70] != 0x55; ++i) machine.cpu->step();
        EXPECT_EQ(machine.riot.ram[0x70], 0x55) << c.file << " did not finish";
        // Adding 0x80 turns the RAM offset into the address the program uses, so offset 0x10 is
        // printed as $90.
        for (auto [at, v] : c.ram) EXPECT_EQ(machine.riot.ram[at], v) << c.file << " RAM $" << std::hex << 0x80 + at;
    }
}
#endif
