#pragma once
// The enhanced System 22 renderer: replays a captured frame's triangles on the GPU at 2,
// 3, 4 or 8 times the board's 640 x 480 picture with 4-sample anti-aliasing and
// filtered textures, over the software picture underneath, then applies the text
// planes, the final gain and the output gamma. OpenGL 3.3 core on the shared headless
// context; the result is read back into `enhancedPicture`.

#include "systems/namco22/models/Namco22GPUFrame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vantile::platform {
class HeadlessGL;
}

namespace vantile::namco22 {

class Namco22GL {
public:
    // The tables the GPU needs once: tile map (1 048 576 tile numbers), tile attributes
    // (1 048 576 four-bit values), tile pixels and sprite pixels.
    struct Textures {
        std::span<const uint16_t> tile_map;
        std::span<const uint8_t> tile_attr;
        std::span<const uint8_t> tiles;
        std::span<const uint8_t> sprites;
    };

    // Makes the context (null with the reason when there is none); the default is the
    // shared headless context. Tests hand in one that fails to see the fall-back.
    using ContextMaker = std::function<std::unique_ptr<platform::HeadlessGL>(std::string*)>;

    static bool scaleAllowed(int scale) { return scale == 2 || scale == 3 || scale == 4 || scale == 8; }
    // A renderer, or null (with the reason in `why` and, for shader faults, a message on
    // standard output) when the scale is not allowed or anything cannot be made. Made on
    // any thread; the context is released there and taken by the thread that renders.
    static std::unique_ptr<Namco22GL> create(int scale, const Textures& textures, std::string* why = nullptr,
                                             const ContextMaker& make = {});
    ~Namco22GL();
    Namco22GL(const Namco22GL&) = delete;
    Namco22GL& operator=(const Namco22GL&) = delete;

    // Draws one frame and waits for it; false when the context cannot be made current
    // (the previous picture stays).
    bool render(const Namco22GPUFrame& frame);

    const std::vector<uint32_t>& enhancedPicture() const { return picture_; }
    int scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Namco22GL() = default;
    bool build(const Textures& textures, std::string* why);
    void release_objects();

    std::unique_ptr<platform::HeadlessGL> gl_;
    std::thread::id current_;
    int scale_ = 0, width_ = 0, height_ = 0;
    uint32_t tileBytes_ = 0, spriteBytes_ = 0;
    std::vector<uint32_t> picture_, rows_;

    struct Objects;
    std::unique_ptr<Objects> o_;
};

}  // namespace vantile::namco22
