/*
 * Writes CHD images with known sectors and checks what CHDFile and CDImage return for them, both
 * intact and damaged. One plan table, discPlan, drives the seven-track disc: discTracks turns it
 * into stored frames and expectedSector predicts each sector from the same rows, so the two must
 * stay in step. The map, hunk and error tests use the simpler disc from smallCHD, where frame
 * number and LBA are equal. They damage its bytes at the offsets the writer reports, or shape its
 * map through CHDOptions. Faults in the header, map or track list must stop the opening, while a
 * bad hunk must fail only when its frames are read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.hpp"
#include "emukit/cdimage/CHDFile.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;
using Mode = CDImage::Mode;

namespace {

// Writer and expectation must use the same seed, or the pseudo-random sector contents won't match.
constexpr uint32_t seed = 5;

// One row of the disc. A pregap whose type starts with V is counted within frames, any other comes
// on top of them: track 2 fills 350 LBAs from 100 to 449, while track 3 needs 150 + 101 and its
// stored frames start only at 600.
struct TrackPlan {
    std::string type;
    Mode mode;
    int64_t frames, pregap;
    std::string pregapType;
    int64_t storedFrom;  // LBA of the first stored frame, as the reader should place it
};

// Seven tracks: every stored sector size, a stored (VAUDIO) and an unstored pregap, and
// track lengths that are not multiples of four.
const std::vector<TrackPlan> discPlan = {
    {"MODE1_RAW", Mode::mode1, 100, 0, "", 0},
    {"AUDIO", Mode::audio, 350, 150, "VAUDIO", 100},
    {"AUDIO", Mode::audio, 101, 150, "AUDIO", 600},
    {"MODE1", Mode::mode1, 50, 0, "", 701},
    {"MODE2_RAW", Mode::mode2, 40, 0, "", 751},
    {"MODE2_FORM1", Mode::mode2, 20, 0, "", 791},
    {"MODE2", Mode::mode2, 20, 0, "", 811},
};
// The last track's 811 plus its 20 frames; change it together with discPlan.
constexpr int64_t discLeadOut = 831;

std::vector<CHDTrack> discTracks() {
    std::vector<CHDTrack> tracks;
    for (const TrackPlan& p : discPlan) {
        CHDTrack t;
        t.type = p.type;
        t.frames = p.frames;
        t.pregap = p.pregap;
        t.pregapType = p.pregapType;
        for (int64_t i = 0; i < p.frames; ++i) {
            // The sector contents depend on the LBA, so a frame the reader places even one sector
            // off is noticed.
            Bytes frame = chdFrameData(rawSector(p.storedFrom + i, p.mode, seed), p.type);
            t.data.insert(t.data.end(), frame.begin(), frame.end());
        }
        tracks.push_back(std::move(t));
    }
    return tracks;
}

// What a reader must return at `lba` of that disc.
Bytes expectedSector(int64_t lba) {
    for (const TrackPlan& p : discPlan) {
        if (lba < p.storedFrom || lba >= p.storedFrom + p.frames) continue;
        Bytes raw = rawSector(lba, p.mode, seed);
        // For the other types the full raw sector is expected, even where the CHD keeps fewer
        // bytes: MODE1 stores 2,048 user bytes and MODE2 leaves out sync and header, so the reader
        // has to rebuild the rest.
        if (p.type != "MODE2_FORM1") return raw;
        // MODE2_FORM1 stores just the 2,048 user bytes, so the original subheader is lost. The
        // reader supplies a plain Form 1 one, written twice, and the bytes from 2072 on, EDC and
        // ECC, stay zero.
        Bytes s(2352, 0);
        CDImage::makeHeader(lba, Mode::mode2, s.data());
        const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
        std::memcpy(s.data() + 16, sub, 8);
        std::memcpy(s.data() + 24, raw.data() + 24, 2048);
        return s;
    }
    return zeros();  // the unstored audio pregap of track 3
}

void putBE(Bytes& b, size_t at, uint64_t v, int n) {
    // Fills from the last byte backwards, so 0x0102 in four bytes becomes 00 00 01 02. Higher bits
    // that don't fit are dropped, and b must already reach at + n bytes.
    for (int i = n - 1; i >= 0; --i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// With the defaults this makes two hunks of eight frames: frames 0 to 7 in hunk 0 and 8 to 15 in
// hunk 1. The damage tests below rely on that split.
CHDImage smallCHD(CHDOptions options = {}, int64_t frames = 16) {
    CHDTrack t;
    t.type = "MODE1_RAW";
    t.frames = frames;
    for (int64_t i = 0; i < frames; ++i) {
        Bytes s = rawSector(i, Mode::mode1, seed);
        t.data.insert(t.data.end(), s.begin(), s.end());
    }
    return writeCHD({t}, options);
}

// Gives all hunks the same map type: 0 for LZMA, 1 for deflate, 4 for stored. The target stays 0
// because these types don't use it.
CHDOptions every(int type) {
    CHDOptions o;
    o.plan = [type](int64_t, bool) { return CHDHunk{type, 0}; };
    return o;
}

}  // namespace

TEST(CHDDisc, LaysOutTracksFromMetadata) {
    TempFolder dir;
    auto image = CDImage::open(dir.write("disc.chd", writeCHD(discTracks()).bytes));
    ASSERT_EQ(image->tracks().size(), discPlan.size());
    const auto& t = image->tracks();
    // The stored pregap is part of the track's frames, so storedFrom equals pregap and the start
    // lies 150 later. Track 3's pregap isn't stored, so there storedFrom equals start.
    EXPECT_EQ(t[1].pregap, 100);
    EXPECT_EQ(t[1].start, 250);
    EXPECT_EQ(t[1].storedFrom, 100);
    EXPECT_EQ(t[1].end, 450);
    EXPECT_EQ(t[2].pregap, 450);
    EXPECT_EQ(t[2].start, 600);
    EXPECT_EQ(t[2].storedFrom, 600);
    EXPECT_EQ(t[2].end, 701);
    EXPECT_EQ(image->leadOut(), discLeadOut);
    // Each track's frames begin on a multiple of four.
    EXPECT_EQ(std::get<CDImage::CHDSource>(t[2].source).frame, 452);
    // Padding shifts the CHD frame away from the LBA. Track 2 ends at frame 450, so track 3 starts
    // at 452; its 101 frames end at 553, so track 4 starts at 556, although its LBA is 701.
    EXPECT_EQ(std::get<CDImage::CHDSource>(t[3].source).frame, 556);
    EXPECT_EQ(std::get<CDImage::CHDSource>(t[3].source).sectorSize, 2048);
    EXPECT_EQ(t[5].mode, Mode::mode2);
    expectQ(*image, 100, 0x01, 0x02, 0, 150);
    expectQ(*image, 249, 0x01, 0x02, 0, 1);
    expectQ(*image, 250, 0x01, 0x02, 1, 0);
    expectQ(*image, 599, 0x01, 0x03, 0, 1);
    expectQ(*image, 701, 0x41, 0x04, 1, 0);
    expectQ(*image, discLeadOut, 0x41, 0xAA, 1, 0);
}

TEST(CHDDisc, EveryCodecAndMapGivesTheWrittenSectors) {
    struct Case {
        const char* name;
        CHDOptions options;
    };
    std::vector<Case> cases;
    // Hunks that straddle a track boundary hold both kinds of frame and fall to LZMA: frames 96 to
    // 103 cover the end of track 1 and the start of track 2.
    cases.push_back({"FLAC for audio, LZMA otherwise", CHDOptions{}});
    cases.push_back({"LZMA everywhere", every(0)});
    cases.push_back({"deflate everywhere", every(1)});
    cases.push_back({"stored hunks", every(4)});
    CHDOptions plain;
    plain.compressedMap = false;
    cases.push_back({"uncompressed map", plain});
    CHDOptions stripped = every(1);
    // The dropped bytes are only flagged in the hunk, so the sectors come out right only if the
    // reader restores sync and ECC for the flagged frames.
    stripped.stripSyncAndECC = true;
    cases.push_back({"deflate, sync and ECC rebuilt", stripped});
    CHDOptions strippedLZMA = every(0);
    strippedLZMA.stripSyncAndECC = true;
    cases.push_back({"LZMA, sync and ECC rebuilt", strippedLZMA});
    CHDOptions big;
    // 32 frames of 2,448 bytes are 78,336 bytes, more than a two-byte length can state.
    big.framesPerHunk = 32;  // hunks of 65,536 bytes or more carry 3-byte lengths
    big.stripSyncAndECC = true;
    cases.push_back({"large hunks", big});
    CHDOptions noRepeats = every(1);
    noRepeats.useRepeatCodes = false;
    cases.push_back({"map without repeat codes", noRepeats});

    // The frames are built once because the options change only how they are packed, not what they
    // hold.
    auto tracks = discTracks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        auto image = CDImage::open(dir.write("disc.chd", writeCHD(tracks, c.options).bytes));
        expectSectors(*image, 0, discLeadOut, expectedSector);
        Bytes out(2352);
        // The first LBA after the last track must be refused, whichever codec is in use.
        EXPECT_FALSE(image->readSector(discLeadOut, out.data()));
    }
}

TEST(CHDDisc, UnstoredFirstPregapLiesBeforeZero) {
    TempFolder dir;
    CHDTrack t;
    t.type = "MODE1_RAW";
    t.frames = 20;
    // The type has no V, so these 150 frames aren't in the data. For the first track they go to
    // LBAs -150 to -1, which keeps its start at 0 instead of moving it to 150.
    t.pregap = 150;
    t.pregapType = "MODE1";
    for (int64_t lba = 0; lba < 20; ++lba) {
        Bytes s = rawSector(lba, Mode::mode1, seed);
        t.data.insert(t.data.end(), s.begin(), s.end());
    }
    auto image = CDImage::open(dir.write("p.chd", writeCHD({t}).bytes));
    const auto& track = image->tracks()[0];
    EXPECT_EQ(track.pregap, -150);
    EXPECT_EQ(track.start, 0);
    EXPECT_EQ(track.storedFrom, 0);
    EXPECT_EQ(image->leadOut(), 20);
    expectSectors(*image, 0, 20, [](int64_t lba) { return rawSector(lba, Mode::mode1, seed); });
    // LBA -1 is the last pregap sector: index 0, one frame before the start.
    expectQ(*image, -1, 0x41, 0x01, 0, 1);
}

TEST(CHDDisc, AudioFramesAreBigEndianInTheContainer) {
    TempFolder dir;
    CHDTrack t;
    t.type = "AUDIO";
    t.frames = 8;
    t.data.assign(8 * 2352, 0);
    t.data[0] = 0x12;
    t.data[1] = 0x34;
    std::string path = dir.write("a.chd", writeCHD({t}).bytes);
    CHDFile chd(path);
    Bytes frame(2352);
    // readFrame returns the bytes in container order. The swap to little-endian samples happens in
    // readSector, so the same sample reads 12 34 here and 34 12 below.
    ASSERT_TRUE(chd.readFrame(0, frame.data()));
    EXPECT_EQ(frame[0], 0x12);
    EXPECT_EQ(frame[1], 0x34);
    auto image = CDImage::open(path);
    ASSERT_TRUE(image->readSector(0, frame.data()));
    EXPECT_EQ(frame[0], 0x34);
    EXPECT_EQ(frame[1], 0x12);
}

TEST(CHDMap, RepeatCodesAndCopies) {
    TempFolder dir;
    // 25 hunks of type 0: the first map symbol is already a repeat code.
    CHDOptions options = every(0);
    options.framesPerHunk = 4;
    CHDImage written = smallCHD(options, 100);
    CHDFile chd(dir.write("r.chd", written.bytes));
    ASSERT_EQ(chd.hunkCount(), 25);
    // The loaded map has 12 bytes per hunk with the type first. Repeat codes must already be
    // expanded, so all 25 entries show type 0 rather than symbol 7 or 8.
    for (int64_t h = 0; h < 25; ++h) EXPECT_EQ(chd.map()[h * 12], 0) << h;
    Bytes frame(2352);
    for (int64_t f = 0; f < 100; ++f) {
        ASSERT_TRUE(chd.readFrame(f, frame.data()));
        ASSERT_EQ(frame, rawSector(f, Mode::mode1, seed));
    }

    // Hunk k copies hunk k-1: eight steps resolve, nine do not.
    CHDOptions chain;
    chain.framesPerHunk = 4;
    // The 48 frames make 12 hunks: 0 is deflated, 1 to 9 each copy the one before, and 10 and 11
    // are deflated again.
    chain.plan = [](int64_t h, bool) { return h == 0 ? CHDHunk{1, 0} : h < 10 ? CHDHunk{5, uint64_t(h - 1)} : CHDHunk{1, 0}; };
    CHDFile copies(dir.write("c.chd", smallCHD(chain, 48).bytes));
    // The copy type stays in the loaded map, so the chain is followed when a frame is read.
    EXPECT_EQ(copies.map()[12 * 3], 5);
    // Frame 33 is the second frame of hunk 8. Eight steps lead to hunk 0, so it holds the contents
    // of frame 1 and not its own.
    EXPECT_TRUE(copies.readFrame(8 * 4 + 1, frame.data()));
    EXPECT_EQ(frame, rawSector(1, Mode::mode1, seed));
    EXPECT_FALSE(copies.readFrame(9 * 4, frame.data()));
    // Hunk 10 has its own data, so the chain that was too long must not affect it.
    EXPECT_TRUE(copies.readFrame(10 * 4, frame.data()));
    EXPECT_EQ(frame, rawSector(40, Mode::mode1, seed));
}

TEST(CHDMap, UncompressedEntryZeroIsAHunkOfZeros) {
    TempFolder dir;
    CHDOptions plain;
    plain.compressedMap = false;
    CHDImage written = smallCHD(plain);
    // An uncompressed map has four bytes per hunk, so hunk 1's entry is at offset 4.
    putBE(written.bytes, written.mapOffset + 4, 0, 4);  // hunk 1
    CHDFile chd(dir.write("z.chd", written.bytes));
    Bytes frame(2352, 0xEE);
    // Frame 9 is in hunk 1. A zero entry means nothing was stored, which counts as a successful
    // read, unlike the zeros returned with false for a damaged hunk.
    EXPECT_TRUE(chd.readFrame(9, frame.data()));
    EXPECT_EQ(frame, zeros());
    EXPECT_TRUE(chd.readFrame(1, frame.data()));
    EXPECT_EQ(frame, rawSector(1, Mode::mode1, seed));
}

TEST(CHDErrors, HeaderAndMapFaultsAreRefused) {
    TempFolder dir;
    const CHDImage base = smallCHD();
    using K = CDImageError::Kind;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string text;
        K kind;
    };
    const uint64_t map = base.mapOffset;
    // Each change must get past the earlier checks to reach its own message. A hunk size of 4000
    // isn't a multiple of 2448, so it fails as not being a CD, whereas 2448 * 429 = 1050192 is one
    // and fails only for its size. The codec case changes the second slot, which no hunk of this
    // image uses, and is still refused.
    const Case cases[] = {
        {"tag", [](Bytes& b) { b[0] = 'X'; }, "x.chd is not a CHD file.", K::unreadable},
        {"short", [](Bytes& b) { b.resize(100); }, "x.chd is not a CHD file.", K::unreadable},
        {"version", [](Bytes& b) { putBE(b, 12, 4, 4); },
         "x.chd is a version 4 CHD; Vantile reads version 5 (a CHD tool can convert it).", K::unsupported},
        {"no data", [](Bytes& b) { putBE(b, 32, 0, 8); },
         "x.chd is an unfinished CHD (the converter stopped before writing its map); convert the disc again.",
         K::unreadable},
        {"no map", [](Bytes& b) { putBE(b, 40, 0, 8); },
         "x.chd is an unfinished CHD (the converter stopped before writing its map); convert the disc again.",
         K::unreadable},
        {"map past the end", [](Bytes& b) { putBE(b, 40, b.size(), 8); },
         "x.chd is an unfinished CHD (the converter stopped before writing its map); convert the disc again.",
         K::unreadable},
        {"units", [](Bytes& b) { putBE(b, 60, 4000, 4); }, "x.chd is not a CD (its units are 4000 bytes).",
         K::unsupported},
        {"hunk size", [](Bytes& b) { putBE(b, 56, 4000, 4); }, "x.chd is not a CD (its units are 2448 bytes).",
         K::unsupported},
        {"huge hunks", [](Bytes& b) { putBE(b, 56, 2448 * 429, 4); },
         "x.chd is damaged (its hunks of 1050192 bytes are larger than any CD image uses).", K::unreadable},
        {"huge image", [](Bytes& b) { putBE(b, 32, uint64_t(1) << 40, 8); },
         "x.chd is damaged (it claims more data than a CD holds).", K::unreadable},
        {"codec", [](Bytes& b) { std::memcpy(&b[20], "zstd", 4); },
         "x.chd is compressed with zstd, which Vantile doesn't read yet.", K::unsupported},
        {"map CRC", [map](Bytes& b) { b[map + 10] ^= 1; }, "x.chd's map is damaged (its CRC doesn't match).",
         K::unreadable},
        {"map length", [map](Bytes& b) { putBE(b, map, 0xFFFFFF, 4); }, "x.chd's map is damaged.", K::unreadable},
        {"map widths", [map](Bytes& b) { b[map + 12] = 200; }, "x.chd's map is damaged.", K::unreadable},
        {"code lengths", [map](Bytes& b) { b[map + 16] = 0xF0; }, "x.chd's map is damaged.", K::unreadable},
        {"no metadata", [](Bytes& b) { putBE(b, 48, 0, 8); }, "x.chd has no CD tracks.", K::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the damage doesn't add up.
        Bytes bytes = base.bytes;
        c.damage(bytes);
        auto [text, kind] = errorOf([&] { CDImage::open(dir.write("x.chd", bytes)); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(kind, c.kind);
    }

    CHDOptions plain;
    plain.compressedMap = false;
    CHDImage uncompressed = smallCHD(plain);
    // The map offset still lies inside the file, so this isn't taken for an unfinished CHD; but
    // two hunks need eight bytes of map and only two are left.
    uncompressed.bytes.resize(uncompressed.mapOffset + 2);
    EXPECT_EQ(errorOf([&] { CDImage::open(dir.write("x.chd", uncompressed.bytes)); }).first, "x.chd's map is damaged.");
}

TEST(CHDErrors, TrackMetadataFaults) {
    TempFolder dir;
    struct Case {
        CHDTrack track;
        std::string text;
    };
    // No frame data is set, because only the type and frame count end up in the metadata text.
    auto track = [](std::string type, int64_t frames) {
        CHDTrack t;
        t.type = std::move(type);
        t.frames = frames;
        return t;
    };
    const Case cases[] = {
        {track("MODE2_FORM2", 8), "x.chd has a MODE2_FORM2 track, which Vantile doesn't read."},
        {track("MODE1_RAW", -8), "x.chd's track list is damaged."},
        {track("MODE1_RAW", 99999999999), "x.chd's track list is damaged."},
    };
    for (const Case& c : cases) {
        CHDOptions options;
        options.compressedMap = false;
        CHDTrack t = c.track;
        // Replace the one metadata entry with the case's text.
        CHDImage real = writeCHD({track("MODE1_RAW", 8)}, options);
        // The file is cut where its metadata begins and the new entry is put in the same place, so
        // the metadata offset in the header remains right.
        Bytes bytes = real.bytes;
        std::string text = "TRACK:1 TYPE:" + t.type + " SUBTYPE:NONE FRAMES:" + std::to_string(t.frames);
        Bytes entry(16, 0);
        std::memcpy(entry.data(), "CHT2", 4);
        // The entry header is a four-byte tag, a flag byte, a three-byte length and an eight-byte
        // offset of the next entry. The length includes the closing zero byte, and the next offset
        // stays 0, which ends the chain.
        putBE(entry, 5, text.size() + 1, 3);
        bytes.resize(real.metaOffset);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        EXPECT_EQ(errorOf([&] { CDImage::open(dir.write("x.chd", bytes)); }).first, c.text);
    }
}

TEST(CHDMetadata, ReadsTrackWordsAndSkipsTheRest) {
    TempFolder dir;
    CHDOptions options;
    options.compressedMap = false;
    CHDImage base = smallCHD(options, 8);
    Bytes bytes = base.bytes;
    bytes.resize(base.metaOffset);
    // Appends one entry. The next offset is absolute and worked out before anything is inserted:
    // the current size plus 16 header bytes plus the text, exactly where the following entry will
    // start. Unlike in the test above, the text has no closing zero, so the reader must go by the
    // length.
    auto add = [&](const char* tag, const std::string& text, bool last) {
        Bytes entry(16, 0);
        std::memcpy(entry.data(), tag, 4);
        putBE(entry, 5, text.size(), 3);
        putBE(entry, 8, last ? 0 : bytes.size() + 16 + text.size(), 8);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    add("GDDD", "CYLS:1,HEADS:1", false);
    add("CHTR", "TRACK:0 TYPE:AUDIO FRAMES:4", false);
    add("CHT2", "TYPE:AUDIO FRAMES:4", false);
    // Only this entry counts: the ones before it have another tag, track number 0 or no TRACK
    // word. The malformed words at its end must be passed over without spoiling the others.
    add("CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1000 PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0 :x y: a:b:c", true);
    // CHDFile is used directly because the metadata claims 1,000 frames while the image holds 8;
    // trackMetadata returns the number as written.
    CHDFile chd(dir.write("m.chd", bytes));
    auto entries = chd.trackMetadata();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[0].type, "MODE1_RAW");
    EXPECT_EQ(entries[0].frames, 1000);
    EXPECT_EQ(entries[0].pregapType, "MODE1");

    // A metadata chain that loops ends after a bounded walk.
    Bytes loop = base.bytes;
    loop.resize(base.metaOffset);
    Bytes entry(16, 0);
    std::memcpy(entry.data(), "XXXX", 4);
    // The entry names its own offset as the next one.
    putBE(entry, 8, base.metaOffset, 8);
    loop.insert(loop.end(), entry.begin(), entry.end());
    EXPECT_EQ(errorOf([&] { CDImage::open(dir.write("loop.chd", loop)); }).first, "loop.chd has no CD tracks.");
}

TEST(CHDRead, DamagedHunksFailOnlyTheirFrames) {
    TempFolder dir;
    Bytes frame(2352);
    // True only if the read succeeds and delivers frame f of the smallCHD disc. It overwrites the
    // shared frame buffer.
    auto good = [&](CHDFile& chd, int64_t f) {
        return chd.readFrame(f, frame.data()) && frame == rawSector(f, Mode::mode1, seed);
    };

    {  // A hunk from a parent CHD: zeros, false, and false again on the next request.
        CHDOptions o;
        o.plan = [](int64_t h, bool) { return CHDHunk{h == 1 ? 6 : 0, 0}; };
        CHDFile chd(dir.write("p.chd", smallCHD(o).bytes));
        std::fill(frame.begin(), frame.end(), 0xEE);
        EXPECT_FALSE(chd.readFrame(8, frame.data()));
        EXPECT_EQ(frame, zeros());
        // A good hunk is read between the two requests for the bad one, so the second failure
        // can't simply come from the hunk read last. Frame 7, the neighbour just before the bad
        // hunk, must still work.
        EXPECT_TRUE(good(chd, 0));
        EXPECT_FALSE(chd.readFrame(9, frame.data()));
        EXPECT_TRUE(good(chd, 7));
    }
    {  // A stored hunk whose bytes no longer match the map's CRC.
        CHDImage img = smallCHD(every(4));
        img.bytes[img.hunkOffsets[1] + 3000] ^= 0x01;
        CHDFile chd(dir.write("s.chd", img.bytes));
        EXPECT_TRUE(good(chd, 3));
        // Byte 3000 of the hunk belongs to frame 9 (3000 / 2448 = 1). Frame 10 is itself unchanged
        // but fails too, because the CRC covers the whole hunk.
        EXPECT_FALSE(chd.readFrame(10, frame.data()));
    }
    {  // A compressed hunk whose stated stream length runs past its data.
        CHDImage img = smallCHD(every(1));
        // A compressed hunk starts with one flag bit per frame, a single byte for eight frames,
        // and then the length of the sector stream, here two bytes wide.
        putBE(img.bytes, img.hunkOffsets[0] + 1, 0xFFFF, 2);
        CHDFile chd(dir.write("l.chd", img.bytes));
        EXPECT_FALSE(chd.readFrame(0, frame.data()));
        EXPECT_TRUE(good(chd, 12));
    }
    {  // A FLAC hunk with a damaged frame.
        CHDTrack t;
        t.type = "AUDIO";
        t.frames = 16;
        for (int i = 0; i < 16; ++i) {
            Bytes s = chdFrameData(rawSector(i, Mode::audio, seed), "AUDIO");
            t.data.insert(t.data.end(), s.begin(), s.end());
        }
        // All frames are audio, so the default plan packs both hunks as FLAC; the flipped bit
        // lands in the second.
        CHDImage img = writeCHD({t});
        img.bytes[img.hunkOffsets[1] + 500] ^= 0x10;
        CHDFile chd(dir.write("f.chd", img.bytes));
        EXPECT_TRUE(chd.readFrame(0, frame.data()));
        EXPECT_FALSE(chd.readFrame(8, frame.data()));
    }
    {  // Map entries: a length larger than a hunk, a copy of a hunk past the image.
        CHDOptions o = every(0);
        // The length is changed before the map's CRC is computed, so the map is accepted and the
        // fault shows only when hunk 1 is read.
        o.tamper = [](int64_t h, uint64_t& length, uint64_t&) {
            if (h == 1) length = 0xFFFFFF;
        };
        CHDFile chd(dir.write("t.chd", smallCHD(o).bytes));
        EXPECT_TRUE(good(chd, 0));
        EXPECT_FALSE(chd.readFrame(8, frame.data()));

        CHDOptions far;
        // The image has two hunks, so hunk 1000 doesn't exist. Opening succeeds because copy
        // targets are followed only on reading.
        far.plan = [](int64_t h, bool) { return h == 1 ? CHDHunk{5, 1000} : CHDHunk{0, 0}; };
        CHDFile copy(dir.write("far.chd", smallCHD(far).bytes));
        EXPECT_FALSE(copy.readFrame(8, frame.data()));
        EXPECT_TRUE(good(copy, 1));
    }
    {  // A map entry pointing past the end of the file.
        CHDOptions plain;
        plain.compressedMap = false;
        CHDImage img = smallCHD(plain);
        // An uncompressed map carries no CRC, so the altered entry goes unnoticed until hunk 1 is
        // read.
        putBE(img.bytes, img.mapOffset + 4, 100000, 4);
        CHDFile chd(dir.write("cut.chd", img.bytes));
        EXPECT_FALSE(chd.readFrame(8, frame.data()));
        EXPECT_TRUE(good(chd, 2));
    }
    CHDFile chd(dir.write("ok.chd", smallCHD().bytes));
    std::fill(frame.begin(), frame.end(), 0xEE);
    EXPECT_FALSE(chd.readFrame(-1, frame.data()));
    EXPECT_EQ(frame, zeros());
    // The 16 frames are numbered 0 to 15, so 16 is the first one past the end.
    EXPECT_FALSE(chd.readFrame(16, frame.data()));
}

TEST(CHDFormat, TypesAndChecksums) {
    // The second value is the stored size per sector: 2336 is a raw sector without its 12 sync and
    // 4 header bytes.
    EXPECT_EQ(CHDFile::format("MODE2_FORM_MIX", "x").second, 2336);
    EXPECT_EQ(CHDFile::format("MODE1", "x").second, 2048);
    EXPECT_EQ(CHDFile::format("MODE2_FORM1", "x").first, Mode::mode2);
    // With no input the CRC is just its starting value, and the null pointer isn't read.
    EXPECT_EQ(CHDFile::crc16(nullptr, 0), 0xFFFF);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CHDFile::crc16(check, 9), 0x29B1);  // CRC-16/CCITT-FALSE check value
    // The tag is read from its highest byte down: 63 64 6C 7A is "cdlz".
    EXPECT_EQ(CHDFile::fourCC(0x63646C7A), "cdlz");
    // The tag's bytes read as UTF-8: a valid sequence is kept, a stray byte replaced.
    struct Tag {
        uint32_t tag;
        const char* text;
    };
    // 0xFF can't occur in UTF-8, and 0xC3 needs a continuation byte that 0x41 isn't. In both cases
    // only the stray byte is replaced and the letters after it are kept.
    for (Tag t : {Tag{0x41C3A942, "A\u00E9B"}, Tag{0x41FF4243, "A\uFFFDBC"}, Tag{0xE282AC21, "\u20AC!"},
                  Tag{0xC3414243, "\uFFFDABC"}})
        EXPECT_EQ(CHDFile::fourCC(t.tag), t.text) << std::hex << t.tag;
}
