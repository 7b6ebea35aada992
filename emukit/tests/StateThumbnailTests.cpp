/*
 * Captures thumbnails from a synthetic core whose pixels are computed from their coordinates, then
 * decodes them and checks size, content and refusals. PictureCore fills its picture once, in the
 * constructor, and reports the aspect ratio and overscan the test gave it. StateThumbnail::capture
 * takes that picture and image() turns the stored bytes back into pixels, so the size and pixel
 * tests cover both directions together.
 */
#include "emukit/StateThumbnail.hpp"

#include "emukit/testing/TestCore.hpp"

#include <gtest/gtest.h>

using namespace vantile;

namespace {

// A core that only shows a picture; the thumbnail reads nothing else.
class PictureCore : public vantile::testing::TestCore {
public:
    PictureCore(int w, int h, double aspect, OverscanInsets insets = OverscanInsets::none)
        : TestCore(BuiltInSystem{}, w, h), aspect_(aspect), insets_(insets) {
        // Every pixel distinct, alpha left 0 as some cores do.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                                          static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                                          static_cast<uint32_t>((x + y) & 0xFF);
    }
    // Takes coordinates in the full picture, overscan included, and returns the colour with alpha
    // still 0.
    uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y * width_ + x)]; }

    double pixelAspectRatio() const override { return aspect_; }
    OverscanInsets overscan() const override { return insets_; }

private:
    double aspect_;
    OverscanInsets insets_;
};

}  // namespace

TEST(StateThumbnail, SizesFollowTheDisplayProportions) {
    struct Case {
        int w, h;
        double aspect;
        OverscanInsets insets;
        int height;
    };
    // The height is 192 * h / (w * aspect), rounded, after the insets are cut off: 192 * 144 / 160
    // = 172.8 gives 173. The 1000x1 picture would round to 0 and is held at 1. An aspect of 0
    // counts as 1.0, so 192 * 240 / 320 = 144.
    for (Case c : {Case{160, 144, 1.0, {}, 173}, {256, 224, 8.0 / 7.0, {}, 147}, {1000, 1, 1.0, {}, 1},
                   {256, 240, 8.0 / 7.0, {8, 8, 0, 0}, 147}, {320, 240, 0.0, {}, 144}}) {
        PictureCore core(c.w, c.h, c.aspect, c.insets);
        auto thumb = StateThumbnail::capture(core);
        ASSERT_TRUE(thumb) << c.w << "x" << c.h;
        auto image = thumb->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 192);
        EXPECT_EQ(image->height, c.height) << c.w << "x" << c.h;
    }
}

TEST(StateThumbnail, DecodesToTheSampledPixelsOpaque) {
    PictureCore core(256, 240, 8.0 / 7.0, {8, 8, 4, 4});
    auto thumb = StateThumbnail::capture(core);
    ASSERT_TRUE(thumb);
    auto image = thumb->image();
    ASSERT_TRUE(image);
    auto argb = image->argb();
    const int w = 248, h = 224, H = image->height;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 192; ++x) {
            // Sampling rounds down within the visible area, then adds the left and top insets: x =
            // 191 gives 191 * 248 / 192 = 246, which is column 250 of the full picture.
            uint32_t expected = core.pixel(4 + x * w / 192, 8 + y * h / H) | 0xFF000000u;
            ASSERT_EQ(argb[static_cast<size_t>(y * 192 + x)], expected) << x << "," << y;
        }
}

TEST(StateThumbnail, NothingVisibleGivesNoThumbnail) {
    // Insets run top, bottom, left, right, so 50 + 50 uses up all 100 rows and 60 + 40 all 100
    // columns. A negative inset is refused too.
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {50, 50, 0, 0})));
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {0, 0, 60, 40})));
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {-1, 0, 0, 0})));
    EXPECT_FALSE(StateThumbnail::capture(nullptr, 10, 10, 1.0, OverscanInsets::none));
}

TEST(StateThumbnail, UnreadableBytesDecodeToNothing) {
    EXPECT_FALSE(StateThumbnail(std::vector<uint8_t>{1, 2, 3}).image());
    EXPECT_FALSE(StateThumbnail(std::vector<uint8_t>{}).image());
}
