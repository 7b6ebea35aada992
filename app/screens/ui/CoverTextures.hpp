#pragma once
// The cover flow's pictures as textures: each cover (its picture in the current look,
// or the placeholder card) is painted once into an offscreen framebuffer and drawn from
// there in perspective strips, its reflection included. Cached by the cover's key, the
// picture, the look and the size; covers not drawn for a few frames are freed. Without
// a GL renderer (drawing without a window) nothing is rendered and the font atlas
// stands in. Main thread.

#include "app/library/Pictures.hpp"

#include <imgui.h>

#include <functional>
#include <string>
#include <unordered_map>

namespace vantile::screens::ui {

class CoverTextures {
public:
    CoverTextures() = default;
    ~CoverTextures();
    CoverTextures(const CoverTextures&) = delete;
    CoverTextures& operator=(const CoverTextures&) = delete;

    // The texture of the cover `key` showing `picture` (none: the placeholder), `w` × `h`
    // points; `paint` draws it into a list whose top left is (0, 0), once per cache miss.
    ImTextureID texture(const std::string& key, const library::PicturePtr& picture, int w, int h,
                        const std::function<void(ImDrawList*, ImVec2 size)>& paint);
    // Whether covers are rendered at all (a GL renderer is there); else `texture` gives
    // the font atlas.
    static bool available();
    // While held, covers freed (by a view that is gone) keep their textures until the
    // hold ends: a copy of that view's last frame may still be drawn (a cross-fade).
    static void holdDeletes(bool hold);
    // Frees the covers that were not asked for lately; call once a frame.
    void endFrame();
    size_t size() const { return entries_.size(); }
    int renders() const { return renders_; }

private:
    struct Entry {
        unsigned framebuffer = 0, colour = 0;
        int lastUsed = 0;
    };
    void free(Entry& entry);

    std::unordered_map<std::string, Entry> entries_;
    int frame_ = 0;
    int renders_ = 0;
};

}  // namespace vantile::screens::ui
