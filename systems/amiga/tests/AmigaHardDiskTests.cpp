// The built hard disk: its Rigid Disk Block, partition and Fast File System blocks as
// byte tables, a reader of our own that walks the partition and gets every file back,
// and the write-back record of changed sectors.

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>

namespace vantile::amiga {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
HDFile file(const std::string& path, std::vector<uint8_t> data = {}) { return {bytesOf(path), false, std::move(data), 0}; }
HDFile folder(const std::string& path) { return {bytesOf(path), true, {}, 0}; }
// Eight MiB is 16384 blocks of 512 bytes. A cylinder holds 16 * 63 = 1008 blocks, so the partition
// needs 17 of them (17136 blocks); 16 would give only 16128.
constexpr int64_t spare8 = 8 << 20;

// Reads a big-endian long, the byte order of every field on the disk. The top byte is widened to
// uint32_t before the shift by 24, since a byte of 0x80 or more would overflow a plain int.
uint32_t longAt(const std::vector<uint8_t>& d, size_t o) {
    return uint32_t(d[o]) << 24 | uint32_t(d[o + 1]) << 16 | uint32_t(d[o + 2]) << 8 | d[o + 3];
}

// Reads the partition the way AmigaDOS would, checking every block's checksum.
struct Volume {
    // Held by reference, so the disk must outlive the Volume, and a later change to its bytes
    // shows in the next read.
    const AmigaHardDisk& disk;
    // Block numbers count from the start of the partition, which begins one cylinder into the
    // image, after the Rigid Disk Block's cylinder. The index counts longs, 0 to 127 within a
    // block; a larger one runs on into the next block, which the boot block check uses.
    uint32_t at(int64_t block, int index) const {
        return longAt(disk.bytes, size_t(AmigaHardDisk::cylinderBytes + block * 512 + index * 4));
    }
    // The stored checksum is the value that brings the 128 longs to zero modulo 2^32, so the
    // unsigned wrap is wanted and the checksum's own position does not matter.
    bool sums(int64_t block, int) const {
        uint32_t s = 0;
        for (int i = 0; i < 128; ++i) s += at(block, i);
        return s == 0;
    }
    // The name is a length byte at offset 432 (long 108) followed by its characters, with no
    // terminating zero to rely on.
    std::string name(int64_t block) const {
        size_t o = size_t(AmigaHardDisk::cylinderBytes + block * 512 + 432);
        return std::string(disk.bytes.begin() + long(o) + 1, disk.bytes.begin() + long(o) + 1 + disk.bytes[o]);
    }
    // The root sits in the middle of the partition: 18 cylinders leave 17 after the first, and 17
    // * 1008 / 2 = 8568.
    int64_t root() const { return (int64_t(disk.cylinders) - 1) * 1008 / 2; }
    // path -> contents ("/" at the end for folders)
    void walk(int64_t dir, const std::string& prefix, std::map<std::string, std::vector<uint8_t>>& out) const {
        // Longs 6 to 77 of a folder are its 72 hash slots. Each holds the first header of a chain
        // linked through long 124, and zero ends it, which works because block 0 is a boot block
        // and can't be a header.
        for (int k = 0; k < 72; ++k) {
            for (uint32_t b = at(dir, 6 + k); b; b = at(b, 124)) {
                EXPECT_TRUE(sums(b, 5)) << b;
                // A header repeats its own block number in long 1 and names its folder in long
                // 125, so a pointer to the wrong block shows up here even when that block's
                // checksum is right.
                EXPECT_EQ(at(b, 1), b);
                EXPECT_EQ(at(b, 125), uint32_t(dir));
                std::string path = prefix + name(b);
                // Long 127 tells the kinds apart: 2 is a folder, 0xFFFFFFFD (-3) a file. A folder
                // must leave the loop here, as the same longs that hold data pointers in a file
                // are its hash table.
                if (at(b, 127) == 2) {
                    out[path + "/"] = {};
                    walk(b, path + "/", out);
                    continue;
                }
                EXPECT_EQ(at(b, 127), 0xFFFFFFFDu);
                uint32_t size = at(b, 81);
                std::vector<uint32_t> blocks;
                // Data pointers are stored backwards: the first block is in long 77, the second in
                // long 76, down to long 6 for the 72nd. Long 2 says how many are used.
                for (uint32_t i = 0; i < at(b, 2); ++i) blocks.push_back(at(b, 77 - int(i)));
                // A file of more than 72 blocks goes on in extension blocks (type 16) chained
                // through long 126. Their long 125 names the file's header, not the folder.
                for (uint32_t x = at(b, 126); x; x = at(x, 126)) {
                    EXPECT_TRUE(sums(x, 5));
                    EXPECT_EQ(at(x, 0), 16u);
                    EXPECT_EQ(at(x, 125), b);
                    for (uint32_t i = 0; i < at(x, 2); ++i) blocks.push_back(at(x, 77 - int(i)));
                }
                std::vector<uint8_t> data;
                // Fast File System data blocks are 512 bytes of plain contents with no header, so
                // whole blocks are joined and the tail is cut afterwards: 1000 bytes come from two
                // blocks, 1024 bytes cut to 1000.
                for (uint32_t blk : blocks) {
                    size_t o = size_t(AmigaHardDisk::cylinderBytes + int64_t(blk) * 512);
                    data.insert(data.end(), disk.bytes.begin() + long(o), disk.bytes.begin() + long(o) + 512);
                }
                // Must hold before the resize, which would otherwise pad a file that lacks blocks
                // with zeros.
                EXPECT_GE(data.size(), size);
                data.resize(size);
                out[path] = data;
            }
        }
    }
    std::map<std::string, std::vector<uint8_t>> files() const {
        std::map<std::string, std::vector<uint8_t>> out;
        walk(root(), "", out);
        return out;
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // i * 7 repeats every 256 bytes, so without i >> 9 all blocks would be alike. With it byte 0
    // is seed and byte 512 is seed + 1, and swapped neighbouring blocks are noticed.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed + (i >> 9));
    return v;
}

TEST(AmigaHardDisk, EmptyDiskLayout) {
    auto disk = AmigaHardDisk::build({}, "Empty", spare8);
    const auto& d = disk->bytes;
    ASSERT_EQ(disk->cylinders, 18);
    ASSERT_EQ(d.size(), 9'289'728u);
    // Rigid Disk Block
    const std::vector<std::pair<size_t, uint32_t>> rdb = {
        {0, 0x5244534B}, {4, 64},   {12, 7},   {16, 512},   {20, 0x12}, {24, 0xFFFFFFFF}, {28, 1},
        {32, 0xFFFFFFFF}, {36, 0xFFFFFFFF}, {60, 0xFFFFFFFF}, {64, 18}, {68, 63}, {72, 16}, {76, 1},
        {80, 18},        {96, 18},  {100, 18}, {104, 3},    {108, 0xFFFFFFFF}, {124, 0xFFFFFFFF}, {128, 0},
        {132, 1007},     {136, 1},  {140, 17}, {144, 1008}, {152, 1},
        // partition
        {512, 0x50415254}, {516, 64}, {524, 7}, {528, 0xFFFFFFFF}, {532, 1}, {548, 0x03444830},
        {640, 16}, {644, 128}, {652, 16}, {656, 1}, {660, 63}, {664, 2}, {676, 1}, {680, 17}, {684, 30},
        {692, 0x7FFFFFFF}, {696, 0xFFFFFFFE}, {704, 0x444F5301}};
    // Offsets here are bytes from the start of the image, not longs of a partition block: the
    // partition block is at 512, so its fields are at 512 and up.
    for (auto [offset, value] : rdb) EXPECT_EQ(longAt(d, offset), value) << offset;
    EXPECT_EQ(std::string(d.begin() + 160, d.begin() + 188), "Vantile Amiga hard disk 1.0 ");
    // These two blocks declare a size of 64 longs at their byte 4, so the checksum covers 256
    // bytes rather than the whole sector.
    for (size_t block : {0u, 512u}) {
        uint32_t s = 0;
        for (size_t i = 0; i < 64; ++i) s += longAt(d, block + 4 * i);
        EXPECT_EQ(s, 0u) << block;
    }
    // boot block: "DOS" 1, root 8568, checksum with end-around carry
    Volume v{*disk};
    EXPECT_EQ(v.at(0, 0), 0x444F5301u);
    EXPECT_EQ(v.at(0, 2), 8568u);
    uint64_t sum = 0;
    // The boot block spans two disk blocks, 256 longs. Adding each carry back in makes the total
    // all ones when the stored checksum is the complement of the sum of the others; a plain
    // wrapping sum would not.
    for (int i = 0; i < 256; ++i) {
        sum += v.at(0, i);
        if (sum >> 32) sum = (sum & 0xFFFFFFFF) + 1;
    }
    EXPECT_EQ(uint32_t(sum), 0xFFFFFFFFu);
    // root: hash size, bitmap flag and blocks 8569-8573, name, type
    EXPECT_EQ(v.root(), 8568);
    EXPECT_TRUE(v.sums(8568, 5));
    EXPECT_EQ(v.at(8568, 3), 72u);
    EXPECT_EQ(v.at(8568, 78), 0xFFFFFFFFu);
    // One bitmap block covers 127 * 32 = 4064 blocks, so the 17134 blocks after the boot blocks
    // need five. The zero in long 84 ends the list.
    for (int m = 0; m < 5; ++m) EXPECT_EQ(v.at(8568, 79 + m), uint32_t(8569 + m));
    EXPECT_EQ(v.at(8568, 84), 0u);
    // Dates are constants, day 17000 and minute 600 (10:00), not the time of the build; a clock
    // here would make two builds of the same input differ.
    EXPECT_EQ(v.at(8568, 105), 17000u);
    EXPECT_EQ(v.at(8568, 106), 600u);
    EXPECT_EQ(v.at(8568, 121), 17000u);
    EXPECT_EQ(v.at(8568, 127), 1u);
    EXPECT_EQ(v.name(8568), "Empty");
    // bitmap: every block from 2 free but root and bitmaps, nothing at or past T
    int64_t freeCount = 0;
    for (int m = 0; m < 5; ++m) {
        EXPECT_TRUE(v.sums(8569 + m, 0));
        // Long 0 of a bitmap block is its checksum, so the bits start at long 1. A set bit means
        // free.
        for (int w = 0; w < 127; ++w) freeCount += __builtin_popcount(v.at(8569 + m, 1 + w));
    }
    // The two boot blocks have no bits, and the root and its five bitmap blocks are taken: 17128
    // remain.
    EXPECT_EQ(freeCount, 17136 - 2 - 6);
    EXPECT_EQ(disk->builtChecksum, Checksums::crc32(d));
    EXPECT_TRUE(disk->dirty.empty());
}

// The paths cover the name rules: empty components and a closing slash are dropped, missing
// folders are made, and an empty path adds nothing. Names that differ only in case are one file,
// with the first spelling and the last contents. Names are cut to 30 bytes, so the two long ones
// become one entry that holds "2". The sizes 36864 and 36865 are 72 blocks exactly and one byte
// more, the edge where an extension block begins.
TEST(AmigaHardDisk, FilesComeBackThroughTheFileSystem) {
    std::vector<HDFile> files = {folder("C"),
                                 file("C//WHDLoad/", pattern(1000, 1)),
                                 file("s/startup-sequence", bytesOf("old")),
                                 file("S/Startup-Sequence", bytesOf("new")),
                                 file("Game/data/big", pattern(200'000, 3)),
                                 file("Game/Exactly72", pattern(36'864, 4)),
                                 file("Game/Exactly73", pattern(36'865, 5)),
                                 file("Game/empty"),
                                 file("Game/A component of forty bytes xx, one", bytesOf("1")),
                                 file("Game/A component of forty bytes xx, two", bytesOf("2")),
                                 file("", bytesOf("nothing"))};
    auto disk = AmigaHardDisk::build(files, "Game", spare8);
    Volume v{*disk};
    auto got = v.files();
    std::map<std::string, std::vector<uint8_t>> expected = {
        {"C/", {}},
        {"C/WHDLoad", pattern(1000, 1)},
        {"s/", {}},
        {"s/startup-sequence", bytesOf("new")},
        {"Game/", {}},
        {"Game/data/", {}},
        {"Game/data/big", pattern(200'000, 3)},
        {"Game/Exactly72", pattern(36'864, 4)},
        {"Game/Exactly73", pattern(36'865, 5)},
        {"Game/empty", {}},
        {"Game/A component of forty bytes xx,", bytesOf("2")},
    };
    EXPECT_EQ(got, expected);

    // header fields by block: find them by name through the game folder's table
    auto headerOf = [&](const std::string& path) -> int64_t {
        int64_t dir = v.root();
        std::string rest = path;
        // Takes one path component per turn and searches all slots, so it does not depend on the
        // hash function. Returns 0 for a missing name, which no header can have as its block
        // number.
        for (;;) {
            size_t slash = rest.find('/');
            std::string part = rest.substr(0, slash);
            int64_t found = 0;
            for (int k = 0; k < 72 && !found; ++k)
                for (uint32_t b = v.at(dir, 6 + k); b && !found; b = v.at(b, 124))
                    if (v.name(b) == part) found = b;
            if (slash == std::string::npos || !found) return found;
            dir = found;
            rest = rest.substr(slash + 1);
        }
    };
    int64_t h72 = headerOf("Game/Exactly72"), h73 = headerOf("Game/Exactly73"), empty = headerOf("Game/empty");
    EXPECT_EQ(v.at(h72, 2), 72u);
    EXPECT_EQ(v.at(h72, 126), 0u);
    EXPECT_EQ(v.at(h73, 2), 72u);
    ASSERT_NE(v.at(h73, 126), 0u);
    EXPECT_EQ(v.at(v.at(h73, 126), 2), 1u);
    EXPECT_EQ(v.at(empty, 2), 0u);
    EXPECT_EQ(v.at(empty, 4), 0u);
    EXPECT_EQ(v.at(empty, 81), 0u);
    // Long 4 repeats the first data block, the one in long 77; for an empty file it stays 0.
    EXPECT_EQ(v.at(h72, 4), v.at(h72, 77));
    EXPECT_EQ(v.at(h72, 127), 0xFFFFFFFDu);
    // headers come first, in entry order, from block 2; data follows file by file
    EXPECT_EQ(headerOf("C"), 2);
    EXPECT_EQ(headerOf("C/WHDLoad"), 3);
    EXPECT_EQ(v.at(3, 77), 2u + 11u);  // 11 headers (C, WHDLoad, s, startup, Game, data, big, 72, 73, empty, A) then data

    // the bitmap marks free exactly what nothing took
    const int64_t total = int64_t(disk->cylinders - 1) * 1008;
    std::vector<bool> taken(size_t(total), false);
    taken[0] = taken[1] = true;
    int64_t root = v.root();
    for (int64_t b = root; b <= root + 5; ++b) taken[size_t(b)] = true;
    // A std::function, since the lambda has to call itself for subfolders. It collects headers,
    // data and extension blocks by the same links as Volume::walk.
    std::function<void(int64_t)> mark = [&](int64_t dir) {
        for (int k = 0; k < 72; ++k)
            for (uint32_t b = v.at(dir, 6 + k); b; b = v.at(b, 124)) {
                taken[b] = true;
                if (v.at(b, 127) == 2) {
                    mark(b);
                    continue;
                }
                for (uint32_t i = 0; i < v.at(b, 2); ++i) taken[v.at(b, 77 - int(i))] = true;
                for (uint32_t x = v.at(b, 126); x; x = v.at(x, 126)) {
                    taken[x] = true;
                    for (uint32_t i = 0; i < v.at(x, 2); ++i) taken[v.at(x, 77 - int(i))] = true;
                }
            }
    };
    mark(root);
    for (int64_t b = 2; b < total; ++b) {
        // Bits count from block 2, lowest bit first. The root, 8568, is bit 8566: bitmap block 2,
        // word 13 (long 14), bit 22. j can skip the page step because 4064 is a multiple of 32.
        int64_t m = (b - 2) / 4064, w = ((b - 2) % 4064) / 32, j = (b - 2) % 32;
        bool isFree = v.at(root + 1 + m, 1 + int(w)) >> j & 1;
        ASSERT_EQ(isFree, !taken[size_t(b)]) << b;
    }

    // the same input gives the same image
    auto again = AmigaHardDisk::build(files, "Game", spare8);
    // Write-back records are tied to the checksum of the built image, so a build that varied would
    // make saved changes unusable.
    EXPECT_EQ(again->bytes, disk->bytes);
    EXPECT_EQ(again->builtChecksum, disk->builtChecksum);
}

TEST(AmigaHardDisk, HashChainsAndSizeLimits) {
    // Computes the hash apart from the builder: start with the length, multiply by 13 and add each
    // capital, keeping 11 bits. "Intro" goes 5, 138, 1872, 1892, 102, 1405, and 1405 % 72 is slot
    // 37.
    auto hash = [](const std::string& name) {
        uint32_t h = uint32_t(name.size());
        for (char ch : name) h = (h * 13 + uint8_t(std::toupper(uint8_t(ch)))) & 0x7FF;
        return int(h % 72);
    };
    // a second name with the hash of "Intro"; letter case does not change a hash
    std::string other;
    for (char a = 'A'; a <= 'Z' && other.empty(); ++a)
        for (char b = 'a'; b <= 'z' && other.empty(); ++b)
            if (hash(std::string{a, b, 'x', 'y', 'z'}) == hash("Intro")) other = std::string{a, b, 'x', 'y', 'z'};
    ASSERT_FALSE(other.empty());
    auto disk = AmigaHardDisk::build({file("Intro", bytesOf("1")), file(other, bytesOf("2"))}, "H", 0);
    Volume v{*disk};
    int h = hash("Intro");
    // Headers are numbered in entry order, so Intro is block 2 and the second name block 3. The
    // slot leads to 3, then 2, then 0.
    EXPECT_EQ(v.at(v.root(), 6 + h), 3u);  // the later child heads the chain
    EXPECT_EQ(v.at(3, 124), 2u);
    EXPECT_EQ(v.at(2, 124), 0u);
    EXPECT_EQ(hash("intro"), h);

    // a spare larger than the limit gives 100 cylinders
    auto big = AmigaHardDisk::build({file("F", bytesOf("x"))}, "Big", 200ll << 20);
    // 100 cylinders of partition plus the one for the Rigid Disk Block.
    EXPECT_EQ(big->cylinders, 101);
    // a game that cannot fit 100 cylinders is refused
    try {
        // The data alone is 100800 blocks, all of 100 cylinders, which leaves none for the boot
        // blocks, root, bitmaps and headers.
        AmigaHardDisk::build({file("Huge", std::vector<uint8_t>(100'800 * 512, 0))}, "Huge", 0);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_STREQ(e.what(),
                     "This game is too large for the hard disk Vantile builds for WHDLoad games (100 cylinders, about 50 MB).");
    }
}

TEST(AmigaHardDisk, WriteBackRecord) {
    auto disk = AmigaHardDisk::build({file("F", bytesOf("x"))}, "W", 0);
    EXPECT_FALSE(disk->saveData());
    // Changes a sector as a disk write would: new bytes and an entry in dirty. Sectors count from
    // the start of the image, unlike the block numbers of Volume.
    auto write = [&](int64_t sector, uint8_t value) {
        std::fill(disk->bytes.begin() + sector * 512, disk->bytes.begin() + sector * 512 + 512, value);
        disk->dirty.insert(sector);
    };
    write(5, 0x11);
    write(2, 0x22);
    write(5, 0x33);
    auto record = disk->saveData();
    ASSERT_TRUE(record);
    // 4 bytes of checksum, 8 of count, then 8 of sector number, 4 of length and 512 of data for
    // each of two sectors: 12 + 2 * 524. Sector 5, written twice, appears once with its last
    // contents, and sectors are in ascending order.
    ASSERT_EQ(record->size(), 1060u);
    StateReader r(*record);
    EXPECT_EQ(r.u32(), disk->builtChecksum);
    EXPECT_EQ(r.i64(), 2);
    EXPECT_EQ(r.i64(), 2);
    EXPECT_EQ(r.bytes(), std::vector<uint8_t>(512, 0x22));
    EXPECT_EQ(r.i64(), 5);
    EXPECT_EQ(r.bytes(), std::vector<uint8_t>(512, 0x33));

    // a fresh build takes the record, and saves it again
    auto fresh = AmigaHardDisk::build({file("F", bytesOf("x"))}, "W", 0);
    fresh->apply(*record);
    EXPECT_EQ(fresh->bytes, disk->bytes);
    // Applied sectors count as dirty again; otherwise the next save would lose the changes of
    // earlier sessions.
    EXPECT_EQ(fresh->saveData(), record);

    // a record of another image changes nothing
    auto other = AmigaHardDisk::build({file("F", bytesOf("x"))}, "W", 0);
    auto offByOne = *record;
    offByOne[0] ^= 1;
    auto before = other->bytes;
    other->apply(offByOne);
    EXPECT_EQ(other->bytes, before);
    EXPECT_TRUE(other->dirty.empty());

    // bad counts are ignored whole; a bad second entry keeps the first
    auto recordOf = [&](int64_t count, const std::vector<std::pair<int64_t, size_t>>& entries) {
        StateWriter w;
        w.u32(other->builtChecksum);
        w.i64(count);
        for (auto [sector, size] : entries) {
            w.i64(sector);
            w.bytes(std::vector<uint8_t>(size, 0x77));
        }
        return w.data;
    };
    other->apply(recordOf(0, {{3, 512}}));
    other->apply(recordOf(-1, {{3, 512}}));
    other->apply(recordOf(other->sectorCount(), {{3, 512}}));
    EXPECT_TRUE(other->dirty.empty());
    // Reading stops at the entry with 511 bytes, so the sound entry for sector 6 after it is not
    // applied either.
    other->apply(recordOf(3, {{3, 512}, {4, 511}, {6, 512}}));
    EXPECT_EQ(other->dirty, (std::set<int64_t>{3}));
    // Sectors run from 0 to sectorCount() - 1, so this first entry is just out of range and sector
    // 7 is never reached. The 3 is left from the record before.
    other->apply(recordOf(2, {{other->sectorCount(), 512}, {7, 512}}));
    EXPECT_EQ(other->dirty, (std::set<int64_t>{3}));
    auto cut = recordOf(2, {{8, 512}, {9, 512}});
    // The cut falls inside the data of sector 9; sector 8 is complete and is kept.
    cut.resize(cut.size() - 100);
    other->apply(cut);
    EXPECT_EQ(other->dirty, (std::set<int64_t>{3, 8}));
}

}  // namespace
}  // namespace vantile::amiga
