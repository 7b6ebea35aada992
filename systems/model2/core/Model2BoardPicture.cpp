/*
 * Joins the board to the code that draws it, by handing over views of the board's memories and
 * copies of a few registers. The display list is walked during the frame and the drawing comes
 * later, so both steps refresh the registers and views first. Drawing then goes either to the
 * software layers or to the scaled renderer.
 */
#include "systems/model2/core/Model2BoardPicture.hpp"

#include <cstring>
#include <span>

namespace vantile::model2 {

namespace {

std::span<const uint8_t> region(const Model2ROMs& roms, const char* name)
{
    // A set without this region gives an empty span. Otherwise the span points into the board's
    // ROMs, which must outlive it.
    const auto it = roms.regions.find(name);
    if (it == roms.regions.end()) return {};
    return it->second;
}

// A board memory seen as little-endian words of type T (the host is little-endian, as the
// i960 is); a trailing partial word is left out.
template <typename T>
std::span<const T> words(const Model2Memory& m)
{
    return {reinterpret_cast<const T*>(m.data()), m.size() / sizeof(T)};
}

}  // namespace

// The members are built in the order geometry_, video_, renderer_, because each is given the ones
// before it.
Model2BoardPicture::Model2BoardPicture(const Model2Board& board, int scale, Model2GL::ContextMaker make)
    : geometry_(region(board.roms, "polygons"), region(board.roms, "textures")), video_(geometry_),
      renderer_(geometry_, video_, scale, std::move(make))
{
    copyRegisters(board);
}

Model2BoardPicture::~Model2BoardPicture() = default;

Model2PictureMemory Model2BoardPicture::memoryOf(const Model2Board& board)
{
    Model2PictureMemory m;
    m.bufferRAM = std::span<const uint8_t>(board.bufferRAM.bytes);
    m.textureRAM0 = words<uint32_t>(board.textureRAM0);
    m.textureRAM1 = words<uint32_t>(board.textureRAM1);
    m.luma = std::span<const uint8_t>(board.lumaRAM.bytes);
    m.palette = words<uint16_t>(board.paletteRAM);
    m.colourTable = words<uint16_t>(board.colorXlat);
    m.tileRAM = words<uint16_t>(board.tileRAM);
    m.charRAM = words<uint16_t>(board.charRAM);
    m.geoReadStart = board.geoReadStart;
    return m;
}

void Model2BoardPicture::copyRegisters(const Model2Board& board)
{
    // The cast makes the low 16 bits signed: 0xFFFF becomes -1.
    geometry_.crtcX = int16_t(board.crtcX);
    geometry_.crtcY = int16_t(board.crtcY);
    geometry_.renderX = int16_t(board.renderX);
    geometry_.renderY = int16_t(board.renderY);
    geometry_.masterZClip = board.masterZClip;
}

void Model2BoardPicture::parseDisplayList(Model2Board& board)
{
    copyRegisters(board);
    geometry_.attach(memoryOf(board));
    geometry_.parseDisplayList();
}

void Model2BoardPicture::render(Model2Board& board, uint32_t* pixels)
{
    copyRegisters(board);
    const Model2PictureMemory memory = memoryOf(board);
    // The software path writes straight into pixels, the other copies a finished picture. Either
    // way the caller must provide width() times height() words.
    if (!renderer_.enhanced()) {
        video_.attach(memory);
        video_.render(pixels);
        return;
    }
    renderer_.draw(memory);
    const auto& picture = renderer_.picture();
    std::memcpy(pixels, picture.data(), picture.size() * sizeof(uint32_t));
}

}  // namespace vantile::model2
