/*
 * Draws waiting game pictures, fitted and centred, into a rectangle of the current framebuffer.
 * programs() builds one set of shader programs per GL context, prepare() warms them with tiny
 * off-screen draws, and each view copies their names in buildPrograms(). In render() the settings
 * are copied, the frame is cleared, a waiting picture is uploaded, persistencePass() may blend it
 * with earlier ones, and makeUniforms() fills the block for the final draw. The look, the
 * smoothing and drawn_ are shared under settingsLock_; the GL names and afterglow state are used
 * without it, on the thread that holds the context.
 */
#include "app/session/ui/GameGLView.hpp"

#include "app/session/ui/GameShaders.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace vantile::session {

PixelRect fittedPicture(float tw, float th, float dw, float dh, float aspect) {
    // Source pixels need not be square, so the width is stretched by the aspect before fitting. A
    // 320x200 picture with aspect 1.2 counts as 384x200; in 1920x1080 the scale is min(5, 5.4) =
    // 5, which gives 1920x1000 at (0, 40).
    float p = aspect * tw;
    // An empty picture or an aspect of 0 gives an all-zero rectangle, before either size is used
    // as a divisor.
    if (p <= 0 || th <= 0) return {};
    float s = std::min(dw / p, dh / th);
    float w = s * p, h = s * th;
    return {std::round((dw - w) / 2), std::round((dh - h) / 2), w, h};
}

VideoUniforms makeUniforms(int tw, int th, int dw, int dh, double aspect, VideoSmoothing smoothing,
                           uint32_t frameCounter, const std::optional<DisplayLook>& look) {
    // The braces zero the whole block, so without a look lookOn and the look's values stay 0.
    // render() reads lookOn back to choose between the look's program and a plain one.
    VideoUniforms u{};
    PixelRect r = fittedPicture(float(tw), float(th), float(dw), float(dh), float(aspect));
    u.textureSize[0] = float(tw);
    u.textureSize[1] = float(th);
    u.drawableSize[0] = float(dw);
    u.drawableSize[1] = float(dh);
    u.pictureOrigin[0] = r.x;
    u.pictureOrigin[1] = r.y;
    u.pictureSize[0] = r.width;
    u.pictureSize[1] = r.height;
    u.smoothing = static_cast<uint32_t>(smoothing);
    u.frameCounter = frameCounter;
    if (look) {
        u.lookOn = 1;
        u.tint = static_cast<uint32_t>(look->tint);
        u.curvature = look->curvature;
        u.vignette = look->vignette;
        u.scanlines = look->scanlines;
        u.mask = look->mask;
        u.glow = look->glow;
        u.lumaBlur = look->lumaBlur;
        u.chromaBlur = look->chromaBlur;
        u.crosstalk = look->crosstalk;
        u.subcarrier = look->subcarrier;
        u.noise = look->noise;
        u.ghost = look->ghost;
        u.lcdGrid = look->lcdGrid;
        u.corner = look->corner;
    }
    return u;
}

namespace {

// Returns 0 on failure, with the driver's message (at most 2047 characters) in log. On success log
// is left as it was, so it may still hold an earlier message.
GLuint compile(GLenum kind, const char* source, std::string& log) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        log = text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint link(const char* vertex, const char* fragment, std::string& log) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader deleted while attached lives on until its program goes, so both names can be given
    // up here whether or not the link worked.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        log = text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The programs of the context they were built in: one set for every game view of the
// window, built once (a new context, as each test window has, builds its own). The
// context is told by the windows' context count, not its address: a window opened after
// another closed may get the same address, and the old names would draw nothing.
struct Programs {
    uint64_t generation = 0;
    GLuint video = 0, accumulate = 0;
    GLuint plain[3] = {};  // a sampling mode each
    GLint persistence = -1;
};

const Programs& programs() {
    static Programs built;
    uint64_t current = platform::Window::contextGeneration();
    // Both tests are needed: a matching generation without a video program means the last build
    // failed, and then this call tries again.
    if (built.generation == current && built.video) return built;
    // Names from an earlier context are overwritten, not deleted: in the current context the same
    // numbers may belong to other objects.
    built = Programs{current};
    std::string log;
    built.video = link(GameShaders::videoVertex, GameShaders::videoFragment, log);
    if (!built.video) {
        std::fprintf(stderr, "vantile: the game view's shaders did not build: %s\n", log.c_str());
        return built;
    }
    // Without a plain program the look's program draws the plain picture too.
    for (int mode = 0; mode < 3; ++mode) {
        // The loop number is both the VideoSmoothing value and the array index; render() depends
        // on that pairing when it looks up a plain program by u.smoothing.
        std::string source = GameShaders::plainFragment(static_cast<VideoSmoothing>(mode));
        built.plain[mode] = link(GameShaders::videoVertex, source.c_str(), log);
    }
    for (GLuint program : {built.video, built.plain[0], built.plain[1], built.plain[2]}) {
        if (!program) continue;
        GLuint block = glGetUniformBlockIndex(program, "VideoUniforms");
        // Binding point 0 is where render() attaches its uniform buffer. A program without the
        // block reports GL_INVALID_INDEX and is left alone.
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
        glUseProgram(program);
        // Sampler units are part of a program's state, so setting them once is enough. glUniform1i
        // acts on the program in use, hence the glUseProgram() before it.
        glUniform1i(glGetUniformLocation(program, "picture"), 0);
    }
    // Without the afterglow program everything else still works.
    built.accumulate = link(GameShaders::accumulateVertex, GameShaders::accumulateFragment, log);
    if (built.accumulate) {
        glUseProgram(built.accumulate);
        glUniform1i(glGetUniformLocation(built.accumulate, "fresh"), 0);
        glUniform1i(glGetUniformLocation(built.accumulate, "previous"), 1);
        built.persistence = glGetUniformLocation(built.accumulate, "persistence");
    }
    glUseProgram(0);
    return built;
}

void setSampling(GLenum filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

GameGLView::GameGLView(VideoFrameSource& frames) : frames_(frames) { buildPrograms(); }

GameGLView::~GameGLView() {
    if (texture_) glDeleteTextures(1, &texture_);
    // A name is 0 until it is generated, so a view whose programs failed has nothing to delete.
    // The two accumulation textures are made together, so the first one answers for both.
    if (accum_[0]) glDeleteTextures(2, accum_);
    if (accumFramebuffer_) glDeleteFramebuffers(1, &accumFramebuffer_);
    if (uniformBuffer_) glDeleteBuffers(1, &uniformBuffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    // The programs stay: the next game's view uses them.
}

void GameGLView::prepare() {
    const Programs& p = programs();
    if (!p.video) return;
    // One draw with each program, into a pixel of the kind it draws into and from
    // pictures of the kinds it reads: the driver finishes a program at its first draw.
    GLint previousFramebuffer = 0, viewport[4] = {};
    // The framebuffer, viewport, scissor and blend state are saved here and put back after the
    // draws; the program, the vertex array and the texture bindings used are left at 0.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), blend = glIsEnabled(GL_BLEND);
    // Sources on units 0 and 1 (the game's 8-bit picture, the half-float afterglow), and
    // a target of each kind.
    const GLenum formats[4] = {GL_RGBA8, GL_RGBA16F, GL_RGBA8, GL_RGBA16F};
    GLuint pictures[4] = {}, framebuffer = 0, vertexArray = 0;
    glGenTextures(4, pictures);
    for (int i = 0; i < 4; ++i) {
        // The two sources stay on units 0 and 1, while both targets go through unit 2. That keeps
        // a target off the units the programs sample: GL leaves reading a texture while drawing
        // into it undefined.
        glActiveTexture(GL_TEXTURE0 + (i < 2 ? i : 2));
        glBindTexture(GL_TEXTURE_2D, pictures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, formats[i], 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        setSampling(GL_LINEAR);
    }
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, 1, 1);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    const std::pair<GLuint, GLuint> passes[5] = {{p.video, pictures[2]},
                                                 {p.plain[0], pictures[2]},
                                                 {p.plain[1], pictures[2]},
                                                 {p.plain[2], pictures[2]},
                                                 {p.accumulate, pictures[3]}};
    for (auto [program, target] : passes) {
        if (!program) continue;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Waits for the draws to complete, so their cost is paid here and not in the first game's
    // frames.
    glFinish();
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    // Counting down leaves unit 0 as the active one at the end.
    for (int unit = 2; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDeleteTextures(4, pictures);
}

void GameGLView::buildPrograms() {
    const Programs& p = programs();
    program_ = p.video;
    // On failure nothing more is created and program_ stays 0, which makes render() return before
    // it touches any GL state.
    if (!program_) return;
    for (int mode = 0; mode < 3; ++mode) plainPrograms_[mode] = p.plain[mode] ? p.plain[mode] : p.video;
    glGenBuffers(1, &uniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, 112, nullptr, GL_DYNAMIC_DRAW);  // std140 rounds 104 up to 112
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glGenVertexArrays(1, &vertexArray_);
    accumulateProgram_ = p.accumulate;
    persistenceLocation_ = p.persistence;
    if (accumulateProgram_) glGenFramebuffers(1, &accumFramebuffer_);
}

void GameGLView::setLook(const std::optional<DisplayLook>& look) {
    std::lock_guard guard(settingsLock_);
    if (look == look_) return;
    look_ = look;
    // This may run on another thread, so it counts the change instead of touching accumPrimed_.
    // render() compares the count with seenLookGeneration_ and restarts the afterglow on its own
    // thread.
    ++lookGeneration_;
}

void GameGLView::setSmoothing(VideoSmoothing smoothing) {
    std::lock_guard guard(settingsLock_);
    smoothing_ = smoothing;
}

void GameGLView::displayTick(double swapTime) { frames_.noteDisplayTick(swapTime, 0.004); }

GameGLView::Drawn GameGLView::drawn() const {
    // The copy is made under the lock, so size, aspect and rectangle come from the same render().
    std::lock_guard guard(settingsLock_);
    return drawn_;
}

void GameGLView::render(const PixelRect& frame, int framebufferHeight) {
    if (!program_) return;
    int fx = int(std::lround(frame.x)), fw = std::max(1, int(std::lround(frame.width)));
    int fh = std::max(1, int(std::lround(frame.height)));
    // In a framebuffer 1080 high, a frame at y 100 with height 600 starts at GL row 1080 - 100 -
    // 600 = 380.
    int fy = framebufferHeight - int(std::lround(frame.y)) - fh;  // GL counts rows from the bottom

    VideoSmoothing smoothing;
    std::optional<DisplayLook> look;
    {
        // The lock covers just these copies; the upload and the draws run without it, so a thread
        // changing a setting does not wait for them.
        std::lock_guard guard(settingsLock_);
        smoothing = smoothing_;
        look = look_;
        if (lookGeneration_ != seenLookGeneration_) {
            seenLookGeneration_ = lookGeneration_;
            accumPrimed_ = false;  // a new look starts its afterglow afresh
        }
    }

    // A frame that is the whole viewport is cleared without a scissor: a software
    // renderer clears a scissored rectangle by drawing it, a whole one for nothing.
    GLint target = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    int windowWidth = 0, windowHeight = 0;
    // The window's size applies to framebuffer 0. With another framebuffer bound both sizes stay
    // 0, whole is false and the clear is scissored.
    if (SDL_Window* window = SDL_GL_GetCurrentWindow(); window && target == 0)
        SDL_GL_GetDrawableSize(window, &windowWidth, &windowHeight);
    bool whole = windowHeight == framebufferHeight && fx <= 0 && fy <= 0 && fx + fw >= windowWidth &&
                 fy + fh >= windowHeight && windowWidth > 0;
    if (!whole) {
        // glClear() ignores the viewport but obeys the scissor; without it the black would spread
        // over the rest of the target.
        glEnable(GL_SCISSOR_TEST);
        glScissor(fx, fy, fw, fh);
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!whole) glDisable(GL_SCISSOR_TEST);

    double aspect = 1.0;
    bool newPicture = frames_.withNextFrame([&](const uint32_t* pixels, int w, int h, double par) {
        if (w <= 0 || h <= 0) return;
        glActiveTexture(GL_TEXTURE0);
        // Storage is allocated for the first picture and for a change of size; a picture of the
        // same size overwrites the old one in place.
        if (!texture_ || w != textureWidth_ || h != textureHeight_) {
            if (!texture_) glGenTextures(1, &texture_);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            setSampling(GL_LINEAR);  // no mipmaps: complete from the start
            textureWidth_ = w;
            textureHeight_ = h;
        }
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Unpack settings belong to the context and other drawing code may change them. A row
        // length of 0 means rows of exactly w pixels.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        lastAspect_ = par > 0 ? par : 1.0;
    });
    // lastAspect_ outlives the call, so a picture drawn again without a new one waiting keeps its
    // own aspect.
    aspect = lastAspect_;
    if (!texture_) return;  // nothing to show yet

    GLuint source = texture_;
    bool afterglow = look && look->persistence > 0 && accumulateProgram_;
    if (afterglow) {
        persistencePass(newPicture, look->persistence, textureWidth_, textureHeight_);
        // Not primed is possible here: after a new look, until the next picture arrives, the plain
        // texture is drawn.
        if (accumPrimed_) source = accum_[accumIndex_];
    }

    // Counts draws, not game pictures: the same picture shown twice gets two numbers.
    ++frameCounter_;
    VideoUniforms u = makeUniforms(textureWidth_, textureHeight_, fw, fh, aspect, smoothing, frameCounter_, look);
    {
        std::lock_guard guard(settingsLock_);
        drawn_.width = textureWidth_;
        drawn_.height = textureHeight_;
        drawn_.aspect = aspect;
        // makeUniforms() places the picture relative to the frame; adding the frame's origin gives
        // drawable pixels.
        drawn_.picture = {frame.x + u.pictureOrigin[0], frame.y + u.pictureOrigin[1], u.pictureSize[0],
                          u.pictureSize[1]};
    }

    // Has to follow persistencePass(), which can leave the viewport at the picture's size.
    glViewport(fx, fy, fw, fh);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(u.lookOn ? program_ : plainPrograms_[std::min<uint32_t>(u.smoothing, 2)]);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    setSampling(GL_LINEAR);
    glBindVertexArray(vertexArray_);
    // The vertex array has no attributes set up, so the vertex shader has to place the six
    // vertices by itself.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

void GameGLView::persistencePass(bool newPicture, float weight, int width, int height) {
    if (!accum_[0] || accumWidth_ != width || accumHeight_ != height) {
        if (!accum_[0]) glGenTextures(2, accum_);
        for (GLuint t : accum_) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
            setSampling(GL_LINEAR);
        }
        accumWidth_ = width;
        accumHeight_ = height;
        // New storage has undefined contents, so the next pass must not blend from it.
        accumPrimed_ = false;
    }
    if (!newPicture) return;  // the last accumulated picture is drawn again
    GLuint src = accum_[accumIndex_];
    // The two textures take turns, since one cannot be read and drawn into at once. With
    // accumIndex_ 0 the pass reads 0 and writes 1, then the index becomes 1, the texture render()
    // shows.
    GLuint dst = accum_[1 - accumIndex_];

    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, accumFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(accumulateProgram_);
    // Until a first picture has been accumulated the weight is 0, because the previous texture
    // holds either nothing defined or the afterglow of another look.
    glUniform1f(persistenceLocation_, accumPrimed_ ? weight : 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, src);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));

    accumIndex_ = 1 - accumIndex_;
    accumPrimed_ = true;
    ++persistencePasses_;
}

}  // namespace vantile::session
