#pragma once
// The enhanced Model 2 renderer: the geometrizer's polygons drawn on the GPU at 2, 4 or 8
// times 496 x 384 with 4-sample anti-aliasing, between the tilemap layers behind and in
// front of the 3-D picture. OpenGL 3.3 core on the shared headless context; the same
// texel addressing, detail levels and colour steps as the software path, in GLSL.
// `Model2Renderer` picks this renderer or the software picture for a render scale.

#include "systems/model2/video/Model2Video.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantile::platform {
class HeadlessGL;
}

namespace vantile::model2 {

class Model2GL {
public:
    using ContextMaker = std::function<std::unique_ptr<platform::HeadlessGL>(std::string*)>;

    static bool scaleAllowed(int scale) { return scale == 2 || scale == 4 || scale == 8; }
    // A renderer, or null with the reason in `why` when the scale is not 2, 4 or 8, there is
    // no context (from `make`, the headless helper by default) or anything cannot be made.
    // A shader that does not build also prints its line. The context is released on the
    // creating thread and taken by the thread that renders.
    static std::unique_ptr<Model2GL> create(int scale, std::string* why = nullptr, ContextMaker make = {});
    ~Model2GL();
    Model2GL(const Model2GL&) = delete;
    Model2GL& operator=(const Model2GL&) = delete;

    // One frame into `into` (width x height pixels, 0xAARRGGBB); `low` and `high` are 496 x 384
    // scratch pictures for the layers. False (and `into` unchanged) when the context cannot be
    // made current or GL reports an error.
    bool render(Model2Geometry& geometry, Model2Video& video, const Model2PictureMemory& memory, uint32_t* low,
                uint32_t* high, uint32_t* into);

    int scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Objects;
    Model2GL();
    bool build(std::string* why);
    void releaseObjects();

    std::unique_ptr<platform::HeadlessGL> gl_;
    std::unique_ptr<Objects> o_;
    std::thread::id current_;
    int scale_ = 0, width_ = 0, height_ = 0;
    std::vector<Model2GPUPolygon> polygons_;
    std::vector<Model2GPUVertex> vertices_, opaque_, translucent_;
};

// The core's picture at a requested render scale: the GPU renderer at 2, 4 or 8 when it can
// be made, otherwise the software picture at 496 x 384.
class Model2Renderer {
public:
    Model2Renderer(Model2Geometry& geometry, Model2Video& video, int scale, Model2GL::ContextMaker make = {});
    ~Model2Renderer();
    void draw(const Model2PictureMemory& memory);
    int width() const { return width_; }
    int height() const { return height_; }
    bool enhanced() const { return gl_ != nullptr; }
    const std::vector<uint32_t>& picture() const { return picture_; }
    const std::string& fallbackReason() const { return why_; }

private:
    Model2Geometry& geometry_;
    Model2Video& video_;
    std::unique_ptr<Model2GL> gl_;
    int width_ = 496, height_ = 384;
    std::vector<uint32_t> picture_, low_, high_;
    std::string why_;
};

}  // namespace vantile::model2
