#include "platform/gui/Window.hpp"

#include "emukit/PNG.hpp"
#include "platform/Clock.hpp"
#include "platform/Files.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <SDL2/SDL_syswm.h>
#ifdef VANTILE_GUI_X11
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace vantile::platform {

namespace {
std::atomic<uint64_t> contextsMade{0};
const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
}

WindowRect fitWindow(const WindowRect& usable, const WindowRect& wanted, const WindowFrame& frame, bool keepPlace) {
    WindowRect r;
    int roomWidth = std::max(1, usable.width - frame.left - frame.right);
    int roomHeight = std::max(1, usable.height - frame.top - frame.bottom);
    r.width = std::clamp(wanted.width, 1, roomWidth);
    r.height = std::clamp(wanted.height, 1, roomHeight);
    int left = usable.x + frame.left, right = usable.x + usable.width - frame.right - r.width;
    int top = usable.y + frame.top, bottom = usable.y + usable.height - frame.bottom - r.height;
    r.x = keepPlace ? std::clamp(wanted.x, left, right) : left + (right - left) / 2;
    r.y = keepPlace ? std::clamp(wanted.y, top, bottom) : top + (bottom - top) / 2;
    return r;
}

namespace {
// The display under the middle of `r`; -1 when it lies on none (a screen since taken away).
int displayUnder(const WindowRect& r) {
    int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0 && cx >= b.x && cx < b.x + b.w && cy >= b.y && cy < b.y + b.h) return i;
    }
    return -1;
}

std::optional<WindowRect> usableArea(int display) {
    SDL_Rect b;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &b) != 0 || b.w <= 0 || b.h <= 0) return std::nullopt;
    return WindowRect{b.x, b.y, b.w, b.h};
}

// Frames a window manager draws are said a little after the window is shown.
constexpr int kFramePolls = 120;
}  // namespace

std::unique_ptr<Window> Window::open(const Options& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("No display to open a window on (") + SDL_GetError() + ").";
        return nullptr;
    }
    // Without a graphics card Mesa draws in software with a thread a core; past a few,
    // each one's share of a pass costs more in hand-over than it draws (a pass is one
    // picture over the window), so the window asks for three unless told otherwise.
    setenv("LP_NUM_THREADS", "3", 0);
    // Mesa keeps compiled shaders in the user's cache folder and says so on the terminal
    // when that folder is missing: it is made first, as the desktop would have.
    {
        std::error_code ec;
        if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
            std::filesystem::create_directories(cache, ec);
        else if (const char* home = std::getenv("HOME"); home && *home)
            std::filesystem::create_directories(std::filesystem::path(home) / ".cache", ec);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    std::unique_ptr<Window> w(new Window());
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = options.width, height = options.height;
    if (options.fitToDisplay || options.place) {
        WindowRect wanted{0, 0, width, height};
        int display = 0;
        if (options.place) {
            wanted = *options.place;
            display = displayUnder(wanted);
            w->keepPlace_ = display >= 0;
            display = std::max(display, 0);
        }
        if (auto usable = usableArea(display)) {
            WindowRect r = fitWindow(*usable, wanted, {}, w->keepPlace_);
            x = r.x;
            y = r.y;
            width = r.width;
            height = r.height;
            w->fitting_ = true;
            w->placed_ = r;
        }
    }
    w->window_ = SDL_CreateWindow(options.title.c_str(), x, y, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) {
        error = std::string("No display to open a window on (") + SDL_GetError() + ").";
        return nullptr;
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        error = std::string("OpenGL 3.3 is not available (") + SDL_GetError() + ").";
        return nullptr;
    }
    ++contextsMade;
    SDL_GL_MakeCurrent(w->window_, w->context_);
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // layouts come from the code, not a file
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    std::string sans = std::string(kFontFolder) + "DejaVuSans.ttf";
    std::string mono = std::string(kFontFolder) + "DejaVuSansMono.ttf";
    if (std::filesystem::exists(sans)) w->body_ = io.Fonts->AddFontFromFileTTF(sans.c_str(), 18.0f);
    if (!w->body_) w->body_ = io.Fonts->AddFontDefault();
    if (std::filesystem::exists(mono)) w->mono_ = io.Fonts->AddFontFromFileTTF(mono.c_str(), 16.0f);
    if (!w->mono_) w->mono_ = w->body_;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(w->window_, w->context_);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    w->passClock_ = options.passClock;
    w->readRealSize();
    return w;
}

uint64_t Window::contextGeneration() { return contextsMade.load(); }

Window::~Window() {
    if (ImGui::GetCurrentContext()) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
}

bool Window::pumpEvents(const std::function<void(const SDL_Event&)>& onEvent) {
    bool keepGoing = true;
    for (SDL_Event& up : lateKeyUps_) ImGui_ImplSDL2_ProcessEvent(&up);
    lateKeyUps_.clear();
    std::vector<SDL_Scancode> pressed;  // keys pressed in this pump
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // ImGui keeps only whether a key is down at the frame: a press and release in one
        // pump (fast typing, automated or remote input) would leave no trace of the press.
        bool lateUp = false;
        if (e.type == SDL_KEYDOWN) {
            pressed.push_back(e.key.keysym.scancode);
        } else if (e.type == SDL_KEYUP &&
                   std::find(pressed.begin(), pressed.end(), e.key.keysym.scancode) != pressed.end()) {
            lateKeyUps_.push_back(e);
            lateUp = true;
        }
        if (!lateUp) ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
             e.window.windowID == SDL_GetWindowID(window_)))
            keepGoing = false;
        // The desktop's Quit key: Ctrl+Q ends the program as the close button does.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_q && (e.key.keysym.mod & KMOD_CTRL) &&
            !(e.key.keysym.mod & (KMOD_ALT | KMOD_GUI | KMOD_SHIFT))) {
            keepGoing = false;
            continue;
        }
        // F11, or Alt+Enter, fills the screen or gives the window back; neither reaches
        // the screens (Enter would also choose or press a game's key).
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            const auto& k = e.key.keysym;
            const Uint16 others = KMOD_CTRL | KMOD_GUI | KMOD_SHIFT;
            bool f11 = k.scancode == SDL_SCANCODE_F11 && !(k.mod & (others | KMOD_ALT));
            bool altEnter = (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) &&
                            (k.mod & KMOD_ALT) && !(k.mod & others);
            if (f11 || altEnter) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) setFullScreen(!fullScreen());
                continue;
            }
        }
        if (onEvent) onEvent(e);
    }
    if (fitting_ && !frameFitted_) {
        // Once the window manager says how large its frame is, the frame fits too.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0) {
            frameFitted_ = true;
            WindowFrame frame{top, left, bottom, right};
            int display = SDL_GetWindowDisplayIndex(window_);
            if (auto usable = usableArea(display); usable && !fullScreen()) {
                WindowRect now;
                SDL_GetWindowPosition(window_, &now.x, &now.y);
                SDL_GetWindowSize(window_, &now.width, &now.height);
                // A kept place is the content's corner: a window manager that put its
                // frame's corner there instead has moved the content by the frame.
                WindowRect wanted = now;
                if (keepPlace_) {
                    wanted.x = placed_.x;
                    wanted.y = placed_.y;
                }
                WindowRect fitted = fitWindow(*usable, wanted, frame, true);
                if (fitted.width != now.width || fitted.height != now.height)
                    SDL_SetWindowSize(window_, fitted.width, fitted.height);
                if (fitted.x != now.x || fitted.y != now.y) SDL_SetWindowPosition(window_, fitted.x, fitted.y);
            }
        } else if (++framePolls_ >= kFramePolls) {
            frameFitted_ = true;  // no frame: nothing more to fit
        }
    }
    readRealSize();
    return keepGoing;
}

std::optional<WindowRect> Window::place() const {
    if (!window_ || fullScreen()) return std::nullopt;
    WindowRect r;
    SDL_GetWindowPosition(window_, &r.x, &r.y);
    SDL_GetWindowSize(window_, &r.width, &r.height);
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return r;
}

void Window::readRealSize() {
    realWidth_ = realHeight_ = 0;
#ifdef VANTILE_GUI_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window_ || !SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return;
    if (attributes.width > 0 && attributes.height > 0) {
        realWidth_ = attributes.width;
        realHeight_ = attributes.height;
    }
#endif
}

bool Window::fullScreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Window::setFullScreen(bool on) {
    if (window_) SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::beginFrame() {
    readRealSize();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // ImGui took SDL's figures; the screens are laid out on the window's own.
    ImGuiIO& io = ImGui::GetIO();
    if (passClock_) {
        // ImGui's time must move on at every pass: a clock that stood still gives it a
        // step too small to see.
        double now = passClock_();
        io.DeltaTime = lastPass_ ? static_cast<float>(std::max(now - *lastPass_, 1e-6)) : 1.0f / 60;
        lastPass_ = now;
    }
    io.DisplaySize = ImVec2(static_cast<float>(width()), static_cast<float>(height()));
    if (width() > 0 && height() > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(drawableWidth()) / width(),
                                            static_cast<float>(drawableHeight()) / height());
    ImGui::NewFrame();
}

void Window::endFrame() {
    ImGui::Render();
    glViewport(0, 0, drawableWidth(), drawableHeight());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (pendingScreenshot_) {
        int w = 0, h = 0;
        auto pixels = readPixels(w, h);
        auto png = PNG::encode(pixels.data(), w, h);
        screenshotOK_ = !png.empty() && writeFileAtomically(*pendingScreenshot_, png);
        pendingScreenshot_.reset();
    }
    SDL_GL_SwapWindow(window_);
    lastPresent_ = mediaTime();
}

// An X window's points are its pixels: the real size serves both.
int Window::width() const {
    if (realWidth_ > 0) return realWidth_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}
int Window::height() const {
    if (realHeight_ > 0) return realHeight_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}
int Window::drawableWidth() const {
    if (realWidth_ > 0) return realWidth_;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}
int Window::drawableHeight() const {
    if (realHeight_ > 0) return realHeight_;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

double Window::refreshRate() const {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60.0;
}

std::vector<uint32_t> Window::readPixels(int& width, int& height) const {
    width = drawableWidth();
    height = drawableHeight();
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;  // GL rows are bottom-up
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            out[static_cast<size_t>(y) * width + x] =
                0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    return out;
}

void Window::saveScreenshot(const std::filesystem::path& file) {
    pendingScreenshot_ = file;
    screenshotOK_ = false;
}

}  // namespace vantile::platform
