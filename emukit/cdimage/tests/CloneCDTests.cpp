/*
 * Checks how CloneCD descriptions become an open disc image. A test writes a short .ccd text, in
 * most cases with an .img of sectors beside it, into a temporary folder, opens it through
 * CDImage::open and compares tracks, lead-out, sector bytes and subchannel Q with values worked
 * out by hand. Refusals are caught with errorOf and compared as text, while number parsing is
 * called directly. The .img has to be on disk before the open call, because opening looks for it
 * by the description's name.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "emukit/cdimage/CloneCD.hpp"

using namespace vantile::cdimage;
using namespace vantile::cdimage::testing;
using Mode = CDImage::Mode;

namespace {

constexpr uint32_t cloneSeed = 77;

// The limits follow the INDEX 0 positions in threeTracks, not the PLBA starts, so pregap sectors
// carry the mode of the track they lead into: sector 250 is already audio although track 2 starts
// at 300. Move an INDEX 0 there and the limit here has to move too.
Mode modeAt(int64_t lba) {
    if (lba < 250) return Mode::mode1;
    if (lba < 420) return Mode::audio;
    return Mode::mode2;
}

// Keys, section names and hex prefixes mix upper and lower case, so reading has to ignore case.
// Points 0xa0 and 0XA2 are not tracks and entry 5 belongs to session 2, which leaves three tracks
// out of six entries.
const char* threeTracks =
    "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=6\r\nSessions=1\r\n"
    "[Entry 0]\r\nSession=1\r\nPoint=0xa0\r\nControl=0x04\r\nPLBA=-150\r\n"
    "[Entry 1]\r\nSession=1\r\nPoint=0x01\r\nControl=0x04\r\nPLBA=0\r\n"
    "[Entry 2]\r\nSession=1\r\nPoint=0x02\r\nControl=0x00\r\nPLBA=300\r\n"
    "[entry 3]\r\nsession=1\r\npoint=0x03\r\ncontrol=0x04\r\nplba=450\r\n"
    "[Entry 4]\r\nSession=1\r\nPoint=0XA2\r\nControl=0x04\r\nPLBA=600\r\n"
    "[Entry 5]\r\nSession=2\r\nPoint=0x04\r\nControl=0x00\r\nPLBA=700\r\n"
    "[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n"
    "[TRACK 2]\r\nMODE=0\r\nINDEX 0=250\r\nINDEX 1=300\r\n"
    "[Track 3]\r\nMode=2\r\nIndex 0=420\r\nIndex 1=450\r\n";

}  // namespace

TEST(CloneCDDisc, SectorsAndSubchannelQMatchTheImageFile) {
    TempFolder dir;
    Bytes img;
    for (int64_t lba = 0; lba < 600; ++lba) {
        Bytes s = rawSector(lba, modeAt(lba), cloneSeed);
        img.insert(img.end(), s.begin(), s.end());
    }
    // The upper-case name beside game.ccd makes the test depend on a lookup that ignores case.
    dir.write("Game.IMG", img);
    // A .sub file full of 0xFF can't yield the Q values expected below, so those have to come from
    // the track layout.
    dir.write("game.sub", Bytes(96 * 600, 0xFF));
    auto image = CDImage::open(dir.write("game.ccd", threeTracks));
    ASSERT_EQ(image->tracks().size(), 3u);
    const auto& t = image->tracks();
    EXPECT_EQ(t[0].mode, Mode::mode1);
    EXPECT_EQ(t[1].mode, Mode::audio);
    EXPECT_EQ(t[2].mode, Mode::mode2);
    EXPECT_EQ(t[0].end, 250);
    EXPECT_EQ(t[1].pregap, 250);
    EXPECT_EQ(t[1].start, 300);
    EXPECT_EQ(t[2].pregap, 420);
    EXPECT_EQ(image->leadOut(), 600);
    expectSectors(*image, 0, 600, [](int64_t lba) { return rawSector(lba, modeAt(lba), cloneSeed); });
    expectQ(*image, 249, 0x41, 0x01, 1, 249);
    // Index 0 counts down to the track's start: 300 - 250 gives 50 here, and 450 - 449 gives 1 at
    // sector 449. At the start itself index 1 begins again from 0.
    expectQ(*image, 250, 0x01, 0x02, 0, 50);
    expectQ(*image, 300, 0x01, 0x02, 1, 0);
    expectQ(*image, 449, 0x41, 0x03, 0, 1);
    expectQ(*image, 450, 0x41, 0x03, 1, 0);
    expectQ(*image, 600, 0x41, 0xAA, 1, 0);
}

TEST(CloneCDLayout, ReadsTheTableOfContentsAsDescribed) {
    struct Case {
        const char* name;
        std::string ccd;
        int64_t imgSectors;
        std::vector<std::tuple<int, Mode, int64_t, int64_t, int64_t>> tracks;  // number, mode, pregap, start, end
        int64_t leadOut;
    };
    const std::string entries =
        "[Entry 0]\nPoint=0x01\nControl=0x04\nPLBA=0\n[Entry 1]\nPoint=0x02\nControl=0x00\nPLBA=20000\n";
    // A first-session lead-out entry holds even when the image has just 100 sectors (30000 here).
    // Without one, the image's sector count is used: 25000 in the session 2 case, 100 in the last
    // two. INDEX 0=19850 also pulls the end of track 1 back from 20000, because tracks meet at the
    // pregap.
    const Case cases[] = {
        {"entries", entries + "[Entry 2]\nPoint=0xa2\nPLBA=30000\n", 100,
         {{1, Mode::mode1, 0, 0, 20000}, {2, Mode::audio, 20000, 20000, 30000}}, 30000},
        {"pregap from INDEX 0", entries + "[Entry 2]\nPoint=0xa2\nPLBA=30000\n[TRACK 2]\nINDEX 0=19850\n", 100,
         {{1, Mode::mode1, 0, 0, 19850}, {2, Mode::audio, 19850, 20000, 30000}}, 30000},
        {"second-session lead-out ignored", entries + "[Entry 2]\nSession=2\nPoint=0xa2\nPLBA=30000\n", 25000,
         {{1, Mode::mode1, 0, 0, 20000}, {2, Mode::audio, 20000, 20000, 25000}}, 25000},
        {"track section alone", "[TRACK 1]\nMODE=2\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 1=+40\n", 100,
         {{1, Mode::mode2, 0, 0, 40}, {2, Mode::audio, 40, 40, 100}}, 100},
        {"MODE=2 over a Mode 1 header", entries + "[TRACK 1]\nMODE=2\n", 100,
         {{1, Mode::mode2, 0, 0, 20000}, {2, Mode::audio, 20000, 20000, 100}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        Bytes first = rawSector(0, Mode::mode1, 1);
        // Sector 0 keeps a real Mode 1 header and the rest is zeros, so the last case shows MODE=2
        // in the description winning over what the sector says.
        first.resize(2352 * static_cast<size_t>(c.imgSectors), 0);
        dir.write("d.img", first);
        auto image = CDImage::open(dir.write("d.ccd", c.ccd));
        ASSERT_EQ(image->tracks().size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            auto [number, mode, pregap, start, end] = c.tracks[i];
            const auto& t = image->tracks()[i];
            EXPECT_EQ(t.number, number);
            EXPECT_EQ(t.mode, mode) << "track " << number;
            EXPECT_EQ(t.pregap, pregap) << "track " << number;
            EXPECT_EQ(t.start, start) << "track " << number;
            EXPECT_EQ(t.end, end) << "track " << number;
        }
        EXPECT_EQ(image->leadOut(), c.leadOut);
    }
}

TEST(CloneCDLayout, Numbers) {
    EXPECT_EQ(CloneCD::number(std::string("0XA2")), 162);
    EXPECT_EQ(CloneCD::number(std::string("0x04")), 4);
    EXPECT_EQ(CloneCD::number(std::string("-150")), -150);
    EXPECT_EQ(CloneCD::number(std::string("+7")), 7);
    // The whole string has to be a number: a bare prefix, trailing letters, a doubled sign or a
    // value beyond 64 bits gives nothing, not a partial result.
    for (const char* bad : {"", "0x", "12a", "0xZZ", "--1", "99999999999999999999"})
        EXPECT_EQ(CloneCD::number(std::string(bad)), std::nullopt) << bad;
    EXPECT_EQ(CloneCD::number(std::nullopt), std::nullopt);
}

TEST(CloneCDErrors, RefusesWithOneSentence) {
    TempFolder dir;
    auto noTracks = errorOf([&] { CDImage::open(dir.write("a.ccd", "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=0\n")); });
    EXPECT_EQ(noTracks.first, "a.ccd lists no tracks.");
    auto noImage = errorOf([&] { CDImage::open(dir.write("b.ccd", "[Entry 0]\nPoint=1\nControl=4\nPLBA=0\n")); });
    EXPECT_EQ(noImage.first, "The image file for b.ccd (.img) isn't there.");
    auto unreadable = errorOf([&] { CDImage::open(dir.file("c.ccd")); });
    EXPECT_EQ(unreadable.first, "Couldn't read c.ccd.");
    // The text is nothing but newlines, so getting this message and not "lists no tracks" shows
    // that the size is judged first.
    auto tooLarge = errorOf([&] { CDImage::open(dir.write("huge.ccd", std::string((1 << 20) + 1, '\n'))); });
    EXPECT_EQ(tooLarge.first, "huge.ccd is over 1 MiB, larger than any CloneCD description.");

    // A position past the image file reads as zeros and fails.
    dir.write("d.img", Bytes(2352 * 4, 0x33));
    auto image = CDImage::open(dir.write("d.ccd", "[Entry 0]\nPoint=1\nControl=0\nPLBA=0\n[Entry 1]\nPoint=0xA2\nPLBA=10\n"));
    Bytes out(2352, 0xEE);
    EXPECT_TRUE(image->readSector(3, out.data()));
    // Sector 6 lies before the lead-out at 10 but after the four stored sectors. The buffer still
    // holds sector 3's bytes, so zeros prove that a failed read clears it.
    EXPECT_FALSE(image->readSector(6, out.data()));
    EXPECT_EQ(out, zeros());
}
