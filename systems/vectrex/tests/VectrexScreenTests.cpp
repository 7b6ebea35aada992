#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/vectrex/VectrexScreen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vantile;
using namespace vantile::vectrex;

namespace {
// A beam position at pixel (column, row) of the default view.
BeamPoint at(const VectrexScreen& s, double column, double row, uint8_t intensity, float cycles) {
    const double x = column / (846 / s.viewWidth()) + (19660800.0 - s.viewWidth()) / 2;
    const double y = (s.viewHeight() + 26214400.0) / 2 - row / (1080 / s.viewHeight());
    return {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)), intensity, cycles};
}
// An RGBA sheet of w × h pixels, straight alpha, from a colour per pixel.
template <typename F>
std::vector<uint8_t> sheet(int w, int h, F colourAt) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint8_t* to = rgba.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, to += 4) {
            const std::array<uint8_t, 4> c = colourAt(x, y);
            to[0] = c[0], to[1] = c[1], to[2] = c[2], to[3] = c[3];
        }
    return PNG::encodeRGBA(rgba.data(), w, h);
}
std::vector<uint8_t> uniform(std::array<uint8_t, 4> colour) {
    return sheet(4, 4, [&](int, int) { return colour; });
}
size_t litPixels(const VectrexScreen& s) {
    return static_cast<size_t>(std::count_if(s.output().begin(), s.output().end(), [](uint32_t p) { return p != 0xFF000000u; }));
}
}  // namespace

TEST(VectrexScreen, ScreenUnitsMapOntoThePicture) {
    VectrexScreen s;
    EXPECT_NEAR(s.columnOf(0), 18, 0.01);
    EXPECT_NEAR(s.columnOf(300 * 65536.0), 828, 0.01);
    EXPECT_NEAR(s.rowOf(400 * 65536.0), 0, 1e-9);
    EXPECT_NEAR(s.rowOf(0), 1080, 1e-9);
}

TEST(VectrexScreen, LightLastsOneFrameAndSeveralPathsAreAveraged) {
    VectrexScreen s;
    std::vector<BeamPoint> path = {at(s, 100, 100, 0, 0), at(s, 300, 100, 254, 100)};
    s.draw({path});
    const auto one = s.output();
    EXPECT_GT(litPixels(s), 200u);
    s.draw({path, path});
    EXPECT_EQ(s.output(), one);
    s.draw({});
    EXPECT_EQ(litPixels(s), 0u);
}

TEST(VectrexScreen, ShortSegmentsAreOneSpotAndDarkOnesOnlyMove) {
    struct Case { const char* what; double length; uint8_t intensity; float cycles; size_t minLit, maxLit; };
    const Case cases[] = {{"0.69 pixel: one spot", 0.69, 254, 10, 1, 25},
                          {"no light", 5, 0, 10, 0, 0},
                          {"no time", 5, 254, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VectrexScreen s;
        s.draw({{at(s, 400.5, 500.5, 0, 0), at(s, 400.5 + c.length, 500.5, c.intensity, c.cycles)}});
        EXPECT_GE(litPixels(s), c.minLit);
        EXPECT_LE(litPixels(s), c.maxLit);
    }
    // A spot in the corner only touches the pixels inside the picture.
    VectrexScreen s;
    s.draw({{at(s, 0.2, 1079.2, 0, 0), at(s, 0.2, 1079.2, 254, 10)}});
    EXPECT_EQ(litPixels(s), 9u);
}

TEST(VectrexScreen, OverlayPixelsShowArtworkAndTintOrHideTheBeam) {
    struct Case {
        const char* what;
        std::array<uint8_t, 4> rgba;
        uint32_t background;
        VectrexScreen::Tint filter;
    };
    const Case cases[] = {
        {"opaque (alpha 0.9): artwork, no beam", {0x20, 0x40, 0x80, 230}, 0xFF204080u, {0, 0, 0}},
        {"clear (alpha 0.01): black, white beam", {0xFF, 0xFF, 0xFF, 3}, 0xFF000000u, {1, 1, 1}},
        {"translucent pure red: dim red, red beam", {0xFF, 0x00, 0x00, 128}, 0xFF400000u, {1, 0, 0}},
        // Untinted and bright: the beam through in white, dimmed by 1 - a(1 - m), m being
        // 0.797 once premultiplied to eight bits.
        {"translucent light grey", {0xCC, 0xCC, 0xCC, 128}, 0xFF333333u, {0.898f, 0.898f, 0.898f}}};
    const int32_t centre = 540 * 846 + 423;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VectrexScreen s;
        const auto png = uniform(c.rgba);
        s.setOverlay(std::span<const uint8_t>(png));
        EXPECT_EQ(s.background()[static_cast<size_t>(centre)], c.background);
        EXPECT_EQ(s.output(), s.background());
        const auto f = s.filter(centre);
        EXPECT_NEAR(f.r, c.filter.r, 1e-3);
        EXPECT_NEAR(f.g, c.filter.g, 1e-3);
        EXPECT_NEAR(f.b, c.filter.b, 1e-3);

        // A bright line through the centre: its light is the phosphor's colour times the
        // filter, over the background.
        s.draw({{at(s, 300, 540.5, 0, 0), at(s, 546, 540.5, 254, 400)}});
        const uint32_t lit = s.output()[static_cast<size_t>(centre)];
        for (int shift : {16, 8, 0}) {
            const int channel = static_cast<int>(lit >> shift & 0xFF), base = static_cast<int>(c.background >> shift & 0xFF);
            const float factor = shift == 16 ? c.filter.r : shift == 8 ? c.filter.g : c.filter.b;
            if (factor == 0) EXPECT_EQ(channel, base) << shift;
            else EXPECT_GT(channel, base + 100 * factor) << shift;
        }
    }
}

TEST(VectrexScreen, DarkTranslucentAreasTakeTheTintOfTintedAreasNearby) {
    // Left half translucent red, right half translucent dark grey, 846 × 1080 so no
    // stretching blurs the edge at column 423.
    const auto png = sheet(846, 1080, [](int x, int) -> std::array<uint8_t, 4> {
        return x < 423 ? std::array<uint8_t, 4>{0xFF, 0, 0, 128} : std::array<uint8_t, 4>{0x33, 0x33, 0x33, 128};
    });
    VectrexScreen s;
    s.setOverlay(std::span<const uint8_t>(png));
    // Grey (m 0.2) is dimmed by 1 - 0.5 × 0.8 = 0.6 and, within 24 pixels of the red,
    // coloured red; further away it lets white through.
    const auto near = s.filter(540 * 846 + 423 + 10), far = s.filter(540 * 846 + 423 + 60);
    EXPECT_NEAR(near.r, 0.6, 2e-3);
    EXPECT_NEAR(near.g, 0, 1e-3);
    EXPECT_NEAR(far.r, 0.6, 2e-3);
    EXPECT_NEAR(far.g, 0.6, 2e-3);
    EXPECT_NEAR(far.b, 0.6, 2e-3);
    // At the picture's edge the blur is clipped, not wrapped.
    const auto edge = s.filter(845);
    EXPECT_NEAR(edge.g, 0.6, 2e-3);
}

TEST(VectrexScreen, AbsentOrDamagedOverlayGivesThePlainBackground) {
    const auto good = uniform({0x20, 0x40, 0x80, 255});
    std::vector<std::vector<uint8_t>> bad = {{}, {1, 2, 3}, std::vector<uint8_t>(good.begin(), good.begin() + 8)};
    for (size_t cut : {16u, 33u, 45u}) bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0xFF;  // a damaged chunk
    bad.push_back(flipped);
    auto plain = [](const VectrexScreen& s) {
        return std::all_of(s.output().begin(), s.output().end(), [](uint32_t p) { return p == 0xFF000000u; }) &&
               s.filter(0) == VectrexScreen::Tint{} && s.output() == s.background();
    };
    for (size_t i = 0; i <= bad.size(); ++i) {
        SCOPED_TRACE(i);
        VectrexScreen s;
        s.setOverlay(std::span<const uint8_t>(good));
        ASSERT_FALSE(plain(s));
        if (i == bad.size()) s.setOverlay(std::nullopt);
        else s.setOverlay(std::span<const uint8_t>(bad[i]));
        EXPECT_TRUE(plain(s));
    }
}

// On a screen already plain (no sheet, or one that does not decode), an absent or
// damaged sheet still puts the whole background back: the beam's light goes too.
TEST(VectrexScreen, PlainBackgroundSetAgainRemovesTheLight) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        VectrexScreen s;
        s.draw({{at(s, 100, 100, 0, 0), at(s, 400, 300, 254, 200)}});
        ASSERT_NE(s.output(), s.background());
        const std::vector<uint8_t> bad = {1, 2, 3};
        if (damaged) s.setOverlay(std::span<const uint8_t>(bad));
        else s.setOverlay(std::nullopt);
        EXPECT_EQ(s.output(), s.background());
        EXPECT_TRUE(std::all_of(s.output().begin(), s.output().end(), [](uint32_t p) { return p == 0xFF000000u; }));
    }
}

TEST(VectrexScreen, SegmentOfThreeQuartersOfAPixelIsThreeSpotsWeightedQuarterHalfQuarter) {
    // Along x, 18,204 position units are 0.75 pixel: two steps, spots at both ends and
    // the middle. The same light drawn as three spots of a quarter, a half and a quarter.
    const int32_t x0 = 9830400, y = 13107200, step = 9102;
    const float cycles = 40;
    VectrexScreen segment, spots;
    segment.draw({{{x0, y, 0, 0}, {x0 + 2 * step, y, 254, cycles}}});
    spots.draw({{{x0, y, 0, 0},
                 {x0, y, 254, cycles / 4},
                 {x0 + step, y, 0, 0},
                 {x0 + step, y, 254, cycles / 2},
                 {x0 + 2 * step, y, 0, 0},
                 {x0 + 2 * step, y, 254, cycles / 4}}});
    size_t lit = 0;
    for (size_t i = 0; i < segment.output().size(); ++i) {
        const uint32_t a = segment.output()[i], b = spots.output()[i];
        if (a != 0xFF000000u) ++lit;
        for (int shift : {16, 8, 0})
            ASSERT_NEAR(static_cast<int>(a >> shift & 0xFF), static_cast<int>(b >> shift & 0xFF), 1) << i;
    }
    EXPECT_GT(lit, 9u);
}

TEST(VectrexScreen, SheetsOfEverySizeStretchAndShadeAsPinned) {
    // Pictures of the sizes a sheet comes in (the screen's own, whole and fractional
    // multiples, larger, one pixel, thin strips) with noisy colours and alphas: the
    // stretched picture and the background and tint made from it are pinned by checksum,
    // so a faster stretch or shading gives the same bytes.
    struct Case {
        int w, h;
        uint32_t stretched, background, tint;
    };
    const Case cases[] = {
        {1, 1, 1310579704u, 382734468u, 1100055136u},
        {2, 3, 2076128292u, 2166430897u, 531741501u},
        {282, 360, 2044667374u, 2890128693u, 3156610248u},
        {846, 1080, 2610928476u, 309050992u, 2385423508u},
        {423, 540, 3402526938u, 2470996952u, 3035307032u},
        {1000, 1200, 3865862065u, 4268580694u, 768213982u},
        {1692, 2160, 533664290u, 754908136u, 1514106575u},
        {5, 1500, 4105064683u, 231834091u, 3337991795u},
        {1500, 5, 4093033088u, 1254566825u, 655932591u},
        {847, 1079, 159356602u, 90097579u, 3179719521u},
        {37, 911, 2337849089u, 3166344049u, 1767631972u},
        {300, 1100, 2985329176u, 216690499u, 278936245u},
    };
    for (const Case& c : cases) {
        uint32_t seed = static_cast<uint32_t>(c.w * 7919 + c.h);
        const auto png = sheet(c.w, c.h, [&](int x, int y) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t a = (x / 16 + y / 16) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) : (x + y) % 2 ? 255 : 80;
            return std::array<uint8_t, 4>{static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(x * 3),
                                          static_cast<uint8_t>(y * 5), a};
        });
        const auto stretched = VectrexScreen::decode(png);
        ASSERT_TRUE(stretched.has_value());
        ASSERT_EQ(stretched->size(), static_cast<size_t>(VectrexScreen::pixels) * 4);
        VectrexScreen s;
        s.setOverlay(std::span<const uint8_t>(png));
        const auto& bg = s.background();
        std::vector<float> channels(static_cast<size_t>(VectrexScreen::pixels) * 3);
        for (int32_t i = 0; i < VectrexScreen::pixels; ++i) {
            const VectrexScreen::Tint& t = s.filter(i);
            float* to = &channels[static_cast<size_t>(i) * 3];
            to[0] = t.r, to[1] = t.g, to[2] = t.b;
        }
        std::vector<uint8_t> tint(channels.size() * sizeof(float));
        std::memcpy(tint.data(), channels.data(), tint.size());
        const auto bgBytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bg.data()), bg.size() * 4);
        EXPECT_EQ(Checksums::crc32(*stretched), c.stretched) << c.w << " x " << c.h;
        EXPECT_EQ(Checksums::crc32(bgBytes), c.background) << c.w << " x " << c.h;
        EXPECT_EQ(Checksums::crc32(tint), c.tint) << c.w << " x " << c.h;
    }
}

TEST(VectrexScreen, ASheetShownAgainLooksAsWhenFirstShown) {
    // One screen going through sheets, the plain background and damaged data in turn
    // shows each sheet exactly as a screen that never had another: a picture is only
    // taken back from the last one when it is the same, pixel for pixel.
    auto tinted = [](uint8_t red, int odd) {
        return sheet(30, 20, [=](int x, int y) {
            if (x == 7 && y == 5) return std::array<uint8_t, 4>{static_cast<uint8_t>(odd), 200, 10, 128};
            return std::array<uint8_t, 4>{red, static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12),
                                          static_cast<uint8_t>((x + y) % 3 ? 100 : 240)};
        });
    };
    const auto a = tinted(200, 0), b = tinted(200, 1), c = tinted(40, 0);
    auto damaged = a;
    damaged[damaged.size() / 2] ^= 0x55;
    const std::vector<const std::vector<uint8_t>*> order = {&a, nullptr, &a, &b, &a, &damaged, &a, &c, &c, &b};
    VectrexScreen s;
    for (size_t step = 0; step < order.size(); ++step) {
        VectrexScreen fresh;
        if (order[step]) {
            s.setOverlay(std::span<const uint8_t>(*order[step]));
            fresh.setOverlay(std::span<const uint8_t>(*order[step]));
        } else {
            s.setOverlay(std::nullopt);
        }
        ASSERT_EQ(s.background(), fresh.background()) << "step " << step;
        ASSERT_EQ(s.output(), fresh.output()) << "step " << step;
        int32_t differing = 0;
        for (int32_t i = 0; i < VectrexScreen::pixels; ++i) differing += s.filter(i) == fresh.filter(i) ? 0 : 1;
        ASSERT_EQ(differing, 0) << "step " << step;
    }
}
