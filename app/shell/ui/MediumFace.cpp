/*
 * Makes a heavier face out of a font file by thickening its outlines with FreeType.
 * addEmboldenedFace renders the letters at once, reserves an atlas rectangle for each and keeps
 * their coverage in a map by atlas; the builder copies it in once the atlas is packed. So the
 * atlas needs emboldeningBuilder() as its builder and its faces added before it is built, or the
 * reserved rectangles stay unpainted.
 */
#include "app/shell/ui/MediumFace.hpp"

#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace vantile::shell::ui {

namespace {

// One letter's coverage, waiting for the atlas rectangle reserved for it.
struct EmboldenedLetter {
    // An index and not a pointer, since the atlas may move its rectangles as more are added.
    int rect = -1;
    int width = 0, height = 0;
    // Rows of exactly `width` bytes, with no padding between them.
    std::vector<uint8_t> alpha;
};

std::map<const ImFontAtlas*, std::vector<EmboldenedLetter>>& emboldenedLetters() {
    static std::map<const ImFontAtlas*, std::vector<EmboldenedLetter>> kept;
    return kept;
}

// Started once and shared by all faces. A failed start is kept as null, and addEmboldenedFace then
// returns null.
FT_Library freetype() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// FreeType counts in 64ths of a pixel: 64 gives 1 and 65 gives 2.
long ceilPixels(long v) { return (v + 63) >> 6; }

bool buildAndPaint(ImFontAtlas* atlas) {
    // Has to come first: the pixels and the rectangles' places exist only after the build.
    if (!ImGuiFreeType::GetBuilderForFreeType()->FontBuilder_Build(atlas)) return false;
    auto found = emboldenedLetters().find(atlas);
    if (found == emboldenedLetters().end()) return true;
    for (const EmboldenedLetter& l : found->second) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(l.rect);
        // A rectangle that found no place has no valid position to paint at.
        if (!r || !r->IsPacked() || r->Width < l.width || r->Height < l.height) continue;
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) {
                // In a texture 512 wide, pixel (3, 2) of a letter placed at (10, 20) is 22 * 512 +
                // 13 = 11277.
                size_t at = size_t(r->Y + y) * atlas->TexWidth + (r->X + x);
                uint8_t a = l.alpha[size_t(y) * l.width + x];
                if (atlas->TexPixelsAlpha8) atlas->TexPixelsAlpha8[at] = a;
                // White with the coverage as alpha, so that the colour of the drawn text tints it.
                if (atlas->TexPixelsRGBA32) atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
            }
    }
    return true;
}

}  // namespace

ImFont* addEmboldenedFace(ImFontAtlas* atlas, const std::string& file, float size, const ImWchar* ranges,
                          float emFraction) {
    FT_Library lib = freetype();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return nullptr;
    // Closes the face on every way out. The glyph bitmaps belong to the face, so they are copied
    // before that.
    struct Done {
        FT_Face f;
        ~Done() { FT_Done_Face(f); }
    } done{face};
    // Sized as ImGui's FreeType builder sizes a face: ascender to descender is `size`.
    FT_Size_RequestRec request = {};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(size * 64);
    if (FT_Request_Size(face, &request) != 0) return nullptr;
    // The face itself holds the space only; every other letter is added drawn here.
    static const ImWchar space[] = {0x20, 0x20, 0};
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 1;
    ImFont* font = atlas->AddFontFromFileTTF(file.c_str(), size, &config, space);
    if (!font) return nullptr;
    const long ascent = ceilPixels(face->size->metrics.ascender);
    // The em size in 64ths of a pixel times the fraction: an em of 16 pixels is 1024, and 0.02 of
    // it is 20, about a third of a pixel.
    const FT_Pos strength = FT_Pos(emFraction * float(FT_MulFix(face->units_per_EM, face->size->metrics.y_scale)));
    auto& kept = emboldenedLetters()[atlas];
    // Pairs of first and last letter, ended by a zero. The counter is wider than a 16-bit ImWchar,
    // so a range ending at 0xFFFF still ends.
    for (const ImWchar* r = ranges; r[0] && r[1]; r += 2)
        for (unsigned cp = r[0]; cp <= r[1]; ++cp) {
            if (cp == 0x20) continue;
            FT_UInt index = FT_Get_Char_Index(face, cp);
            // Index 0 is the face's missing-letter shape; skipping it leaves the letter to the
            // font's fallback.
            if (index == 0) continue;
            // An embedded bitmap has no outline to thicken.
            if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) continue;
            FT_GlyphSlot slot = face->glyph;
            if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
            FT_Outline_Embolden(&slot->outline, strength);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& bitmap = slot->bitmap;
            EmboldenedLetter l;
            // A blank letter renders to nothing, but the atlas takes no empty rectangle, so it
            // gets one transparent pixel.
            l.width = std::max(1, int(bitmap.width));
            l.height = std::max(1, int(bitmap.rows));
            l.alpha.assign(size_t(l.width) * l.height, 0);
            // Row by row, because FreeType's rows may be padded beyond the width.
            for (unsigned y = 0; y < bitmap.rows; ++y)
                std::memcpy(&l.alpha[size_t(y) * l.width], bitmap.buffer + ptrdiff_t(y) * bitmap.pitch, bitmap.width);
            // The thickened stroke widens the letter by `strength`; its advance grows as much.
            float advance = float(ceilPixels(slot->advance.x + strength));
            // ImGui places a glyph from the line's top, FreeType from the baseline: with an ascent
            // of 15 and a bitmap top of 12, the letter starts 3 pixels down.
            l.rect = atlas->AddCustomRectFontGlyph(font, ImWchar(cp), l.width, l.height, advance,
                                                   ImVec2(float(slot->bitmap_left), float(ascent - slot->bitmap_top)));
            kept.push_back(std::move(l));
        }
    return font;
}

// The map knows an atlas by its address alone, so without this a later atlas at the same address
// would be painted with the old one's letters.
void forgetEmboldenedFaces(ImFontAtlas* atlas) { emboldenedLetters().erase(atlas); }

const ImFontBuilderIO* emboldeningBuilder() {
    // Static because the atlas keeps only a pointer to it.
    static const ImFontBuilderIO io = {buildAndPaint};
    return &io;
}

}  // namespace vantile::shell::ui
