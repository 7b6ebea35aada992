#pragma once
// The cross-fade between two screens: when the screen on top changes, the last picture
// of the screen that left is laid over the new one and fades out with an ease-out of
// 0.15 s. The old screen's page is gone at once (it hears no more commands and takes no
// taps); what fades is a copy of the triangles it drew in its last frame.

#include <imgui.h>

#include <vector>

namespace vantile::shell::ui {

class ScreenFade {
public:
    static constexpr double kSeconds = 0.15;

    // The opacity of the leaving picture `elapsed` seconds into the fade.
    static float leavingOpacity(double elapsed);

    // Copies what the page layer `pageWindow` (and its child windows) and the
    // background draw list held in the frame before this one; call before anything of
    // this frame draws into them. Starts the fade at `now` when there was a picture.
    void capture(const char* pageWindow, double now);
    // Lays the copy over what is drawn so far, at this moment's opacity; ends the fade
    // when its time is up.
    void draw(float width, float height, double now);

    bool running() const { return !batches_.empty(); }
    void stop() { batches_.clear(); }

private:
    struct Batch {
        ImVec4 clip;
        ImTextureID texture;
        std::vector<ImDrawVert> vertices;  // three a triangle
        ImDrawCallback callback = nullptr;  // in place of vertices: a change of shader
        void* callbackData = nullptr;
    };
    void copy(const ImDrawList& list);

    std::vector<Batch> batches_;
    double start_ = 0;
};

}  // namespace vantile::shell::ui
