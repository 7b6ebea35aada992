#pragma once
// Small drawing helpers shared by the in-game menu and the achievement overlay: text
// at a point size, symbols drawn as vector shapes, the badge square and thumbnails as
// GL textures.

#include "emukit/StateThumbnail.hpp"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantile::session::drawing {

// 0xRRGGBB at an opacity, as ImGui's packed colour.
ImU32 colour(uint32_t rgb, float opacity = 1.0f);
ImU32 white(float opacity = 1.0f);

ImVec2 textSize(const std::string& text, float size);
// `bold` draws the text twice, a fraction of a point apart (the app has one weight).
void text(ImDrawList* dl, const std::string& text, ImVec2 pos, float size, ImU32 col, bool bold = false);
// Cuts `text` with "..." to fit `width`.
std::string fitted(const std::string& text, float size, float width);
// Up to `lines` lines of at most `width`, broken at spaces; the last is cut to fit.
std::vector<std::string> wrapped(const std::string& text, float size, float width, int lines);

// The symbol images the menu and the choosers use, by their names.
void symbol(ImDrawList* dl, const std::string& name, ImVec2 centre, float size, ImU32 col);

// A square badge with corners of radius 8: the picture at `url` (through the badge
// cache, fetched the first time it is asked for), fitted to the square keeping its
// shape; the look's row colour fills the square while it loads, when it fails and
// without an address.
void badge(ImDrawList* dl, ImVec2 pos, float size, const std::optional<std::string>& url, float opacity = 1.0f);
// A badge picture is on its way: the screen keeps drawing, so it shows once it is here.
bool badgesLoading();

// GL textures of thumbnails, kept while the owner lives; nearest-neighbour sampling.
class ThumbnailTextures {
public:
    ~ThumbnailTextures();
    // Texture and picture size, or absent when the PNG cannot be decoded.
    struct Texture {
        ImTextureID id;
        int width, height;
    };
    std::optional<Texture> texture(const std::string& key, const StateThumbnail& thumbnail);

private:
    std::map<std::string, std::optional<Texture>> cache_;
};

}  // namespace vantile::session::drawing
