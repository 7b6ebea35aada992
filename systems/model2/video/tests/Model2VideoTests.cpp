// Tilemap layers: scrolls, masks, two-page mode, priorities and pens.
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <gtest/gtest.h>

namespace vantile::model2 {
namespace {

using testing::Rig;

// Every character solid pixel 1; the tile of page p, map column tx uses palette p * 64 + tx,
// and palette word i is i, so a layer pixel tells which page and column it came from.
struct Layers : Rig {
    Layers() {
        std::fill(chars.begin(), chars.end(), uint16_t(0x1111));
        for (int i = 0; i < 4096; ++i) palette[size_t(i)] = uint16_t(i);
        for (int p = 0; p < 4; ++p)
            for (int ty = 0; ty < 64; ++ty)
                for (int tx = 0; tx < 64; ++tx) tiles[size_t(0x1000 * p + ty * 64 + tx)] = uint16_t((p * 64 + tx) << 7);
        video->attach(memory());
        video->updatePens();
    }
    void reg(uint32_t byte, uint16_t v) { tiles[byte / 2] = v; }
    // (page, column) of the drawn pixel, or (-1, -1) for none.
    std::pair<int, int> at(int x, int y) {
        const uint32_t px = video->layerBuffer()[size_t(y * 496 + x)];
        if (!px) return {-1, -1};
        for (int k = 0; k < 256; ++k)
            if (video->pens()[size_t(k * 16 + 1)] == px) return {k / 64, k % 64};
        return {-2, -2};
    }
    void draw(int code, bool opaque = false) {
        video->attach(memory());
        video->updatePens();
        auto& buf = const_cast<std::vector<uint32_t>&>(video->layerBuffer());
        std::fill(buf.begin(), buf.end(), 0u);
        video->drawLayer(code, opaque);
    }
};

TEST(Model2Layers, ScrollMaskAndModeTable) {
    {
        SCOPED_TRACE("y scroll bit 15 turns the layer off at any priority");
        Layers r;
        r.reg(0xA008, 0x8000);
        for (int code : {0, 1}) {
            r.draw(code, code == 0);
            EXPECT_EQ(r.at(10, 10).first, -1);
        }
    }
    {
        SCOPED_TRACE("x scroll 8 moves the map one tile right");
        Layers r;
        r.reg(0xA000, 8);
        r.draw(0);
        EXPECT_EQ(r.at(8, 0), (std::pair{0, 0}));
        EXPECT_EQ(r.at(0, 0), (std::pair{0, 63}));
    }
    {
        SCOPED_TRACE("line scroll table with x scroll bit 15");
        Layers r;
        r.reg(0xA002, 0x8000);
        r.reg(0x8000 + 0x400 + 2 * 5, 16);  // layer 1, line 5
        r.tiles[0xC000 / 2 + 5 * 4] = 0xFFFF;  // layer 1 is the odd one of its pair: drawn where the mask is 1
        r.draw(2);
        EXPECT_EQ(r.at(16, 5), (std::pair{1, 0}));
        EXPECT_EQ(r.at(16, 6).first, -1) << "mask 0 on line 6: the odd layer is not drawn";
    }
    {
        SCOPED_TRACE("mask 0xFFFF: layer 3 in columns 0-127, layer 2 nowhere there");
        Layers r;
        r.tiles[0xD000 / 2 + 7 * 4] = 0xFFFF;
        r.draw(6);
        EXPECT_EQ(r.at(0, 7).first, 3);
        EXPECT_EQ(r.at(127, 7).first, 3);
        EXPECT_EQ(r.at(128, 7).first, -1);
        r.draw(4);
        EXPECT_EQ(r.at(0, 7).first, -1);
        EXPECT_EQ(r.at(128, 7).first, 2);
    }
    {
        SCOPED_TRACE("two-page mode side by side, x scroll 0x208");
        Layers r;
        r.reg(0xA008, 2 << 13);
        r.reg(0xA000, 0x208);
        r.draw(0);
        EXPECT_EQ(r.at(0, 0), (std::pair{0, 63})) << "map x 504 of page n";
        EXPECT_EQ(r.at(8, 0), (std::pair{1, 0})) << "map x 0 of page n + 1";
        r.draw(2);
        EXPECT_EQ(r.at(8, 0).first, -1) << "the odd layer is not drawn in two-page mode";
    }
    {
        SCOPED_TRACE("two-page mode stacked: the page changes where map y crosses 512");
        Layers r;
        r.reg(0xA008, uint16_t(1 << 13 | 500));
        r.draw(0);
        EXPECT_EQ(r.at(0, 11).first, 0);
        EXPECT_EQ(r.at(0, 12).first, 1);
    }
}

TEST(Model2Layers, PensUseLevel64) {
    Layers r;
    r.palette[5] = 0x7FFF;
    for (uint32_t bank = 0; bank < 3; ++bank) r.colour[bank * 0x2000 + 31 * 256 + 64] = uint16_t(0x1200 | (100 + bank));
    r.video->attach(r.memory());
    r.video->updatePens();
    const auto& g = Model2Geometry::gammaTable();
    EXPECT_EQ(r.video->pens()[5], 0xFF000000u | uint32_t(g[100]) << 16 | uint32_t(g[101]) << 8 | g[102]);
}

TEST(Model2Layers, PrioritySplitsAroundThe3DPicture) {
    Rig r;
    testing::tilemapScene(r);
    r.walk();
    const auto px = r.software();
    std::vector<uint32_t> low(496 * 384), high(496 * 384);
    r.video->renderLayers(low.data(), high.data());
    // Inside the triangle on the left: layer 0 priority 1 stripes cover it where they have
    // pixels; elsewhere the triangle shows. The behind picture has no zeros, the front one does.
    const uint32_t tri = px[200 * 496 + 250];
    EXPECT_EQ(high[200 * 496 + 250], 0u);
    EXPECT_NE(low[200 * 496 + 250], 0u);
    int covered = 0, shown = 0;
    for (int x = 150; x < 230; ++x) {
        const size_t i = size_t(120 * 496 + x);
        if (high[i]) {
            EXPECT_EQ(px[i], high[i]);
            ++covered;
        } else {
            EXPECT_EQ(px[i], tri);
            ++shown;
        }
    }
    EXPECT_GT(covered, 0);
    EXPECT_GT(shown, 0);
    // Behind it, layer 0 priority 0 (map columns 30 and up) is hidden by the triangle.
    EXPECT_EQ(px[200 * 496 + 250], tri);
}

// The fuzz program's band of the picture: its rows are the whole picture's, the 3-D
// picture's and the layers', and every row outside it keeps what was there (bands at the
// top, the middle, one row at the bottom, the whole, and none), in scenes of flat,
// textured, lit, translucent polygons and of the layers.
TEST(Model2Layers, RenderLinesDrawsTheWholePicturesRowsInItsBand) {
    for (auto scene : {testing::tilemapScene, testing::flatScene, testing::texturedScene, testing::litScene, testing::translucentScene}) {
        Rig r;
        scene(r);
        r.walk();
        const auto whole = r.software();
        for (auto [first, end] : std::vector<std::pair<int, int>>{{0, 3}, {100, 196}, {150, 162}, {383, 384}, {0, 384}, {50, 50}}) {
            std::vector<uint32_t> band(496 * 384, 0x12345678u);
            r.video->attach(r.memory());
            r.video->renderLines(band.data(), first, end);
            int wrong = 0, touched = 0;
            for (int y = 0; y < 384; ++y)
                for (int x = 0; x < 496; ++x) {
                    const size_t i = size_t(y * 496 + x);
                    if (y >= first && y < end) wrong += band[i] != whole[i];
                    else touched += band[i] != 0x12345678u;
                }
            EXPECT_EQ(wrong, 0) << first << ".." << end;
            EXPECT_EQ(touched, 0) << first << ".." << end;
        }
        // And the next whole picture is whole again.
        EXPECT_EQ(r.software(), whole);
    }
}

}  // namespace
}  // namespace vantile::model2
