/*
 * Paints covers offscreen into GL textures with the window's ImGui renderer and caches them, so
 * that a cover is painted again only when its key, look, picture or pixel size changes. texture()
 * finds or renders an entry and marks it used; endFrame(), called once a frame, drops entries that
 * have gone unused. Names are released through free(), which deletes them at once or, while
 * deletes are held, queues them in a list shared by all CoverTextures objects. GL calls here need
 * the window's context to be current.
 */
#include "app/screens/ui/CoverTextures.hpp"

#include "app/shell/Palette.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantile::screens::ui {

namespace {
// The context is tested first because GetIO() may not be called without one.
bool haveRenderer() { return ImGui::GetCurrentContext() && ImGui::GetIO().BackendRendererUserData != nullptr; }

// Names freed while deletes are held, with the context they belong to: a name of a
// context that has gone since (its window closed) is forgotten, not deleted.
struct Held {
    unsigned framebuffer, colour;
    uint64_t context;
};
bool holding = false;
// Lives apart from the objects, so names queued by a destructor while deletes are held survive
// until the hold ends.
std::vector<Held> held;
}  // namespace

// Starting a hold only sets the flag; ending it deletes what was queued, so it must be called with
// false for the names to be released.
void CoverTextures::holdDeletes(bool hold) {
    holding = hold;
    if (hold) return;
    for (const Held& h : held) {
        // GL reuses numbers: name 5 from a closed window's context may be a different, live
        // texture in the present one.
        if (h.context != platform::Window::contextGeneration()) continue;
        if (h.framebuffer) glDeleteFramebuffers(1, &h.framebuffer);
        if (h.colour) glDeleteTextures(1, &h.colour);
    }
    held.clear();
}

bool CoverTextures::available() { return haveRenderer(); }

CoverTextures::~CoverTextures() {
    if (!haveRenderer()) return;  // the GL context is gone with the window
    for (auto& [key, entry] : entries_) free(entry);
}

// Leaves both names zero on either path, so freeing the same entry twice deletes nothing twice.
void CoverTextures::free(Entry& e) {
    if (holding) {
        held.push_back({e.framebuffer, e.colour, platform::Window::contextGeneration()});
        e.framebuffer = e.colour = 0;
        return;
    }
    if (e.framebuffer) glDeleteFramebuffers(1, &e.framebuffer);
    if (e.colour) glDeleteTextures(1, &e.colour);
    e.framebuffer = e.colour = 0;
}

void CoverTextures::endFrame() {
    ++frame_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // An entry last used in frame 10 is kept at 11, 12 and 13 and dropped when the count
        // reaches 14, the fourth endFrame() without a use.
        if (frame_ - it->second.lastUsed > 3) {
            free(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// `paint` runs only on a cache miss, so `key` must change with whatever it draws beyond the look,
// picture and size added below. w and h are in points and must be positive, since the render scale
// divides by them.
ImTextureID CoverTextures::texture(const std::string& key, const library::PicturePtr& picture, int w, int h,
                                   const std::function<void(ImDrawList*, ImVec2)>& paint) {
    if (!haveRenderer()) return ImGui::GetIO().Fonts->TexID;
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // Pixels, never fewer than one per point until the cap: 150 points at scale 2 give 300, at
    // scale 0.5 still 150, and 1500 at scale 2 are cut from 3000 to 2048.
    int pw = std::clamp(static_cast<int>(std::lround(w * std::max(1.0f, scale.x))), 1, 2048);
    int ph = std::clamp(static_cast<int>(std::lround(h * std::max(1.0f, scale.y))), 1, 2048);
    std::string full = key + "|" + std::to_string(static_cast<int>(shell::Palette::look())) + "|" +
                       std::to_string(reinterpret_cast<uintptr_t>(picture.get())) + "|" + std::to_string(pw) + "x" +
                       std::to_string(ph);
    auto found = entries_.find(full);
    if (found != entries_.end()) {
        found->second.lastUsed = frame_;
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(found->second.colour));
    }
    Entry e;
    e.lastUsed = frame_;
    GLint oldTexture = 0, oldFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGenTextures(1, &e.colour);
    glBindTexture(GL_TEXTURE_2D, e.colour);
    // Only level 0 is allocated, and GL's default minifying filter would need mipmaps to sample
    // it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &e.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, e.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.colour, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(oldTexture));
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
        // A failed entry is not cached, so the next call for this cover tries again.
        free(e);
        return ImGui::GetIO().Fonts->TexID;
    }
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // New texture storage has undefined contents; clearing to transparent keeps unpainted parts
    // see-through. The clear colour is shared context state and is put back.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);

    // The cover's own draw list, rendered by the window's ImGui renderer.
    ImDrawList list(ImGui::GetDrawListSharedData());
    // A list built by hand has no draw command yet; this adds the first, which the pushes below
    // then fill in.
    list._ResetForNewFrame();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    list.PushClipRect(ImVec2(0, 0), ImVec2(float(w), float(h)));
    paint(&list, ImVec2(float(w), float(h)));
    list.PopClipRect();
    list.PopTextureID();
    // Texture rows run bottom up: flip, so that v = 0 is the cover's top like any picture.
    for (auto& v : list.VtxBuffer) v.pos.y = float(h) - v.pos.y;
    for (auto& c : list.CmdBuffer) {
        // Top and bottom swap roles: with h = 200, a clip from 10 to 50 becomes 150 to 190.
        float top = float(h) - c.ClipRect.w, bottom = float(h) - c.ClipRect.y;
        c.ClipRect.y = top;
        c.ClipRect.w = bottom;
    }
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(float(w), float(h));
    // Maps points to the texture's real pixels, separately per axis, so a size cut by the cap
    // still fills the whole texture.
    data.FramebufferScale = ImVec2(float(pw) / float(w), float(ph) / float(h));
    // Look shaders ask ImGui for the frame's draw data to set their projection: for the
    // length of this render it is the cover's.
    auto* viewport = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
    ImDrawData saved = viewport->DrawDataP;
    viewport->DrawDataP = data;
    ImGui_ImplOpenGL3_RenderDrawData(&viewport->DrawDataP);
    // Must be restored before returning, as the cover's draw data points at locals of this
    // function.
    viewport->DrawDataP = saved;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
    ++renders_;
    // From here the map owns the GL names, and only free() releases them.
    entries_[full] = e;
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(e.colour));
}

}  // namespace vantile::screens::ui
