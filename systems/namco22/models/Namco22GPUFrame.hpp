#pragma once
// What a captured System 22 frame hands to a GPU renderer: screen-space triangles with
// their per-primitive render records, and the layers composed around them.

#include <cstdint>
#include <vector>

namespace vantile::namco22 {

struct Namco22GPUPoly {
    float clipX0, clipY0, clipX1, clipY1;
    float fogR, fogG, fogB;
    float fadeR, fadeG, fadeB;
    float polyR, polyG, polyB;
    int32_t flags;  // bit 0 textured, 1 shaded, 2 per-pixel depth cue, 3 polygon colour, 4 alpha on all pixels, 5 sprite, 6 Super rules
    int32_t pens, penMask, penShift, bank;
    int32_t fogFactor, fadeFactor;
    int32_t czBank, czDelta;
    int32_t alphaFactor, alphaPen;
    int32_t over;
    int32_t spriteBase, flipX, flipY;
};
static_assert(sizeof(Namco22GPUPoly) == 112);

struct Namco22GPUVertex {
    float x, y;
    float ooz, uoz, voz, ioz;
    uint32_t poly;
};
static_assert(sizeof(Namco22GPUVertex) == 28);

struct Namco22GPUFrame {
    const Namco22GPUPoly* polys = nullptr;
    uint32_t polyCount = 0;
    const Namco22GPUVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint32_t* picture = nullptr;
    const uint32_t* textAdd = nullptr;
    const uint32_t* textMul = nullptr;
    const uint32_t* pens = nullptr;
    const uint8_t* czTables = nullptr;
    const uint32_t* gamma = nullptr;
    float fadeR = 1, fadeG = 1, fadeB = 1;
    float floorR = 0, floorG = 0, floorB = 0;
    int32_t overDefault = 1;
};

struct ns22_gpu_capture {
    std::vector<Namco22GPUPoly> polys;
    std::vector<Namco22GPUVertex> vertices;
    std::vector<uint32_t> text_add, text_mul;
    std::vector<uint8_t> cz_copy;
    std::vector<uint32_t> gamma = std::vector<uint32_t>(256);
    std::vector<uint32_t> kept;  // the picture while the text layer is drawn on its own
};

}  // namespace vantile::namco22
