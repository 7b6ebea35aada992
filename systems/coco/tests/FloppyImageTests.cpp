// JVC geometry, the interleave and the double-density track built from a sector image.
#include "chips/wd177x/WD177x.hpp"
#include "systems/coco/FloppyImage.hpp"
#include "systems/coco/tests/DiskRig.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::coco;

namespace {

// Cells of a built track back from its flux positions (one cell per 2,000 units).
std::vector<uint8_t> cellsOf(const std::vector<uint32_t>& buffer) {
    // 100,000 cells of 2,000 units make up the 200,000,000 units of a revolution.
    std::vector<uint8_t> cells(100'000, 0);
    for (uint32_t e : buffer) {
        // The top four bits must be zero: a built track holds flux changes only, no zone markers.
        EXPECT_EQ(e >> 28, 0u);
        // A change sits in the middle of its cell: 5,000 lies in cell 2, which runs from 4,000 to
        // 5,999.
        EXPECT_EQ(e % 2000, 1000u);
        cells[e / 2000] = 1;
    }
    return cells;
}

uint8_t byteAt(const std::vector<uint8_t>& cells, size_t cell) {
    uint8_t v = 0;
    // MFM puts a clock cell before each data cell, so a byte takes 16 cells and its bits are the
    // odd ones, highest first. `cell` must be the byte's first clock cell; one cell off would read
    // the clocks instead.
    for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>((v << 1) | cells[cell + 2 * static_cast<size_t>(i) + 1]);
    return v;
}

struct IdField {
    size_t cell;  // of the first sync
    uint8_t track, head, sector, size;
    uint16_t crc;
};

std::vector<IdField> idFields(const std::vector<uint8_t>& cells) {
    std::vector<IdField> out;
    // 0x4489 is 0xA1 with one clock bit left out; ordinary encoding gives 0x44A9. The search can
    // therefore go cell by cell without knowing where bytes begin.
    auto sync = [&](size_t at) {
        uint16_t v = 0;
        for (int i = 0; i < 16; ++i) v = static_cast<uint16_t>((v << 1) | cells[at + static_cast<size_t>(i)]);
        return v == 0x4489;
    };
    // The field takes ten bytes from the first sync, 160 cells; stopping 192 cells before the end
    // keeps every read inside the track.
    for (size_t at = 0; at + 16 * 12 < cells.size(); ++at) {
        if (!(sync(at) && sync(at + 16) && sync(at + 32))) continue;
        // Three syncs also stand before other marks, such as the one of the sector data; only 0xFE
        // starts an ID field.
        if (byteAt(cells, at + 48) == 0xFE) {
            // One byte every 16 cells after the mark, with the CRC's high byte first.
            IdField f{at,
                      byteAt(cells, at + 64),
                      byteAt(cells, at + 80),
                      byteAt(cells, at + 96),
                      byteAt(cells, at + 112),
                      static_cast<uint16_t>(byteAt(cells, at + 128) << 8 | byteAt(cells, at + 144))};
            out.push_back(f);
        }
        // With the loop's own increment this skips 48 cells, the three syncs just matched.
        at += 47;
    }
    return out;
}

}  // namespace

TEST(FloppyImage, JVCGeometryFromLengthAndHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
        int tracks, heads, sectors, size, first;
    };
    auto with = [](std::vector<uint8_t> header, int tracks, int heads, int sectors, int size) {
        return test::jvcImage(tracks, heads, sectors, size, std::move(header));
    };
    auto partial = test::jvcImage(35, 1, 18, 256, {18, 1});
    // One sector short: after the two header bytes 629 sectors remain, which is not a multiple of
    // 18. With a header this is refused, whereas a file without one is padded.
    partial.resize(partial.size() - 256);
    // The bytes beyond a multiple of 256 are the header, in the order sectors per track, sides,
    // size code, first sector; those left out take the defaults 18, 1, 1 and 1. The sector size is
    // 128 shifted left by the code, so code 2 gives 512 and code 3 gives 1,024.
    const Case cases[] = {
        {"35 tracks, no header", test::jvcImage(35), true, 35, 1, 18, 256, 1},
        {"40 tracks, no header", test::jvcImage(40), true, 40, 1, 18, 256, 1},
        {"1-byte header: 18 sectors", with({18}, 35, 1, 18, 256), true, 35, 1, 18, 256, 1},
        {"2-byte header: double sided", with({18, 2}, 35, 2, 18, 256), true, 35, 2, 18, 256, 1},
        {"3-byte header: 512-byte sectors", with({9, 1, 2}, 40, 1, 9, 512), true, 40, 1, 9, 512, 1},
        {"4-byte header: first sector 0", with({18, 1, 1, 0}, 35, 1, 18, 256), true, 35, 1, 18, 256, 0},
        {"size code 3: 1,024-byte sectors", with({5, 1, 3}, 35, 1, 5, 1024), true, 35, 1, 5, 1024, 1},
        {"size code 4 is no sector size the controller knows", with({4, 1, 4}, 10, 1, 4, 2048), false, 0, 0, 0, 0, 0},
        {"size code 63 would overflow", with({18, 1, 63}, 1, 1, 18, 256), false, 0, 0, 0, 0, 0},
        {"5-byte header", with({18, 1, 1, 1, 0}, 35, 1, 18, 256), false, 0, 0, 0, 0, 0},
        {"no sectors per track", with({0}, 35, 1, 18, 256), false, 0, 0, 0, 0, 0},
        {"no sides", with({18, 0}, 35, 1, 18, 256), false, 0, 0, 0, 0, 0},
        {"a partial track", partial, false, 0, 0, 0, 0, 0},
        {"80 tracks do not fit the 42-track drive", test::jvcImage(80, 1, 18, 256, {18}), false, 0, 0, 0, 0, 0},
        {"too many sectors on a track", with({40}, 2, 1, 40, 256), false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = FloppyImage::loadJVC(c.file, 42, 2);
        ASSERT_EQ(image.has_value(), c.loads);
        if (!c.loads) continue;
        const auto g = FloppyImage::jvcGeometry(c.file.size(), c.file);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->tracks, c.tracks);
        EXPECT_EQ(g->heads, c.heads);
        EXPECT_EQ(g->sectorsPerTrack, c.sectors);
        EXPECT_EQ(g->sectorSize, c.size);
        EXPECT_EQ(g->firstSector, c.first);
        EXPECT_EQ(image->tracks, 42);
        EXPECT_EQ(image->heads, 2);
        // The image has the drive's size whatever the file holds; tracks and sides the file lacks
        // stay empty, which is unformatted.
        for (int t = 0; t < 42; ++t)
            for (int h = 0; h < 2; ++h)
                EXPECT_EQ(image->buffer(t, h).empty(), t >= c.tracks || h >= c.heads) << t << "/" << h;
    }
}

TEST(FloppyImage, ShortHeaderlessFileIsPaddedToWholeTracks) {
    auto file = test::jvcImage(35);
    ASSERT_EQ(file.size(), 161'280u);
    file.resize(161'536, 0xE5);  // one sector more
    const auto image = FloppyImage::loadJVC(file, 42, 2);
    ASSERT_TRUE(image);
    // 631 sectors are 35 full tracks and one sector, so the padding adds a whole 36th track,
    // number 35, and nothing after it.
    EXPECT_FALSE(image->buffer(35, 0).empty());
    EXPECT_TRUE(image->buffer(36, 0).empty());
    // A length that is neither whole tracks nor whole sectors is refused.
    file.resize(161'537);
    EXPECT_FALSE(FloppyImage::loadJVC(file, 42, 2));
    EXPECT_FALSE(FloppyImage::loadJVC({}, 42, 2));
}

TEST(FloppyImage, EighteenSectorTrackLayout) {
    const auto image = FloppyImage::loadJVC(test::jvcImage(35, 2, 18, 256, {18, 2}), 42, 2);
    ASSERT_TRUE(image);
    const auto cells = cellsOf(image->buffer(5, 1));
    const auto ids = idFields(cells);
    ASSERT_EQ(ids.size(), 18u);
    // 32 bytes of 0x4E, 12 of 0x00, then the first sync.
    for (size_t b = 0; b < 32; ++b) EXPECT_EQ(byteAt(cells, b * 16), 0x4E);
    for (size_t b = 32; b < 44; ++b) EXPECT_EQ(byteAt(cells, b * 16), 0x00);
    EXPECT_EQ(ids[0].cell, 44u * 16);
    // Each sector number is five after the one before, wrapping at 18: 16 is followed by 21 - 18 =
    // 3. As 5 and 18 share no factor, all 18 come up once before 1 returns.
    const int order[18] = {1, 6, 11, 16, 3, 8, 13, 18, 5, 10, 15, 2, 7, 12, 17, 4, 9, 14};
    for (size_t i = 0; i < 18; ++i) {
        const auto& f = ids[i];
        EXPECT_EQ(f.track, 5);
        EXPECT_EQ(f.head, 1);
        EXPECT_EQ(f.sector, order[i]);
        // The size code, not a length: 128 shifted left by 1 is 256 bytes.
        EXPECT_EQ(f.size, 1);
        // The CRC covers the three sync bytes and the mark as well as the four bytes of the field.
        const uint8_t field[8] = {0xA1, 0xA1, 0xA1, 0xFE, f.track, f.head, f.sector, f.size};
        EXPECT_EQ(f.crc, chips::WD177x::crc16(field, 8)) << i;
    }
}

TEST(FloppyImage, ShorterTracksKeepFileOrderEachSectorOnce) {
    const auto image = FloppyImage::loadJVC(test::jvcImage(35, 1, 10, 256, {10}), 42, 2);
    ASSERT_TRUE(image);
    // With ten sectors a step of five would be back at sector 1 after two, so the interleave
    // cannot be used here.
    const auto ids = idFields(cellsOf(image->buffer(3, 0)));
    ASSERT_EQ(ids.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(ids[i].sector, i + 1);
}

TEST(FloppyImage, WrittenTracksAreOnlyThoseStoredAfterLoading) {
    FloppyImage image(42, 2);
    image.setBuffer(3, 1, {1000, 3000});
    EXPECT_TRUE(image.writtenTracks.empty());
    image.finishLoading();
    image.setBuffer(3, 1, {5000});
    image.setBuffer(42, 0, {5000});  // outside the drive: ignored
    // Head 2 of track 0 would have the index 0 * 2 + 2 = 2, the place of track 1, head 0. The head
    // must be checked by itself, as the index alone looks valid.
    image.setBuffer(0, 2, {5000});
    // Tracks are numbered track * heads + head: 3 * 2 + 1 = 7.
    EXPECT_EQ(image.writtenTracks, (std::set<int>{7}));
    EXPECT_TRUE(image.buffer(42, 0).empty());
    image.resetToLoaded();
    EXPECT_EQ(image.buffer(3, 1), (std::vector<uint32_t>{1000, 3000}));
    EXPECT_TRUE(image.writtenTracks.empty());
}

TEST(FloppyImage, LoadingIntoAnImageReplacesEveryTrack) {
    // A double-sided disk first, then a shorter single-sided one into the same image:
    // no track of the first may remain, and the second must come out as a fresh load.
    FloppyImage image(42, 2);
    ASSERT_TRUE(FloppyImage::loadJVC(test::jvcImage(35, 2, 18, 256, {18, 2}), 42, 2, image));
    // Marks a track as written, so that the second load has a mark to clear.
    image.setBuffer(1, 0, {5000});
    const auto shorter = test::jvcImage(10, 1, 10, 256, {10});
    ASSERT_TRUE(FloppyImage::loadJVC(shorter, 42, 2, image));
    const auto fresh = FloppyImage::loadJVC(shorter, 42, 2);
    ASSERT_TRUE(fresh);
    // buffers is the current flux and asLoaded the copy that resetToLoaded goes back to; old
    // tracks left in either would come back later.
    EXPECT_EQ(image.buffers, fresh->buffers);
    EXPECT_EQ(image.asLoaded, fresh->asLoaded);
    EXPECT_TRUE(image.writtenTracks.empty());
    EXPECT_TRUE(image.buffer(10, 0).empty());
    EXPECT_TRUE(image.buffer(0, 1).empty());
    // A refused file leaves the image as it was.
    EXPECT_FALSE(FloppyImage::loadJVC(std::vector<uint8_t>(100, 0), 42, 2, image));
    EXPECT_EQ(image.buffers, fresh->buffers);
}

TEST(FloppyImage, FluxPositionsLieInTheMiddleOfEachOneCell) {
    // Cell k of a track of `count` cells has its flux change at (2k + 1) * revolution /
    // (2 * count), rounded down: for 100,000 cells a whole number of units a cell, for
    // other counts stepped with a remainder. Both must give the same cells.
    std::vector<FloppyImage::Sector> sectors(18);
    for (int s = 0; s < 18; ++s) {
        auto& sec = sectors[static_cast<size_t>(s)];
        sec.track = 7;
        sec.sector = s + 1;
        sec.size = 1;
        sec.actualSize = 256;
        for (int i = 0; i < 256; ++i) sec.data.push_back(static_cast<uint8_t>(i * 7 + s));
    }
    for (const int count : {100'000, 99'991, 100'003, 96'001}) {
        SCOPED_TRACE(count);
        FloppyImage built(42, 2);
        ASSERT_TRUE(built.buildWDTrackMFM(7, 0, count, sectors, 22, 32, 24));
        const auto& buffer = built.buffer(7, 0);
        ASSERT_FALSE(buffer.empty());
        // 64 bits are needed: a position times the cell count reaches about 2 * 10^13.
        const uint64_t rev = FloppyImage::revolution, n = static_cast<uint64_t>(count);
        std::vector<uint8_t> cells(n, 0);
        uint64_t last = 0;
        for (size_t i = 0; i < buffer.size(); ++i) {
            // Turns a position back into its cell. With 99,991 cells, cell 1 has its change at 3 *
            // 200,000,000 / 199,982 = 3,000, and 3,000 * 99,991 / 200,000,000 is 1 again, rounded
            // down.
            const uint64_t e = buffer[i], k = e * n / rev;
            ASSERT_EQ(e, (2 * k + 1) * rev / (2 * n)) << i;
            // Strictly rising positions mean that no cell is stored twice.
            ASSERT_TRUE(i == 0 || e > last) << i;
            last = e;
            cells[k] = 1;
        }
        // The cells read back from the positions hold every sector's ID field.
        const auto ids = idFields(cells);
        ASSERT_EQ(ids.size(), 18u);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i].track, 7) << i;
        EXPECT_EQ(ids[0].cell, 44u * 16);
    }
}

TEST(FloppyImage, SectorsThatDoNotFitLeaveTheTrackUnformatted) {
    // 39 sectors of 256 bytes pass the size check but not the track's 100,000 cells: the
    // tracks are built as none, also over a disk loaded before into the same image.
    FloppyImage image(42, 2);
    ASSERT_TRUE(FloppyImage::loadJVC(test::jvcImage(35, 2, 18, 256, {18, 2}), 42, 2, image));
    // 39 * 256 = 9,984 bytes of data alone exceed the 100,000 / 16 = 6,250 bytes a track can hold.
    // The load still succeeds, with its tracks left unformatted.
    ASSERT_TRUE(FloppyImage::loadJVC(test::jvcImage(3, 1, 39, 256, {39}), 42, 2, image));
    for (int t = 0; t < 42; ++t)
        for (int h = 0; h < 2; ++h) EXPECT_TRUE(image.buffer(t, h).empty()) << t << "/" << h;
    EXPECT_TRUE(image.asLoaded[0].empty());
    std::vector<FloppyImage::Sector> many(39);
    for (auto& s : many) s.actualSize = 256;
    image.setBuffer(2, 0, {1000, 3000});
    // Called directly, a build that does not fit reports false and keeps the old flux, so
    // replacing the earlier disk's tracks is up to the load.
    EXPECT_FALSE(image.buildWDTrackMFM(2, 0, 100'000, many, 22, 32, 24));
    EXPECT_EQ(image.buffer(2, 0), (std::vector<uint32_t>{1000, 3000}));
}
