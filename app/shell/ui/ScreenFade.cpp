#include "app/shell/ui/ScreenFade.hpp"

#include "app/shell/Motion.hpp"
#include "app/shell/ui/UIKit.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace vantile::shell::ui {

float ScreenFade::leavingOpacity(double elapsed) {
    if (elapsed <= 0) return 1;
    if (elapsed >= kSeconds) return 0;
    return 1 - easeOut(static_cast<float>(elapsed / kSeconds));
}

void ScreenFade::copy(const ImDrawList& list) {
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback) {
            // The phosphor looks' shader for pictures, and its reset after them.
            batches_.push_back({cmd.ClipRect, cmd.TextureId, {}, cmd.UserCallback, cmd.UserCallbackData});
            continue;
        }
        if (cmd.ElemCount == 0) continue;
        Batch batch{cmd.ClipRect, cmd.TextureId, {}};
        batch.vertices.reserve(cmd.ElemCount);
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            unsigned index = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
            if (index >= static_cast<unsigned>(list.VtxBuffer.Size)) return;  // a list cut short: keep what is whole
            batch.vertices.push_back(list.VtxBuffer[static_cast<int>(index)]);
        }
        batches_.push_back(std::move(batch));
    }
}

namespace {
// A window drawn in the last frame, then its children in the order they were drawn.
template <class Copy>
void copyWindow(ImGuiWindow* window, int lastFrame, Copy&& copy) {
    if (!window || window->LastFrameActive != lastFrame || window->Hidden) return;
    copy(*window->DrawList);
    for (ImGuiWindow* child : window->DC.ChildWindows) copyWindow(child, lastFrame, copy);
}
}  // namespace

void ScreenFade::capture(const char* pageWindow, double now) {
    batches_.clear();
    ImGuiWindow* page = ImGui::FindWindowByName(pageWindow);
    int lastFrame = ImGui::GetFrameCount() - 1;
    if (!page || page->LastFrameActive != lastFrame || page->Hidden) return;  // no page was shown (a game was)
    // The background list holds the page's ground (backdrops); it is refilled lazily on
    // its first use in a frame, so until then it holds the last frame's.
    auto* viewport = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
    if (viewport->DrawLists[0] && viewport->DrawListsLastFrame[0] == lastFrame) copy(*viewport->DrawLists[0]);
    copyWindow(page, lastFrame, [this](const ImDrawList& list) { copy(list); });
    start_ = now;
}

void ScreenFade::draw(float width, float height, double now) {
    if (batches_.empty()) return;
    float opacity = leavingOpacity(now - start_);
    if (opacity <= 0) {
        batches_.clear();
        return;
    }
    beginLayer("##leaving", width, height, false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Indices are 16 bits: vertices go in runs the list can address.
    constexpr unsigned kRun = 3 * 10000;
    for (const Batch& batch : batches_) {
        if (batch.callback) {
            dl->AddCallback(batch.callback, batch.callbackData);
            continue;
        }
        dl->PushClipRect(ImVec2(batch.clip.x, batch.clip.y), ImVec2(batch.clip.z, batch.clip.w), false);
        dl->PushTextureID(batch.texture);
        for (size_t at = 0; at < batch.vertices.size(); at += kRun) {
            unsigned n = static_cast<unsigned>(std::min<size_t>(kRun, batch.vertices.size() - at));
            dl->PrimReserve(static_cast<int>(n), static_cast<int>(n));
            for (unsigned i = 0; i < n; ++i) {
                const ImDrawVert& v = batch.vertices[at + i];
                ImU32 alpha = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
                ImU32 faded = static_cast<ImU32>(alpha * opacity + 0.5f);
                dl->PrimWriteIdx(static_cast<ImDrawIdx>(dl->_VtxCurrentIdx));
                dl->PrimWriteVtx(v.pos, v.uv, (v.col & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT));
            }
        }
        dl->PopTextureID();
        dl->PopClipRect();
    }
    endLayer();
}

}  // namespace vantile::shell::ui
