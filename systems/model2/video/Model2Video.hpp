#pragma once
// The Model 2 tilemap layers: four character-based scroll layers from tile memory,
// split into the part behind the 3-D picture and the part in front of it. The software
// picture lays the geometrizer's 3-D picture between the two; the GPU renderer takes the
// two layer pictures instead.

#include "systems/model2/video/Model2Geometry.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::model2 {

class Model2Video {
public:
    static constexpr int kWidth = 496, kHeight = 384;

    explicit Model2Video(Model2Geometry& geometry);

    // Points the layers (and the geometrizer) at the board's memories.
    void attach(const Model2PictureMemory& memory);

    // The whole software picture, 496 x 384, row stride 496.
    void render(uint32_t* out);
    // The layers behind the 3-D picture (over the backdrop) into `low`, those in front
    // into `high` (0 where no layer pixel is).
    void renderLayers(uint32_t* low, uint32_t* high);
    // Fuzz-only: render on lines [firstLine, endLine) only, the backdrop, the 3-D
    // picture and the layers, every other row of `out` as it was (a fuzz program
    // choosing a band of the picture, where the whole one's eight layers and polygons
    // are most of an input's time under the sanitizers).
    void renderLines(uint32_t* out, int firstLine, int endLine);

    void updatePens();
    // code = layer * 2 + priority; opaque writes every pixel of every tile. Into the
    // scratch picture (`layerBuffer`), or into `target`.
    void drawLayer(int code, bool opaque);
    void drawLayer(int code, bool opaque, uint32_t* target);

    const std::vector<uint32_t>& pens() const { return pens_; }
    const std::vector<uint32_t>& layerBuffer() const { return layerBuffer_; }

private:
    void drawBehind(uint32_t* out, int firstLine = 0, int endLine = kHeight);
    void drawLayerLines(int code, bool opaque, uint32_t* target, int firstLine, int endLine);

    Model2Geometry& geometry_;
    std::vector<uint32_t> pens_;
    std::vector<uint32_t> layerBuffer_;
    const uint16_t* tiles_ = nullptr;
    const uint16_t* chars_ = nullptr;
    const uint16_t* palette_ = nullptr;
    const uint16_t* xlat_ = nullptr;
    std::vector<uint16_t> zeros_;
};

}  // namespace vantile::model2
