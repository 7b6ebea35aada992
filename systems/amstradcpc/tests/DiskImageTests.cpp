/*
 * Builds .dsk files in memory and checks what DiskImage makes of them: a refusal by DiskError, or
 * tracks and sectors down to their bytes and positions. dsk() turns lists of TrackSpec and
 * SectorSpec into the standard or the extended layout, and the tests parse the result, often after
 * overwriting header bytes or cutting its end. Saved states are checked apart from files, by a
 * round trip and by streams written by hand in the order DiskImage::load reads.
 */
#include "systems/amstradcpc/DiskImage.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vantile;
using namespace vantile::cpc;

// The tests fill this by position, as in {0xC1, 2, 1536, 10} for r, n, stored and fill, so the
// order of the fields must stay.
struct SectorSpec {
    uint8_t r = 0xC1, n = 2;
    uint16_t stored = 0;  // extended length, 0 = nominal
    uint8_t fill = 0;
    uint8_t st1 = 0, st2 = 0;
};

struct TrackSpec {
    std::vector<SectorSpec> sectors;
    uint8_t gap3 = 78;
    uint8_t standardN = 2;
    // False gives an empty block, so the extended size table holds 0 for the track and no bytes
    // are stored for it.
    bool present = true;
};

// Builds a .dsk: one side, tracks in order.
std::vector<uint8_t> dsk(bool extended, const std::vector<TrackSpec>& tracks, uint16_t standardBlock = 0) {
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPC 3-inch Discs\r\nDisk-Info\r\n", 34);
    out[0x30] = static_cast<uint8_t>(tracks.size());
    out[0x31] = 1;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        if (!t.present) {
            blocks.emplace_back();
            continue;
        }
        std::vector<uint8_t> b(256, 0);
        std::memcpy(b.data(), "Track-Info\r\n", 12);
        b[0x14] = t.standardN;
        b[0x15] = static_cast<uint8_t>(t.sectors.size());
        b[0x16] = t.gap3;
        b[0x17] = 0xE5;
        // 29 entries of 8 bytes fill the header exactly: 0x18 + 29 x 8 = 256. A further entry
        // would land beyond it, where the sector data goes.
        for (size_t k = 0; k < t.sectors.size() && k < 29; ++k) {
            const auto& s = t.sectors[k];
            uint8_t* e = &b[0x18 + 8 * k];
            e[0] = static_cast<uint8_t>(i);
            e[2] = s.r;
            e[3] = s.n;
            e[4] = s.st1;
            e[5] = s.st2;
            // The standard layout has one length for the whole track, so there a sector's own n
            // sets only its ID and fill pattern. In the extended layout, n = 2 with no stored
            // length gives 128 << 2 = 512.
            const size_t len = extended ? (s.stored ? s.stored : 128u << s.n) : (128u << t.standardN);
            if (extended) {
                e[6] = static_cast<uint8_t>(len);
                e[7] = static_cast<uint8_t>(len >> 8);
            }
            // The value goes up by one after each nominal sector size, which marks the copies:
            // fill 10, n = 2 and 1536 bytes give 512 each of 10, 11 and 12.
            for (size_t j = 0; j < len; ++j) b.push_back(static_cast<uint8_t>(s.fill + j / (128u << s.n)));
        }
        // The extended size table counts in units of 256 bytes, so a block is padded to a full
        // unit: 256 + 1536 + 1000 = 2792 becomes 2816.
        b.resize((b.size() + 255) / 256 * 256, 0);
        blocks.push_back(b);
    }
    size_t biggest = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (extended) out[0x34 + i] = static_cast<uint8_t>(blocks[i].size() / 256);
        biggest = std::max(biggest, blocks[i].size());
    }
    if (!extended) {
        const size_t size = standardBlock ? standardBlock : biggest;
        out[0x32] = static_cast<uint8_t>(size);
        out[0x33] = static_cast<uint8_t>(size >> 8);
        for (auto& b : blocks) b.resize(size, 0);
    }
    for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<SectorSpec> nine() {
    std::vector<SectorSpec> s;
    for (int i = 0; i < 9; ++i) s.push_back({static_cast<uint8_t>(0xC1 + i), 2, 0, static_cast<uint8_t>(i)});
    return s;
}

TEST(DiskImage, RefusesWithItsSentences) {
    auto tryParse = [](std::vector<uint8_t> d) -> std::string {
        try {
            DiskImage img(d);
            return "";
        } catch (const DiskError& e) {
            return e.what();
        }
    };
    EXPECT_EQ(tryParse(std::vector<uint8_t>(100, 0)), "The file is too short to be a disc image.");
    EXPECT_EQ(tryParse(std::vector<uint8_t>(300, 'x')), "The file is not an Amstrad CPC disc image (.dsk).");
    EXPECT_FALSE(DiskImage::isDiskImage(std::vector<uint8_t>(300, 'x')));
    EXPECT_TRUE(DiskImage::isDiskImage(dsk(true, {{nine()}})));
}

TEST(DiskImage, BothLayoutsAndTheirEdges) {
    DiskImage std9(dsk(false, {{nine()}, {nine()}}));
    ASSERT_EQ(std9.tracks.size(), 2u);
    EXPECT_EQ(std9.track(1, 0)->sectors.size(), 9u);
    EXPECT_EQ(std9.track(1, 0)->sectors[3].data[0], 3);
    // A cylinder or side outside the image gives null, unlike a track that exists without sectors,
    // which the cases below still get as an object.
    EXPECT_EQ(std9.track(2, 0), nullptr);
    EXPECT_EQ(std9.track(0, 1), nullptr);
    EXPECT_FALSE(std9.modified);

    // Size field 0: every track empty.
    auto zero = dsk(false, {{nine()}});
    zero[0x32] = zero[0x33] = 0;
    EXPECT_TRUE(DiskImage(zero).track(0, 0)->sectors.empty());

    // Extended with an absent track: the next block follows the previous present one.
    TrackSpec absent;
    absent.present = false;
    DiskImage ext(dsk(true, {{nine()}, absent, {nine()}}));
    EXPECT_TRUE(ext.track(1, 0)->sectors.empty());
    EXPECT_EQ(ext.track(2, 0)->sectors[8].data[0], 8);

    // Standard size code 6 stores 6144 bytes a sector.
    TrackSpec big;
    // dsk() writes the full 128 << 6 = 8192 bytes, of which DiskImage keeps 6144.
    big.standardN = 6;
    big.sectors = {{0xC1, 6}};
    DiskImage six(dsk(false, {big}));
    EXPECT_EQ(six.track(0, 0)->sectors[0].data.size(), 6144u);

    // Exactly 256 bytes with one cylinder: its block lies past the end.
    auto header = dsk(true, {{nine()}});
    header.resize(256);
    EXPECT_TRUE(DiskImage(header).track(0, 0)->sectors.empty());

    // Data cut by the end of the file is completed with the filler.
    auto cut = dsk(true, {{nine()}});
    cut.resize(cut.size() - 100);
    EXPECT_EQ(DiskImage(cut).track(0, 0)->sectors[8].data[511], 0xE5);
}

TEST(DiskImage, MultiCopySectorsCycle) {
    DiskImage d(dsk(true, {{{{0xC1, 2, 1536, 10}, {0xC2, 2, 1000, 20}}}}));
    // 1536 bytes at 512 each are three copies, and each read moves on to the next, so the fourth
    // returns the first again. 1000 is no multiple of 512, so the other sector counts as a single
    // copy and comes back whole.
    for (int expect : {10, 11, 12, 10}) EXPECT_EQ(d.readSectorAt(0, 0, 0)[0], expect);
    EXPECT_EQ(d.readSectorAt(0, 0, 0).size(), 512u);
    EXPECT_EQ(d.readSectorAt(0, 0, 1).size(), 1000u);
}

TEST(DiskImage, SectorPositions) {
    DiskImage d(dsk(true, {{nine()}}));
    const auto& t = *d.track(0, 0);
    // From one ID to the next there are 62 bytes of overhead, 512 of data and the gap of 78: 146 +
    // 652 = 798. The data starts 60 after the ID, at 858.
    EXPECT_EQ(t.idPositions[0], 146);
    EXPECT_EQ(t.idPositions[1], 798);
    EXPECT_EQ(t.dataPositions[1], 858);
    std::vector<SectorSpec> ten;
    // Ten sectors with a gap of 82 need 146 + 10 x 656 = 6706 bytes, too many for a track, so
    // positions are scaled by 6186 / 6706 and cut to whole numbers: 802 becomes 739.
    for (int i = 0; i < 10; ++i) ten.push_back({static_cast<uint8_t>(i + 1), 2});
    TrackSpec crowded{ten, 82};
    DiskImage c(dsk(true, {crowded}));
    const double scale = 6186.0 / 6706.0;
    EXPECT_EQ(c.track(0, 0)->idPositions[1], static_cast<int>((146 + 82 + 62 + 512) * scale));
}

TEST(DiskImage, HugeClaimsAreRefusedByTheByteBudget) {
    // 86 tracks of 29 sectors of 65,535 bytes in a small file: ~160 MB claimed.
    std::vector<uint8_t> file(256 + 86 * 256, 0);
    std::memcpy(file.data(), "EXTENDED", 8);
    file[0x30] = 86;
    file[0x31] = 1;
    for (int i = 0; i < 86; ++i) {
        // Each track block is just its header, so none of the sector data claimed in it is in the
        // file. Missing data is normally completed with filler, so the refusal has to come from
        // the total claimed.
        file[0x34 + static_cast<size_t>(i)] = 1;
        uint8_t* b = &file[256 + 256 * static_cast<size_t>(i)];
        std::memcpy(b, "Track-Info", 10);
        b[0x15] = 29;
        for (int k = 0; k < 29; ++k) {
            b[0x18 + 8 * k + 3] = 7;
            b[0x18 + 8 * k + 6] = 0xFF;
            b[0x18 + 8 * k + 7] = 0xFF;
        }
    }
    try {
        DiskImage d(file);
        FAIL() << "accepted " << d.storedBytes();
    } catch (const DiskError& e) {
        EXPECT_STREQ(e.what(), DiskImage::notADiskText);
    }
}

TEST(DiskImage, StateRoundTripAndLimits) {
    DiskImage d(dsk(true, {{{{0xC1, 2, 1536, 10}}}, {nine()}}));
    // One read leaves nextCopy at 1, so the check after loading can't pass on a default value;
    // modified is set for the same reason.
    d.readSectorAt(0, 0, 0);
    d.modified = true;
    StateWriter w(0);
    d.save(w);
    StateReader r(w.data);
    auto back = DiskImage::load(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->track(0, 0)->sectors[0].nextCopy, 1);
    EXPECT_TRUE(back->modified);
    EXPECT_EQ(back->track(1, 0)->idPositions, d.track(1, 0)->idPositions);
    EXPECT_EQ(back->storedBytes(), d.storedBytes());

    // A formatted track of 255 sectors loads; 256 does not; nor 3 sides.
    auto withSectors = [](int64_t count, int64_t sides) {
        // These writes must match what DiskImage::load reads, in order and type. The 255-sector
        // stream has to load, which shows that the other two are refused for their counts and not
        // for a wrong layout.
        StateWriter s(0);
        s.integer(1);
        s.integer(sides);
        for (int64_t side = 0; side < sides; ++side) {
            s.integer(78);
            s.u8(0xE5);
            s.integer(count);
            for (int64_t i = 0; i < count; ++i) {
                for (int k = 0; k < 6; ++k) s.u8(0);
                s.integer(128);
                s.integer(0);
                s.bytes(std::vector<uint8_t>(128));
            }
        }
        s.boolean(false);
        return s.data;
    };
    auto ok = withSectors(255, 1);
    StateReader r255(ok);
    EXPECT_TRUE(DiskImage::load(r255));
    auto over = withSectors(256, 1);
    StateReader r256(over);
    EXPECT_FALSE(DiskImage::load(r256));
    auto three = withSectors(1, 3);
    StateReader r3(three);
    EXPECT_FALSE(DiskImage::load(r3));
}

// Malformed files: each either refused with its sentence or read as far as it holds,
// never read past its end.
TEST(DiskImage, MalformedImagesTable) {
    struct Outcome {
        std::string error;     // empty: accepted
        size_t cylinders = 0;  // when accepted
        int sides = 0;
        size_t sectorsOnFirst = 0;
    };
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> file;
        Outcome expect;
    };
    const std::string tooShort = DiskImage::tooShortText, notADisk = DiskImage::notADiskText;
    auto base = [] { return dsk(true, {{nine()}}); };
    // Header counts are limited, not refused: 255 cylinders become 86 and 40 sectors become 29.
    // Sizes pointing past the file still give the sectors that are there, while a bad or cut track
    // header leaves the track with none.
    std::vector<Case> cases = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, {tooShort}},
        {"255 bytes with a signature", [] { auto f = dsk(true, {{nine()}}); f.resize(255); return f; }, {tooShort}},
        {"lower-case signature", [] { auto f = dsk(true, {{nine()}}); std::memcpy(f.data(), "extended", 8); return f; },
         {notADisk}},
        {"no cylinders", [base] { auto f = base(); f[0x30] = 0; return f; }, {"", 0, 1, 0}},
        {"255 cylinders in the header", [base] { auto f = base(); f[0x30] = 255; return f; }, {"", 86, 1, 9}},
        {"sides byte 0 means one", [base] { auto f = base(); f[0x31] = 0; return f; }, {"", 1, 1, 9}},
        {"sides byte 7 means two", [base] { auto f = base(); f[0x31] = 7; return f; }, {"", 1, 2, 9}},
        {"track header not Track-Info", [base] { auto f = base(); f[256 + 9] = 'x'; return f; }, {"", 1, 1, 0}},
        {"track block cut inside its header", [base] { auto f = base(); f.resize(256 + 100); return f; }, {"", 1, 1, 0}},
        {"40 sectors claimed: 29 read", [base] { auto f = base(); f[256 + 0x15] = 40; return f; }, {"", 1, 1, 29}},
        {"standard block size past the file",
         [] { auto f = dsk(false, {{nine()}}); f[0x32] = 0xFF; f[0x33] = 0xFF; f[0x30] = 3; return f; }, {"", 3, 1, 9}},
        {"extended size table past the file", [base] { auto f = base(); f[0x34] = 0xFF; return f; }, {"", 1, 1, 9}},
    };
    for (const auto& k : cases) {
        Outcome got;
        try {
            DiskImage d(k.file());
            got.cylinders = d.tracks.size();
            got.sides = d.sideCount;
            if (!d.tracks.empty()) got.sectorsOnFirst = d.track(0, 0)->sectors.size();
            // Every sector holds its stored length, completed with the filler where cut.
            for (int c = 0; c < static_cast<int>(d.tracks.size()); ++c)
                for (int side = 0; side < d.sideCount; ++side)
                    for (const auto& sector : d.track(c, side)->sectors) EXPECT_FALSE(sector.data.empty()) << k.what;
        } catch (const DiskError& e) {
            got.error = e.what();
        }
        // An accepted file leaves error empty, so a wrong refusal and a wrong acceptance both fail
        // here. The counts are filled in only for an accepted file.
        EXPECT_EQ(got.error, k.expect.error) << k.what;
        if (k.expect.error.empty()) {
            EXPECT_EQ(got.cylinders, k.expect.cylinders) << k.what;
            EXPECT_EQ(got.sides, k.expect.sides) << k.what;
            EXPECT_EQ(got.sectorsOnFirst, k.expect.sectorsOnFirst) << k.what;
        }
    }
}

}  // namespace
