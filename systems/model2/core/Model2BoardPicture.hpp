#pragma once
// The board's picture side: the geometrizer and the tilemap layers over views of the
// board's memories. The board walks the display list through it at line 384 and the core
// has it draw after each frame, on the GPU at 2, 4 or 8 times the picture when a context
// can be made (`Model2Renderer`), else the software picture at 496 x 384.
#include "systems/model2/board/Model2Board.hpp"
#include "systems/model2/board/Model2Picture.hpp"
#include "systems/model2/video/gl/Model2GL.hpp"

namespace vantile::model2 {

class Model2BoardPicture final : public Model2Picture {
public:
    // Built on the launch thread: a GPU context is made and released here, and taken by
    // the thread that first draws.
    Model2BoardPicture(const Model2Board& board, int scale, Model2GL::ContextMaker make = {});
    ~Model2BoardPicture() override;

    void parseDisplayList(Model2Board& board) override;
    void render(Model2Board& board, uint32_t* pixels) override;
    int width() const override { return renderer_.width(); }
    int height() const override { return renderer_.height(); }

    // The views of the board's memories the picture reads.
    static Model2PictureMemory memoryOf(const Model2Board& board);

    Model2Geometry& geometry() { return geometry_; }
    const Model2Renderer& renderer() const { return renderer_; }

private:
    void copyRegisters(const Model2Board& board);

    Model2Geometry geometry_;
    Model2Video video_;
    Model2Renderer renderer_;
};

}  // namespace vantile::model2
