// Disc images and the 8271: sizes, layouts, restore, seek and sector timing, results.
#include "systems/bbcmicro/BBCDisc.hpp"
#include "systems/bbcmicro/I8271.hpp"
#include "emukit/StateSerializer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vantile::bbc::BBCDisc;
using vantile::bbc::I8271;

// The sector count is ten bits: its top two go in the low bits of 0x106 and the other eight in
// 0x107, so 800 (0x320) is stored as 3 and 0x20. With the default of -1, or an image too short to
// reach 0x107, the bytes stay zero.
std::vector<uint8_t> ssd(size_t bytes, int catalogueSectors = -1) {
    std::vector<uint8_t> image(bytes, 0);
    if (catalogueSectors >= 0 && bytes >= 0x108) {
        image[0x106] = static_cast<uint8_t>((catalogueSectors >> 8) & 3);
        image[0x107] = static_cast<uint8_t>(catalogueSectors & 0xFF);
    }
    return image;
}

TEST(BBCDisc, SizesFromDataAndCatalogue) {
    struct Case { size_t bytes; int catalogue; bool dsd; bool made; int tracks; };
    // The larger of data and catalogue decides. 102400 bytes fill 40 tracks of 2560, yet 800
    // sectors at ten a track give 80; 204800 bytes stay at 80 although the catalogue claims only
    // 400 sectors. 511 and 512 bytes sit either side of the smallest accepted image.
    for (Case k : {Case{102400, 800, false, true, 80}, Case{204800, 400, false, true, 80},
                   Case{511, -1, false, false, 0}, Case{512, -1, false, true, 40}, Case{5000, -1, true, true, 40},
                   Case{102400, 400, false, true, 40}}) {
        auto disc = BBCDisc::make(ssd(k.bytes, k.catalogue), k.dsd);
        ASSERT_EQ(disc.has_value(), k.made) << k.bytes;
        if (!disc) continue;
        EXPECT_EQ(disc->tracks, k.tracks) << k.bytes;
        for (int s = 0; s < disc->sides; ++s)
            EXPECT_EQ(disc->data[static_cast<size_t>(s)].size(), static_cast<size_t>(k.tracks * 2560));
    }
}

TEST(BBCDisc, DoubleSidedInterleaveAndImageRoundTrip) {
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    auto disc = BBCDisc::make(image, true);
    ASSERT_TRUE(disc);
    // Tracks alternate between the sides in the file, so byte 2560 starts side 1. The last byte,
    // 4999, falls at 4999 - 2560 = 2439 there, and padding begins right after it.
    EXPECT_EQ(disc->data[0][2559], image[2559]);
    EXPECT_EQ(disc->data[1][0], image[2560]);
    EXPECT_EQ(disc->data[1][2439], image[4999]);
    EXPECT_EQ(disc->data[1][2440], 0);
    auto again = BBCDisc::make(disc->image(), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, disc->data);
}

// Every byte of a double-sided image lands on its track's side, short tracks padded
// with zeros; side 1's own catalogue counts toward the disc's size, a missing one (in
// the padding) as nothing.
TEST(BBCDisc, DoubleSidedBytesAndTheSecondSidesCatalogue) {
    struct Case { size_t bytes; int sideOneSectors; int tracks; };
    // 401 sectors is one more than 40 tracks hold, so it must give 80. The image of 2560 + 0x100
    // bytes stops just short of side 1's count at 0x106.
    for (Case k : {Case{3 * 2560 + 100, 800, 80}, Case{3 * 2560 + 100, 400, 40}, Case{2560 + 0x100, -1, 40},
                   Case{7 * 2560, 401, 80}}) {
        std::vector<uint8_t> image(k.bytes);
        // The pattern goes in before the catalogue bytes, which it would otherwise overwrite.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
        image[0x106] = image[0x107] = 0;  // side 0 says nothing
        if (k.sideOneSectors >= 0) {
            image[2560 + 0x106] = static_cast<uint8_t>(k.sideOneSectors >> 8);
            image[2560 + 0x107] = static_cast<uint8_t>(k.sideOneSectors & 0xFF);
        }
        auto disc = BBCDisc::make(image, true);
        ASSERT_TRUE(disc) << k.bytes;
        EXPECT_EQ(disc->tracks, k.tracks) << k.bytes;
        for (size_t side = 0; side < 2; ++side) {
            const auto& got = disc->data[side];
            ASSERT_EQ(got.size(), static_cast<size_t>(k.tracks * 2560));
            for (size_t at = 0; at < got.size(); ++at) {
                // Maps a side's offset back to the file. Side 1 at 2560 is its track 1, so (1 * 2
                // + 1) * 2560 = 7680; an image of 7780 bytes supplies 100 bytes of that track and
                // the rest must read as zero.
                const size_t from = (at / 2560 * 2 + side) * 2560 + at % 2560;
                ASSERT_EQ(got[at], from < image.size() ? image[from] : 0) << k.bytes << " side " << side << " at " << at;
            }
        }
    }
}

TEST(BBCDisc, RestoreKeepsTheShape) {
    auto disc = BBCDisc::make(ssd(204800), false);
    ASSERT_EQ(disc->tracks, 80);
    EXPECT_FALSE(disc->restore(ssd(102400)));  // a 40-track save into an 80-track disc
    // A refused restore must not mark the disc as written; only the accepted one below does.
    EXPECT_FALSE(disc->written);
    auto save = ssd(204800);
    save[1000] = 0x77;
    EXPECT_TRUE(disc->restore(save));
    EXPECT_TRUE(disc->written);
    EXPECT_EQ(disc->data[0][1000], 0x77);
}

// States loaded one after another each bring back their own sides, whatever the disc
// held before; a side of another size fails the reader.
TEST(BBCDisc, LoadedStatesBringBackTheirSides) {
    BBCDisc disc = *BBCDisc::make(ssd(204800), true);
    // Works on the shared disc, so taking the second save leaves its marks behind. They are zeroed
    // before the loop so that the first load has to bring its own back.
    const auto saveOf = [&](uint8_t mark) {
        disc.data[0][300] = mark;
        disc.data[1][700] = static_cast<uint8_t>(mark + 1);
        vantile::StateWriter w;
        disc.save(w);
        return w.data;
    };
    const auto a = saveOf(0x11), b = saveOf(0x22);
    disc.data[0][300] = disc.data[1][700] = 0;
    for (const auto* state : {&a, &b, &a, &b, &a}) {
        vantile::StateReader r(*state);
        disc.load(r);
        ASSERT_TRUE(r.ok());
        const uint8_t mark = state == &a ? 0x11 : 0x22;
        EXPECT_EQ(disc.data[0][300], mark);
        EXPECT_EQ(disc.data[1][700], mark + 1);
        EXPECT_EQ(disc.data[0].size(), 102400u);
        EXPECT_EQ(disc.data[1].size(), 102400u);
    }
    BBCDisc other = *BBCDisc::make(ssd(409600), true);  // 80 tracks a side
    ASSERT_NE(other.data[0].size(), disc.data[0].size());
    vantile::StateWriter w;
    other.save(w);
    vantile::StateReader r(w.data);
    disc.load(r);
    EXPECT_TRUE(r.failed());
}

// The controller holds a pointer to this object's disc and its callback captures `this`, so a
// copied or moved Controller would still refer to the original. Use it in place.
struct Controller {
    BBCDisc disc = *BBCDisc::make(ssd(102400), false);
    I8271 fdc;
    int rises = 0;
    Controller() {
        fdc.drives[0] = &disc;
        // Adds one when the line goes up and nothing when it drops, so only rises are counted.
        fdc.interruptChanged = [this](bool up) { rises += up; };
    }
    void command(uint8_t code, std::initializer_list<uint8_t> params) {
        fdc.write(0, code);
        for (uint8_t p : params) fdc.write(1, p);
    }
    // Cycles until the command completes (irq), at most `limit`.
    int64_t runToEnd(int64_t limit = 3000000, bool readBytes = false, std::vector<uint8_t>* out = nullptr) {
        // A waiting byte is taken before irq is tested, which lets a transfer that interrupts for
        // each byte run on to its real end. A timeout gives -1, which no expected cycle count
        // matches.
        for (int64_t n = 1; n <= limit; ++n) {
            fdc.cycle();
            if (readBytes && fdc.drq) {
                uint8_t b = fdc.read(4);
                if (out) out->push_back(b);
            }
            if (fdc.irq) return n;
        }
        return -1;
    }
};

TEST(I8271, SeekTimes) {
    struct Case { int from; int to; int64_t cycles; };
    // Ten steps from 5 to 15 cost 12 units each plus 10, in units of 4000 cycles; three steps back
    // to 0 cost 36 plus 10. Staying on track 0 is still expected to take 88000 cycles, not zero.
    for (Case k : {Case{0, 0, 88000}, Case{5, 15, (10 + 120) * 4000}, Case{3, 0, (10 + 36) * 4000}}) {
        Controller c;
        // Places the head directly, so no earlier seek adds to the measured time.
        c.fdc.pcn[0] = k.from;
        c.command(0x29, {static_cast<uint8_t>(k.to)});
        EXPECT_EQ(c.runToEnd(), k.cycles) << k.from << "->" << k.to;
        EXPECT_EQ(c.fdc.read(1), 0);
        EXPECT_EQ(c.fdc.pcn[0], k.to);
    }
}

TEST(I8271, SectorArrivalAndData) {
    Controller c;
    for (int b = 0; b < 256; ++b) c.disc.data[0][3 * 256 + b] = static_cast<uint8_t>(b ^ 0x5A);
    c.fdc.write(0, 0x3A);  // non-DMA mode
    c.fdc.write(1, 0x17);
    c.fdc.write(1, 0x01);
    c.command(0x13, {0, 3, 0x21});
    // Same track: settle-free positioning of one cycle, then the rotational delay.
    int64_t n = 0;
    while (!c.fdc.drq && n < 1000000) c.fdc.cycle(), ++n;
    // 3 * 312 + 35 is 971 byte times of 128 cycles, 124288 in all, plus the one positioning cycle.
    EXPECT_EQ(n, 1 + 128 * (3 * 312 + 35) - 0);
    std::vector<uint8_t> bytes;
    // The first byte is already waiting and must be read here, because runToEnd steps the
    // controller before it looks at drq.
    bytes.push_back(c.fdc.read(4));
    c.runToEnd(3000000, true, &bytes);
    ASSERT_EQ(bytes.size(), 256u);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(bytes[static_cast<size_t>(b)], b ^ 0x5A);
    EXPECT_GE(c.rises, 256);  // each byte raised the interrupt
    EXPECT_EQ(c.fdc.read(1), 0);
    EXPECT_EQ(c.fdc.read(0), 0);
    EXPECT_FALSE(c.fdc.interrupt);
}

TEST(I8271, ResultCodes) {
    struct Case { uint8_t code; std::vector<uint8_t> params; bool sideOne; bool emptyDrive; bool readBytes; uint8_t result; int64_t atLeast; };
    // Sector 10 is one past the last of a track's ten (0 to 9), and track 90 is beyond the disc;
    // both must search for at least 800000 cycles before failing. The third case leaves its bytes
    // unread, and the 0x10 cases ask for a side or a disc that isn't there.
    for (const Case& k : {Case{0x13, {0, 10, 0x21}, false, false, true, 0x18, 800000},
                          Case{0x13, {90, 0, 0x21}, false, false, true, 0x18, 800000},
                          Case{0x13, {0, 0, 0x21}, false, false, false, 0x0A, 0},
                          Case{0x13, {0, 0, 0x21}, true, false, true, 0x10, 0},
                          Case{0x0B, {0, 0, 0x21}, false, true, true, 0x10, 0},
                          Case{0x00, {0, 0, 0, 0, 0}, false, false, true, 0x04, 0}}) {
        Controller c;
        c.command(0x3A, {0x17, 0x01});
        if (k.sideOne) c.command(0x3A, {0x23, 0x20});
        if (k.emptyDrive) c.fdc.drives[0] = nullptr;
        // The parameters are in a vector, which an initializer_list can't be built from, so the
        // code goes out alone and they follow one by one.
        c.command(k.code, {});
        for (uint8_t p : k.params) c.fdc.write(1, p);
        // A command that never completes returns -1 and so fails even where atLeast is 0.
        int64_t n = c.runToEnd(10000000, k.readBytes);
        EXPECT_GE(n, k.atLeast) << int(k.code);
        EXPECT_EQ(c.fdc.read(1), k.result) << int(k.code) << " track " << int(k.params[0]);
    }
}

TEST(I8271, DriveStatusAndFormat) {
    Controller c;
    c.command(0x2C, {});
    EXPECT_EQ(c.fdc.read(1), 0x16);  // index pulse at time 0
    for (int i = 0; i < 600; ++i) c.fdc.cycle();
    c.command(0x2C, {});
    EXPECT_EQ(c.fdc.read(1), 0x06);
    c.command(0x3A, {0x17, 0x01});
    c.command(0x23, {2, 0x15, 0x2A, 0, 0});
    int ids = 0;
    // Each drq is answered with the next ID byte. Ten sectors of four ID bytes make the 40
    // expected below.
    for (int64_t n = 0; n < 3000000 && !c.fdc.irq; ++n) {
        c.fdc.cycle();
        if (c.fdc.drq) c.fdc.write(4, static_cast<uint8_t>(ids++));
    }
    EXPECT_EQ(ids, 40);  // a stale result of the status command must not show
    EXPECT_EQ(c.fdc.read(1), 0);
    // Checks the last byte of each sector on track 2, then the first byte of track 3, to show that
    // the fill covers the whole track and stops there.
    for (int s = 0; s < 10; ++s) EXPECT_EQ(c.disc.data[0][2 * 2560 + s * 256 + 255], 0xE5) << s;
    EXPECT_EQ(c.disc.data[0][3 * 2560], 0);
    EXPECT_TRUE(c.disc.written);
}

TEST(I8271, LoadRefusesOutOfRangePositions) {
    Controller c;
    vantile::StateWriter w(4096);
    c.fdc.save(w);
    // The unaltered state is loaded first, so the later refusal can only come from the one changed
    // byte.
    vantile::StateReader ok(w.data);
    I8271 other;
    other.load(ok);
    EXPECT_TRUE(ok.ok());
    auto bad = w.data;
    // The offset follows the order in which save writes its fields, so a change to the layout
    // ahead of commandPos has to be matched here.
    bad[8 + 4 + 8] = 20;  // commandPos past the 8 command bytes
    vantile::StateReader refused(bad);
    other.load(refused);
    EXPECT_TRUE(refused.failed());
}

}  // namespace
