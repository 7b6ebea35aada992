#pragma once
// Where the board meets its picture side (the geometrizer with its rasteriser and the
// tilemap layers): the board calls `parseDisplayList` at the start of line 384 and the
// core calls `render` after each frame. A board without one draws nothing: the core's
// picture stays black.
#include <cstdint>

namespace vantile::model2 {

class Model2Board;

class Model2Picture {
public:
    virtual ~Model2Picture() = default;
    // The display list from the board's geoReadStart, walked once a frame (or every
    // other frame) at line 384.
    virtual void parseDisplayList(Model2Board& board) = 0;
    // The frame's picture, width() x height() pixels 0xAARRGGBB, from the board's state
    // after it.
    virtual void render(Model2Board& board, uint32_t* pixels) = 0;
    // 496 x 384, or a multiple of it when the picture is drawn at a higher scale.
    virtual int width() const { return 496; }
    virtual int height() const { return 384; }
};

}  // namespace vantile::model2
