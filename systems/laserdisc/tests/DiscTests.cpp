// The frame file, the index cache's place, the mapping from disc frames to pictures
// and soundtrack positions, and ROM lookup in an archive.
#include "systems/laserdisc/tests/LaserdiscTestSupport.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::laserdisc;
using namespace vantile::laserdisc::testing;

namespace {

using Lines = std::vector<std::pair<int64_t, std::string>>;

// Flattens the parsed entries into plain pairs, so that a whole frame file compares with one ==
// against the literal lists in the table below. The order of the lines is kept and therefore
// tested too.
Lines linesOf(const FrameFile& f) {
    Lines out;
    for (const auto& l : f.lines) out.emplace_back(l.firstFrame, l.file);
    return out;
}

TEST(FrameFile, ParsingTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string directory;
        Lines lines;
    };
    // The first line that isn't blank is the directory, whatever it looks like: "0 lair.m2v" on
    // its own becomes a directory with no entries. After it, a line counts only if it starts with
    // a whole number followed by a name, so "#100 a.m2v", "only.m2v" and "12x a.m2v" are dropped
    // without failing the file.
    const Case cases[] = {
        {"plain", "video\n0 lair.m2v\n100 b.m2v", "video", {{0, "lair.m2v"}, {100, "b.m2v"}}},
        {"crlf and trailing blanks", "video\r\n\r\n0 lair.m2v \t\r\n", "video", {{0, "lair.m2v"}}},
        {"spaces join with one", "/abs/dir\n250 my    clip.m2v", "/abs/dir", {{250, "my clip.m2v"}}},
        {"signs", "v\n-5 a.m2v\n+7 b.m2v", "v", {{-5, "a.m2v"}, {7, "b.m2v"}}},
        {"ignored lines", "v\n#100 a.m2v\nonly.m2v\n12x a.m2v\n3 ok.m2v", "v", {{3, "ok.m2v"}}},
        {"unicode newlines and spaces", "v\xE2\x80\xA8" "1\ta.m2v\xC2\x85\xE3\x80\x80" "2 b.m2v\x0B", "v",
         {{1, "a.m2v"}, {2, "b.m2v"}}},
        {"directory only", "\n\n  video  \n", "video", {}},
        {"no directory line", "0 lair.m2v\n", "0 lair.m2v", {}},
        {"sub folders", "v\n9 sub/lair.m2v", "v", {{9, "sub/lair.m2v"}}},
    };
    for (const Case& c : cases) {
        // The ASSERT must come before f is dereferenced, since a refused text gives an empty
        // result.
        const auto f = parseFrameFile(c.text);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->directory, c.directory) << c.name;
        EXPECT_EQ(linesOf(*f), c.lines) << c.name;
    }
    EXPECT_FALSE(parseFrameFile(" \n\t\r\n"));
    // Both refusals return nothing, so the flag is what tells bad encoding from blank text. The
    // byte 0xFF can't occur in UTF-8.
    bool notUTF8 = false;
    EXPECT_FALSE(parseFrameFile("video\n0 \xFF.m2v", &notUTF8));
    EXPECT_TRUE(notUTF8);
}

TEST(FrameFile, IndexCacheStaysInsideTheDataFolder) {
    // The name is the game, a dash and the stream's path with its extension replaced by .idx. A
    // sub folder in that path stays, so "sub/lair.m2v" lands in a folder called "lair-sub".
    EXPECT_EQ(indexCachePath("/data", "lair", "lair.m2v"), "/data/laserdisc/lair-lair.idx");
    EXPECT_EQ(indexCachePath("/data", "lair", "sub/lair.m2v"), "/data/laserdisc/lair-sub/lair.idx");
    EXPECT_EQ(indexCachePath("/data", "lair", "my clip"), "/data/laserdisc/lair-my clip.idx");
    EXPECT_EQ(indexCachePath(std::nullopt, "lair", "lair.m2v"), std::nullopt);
    // An absolute path or one with ".." gets no cache path at all, rather than a cleaned-up one.
    for (const char* unsafe : {"../../etc/x.m2v", "sub/../../x.m2v", "/tmp/x.m2v", ".."})
        EXPECT_EQ(indexCachePath("/data", "lair", unsafe), std::nullopt) << unsafe;
}

TEST(FrameFile, ReadDiscSortsSkipsAndRefuses) {
    TempDir t;
    fs::create_directories(t.path / "v" / "sub");
    fs::copy_file(media("lair.m2v"), t.path / "v" / "lair.m2v");
    fs::copy_file(media("lair.ogg"), t.path / "v" / "lair.ogg");
    fs::copy_file(media("ace.m2v"), t.path / "v" / "sub" / "intro.m2v");
    // Four entries out of order, one naming a file that doesn't exist. That one is skipped without
    // an error, which leaves three segments.
    writeText(t.path / "lair.txt", "v\n100 lair.m2v\n0 sub/intro.m2v\n100 sub/intro.m2v\n5 missing.m2v\n");
    const std::string data = (t.path / "data").string();
    const auto segments = readDisc(t.path.string(), "lair", data);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].firstFrame, 0);
    EXPECT_EQ(segments[1].firstFrame, 100);
    EXPECT_EQ(segments[2].firstFrame, 100);
    EXPECT_EQ(segments[0].filmPerDiscFrame, 0.8);  // 23.976 pictures a second
    EXPECT_EQ(segments[1].filmPerDiscFrame, 1.0);
    // lair.ogg lies beside lair.m2v and gives that segment its sound; sub/intro.m2v has no such
    // neighbour.
    EXPECT_TRUE(segments[1].audio);
    EXPECT_FALSE(segments[0].audio);
    EXPECT_EQ(segments[2].video->width(), 640);  // equal first frames keep file order
    // Frame 150 lies past the start of both segments at 100, and the last segment that starts at
    // or before the frame is chosen.
    EXPECT_EQ(segmentOf(segments, 150), 2);       // and the later one wins
    EXPECT_TRUE(fs::exists(t.path / "data" / "laserdisc" / "lair-sub" / "intro.idx"));
    EXPECT_TRUE(fs::exists(t.path / "data" / "laserdisc" / "lair-lair.idx"));

    // Writes the text as lair.txt before each read and returns the error's description, or "no
    // error" if nothing was thrown. Passing no data folder keeps the index cache out of these
    // cases.
    auto message = [&](const std::string& text) {
        writeText(t.path / "lair.txt", text);
        try {
            readDisc(t.path.string(), "lair", std::nullopt);
        } catch (const EmulatorError& e) {
            return e.description();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(" \n\n"), "lair.txt is empty.");
    // 0xC3 opens a two-byte UTF-8 sequence and "(" can't continue it. An unreadable encoding is
    // reported like a missing file, not like an empty one.
    EXPECT_EQ(message("v\n0 \xC3("), "lair.laserdisc has no frame file (lair.txt).");
    fs::remove(t.path / "lair.txt");
    EXPECT_EQ(message(""), "lair.txt is empty.");  // written again: empty
    fs::remove(t.path / "lair.txt");
    // Called directly, because the helper above would write the file again. ADD_FAILURE is needed
    // since a call that doesn't throw would otherwise pass.
    try {
        readDisc(t.path.string(), "lair", std::nullopt);
        ADD_FAILURE() << "a missing frame file is refused";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "lair.laserdisc has no frame file (lair.txt).");
    }
    // A directory line without entries is a valid disc with no segments, unlike a blank file.
    writeText(t.path / "lair.txt", "v\n");
    EXPECT_TRUE(readDisc(t.path.string(), "lair", std::nullopt).empty());
    // A frame file too large to be one is not read.
    writeText(t.path / "lair.txt", "v\n0 lair.m2v\n" + std::string(maxFrameFileBytes, ' '));
    // The text is 13 bytes over the limit and would parse if it were read, so only its size can
    // cause the refusal.
    try {
        readDisc(t.path.string(), "lair", std::nullopt);
        ADD_FAILURE() << "a huge frame file is refused";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "lair.laserdisc has no frame file (lair.txt).");
    }
}

TEST(FrameFile, UnsafeStreamNamesGetNoCache) {
    TempDir t;
    fs::create_directories(t.path / "game" / "v");
    fs::copy_file(media("ace.m2v"), t.path / "x.m2v");
    // From game/v the name climbs two levels to x.m2v in the temporary root, outside the game
    // folder.
    writeText(t.path / "game" / "lair.txt", "v\n0 ../../x.m2v\n");
    const auto segments = readDisc((t.path / "game").string(), "lair", (t.path / "data" / "d").string());
    ASSERT_EQ(segments.size(), 1u);  // the stream itself plays
    EXPECT_FALSE(fs::exists(t.path / "data" / "d" / "laserdisc"));
    EXPECT_FALSE(fs::exists(t.path / "x.idx"));
}

TEST(DiscMapping, PicturesAndSoundPositions) {
    LaserdiscSegment film;
    film.firstFrame = 1000;
    film.filmPerDiscFrame = 0.8;
    // Ten disc frames after the start, times 0.8, is picture 8. One frame after it is 0.8, which
    // truncates to 0.
    EXPECT_EQ(pictureOf(film, 1010), 8);
    EXPECT_EQ(pictureOf(film, 1001), 0);
    EXPECT_EQ(pictureOf(film, 999), 0);  // truncated toward zero; the core checks the segment first
    LaserdiscSegment video;
    video.firstFrame = 0;
    EXPECT_EQ(pictureOf(video, 57), 57);
    std::vector<LaserdiscSegment> list(2);
    list[0].firstFrame = 0;
    list[1].firstFrame = 1000;
    EXPECT_EQ(segmentOf(list, 999), 0);
    EXPECT_EQ(segmentOf(list, 1000), 1);
    EXPECT_EQ(segmentOf(list, -1), -1);
    // Ten frames at 30000/1001 a second are 14714.7 samples at 44100 Hz. A last argument of 0 adds
    // half a frame, so 10.5 frames give 15450.435. The result is rounded, not truncated, or the
    // next line would expect 14714.
    EXPECT_EQ(soundPositionOf(44100, 1010, 1000, 0), 15450);  // 15450.435
    EXPECT_EQ(soundPositionOf(44100, 1010, 1000, 1), 14715);  // 14714.7
    EXPECT_EQ(soundPositionOf(48000, 0, 0, 1), 0);
}

TEST(DiscMapping, FindMatchesTheLastPathComponent) {
    const std::map<std::string, std::vector<uint8_t>> members = {{"roms/DL_F_U1.BIN", {1}}, {"dl_f_u2.bin", {2}}};
    ASSERT_TRUE(find("dl_f_u1.bin", members));
    // The key in the archive has a folder and capitals, so the match ignores both.
    EXPECT_EQ(find("dl_f_u1.bin", members)->at(0), 1);
    EXPECT_EQ(find("dl_f_u2.bin", members)->at(0), 2);
    EXPECT_FALSE(find("dl_f_u3.bin", members));
}

}  // namespace
