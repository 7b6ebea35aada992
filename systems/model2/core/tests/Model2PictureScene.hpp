#pragma once
// The scene the synthetic 2A set's i960 writes for the end-to-end picture tests: a tilemap
// backdrop with a layer of text in front of part of the picture, two flat and two
// textured polygons between them. The scene is built with the picture tests' rig and
// turned into the blocks the i960 copies from its ROM.
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <cstring>
#include <vector>

namespace model2_test {

using vantile::model2::testing::Rig;

inline void pictureScene(Rig& r)
{
    namespace t = vantile::model2::testing;
    t::tilemapScene(r);  // layers and their pens; its display list is replaced below
    t::checkerTexture(r, r.tex0, 64, 32, 64, 64, 8);
    r.palette[0x1000 + 2] = Rig::rgb(4, 31, 4);
    r.palette[0x1000 + 3] = Rig::rgb(4, 4, 31);
    r.palette[0x1000 + 5] = Rig::rgb(28, 24, 10);
    r.palette[0x1000 + 6] = Rig::rgb(10, 20, 30);
    r.at = 0;
    r.texAt = 0;
    r.fullWindow();
    r.zAdjust(1.0f);
    const uint32_t flat2 = r.header(0, 0, 0, 2 << 6), flat3 = r.header(0, 0, 0, 3 << 6);
    const uint32_t tex = r.header(Rig::texHeader0(1, 1, 2, 0xC0), 0, uint16_t(2 | 1 << 6), 5 << 6);
    const uint32_t texSee = r.header(Rig::texHeader0(1, 1, 3, 0xC0), 0, uint16_t(2 | 1 << 6), 6 << 6);
    r.rect(300, 30, 480, 140, 2.0f, flat2);
    r.polygon({{200, 200, 1.5f}, {470, 230, 1.5f}, {330, 370, 1.5f}}, flat3, 180);
    r.rect(30, 40, 222, 232, 1.0f, tex, 64);
    r.polygon({{60, 250, 1.0f, 0, 0}, {250, 265, 1.0f, 64, 0}, {230, 375, 1.0f, 64, 64}, {40, 360, 1.0f, 0, 64}}, texSee);
    r.end();
}

// The rig's memories as blocks at the board's addresses: runs of non-zero words (gaps of
// up to 8 zero words joined), the display list last.
inline std::vector<PictureBlock> pictureBlocks(const Rig& r)
{
    std::vector<PictureBlock> blocks;
    auto runs = [&](PictureBlock::Kind kind, uint32_t base, uint32_t stride, const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        const size_t words = bytes / 4;
        auto word = [&](size_t k) {
            uint32_t w;
            std::memcpy(&w, p + 4 * k, 4);
            return w;
        };
        for (size_t k = 0; k < words;) {
            if (!word(k)) {
                ++k;
                continue;
            }
            size_t end = k + 1, zeros = 0;
            for (size_t j = k + 1; j < words && zeros <= 8; ++j) {
                if (word(j)) {
                    end = j + 1;
                    zeros = 0;
                } else {
                    ++zeros;
                }
            }
            blocks.push_back({kind, base + stride * uint32_t(k), std::vector<uint8_t>(p + 4 * k, p + 4 * end)});
            k = end;
        }
    };
    runs(PictureBlock::texture, 0x12000000, 8, r.tex0.data(), r.tex0.size() * 4);
    runs(PictureBlock::texture, 0x12400000, 8, r.tex1.data(), r.tex1.size() * 4);
    blocks.push_back({PictureBlock::luma, 0x12800000, std::vector<uint8_t>(r.luma.begin(), r.luma.end())});
    runs(PictureBlock::words, 0x01800000, 4, r.palette.data(), r.palette.size() * 2);
    runs(PictureBlock::words, 0x01810000, 4, r.colour.data(), 0xC000);  // the i960 sees three banks
    runs(PictureBlock::words, 0x01000000, 4, r.tiles.data(), r.tiles.size() * 2);
    runs(PictureBlock::words, 0x01080000, 4, r.chars.data(), r.chars.size() * 2);
    blocks.push_back({PictureBlock::words, 0x00900000, std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + 4 * r.at)});
    return blocks;
}

}  // namespace model2_test
