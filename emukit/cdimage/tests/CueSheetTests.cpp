/*
 * Checks how cue sheets and the files they name are laid out as one disc. Tests write binary files
 * and a sheet into a temporary folder, open the sheet through CDImage::open, and compare track
 * positions, file offsets, sector bytes and subchannel Q with known values. Sectors are generated
 * from their disc position and a shared seed, so the expected bytes can be made again at
 * comparison time without keeping the written data. The tokenizer and the time reader are also
 * called on their own, and refused sheets are compared by message and, for the most part, by error
 * kind.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "emukit/cdimage/CueSheet.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;
using Mode = CDImage::Mode;

namespace {

constexpr uint32_t cueSeed = 31;

// Covers from up to but not including to. The numbers are disc positions, not places in a file, so
// a file that begins in mid-disc is built with its later positions, as Track3.BIN is with 800 to
// 900.
Bytes sectors(int64_t from, int64_t to, Mode mode) {
    Bytes out;
    for (int64_t lba = from; lba < to; ++lba) {
        Bytes s = rawSector(lba, mode, cueSeed);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// A four-track disc over three files: a data track and an audio track sharing a file
// (with an INDEX 00 pregap held in the file), an audio track with a PREGAP the files
// don't hold, and a user-data track whose INDEX 00 area is in its file.
struct FourTrackDisc {
    TempFolder dir;
    std::string sheet;

    FourTrackDisc() {
        Bytes a = sectors(0, 300, Mode::mode1);
        Bytes audio = sectors(300, 650, Mode::audio);
        a.insert(a.end(), audio.begin(), audio.end());
        dir.write("Data Track.bin", a);
        // The sheet below spells this name track3.bin, so the open has to find it regardless of
        // case. Positions start at 800 because the 150 sectors of PREGAP after 650 are in no file.
        dir.write("Track3.BIN", sectors(800, 900, Mode::audio));
        Bytes c;
        // Stores 2,048 bytes a sector, 175 in total: 75 for the INDEX 00 area (00:01:00) and 100
        // from INDEX 01 on.
        for (int64_t lba = 900; lba < 1075; ++lba) {
            Bytes u = userData(lba, cueSeed);
            c.insert(c.end(), u.begin(), u.end());
        }
        dir.write("track4.iso", c);
        // A time is minutes:seconds:frames at 75 frames a second, so 00:04:00 is sector 300 and
        // 00:06:00 is 450 of the first file. Lower-case keywords, an unquoted name, REM and FLAGS
        // are mixed in on purpose to be read or passed over. POSTGAP adds no sectors: track 4's
        // area begins at 900, right after track 3's 100 stored sectors.
        sheet = dir.write("disc.cue",
                          "REM made by hand\r\n"
                          "FILE \"Data Track.bin\" BINARY\r\n"
                          "  TRACK 01 MODE1/2352\r\n"
                          "    INDEX 01 00:00:00\r\n"
                          "  track 02 audio\r\n"
                          "    FLAGS DCP\r\n"
                          "    INDEX 00 00:04:00\r\n"
                          "    INDEX 01 00:06:00\r\n"
                          "FILE \"track3.bin\" binary\r\n"
                          "  TRACK 03 AUDIO\r\n"
                          "    PREGAP 00:02:00\r\n"
                          "    INDEX 01 00:00:00\r\n"
                          "    POSTGAP 00:02:00\r\n"
                          "FILE track4.iso BINARY\r\n"
                          "  TRACK 04 MODE1/2048\r\n"
                          "    INDEX 00 00:00:00\r\n"
                          "    INDEX 01 00:01:00\r\n");
    }
};

// Positions are disc sectors, while offset is in bytes within the track's file. storedFrom is the
// first sector the file holds: it equals pregap when the INDEX 00 area is in the file, and start
// when the gap comes from a PREGAP line.
struct Layout {
    int number;
    int64_t pregap, start, end, storedFrom;
    uint64_t offset;
};

void expectLayout(const CDImage& image, const std::vector<Layout>& want) {
    // Stops here on a wrong count, as the loop would otherwise index past the shorter list.
    ASSERT_EQ(image.tracks().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& t = image.tracks()[i];
        SCOPED_TRACE("track " + std::to_string(want[i].number));
        EXPECT_EQ(t.number, want[i].number);
        EXPECT_EQ(t.pregap, want[i].pregap);
        EXPECT_EQ(t.start, want[i].start);
        EXPECT_EQ(t.end, want[i].end);
        EXPECT_EQ(t.storedFrom, want[i].storedFrom);
        // std::get throws if the track's source is of another kind, so this also checks that the
        // track is read from a plain file.
        EXPECT_EQ(std::get<CDImage::FileSource>(t.source).offset, want[i].offset);
    }
}

}  // namespace

TEST(CueSheetDisc, LaysOutTracksPregapsAndFiles) {
    FourTrackDisc disc;
    auto image = CDImage::open(disc.sheet);
    // Track 2 starts at byte 300 * 2352 of the file it shares with track 1. Track 3 spans 650 to
    // 900 but is stored from 800 at offset 0, and the 150 sectors that no file holds push track 4
    // back by as much.
    expectLayout(*image, {{1, 0, 0, 300, 0, 0},
                          {2, 300, 450, 650, 300, 300 * 2352},
                          {3, 650, 800, 900, 800, 0},
                          {4, 900, 975, 1075, 900, 0}});
    EXPECT_EQ(image->leadOut(), 1075);
    EXPECT_EQ(image->tracks()[1].mode, Mode::audio);
    EXPECT_EQ(image->path(), disc.sheet);
    EXPECT_FALSE(image->discID().has_value());
}

TEST(CueSheetDisc, SectorsAndSubchannelQMatchWhatWasWritten) {
    FourTrackDisc disc;
    auto image = CDImage::open(disc.sheet);
    expectSectors(*image, 0, 1075, [](int64_t lba) {
        if (lba < 300) return rawSector(lba, Mode::mode1, cueSeed);
        if (lba < 650) return rawSector(lba, Mode::audio, cueSeed);
        if (lba < 800) return zeros();  // PREGAP: not in any file
        if (lba < 900) return rawSector(lba, Mode::audio, cueSeed);
        return rawSector(lba, Mode::mode1, cueSeed);  // rebuilt from 2,048 bytes
    });
    // The first byte is 0x41 on data tracks and 0x01 on audio. Inside a pregap the last value is
    // the distance to the start, 450 - 300 = 150 at sector 300, and it then counts up from the
    // start, 1074 - 975 = 99 at the last sector. The lead-out reports track 0xAA.
    expectQ(*image, 299, 0x41, 0x01, 1, 299);
    expectQ(*image, 300, 0x01, 0x02, 0, 150);
    expectQ(*image, 449, 0x01, 0x02, 0, 1);
    expectQ(*image, 450, 0x01, 0x02, 1, 0);
    expectQ(*image, 650, 0x01, 0x03, 0, 150);
    expectQ(*image, 800, 0x01, 0x03, 1, 0);
    expectQ(*image, 974, 0x41, 0x04, 0, 1);
    expectQ(*image, 1074, 0x41, 0x04, 1, 99);
    expectQ(*image, 1075, 0x41, 0xAA, 1, 0);
}

TEST(CueSheetDisc, OtherSectorSizesAndFirstTrackPregap) {
    TempFolder dir;
    // MODE2/2336 then MODE2/2352 in one file; the first track has an INDEX 00 area.
    Bytes file;
    for (int64_t lba = -150; lba < 50; ++lba) {
        Bytes s = rawSector(lba, Mode::mode2, cueSeed);
        // Drops the 12 sync and 4 header bytes, which a 2336-byte sector doesn't store. The
        // comparison below wants full sectors, so they have to be rebuilt from the position.
        file.insert(file.end(), s.begin() + 16, s.end());
    }
    Bytes raw = sectors(50, 100, Mode::mode2);
    file.insert(file.end(), raw.begin(), raw.end());
    dir.write("m2.bin", file);
    auto image = CDImage::open(dir.write("m2.cue",
                                         "FILE m2.bin BINARY\n"
                                         "TRACK 1 MODE2/2336\n"
                                         "INDEX 0 0:0:0\n"
                                         "INDEX 1 0:2:0\n"
                                         "TRACK 2 MODE2/2352\n"
                                         "INDEX 1 0:2:50\n"));
    // INDEX 1 of the first track becomes position 0, so its 150 stored pregap sectors get negative
    // positions. Track 2's index 0:2:50 is file sector 200, hence position 50, and its offset
    // counts the 200 sectors before it at 2336 bytes, not at its own 2352.
    expectLayout(*image, {{1, -150, 0, 50, -150, 0}, {2, 50, 50, 100, 50, 200 * 2336}});
    EXPECT_EQ(image->leadOut(), 100);
    expectSectors(*image, 0, 100, [](int64_t lba) { return rawSector(lba, Mode::mode2, cueSeed); });
}

TEST(CueSheetLayout, FollowsTheTimingRules) {
    struct Case {
        const char* name;
        std::string sheet;
        int64_t fileSectors;
        std::vector<Layout> layout;
        int64_t leadOut;
    };
    // 10:00:00 is sector 45000. With INDEX 00 the gap is part of the file and the disc ends at
    // 50000; with PREGAP the same 150 sectors are added, giving 50150, while the byte offset stays
    // at 45000 sectors. In the third case the file is empty: track 1 still ends where track 2's
    // index puts it, and track 2 has no length. The last sheet keeps one track, whose INDEX 01 is
    // the line with the unreadable extra part.
    const Case cases[] = {
        {"index 00 in the file",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 10:00:00\nINDEX 01 10:02:00\n",
         50000,
         {{1, 0, 0, 45000, 0, 0}, {2, 45000, 45150, 50000, 45000, 45000ull * 2352}},
         50000},
        {"pregap not in the file",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 10:00:00\n",
         50000,
         {{1, 0, 0, 45000, 0, 0}, {2, 45000, 45150, 50150, 45150, 45000ull * 2352}},
         50150},
        {"user data then audio",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 10:00:00\n",
         0,
         {{1, 0, 0, 45000, 0, 0}, {2, 45000, 45000, 45000, 45000, 45000ull * 2048}},
         45000},
        {"ignored lines, times with extra parts",
         "TRACK 09 AUDIO\nINDEX 01 00:00:00\nFILE a.bin\nTRACK x1 AUDIO\nTRACK 01 MODE1/2352\nINDEX 01 xx:00:00:00\n"
         "INDEX 01 00:05\nINDEX 07 00:00:10\nPOSTGAP 01:00:00\n",
         1000,
         {{1, 0, 0, 1000, 0, 0}},
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        // Sparse files: only the size matters here.
        dir.write("a.bin", Bytes());
        if (c.fileSectors) std::filesystem::resize_file(dir.file("a.bin"), static_cast<uintmax_t>(c.fileSectors) * 2352);
        auto image = CDImage::open(dir.write("a.cue", c.sheet));
        expectLayout(*image, c.layout);
        EXPECT_EQ(image->leadOut(), c.leadOut);
    }
}

TEST(CueSheetLayout, OneFilePerTrack) {
    TempFolder dir;
    dir.write("1.bin", Bytes(1000 * 2352, 0));
    dir.write("2.bin", Bytes(500 * 2352, 0));
    // Times count from the start of their own file, so 00:02:00 in 2.bin is position 1000 + 150 =
    // 1150, and track 2's offset is 0.
    auto image = CDImage::open(dir.write("a.cue",
                                         "FILE 1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                         "FILE 2.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"));
    expectLayout(*image, {{1, 0, 0, 1000, 0, 0}, {2, 1000, 1150, 1500, 1000, 0}});
}

TEST(CueSheetParsing, TokensAndTimes) {
    EXPECT_EQ(CueSheet::tokens("FILE \"My Game (Track 1).bin\" BINARY"),
              (std::vector<std::string>{"FILE", "My Game (Track 1).bin", "BINARY"}));
    // An empty quoted string makes no token, and quotes inside a word join with the text around
    // them.
    EXPECT_EQ(CueSheet::tokens("  a\t\"\"  b\"c d\"e "), (std::vector<std::string>{"a", "bc de"}));
    EXPECT_EQ(CueSheet::time("01:02:03"), (1 * 60 + 2) * 75 + 3);
    // Seconds aren't limited to 59: 75 seconds count as 75 * 75 = 5625 sectors.
    EXPECT_EQ(CueSheet::time("00:75:00"), 75 * 75);
    EXPECT_EQ(CueSheet::time("+1:0:0"), 4500);
    // The unreadable part is dropped before the parts are counted, which leaves 1:2:3. Two parts,
    // as in the next line, are too few.
    EXPECT_EQ(CueSheet::time("x:1:2:3"), (1 * 60 + 2) * 75 + 3);
    EXPECT_EQ(CueSheet::time("01:02"), std::nullopt);
    // Negative or overflowing times are no time at all.
    EXPECT_EQ(CueSheet::time("00:-2:00"), std::nullopt);
    EXPECT_EQ(CueSheet::time("-1:00:00"), std::nullopt);
    EXPECT_EQ(CueSheet::time("99999999999:00:00"), std::nullopt);
    // 477219 * 4500 is 2147485500, just over the 32-bit signed limit of 2147483647; one minute
    // less would still fit.
    EXPECT_EQ(CueSheet::time("477219:00:00"), std::nullopt);
    EXPECT_EQ(CueSheet::time("99999999999999999999:00:00:00"), 0);  // the unreadable part is dropped
}

TEST(CueSheetParsing, NegativeOrOverflowingIndexLinesAreIgnored) {
    TempFolder dir;
    dir.write("a.bin", Bytes(20 * 2352, 0));
    // The bad lines come after a good INDEX 01, so they must neither replace the 10 already read
    // nor add a gap: pregap, start and storedFrom all stay 10.
    auto image = CDImage::open(dir.write("a.cue",
                                         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                         "TRACK 02 MODE1/2352\nINDEX 01 00:00:10\nINDEX 01 00:-5:00\n"
                                         "INDEX 01 9999999999:00:00\nPREGAP -1:00:00\n"));
    expectLayout(*image, {{1, 0, 0, 10, 0, 0}, {2, 10, 10, 20, 10, 10 * 2352}});

    // With a negative time as its sole INDEX 01, the track counts as having none and the sheet is
    // refused.
    auto only = errorOf([&] {
        CDImage::open(dir.write("b.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 -1:00:00\n"));
    });
    EXPECT_EQ(only.first, "b.cue: track 1 has no INDEX 01.");
}

TEST(CueSheetErrors, RefusesWithOneSentence) {
    TempFolder dir;
    dir.write("a.bin", Bytes(20 * 2352, 0));
    std::filesystem::create_directory(dir.file("sub"));
    dir.write("sub/b.bin", Bytes(20 * 2352, 0));
    struct Case {
        std::string sheet;
        std::string text;
        CDImageError::Kind kind;
    };
    using K = CDImageError::Kind;
    // Several sheets stop at the FILE line, so an unwanted file type or a path outside the folder
    // has to be reported before the lack of tracks. A path that enters sub and then climbs out
    // again counts as outside too. The kind separates formats that aren't read (unsupported) from
    // sheets or files that are missing or incomplete (unreadable).
    const Case cases[] = {
        {"FILE missing.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "x.cue names missing.bin, which isn't there.",
         K::unreadable},
        {"FILE a.bin WAVE\n", "x.cue keeps a track as WAVE; Vantile reads only BINARY tracks.", K::unsupported},
        {"FILE a.bin BINARY\nTRACK 01 MODE2/2048\n", "x.cue has a MODE2/2048 track, which Vantile doesn't read.",
         K::unsupported},
        {"FILE a.bin BINARY\nTRACK 01 CDG\n", "x.cue has a CDG track, which Vantile doesn't read.", K::unsupported},
        {"FILE a.bin BINARY\nREM no tracks\n", "x.cue lists no tracks.", K::unreadable},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:05\n",
         "x.cue: track 2 has no INDEX 01.", K::unreadable},
        // Sheets only reach files in their own folder.
        {"FILE ../a.bin BINARY\n", "x.cue names ../a.bin, which lies outside its folder.", K::unreadable},
        {"FILE sub/../../a.bin BINARY\n", "x.cue names sub/../../a.bin, which lies outside its folder.", K::unreadable},
        {"FILE /etc/passwd BINARY\n", "x.cue names /etc/passwd, which lies outside its folder.", K::unreadable},
    };
    for (const Case& c : cases) {
        auto [text, kind] = errorOf([&] { CDImage::open(dir.write("x.cue", c.sheet)); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(kind, c.kind) << c.text;
    }
    // A file in a folder below the sheet's stays allowed.
    auto image = CDImage::open(dir.write("y.cue", "FILE sub/b.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_EQ(image->leadOut(), 20);

    auto unreadable = errorOf([&] { CDImage::open(dir.file("none.cue")); });
    EXPECT_EQ(unreadable.first, "Couldn't read none.cue.");
    // A sheet past 1 MiB is refused for its size, not as unreadable; 1 MiB itself is read.
    std::string big(1 << 20, ' ');
    const std::string line = "FILE sub/b.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // Replaces as many spaces as it inserts, so the text stays at exactly 1 MiB and the extra
    // space further down is the one byte that goes over.
    big.replace(0, line.size(), line);
    EXPECT_EQ(CDImage::open(dir.write("most.cue", big))->leadOut(), 20);
    auto tooLarge = errorOf([&] { CDImage::open(dir.write("huge.cue", big + " ")); });
    EXPECT_EQ(tooLarge.first, "huge.cue is over 1 MiB, larger than any cue sheet.");
    EXPECT_EQ(tooLarge.second, K::unsupported);
}

TEST(CueSheetErrors, TruncatedBinaryReadsFailOnlyWhereBytesAreMissing) {
    TempFolder dir;
    Bytes data = sectors(0, 10, Mode::mode1);
    data.resize(data.size() - 1000);  // the last sector is cut short
    dir.write("cut.bin", data);
    auto image = CDImage::open(dir.write("cut.cue", "FILE cut.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"));
    // 10 * 2352 - 1000 bytes hold nine whole sectors, so the disc ends at 9 and the partial tenth
    // can't be read.
    EXPECT_EQ(image->leadOut(), 9);  // whole sectors only
    expectSectors(*image, 0, 9, [](int64_t lba) { return rawSector(lba, Mode::mode1, cueSeed); });
    Bytes out(2352);
    EXPECT_FALSE(image->readSector(9, out.data()));

    // The file shrinking under an open image: the read fails, the tail is zeros.
    std::filesystem::resize_file(dir.file("cut.bin"), 4 * 2352 + 100);
    EXPECT_FALSE(image->readSector(4, out.data()));
    Bytes want = rawSector(4, Mode::mode1, cueSeed);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, want.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](uint8_t b) { return b == 0; }));
    // Reading an intact sector after the failure shows that one failed read doesn't spoil later
    // ones.
    EXPECT_TRUE(image->readSector(3, out.data()));
}
