/*
 * Provides ImGui drawing primitives and the GL textures behind badges and thumbnails. Text is
 * measured with the current font, and the cutting and wrapping functions build on that
 * measurement. A badge goes from its address to the shared picture cache, which is asked to load
 * it if needed, and then to a texture kept for the current window context; until then a plain
 * square is drawn. Thumbnails have a separate cache per owner object. Uploads and deletions need
 * the GL context to be current.
 */
#include "app/session/ui/PlayDrawing.hpp"

#include "app/achievements/RAImages.hpp"
#include "app/session/PlayLook.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <set>

namespace vantile::session::drawing {

// The opacity is not clamped and must lie between 0 and 1, or it spills out of the alpha byte.
// 0xFF8000 at 0.5 becomes 255, 128, 0 with alpha 128.
ImU32 colour(uint32_t rgb, float opacity) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, static_cast<int>(std::lround(255 * opacity)));
}
ImU32 white(float opacity) { return colour(0xFFFFFF, opacity); }

// No wrap width is given, so the width is that of the unbroken text.
ImVec2 textSize(const std::string& s, float size) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, s.c_str());
}

void text(ImDrawList* dl, const std::string& s, ImVec2 pos, float size, ImU32 col, bool bold) {
    dl->AddText(ImGui::GetFont(), size, pos, col, s.c_str());
    // textSize does not count this extra 0.6, so bold text is slightly wider than measured.
    if (bold) dl->AddText(ImGui::GetFont(), size, ImVec2(pos.x + 0.6f, pos.y), col, s.c_str());
}

std::string fitted(const std::string& s, float size, float width) {
    if (textSize(s, size).x <= width) return s;
    std::string cut = s;
    while (!cut.empty()) {
        // Drop whole UTF-8 characters.
        do cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
        if (!cut.empty()) cut.pop_back();
        // Measured with the dots included, since they take part of the width too.
        if (textSize(cut + "...", size).x <= width) return cut + "...";
    }
    // Returned without measuring, so in a very narrow space the dots alone can be wider than
    // `width`.
    return "...";
}

// Fills each line greedily and leaves the last one to fitted. With two lines and room for "one
// two", the text "one two three" gives "one two" and "three"; with one line the loop never runs.
std::vector<std::string> wrapped(const std::string& s, float size, float width, int lines) {
    std::vector<std::string> out;
    std::string rest = s;
    while (!rest.empty() && static_cast<int>(out.size()) < lines - 1) {
        if (textSize(rest, size).x <= width) break;
        size_t cut = std::string::npos;
        // Tries each space in turn and keeps the last one whose text before it still fits.
        for (size_t i = rest.find(' '); i != std::string::npos; i = rest.find(' ', i + 1)) {
            if (textSize(rest.substr(0, i), size).x > width) break;
            cut = i;
        }
        // The first word alone is too wide: breaking stops here, even with lines left, and fitted
        // shortens the whole rest.
        if (cut == std::string::npos) break;
        out.push_back(rest.substr(0, cut));
        // The space at the break belongs to neither line.
        rest = rest.substr(cut + 1);
    }
    if (!rest.empty()) out.push_back(fitted(rest, size, width));
    return out;
}

// Shapes are given in units of half the size around the centre, from -1 to 1 with y downwards, so
// they scale together. An unknown name draws nothing.
void symbol(ImDrawList* dl, const std::string& name, ImVec2 c, float size, ImU32 col) {
    const float h = size / 2;
    // Lines are 2 thick at size 24 and never thinner than 1.5, so small symbols stay legible.
    const float w = std::max(1.5f, size / 12);
    auto P = [&](float x, float y) { return ImVec2(c.x + x * h, c.y + y * h); };
    // A box with a gap in its top edge, through which the arrow of both share symbols passes.
    auto tray = [&] {
        dl->AddLine(P(-0.45f, -0.2f), P(-0.8f, -0.2f), col, w);
        dl->AddLine(P(-0.8f, -0.2f), P(-0.8f, 0.9f), col, w);
        dl->AddLine(P(-0.8f, 0.9f), P(0.8f, 0.9f), col, w);
        dl->AddLine(P(0.8f, 0.9f), P(0.8f, -0.2f), col, w);
        dl->AddLine(P(0.8f, -0.2f), P(0.45f, -0.2f), col, w);
    };
    if (name == "square.and.arrow.down") {
        tray();
        dl->AddLine(P(0, -1), P(0, 0.45f), col, w);
        dl->AddTriangleFilled(P(-0.3f, 0.2f), P(0.3f, 0.2f), P(0, 0.6f), col);
    } else if (name == "square.and.arrow.up") {
        tray();
        dl->AddLine(P(0, 0.45f), P(0, -0.7f), col, w);
        dl->AddTriangleFilled(P(-0.3f, -0.6f), P(0.3f, -0.6f), P(0, -1.0f), col);
    } else if (name == "backward.fill") {
        dl->AddTriangleFilled(P(0, -0.6f), P(0, 0.6f), P(-0.9f, 0), col);
        dl->AddTriangleFilled(P(0.9f, -0.6f), P(0.9f, 0.6f), P(0, 0), col);
    } else if (name == "trophy") {
        // The cup is a rectangle narrowing into a triangle, with two rings as handles, then the
        // stem and the foot.
        dl->AddRectFilled(P(-0.55f, -0.85f), P(0.55f, -0.2f), col);
        dl->AddTriangleFilled(P(-0.55f, -0.2f), P(0.55f, -0.2f), P(0, 0.3f), col);
        dl->AddCircle(P(-0.6f, -0.5f), 0.3f * h, col, 12, w);
        dl->AddCircle(P(0.6f, -0.5f), 0.3f * h, col, 12, w);
        dl->AddRectFilled(P(-0.08f, 0.2f), P(0.08f, 0.65f), col);
        dl->AddRectFilled(P(-0.45f, 0.65f), P(0.45f, 0.9f), col);
    } else if (name == "book") {
        dl->AddRect(P(-0.9f, -0.7f), P(-0.04f, 0.8f), col, 2, 0, w);
        dl->AddRect(P(0.04f, -0.7f), P(0.9f, 0.8f), col, 2, 0, w);
    } else if (name == "opticaldisc") {
        dl->AddCircle(c, 0.9f * h, col, 32, w);
        dl->AddCircle(c, 0.25f * h, col, 16, w);
    } else if (name == "keyboard") {
        dl->AddRect(P(-1, -0.6f), P(1, 0.6f), col, 3, 0, w);
        // Two rows of five keys; the lower row ends at 0.15, which leaves room for the space bar
        // from 0.3.
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < 5; ++k)
                dl->AddRectFilled(P(-0.8f + 0.34f * k, -0.35f + 0.35f * row), P(-0.62f + 0.34f * k, -0.2f + 0.35f * row),
                                  col);
        dl->AddRectFilled(P(-0.5f, 0.3f), P(0.5f, 0.42f), col);
    } else if (name == "gamecontroller") {
        dl->AddRect(P(-1, -0.55f), P(1, 0.55f), col, 0.5f * h, 0, w);
        dl->AddLine(P(-0.55f, -0.22f), P(-0.55f, 0.22f), col, w);
        dl->AddLine(P(-0.77f, 0), P(-0.33f, 0), col, w);
        dl->AddCircleFilled(P(0.45f, -0.1f), 0.1f * h, col);
        dl->AddCircleFilled(P(0.65f, 0.12f), 0.1f * h, col);
    } else if (name == "arrow.counterclockwise") {
        // The arc runs from -72 to 234 degrees, leaving a gap of 54 degrees.
        dl->PathArcTo(c, 0.75f * h, -0.4f * 3.14159f, 1.3f * 3.14159f, 24);
        dl->PathStroke(col, 0, w);
        // Despite its name this is the point where the arc starts, at -72 degrees; the arrowhead
        // is placed on it.
        ImVec2 end(c.x + 0.75f * h * std::cos(-0.4f * 3.14159f), c.y + 0.75f * h * std::sin(-0.4f * 3.14159f));
        dl->AddTriangleFilled(ImVec2(end.x - 0.3f * h, end.y - 0.25f * h), ImVec2(end.x + 0.2f * h, end.y - 0.35f * h),
                              ImVec2(end.x, end.y + 0.2f * h), col);
    } else if (name == "xmark.circle") {
        dl->AddCircle(c, 0.9f * h, col, 32, w);
        dl->AddLine(P(-0.35f, -0.35f), P(0.35f, 0.35f), col, w);
        dl->AddLine(P(0.35f, -0.35f), P(-0.35f, 0.35f), col, w);
    } else if (name == "play.fill") {
        dl->AddTriangleFilled(P(-0.6f, -0.8f), P(-0.6f, 0.8f), P(0.8f, 0), col);
    } else if (name == "sparkles") {
        // Two thin crossed diamonds make a star with four points; each is 0.28 times as wide as it
        // is long.
        auto star = [&](float x, float y, float r) {
            ImVec2 s(c.x + x * h, c.y + y * h);
            float q = r * h, t = r * h * 0.28f;
            dl->AddQuadFilled(ImVec2(s.x, s.y - q), ImVec2(s.x + t, s.y), ImVec2(s.x, s.y + q), ImVec2(s.x - t, s.y), col);
            dl->AddQuadFilled(ImVec2(s.x - q, s.y), ImVec2(s.x, s.y - t), ImVec2(s.x + q, s.y), ImVec2(s.x, s.y + t), col);
        };
        star(-0.2f, 0.15f, 0.75f);
        star(0.6f, -0.55f, 0.38f);
        star(0.6f, 0.65f, 0.28f);
    }
}

namespace {
// A texture of RGBA bytes as decoded (rows top first, no gap).
GLuint uploadRGBA(const uint8_t* rgba, int width, int height, GLint filter) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // The caller's filter serves both directions; a filter without mipmaps is needed, as only
    // level 0 is uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Keeps linear sampling at a border from mixing in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // This setting persists in the context and the manual viewer uses 4, so it is set before each
    // upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

// The badge pictures as GL textures of the window's context, by address. Textures of a
// closed context went with it; a full cache starts afresh (a game has a few hundred).
struct BadgeTexture {
    GLuint id = 0;
    int width = 0, height = 0;
};
// `asked` outlives both ways of emptying `made`, so an address is still loaded no more than once.
struct BadgeTextures {
    uint64_t context = 0;
    std::map<std::string, BadgeTexture> made;
    std::set<std::string> asked;  // each address is fetched once: a failed one stays a square
};
BadgeTextures& badgeTextures() {
    static BadgeTextures textures;
    return textures;
}
// Atomic, so that the load callback may count down from whatever thread it runs on.
std::atomic<int> badgeLoads{0};
constexpr size_t kBadgeTextureLimit = 400;

// Null means there is no picture to draw now. Otherwise the pointer leads into the map, where
// later insertions do not move it; it holds until `made` is cleared.
const BadgeTexture* badgeTexture(const std::string& url) {
    BadgeTextures& cache = badgeTextures();
    if (uint64_t now = platform::Window::contextGeneration(); cache.context != now) {
        // Cleared without glDeleteTextures: the ids belonged to the former context, and the same
        // numbers may now name textures of the new one.
        cache.made.clear();
        cache.context = now;
    }
    if (auto it = cache.made.find(url); it != cache.made.end()) return &it->second;
    auto image = achievements::RAImages::shared().cached(url);
    if (!image) {
        if (cache.asked.insert(url).second) {
            // Counted before the call, since a callback that runs at once would otherwise take the
            // count below zero.
            ++badgeLoads;
            achievements::RAImages::shared().load(url, [](achievements::RAImages::Image) { --badgeLoads; });
        }
        return nullptr;
    }
    // badge divides by both sides, so an empty picture must not become a texture.
    if (image->width <= 0 || image->height <= 0) return nullptr;
    if (cache.made.size() >= kBadgeTextureLimit) {
        for (auto& [key, t] : cache.made) glDeleteTextures(1, &t.id);
        cache.made.clear();
    }
    BadgeTexture t{uploadRGBA(image->rgba.data(), image->width, image->height, GL_LINEAR), image->width,
                   image->height};
    return &cache.made.emplace(url, t).first->second;
}
}  // namespace

bool badgesLoading() { return badgeLoads.load() > 0; }

void badge(ImDrawList* dl, ImVec2 pos, float size, const std::optional<std::string>& url, float opacity) {
    const BadgeTexture* texture = url && !url->empty() ? badgeTexture(*url) : nullptr;
    if (!texture) {
        dl->AddRectFilled(pos, ImVec2(pos.x + size, pos.y + size), colour(lookColours(currentLook()).row, opacity), 8);
        return;
    }
    // The smaller ratio wins: a 96 x 48 picture in a square of 60 is scaled by 0.625 to 60 x 30
    // and starts 15 below the top.
    float scale = std::min(size / float(texture->width), size / float(texture->height));
    float w = texture->width * scale, h = texture->height * scale;
    ImVec2 min(pos.x + (size - w) / 2, pos.y + (size - h) / 2);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture->id)), min,
                        ImVec2(min.x + w, min.y + h), ImVec2(0, 0), ImVec2(1, 1), white(opacity), 8);
}

ThumbnailTextures::~ThumbnailTextures() {
    for (auto& [key, t] : cache_)
        if (t) {
            // The id travels as an ImTextureID, so the casts made on creation are undone here.
            GLuint id = static_cast<GLuint>(reinterpret_cast<intptr_t>(t->id));
            glDeleteTextures(1, &id);
        }
}

// The key alone decides: a different thumbnail under a known key still gets the first texture, so
// keys must change with the picture.
std::optional<ThumbnailTextures::Texture> ThumbnailTextures::texture(const std::string& key,
                                                                     const StateThumbnail& thumbnail) {
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::optional<Texture> made;
    if (auto image = thumbnail.image(); image && image->width > 0 && image->height > 0) {
        // Nearest-neighbour sampling keeps the pixels of a small picture sharp when it is
        // enlarged.
        GLuint id = uploadRGBA(image->rgba.data(), image->width, image->height, GL_NEAREST);
        made = Texture{reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), image->width, image->height};
    }
    // A failure is stored as well, as an empty entry, so a broken picture is not decoded again at
    // each draw.
    cache_[key] = made;
    return made;
}

}  // namespace vantile::session::drawing
