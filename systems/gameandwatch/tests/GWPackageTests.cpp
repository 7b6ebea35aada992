// The package reader (tar version 7, bzip2 with its bound) and the coded script reader.
#include "systems/gameandwatch/bsreader.hpp"
#include "systems/gameandwatch/gwrom.hpp"
#include "systems/gameandwatch/tests/GWTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vantile::gw {
namespace {

using test::Bytes;

int init(gwrom_package& p, const Bytes& b) { return gwrom_init(&p, b.data(), b.size(), GWROM_COPY_ALWAYS); }

TEST(GWRom, ValidityTable) {
    Bytes good = test::tar({{"main.bs", test::bytesOf("abc")}});
    Bytes spaceEnded = good;
    spaceEnded[124 + 11] = ' ';
    Bytes highName = good;
    highName[2] = char(0x80);
    Bytes controlName = good;
    controlName[1] = 0x07;
    Bytes trailing = good;
    trailing[1024] = 1;  // a block between the entries' end and the last block
    Bytes lastBlock = good;
    lastBlock[lastBlock.size() - 1] = 1;  // the final block is not examined
    Bytes pastEnd = good;
    std::snprintf(reinterpret_cast<char*>(pastEnd.data() + 124), 12, "%011o", 5000u);
    Bytes fakeBz = test::bytesOf("BZh9 this is not a bzip2 stream");
    fakeBz.resize(1024, 0);
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    } cases[] = {
        {"empty", {}, GWROM_INVALID_ROM},
        {"511 bytes", Bytes(511, 0), GWROM_INVALID_ROM},
        {"512 zero bytes", Bytes(512, 0), GWROM_INVALID_ROM},
        {"1024 zero bytes", Bytes(1024, 0), GWROM_OK},
        {"one entry", good, GWROM_OK},
        {"size ended by a space", spaceEnded, GWROM_INVALID_ROM},
        {"name byte 0x80", highName, GWROM_INVALID_ROM},
        {"control character in name", controlName, GWROM_INVALID_ROM},
        {"data after the end marker", trailing, GWROM_INVALID_ROM},
        {"data in the very last block", lastBlock, GWROM_OK},
        {"entry past the data", pastEnd, GWROM_INVALID_ROM},
        {"BZh and a digit but no stream", fakeBz, GWROM_INVALID_ROM},
    };
    for (const auto& c : cases) {
        gwrom_package p;
        EXPECT_EQ(init(p, c.bytes), c.code) << c.what;
        gwrom_destroy(&p);
    }
    EXPECT_STREQ(gwrom_error_message(GWROM_INVALID_ROM), "Invalid ROM (corrupted file?)");
    EXPECT_STREQ(gwrom_error_message(GWROM_ENTRY_NOT_FOUND), "Entry not found");
    EXPECT_STREQ(gwrom_error_message(7), "Unknown error");
}

TEST(GWRom, LookupPlainAndBzip2Alike) {
    Bytes archive = test::tar({{"main.lua", test::bytesOf("print(1)")}, {"a.rle", test::bytesOf("xyz")}});
    for (const Bytes& bytes : {archive, test::bzip2(archive)}) {
        gwrom_package p;
        ASSERT_EQ(init(p, bytes), GWROM_OK);
        gwrom_entry e;
        ASSERT_EQ(p.find(&e, &p, "a.rle"), GWROM_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), "xyz");
        EXPECT_EQ(p.find(&e, &p, "main.bs"), GWROM_ENTRY_NOT_FOUND);
        EXPECT_EQ(p.find(&e, &p, "a.rl"), GWROM_ENTRY_NOT_FOUND);
        int count = 0;
        p.iterate(&p, [&](const gwrom_entry&) { return ++count, 1; });
        EXPECT_EQ(count, 2);
        gwrom_destroy(&p);
    }
    gwrom_package empty;
    Bytes zeros(1024, 0);
    ASSERT_EQ(init(empty, zeros), GWROM_OK);
    gwrom_entry e;
    EXPECT_EQ(empty.find(&e, &empty, "main.bs"), GWROM_ENTRY_NOT_FOUND);
    gwrom_destroy(&empty);
}

TEST(GWRom, FullHundredByteNameComparesAtMostItsField) {
    const std::string name(100, 'n');
    Bytes archive = test::tar({{name, test::bytesOf("data")}});
    // The size field's first byte follows the name directly; make the byte after the name
    // field non-zero so an unbounded compare would run on.
    archive[100] = '6';
    gwrom_package p;
    ASSERT_EQ(init(p, archive), GWROM_OK);
    gwrom_entry e;
    EXPECT_EQ(p.find(&e, &p, name.c_str()), GWROM_OK);
    EXPECT_EQ(p.find(&e, &p, (name + "6").c_str()), GWROM_ENTRY_NOT_FOUND);
    EXPECT_EQ(p.find(&e, &p, name.substr(0, 99).c_str()), GWROM_ENTRY_NOT_FOUND);
    gwrom_destroy(&p);
}

TEST(GWRom, Bzip2BombIsRefused) {
    // 65 MiB of zeros pack into a few kilobytes.
    Bytes big(GWROM_MAX_UNPACKED + (1 << 20), 0);
    Bytes packed = test::bzip2(big);
    ASSERT_LT(packed.size(), 100000u);
    gwrom_package p;
    EXPECT_EQ(init(p, packed), GWROM_INVALID_ROM);
    // Just under the bound is read.
    Bytes fits(GWROM_MAX_UNPACKED - (1 << 20), 0);
    Bytes packedFits = test::bzip2(fits);
    EXPECT_EQ(init(p, packedFits), GWROM_OK);
    gwrom_destroy(&p);
}

TEST(GWRom, Bzip2UnpacksUpToTheCallersBound) {
    // About 200 KB unpacked: past the first buffer, so it grows; bounds about its size.
    Bytes archive = test::tar({{"main.bs", Bytes(199000, 'x')}, {"b.rle", test::bytesOf("rle")}});
    Bytes packed = test::bzip2(archive);
    struct Case {
        size_t bound;
        int code;
    };
    for (Case c : {Case{archive.size() - 1, GWROM_INVALID_ROM}, Case{archive.size(), GWROM_OK},
                   Case{archive.size() + 1, GWROM_OK}, Case{1 << 20, GWROM_OK}}) {
        SCOPED_TRACE(c.bound);
        gwrom_package p;
        ASSERT_EQ(gwrom_init(&p, packed.data(), packed.size(), GWROM_COPY_ALWAYS, c.bound), c.code);
        if (c.code != GWROM_OK) continue;
        ASSERT_EQ(p.size, archive.size());
        EXPECT_TRUE(std::equal(archive.begin(), archive.end(), p.data));
        gwrom_entry e;
        ASSERT_EQ(p.find(&e, &p, "b.rle"), GWROM_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), "rle");
        gwrom_destroy(&p);
    }
    // A stream cut short is refused whatever the bound.
    Bytes cut(packed.begin(), packed.end() - 10);
    gwrom_package p;
    EXPECT_EQ(gwrom_init(&p, cut.data(), cut.size(), GWROM_COPY_ALWAYS, 1 << 20), GWROM_INVALID_ROM);
}

// The reader keeps bzip2's large work areas from package to package: packages of every
// block size in turn (more sizes than are kept), with streams cut short between them,
// each unpack to their own bytes.
TEST(GWRom, Bzip2PackagesOneAfterAnother) {
    uint32_t seed = 7;
    for (int blockSize : {9, 1, 9, 5, 1, 2, 3, 9, 4, 1}) {
        SCOPED_TRACE(blockSize);
        Bytes data(150000 + static_cast<size_t>(blockSize) * 1000);
        for (uint8_t& b : data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>("abcdefgh"[(seed >> 16) & 7]);
        }
        const Bytes archive = test::tar({{"main.bs", data}, {"x.rle", test::bytesOf("end")}});
        const Bytes packed = test::bzip2(archive, blockSize);
        gwrom_package p;
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
        EXPECT_EQ(gwrom_init(&p, cut.data(), cut.size(), GWROM_COPY_ALWAYS, 1 << 20), GWROM_INVALID_ROM);
        ASSERT_EQ(gwrom_init(&p, packed.data(), packed.size(), GWROM_COPY_ALWAYS, 1 << 20), GWROM_OK);
        ASSERT_EQ(p.size, archive.size());
        EXPECT_TRUE(std::equal(archive.begin(), archive.end(), p.data));
        gwrom_destroy(&p);
    }
    // On a thread of its own, as a library scan opens them: the work areas it kept go
    // with the thread (the leak checker of the sanitizer build sees any left).
    const Bytes archive = test::tar({{"main.bs", Bytes(300000, 'a')}});
    const Bytes packed = test::bzip2(archive, 9);
    bool opened = false;
    std::thread([&] {
        gwrom_package p;
        opened = gwrom_init(&p, packed.data(), packed.size(), GWROM_COPY_ALWAYS, 1 << 20) == GWROM_OK &&
                 p.size == archive.size();
        gwrom_destroy(&p);
    }).join();
    EXPECT_TRUE(opened);
}

std::string decode(const Bytes& bytes) {
    bs_reader* r = bsnew(bytes.data(), bytes.size());
    std::string text;
    size_t size;
    while (const char* piece = bsread(nullptr, r, &size)) {
        if (size == 0) break;
        text.append(piece, size);
    }
    bsfree(r);
    return text;
}

TEST(GWBs, DecodingTable) {
    struct Case {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {{0xEF, 0x00, 0x0A, 0x73, 0x10, 0x0C, 0xDF, 0xFC, 0x96}, "x = 1\n"},
        {{0x07, 0x20, 0x80, 0x6F, 0xFE, 0x4B}, "     A"},
        {{0xDF, 0xFC, 0x96}, ""},
        {{0xB4, 0xBB, 0xC0, 0x06, 0xFF, 0xE4, 0xB0}, "local x"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.text);
}

TEST(GWBs, CodesFormACompletePrefixCode) {
    double kraft = 0;
    for (int s = 0; s < 64; ++s) kraft += 1.0 / double(uint64_t(1) << std::strlen(bs_symbols()[s].code));
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(GWBs, EncoderRoundTripsAndCutsLiterals) {
    const std::string lua = "local t = {1, 2.5, 'text'}\r\nfor i = 1, #t do\n\tprint(t[i] .. \"|\" .. i)\nend\n" +
                            std::string("x = '") + std::string(1500, 'q') + "'\n";
    EXPECT_EQ(decode(test::coded(lua)), lua);
}

TEST(GWBs, ReadingStopsAtTheEntryEnd) {
    // A literal code with no end symbol and a literal running off the bytes.
    Bytes cut = {0xEF, 0x00};
    EXPECT_EQ(decode(cut), "");
    Bytes spaces = {0x00, 0x00};  // sixteen spaces, then the bytes end without an end symbol
    EXPECT_EQ(decode(spaces), std::string(16, ' '));
}

}  // namespace
}  // namespace vantile::gw
