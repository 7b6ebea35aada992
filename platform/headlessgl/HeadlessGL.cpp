/*
 * Opens Mesa's surfaceless EGL display once for the process and makes OpenGL 3.3 core contexts on
 * it that draw without a window. `create` checks what the display offers, makes a context and has
 * it current before it asks GL for the renderer, version and sample limit. The static
 * `buildProgram` and `readPicture` use no object: they act on whatever context the calling thread
 * has current, so one must be current first. Each object destroys its own context, while the
 * display stays open for the others.
 */
#include "platform/headlessgl/HeadlessGL.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace vantile::platform {

namespace {

// One EGL display per process, initialised once and never terminated: terminating it
// would destroy every other renderer's context on it.
EGLDisplay sharedDisplay(std::string& why) {
    // `call_once` makes threads that arrive together wait for the first to finish. A failure is
    // kept as well: later calls get the same text and no second attempt is made.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        // Asked without a display, EGL lists the extensions of the client library itself. It gives
        // null where it has no such list, which counts as no surfaceless platform.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            failure = "EGL has no surfaceless platform";
            return;
        }
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
            failure = "no EGL display could be opened";
            return;
        }
        // Set last, so that a display other than EGL_NO_DISPLAY is one that has been initialised.
        display = d;
    });
    why = failure;
    return display;
}

// Matches whole names in the space-separated list: "EGL_KHR_no_config" is not found in
// "EGL_KHR_no_config_context", because the character after the match is '_' and not a space or the
// end.
bool hasExtension(EGLDisplay d, const char* name) {
    const char* list = eglQueryString(d, EGL_EXTENSIONS);
    if (!list) return false;
    size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}

void setWhy(std::string* why, const std::string& text) {
    if (why) *why = text;
}

}  // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string* why) {
    std::string failure;
    EGLDisplay d = sharedDisplay(failure);
    if (d == EGL_NO_DISPLAY) {
        setWhy(why, failure);
        return nullptr;
    }
    // The bound API is per-thread state that decides which kind of context `eglCreateContext`
    // makes. EGL starts with OpenGL ES, so this must come before the context is created.
    if (!hasExtension(d, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API)) {
        setWhy(why, "EGL cannot make a desktop OpenGL context without a surface");
        return nullptr;
    }
    // Nothing is drawn to a surface, so any configuration does; without one the context
    // needs EGL_KHR_no_config_context.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // `eglChooseConfig` succeeds even when nothing matches, hence the separate look at `count`.
    if (!eglChooseConfig(d, configAttributes, &config, 1, &count) || count < 1) {
        if (!hasExtension(d, "EGL_KHR_no_config_context")) {
            setWhy(why, "EGL offers no OpenGL configuration");
            return nullptr;
        }
        config = nullptr;  // EGL_NO_CONFIG_KHR
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    // EGL_NO_CONTEXT as the share argument keeps this context's textures, buffers and programs
    // apart from those of other contexts.
    EGLContext context = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        setWhy(why, "no OpenGL 3.3 core context could be made");
        return nullptr;
    }
    // From here the object owns the context, so the early return below destroys it through the
    // destructor. The constructor is private, which rules out `make_unique`.
    std::unique_ptr<HeadlessGL> gl(new HeadlessGL);
    gl->display_ = d;
    gl->context_ = context;
    if (!gl->makeCurrent()) {
        setWhy(why, "the OpenGL context could not be made current");
        return nullptr;
    }
    auto text = [](GLenum name) {
        // `glGetString` returns null on an error, and a std::string must not be built from null.
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    gl->renderer_ = text(GL_RENDERER);
    gl->version_ = text(GL_VERSION);
    glGetIntegerv(GL_MAX_SAMPLES, &gl->maxSamples_);
    return gl;
}

HeadlessGL::~HeadlessGL() {
    if (!context_) return;
    // EGL puts off destroying a context for as long as it is current, so it is detached from this
    // thread first. The comparison matters because `release` would detach any other context just
    // as well.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) release();
    eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
}

// Binds no surface, which relies on the extension checked in `create`. There is no default
// framebuffer to draw to, so a framebuffer object has to be bound. It fails while the context is
// current on another thread.
bool HeadlessGL::makeCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void HeadlessGL::release() {
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Leaves `log` untouched on success. Zero can stand for failure because GL gives no shader or
// program that name.
GLuint HeadlessGL::buildProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
    auto infoLog = [](GLuint object, bool isProgram) {
        GLint length = 0;
        if (isProgram) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // The length GL reports includes the closing null, so the text is filled whole and then
        // trimmed of nulls and newlines at its end.
        std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
        if (length > 0) {
            if (isProgram) glGetProgramInfoLog(object, length, nullptr, text.data());
            else glGetShaderInfoLog(object, length, nullptr, text.data());
        }
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
        return text;
    };
    auto compile = [&](GLenum kind, const char* source, const char* what) -> GLuint {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            if (log) *log = std::string(what) + " shader: " + infoLog(shader, false);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, "vertex");
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, "fragment");
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader just marks it: it lives until the program is deleted, so the
    // caller has one name to look after.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (log) *log = "link: " + infoLog(program, true);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

std::vector<uint32_t> HeadlessGL::readPicture(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return {};
    std::vector<uint32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
    // A row takes w * 4 bytes, a multiple of four, so GL adds no padding and the pixels fill
    // `rows` exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes in memory are 0xAARRGGBB words on a little-endian host.
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    std::vector<uint32_t> picture(rows.size());
    // Turns the rows over: with h = 8, picture row 0 comes from GL row 7 and row 7 from GL row 0.
    for (int row = 0; row < h; ++row)
        std::memcpy(&picture[static_cast<size_t>(row) * static_cast<size_t>(w)],
                    &rows[static_cast<size_t>(h - 1 - row) * static_cast<size_t>(w)], static_cast<size_t>(w) * 4);
    return picture;
}

}  // namespace vantile::platform
