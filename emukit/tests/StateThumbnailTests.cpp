#include "emukit/StateThumbnail.hpp"

#include "emukit/EmulatorCore.hpp"

#include <gtest/gtest.h>

using namespace vantile;

namespace {

// A core that only shows a picture; the thumbnail reads nothing else.
class PictureCore : public EmulatorCore {
public:
    PictureCore(int w, int h, double aspect, OverscanInsets insets = OverscanInsets::none)
        : w_(w), h_(h), aspect_(aspect), insets_(insets), pixels_(static_cast<size_t>(w) * static_cast<size_t>(h)) {
        // Every pixel distinct, alpha left 0 as some cores do.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels_[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                                          static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                                          static_cast<uint32_t>((x + y) & 0xFF);
    }
    uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y * w_ + x)]; }

    BuiltInSystem system() const override { return BuiltInSystem{}; }
    std::string title() const override { return "picture"; }
    double frameRate() const override { return 60; }
    int videoWidth() const override { return w_; }
    int videoHeight() const override { return h_; }
    double pixelAspectRatio() const override { return aspect_; }
    const uint32_t* framebuffer() const override { return pixels_.data(); }
    OverscanInsets overscan() const override { return insets_; }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override {}
    void reset() override {}
    void setInput(int, uint32_t) override {}
    int readAudio(int16_t*, int) override { return 0; }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return std::nullopt; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>>) override {}

private:
    int w_, h_;
    double aspect_;
    OverscanInsets insets_;
    std::vector<uint32_t> pixels_;
};

}  // namespace

TEST(StateThumbnail, SizesFollowTheDisplayProportions) {
    struct Case {
        int w, h;
        double aspect;
        OverscanInsets insets;
        int height;
    };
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
            uint32_t expected = core.pixel(4 + x * w / 192, 8 + y * h / H) | 0xFF000000u;
            ASSERT_EQ(argb[static_cast<size_t>(y * 192 + x)], expected) << x << "," << y;
        }
}

TEST(StateThumbnail, NothingVisibleGivesNoThumbnail) {
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {50, 50, 0, 0})));
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {0, 0, 60, 40})));
    EXPECT_FALSE(StateThumbnail::capture(PictureCore(100, 100, 1.0, {-1, 0, 0, 0})));
    EXPECT_FALSE(StateThumbnail::capture(nullptr, 10, 10, 1.0, OverscanInsets::none));
}

TEST(StateThumbnail, UnreadableBytesDecodeToNothing) {
    EXPECT_FALSE(StateThumbnail(std::vector<uint8_t>{1, 2, 3}).image());
    EXPECT_FALSE(StateThumbnail(std::vector<uint8_t>{}).image());
}
