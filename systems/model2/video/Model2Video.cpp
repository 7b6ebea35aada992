// Tilemap layers: pens, the four layers in normal and two-page mode, and the split of the
// picture around the 3-D picture.
#include "systems/model2/video/Model2Video.hpp"

#include "emukit/FillCopies.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::model2 {

namespace {
constexpr uint32_t kXScroll = 0xA000 / 2, kYScroll = 0xA008 / 2, kLineScroll = 0x8000 / 2;
constexpr uint32_t kMask[2] = {0xC000 / 2, 0xD000 / 2};
}  // namespace

Model2Video::Model2Video(Model2Geometry& geometry)
    : geometry_(geometry), pens_(4096, 0xFF000000u), layerBuffer_(size_t(kWidth) * kHeight, 0),
      zeros_(Model2PictureMemory::kCharWords, 0) {
    attach(Model2PictureMemory{});
}

void Model2Video::attach(const Model2PictureMemory& m) {
    geometry_.attach(m);
    tiles_ = m.tileRAM.size() >= Model2PictureMemory::kTileWords ? m.tileRAM.data() : zeros_.data();
    chars_ = m.charRAM.size() >= Model2PictureMemory::kCharWords ? m.charRAM.data() : zeros_.data();
    palette_ = m.palette.size() >= Model2PictureMemory::kPaletteWords ? m.palette.data() : zeros_.data();
    xlat_ = m.colourTable.size() >= Model2PictureMemory::kColourWords ? m.colourTable.data() : zeros_.data();
}

void Model2Video::updatePens() {
    const auto& g = Model2Geometry::gammaTable();
    auto x = [&](uint32_t i) { return uint32_t(g[xlat_[i & 0x7FFF] & 0xFF]); };
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint32_t c = palette_[i];
        pens_[i] = 0xFF000000u | x(((c & 31) << 8) + 64) << 16 | x(0x2000 + (((c >> 5) & 31) << 8) + 64) << 8 |
                   x(0x4000 + (((c >> 10) & 31) << 8) + 64);
    }
}

void Model2Video::drawLayer(int code, bool opaque) { drawLayer(code, opaque, layerBuffer_.data()); }

// Pens always have alpha 0xFF, so drawing a layer straight into a picture is the same as
// drawing it into a cleared scratch picture and laying the non-zero pixels over.
void Model2Video::drawLayer(int code, bool opaque, uint32_t* target) { drawLayerLines(code, opaque, target, 0, kHeight); }

void Model2Video::drawLayerLines(int code, bool opaque, uint32_t* target, int firstLine, int endLine) {
    const int n = code >> 1;
    const uint32_t p = uint32_t(code & 1);
    const uint16_t yscroll = tiles_[kYScroll + uint32_t(n)];
    if (yscroll & 0x8000) return;
    const int mode = (tiles_[kYScroll + uint32_t(n & 2)] >> 13) & 3;
    if (mode != 0 && (n & 1)) return;  // the odd layer of a two-page pair is not drawn
    const uint16_t xscroll = tiles_[kXScroll + uint32_t(n)];
    if (!opaque) {
        // A layer with no tile of this priority in its page (or pages) draws nothing.
        const uint16_t* first = &tiles_[0x1000 * uint32_t(n)];
        const uint16_t* last = first + (mode != 0 && n < 3 ? 0x2000 : 0x1000);
        const uint16_t bit = p ? 0x8000 : 0;
        if (std::none_of(first, last, [bit](uint16_t t) { return (t & 0x8000) == bit; })) return;
    }
    const uint32_t* pens = pens_.data();
    const uint32_t want = uint32_t(n & 1);
    for (int y = firstLine; y < endLine; ++y) {
        const uint32_t xs = (xscroll & 0x8000) ? tiles_[kLineScroll + 0x200 * uint32_t(n) + uint32_t(y)] : xscroll;
        const uint32_t mapyFull = uint32_t(yscroll) + uint32_t(y);
        const uint32_t mapy = mapyFull & 511;
        const uint32_t rowWord = 2 * (mapy & 7);
        const uint32_t tileRow = ((mapy >> 3) & 63) * 64;
        uint32_t* out = target + size_t(y) * kWidth;
        // The pair's window mask for this line, one bit per 8 screen columns: 1 where this
        // layer draws (the even layer where the mask bit is 0, the odd one where it is 1).
        const uint16_t* mask = &tiles_[kMask[n >> 1] + uint32_t(y) * 4];
        uint64_t cells = ~uint64_t(0);  // two-page mode has no mask
        if (mode == 0) {
            const uint64_t m = uint64_t(mask[0]) << 48 | uint64_t(mask[1]) << 32 | uint64_t(mask[2]) << 16 | mask[3];
            cells = want ? m : ~m;
            if (cells == 0) continue;
        }
        auto drawsAt = [cells](int sx) { return (cells << (sx >> 3)) >> 63; };
        const uint32_t shift = mode == 0 ? xs : (xs & 0x1FF);
        const uint32_t split = xs & 0x1FF, b9 = (xs >> 9) & 1;
        const uint32_t linePage = mode == 1 ? uint32_t(n) + ((mapyFull >> 9) & 1) : uint32_t(n);
        int x = 0;
        while (x < kWidth) {
            // Jump over the cells the mask gives to the other layer of the pair.
            if (!drawsAt(x)) {
                const uint64_t rest = cells << (x >> 3);
                if (!rest) break;
                x = ((x >> 3) + std::countl_zero(rest)) * 8;
                if (x >= kWidth) break;
            }
            const uint32_t mapx = (uint32_t(x) - shift) & 511;
            int len = int(8 - (mapx & 7));
            if (len > kWidth - x) len = kWidth - x;
            const int sx0 = x;
            x += len;
            const bool first = drawsAt(sx0), last = drawsAt(sx0 + len - 1);
            if (!first && !last) continue;
            uint32_t page = linePage;
            if (mode >= 2) page = uint32_t(n) + (uint32_t(sx0) >= split ? b9 : 1 - b9);
            const uint16_t tile = tiles_[(0x1000 * page + tileRow + ((mapx >> 3) & 63)) & 0x7FFF];
            if (!opaque && uint32_t(tile >> 15) != p) continue;
            const uint32_t ch = (tile & 0x3FFFu) * 16 + rowWord;
            uint32_t row = (uint32_t(chars_[ch]) << 16 | chars_[ch + 1]) << (4 * (mapx & 7));
            if (!row && !opaque) continue;
            const uint32_t* pal = pens + ((tile >> 7) & 0xFF) * 16;
            uint32_t* o = out + sx0;
            if (first && last) {
                if (opaque && len == 8) {
                    // A whole tile row made apart and stored with one copy: under the
                    // sanitizers one check for the eight pixels rather than one each.
                    const uint32_t px[8] = {pal[row >> 28],        pal[(row >> 24) & 15], pal[(row >> 20) & 15],
                                            pal[(row >> 16) & 15], pal[(row >> 12) & 15], pal[(row >> 8) & 15],
                                            pal[(row >> 4) & 15],  pal[row & 15]};
                    std::memcpy(o, px, sizeof px);
                } else if (opaque)
                    for (int k = 0; k < len; ++k, row <<= 4) o[k] = pal[row >> 28];
                else
                    for (int k = 0; k < len; ++k, row <<= 4)
                        if (row >> 28) o[k] = pal[row >> 28];
                continue;
            }
            for (int k = 0; k < len; ++k, row <<= 4) {
                const uint32_t pix = row >> 28;
                if ((pix || opaque) && drawsAt(sx0 + k)) o[k] = pal[pix];
            }
        }
    }
}

void Model2Video::drawBehind(uint32_t* out, int firstLine, int endLine) {
    updatePens();
    fillByCopies(out + size_t(firstLine) * kWidth, size_t(kWidth) * size_t(endLine - firstLine), pens_[0]);
    drawLayerLines(6, true, out, firstLine, endLine);
    drawLayerLines(4, true, out, firstLine, endLine);
    drawLayerLines(2, false, out, firstLine, endLine);
    drawLayerLines(0, false, out, firstLine, endLine);
}

void Model2Video::renderLines(uint32_t* out, int firstLine, int endLine) {
    firstLine = std::clamp(firstLine, 0, kHeight);
    endLine = std::clamp(endLine, firstLine, kHeight);
    drawBehind(out, firstLine, endLine);
    geometry_.renderLines(out, firstLine, endLine);
    for (int code : {7, 5, 3, 1}) drawLayerLines(code, false, out, firstLine, endLine);
}

void Model2Video::render(uint32_t* out) {
    drawBehind(out);
    geometry_.render(out);
    for (int code : {7, 5, 3, 1}) drawLayer(code, false, out);
}

void Model2Video::renderLayers(uint32_t* low, uint32_t* high) {
    drawBehind(low);
    std::fill(high, high + size_t(kWidth) * kHeight, 0u);
    for (int code : {7, 5, 3, 1}) drawLayer(code, false, high);
}

}  // namespace vantile::model2
