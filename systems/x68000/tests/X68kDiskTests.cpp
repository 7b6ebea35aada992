/*
 * Builds floppy images in memory, loads them through X68kDisk::load and checks the resulting
 * tracks, or the exact refusal. Images without a header are recognised by size, DIM images by a
 * 256-byte header with a type and track flags. Tracks are indexed as cylinder * 2 + side, and
 * write takes a sector's position counted from 0, not its R. Changes go into the loaded disk's
 * tracks and are recorded in `changed`, until restoreOriginal puts back the image as read.
 */
#include "systems/x68000/X68kDisk.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vantile::x68k;

namespace {
// Header layout: type at byte 0, one flag per track from byte 1, the signature at 171, data from
// 256. Flags and data are sized separately so that a test can promise more tracks than the file
// holds.
std::vector<uint8_t> dim(uint8_t type, int flaggedTracks, int tracksOfData, int trackBytes) {
    std::vector<uint8_t> d(256 + static_cast<size_t>(tracksOfData * trackBytes));
    d[0] = type;
    for (int t = 0; t < flaggedTracks; ++t) d[1 + static_cast<size_t>(t)] = 1;
    std::memcpy(d.data() + 171, "DIFC HEADER", 11);
    // Varies the contents along the file, so that data put back in the wrong place can show up in
    // a comparison.
    for (size_t i = 256; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i / 1024);
    return d;
}
}  // namespace

TEST(X68kDisk, HeaderlessSizes) {
    struct Case {
        size_t size;
        const char* name;
        size_t tracks, sectors, bytes;
    } cases[] = {
        {1261568, "game.xdf", 154, 8, 1024}, {1261568, "game.hdm", 154, 8, 1024}, {1261568, "game.bin", 154, 8, 1024},
        {1310720, "a.xdf", 160, 8, 1024},    {1277952, "a.xdf", 156, 8, 1024},    {1228800, "a.2hc", 160, 15, 512},
        // A multiple of 16 K too, but the 1.44 MB size is tested first: read as 8 x 1,024
        // it would come out as 180 tracks of the wrong sectors.
        {1474560, "a.2hq", 160, 18, 512},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.size);
        // Marks byte 1,024 of the file. With 1,024-byte sectors that is the start of the second
        // sector, with 512-byte ones the start of the third; the index arithmetic below works out
        // which.
        data[1024] = 0xAB;
        auto disk = X68kDisk::load(data, c.name);
        ASSERT_EQ(disk->tracks.size(), c.tracks) << c.size;
        EXPECT_EQ(disk->tracks[0].size(), c.sectors);
        EXPECT_EQ(disk->tracks[0][0].data.size(), c.bytes);
        EXPECT_EQ(disk->cylinders, static_cast<int>((c.tracks + 1) / 2));
        // Track 3 is cylinder 1, side 1, and the R of its last sector equals the sector count
        // because numbering starts at 1.
        const auto& s = disk->tracks[3][c.sectors - 1];
        EXPECT_EQ(s.c, 1);
        EXPECT_EQ(s.h, 1);
        EXPECT_EQ(s.r, c.sectors);
        EXPECT_EQ(disk->tracks[1024 / (c.bytes * c.sectors)][(1024 / c.bytes) % c.sectors].data[0], 0xAB);
        // What restoreOriginal goes back to is the image as read.
        const auto loaded = disk->tracks;
        disk->write(1, 1, 0, std::vector<uint8_t>(8, 0x12));
        disk->restoreOriginal();
        EXPECT_EQ(disk->tracks, loaded);
    }
    // Nothing at all, one byte short, one sector too many, and 737,280 bytes. The last is exactly
    // 90 tracks of 8,192, so being a whole number of tracks is not enough to be accepted.
    for (size_t size : {size_t{0}, size_t{1261567}, size_t{1261568 + 1024}, size_t{737280}}) {
        std::vector<uint8_t> data(size);
        try {
            X68kDisk::load(data, "odd.xdf");
            ADD_FAILURE() << size;
        } catch (const ImageError& e) {
            EXPECT_STREQ(e.what(), "odd.xdf is not a Sharp X68000 disk image Vantile can read (.dim, .xdf, .hdm).");
        }
    }
}

TEST(X68kDisk, DIMImages) {
    // Unflagged tracks keep their place as empty entries: 154 slots less 10 filled leaves 144.
    auto ten = X68kDisk::load(dim(0, 10, 10, 8192), "ten.dim");
    EXPECT_EQ(ten->tracks.size(), 154u);
    EXPECT_EQ(std::count_if(ten->tracks.begin(), ten->tracks.end(), [](auto& t) { return t.empty(); }), 144);
    // Six tracks are flagged but data for four follows. The image still loads, with the tracks
    // beyond the data left empty.
    auto shortData = X68kDisk::load(dim(0, 6, 4, 8192), "short.dim");
    EXPECT_FALSE(shortData->tracks[3].empty());
    EXPECT_TRUE(shortData->tracks[4].empty());
    // In type 1 the R values do not follow position: the first track starts 1, 11 and cylinder 1
    // starts at 10. R cannot serve as an index here.
    auto type1 = X68kDisk::load(dim(1, 3, 3, 9216), "t1.dim");
    EXPECT_EQ(type1->tracks[0][0].r, 1);
    EXPECT_EQ(type1->tracks[0][1].r, 11);
    EXPECT_EQ(type1->tracks[2][0].r, 10);
    EXPECT_EQ(type1->gap3[0], 57);
    auto t17 = X68kDisk::load(dim(0x11, 1, 1, 26 * 256), "t17.dim");
    EXPECT_EQ(t17->tracks[0].size(), 26u);
    EXPECT_EQ(t17->tracks[0][25].data.size(), 256u);
    // In the first image no track is flagged although data follows; in the second five are flagged
    // but 4,096 bytes is half a track. A partial track does not count as one.
    for (auto [data, sentence] : {std::pair{dim(0, 0, 2, 8192), std::string("none.dim holds no tracks, so it is no Sharp X68000 disk.")},
                                  std::pair{dim(0, 5, 1, 4096), std::string("none.dim holds no tracks, so it is no Sharp X68000 disk.")}}) {
        try {
            X68kDisk::load(data, "none.dim");
            ADD_FAILURE();
        } catch (const ImageError& e) {
            EXPECT_EQ(e.what(), sentence);
        }
    }
    auto header = dim(0, 1, 0, 0);
    header.resize(256);
    EXPECT_THROW(X68kDisk::load(header, "h.dim"), ImageError) << "257 bytes are needed";
}

// Every way a track changes, alone and in sequence, is undone by restoreOriginal, also a
// second time after the first undo (what it keeps of the image is taken again).
TEST(X68kDisk, RestoreOriginalUndoesEveryChange) {
    using Change = void (*)(X68kDisk&);
    // Each entry is C, H, R and N, where N = 2 means 128 << 2 = 512 bytes. Being static, the list
    // can be used by the lambdas without a capture, which they need to convert to plain function
    // pointers.
    static const std::vector<std::array<uint8_t, 4>> ids = {{1, 1, 1, 2}, {1, 1, 2, 2}};
    const Change write3 = [](X68kDisk& d) { d.write(1, 1, 2, std::vector<uint8_t>(300, 0xC3)); };
    const Change writeAgain = [](X68kDisk& d) { d.write(1, 1, 2, std::vector<uint8_t>(40, 0x3C)); };
    const Change writeOther = [](X68kDisk& d) { d.write(1, 1, 5, std::vector<uint8_t>(9, 1)); };
    const Change format3 = [](X68kDisk& d) { d.formatTrack(1, 1, ids, 0xE5, 20); };
    // Cylinder 90 is index 180, past the 154 loaded tracks, so undoing this must also bring the
    // track list back to its old length.
    const Change formatNew = [](X68kDisk& d) { d.formatTrack(90, 0, ids, 0xE5, 20); };
    // putTrack takes the flat index: 3 is the same cylinder 1, side 1 that the writes and format3
    // address.
    const Change put3 = [](X68kDisk& d) { d.putTrack(3, 40, {{1, 1, 7, 0, std::vector<uint8_t>(128, 9)}}); };
    const Change writeFormatted = [](X68kDisk& d) { d.write(1, 1, 1, std::vector<uint8_t>(4, 0x99)); };
    const Change writeNew = [](X68kDisk& d) { d.write(90, 0, 0, std::vector<uint8_t>(4, 0x99)); };
    const struct {
        const char* what;
        std::vector<Change> changes;
    } cases[] = {
        {"a sector written", {write3}},
        {"the same sector twice", {write3, writeAgain}},
        {"two sectors of a track", {write3, writeOther}},
        {"written, then the track formatted", {write3, writeOther, format3, writeFormatted}},
        {"formatted, then written", {format3, writeFormatted}},
        {"written, then the track replaced", {write3, put3}},
        {"replaced twice", {put3, put3, writeFormatted}},
        {"a track added and written", {formatNew, writeNew, write3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto disk = X68kDisk::load(dim(0, 154, 154, 8192), "r.dim");
        const auto tracks = disk->tracks;
        const auto gap3 = disk->gap3;
        for (int round = 0; round < 2; ++round) {
            for (Change change : c.changes) change(*disk);
            // Guards against an empty pass: if the changes had done nothing, the comparisons after
            // the undo would hold anyway.
            ASSERT_NE(disk->tracks, tracks);
            disk->restoreOriginal();
            EXPECT_EQ(disk->tracks, tracks);
            EXPECT_EQ(disk->gap3, gap3);
            EXPECT_TRUE(disk->changed.empty());
        }
    }
}

TEST(X68kDisk, WriteAndLayout) {
    auto disk = X68kDisk::load(std::vector<uint8_t>(1261568, 0x55), "w.xdf");
    // A short write replaces the whole sector: the 100 bytes are followed by zeros, not by the old
    // 0x55.
    disk->write(1, 0, 2, std::vector<uint8_t>(100, 0xEE));
    const auto& s = disk->tracks[2][2].data;
    ASSERT_EQ(s.size(), 1024u);
    EXPECT_EQ(s[99], 0xEE);
    EXPECT_EQ(s[100], 0);
    // Data beyond the sector's 1,024 bytes is cut off, so a write cannot change the sector size.
    disk->write(1, 0, 3, std::vector<uint8_t>(2000, 0x77));
    EXPECT_EQ(disk->tracks[2][3].data.size(), 1024u);
    EXPECT_EQ(disk->changed, std::set<int>{2});
    // Cylinder 99 does not exist and positions on an 8-sector track end at 7. Both writes are
    // ignored and mark no track as changed.
    disk->write(99, 0, 0, std::vector<uint8_t>(4, 1));
    disk->write(0, 0, 8, std::vector<uint8_t>(4, 1));
    EXPECT_EQ(disk->changed.size(), 1u);
    const auto l = disk->layout(0, 0);
    ASSERT_EQ(l.size(), 8u);
    // Byte positions of a sector's ID and data on the track. In the usual MFM format the first ID
    // comes after 80 + 12 + 4 + 50 + 12 + 4 = 162 bytes and its data 44 later; each following
    // sector starts 1,202 bytes on.
    EXPECT_EQ(l[0], std::make_pair(162, 206));
    EXPECT_EQ(l[1].first, 1364);
    EXPECT_EQ(l[2].first, 2566);
    // 154 tracks make cylinders 0 to 76, so 77 is the first one missing; it and a negative
    // cylinder give an empty layout.
    EXPECT_TRUE(disk->layout(77, 0).empty());
    EXPECT_TRUE(disk->layout(-1, 0).empty());
}
