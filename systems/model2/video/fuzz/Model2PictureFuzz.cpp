// A frame's picture from a fuzzed display list: the walk, the FIFO, stored models, polygon
// processing, the software rasteriser, the tilemap layers and the GPU export, over texture
// sheets, tile and character memories filled with a fixed pseudo-random pattern.
//   byte 0   bits 0-1 near cull (0, 100, 255, 7), bit 2 the board's display offsets,
//            bit 3 the whole picture with the tilemaps, which also get the fuzz bytes
//            (otherwise the 3-D picture alone), bits 4-6 n: the walk's length, 16 to
//            16,384 commands for 0-6, 7 the whole frame's walk as the board has it
//   byte 1   the band of the picture drawn, its backdrop, 3-D picture and layers (the
//            walk, polygon processing and the GPU export are whole): bits 0-2 k, 3 << k
//            lines (3 to 192), 7 all 384; bits 3-7 where it starts, in steps of 12 lines
//            (the eight layers and the polygons' pixels of the whole picture were most of
//            an input's time under the sanitizers)
//   rest     buffer RAM from word 0 (the display list); after it, as many of the board's
//            power-on words as the walk's length, ends of the list (a list walked into
//            zeros instead is 32,768 commands, most of an input, unless the input spells
//            them out), the rest words that end a strip and then the list (a strip runs
//            on through power-on words, thousands of polygons)
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/model2/video/testing/Model2SceneRig.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::model2;

namespace {

constexpr int kMaxDrawnPolygons = 256;

model2::testing::Rig& memories() {
    static model2::testing::Rig rig = [] {
        model2::testing::Rig r;
        uint32_t x = 0x12345678u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (auto& w : r.tex0) w = next();
        for (auto& w : r.tex1) w = next();
        for (auto& w : r.palette) w = uint16_t(next());
        for (auto& w : r.chars) w = uint16_t(next());
        return r;
    }();
    return rig;
}

std::vector<uint8_t> seed(void (*scene)(model2::testing::Rig&), uint8_t flags, uint8_t band) {
    model2::testing::Rig r;
    scene(r);
    std::vector<uint8_t> out{flags, band};
    out.insert(out.end(), r.buffer.begin(), r.buffer.begin() + 4 * r.at);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The scenes' 48 lines from line 168, where each has polygons (and the tilemaps
        // and backdrop are drawn), a byte's change from the whole picture (7); walks of
        // 1,024 or 4,096 commands, a bit or two from the whole frame's (the seeds set the
        // corpus's usual cost: a whole walk, or picture, in a seed was most of the time).
        return std::vector<std::vector<uint8_t>>{
            seed(model2::testing::flatScene, 0x42, 0x74), seed(model2::testing::texturedScene, 0x32, 0x74),
            seed(model2::testing::litScene, 0x32, 0x74), seed(model2::testing::translucentScene, 0x36, 0x74),
            seed(model2::testing::tilemapScene, 0x3A, 0x74)};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    model2::testing::Rig& m = memories();
    const uint8_t flags = data[0];
    const bool whole = flags & 8;
    const uint8_t band = data[1];
    const int bandLines = 3 << (band & 7);
    const int firstLine = std::min(12 * (band >> 3), Model2Video::kHeight - bandLines);
    data += 2;
    size -= 2;
    auto filled = [&m](uint32_t word) {
        std::vector<uint8_t> b(m.buffer.size());
        for (size_t o = 0; o + 4 <= b.size(); o += 4) std::memcpy(&b[o], &word, 4);
        return b;
    };
    static const std::vector<uint8_t> powerOn = filled(0x07800F0Fu), ends = filled(0x07800000u);
    static const uint32_t lengths[8] = {16, 64, 256, 1024, 4096, 8192, 16384, Model2Geometry::kListBound};
    const uint32_t length = lengths[(flags >> 4) & 7];
    // Only the bytes the last input wrote go back to end words and zeros: the memories
    // are 192 KiB, an input a few hundred bytes.
    const size_t listBytes = std::min(size, m.buffer.size());
    static size_t bufferWritten = m.buffer.size(), tilesWritten = m.tiles.size() * 2;
    std::memcpy(m.buffer.data(), ends.data(), bufferWritten);
    std::memset(m.tiles.data(), 0, tilesWritten);
    bufferWritten = std::min(m.buffer.size(), (listBytes + 3) / 4 * 4 + 4 * size_t(length));
    std::memcpy(m.buffer.data(), powerOn.data(), bufferWritten);
    std::memcpy(m.buffer.data(), data, listBytes);
    tilesWritten = whole ? std::min(size, m.tiles.size() * 2) : 0;
    std::memcpy(m.tiles.data(), data, tilesWritten);
    // One geometrizer, picture and layer unit for the process, put back as built for each
    // input: their memories are megabytes, fresh mappings under AddressSanitizer.
    static Model2Geometry geo({}, {});
    static Model2Video video(geo);
    static std::vector<uint32_t> out(496 * 384);
    // `out` is not cleared: the whole picture covers it, the 3-D one only lays its drawn
    // pixels over it, and nothing here reads it back.
    geo.reset();
    geo.walkBound = length;
    static const uint8_t clips[4] = {0, 100, 255, 7};
    geo.masterZClip = clips[flags & 3];
    if (!(flags & 4)) geo.crtcX = geo.renderX = 0, geo.crtcY = geo.renderY = 0;
    video.attach(m.memory());
    geo.parseDisplayList();
    // A short list can loop into thousands of screen-sized polygons, seconds of honest
    // drawing under the sanitizers: such frames are walked and exported but not drawn.
    if (geo.polyCount <= kMaxDrawnPolygons) {
        if (whole) video.renderLines(out.data(), firstLine, firstLine + bandLines);
        else geo.renderLines(out.data(), firstLine, firstLine + bandLines);
    }
    static std::vector<Model2GPUPolygon> polys;
    static std::vector<Model2GPUVertex> verts;
    geo.exportForGPU(polys, verts);
    for (const Model2GPUVertex& v : verts)
        if (v.poly >= polys.size()) __builtin_trap();
    return 0;
}
