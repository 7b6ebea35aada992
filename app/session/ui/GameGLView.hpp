#pragma once
// Shows the running game's picture with OpenGL 3.3 in the app's one window. The main
// loop calls displayTick() once per pass (with the time of the last swap) and render()
// before the ImGui layers are drawn: the next waiting picture is uploaded, optionally
// blended into the phosphor/LCD afterglow, and drawn through the display shader with
// the sampling mode and the period look.

#include "app/session/VideoFrameSource.hpp"
#include "app/session/ui/DisplayLook.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

namespace vantile::session {

// A rectangle in pixels, origin at the top left.
struct PixelRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Where a picture of (textureWidth x textureHeight) source pixels with pixel aspect
// `aspect` goes inside a drawable of (drawableWidth x drawableHeight): fitted whole,
// centred, the origin rounded to whole pixels.
PixelRect fittedPicture(float textureWidth, float textureHeight, float drawableWidth, float drawableHeight, float aspect);

// The 104-byte uniform block shared by the video shaders (std140).
struct VideoUniforms {
    float textureSize[2];
    float drawableSize[2];
    float pictureOrigin[2];
    float pictureSize[2];
    uint32_t smoothing;
    uint32_t frameCounter;
    uint32_t lookOn;
    uint32_t tint;
    float curvature, vignette, scanlines, mask, glow, lumaBlur, chromaBlur, crosstalk, subcarrier, noise, ghost,
        lcdGrid, corner;
    float reserved;
};
static_assert(sizeof(VideoUniforms) == 104);

VideoUniforms makeUniforms(int textureWidth, int textureHeight, int drawableWidth, int drawableHeight, double aspect,
                           VideoSmoothing smoothing, uint32_t frameCounter, const std::optional<DisplayLook>& look);

class GameGLView {
public:
    // Needs the window's GL context to be current (construction, render, destruction).
    explicit GameGLView(VideoFrameSource& frames);
    ~GameGLView();
    GameGLView(const GameGLView&) = delete;
    GameGLView& operator=(const GameGLView&) = delete;

    // Any thread. An equal look changes nothing; a different one restarts the afterglow.
    void setLook(const std::optional<DisplayLook>& look);
    void setSmoothing(VideoSmoothing smoothing);

    // Builds the shader programs every game view of the current GL context shares, and
    // draws with them once off screen, so that the first game does not wait for the
    // driver's compiler (without a shader cache that takes most of a second). Called
    // before the first game; a view builds them itself when it was not.
    static void prepare();

    // False when the shaders did not build (one line went to stderr); nothing is drawn.
    bool ready() const { return program_ != 0; }

    // Records a display tick (the monotonic time of the refresh the pass was drawn for)
    // for the pacing.
    void displayTick(double swapTime);

    // Draws into `frame` (drawable pixels, top-left origin) of the current framebuffer,
    // whose full height is `framebufferHeight`. Clears the frame to black first. Draws
    // nothing before the first picture arrives.
    void render(const PixelRect& frame, int framebufferHeight);

    struct Drawn {
        int width = 0, height = 0;
        double aspect = 1.0;
        PixelRect picture;  // where the picture was shown, in drawable pixels
    };
    // What was drawn last (for mapping touches on the picture).
    Drawn drawn() const;

    uint32_t frameCounter() const { return frameCounter_; }
    int persistencePasses() const { return persistencePasses_; }
    bool afterglowPrimed() const { return accumPrimed_; }

private:
    void buildPrograms();
    void persistencePass(bool newPicture, float weight, int width, int height);

    VideoFrameSource& frames_;

    mutable std::mutex settingsLock_;
    VideoSmoothing smoothing_ = VideoSmoothing::sharp;
    std::optional<DisplayLook> look_;
    int lookGeneration_ = 0;
    Drawn drawn_;

    unsigned program_ = 0;
    unsigned plainPrograms_[3] = {};  // without a look, a sampling mode each (else program_)
    unsigned accumulateProgram_ = 0;
    unsigned vertexArray_ = 0;
    unsigned uniformBuffer_ = 0;
    int persistenceLocation_ = -1;
    unsigned texture_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;
    uint32_t frameCounter_ = 0;
    double lastAspect_ = 1.0;
    unsigned accum_[2] = {0, 0};
    unsigned accumFramebuffer_ = 0;
    int accumWidth_ = 0, accumHeight_ = 0;
    int accumIndex_ = 0;
    bool accumPrimed_ = false;
    int seenLookGeneration_ = 0;
    int persistencePasses_ = 0;
};

}  // namespace vantile::session
