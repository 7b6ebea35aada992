// Pictures of ffmpeg-made streams against the libmpeg2 reference decoder, and the
// same streams fed in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

#ifdef MPEG_VIDEO_HAVE_LIBMPEG2
extern "C" {
#include <mpeg2dec/mpeg2.h>
}
#endif

using namespace vantile::cdi;
using namespace vantile::cdi::mpeg_test;

namespace {

// Decodes a set of MPEG-1 streams and checks the pictures in two ways: against libmpeg2, within a
// noise bound, when its headers are present, and against the same stream handed over in other
// pieces. decodeWhole feeds a stream in one call, and its pictures are the yardstick for the
// resumption tests, where the decoder has to pause at a byte boundary and carry on with identical
// output. The libmpeg2 comparison needs both sides in display order and in one packed layout,
// which displayOrder and crop provide for our pictures.
const char* const streams[] = {"ibp.m1v", "matrix.m1v", "skip.m1v", "opengop.m1v"};  // the last has open groups

// Pictures come back in decode order; finish() adds the last one if it is still open when the data
// runs out.
std::vector<Picture> decodeWhole(const std::vector<uint8_t>& data, int* errors = nullptr) {
    Caller c;
    c.feed(data);
    c.finish();
    if (errors) *errors = c.errors;
    return c.pictures;
}

TEST(MPEGVideoPictures, StreamsDecodeWithoutErrors) {
    for (const char* name : streams) {
        SCOPED_TRACE(name);
        const auto data = readData(name);
        ASSERT_FALSE(data.empty());
        int errors = 0;
        const auto pictures = decodeWhole(data, &errors);
        EXPECT_EQ(errors, 0);
        EXPECT_GE(pictures.size(), 6u);
        bool sawP = false, sawB = false;
        for (const auto& p : pictures) sawP |= p.type == 2, sawB |= p.type == 3;
        EXPECT_TRUE(sawP);
        EXPECT_TRUE(sawB);
    }
}

#ifdef MPEG_VIDEO_HAVE_LIBMPEG2
struct Reference {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> pictures;  // display order, Y then Cb then Cr, unpadded
};

Reference referenceDecode(std::vector<uint8_t> data) {
    Reference ref;
    mpeg2dec_t* dec = mpeg2_init();
    const mpeg2_info_t* info = mpeg2_info(dec);
    bool given = false;
    auto grab = [&] {
        // display_fbuf is null while there is nothing to show, as when the first anchor is still
        // held back for reordering.
        if (!info->display_fbuf || !info->sequence) return;
        const int w = int(info->sequence->picture_width), h = int(info->sequence->picture_height);
        // Buffer rows are as long as the coded width, so the copies step by these strides but take
        // only the displayed samples.
        const int stride = int(info->sequence->width), cstride = int(info->sequence->chroma_width);
        ref.width = w;
        ref.height = h;
        std::vector<uint8_t> pic;
        for (int y = 0; y < h; ++y)
            pic.insert(pic.end(), info->display_fbuf->buf[0] + y * stride, info->display_fbuf->buf[0] + y * stride + w);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (h + 1) / 2; ++y)
                pic.insert(pic.end(), info->display_fbuf->buf[plane] + y * cstride,
                           info->display_fbuf->buf[plane] + y * cstride + (w + 1) / 2);
        ref.pictures.push_back(std::move(pic));
    };
    for (;;) {
        const mpeg2_state_t s = mpeg2_parse(dec);
        if (s == STATE_BUFFER) {
            // The first request for input handed over the whole stream, so a second one means it
            // is used up. Without this exit the loop would feed the stream again without end.
            if (given) break;
            mpeg2_buffer(dec, data.data(), data.data() + data.size());
            given = true;
        } else if (s == STATE_SLICE || s == STATE_END || s == STATE_INVALID_END) {
            grab();
        }
    }
    mpeg2_close(dec);
    return ref;
}

// Peak signal-to-noise ratio over all three planes together. The 60 dB asked for below means a
// mean squared error of at most 255 * 255 / 10^6, about 0.065, or roughly one sample in 15 off by
// one.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    // The bytes promote to int before the subtraction, so negative differences survive. b must be
    // at least as long as a.
    for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    // Identical pictures would divide by zero below, so they get a fixed value above the bound.
    if (sum == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The displayed part of one of our pictures, in the reference's layout.
std::vector<uint8_t> crop(const Picture& p, int w, int h) {
    // Our planes are padded to whole macroblocks: a 20 x 10 picture has a stride of 32, 16 rows
    // and a chroma stride of 16.
    const int stride = (w + 15) / 16 * 16, rows = (h + 15) / 16 * 16, cstride = stride / 2;
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) out.insert(out.end(), p.data.begin() + y * stride, p.data.begin() + y * stride + w);
    for (int plane = 0; plane < 2; ++plane) {
        // Cb starts right after the padded luma and Cr one chroma plane later: for 32 x 16 that is
        // 512 and 512 + 16 * 8 = 640.
        const size_t base = size_t(stride * rows) + size_t(plane) * size_t(cstride * rows / 2);
        for (int y = 0; y < (h + 1) / 2; ++y)
            out.insert(out.end(), p.data.begin() + base + y * cstride, p.data.begin() + base + y * cstride + (w + 1) / 2);
    }
    return out;
}

TEST(MPEGVideoPictures, MatchReferenceDecoderWithinPSNRBound) {
    for (const char* name : streams) {
        SCOPED_TRACE(name);
        const auto data = readData(name);
        const Reference ref = referenceDecode(data);
        Caller c;
        c.feed(data);
        c.finish();
        const auto ours = c.displayOrder();
        // This must stop the test on a mismatch, since the loop indexes both lists with the same
        // i.
        ASSERT_EQ(ours.size(), ref.pictures.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].width, ref.width);
            EXPECT_EQ(ours[i].height, ref.height);
            const double db = psnr(crop(ours[i], ref.width, ref.height), ref.pictures[i]);
            std::printf("%s picture %zu type %u: %.2f dB\n", name, i, ours[i].type, db);
            EXPECT_GE(db, 60.0) << "picture " << i;
        }
    }
}
#else
TEST(MPEGVideoPictures, MatchReferenceDecoderWithinPSNRBound) {
    GTEST_SKIP() << "libmpeg2 development headers not installed (libmpeg2-4-dev): no reference decoder";
}
#endif

// Every split of `data` into two calls (or every `step`-th) gives the pictures of one call.
void checkSplits(const std::vector<uint8_t>& data, size_t step) {
    const auto whole = decodeWhole(data);
    // Split 0 makes the first call an empty one, and a split at data.size(), reached when the step
    // divides the size, does the same to the second.
    for (size_t split = 0; split <= data.size(); split += step) {
        // The maximum size differs from the 768 x 576 used by decodeWhole, so equality also shows
        // that the pictures do not depend on it. The streams have to fit in 384 x 256.
        Caller c(384, 256);
        c.feed(data.data(), split);
        c.feed(data.data() + split, data.size() - split);
        c.finish();
        // A failed ASSERT leaves only this function; the calling test goes on to its next stream.
        ASSERT_EQ(c.errors, 0) << "split " << split;
        ASSERT_TRUE(c.pictures == whole) << "split " << split;
    }
}

TEST(MPEGVideoResumption, SplitPointsGiveTheSamePictures) {
    checkSplits(readData("skip.m1v"), 7);
    for (const char* name : streams) {
        SCOPED_TRACE(name);
        checkSplits(readData(name), 301);
    }
}

TEST(MPEGVideoResumption, LongDenseSplitPointsGiveTheSamePictures) {
    checkSplits(readData("skip.m1v"), 1);
    for (const char* name : streams) {
        SCOPED_TRACE(name);
        checkSplits(readData(name), 13);
    }
}

TEST(MPEGVideoResumption, ByteAtATimeAndRandomPiecesGiveTheSamePictures) {
    // The fixed seed gives the same piece lengths on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (const char* name : streams) {
        SCOPED_TRACE(name);
        const auto data = readData(name);
        const auto whole = decodeWhole(data);
        Caller bytes;
        for (uint8_t b : data) bytes.feed(&b, 1);
        bytes.finish();
        EXPECT_TRUE(bytes.pictures == whole);
        for (int round = 0; round < 20; ++round) {
            Caller c;
            size_t at = 0;
            while (at < data.size()) {
                // Lengths run from 0 to 599, so empty calls occur in mid-stream too; the loop
                // still ends because other draws move it on.
                const size_t n = std::min(data.size() - at, size_t(rng() % 600));
                c.feed(data.data() + at, n);
                at += n;
            }
            c.finish();
            EXPECT_TRUE(c.pictures == whole) << "round " << round;
        }
    }
}

TEST(MPEGVideoResumption, NeedDataTakesEveryByteGiven) {
    const auto data = readData("skip.m1v");
    cmpeg_video_handle* h = cmpeg_video_create(768, 576);
    for (size_t at = 0; at < 200; ++at) {
        // 99 can never be a right answer for a one-byte call, so a count the decoder leaves
        // unwritten fails the check.
        size_t used = 99;
        const int r = cmpeg_video_decode(h, data.data() + at, 1, &used, {}, nullptr);
        if (r == cmpeg_video_need_data) {
            EXPECT_EQ(used, 1u);
        }
        // No picture areas were passed in, so the loop stops before the decoder has samples to
        // write.
        if (r == cmpeg_video_picture_header) break;
    }
    cmpeg_video_destroy(h);
}

}  // namespace
