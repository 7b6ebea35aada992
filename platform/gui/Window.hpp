#pragma once
// The app's one window: SDL2 with an OpenGL 3.3 core context and vsync, and Dear
// ImGui set up for it (SDL2 and OpenGL3 back ends, DejaVu fonts). Everything drawn over
// the game picture is ImGui; the picture itself is drawn with the context's GL.

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ImFont;

namespace vantile::platform {

// A window's place on the desktop: the top-left corner of its content and its size, in
// the display's coordinates.
struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The window manager's frame around the content (title bar, edges).
struct WindowFrame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Where a window goes: `wanted` (its x and y used only when `keepPlace`) shrunk so that
// it and its frame fit the display's usable area (the screen less panels and docks), and
// moved inside that area; without a place to keep, centred in it.
WindowRect fitWindow(const WindowRect& usable, const WindowRect& wanted, const WindowFrame& frame, bool keepPlace);

class Window {
public:
    struct Options {
        std::string title = "Vantile";
        int width = 1280;
        int height = 800;
        bool vsync = true;
        // A place to open at (a size and place the user left it in); it is moved and
        // shrunk onto the display it lies most on when it no longer fits there.
        std::optional<WindowRect> place;
        // Fitted to the display's usable area: on a small screen a 1280 x 800 window is
        // shrunk rather than opened with its bottom off the screen.
        bool fitToDisplay = false;
        // The seconds each pass is drawn at, when given: a scripted run's own clock, so
        // that the screens' motions (glides, fades, key repeats, double clicks) take the
        // same passes on any machine, however busy. The media clock otherwise.
        std::function<double()> passClock;
    };

    // Absent, with the reason in `error`, when there is no display to open it on.
    static std::unique_ptr<Window> open(const Options& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Hands every pending SDL event to ImGui and then to `onEvent`. False once the user
    // asked to close the window or pressed Ctrl+Q (which the screens do not see).
    bool pumpEvents(const std::function<void(const SDL_Event&)>& onEvent);
    void beginFrame();
    // Draws ImGui over what was drawn and presents; notes the presentation time.
    void endFrame();

    // The size the window really has, as the window system last said (read at each
    // pumpEvents and beginFrame). Not SDL's own figure: without a window manager (a bare
    // X server, as under Xvfb) a full-screen request is never carried out, yet SDL
    // reports the screen's size from then on, and a picture drawn to it is cut off.
    int width() const;   // in window points
    int height() const;
    int drawableWidth() const;  // in pixels
    int drawableHeight() const;
    double refreshRate() const;       // of the display the window is on, Hz (60 when unknown)
    double lastPresentTime() const { return lastPresent_; }  // media clock, seconds

    // Asks for the next presented picture (the back buffer just before the swap) as a
    // PNG file; `screenshotSaved()` tells after that endFrame whether it was written.
    void saveScreenshot(const std::filesystem::path& file);
    bool screenshotSaved() const { return screenshotOK_; }
    // Pixels of the current back buffer, top row first, 0xAARRGGBB.
    std::vector<uint32_t> readPixels(int& width, int& height) const;

    // Counts the GL contexts windows have made. A cache of GL names (textures, programs)
    // notes the count it was filled under and starts afresh once it has moved: the names
    // belong to the context that made them, and a later window's context may even get
    // the closed one's address.
    static uint64_t contextGeneration();

    ImFont* bodyFont() const { return body_; }
    ImFont* monoFont() const { return mono_; }
    SDL_Window* sdlWindow() const { return window_; }
    // The desktop's full-screen key: F11 or Alt+Enter, taken by pumpEvents, toggles it.
    bool fullScreen() const;
    void setFullScreen(bool on);
    // The window's place now, as the next start would open it (the content's corner
    // and size); absent while it fills the screen.
    std::optional<WindowRect> place() const;

private:
    Window() = default;
    // Reads the window system's size of the window into realWidth_ and realHeight_;
    // leaves them 0 (SDL's figures are used) where it cannot be asked.
    void readRealSize();

    SDL_Window* window_ = nullptr;
    int realWidth_ = 0;
    int realHeight_ = 0;
    SDL_GLContext context_ = nullptr;
    ImFont* body_ = nullptr;
    ImFont* mono_ = nullptr;
    double lastPresent_ = 0;
    std::function<double()> passClock_;
    std::optional<double> lastPass_;  // the pass clock at the last pass
    std::optional<std::filesystem::path> pendingScreenshot_;
    // Key releases that came in the same pump as their press: ImGui sees them at the
    // next pump, so it has one frame with the key down and the press is not lost.
    std::vector<SDL_Event> lateKeyUps_;
    bool screenshotOK_ = false;
    bool fitting_ = false;     // fitted to the display's usable area
    bool keepPlace_ = false;   // the fitting keeps the place it was opened at
    bool frameFitted_ = false; // fitted again once the frame's size was known
    int framePolls_ = 0;
    WindowRect placed_;        // where it was opened (the content's corner and size)
};

}  // namespace vantile::platform
