// the text renderer, with FreeType and DejaVu Sans Mono.
#include "systems/zmachine/ZRenderer.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vantile::zmachine {

// Turns a grid of styled characters into 32-bit pixels, repainting just the cells that differ from
// what was last drawn in their place. The constructor opens the four faces and fixes the size and
// baseline that textMask() relies on. For a changed cell, draw() takes a coverage mask from
// glyph(), which builds it on a cache miss, and a colour table from blend(), then looks up each
// pixel's coverage in that table. Both caches are emptied whole when full, so a reference into one
// holds only until a later miss in the same cache.
const char* const ZRenderer::fontFolder = "/usr/share/fonts/truetype/dejavu";
const std::array<std::pair<const char*, const char*>, 4> ZRenderer::fontFiles = {{
    {"DejaVuSansMono.ttf", "fonts-dejavu-core"},
    {"DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"},
    {"DejaVuSansMono-Oblique.ttf", "fonts-dejavu-extra"},
    {"DejaVuSansMono-BoldOblique.ttf", "fonts-dejavu-extra"},
}};

const uint64_t ZRenderer::font3[95] = {
    0x0000000000000000, 0x00002060FE602000, 0x0000080CFE0C0800, 0x0102040810204080, 0x8040201008040201,
    0x0000000000000000, 0x00000000FF000000, 0x000000FF00000000, 0x0808080808080808, 0x1010101010101010,
    0x080808FF00000000, 0x00000000FF080808, 0x080808080F080808, 0x10101010F0101010, 0x101010101F000000,
    0x0000001F10101010, 0x000000F808080808, 0x08080808F8000000, 0x101010101F204080, 0x8040201F10101010,
    0x010204F808080808, 0x08080808F8040201, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFF000000, 0x000000FFFFFFFFFF,
    0xF8F8F8F8F8F8F8F8, 0x1F1F1F1F1F1F1F1F, 0x080808FFFFFFFFFF, 0xFFFFFFFFFF080808, 0xF8F8F8F8FFF8F8F8,
    0x1F1F1F1FFF1F1F1F, 0x1F1F1F1F1F000000, 0x0000001F1F1F1F1F, 0x000000F8F8F8F8F8, 0xF8F8F8F8F8000000,
    0x1F1F1F1F1F204080, 0x8040201F1F1F1F1F, 0x010204F8F8F8F8F8, 0xF8F8F8F8F8040201, 0x0100000000000000,
    0x0000000000000001, 0x0000000000000080, 0x8000000000000000, 0xFF00000000000000, 0x00000000000000FF,
    0x8080808080808080, 0x0101010101010101, 0x00FF00000000FF00, 0x00FF80808080FF00, 0x00FFC0C0C0C0FF00,
    0x00FFE0E0E0E0FF00, 0x00FFF0F0F0F0FF00, 0x00FFF8F8F8F8FF00, 0x00FFFCFCFCFCFF00, 0x00FFFEFEFEFEFF00,
    0x00FFFFFFFFFFFF00, 0x0001010101010100, 0x0080808080808000, 0x8142241818244281, 0x08080808FF080808,
    0x183CDB1818181800, 0x18181818DB3C1800, 0x183CDB18DB3C1800, 0xFF818181818181FF, 0x3C66060C18001800,
    0xC4A890C0A0908000, 0x6050487048506000, 0x1018149250301000, 0x82C6AA92AAC68200, 0x82C6AA9282828200,
    0x94A8D0A0C0808000, 0x8244281028448200, 0xC2A2D2AA968A8600, 0x1010101010101000, 0x1038549254381000,
    0x1010103854929200, 0x1018141210101000, 0xC6AA92AAC6828200, 0x9050381412101000, 0xC4ACD4A890808000,
    0x80808090A8C48200, 0x4040407844444400, 0x6050485060504800, 0x40444C5464440400, 0x1038549210101000,
    0x6050484444444400, 0x10BA541010101000, 0x6050485060404000, 0x9254381010101000, 0xE0D0A8949A969200,
    0x1028442810284400, 0xE7C324E7E7E7E7FF, 0xE7E7E7E724C3E7FF, 0xE7C324E724C3E7FF, 0xC399F9F3E7FFE7FF,
};

namespace {
FT_Face face(void* f) { return static_cast<FT_Face>(f); }
// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
}  // namespace

ZRenderer::ZRenderer(int columns, int rows) : columns_(columns), rows_(rows) {
    pixels_.assign(static_cast<size_t>(width()) * static_cast<size_t>(height()), 0xFF000000u);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw EmulatorError::unsupportedROM("The Z-machine screen could not start FreeType.");
    library_ = library;
    for (size_t i = 0; i < fontFiles.size(); ++i) {
        const std::string path = std::string(fontFolder) + "/" + fontFiles[i].first;
        FT_Face f = nullptr;
        if (!std::filesystem::exists(path) || FT_New_Face(library, path.c_str(), 0, &f) != 0) {
            // A constructor that throws never reaches the destructor, so what was opened so far is
            // released here. The faces go first, because FT_Done_FreeType destroys the faces still
            // open and their handles would then dangle.
            for (void*& opened : faces_)
                if (opened) FT_Done_Face(face(opened)), opened = nullptr;
            FT_Done_FreeType(library);
            library_ = nullptr;
            throw EmulatorError::unsupportedROM("The Z-machine screen needs the font " + path +
                                                " of the Debian package " + fontFiles[i].second +
                                                "; install it (tools/install-deps.sh).");
        }
        faces_[i] = f;
    }
    // Size: the digit zero advances 16 pixels.
    FT_Face regular = face(faces_[0]);
    // A trial size of 100 points at 72 dpi makes one em 100 pixels; FreeType takes the size in
    // 64ths of a point.
    FT_Set_Char_Size(regular, 0, 100 * 64, 72, 72);
    double advance = 1.0;
    if (FT_Load_Char(regular, '0', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
        advance = regular->glyph->linearHoriAdvance / 65536.0;
    // Keeps the division below away from zero when the font reports no advance.
    advance = std::max(advance, 1.0);
    // The advance grows in proportion to the size, so the wanted size is 100 * 16 / advance. An
    // advance of 60 pixels at the trial size gives 26.67, which is set as 1707 64ths.
    size_ = 1600.0 / advance;
    const FT_F26Dot6 size26 = static_cast<FT_F26Dot6>(std::lround(size_ * 64));
    for (void* f : faces_) FT_Set_Char_Size(face(f), 0, size26, 72, 72);
    const double scale = size_ / regular->units_per_EM;
    const double ascent = regular->ascender * scale;
    const double descent = -regular->descender * scale;
    // The baseline is counted upwards from the cell's bottom edge, with the spare height split
    // evenly above and below the text. An ascent of 25 and a descent of 6 leave 1 row spare, so 6
    // + 0.5 rounds to 7. FreeType's descender is negative, hence the sign change above.
    baseline_ = roundHalfAway(descent + (32 - (ascent + descent)) * 0.5);
}

ZRenderer::~ZRenderer() {
    for (void* f : faces_)
        if (f) FT_Done_Face(face(f));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Each bitmap is one 64-bit number with the top row in its highest byte and the leftmost pixel in
// each byte's highest bit. A set bit becomes a block 2 pixels wide and 4 high, which fills the 16
// x 32 cell: the bit at x 3, y 1 covers columns 6 and 7 of rows 4 to 7. Codes outside 32 to 126
// give an empty mask, which also keeps the table index in range.
ZRenderer::Mask ZRenderer::font3Mask(uint32_t code) {
    Mask mask{};
    if (code < 32 || code > 126) return mask;
    const uint64_t bits = font3[code - 32];
    for (int y = 0; y < 8; ++y) {
        const uint8_t row = static_cast<uint8_t>(bits >> (56 - 8 * y));
        for (int x = 0; x < 8; ++x) {
            if (!((row >> (7 - x)) & 1)) continue;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 2; ++dx) mask[static_cast<size_t>((4 * y + dy) * 16 + 2 * x + dx)] = 255;
        }
    }
    return mask;
}

ZRenderer::Mask ZRenderer::textMask(uint32_t scalar, bool bold, bool italic) {
    Mask mask{};
    // Surrogates and values past the end of Unicode are not characters and come out blank.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return mask;
    // The index follows the order of fontFiles: 0 regular, 1 bold, 2 oblique, 3 both.
    FT_Face f = face(faces_[static_cast<size_t>((italic ? 2 : 0) + (bold ? 1 : 0))]);
    FT_Set_Transform(f, nullptr, nullptr);
    const FT_UInt index = FT_Get_Char_Index(f, scalar);
    if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return mask;
    // This is the unhinted advance in 16.16 fixed point, turned into pixels.
    const double w = f->glyph->linearHoriAdvance / 65536.0;
    double x = 0;
    if (w > 16.5) {
        // A glyph too wide for the cell is narrowed horizontally only. An advance of 24 pixels
        // gives the factor 16 / 24, or 43691 in 16.16 form. The transform takes effect when a
        // glyph is loaded, so the glyph has to be loaded again.
        FT_Matrix squeeze{static_cast<FT_Fixed>(std::lround(16.0 / w * 65536.0)), 0, 0, 0x10000};
        FT_Set_Transform(f, &squeeze, nullptr);
        if (FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            FT_Set_Transform(f, nullptr, nullptr);
            return mask;
        }
        // The transform stays with the face until it is replaced, so leaving it set would narrow
        // the glyphs loaded after this one.
        FT_Set_Transform(f, nullptr, nullptr);
    } else {
        // A narrower glyph is centred: an advance of 10 pixels starts 3 pixels in.
        x = roundHalfAway((16 - w) * 0.5);
    }
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return mask;
    const FT_Bitmap& bitmap = f->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return mask;
    const int left = static_cast<int>(x) + f->glyph->bitmap_left;
    // bitmap_top counts upwards from the baseline while mask rows count downwards. With a baseline
    // of 7 the baseline row is 25, and a bitmap_top of 19 puts the glyph's first row at 6.
    const int top = (32 - static_cast<int>(baseline_)) - f->glyph->bitmap_top;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const int y = top + static_cast<int>(r);
        // Parts of a glyph that reach outside the cell are cut off, both here and by column below;
        // without these tests they would be written outside the mask or into a neighbouring row.
        if (y < 0 || y >= 32) continue;
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        for (unsigned c = 0; c < bitmap.width; ++c) {
            const int px = left + static_cast<int>(c);
            if (px < 0 || px >= 16) continue;
            uint8_t& d = mask[static_cast<size_t>(y * 16 + px)];
            d = std::max(d, source[c]);
        }
    }
    return mask;
}

const ZRenderer::Mask& ZRenderer::glyph(const ZCell& cell) {
    // The key holds the scalar in its low half and the style bits that choose a shape (2, 4 and
    // 16) in its high half, so a bold "A" is 0x200000041. Style bit 1 only swaps colours in
    // draw(), so reversed text shares the same mask.
    const uint64_t key = static_cast<uint64_t>(cell.scalar) | static_cast<uint64_t>(cell.style & 0x16) << 32;
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return found->second;
    // With style bit 16, characters that have no built-in bitmap fall back to the text faces.
    Mask mask = (cell.scalar >= 32 && cell.scalar <= 126 && (cell.style & 16))
                    ? font3Mask(cell.scalar)
                    : textMask(cell.scalar, (cell.style & 2) != 0, (cell.style & 4) != 0);
    // Bounded: a story printing every Unicode scalar in every
    // style would otherwise keep a quarter of a gigabyte of masks.
    if (glyphs_.size() >= maxCachedGlyphs) glyphs_.clear();
    return glyphs_.emplace(key, mask).first->second;
}

const std::array<uint32_t, 256>& ZRenderer::blend(uint32_t ink, uint32_t paper) {
    // The top byte of both colours is left out, since every table entry is made opaque.
    const uint64_t key = static_cast<uint64_t>(ink & 0xFFFFFF) << 32 | (paper & 0xFFFFFF);
    auto found = blends_.find(key);
    if (found != blends_.end()) return found->second;
    // Each table takes 1024 bytes, so the cache's tables stay within 4 MiB.
    if (blends_.size() >= 4096) blends_.clear();
    std::array<uint32_t, 256> table;
    const int ir = (ink >> 16) & 255, ig = (ink >> 8) & 255, ib = ink & 255;
    const int pr = (paper >> 16) & 255, pg = (paper >> 8) & 255, pb = paper & 255;
    table[0] = paper | 0xFF000000u;
    for (int a = 1; a < 256; ++a) {
        // Division drops the fraction towards zero: paper 200, ink 100 and coverage 128 give 200 -
        // 50 = 150. Coverage 255 gives exactly the ink.
        const uint32_t r = static_cast<uint32_t>(pr + (ir - pr) * a / 255);
        const uint32_t g = static_cast<uint32_t>(pg + (ig - pg) * a / 255);
        const uint32_t b = static_cast<uint32_t>(pb + (ib - pb) * a / 255);
        table[static_cast<size_t>(a)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    return blends_.emplace(key, table).first->second;
}

namespace {

// The picture's bulk fills and glyph copies, whose branches go the same way for every
// picture (the fuzz build would trace each pixel's compare).
VANTILE_NO_COVERAGE void fillBorder(uint32_t* pixels, int w, int h, int margin, uint32_t edge) {
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        if (y < margin || y >= h - margin) {
            std::fill(row, row + w, edge);
        } else {
            std::fill(row, row + margin, edge);
            std::fill(row + w - margin, row + w, edge);
        }
    }
}

VANTILE_NO_COVERAGE void fillCell(uint32_t* origin, int w, int cellWidth, int cellHeight, uint32_t fill) {
    for (int y = 0; y < cellHeight; ++y) std::fill_n(origin + static_cast<size_t>(y * w), cellWidth, fill);
}

// The mask has no gaps between rows, so m moves on by cellWidth, while the picture's rows are w
// pixels apart.
VANTILE_NO_COVERAGE void blitCell(uint32_t* origin, int w, int cellWidth, int cellHeight, const uint8_t* m,
                                  const uint32_t* table) {
    for (int y = 0; y < cellHeight; ++y, m += cellWidth) {
        uint32_t* p = origin + static_cast<size_t>(y * w);
        for (int x = 0; x < cellWidth; ++x) p[x] = table[m[x]];
    }
}

}  // namespace

void ZRenderer::draw(const std::vector<ZCell>& cells, std::optional<std::pair<int, int>> caret, uint32_t border) {
    const int w = width(), h = height();
    // The border: every cell below covers the rest of the picture.
    if (drawnBorder_ != border) fillBorder(pixels_.data(), w, h, margin, border | 0xFF000000u);
    drawnBorder_ = border;
    const size_t count = static_cast<size_t>(columns_ * rows_);
    // New entries are empty and equal no cell, so the first draw paints the whole grid.
    drawn_.resize(count);
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const size_t index = static_cast<size_t>(r * columns_ + c);
            // A list shorter than the grid is filled up with default cells.
            const ZCell cell = index < cells.size() && index < count ? cells[index] : ZCell{};
            uint32_t ink = cell.foreground, paper = cell.background;
            if (cell.style & 1) std::swap(ink, paper);
            // The caret is shown by swapping the colours once more, so on a reversed cell it
            // brings back the normal ones.
            if (caret && caret->first == r && caret->second == c) std::swap(ink, paper);
            const ZCell shown{cell.scalar, cell.style, ink, paper};
            // The comparison uses the colours after both swaps, so moving the caret repaints the
            // cell it left and the one it entered.
            if (drawn_[index] == shown) continue;
            // The cell in row 1, column 2 starts at pixel row 16 + 32 = 48 and pixel column 16 +
            // 32 = 48.
            uint32_t* origin = pixels_.data() + static_cast<size_t>(margin + r * cellHeight) * static_cast<size_t>(w) +
                               static_cast<size_t>(margin + c * cellWidth);
            // A plain space shows only paper, so it needs neither a mask nor a colour table.
            if (cell.scalar == 32 && !(cell.style & 16)) {
                fillCell(origin, w, cellWidth, cellHeight, paper | 0xFF000000u);
                drawn_[index] = shown;
                continue;
            }
            const Mask& mask = glyph(cell);
            blitCell(origin, w, cellWidth, cellHeight, mask.data(), blend(ink, paper).data());
            drawn_[index] = shown;
        }
    }
}

}  // namespace vantile::zmachine
