// Hand-made streams whose pictures are known exactly: DC-only blocks, the smallest
// non-intra coefficient, escape limits, vectors at the picture's edge, header and
// start-code rules, and an address escape split across calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "systems/cdi/mpeg/mpeg_video_decoder.hpp"
#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

using namespace vantile::cdi;
using namespace vantile::cdi::mpeg_test;

namespace {

// An intra macroblock of DC-only blocks with the given luminance DC differential bits.
void intraMacroblock(BitWriter& w, const char* increment = "1", const char* lumaDC = "100") {
    w.put(increment);
    w.put("1");  // intra
    // Each luminance block is its DC code followed by "10", the end of block. The default "100" is
    // DC size 0, so the predictor stays as it is.
    for (int i = 0; i < 4; ++i) w.put(lumaDC), w.put("10");
    // The chrominance table has other codes: "00" is size 0 there, so both chrominance blocks stay
    // at their predictor.
    for (int i = 0; i < 2; ++i) w.put("00"), w.put("10");
}

// The picture's bytes start with the luminance plane, row after row without padding, so w and h
// must be the picture's own size and p.data must hold at least w * h bytes.
std::vector<uint8_t> luma(const Picture& p, int w, int h) {
    return {p.data.begin(), p.data.begin() + w * h};
}

TEST(MPEGVideoExact, DCOnlyIntraBlocks) {
    // The luminance blocks share one predictor, so a differential accumulates block by block.
    struct Case {
        // The code is the DC size followed by that many bits: "01" is size 2, then "11" gives +3
        // and "00" gives -3.
        const char* dc;
        int perBlock;
    } cases[] = {{"100", 0}, {"0111", 3}, {"0100", -3}};  // size 0; size 2 with +3; size 2 with -3
    for (const auto& c : cases) {
        BitWriter w;
        w.sequenceHeader(16, 16);
        w.pictureHeader(1);
        w.slice(0, 4);
        intraMacroblock(w, "1", c.dc);
        w.startCode(0xB7);
        Caller caller;
        caller.feed(w.bytes);
        ASSERT_EQ(caller.errors, 0);
        ASSERT_EQ(caller.pictures.size(), 1u);
        const auto& p = caller.pictures[0];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Blocks count left to right, then down: x = 3, y = 9 is block 2. With +3 per
                // block it has gathered three differentials, so 128 + 3 * 3 = 137 is expected
                // there.
                const int block = (y / 8) * 2 + x / 8;
                ASSERT_EQ(p.data[size_t(y * 16 + x)], 128 + c.perBlock * (block + 1)) << c.dc;
            }
        // The two 8x8 chrominance planes follow the 256 luminance bytes. Their differentials are
        // zero, whatever the luminance code.
        for (int i = 256; i < 384; ++i) ASSERT_EQ(p.data[size_t(i)], 128);
        EXPECT_TRUE(cmpeg_video_picture_ends_sequence(caller.handle));
        EXPECT_EQ(caller.sequenceEnds, 0);  // the end code went with the picture
    }
}

// At quantiser scale 8 with the default matrix, level +1 dequantises to (2 * 1 + 1) * 8 = 24.
// MPEG-1 makes even values odd by moving them towards zero, giving 23, and a DC term of 23 adds 23
// / 8 = 2.875 to each sample, rounded to 3.
TEST(MPEGVideoExact, SmallestNonIntraCoefficientAddsThree) {
    BitWriter w;
    w.sequenceHeader(16, 16);
    w.pictureHeader(2);
    w.slice(0, 8);
    w.put("1");     // increment 1
    w.put("01");    // coded, no motion
    w.put("1010");  // pattern: block 0
    // These two bits mean +1 only because they open the block. Later in a block "10" is the end of
    // block, as on the next line, and run 0 with level +1 would be "110".
    w.put("10");    // run 0, level +1 (first-coefficient code)
    w.put("10");    // end of block
    w.startCode(0xB7);
    Caller caller;
    // No picture came before this P picture, so the pattern supplies the reference samples. A flat
    // 100 makes the added 3 show directly.
    caller.missingPattern = [](size_t) { return uint8_t(100); };
    caller.feed(w.bytes);
    ASSERT_EQ(caller.errors, 0);
    ASSERT_EQ(caller.pictures.size(), 1u);
    const auto y = luma(caller.pictures[0], 16, 16);
    // Only block 0, the top left 8x8 samples, is in the coded pattern; the other three must be the
    // plain prediction.
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(y[size_t(r * 16 + x)], r < 8 && x < 8 ? 103 : 100);
}

TEST(MPEGVideoExact, EscapeLevelLimits) {
    struct Case {
        // One byte is a signed level from -127 to 127. A leading 0x00 means the next byte is the
        // level, 128 to 255; a leading 0x80 means the next byte minus 256, so 0x80 0x80 is -128
        // and 0x80 0x01 is -255. Long forms of levels that fit one byte, such as 0x00 0x7F for
        // 127, are refused, and so is 0x80 0x00, which would be -256.
        std::vector<uint32_t> levelBytes;
        bool valid;
    } cases[] = {
        {{0x80, 0x80}, true}, {{0x80, 0x01}, true}, {{0x00, 0x80}, true}, {{0x00, 0xFF}, true}, {{0x05}, true},
        {{0x81}, true},       {{0x80, 0x00}, false}, {{0x80, 0x81}, false}, {{0x80, 0xFF}, false},
        {{0x00, 0x00}, false}, {{0x00, 0x7F}, false},
    };
    for (const auto& c : cases) {
        BitWriter w;
        w.sequenceHeader(16, 16);
        w.pictureHeader(1);
        w.slice(0, 4);
        w.put("1"), w.put("1");
        w.put("100");     // block 0: DC size 0
        w.put("000001");  // escape
        w.put(0, 6);      // run 0
        for (uint32_t b : c.levelBytes) w.put(b, 8);
        w.put("10");
        // The remaining blocks are plain DC-only ones, so the escape in block 0 is the one thing
        // that differs between cases.
        for (int i = 0; i < 3; ++i) w.put("100"), w.put("10");
        for (int i = 0; i < 2; ++i) w.put("00"), w.put("10");
        w.startCode(0xB7);
        Caller caller;
        caller.feed(w.bytes);
        // A bad level must count as a single error: the rest of the broken slice is passed over up
        // to the end code and adds none of its own.
        EXPECT_EQ(caller.errors, c.valid ? 0 : 1) << std::hex << c.levelBytes[0];
        EXPECT_EQ(caller.pictures.size(), c.valid ? 1u : 0u);
    }
}

// A P picture of one macroblock row whose macroblock at `column` moves by `vx` half samples.
std::vector<uint8_t> movedMacroblock(int width, int column, const char* horizontalCode) {
    // horizontalCode is the raw motion code: "0011" is -2, "010" is +1. The picture is one
    // macroblock high, so the vertical vector has to stay 0 to remain inside.
    BitWriter w;
    w.sequenceHeader(width, 16);
    w.pictureHeader(2);
    w.slice(0, 4);
    // Every column other than 0 gets the code for increment 2, so the helper places macroblocks
    // correctly for columns 0 and 1 only.
    w.put(column == 0 ? "1" : "011");  // increment 1 or 2 (the slice starts there)
    w.put("001");                      // motion, no coefficients
    w.put(horizontalCode);
    w.put("1");  // vertical 0
    w.startCode(0xB7);
    return w.bytes;
}

TEST(MPEGVideoExact, VectorOneSampleOutsideIsAStreamError) {
    Caller outside;
    outside.feed(movedMacroblock(16, 0, "0011"));  // -2 half samples at the left edge
    EXPECT_EQ(outside.errors, 1);
    EXPECT_TRUE(outside.pictures.empty());

    Caller halfRight;
    // Half-sample interpolation averages neighbouring columns, so 16 output columns need 17
    // reference columns, and the picture has 16.
    halfRight.feed(movedMacroblock(16, 0, "010"));  // +1 half sample needs one column beyond
    EXPECT_EQ(halfRight.errors, 1);

    Caller inside;
    // The 32 * 16 = 512 luminance bytes form a horizontal ramp with steps of 7, up to 31 * 7 =
    // 217, so a shift by one sample changes every value without wrapping.
    inside.missingPattern = [](size_t i) { return uint8_t(i < 512 ? (i % 32) * 7 : 128); };
    inside.feed(movedMacroblock(32, 1, "0011"));
    ASSERT_EQ(inside.errors, 0);
    ASSERT_EQ(inside.pictures.size(), 1u);
    const auto y = luma(inside.pictures[0], 32, 16);
    // Only columns 16 to 31 are compared, because macroblock 0 is not coded. At x = 16 the sample
    // comes from column 15, so 105 is expected where an unmoved copy would give 112.
    for (int r = 0; r < 16; ++r)
        for (int x = 16; x < 32; ++x) EXPECT_EQ(y[size_t(r * 32 + x)], ((x - 1) % 32) * 7);
}

TEST(MPEGVideoExact, HeaderRefusalsKeepThePreviousSequence) {
    struct Case {
        // Two sizes are too large, one width is zero, and the rate codes 0, 9 and 15 lie outside
        // the defined 1 to 8.
        int w, h, rate;
    } bad[] = {{800, 16, 3}, {16, 600, 3}, {0, 16, 3}, {16, 16, 0}, {16, 16, 9}, {16, 16, 15}};
    for (const auto& c : bad) {
        Caller caller;
        BitWriter good;
        good.sequenceHeader(32, 32);
        caller.feed(good.bytes);
        BitWriter w;
        w.sequenceHeader(c.w, c.h, c.rate);
        w.startCode(0xB2);
        caller.feed(w.bytes);
        EXPECT_EQ(caller.errors, 1);
        w = BitWriter();
        // This picture has no sequence header of its own, so it relies on the 32x32 one accepted
        // before the refused header.
        w.pictureHeader(1);
        w.slice(0, 4);
        caller.feed(w.bytes);
        // The area size shows which sequence is in force: 32x32 is four macroblocks of 256 + 64 +
        // 64 = 384 bytes. A header that was partly taken over before its refusal would change it.
        EXPECT_EQ(cmpeg_video_area_bytes(caller.handle), 384u * 4) << c.w << "x" << c.h;
    }
    // A zero marker bit.
    BitWriter m;
    m.startCode(0xB3);
    // The fields are written by hand to get the marker wrong: width, height, aspect, rate and an
    // 18-bit bit rate, then the marker as 0. The last 13 bits are the buffer size and three flags,
    // all zero.
    m.put(16, 12), m.put(16, 12), m.put(1, 4), m.put(3, 4), m.put(1, 18), m.put(0, 1), m.put(0, 13);
    m.startCode(0xB2);
    Caller marker;
    marker.feed(m.bytes);
    EXPECT_EQ(marker.errors, 1);
    // With no earlier sequence to fall back on, the size remains zero.
    EXPECT_EQ(cmpeg_video_area_bytes(marker.handle), 0u);
    // A picture header before any sequence header.
    BitWriter p;
    p.pictureHeader(1);
    Caller early;
    early.feed(p.bytes);
    EXPECT_EQ(early.errors, 1);
}

TEST(MPEGVideoExact, StuffingBeforeAStartCodeIsAnErrorUnlessResynchronising) {
    // A group header of 27 bits leaves five bits before the byte boundary.
    struct Case {
        int hours;
        bool stuffing;
        // Hours of 24 are out of range, so the bad group is the one error in the last case. The
        // set bits behind it are passed over while searching for the next start code and must not
        // count again.
        int errors;
    } cases[] = {{0, false, 0}, {0, true, 1}, {24, true, 1}};  // the last: resynchronising after a bad group
    for (const auto& c : cases) {
        BitWriter w;
        w.sequenceHeader(16, 16);
        w.startCode(0xB8);
        w.put(0, 1), w.put(uint32_t(c.hours), 5), w.put(0, 6), w.put(1, 1), w.put(0, 12), w.put(0, 2);
        // Only zero bits may fill up to a start code, so five ones are enough to break the rule.
        if (c.stuffing) w.put(0x1F, 5);
        w.startCode(0xB7);
        Caller caller;
        caller.feed(w.bytes);
        EXPECT_EQ(caller.errors, c.errors) << c.hours << c.stuffing;
        // The end code is found in all three cases: an error must not swallow the start code that
        // follows it.
        EXPECT_EQ(caller.sequenceEnds, 1);
    }
}

TEST(MPEGVideoExact, PictureAtTheEndOfTheDataIsCompletedOnRequest) {
    BitWriter w;
    w.sequenceHeader(32, 16);
    w.pictureHeader(1);
    w.slice(0, 4);
    intraMacroblock(w);
    const size_t firstMacroblockEnd = w.bytes.size();
    intraMacroblock(w);
    w.align();
    Caller caller;
    // Stopping one byte early cuts inside the first of the two macroblocks.
    caller.feed(w.bytes.data(), firstMacroblockEnd - 1);
    // Completing must refuse a picture that lacks macroblocks, yet leave its state and the
    // buffered bits alone, since the next feed continues in the middle of the macroblock.
    caller.finish();
    EXPECT_TRUE(caller.pictures.empty());
    caller.feed(w.bytes.data() + firstMacroblockEnd - 1, w.bytes.size() - (firstMacroblockEnd - 1));
    caller.finish();
    ASSERT_EQ(caller.pictures.size(), 1u);
    EXPECT_EQ(caller.pictures[0].data[0], 128);
    // The picture was closed by the request and no end code was read, so it must not claim to end
    // the sequence.
    EXPECT_FALSE(cmpeg_video_picture_ends_sequence(caller.handle));
}

TEST(MPEGVideoExact, OnlyUserDataAndExtensionsMayPrecedeTheFirstSlice) {
    // In order: user data, extension, group header, sequence header.
    for (uint32_t code : {0xB2u, 0xB5u, 0xB8u, 0xB3u}) {
        BitWriter w;
        w.sequenceHeader(16, 16);
        w.pictureHeader(1);
        w.startCode(code);
        // The payload has no zero byte, so it cannot be taken for a start code.
        w.put(0x12345678, 32);
        w.slice(0, 4);
        intraMacroblock(w);
        w.startCode(0xB7);
        Caller caller;
        caller.feed(w.bytes);
        const bool allowed = code == 0xB2 || code == 0xB5;
        EXPECT_EQ(caller.pictures.size(), allowed ? 1u : 0u) << std::hex << code;
        // Only the presence of errors is checked for the refused codes, as the leftover slice may
        // add more.
        EXPECT_EQ(caller.errors > 0, !allowed) << std::hex << code;
    }
}

TEST(MPEGVideoExact, PPictureWithoutForwardAreaIsAStreamError) {
    BitWriter w;
    w.sequenceHeader(16, 16);
    w.pictureHeader(2);
    cmpeg_video_handle* h = cmpeg_video_create(64, 64);
    size_t used = 0;
    // The header is returned before any area is needed, which lets the caller learn the area size
    // from the decoder first.
    ASSERT_EQ(cmpeg_video_decode(h, w.bytes.data(), w.bytes.size(), &used, {}, nullptr), cmpeg_video_picture_header);
    std::vector<uint8_t> current(cmpeg_video_area_bytes(h));
    cmpeg_video_areas areas;
    areas.current = {current.data(), uint32_t(current.size())};
    // No new bytes are passed and the stream has no slice, so the error can only come from the
    // forward area left empty.
    EXPECT_EQ(cmpeg_video_decode(h, nullptr, 0, &used, areas, nullptr), cmpeg_video_stream_error);
    cmpeg_video_destroy(h);
}

TEST(MPEGVideoExact, BSkippedMacroblocksRepeatTheLastDirection) {
    // Forward-only macroblock moved by +2 half samples, then one skipped: both move.
    auto stream = [](const char* firstType) {
        BitWriter w;
        w.sequenceHeader(48, 16);
        w.pictureHeader(3);
        w.slice(0, 4);
        w.put("1");
        w.put(firstType);
        // "0010" occurs twice with different meanings: as the macroblock type it is forward
        // without coefficients, as the motion code it is +2.
        if (std::string(firstType) == "0010") w.put("0010"), w.put("1");  // forward +2, vertical 0
        else for (int i = 0; i < 4; ++i) w.put("100"), w.put("10");
        if (std::string(firstType) != "0010") for (int i = 0; i < 2; ++i) w.put("00"), w.put("10");
        w.put("011");   // increment 2: macroblock 1 skipped
        w.put("0010");  // forward, no coefficients, back to vector 0
        // Vectors are coded as differences, and a skipped macroblock in a B picture keeps the
        // predictor. The code for -2 therefore gives +2 - 2 = 0, which keeps the last macroblock
        // inside the picture.
        w.put("0011"), w.put("1");
        w.startCode(0xB7);
        return w.bytes;
    };
    Caller forward;
    // The luminance is 48 * 16 = 768 bytes, a ramp with steps of 5 that ends at 47 * 5 = 235.
    forward.missingPattern = [](size_t i) { return uint8_t(i < 768 ? (i % 48) * 5 : 128); };
    forward.feed(stream("0010"));
    ASSERT_EQ(forward.errors, 0);
    ASSERT_EQ(forward.pictures.size(), 1u);
    const auto y = luma(forward.pictures[0], 48, 16);
    // Columns 0 to 15 are the coded macroblock and 16 to 31 the skipped one. Had the skipped one
    // been copied without motion, x = 16 would be 80 instead of 85.
    for (int x = 0; x < 32; ++x) EXPECT_EQ(y[size_t(x)], (x + 1) * 5) << x;
    Caller afterIntra;
    // "00011" is the intra type. An intra macroblock has no prediction direction to repeat, so
    // skipping right after it is an error.
    afterIntra.feed(stream("00011"));
    EXPECT_EQ(afterIntra.errors, 1);
    EXPECT_TRUE(afterIntra.pictures.empty());
}

TEST(MPEGVideoExact, AddressEscapeSplitAcrossCallsIsCountedOnce) {
    // 40 macroblocks in a row: the first, then 35 on (escape + 2), then the rest skipped to the end.
    BitWriter w;
    w.sequenceHeader(640, 16);
    w.pictureHeader(2);
    w.slice(0, 4);
    w.put("1"), w.put("001"), w.put("1"), w.put("1");
    // The escape stands for 33 and "011" for 2, so the address goes from 0 to 35. If a call ran
    // out of data after the escape and the next one added it again, the address would be 0 + 33 +
    // 33 + 2 = 68, past the row of 40.
    w.put("00000001000"), w.put("011");
    w.put("001"), w.put("1"), w.put("1");
    w.put("0011"), w.put("001"), w.put("1"), w.put("1");  // increment 4: the last, 39
    w.startCode(0xB7);
    Caller whole;
    // The value changes from byte to byte, wrapping at 256, so a macroblock copied from the wrong
    // place shows up in the comparison.
    whole.missingPattern = [](size_t i) { return uint8_t(i * 13); };
    whole.feed(w.bytes);
    ASSERT_EQ(whole.errors, 0);
    ASSERT_EQ(whole.pictures.size(), 1u);
    // Every byte boundary is tried, so the cut falls within start codes, headers and macroblocks
    // as well as within the escape.
    for (size_t split = 1; split < w.bytes.size(); ++split) {
        Caller c;
        c.missingPattern = whole.missingPattern;
        c.feed(w.bytes.data(), split);
        c.feed(w.bytes.data() + split, w.bytes.size() - split);
        ASSERT_EQ(c.errors, 0) << split;
        ASSERT_TRUE(c.pictures == whole.pictures) << split;
    }
}

}  // namespace

namespace {

TEST(MPEGVideoExact, DPicturesTakeDCOnlyBlocksAndAnEndBit) {
    for (const char* endBit : {"1", "0"}) {
        BitWriter w;
        w.sequenceHeader(16, 16);
        w.pictureHeader(4);
        w.slice(0, 4);
        w.put("1"), w.put("1");                             // increment 1, D type
        for (int i = 0; i < 4; ++i) w.put("01"), w.put("11");  // luminance DC +3 each, no end of block
        for (int i = 0; i < 2; ++i) w.put("00");
        // A D picture macroblock closes with one bit that must be 1; a 0 there costs the whole
        // picture.
        w.put(endBit);
        w.startCode(0xB7);
        Caller caller;
        caller.feed(w.bytes);
        if (endBit[0] == '0') {
            EXPECT_EQ(caller.errors, 1);
            continue;
        }
        ASSERT_EQ(caller.errors, 0);
        ASSERT_EQ(caller.pictures.size(), 1u);
        EXPECT_EQ(caller.pictures[0].data[0], 131);
        // The last luminance sample belongs to block 3, after four differentials: 128 + 4 * 3 =
        // 140.
        EXPECT_EQ(caller.pictures[0].data[255], 140);
        EXPECT_EQ(caller.pictures[0].data[300], 128);
    }
}

TEST(MPEGVideoExact, SkippedMacroblockInAnIntraPictureIsAStreamError) {
    BitWriter w;
    w.sequenceHeader(48, 16);
    w.pictureHeader(1);
    w.slice(0, 4);
    intraMacroblock(w);
    // The row's last macroblock is coded, so the gap at macroblock 1 is the only thing wrong with
    // the stream.
    intraMacroblock(w, "011");  // increment 2: macroblock 1 skipped
    w.startCode(0xB7);
    Caller caller;
    caller.feed(w.bytes);
    EXPECT_EQ(caller.errors, 1);
    EXPECT_TRUE(caller.pictures.empty());
}

TEST(MPEGVideoExact, HeaderFieldsReachTheCaller) {
    struct Case {
        const char* stream;
        uint32_t rateCode;
        double rate;
        int width, height;
    } cases[] = {{"ibp.m1v", 3, 25.0, 352, 240}, {"matrix.m1v", 4, 30000.0 / 1001, 360, 250}};
    for (const auto& c : cases) {
        const auto data = readData(c.stream);
        cmpeg_video_handle* h = cmpeg_video_create(768, 576);
        size_t used = 0;
        cmpeg_video_picture_info info;
        ASSERT_EQ(cmpeg_video_decode(h, data.data(), data.size(), &used, {}, &info), cmpeg_video_picture_header);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_DOUBLE_EQ(info.frame_rate, c.rate);
        EXPECT_EQ(cmpeg_video_picture_rate_code(h), c.rateCode);
        EXPECT_EQ(cmpeg_video_coding_type(h), 1u);
        EXPECT_EQ(cmpeg_video_temporal_reference(h), 0u);
        EXPECT_TRUE(cmpeg_video_picture_follows_sequence_header(h));
        EXPECT_TRUE(cmpeg_video_picture_follows_group(h));
        // The time code is 25 bits with the marker above six bits of seconds and six of pictures,
        // which puts it at bit 12.
        EXPECT_EQ(cmpeg_video_time_code(h) & 0x1000, 0x1000u);  // the marker bit
        // The next picture header follows neither.
        std::vector<uint8_t> area(cmpeg_video_area_bytes(h));
        // The first two areas share one buffer: only header fields are checked here, so the
        // samples may be overwritten.
        const cmpeg_video_areas areas{{area.data(), uint32_t(area.size())}, {area.data(), uint32_t(area.size())}, {}};
        size_t at = used;
        int r;
        do {
            r = cmpeg_video_decode(h, data.data() + at, data.size() - at, &used, areas, &info);
            // used counts the bytes taken by one call, so the position is their sum. Adding it
            // before the loop condition also covers the call that returns the header.
            at += used;
        } while (r != cmpeg_video_picture_header && at < data.size());
        ASSERT_EQ(r, cmpeg_video_picture_header);
        EXPECT_FALSE(cmpeg_video_picture_follows_sequence_header(h));
        EXPECT_FALSE(cmpeg_video_picture_follows_group(h));
        EXPECT_EQ(cmpeg_video_coding_type(h), 2u);
        cmpeg_video_destroy(h);
    }
}

TEST(MPEGVideoExact, RunsWithoutStartCodesBeyondTheBufferAreSkipped) {
    // More than the input buffer holds: the search drops what it passes.
    BitWriter w;
    w.sequenceHeader(16, 16);
    // 0xA5 never forms the zero bytes of a start code prefix, so the search has to run through all
    // 5000 bytes.
    for (int i = 0; i < 5000; ++i) w.put(0xA5, 8);
    w.startCode(0xB7);
    // Single bytes split the end code over four calls, while the whole stream at once offers more
    // than the buffer can take.
    for (size_t piece : {size_t(1), size_t(333), w.bytes.size()}) {
        Caller caller;
        for (size_t at = 0; at < w.bytes.size(); at += piece)
            caller.feed(w.bytes.data() + at, std::min(piece, w.bytes.size() - at));
        EXPECT_EQ(caller.errors, 0) << piece;
        EXPECT_EQ(caller.sequenceEnds, 1) << piece;
    }
}

}  // namespace

namespace {

TEST(MPEGVideoExact, CompletingIntoAShortAreaIsAStreamError) {
    BitWriter w;
    w.sequenceHeader(16, 16);
    w.pictureHeader(1);
    w.slice(0, 4);
    intraMacroblock(w);
    w.align();
    cmpeg_video_handle* h = cmpeg_video_create(64, 64);
    std::vector<uint8_t> area(384);
    cmpeg_video_areas areas{{area.data(), 384}, {}, {}};
    size_t used = 0;
    ASSERT_EQ(cmpeg_video_decode(h, w.bytes.data(), w.bytes.size(), &used, areas, nullptr), cmpeg_video_picture_header);
    const size_t at = used;
    // All bytes are used and the picture's only macroblock is there, but no start code follows, so
    // the decoder still waits for data.
    EXPECT_EQ(cmpeg_video_decode(h, w.bytes.data() + at, w.bytes.size() - at, &used, areas, nullptr), cmpeg_video_need_data);
    EXPECT_EQ(used, w.bytes.size() - at);
    // One byte less than the 256 + 64 + 64 the picture needs.
    const cmpeg_video_areas shortArea{{area.data(), 383}, {}, {}};
    EXPECT_EQ(cmpeg_video_complete_picture(h, shortArea, nullptr), cmpeg_video_stream_error);
    EXPECT_EQ(cmpeg_video_complete_picture(h, areas, nullptr), cmpeg_video_need_data);  // the picture was dropped
    cmpeg_video_destroy(h);
}

// The inverse transform leaves out zero coefficients and zero rows; every sample must be
// what the full sum over all 64 terms in order gives, for blocks from one coefficient
// to all of them, at the level limits too.
TEST(MPEGVideoExact, InverseTransformEqualsTheFullSum) {
    // The reference sum uses the decoder's own basis table, so this test covers how terms are
    // added up and not the table's values.
    const vantile::cdi::mpeg::mpeg_video d(64, 64);
    auto full = [&d](const int* f, int* out) {
        double rows[8][8];
        for (int v = 0; v < 8; ++v)
            for (int x = 0; x < 8; ++x) {
                double acc = 0.0;
                // The order of terms and the single rounding of fma decide the last bits of the
                // result; a plain multiply and add could differ from the decoder in rare samples.
                for (int u = 0; u < 8; ++u) acc = std::fma(d.m_idct_basis[x][u], double(f[8 * v + u]), acc);
                rows[v][x] = acc;
            }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double acc = 0.0;
                for (int v = 0; v < 8; ++v) acc = std::fma(d.m_idct_basis[y][v], rows[v][x], acc);
                // Halves round away from zero, and the result is limited to the range from -256 to
                // 255.
                out[y * 8 + x] = std::clamp(int(std::round(acc)), -256, 255);
            }
    };
    // A fixed seed gives the same blocks on each run, so a reported block number can be
    // reproduced.
    std::mt19937 random(7);
    for (int block = 0; block < 20000; ++block) {
        int f[64] = {};
        // Every fourth block gets up to 64 writes, the others up to 6. Positions may repeat and
        // levels may be zero, so this is an upper bound on the coefficients.
        const int given = 1 + int(random() % (block % 4 == 0 ? 64 : 6));
        const int limit = block % 3 == 0 ? 2048 : 40;
        for (int i = 0; i < given; ++i) {
            const int level = int(random() % uint32_t(2 * limit)) - limit;
            // Every seventh block uses only the extremes -2048 and 2047, which drives sums into
            // the clamp.
            f[random() % 64] = block % 7 == 0 ? (level < 0 ? -2048 : 2047) : level;
        }
        int fast[64], slow[64];
        d.idct(f, fast);
        full(f, slow);
        // The comparison is exact: skipping zero terms must not change even the rounding.
        ASSERT_TRUE(std::equal(fast, fast + 64, slow)) << "block " << block;
    }
}

}  // namespace
