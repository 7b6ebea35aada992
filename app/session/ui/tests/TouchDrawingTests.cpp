// The pad and keyboard painted into ImGui draw lists, without a window.
#include "app/session/ui/TouchPadDrawing.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::session;

namespace {
// One ImGui frame in a context of its own. The constructor opens the frame, the test draws into
// list(), and colour() closes it and searches the result, so all drawing must come before the
// first colour().
struct Frame {
    ImGuiContext* context;
    Frame(float w, float h) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {w, h};
        // Stops ImGui from reading or writing its settings file.
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int tw, th;
        // Called for its side effect: it builds the font atlas, which NewFrame needs and which no
        // renderer backend does here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
        ImGui::NewFrame();
    }
    ~Frame() { ImGui::DestroyContext(context); }
    ImDrawList* list() { return ImGui::GetForegroundDrawList(); }

    struct Seen {
        int count = 0;
        // Inside out to begin with, so the first match sets both corners; with no match, count
        // stays 0 and the corners mean nothing.
        ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    };
    // Vertices of one colour, and where they lie.
    Seen colour(ImU32 c) {
        ImGui::Render();
        Seen s;
        ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == c) {
                    ++s.count;
                    s.min = {std::min(s.min.x, v.pos.x), std::min(s.min.y, v.pos.y)};
                    s.max = {std::max(s.max.x, v.pos.x), std::max(s.max.y, v.pos.y)};
                }
        return s;
    }
};
}  // namespace

TEST(TouchPadDrawing, LitButtonsAndPressedArmsShowTheirAlpha) {
    TouchPadView pad;
    pad.setBounds({390, 844}, {});
    pad.setControls(TouchLayout::controls(BuiltInSystem::nes, false));
    TouchRect a;
    for (const auto& c : pad.controls())
        if (c.label == "A") a = pad.rect(c);
    const ImU32 litRed = IM_COL32(229, 72, 77, 191), dimRed = IM_COL32(229, 72, 77, 77);
    {
        Frame f(390, 844);
        drawTouchPad(f.list(), pad);
        EXPECT_EQ(f.colour(litRed).count, 0);
    }
    {
        Frame f(390, 844);
        drawTouchPad(f.list(), pad);
        EXPECT_GT(f.colour(dimRed).count, 0);  // both B and A unlit
    }
    // One finger lands in the middle of A and stays down for the frames that follow.
    pad.update({{1, a.midX(), a.midY(), Touch::Phase::began, 0}}, false);
    {
        Frame f(390, 844);
        drawTouchPad(f.list(), pad);
        auto lit = f.colour(litRed);
        ASSERT_GT(lit.count, 0);
        // The other red button, B, would push these bounds out past A if it were lit too.
        EXPECT_GE(lit.min.x, a.x - 1);
        EXPECT_LE(lit.max.x, a.maxX() + 1);
        EXPECT_GE(lit.min.y, a.y - 1);
    }
    // Hidden controls draw nothing but still take touches.
    pad.controlsVisible = false;
    {
        Frame f(390, 844);
        drawTouchPad(f.list(), pad);
        // B is still unlit, so its dim red would turn up here if the controls were drawn.
        EXPECT_EQ(f.colour(dimRed).count, 0);
        EXPECT_TRUE(pad.pointInside(a.midX(), a.midY()));
    }
}

TEST(TouchPadDrawing, KeyboardPanelAndLitKeys) {
    KeyboardView keyboard;
    keyboard.setBounds({1024, 768}, {});
    const ImU32 panel = IM_COL32(0, 0, 0, 209), lit = IM_COL32(0, 122, 255, 217);
    std::optional<KeyboardView::Placed> shift;
    for (const auto& p : keyboard.frames())
        if (p.key.label == "Shift" && !shift) shift = p;
    ASSERT_TRUE(shift);
    keyboard.touchesBegan({{1, shift->rect.midX(), shift->rect.midY(), Touch::Phase::began, 0}});
    Frame f(1024, 768);
    drawKeyboard(f.list(), keyboard);
    auto seenPanel = f.colour(panel);
    TouchRect p = keyboard.panel();
    EXPECT_NEAR(seenPanel.min.x, p.x, 1);
    EXPECT_NEAR(seenPanel.max.y, p.maxY(), 1);
    // Both Shift keys light with the latch.
    auto seenLit = f.colour(lit);
    ASSERT_GT(seenLit.count, 0);
    EXPECT_NEAR(seenLit.min.x, shift->rect.x, 1);
    // Lit vertices this close to the panel's right edge come from the other Shift, which was never
    // touched.
    EXPECT_GT(seenLit.max.x, p.maxX() - 200);
}
