#pragma once
// Draws the text screen's cells into the core's framebuffer: a 16-pixel
// border and cells of 16 x 32 pixels, each character an 8-bit coverage mask blended
// between the cell's paper and ink. The masks come from FreeType with DejaVu Sans Mono
// (regular, bold, oblique, bold oblique), sized so that the
// digit zero advances 16 pixels, and, for the character-graphics font, from the
// built-in 8 x 8 bitmaps.

#include "systems/zmachine/ZScreen.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantile::zmachine {

class ZRenderer {
public:
    static constexpr int cellWidth = 16;
    static constexpr int cellHeight = 32;
    static constexpr int margin = 16;
    using Mask = std::array<uint8_t, 512>;
    static constexpr size_t maxCachedGlyphs = 16384;

    // The four faces' files, in the Debian packages' font folder, and their packages.
    static const char* const fontFolder;
    static const std::array<std::pair<const char*, const char*>, 4> fontFiles;

    // Throws EmulatorError naming the package when a font file is missing.
    ZRenderer(int columns, int rows);
    ~ZRenderer();
    ZRenderer(const ZRenderer&) = delete;
    ZRenderer& operator=(const ZRenderer&) = delete;

    void draw(const std::vector<ZCell>& cells, std::optional<std::pair<int, int>> caret, uint32_t border);

    int width() const { return columns_ * cellWidth + 2 * margin; }
    int height() const { return rows_ * cellHeight + 2 * margin; }
    const uint32_t* pixels() const { return pixels_.data(); }
    double baseline() const { return baseline_; }
    double fontSize() const { return size_; }
    size_t cachedGlyphs() const { return glyphs_.size(); }

    Mask textMask(uint32_t scalar, bool bold, bool italic);
    static Mask font3Mask(uint32_t code);
    static const uint64_t font3[95];

private:
    const Mask& glyph(const ZCell& cell);
    const std::array<uint32_t, 256>& blend(uint32_t ink, uint32_t paper);

    int columns_, rows_;
    std::vector<uint32_t> pixels_;
    // What the picture shows, each cell with the ink and paper it was drawn in: a cell
    // or border that has not changed is not drawn again (a state load redraws the
    // whole screen, most of it as it was).
    std::vector<std::optional<ZCell>> drawn_;
    std::optional<uint32_t> drawnBorder_;
    std::unordered_map<uint64_t, Mask> glyphs_;
    std::unordered_map<uint64_t, std::array<uint32_t, 256>> blends_;
    void* library_ = nullptr;     // FT_Library
    std::array<void*, 4> faces_{};  // FT_Face, in the order regular, bold, oblique, bold oblique
    double size_ = 0;
    double baseline_ = 0;
};

}  // namespace vantile::zmachine
