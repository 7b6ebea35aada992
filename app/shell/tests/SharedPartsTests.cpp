// Stars, pixelation, the logo chip, the battery, the bars' variants, grid pictures and
// the text layout.
#include "app/shell/GridArt.hpp"
#include "app/shell/Logos.hpp"
#include "emukit/PNG.hpp"
#include "app/shell/Pixelate.hpp"
#include "app/shell/Shapes.hpp"
#include "app/shell/TextLayout.hpp"
#include "platform/UserDefaults.hpp"

#include "ModelFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace vantile;
using namespace vantile::shell;

// A rating from 0 to 1 becomes 0 to 10 half stars, and halves round up: 0.25 gives 2.5 and so 3,
// 0.05 gives 1, 0.04 gives 0. Finite values outside the range clamp to the nearer end, but NaN and
// both infinities count as no rating, so INFINITY gives 0 and not 10.
TEST(Stars, RatingsToHalvesAndFills) {
    struct Case {
        double rating;
        int halves;
        // Fill per star from the left: 0 empty, 1 half, 2 full. The five values add up to halves,
        // so 5 halves read 2, 2, 1, 0, 0.
        std::array<int, 5> fills;
    } cases[] = {
        {0, 0, {0, 0, 0, 0, 0}},          {1.0, 10, {2, 2, 2, 2, 2}},   {0.5, 5, {2, 2, 1, 0, 0}},
        {0.04, 0, {0, 0, 0, 0, 0}},       {0.05, 1, {1, 0, 0, 0, 0}},   {1.7, 10, {2, 2, 2, 2, 2}},
        {-0.3, 0, {0, 0, 0, 0, 0}},       {NAN, 0, {0, 0, 0, 0, 0}},    {INFINITY, 0, {0, 0, 0, 0, 0}},
        {-INFINITY, 0, {0, 0, 0, 0, 0}},  {0.25, 3, {2, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ratingHalves(c.rating), c.halves) << c.rating;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(starFill(c.halves, k), c.fills[k]) << c.rating << " star " << k;
    }
}

TEST(Stars, OutlineSitsInTheTopLeftSquare) {
    auto p = starPoints(5, 7, 100, 20);  // m = 20, R = 10, r = 4.5, d = 0.8
    EXPECT_NEAR(p[0].x, 15, 1e-4);
    EXPECT_NEAR(p[0].y, 7.8, 1e-4);
    // Points alternate between tips and notches, starting with a tip: even indexes lie on the
    // outer radius 10, odd ones on the inner 4.5.
    for (int i = 0; i < 10; ++i) {
        float dx = p[i].x - 15, dy = p[i].y - 17.8f;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), i % 2 == 0 ? 10 : 4.5, 1e-4) << i;
    }
    // The two lowest points reach y0 + R + R·sin 54° + d.
    EXPECT_NEAR(p[4].y, 7 + 10 + 10 * std::sin(54 * M_PI / 180) + 0.8, 1e-4);
    EXPECT_NEAR(p[6].y, p[4].y, 1e-4);
}

TEST(Pixelation, SizesLevelsAlphaAndTheCache) {
    // Every byte is first set to the grey, then each fourth byte is overwritten with the alpha.
    auto picture = [](int w, int h, uint8_t grey, uint8_t alpha = 255) {
        auto p = std::make_shared<library::Picture>();
        p->width = w;
        p->height = h;
        p->rgba.assign(static_cast<size_t>(w) * h * 4, grey);
        for (size_t i = 3; i < p->rgba.size(); i += 4) p->rgba[i] = alpha;
        return std::shared_ptr<const library::Picture>(p);
    };
    // The longer side becomes 112 and the other keeps the proportion: 300 * 112 / 400 = 84. A side
    // that would shrink below one pixel stays at 1, as with 1 x 1000, and small pictures are
    // enlarged.
    struct Size {
        int w, h, W, H;
    } sizes[] = {{400, 300, 112, 84}, {1, 1000, 1, 112}, {56, 56, 112, 112}};
    for (const auto& s : sizes) {
        auto out = Pixelate::cut(picture(s.w, s.h, 0));
        EXPECT_EQ(out->width, s.W);
        EXPECT_EQ(out->height, s.H);
    }
    // A flat grey of 128: 170 where the matrix value is 8 or more, 85 elsewhere.
    auto grey = Pixelate::cut(picture(112, 112, 128));
    // An 8 x 8 corner covers the 4 x 4 matrix twice in each direction, so it also proves that the
    // pattern repeats.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* px = &grey->rgba[(static_cast<size_t>(y) * 112 + x) * 4];
            uint8_t want = Pixelate::bayer[(y % 4) * 4 + x % 4] >= 8 ? 170 : 85;
            EXPECT_EQ(px[0], want) << x << "," << y;
            EXPECT_EQ(px[3], 255);
        }
    // Black and white are output levels themselves, so the dither must leave them exact, with no
    // speckles.
    for (uint8_t flat : {0, 255}) {
        auto out = Pixelate::cut(picture(112, 112, flat));
        for (size_t i = 0; i < out->rgba.size(); i += 4) ASSERT_EQ(out->rgba[i], flat);
    }
    // Alpha is cut to two values between 127 and 128. Below the cut the colour is zeroed along
    // with the alpha; from 128 up the pixel is fully opaque.
    auto clear = Pixelate::cut(picture(112, 112, 200, 127));
    EXPECT_EQ(clear->rgba[0], 0);
    EXPECT_EQ(clear->rgba[3], 0);
    EXPECT_EQ(Pixelate::cut(picture(112, 112, 200, 128))->rgba[3], 255);

    // The same picture object is pixelated once; the entry goes with the picture.
    auto source = picture(300, 200, 90);
    auto first = Pixelate::cut(source);
    // This compares pointers, so a second cut with equal pixels in a new object would fail.
    EXPECT_EQ(Pixelate::cut(source), first);
    size_t before = Pixelate::cachedCount();
    // This drops the test's own reference. The count can fall only if the cache does not keep the
    // source alive itself.
    source.reset();
    EXPECT_EQ(Pixelate::cachedCount(), before - 1);
    auto empty = std::make_shared<const library::Picture>();
    EXPECT_EQ(Pixelate::cut(empty), empty) << "a picture without pixels is shown unchanged";
}

TEST(SmallParts, LogoChipBatteryBarsAndGridPictures) {
    // Pictures are scaled to a height of 22: 300 x 100 gives 3 * 22 = 66. The width is capped at
    // 150, since 1000 x 50 would need 440.
    EXPECT_FLOAT_EQ(logoChipPicture(300, 100).width, 66);
    EXPECT_FLOAT_EQ(logoChipPicture(1000, 50).width, 150);
    EXPECT_FLOAT_EQ(logoChipPicture(3, 1).width, 66);
    // A height below 1 is treated as 1, so this gives 66 where the true proportion of 6 would give
    // 132.
    EXPECT_FLOAT_EQ(logoChipPicture(3, 0.5f).width, 66);
    // The chip adds 20 to the picture's width and 8 to its height of 22.
    EXPECT_FLOAT_EQ(logoChipSize(300, 100).width, 86);
    EXPECT_FLOAT_EQ(logoChipSize(300, 100).height, 30);

    EXPECT_EQ(batteryPercent(0.35f), "35%");
    EXPECT_EQ(batteryPercent(1.0f), "100%");
    // The low colour includes 15% itself, and charging takes priority over it, as the 5% case
    // shows.
    EXPECT_EQ(batteryChargeColour(0.15f, false), kLowBattery);
    EXPECT_EQ(batteryChargeColour(0.16f, false), Palette::text());
    EXPECT_EQ(batteryChargeColour(0.05f, true), Palette::accent());

    auto root = shell::testing::scratchFolder("power");
    EXPECT_FALSE(readBattery(root)) << "no power supplies: no battery";
    std::filesystem::create_directories(root / "AC");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // readBattery looks. The newline at the end must not spoil the comparison with the type.
    std::ofstream(root / "AC" / "type") << "Mains\n";
    EXPECT_FALSE(readBattery(root));
    std::filesystem::create_directories(root / "BAT0");
    std::ofstream(root / "BAT0" / "type") << "Battery\n";
    std::ofstream(root / "BAT0" / "capacity") << "35\n";
    std::ofstream(root / "BAT0" / "status") << "Discharging\n";
    auto b = readBattery(root);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->level, 0.35f);
    EXPECT_FALSE(b->charging);
    std::ofstream(root / "BAT0" / "status") << "Full\n";
    std::ofstream(root / "BAT0" / "capacity") << "garbage\n";
    EXPECT_FALSE(readBattery(root)) << "an unreadable level hides the battery";
    std::filesystem::remove_all(root);
    EXPECT_FALSE(clockText(0).empty());

    // The result is the index of the first width that fits, so widths go from widest to narrowest.
    // When none fits, as with 200, the last index is returned.
    EXPECT_EQ(firstFitting({500, 400, 300}, 450), 1);
    EXPECT_EQ(firstFitting({500, 400, 300}, 200), 2);
    EXPECT_EQ(firstFitting({500, 400, 300}, 600), 0);
    EXPECT_FLOAT_EQ(20 * bottomVariants()[2].size, 17.2f);
    EXPECT_FLOAT_EQ(20 * bottomVariants()[3].size, 14.8f);

    auto folder = shell::testing::scratchFolder("grid");
    platform::UserDefaults d(folder / "settings.json");
    // Only the stored display names are recognised. An unknown string such as "box" or a value of
    // another type such as 7 falls back to box3d, the same as when nothing is stored.
    struct Case {
        nlohmann::json stored;
        GridArt art;
    } cases[] = {{"Box art", GridArt::box}, {"Screenshots", GridArt::snap}, {"3D boxes", GridArt::box3d},
                 {"box", GridArt::box3d},   {7, GridArt::box3d}};
    EXPECT_EQ(GridArts::current(d), GridArt::box3d);
    for (const auto& c : cases) {
        d.set("Grid Pictures", c.stored);
        EXPECT_EQ(GridArts::current(d), c.art) << c.stored;
    }
    GridArts::setCurrent(d, GridArt::snap);
    EXPECT_EQ(d.string("Grid Pictures"), "Screenshots");
    EXPECT_FLOAT_EQ(gridArtLayout(GridArt::snap).aspect, 4.0f / 3.0f);
    std::filesystem::remove_all(folder);
}

namespace {
// Every character (UTF-8 sequence) is 10 points wide, 12 in bold; lines are 20 tall.
class FixedMeasure : public TextMeasure {
public:
    float width(std::string_view text, const TextStyle& style) const override {
        float n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n * (style.isBold() ? 12.f : 10.f);
    }
    float lineHeight(const TextStyle&) const override { return 20; }
};
// Joins the runs of each line, so that wrapping can be compared without regard to where runs
// split.
std::vector<std::string> lineTexts(const TextBlock& b) {
    std::vector<std::string> out;
    for (const auto& l : b.lines) {
        std::string t;
        for (const auto& r : l.runs) t += r.text;
        out.push_back(t);
    }
    return out;
}
}  // namespace

TEST(TextLayoutTest, WrapSpacingLimitEllipsisAlignmentAndBold) {
    FixedMeasure m;
    TextStyle style;
    struct Case {
        std::string text;
        TextOptions options;
        std::vector<std::string> lines;
        bool truncated;
    } cases[] = {
        {"one two three four", {.maxWidth = 90}, {"one two", "three", "four"}, false},
        {"one two three four", {.maxWidth = 90, .lineLimit = 2}, {"one two", "three\u2026"}, true},
        {"abcdefghijklmnop", {.maxWidth = 50}, {"abcde", "fghij", "klmno", "p"}, false},
        {"first\nsecond", {}, {"first", "second"}, false},
        {"a long single line", {.maxWidth = 80, .wrap = false}, {"a long\u2026"}, true},
        {"fits", {.maxWidth = 80, .wrap = false}, {"fits"}, false},
        {"\u2713 Found", {.maxWidth = 100}, {"\u2713 Found"}, false},
    };
    // At 10 points a character, "one two" takes 70 of 90 and "three four" would need 100, so it
    // breaks. A word wider than the line is split by characters. In 80 points "a long " and the
    // ellipsis would fit, but the space before the ellipsis is dropped.
    for (const auto& c : cases) {
        auto block = layoutText(c.text, style, c.options, m);
        EXPECT_EQ(lineTexts(block), c.lines) << c.text;
        EXPECT_EQ(block.truncated, c.truncated) << c.text;
        for (const auto& l : block.lines) EXPECT_LE(l.width, c.options.maxWidth) << c.text;
    }
    auto spaced = layoutText("one two three", style, {.maxWidth = 70, .lineSpacing = 4}, m);
    ASSERT_EQ(spaced.lines.size(), 2u);
    // The spacing goes between lines only: the second starts at 20 + 4 = 24, and the height is 24
    // + 20 = 44 with nothing added after the last.
    EXPECT_FLOAT_EQ(spaced.lines[1].y, 24);
    EXPECT_FLOAT_EQ(spaced.height, 44);
    auto centred = layoutText("ab", style, {.maxWidth = 100, .align = Align::center}, m);
    // Alignment uses maxWidth, not the text's own width: (100 - 20) / 2 = 40 here, and 100 - 20 =
    // 80 for trailing.
    EXPECT_FLOAT_EQ(centred.lines[0].runs[0].x, 40);
    auto trailing = layoutText("ab", style, {.maxWidth = 100, .align = Align::trailing}, m);
    EXPECT_FLOAT_EQ(trailing.lines[0].runs[0].x, 80);

    auto bold = layoutText("Drag **ROMs** and **bios** here", style, {.markup = true}, m);
    ASSERT_EQ(bold.lines.size(), 1u);
    std::vector<std::pair<std::string, bool>> runs;
    for (const auto& r : bold.lines[0].runs) runs.emplace_back(r.text, r.bold);
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{
                        {"Drag ", false}, {"ROMs", true}, {" and ", false}, {"bios", true}, {" here", false}}));
    // The ** marks are neither kept nor measured, so the bold run starts after the five characters
    // of "Drag ".
    EXPECT_FLOAT_EQ(bold.lines[0].runs[1].x, 50);
    // A mark without a partner stays in the text as it is.
    EXPECT_EQ(boldRuns("a ** b"), (std::vector<std::pair<std::string, bool>>{{"a ** b", false}}));
    // Four characters need 40 points, so two are kept to leave room for the ellipsis within 30.
    // The cut falls between whole characters, never inside a UTF-8 sequence.
    EXPECT_EQ(ellipsized("\u2713\u2713\u2713\u2713", 30, style, m), "\u2713\u2713\u2026");
}

TEST(LogoPictures, FoundDecodedCachedAndMissingOnesAskedAgain) {
    auto folder = shell::testing::scratchFolder("labels");
    // The folder is set for the whole class, and a name is looked up there as label_<name>.png.
    Logos::setFolder(folder);
    std::vector<uint8_t> rgba(300 * 100 * 4, 200);
    auto png = PNG::encodeRGBA(rgba.data(), 300, 100);
    std::ofstream(folder / "label_nes.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    std::ofstream(folder / "label_broken.png") << "not a picture";
    auto nes = Logos::image("nes");
    ASSERT_TRUE(nes);
    EXPECT_EQ(nes->width, 300);
    EXPECT_EQ(Logos::image("nes"), nes) << "kept after the first load";
    // A missing file, one that does not decode and a name with path parts all give null.
    for (const char* name : {"snes", "broken", "../labels/label_nes", ""}) EXPECT_FALSE(Logos::image(name)) << name;
    EXPECT_EQ(Logos::cachedCount(), 1u) << "nothing is kept for a name without a picture";
    std::ofstream(folder / "label_snes.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    // Works only because the earlier failure for "snes" was not remembered, so a picture added
    // later appears without a restart.
    EXPECT_TRUE(Logos::image("snes")) << "looked for again";
    auto chip = logoChipPicture(static_cast<float>(nes->width), static_cast<float>(nes->height));
    EXPECT_FLOAT_EQ(chip.width, 66);
    std::filesystem::remove_all(folder);
}
