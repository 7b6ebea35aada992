#pragma once
// The browsing views' canvas in the window: the shell's faces, the look's pictures and
// ImGui's touch targets, drawing into the current window's draw list.

#include "app/screens/ui/Canvas.hpp"

#include <imgui.h>

namespace vantile::shell::ui {

class ScreensCanvas final : public screens::ui::Canvas {
public:
    using Box = screens::ui::Box;

    void fill(const Box& box, uint32_t rgb, float radius) override;
    float text(float x, float y, std::string_view s, float size, Weight weight, uint32_t rgb) override;
    float textWidth(std::string_view s, float size, Weight weight) override;
    void picture(const library::PicturePtr& picture, const Box& frame, float radius) override;
    screens::ui::Touch touch(const std::string& id, const Box& box) override;

private:
    ImGuiID longFired_ = 0;  // the target whose press already ran its long action
};

}  // namespace vantile::shell::ui
