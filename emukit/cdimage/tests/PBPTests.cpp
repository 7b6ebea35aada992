/*
 * Checks discs held in EBOOT.PBP containers. Helpers describe a disc as a sector stream with
 * tracks, writePBP packs it into bytes, and CDImage::open reads those back for comparison with the
 * generated sectors. Raw, user-data and ECM streams are covered, with plain and deflate blocks,
 * several discs in one container and hand-built tables of contents. The error tests take a good
 * container, overwrite chosen bytes and check whether the whole file is refused or just the
 * sectors concerned fail.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.hpp"
#include "emukit/cdimage/PBPFile.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;
using Mode = CDImage::Mode;

namespace {

// Turns to audio at 300, where track 2's pregap begins, not at its start of 450, because the
// pregap sectors are in the stream as audio.
Mode pbpModeAt(int64_t lba) { return lba < 300 ? Mode::mode2 : Mode::audio; }

// A PlayStation-style disc: a Mode 2 data track and an audio track with a 150-sector pregap.
PBPDisc rawDisc(uint32_t seed, std::string id, bool compress = true) {
    PBPDisc disc;
    disc.discID = std::move(id);
    for (int64_t lba = 0; lba < 600; ++lba) {
        Bytes s = rawSector(lba, pbpModeAt(lba), seed);
        disc.stream.insert(disc.stream.end(), s.begin(), s.end());
    }
    // The last two values are the pregap position and the start. They have to agree with the 600
    // sectors above and with pbpModeAt, or the sector and Q checks would disagree.
    disc.tracks = {{1, false, 0, 0}, {2, true, 300, 450}};
    disc.leadOut = 600;
    disc.compress = compress;
    return disc;
}

// Puts one decimal digit in each half of the byte, so 49 becomes 0x49. Meant for 0 to 99; a larger
// value no longer fits two digits.
uint8_t toBCD(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// A table-of-contents entry with the point and both times given as positions.
void tocEntry(Bytes& toc, uint8_t control, uint8_t point, int64_t second, int64_t start) {
    // Byte 1 and byte 6 stay zero. Bytes 3 to 5 take the second position and bytes 7 to 9 the
    // start, in minutes, seconds and frames.
    uint8_t e[10] = {control, 0, point};
    auto put = [](uint8_t* p, int64_t lba) {
        // Disc times run 150 sectors ahead of positions: position 400 becomes 550, written 00 07
        // 25. Positions below -150 would turn negative and can't be written.
        int64_t a = lba + 150;
        p[0] = toBCD(static_cast<int>(a / 4500));
        p[1] = toBCD(static_cast<int>((a / 75) % 60));
        p[2] = toBCD(static_cast<int>(a % 75));
    };
    put(e + 3, second);
    put(e + 7, start);
    toc.insert(toc.end(), e, e + 10);
}

}  // namespace

TEST(PBPDiscTest, RawSectorsAndSubchannelQMatchWhatWasWritten) {
    // The same disc is written with and without compression and has to read back alike both ways.
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflate blocks" : "plain blocks");
        TempFolder dir;
        auto image = CDImage::open(dir.write("EBOOT.PBP", writePBP({rawDisc(3, "SLUS01234", compress)})));
        ASSERT_EQ(image->tracks().size(), 2u);
        EXPECT_EQ(image->discID(), "SLUS01234");
        EXPECT_EQ(image->tracks()[0].mode, Mode::mode2);
        EXPECT_EQ(image->tracks()[0].end, 300);
        EXPECT_EQ(image->tracks()[1].pregap, 300);
        EXPECT_EQ(image->tracks()[1].start, 450);
        EXPECT_EQ(image->leadOut(), 600);
        expectSectors(*image, 0, 600, [](int64_t lba) { return rawSector(lba, pbpModeAt(lba), 3); });
        expectQ(*image, 299, 0x41, 0x01, 1, 299);
        expectQ(*image, 300, 0x01, 0x02, 0, 150);
        expectQ(*image, 450, 0x01, 0x02, 1, 0);
        Bytes out(2352);
        // 600 is the lead-out, the first position past the last sector, so the read has to fail.
        EXPECT_FALSE(image->readSector(600, out.data()));
    }
}

TEST(PBPDiscTest, UserDataLayoutRebuildsMode1Sectors) {
    TempFolder dir;
    PBPDisc disc;
    std::vector<Bytes> data;
    for (int64_t lba = 0; lba < 40; ++lba) {
        Bytes u = userData(lba, 8);
        // Gives sector 16 the CD001 identifier that an ISO 9660 volume descriptor carries there.
        // The copy kept in data has it too, since the change comes before push_back.
        if (lba == 16) std::memcpy(u.data() + 1, "CD001", 5);
        data.push_back(u);
        disc.stream.insert(disc.stream.end(), u.begin(), u.end());
    }
    auto image = CDImage::open(dir.write("game.pbp", writePBP({disc})));
    ASSERT_EQ(image->tracks().size(), 1u);
    EXPECT_EQ(image->tracks()[0].mode, Mode::mode1);
    EXPECT_EQ(image->leadOut(), 40);
    expectSectors(*image, 0, 40, [&](int64_t lba) {
        Bytes s(2352, 0);
        std::memcpy(s.data() + 16, data[static_cast<size_t>(lba)].data(), 2048);
        // The order matters: in a Mode 1 sector the EDC covers the header and user data, and the
        // ECC covers those and the EDC, so each step needs the one before it finished.
        CDImage::makeHeader(lba, Mode::mode1, s.data());
        CDImage::generateEDC(s.data());
        CDImage::generateECC(s.data());
        return s;
    });
}

TEST(PBPDiscTest, ECMStreamRebuildsEveryKindOfSector) {
    TempFolder dir;
    std::vector<Bytes> sectors;
    // The mode changes at sector 20 inside a single data track, so the rebuilt bytes have to
    // follow the sectors and not one mode for the track.
    for (int64_t lba = 0; lba < 40; ++lba) sectors.push_back(rawSector(lba, lba < 20 ? Mode::mode1 : Mode::mode2, 4));
    PBPDisc disc;
    disc.stream = ecmStream(sectors);
    disc.tracks = {{1, false, 0, 0}};
    disc.leadOut = 40;
    auto image = CDImage::open(dir.write("ecm.pbp", writePBP({disc})));
    EXPECT_EQ(image->leadOut(), 40);
    expectSectors(*image, 0, 40, [&](int64_t lba) { return sectors[static_cast<size_t>(lba)]; });
}

TEST(PBPDiscTest, ChoosingDiscNOpensThatDisc) {
    TempFolder dir;
    std::string path =
        dir.write("multi.PBP", writePBP({rawDisc(11, "SLUS00001"), rawDisc(12, "SLUS00002"), rawDisc(13, "SLUS00003")}));
    EXPECT_EQ(CDImage::discCount(path), 3);
    struct Case {
        int asked;
        uint32_t seed;
        const char* id;
    } cases[] = {{0, 11, "SLUS00001"}, {1, 12, "SLUS00002"}, {2, 13, "SLUS00003"}, {7, 13, "SLUS00003"}, {-1, 11, "SLUS00001"}};
    // Disc numbers start at 0, and one out of range is brought to the nearest disc: 7 opens the
    // third and -1 the first. Different seeds make the sector check fail if the ID is right but
    // the data comes from another disc.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto image = CDImage::open(path, c.asked);
        EXPECT_EQ(image->discID(), c.id);
        expectSectors(*image, 290, 310, [&](int64_t lba) { return rawSector(lba, pbpModeAt(lba), c.seed); });
    }
    EXPECT_EQ(CDImage::discCount(dir.write("disc.bin", Bytes(2352 * 16, 0))), 1);
    // Counting doesn't throw on a container that can't be read; it answers 1, as for a plain .bin.
    EXPECT_EQ(CDImage::discCount(dir.write("broken.pbp", Bytes(10, 0))), 1);
}

TEST(PBPTableOfContents, ReadsEntriesAsAPlayerWould) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> toc;
        std::vector<std::pair<int64_t, int64_t>> tracks;  // pregap, start
        int64_t leadOut;
    };
    auto header = [](Bytes& t, int first, int last, int64_t leadOut) {
        tocEntry(t, 0x41, 0xA0, 0, 0);
        // The third byte from the end is the minutes field of the start time. In the A0 and A1
        // entries it holds the first and last track number in BCD; in A2 the start time is the
        // lead-out itself.
        t[t.size() - 3] = toBCD(first);
        tocEntry(t, 0x41, 0xA1, 0, 0);
        t[t.size() - 3] = toBCD(last);
        tocEntry(t, 0x01, 0xA2, 0, leadOut);
    };
    // A1 says 2 in the first case, so the entry for track 3 is left out. A pregap 151 sectors back
    // (100 against 251) is kept, whereas a time that isn't BCD makes the pregap equal the start,
    // 500. A lead-out of 5000 on a 600-sector disc gives way to the sector count.
    const Case cases[] = {
        {"A0 and A1 limit the tracks",
         [&](Bytes& t) {
             header(t, 1, 2, 600);
             tocEntry(t, 0x41, 0x01, 0, 0);
             tocEntry(t, 0x01, 0x02, 300, 400);
             tocEntry(t, 0x01, 0x03, 500, 500);
         },
         {{0, 0}, {300, 400}},
         600},
        {"pregaps up to 750 sectors back, invalid times",
         [&](Bytes& t) {
             header(t, 1, 3, 600);
             tocEntry(t, 0x41, 0x01, 0, 0);
             tocEntry(t, 0x01, 0x02, 100, 251);
             tocEntry(t, 0x01, 0x03, 0, 500);
             t[t.size() - 10 + 4] = 0x5A;  // track 3's pregap seconds: not BCD
         },
         {{0, 0}, {100, 251}, {500, 500}},
         600},
        {"lead-out far from the sector count",
         [&](Bytes& t) {
             header(t, 1, 1, 5000);
             tocEntry(t, 0x41, 0x01, 0, 0);
         },
         {{0, 0}},
         600},
        {"a track starting past the lead-out is dropped",
         [&](Bytes& t) {
             header(t, 1, 2, 600);
             tocEntry(t, 0x41, 0x01, 0, 0);
             tocEntry(t, 0x01, 0x02, 2, 753);
         },
         {{0, 0}},
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        PBPDisc disc = rawDisc(1, "X");
        // Removes the tracks rawDisc set, which leaves the hand-built rawTOC to describe them.
        disc.tracks.clear();
        c.toc(disc.rawTOC);
        auto image = CDImage::open(dir.write("t.pbp", writePBP({disc})));
        ASSERT_EQ(image->tracks().size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(image->tracks()[i].pregap, c.tracks[i].first) << i;
            EXPECT_EQ(image->tracks()[i].start, c.tracks[i].second) << i;
        }
        EXPECT_EQ(image->leadOut(), c.leadOut);
    }
}

TEST(PBPErrors, RefusesWithOneSentence) {
    TempFolder dir;
    using K = CDImageError::Kind;
    const Bytes good = writePBP({rawDisc(1, "A")});
    // The PSAR part starts here in what writePBP produces; the table of contents lies 0x800 and
    // the block index 0x4000 bytes into it.
    const uint64_t base = 0x100;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string text;
        K kind;
    };
    // Each case breaks one place and expects the message for that stage. In the last one bytes 36
    // to 39 are the PSAR offset, low byte first, so they read as 0x7FFFFFFF, far beyond the file.
    const Case cases[] = {
        {"signature", [](Bytes& b) { b[1] = 'X'; }, "x.pbp is not a PSP EBOOT.PBP.", K::unreadable},
        {"PSAR", [&](Bytes& b) { std::memcpy(&b[base], "NPUMDIMG", 8); },
         "x.pbp holds no PlayStation disc Vantile can read (an encrypted PSN release, or a PSP game).", K::unsupported},
        {"empty title table", [&](Bytes& b) { std::memcpy(&b[base], "PSTITLEIMG000000", 16); },
         "x.pbp holds no PlayStation disc Vantile can read (an encrypted PSN release, or a PSP game).", K::unsupported},
        {"empty index", [&](Bytes& b) { std::memset(&b[base + 0x4000], 0, 64); }, "x.pbp has an empty disc image.",
         K::unreadable},
        {"no table of contents", [&](Bytes& b) { std::memset(&b[base + 0x800], 0, 1020); },
         "x.pbp has no table of contents.", K::unreadable},
        {"PSAR offset past the end", [](Bytes& b) { b[36] = 0xFF; b[37] = 0xFF; b[38] = 0xFF; b[39] = 0x7F; },
         "x.pbp holds no PlayStation disc Vantile can read (an encrypted PSN release, or a PSP game).", K::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage is done to a fresh copy, so one case's changes don't carry over into the
        // next.
        Bytes bytes = good;
        c.damage(bytes);
        auto [text, kind] = errorOf([&] { CDImage::open(dir.write("x.pbp", bytes)); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(kind, c.kind);
    }

    // An ECM stream without its end marker.
    PBPDisc ecm;
    ecm.stream = ecmStream({rawSector(0, Mode::mode1, 1)});
    ecm.stream.resize(ecm.stream.size() - 5);
    ecm.tracks = {{1, false, 0, 0}};
    ecm.leadOut = 1;
    EXPECT_EQ(errorOf([&] { CDImage::open(dir.write("e.pbp", writePBP({ecm}))); }).first,
              "e.pbp holds an ECM file that could not be read.");
}

TEST(PBPErrors, BadBlockEntriesFailOnlyTheirSectors) {
    TempFolder dir;
    Bytes bytes = writePBP({rawDisc(2, "B")});
    // Index entries are 32 bytes long, with the block's offset in bytes 0 to 3 and its length from
    // byte 4, low byte first. Setting byte 3 to 0x7F puts the offset above 2 billion.
    const uint64_t index = 0x100 + 0x4000;
    // Block 3's offset points far past the file, block 5's length is beyond any block.
    bytes[index + 3 * 32 + 3] = 0x7F;
    // Makes the length at least 65535, while a block of 16 raw sectors is 16 * 2352 = 37632 bytes.
    bytes[index + 5 * 32 + 4] = 0xFF;
    bytes[index + 5 * 32 + 5] = 0xFF;
    auto image = CDImage::open(dir.write("b.pbp", bytes));
    Bytes out(2352, 0xEE);
    // A block covers 16 sectors, so this is sector 50, in block 3. Opening has succeeded despite
    // the bad entries; the failure shows up when the sector is read, and the 0xEE filling has to
    // be replaced by zeros.
    EXPECT_FALSE(image->readSector(3 * 16 + 2, out.data()));
    EXPECT_EQ(out, zeros());
    EXPECT_FALSE(image->readSector(5 * 16, out.data()));
    // Block 4 lies between the two damaged ones and still has to deliver its first sector, 64,
    // unchanged.
    EXPECT_TRUE(image->readSector(4 * 16, out.data()));
    EXPECT_EQ(out, rawSector(64, Mode::mode2, 2));
}
