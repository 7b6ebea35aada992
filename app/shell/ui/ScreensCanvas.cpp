/*
 * Draws for the browsing views through the shell's text and picture helpers, and turns ImGui's
 * mouse state into taps and long presses. Drawing and touch both go to the current ImGui window,
 * so one must be begun first. Only touch keeps state between frames: longFired_ makes a held press
 * report its long press once.
 */
#include "app/shell/ui/ScreensCanvas.hpp"

#include "app/shell/Motion.hpp"
#include "app/shell/ui/LookImage.hpp"
#include "app/shell/ui/UIKit.hpp"

#include <imgui_internal.h>

namespace vantile::shell::ui {

void ScreensCanvas::fill(const Box& box, uint32_t rgb, float radius) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(box.x, box.y), ImVec2(box.x + box.w, box.y + box.h), colour(rgb),
                                              radius);
}

float ScreensCanvas::text(float x, float y, std::string_view s, float size, Weight weight, uint32_t rgb) {
    return ui::text(ImGui::GetWindowDrawList(), x, y, s, style(size, weight), rgb);
}

float ScreensCanvas::textWidth(std::string_view s, float size, Weight weight) {
    return ui::textWidth(s, style(size, weight));
}

void ScreensCanvas::picture(const library::PicturePtr& picture, const Box& frame, float radius) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Intersects with the clip already set, so a picture partly scrolled out stays inside its
    // list.
    dl->PushClipRect(ImVec2(frame.x, frame.y), ImVec2(frame.x + frame.w, frame.y + frame.h), true);
    lookImage(dl, picture, Rect{frame.x, frame.y, frame.w, frame.h}, true, radius, ImDrawFlags_RoundCornersAll);
    dl->PopClipRect();
}

screens::ui::Touch ScreensCanvas::touch(const std::string& id, const Box& box) {
    using screens::ui::Touch;
    // InvisibleButton asserts on a zero size.
    if (box.w <= 0 || box.h <= 0) return Touch::none;
    ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(box.x, box.y));
    bool released = ImGui::InvisibleButton(id.c_str(), ImVec2(box.w, box.h));
    // Refers to the last item submitted, so it must directly follow the button.
    ImGuiID item = ImGui::GetItemID();
    bool held = ImGui::IsItemActive();
    ImGui::SetCursorScreenPos(keep);
    const ImGuiIO& io = ImGui::GetIO();
    // Fires while still held. The farthest drag counts, so moving past the slop and back rules it
    // out.
    if (held && longFired_ != item && io.MouseDownDuration[0] >= Gesture::kLongPress &&
        io.MouseDragMaxDistanceSqr[0] <= Gesture::kSlop * Gesture::kSlop) {
        longFired_ = item;
        return Touch::longPress;
    }
    if (released) {
        // The lift that ends a long press, or a drag that scrolled the list, is no tap.
        bool wasLong = longFired_ == item;
        longFired_ = 0;
        bool dragged = io.MouseDragMaxDistanceSqr[0] >= Gesture::kDragStart * Gesture::kDragStart;
        return wasLong || dragged ? Touch::none : Touch::tap;
    }
    // A release outside the box never sets released; a mark left behind would block this target's
    // next long press.
    if (!held && longFired_ == item) longFired_ = 0;
    return Touch::none;
}

}  // namespace vantile::shell::ui
