// Laserdisc video: opening checks, the index file's trust rule and cache, scanning,
// decoding of open and closed GOPs, the four-GOP cache, and the colour conversion.
#include "systems/laserdisc/tests/LaserdiscTestSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::laserdisc;
using namespace vantile::laserdisc::testing;

namespace {

std::unique_ptr<LaserdiscVideo> openBytes(std::vector<uint8_t> bytes, const std::string& dat = "/nonexistent.dat") {
    struct Owned final : ByteSource {
        std::vector<uint8_t> b;
        int64_t size() const override { return static_cast<int64_t>(b.size()); }
        size_t readAt(int64_t offset, uint8_t* into, size_t count) const override {
            return MemorySource(b).readAt(offset, into, count);
        }
    };
    auto source = std::make_unique<Owned>();
    source->b = std::move(bytes);
    return LaserdiscVideo::open(std::move(source), dat, std::nullopt);
}

// A sequence header of the given size, a GOP header and picture start codes, padded.
std::vector<uint8_t> tinyStream(int width, int height, size_t size, bool gopFirst = true) {
    std::vector<uint8_t> s = {0, 0, 1, 0xB3, static_cast<uint8_t>(width >> 4),
                              static_cast<uint8_t>((width & 15) << 4 | height >> 8), static_cast<uint8_t>(height), 0x14};
    s.resize(12, 0);
    const std::vector<uint8_t> gop = {0, 0, 1, 0xB8, 0, 0, 0, 0x40}, picture = {0, 0, 1, 0, 0, 0x08, 0, 0};
    if (gopFirst) s.insert(s.end(), gop.begin(), gop.end());
    s.insert(s.end(), picture.begin(), picture.end());
    if (!gopFirst) s.insert(s.end(), gop.begin(), gop.end());
    s.insert(s.end(), picture.begin(), picture.end());
    s.resize(size, 0xAA);
    return s;
}

TEST(LaserdiscVideo, OpeningChecksSizeAndHeader) {
    EXPECT_FALSE(openBytes(tinyStream(720, 480, 64)));
    auto ok = openBytes(tinyStream(720, 480, 65));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width(), 720);
    EXPECT_EQ(ok->height(), 480);
    EXPECT_EQ(ok->frameRateCode(), 4);
    EXPECT_EQ(ok->frameCount(), 2);
    EXPECT_TRUE(openBytes(tinyStream(1920, 1088, 100)));
    EXPECT_FALSE(openBytes(tinyStream(1921, 480, 100)));
    EXPECT_FALSE(openBytes(tinyStream(720, 1089, 100)));
    EXPECT_FALSE(openBytes(tinyStream(720, 480, 100, false)));  // a picture before the first GOP
    auto notVideo = tinyStream(720, 480, 100);
    notVideo[3] = 0xB5;
    EXPECT_FALSE(openBytes(notVideo));
}

TEST(LaserdiscVideo, IndexTrustRule) {
    const std::vector<uint8_t> stream = fileBytes(media("lair.m2v"));
    const MemorySource source(stream);
    const auto scanned = LaserdiscVideo::scan(source);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->frameCount, 150);
    ASSERT_EQ(scanned->gopFirstFrame.size(), 11u);
    EXPECT_EQ(scanned->gopFirstFrame[1], 13);
    const std::vector<uint8_t> good = LaserdiscVideo::indexBytes(*scanned, static_cast<int64_t>(stream.size()));
    ASSERT_TRUE(LaserdiscVideo::readIndex(good, source));
    EXPECT_EQ(LaserdiscVideo::readIndex(good, source)->gopOffset, scanned->gopOffset);

    auto entry = [](std::vector<uint8_t> f, size_t i, int64_t v) {
        for (int b = 0; b < 8; ++b) f[16 + 8 * i + b] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b));
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool trusted;
    };
    std::vector<uint8_t> otherTag = good, sizeOff = good, odd = good;
    otherTag[0] = 0x77;
    sizeOff[8] ^= 1;
    odd.push_back(0);
    const int64_t second = scanned->gopOffset[1];
    const Case cases[] = {
        {"as written", good, true},
        {"tag not examined", otherTag, true},
        {"stream size off by one", sizeOff, false},
        {"16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16), false},
        {"length not a multiple of 8", odd, false},
        {"offsets going down", entry(good, 13, scanned->gopOffset[0]), false},
        {"offset at the stream's end", entry(good, 13, static_cast<int64_t>(stream.size())), false},
        {"first picture begins no GOP", entry(good, 0, -1), false},
        {"offset not at a picture start code", entry(good, 13, second + 1), false},
        {"offset at the GOP header", entry(good, 13, second - 8), false},
    };
    for (const Case& c : cases) EXPECT_EQ(LaserdiscVideo::readIndex(c.file, source).has_value(), c.trusted) << c.name;
}

TEST(LaserdiscVideo, CacheIsWrittenAndUsedAndABadIndexScans) {
    TempDir t;
    fs::copy_file(media("ace.m2v"), t.path / "ace.m2v");
    const std::string cache = (t.path / "data" / "laserdisc" / "ace-ace.idx").string();
    auto first = LaserdiscVideo::open((t.path / "ace.m2v").string(), (t.path / "ace.dat").string(), cache);
    ASSERT_TRUE(first);
    ASSERT_TRUE(fs::exists(cache));
    const auto written = fileBytes(cache);
    EXPECT_EQ(written.size(), 16u + 8u * 60u);
    // A trusted index beside the stream wins; a broken one falls back to the cache.
    auto dat = written;
    dat.resize(16 + 8 * 30);  // knows half the pictures
    writeFile(t.path / "ace.dat", dat);
    EXPECT_EQ(LaserdiscVideo::open((t.path / "ace.m2v").string(), (t.path / "ace.dat").string(), cache)->frameCount(), 30);
    dat[8] ^= 1;
    writeFile(t.path / "ace.dat", dat);
    EXPECT_EQ(LaserdiscVideo::open((t.path / "ace.m2v").string(), (t.path / "ace.dat").string(), cache)->frameCount(), 60);
    // A cache of another stream is not trusted: the stream is scanned and the cache rewritten.
    writeFile(cache, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(LaserdiscVideo::open((t.path / "ace.m2v").string(), (t.path / "ace.dat").string(), cache)->frameCount(), 60);
    EXPECT_EQ(fileBytes(cache), written);
    for (const auto& e : fs::directory_iterator(fs::path(cache).parent_path()))
        EXPECT_EQ(e.path().filename(), "ace-ace.idx");  // no temporary file left
}

// Every picture, asked for in order as the core does, shows its own number.
void expectEveryPicture(const std::string& name, int width, int height, int64_t count) {
    auto video = LaserdiscVideo::open(media(name).string(), "/nonexistent.dat", std::nullopt);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->frameCount(), count);
    for (int64_t n = 0; n < count; ++n) {
        Picture p = video->frame(n);
        if (!p) {
            video->waitIdle();
            p = video->frame(n);
        }
        ASSERT_TRUE(p) << n;
        ASSERT_EQ(p->size(), static_cast<size_t>(width) * height);
        EXPECT_EQ(pictureCode(p->data(), width), n) << name << " picture " << n;
    }
}

TEST(LaserdiscVideo, OpenGOPsDecodeEveryPicture) { expectEveryPicture("lair.m2v", 720, 480, 150); }
TEST(LaserdiscVideo, ClosedGOPsDecodeEveryPicture) { expectEveryPicture("ace.m2v", 640, 480, 60); }

TEST(LaserdiscVideo, UncachedGOPQueuesItsSuccessorFirstAndFiveEvictTheFirst) {
    auto video = LaserdiscVideo::open(media("ace.m2v").string(), "/nonexistent.dat", std::nullopt);
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->frame(5));  // GOP 0: queues GOP 1, then GOP 0
    video->waitIdle();
    EXPECT_EQ(video->cachedGOPs(), (std::vector<int64_t>{1, 0}));
    EXPECT_TRUE(video->frame(5));
    EXPECT_FALSE(video->frame(25));  // GOP 2
    video->waitIdle();
    EXPECT_EQ(video->cachedGOPs(), (std::vector<int64_t>{1, 0, 3, 2}));
    EXPECT_TRUE(video->frame(5));  // reading does not refresh a GOP's place
    video->waitIdle();
    EXPECT_FALSE(video->frame(45));  // GOP 4 after GOP 5: the first two inserted go
    video->waitIdle();
    EXPECT_EQ(video->cachedGOPs(), (std::vector<int64_t>{3, 2, 5, 4}));
    EXPECT_FALSE(video->frame(-1));
    EXPECT_FALSE(video->frame(60));
}

TEST(LaserdiscVideo, PicturesOutliveTheCache) {
    auto video = LaserdiscVideo::open(media("ace.m2v").string(), "/nonexistent.dat", std::nullopt);
    video->frame(0);
    video->waitIdle();
    Picture held = video->frame(0);
    ASSERT_TRUE(held);
    for (int64_t n : {20, 40, 59}) {
        video->frame(n);
        video->waitIdle();
    }
    EXPECT_EQ(video->cachedGOPs().front(), 3);
    EXPECT_EQ(pictureCode(held->data(), 640), 0);  // still whole after its GOP left the cache
}

TEST(LaserdiscVideo, EmptySlotsRepeatTheirPredecessorAndAFirstOneIsBlack) {
    auto a = std::make_shared<const std::vector<uint32_t>>(4, 0xFF112233u);
    const auto filled = LaserdiscVideo::fillSlots({nullptr, a, nullptr, nullptr}, 2, 2);
    ASSERT_EQ(filled.size(), 4u);
    EXPECT_EQ(*filled[0], std::vector<uint32_t>(4, 0xFF000000u));
    EXPECT_EQ(filled[2], a);
    EXPECT_EQ(filled[3], a);
}

TEST(LaserdiscVideo, StudioRangeBT601Colours) {
    struct Case {
        int y, cb, cr;
        uint32_t argb;
    };
    for (Case c : {Case{16, 128, 128, 0xFF000000}, Case{235, 128, 128, 0xFFFFFFFF}, Case{126, 128, 128, 0xFF808080},
                   Case{81, 90, 240, 0xFFFE0000}, Case{145, 54, 34, 0xFF00FF01}, Case{41, 240, 110, 0xFF0000FF},
                   Case{0, 0, 0, 0xFF008800}, Case{255, 255, 255, 0xFFFF7DFF}})
        EXPECT_EQ(LaserdiscVideo::rgb(c.y, c.cb, c.cr), c.argb) << c.y << " " << c.cb << " " << c.cr;
}

}  // namespace

namespace {

// The stream is read with positioned reads, not mapped: a file cut short while it is
// open only gives short reads (a mapping would kill the process on touching the lost pages).
TEST(LaserdiscVideo, AStreamCutShortWhileOpenIsNoCrash) {
    TempDir t;
    const fs::path stream = t.path / "ace.m2v";
    fs::copy_file(media("ace.m2v"), stream);
    auto video = LaserdiscVideo::open(stream.string(), (t.path / "ace.dat").string(), std::nullopt);
    ASSERT_TRUE(video);
    fs::resize_file(stream, fs::file_size(stream) / 3);
    for (int64_t n : {0, 30, 55, 59}) {
        video->frame(n);
        video->waitIdle();
    }
    Picture early = video->frame(0);
    ASSERT_TRUE(early);
    EXPECT_EQ(pictureCode(early->data(), 640), 0);  // what is still there decodes
    EXPECT_FALSE(video->frame(55) && pictureCode(video->frame(55)->data(), 640) == 55);
}

}  // namespace

namespace {

// GOP 1's I picture with its slices hidden (their start codes made user data): the
// decoder gives nothing for it, so its slot, the first of the GOP, shows opaque black.
TEST(LaserdiscVideo, ADroppedFirstPictureIsBlack) {
    auto bytes = fileBytes(media("ace.m2v"));
    const auto index = LaserdiscVideo::scan(MemorySource(bytes));
    ASSERT_TRUE(index);
    const size_t at = static_cast<size_t>(index->gopOffset[1]);
    ASSERT_EQ((bytes[at + 5] >> 3) & 7, 1);  // an I picture, shown first (closed GOP)
    for (size_t i = at + 4; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        if (bytes[i + 3] == 0x00) break;                                  // the next picture
        if (bytes[i + 3] >= 0x01 && bytes[i + 3] <= 0xAF) bytes[i + 3] = 0xB2;  // a slice
    }
    auto video = openBytes(bytes);
    ASSERT_TRUE(video);
    video->frame(10);
    video->waitIdle();
    const Picture first = video->frame(10);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<uint32_t>(640 * 480, 0xFF000000u));
    // GOP 0 is untouched.
    video->frame(3);
    video->waitIdle();
    EXPECT_EQ(pictureCode(video->frame(3)->data(), 640), 3);
}

}  // namespace
