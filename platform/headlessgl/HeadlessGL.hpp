#pragma once
// An OpenGL 3.3 core context on Mesa's surfaceless EGL platform: no window, no display
// server. Drawing goes to framebuffer objects the caller makes and is read back with
// `readPicture`. A context is current on one thread at a time: make it on any thread,
// `release` it there, then `makeCurrent` on the thread that draws.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::platform {

class HeadlessGL {
public:
    // A new context, current on the calling thread; null with the reason in `why` when
    // there is no EGL display, no surfaceless support or no 3.3 core context.
    static std::unique_ptr<HeadlessGL> create(std::string* why = nullptr);
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    bool makeCurrent();
    void release();

    // GL_RENDERER and GL_VERSION of the context, and its GL_MAX_SAMPLES.
    const std::string& renderer() const { return renderer_; }
    const std::string& version() const { return version_; }
    int maxSamples() const { return maxSamples_; }

    // Compiles and links a program from "#version 330 core" sources; 0 with the compiler's
    // or linker's log in `log` when either fails.
    static GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string* log = nullptr);

    // The bound read framebuffer's w x h pixels from (x, y), as 0xAARRGGBB words with the
    // top row first (GL's rows run bottom up).
    static std::vector<uint32_t> readPicture(int x, int y, int w, int h);

private:
    HeadlessGL() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string renderer_, version_;
    int maxSamples_ = 0;
};

}  // namespace vantile::platform
