// The first program of a disk image: the directory and file chains of the D64, D80 and
// D82 geometries, their loops and links out of the image.
#include <gtest/gtest.h>

#include <vector>

#include "systems/commodore/common/testing/DiskImageFixture.hpp"

using namespace vantile::cbm;
using vantile::cbm::testing::Disk;

namespace {

std::vector<uint8_t> numbered(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    v[0] = 0x00;
    v[1] = 0x10;
    return v;
}

}  // namespace

TEST(DiskImage, DirectoriesAndChains) {
    auto file = numbered(600);  // three sectors
    {
        // D64: a deleted entry and a sequential file come first; the program is taken.
        Disk d(false);
        d.entry(18, 1, 0, 0x00, 17, 0);
        d.entry(18, 1, 1, 0x81, 17, 0);
        d.entry(18, 1, 2, 0x82, 17, 0);
        d.file(17, 0, file);
        auto p = firstProgramOnDisk(d.image);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->address, 0x1000);
        EXPECT_EQ(p->bytes, std::vector<uint8_t>(file.begin() + 2, file.end()));
    }
    {
        // D82: the directory at track 39, continued to a second sector; files on track 78
        // (side two, 29 sectors again).
        Disk d(true);
        d.image.resize(1066496);
        EXPECT_EQ(sectorOffset(d.image.size(), 78, 28).value(), (39 * 29 + 14 * 27 + 11 * 25 + 13 * 23 + 28) * 256u);
        EXPECT_FALSE(sectorOffset(d.image.size(), 78, 29));
        d.sector(39, 1)[0] = 39;
        d.sector(39, 1)[1] = 4;
        d.entry(39, 4, 7, 0xC2, 78, 0);  // locked closed program
        d.file(78, 0, file);
        auto p = firstProgramOnDisk(d.image);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->bytes.size(), 598u);
    }
    {
        // A looping directory and a looping file chain end; a two-byte file is skipped.
        Disk d(false);
        d.sector(18, 1)[0] = 18;
        d.sector(18, 1)[1] = 1;
        d.entry(18, 1, 0, 0x82, 17, 0);
        d.file(17, 0, {0x01, 0x04});
        d.entry(18, 1, 1, 0x82, 16, 0);
        d.file(16, 0, file);
        d.sector(16, 2)[0] = 16;
        d.sector(16, 2)[1] = 0;  // the last sector links back to the first
        auto p = firstProgramOnDisk(d.image);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->bytes.size(), 3u * 254 - 2);
    }
    {
        // Links beyond the image or the track's sectors end the walk without a program.
        Disk d(false);
        d.entry(18, 1, 0, 0x82, 17, 25);
        d.entry(18, 1, 1, 0x82, 99, 0);
        EXPECT_FALSE(firstProgramOnDisk(d.image));
        EXPECT_FALSE(firstProgramOnDisk(std::vector<uint8_t>(1000, 0x82)));
    }
}
