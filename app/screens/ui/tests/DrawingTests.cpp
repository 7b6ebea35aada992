// The cover and the toast painted into ImGui draw lists, without a window.
#include "app/screens/ui/CoverFlowDrawing.hpp"
#include "app/screens/ui/ToastDrawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vantile::screens::ui {
namespace {

// One ImGui frame, open from construction until vertices() renders it, so painting comes before
// that call. Keep one alive at a time: CreateContext leaves an already current context current,
// and a second Frame would work on the first one's.
struct Frame {
    ImGuiContext* context;
    Frame() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 800};
        // Null keeps ImGui from reading or writing a settings file.
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // Called for its side effect of building the font atlas, which has to exist before
        // NewFrame; the pixels go unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    ~Frame() { ImGui::DestroyContext(context); }
    ImDrawList* list() { return ImGui::GetForegroundDrawList(); }
    // Returns copies, as the draw data belongs to the context. With no window open, a painter that
    // draws nothing leaves this empty.
    std::vector<ImDrawVert> vertices() {
        ImGui::Render();
        std::vector<ImDrawVert> out;
        ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) out.push_back(v);
        return out;
    }
};

int alphaOf(const ImDrawVert& v) { return static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xFF); }

TEST(CoverDrawing, StripsTurnThePictureAndTheReflectionFades) {
    auto g = *flowGeometry(1000, 600, false);
    CoverDraw cover{ImTextureID(1), {640, 400}, g.spread.cover, g.tall, 16};
    Frame f;
    drawCover(f.list(), cover, placeCover(11, 10, g.spread));  // one place right: turned, reflected
    auto v = f.vertices();
    ASSERT_EQ(v.size(), 16u * 8u);
    int opaque = 0, faint = 0, clear = 0;
    float minX = 1e9f, maxX = -1e9f, leftH = 0, rightH = 0;
    for (size_t s = 0; s < 16; ++s) {
        const ImDrawVert* q = &v[s * 8];  // picture quad, then its reflection
        for (int i = 0; i < 4; ++i) {
            minX = std::min(minX, q[i].pos.x);
            maxX = std::max(maxX, q[i].pos.x);
        }
        // Corners run clockwise from the top left, so 0 and 3 are a strip's left edge and 1 and 2
        // its right. The first strip's left and the last strip's right are the picture's outer
        // edges.
        if (s == 0) leftH = q[3].pos.y - q[0].pos.y;
        if (s == 15) rightH = q[2].pos.y - q[1].pos.y;
        for (int i = 0; i < 8; ++i) {
            int a = alphaOf(q[i]);
            // Each strip adds four opaque picture corners, two reflection corners at 77 (0.3 ×
            // 255, rounded) and two at 0; 16 strips make 64, 32 and 32.
            opaque += a == 255, faint += a == 77, clear += a == 0;
        }
        EXPECT_FLOAT_EQ(q[4].uv.y, 1.f);  // the flipped picture starts at its bottom edge
        EXPECT_FLOAT_EQ(q[6].uv.y, 0.7f);
    }
    EXPECT_EQ(opaque, 64);
    EXPECT_EQ(faint, 32);
    EXPECT_EQ(clear, 32);
    EXPECT_GT(rightH, leftH);  // the outer edge comes toward the viewer
    // With the cover centred on 640, the two bounds come to about 728.6 and 981.4.
    EXPECT_GT(minX, 640 + 215.01f - 0.84f * 298.63f / 2 - 1);
    EXPECT_LT(maxX, 640 + 215.01f + 0.84f * 298.63f / 2 + 1);
}

TEST(CoverDrawing, FarCoversHaveNoReflectionAndNoSizeDrawsNothing) {
    auto g = *flowGeometry(1000, 600, false);
    Frame f;
    drawCover(f.list(), {ImTextureID(1), {640, 400}, g.spread.cover, g.tall, 8}, placeCover(13, 10, g.spread));
    // Placed in the middle but with a size of 0, it must add nothing to the 8 strips of 4 vertices
    // from the cover three places away.
    drawCover(f.list(), {ImTextureID(1), {640, 400}, 0, g.tall, 8}, placeCover(10, 10, g.spread));
    auto v = f.vertices();
    EXPECT_EQ(v.size(), 8u * 4u);
    for (const auto& x : v) EXPECT_EQ(alphaOf(x), 255);
}

TEST(ToastDrawing, CapsuleOnlyWhileShown) {
    Toast toast;
    toast.set("Cover Flow", 0);
    {
        // The inner scope destroys this context before the second Frame creates its own.
        Frame f;
        drawToast(f.list(), ImGui::GetFont(), {0, 0}, {1280, 800}, toast, 1);
        auto v = f.vertices();
        ASSERT_FALSE(v.empty());
        float top = 1e9f, left = 1e9f, right = -1e9f;
        for (const auto& x : v) {
            top = std::min(top, x.pos.y);
            left = std::min(left, x.pos.x);
            right = std::max(right, x.pos.x);
        }
        // The tolerance leaves room for the outline, whose thickness reaches slightly past the
        // capsule's edge.
        EXPECT_NEAR(top, 76, 1.5);
        EXPECT_NEAR((left + right) / 2, 640, 1.5);
    }
    Frame f;
    drawToast(f.list(), ImGui::GetFont(), {0, 0}, {1280, 800}, toast, 1.5 + Toast::kLeaveSeconds);
    EXPECT_TRUE(f.vertices().empty()) << "gone once its exit is over";
}

}  // namespace
}  // namespace vantile::screens::ui
