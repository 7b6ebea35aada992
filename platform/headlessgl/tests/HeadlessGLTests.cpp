/*
 * Draws small pictures through HeadlessGL and checks the pixels read back, the logs of broken
 * shaders, and the passing of a context from one thread to another. Each test starts with
 * `MAKE_GL_OR_SKIP`, so a machine without headless OpenGL skips it instead of failing. `Target`
 * makes its GL objects in its constructor and so needs a current context.
 */
#include "platform/headlessgl/HeadlessGL.hpp"

#include <gtest/gtest.h>

#include <thread>

using vantile::platform::HeadlessGL;

namespace {

std::unique_ptr<HeadlessGL> makeOrSkip(std::string& why) {
    auto gl = HeadlessGL::create(&why);
    return gl;
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself. It also declares `why` in the test, so a second reason needs another name.
#define MAKE_GL_OR_SKIP(gl)                                            \
    std::string why;                                                   \
    auto gl = makeOrSkip(why);                                         \
    if (!gl) GTEST_SKIP() << "no headless OpenGL here: " << why;

// The triangle's long edge passes through (1, 1), so it covers the whole viewport. Positions come
// from gl_VertexID and no vertex buffer is needed.
const char* vertexSource = R"(#version 330 core
const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
void main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
)";
const char* fragmentSource = R"(#version 330 core
uniform vec4 colour;
out vec4 result;
void main() { result = colour; }
)";

// An 8 x 8 colour target drawn 4-sampled and resolved by a blit, as the renderers do.
struct Target {
    // Drawing goes to `msaaFBO`, stored in `msaaRB`; the resolved pixels land in `fbo`, stored in
    // `tex`.
    GLuint msaaFBO = 0, msaaRB = 0, fbo = 0, tex = 0;
    Target(int samples) {
        glGenRenderbuffers(1, &msaaRB);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaRB);
        // Format and size equal those of the texture below, as a resolving blit requires.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, 8, 8);
        glGenFramebuffers(1, &msaaFBO);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFBO);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaRB);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    }
    // Multisampled pixels cannot be read with `glReadPixels`, so they are blitted to the plain
    // framebuffer, which is left bound for reading by `readPicture`.
    void resolve() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFBO);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    }
};

}  // namespace

TEST(HeadlessGL, CoreContextDrawsResolvesAndReadsBackTopRowFirst) {
    MAKE_GL_OR_SKIP(gl);
    int major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 3.3 becomes 33 and 4.6 becomes 46, so one comparison covers both numbers.
    EXPECT_GE(major * 10 + minor, 33) << gl->version();
    ASSERT_GE(gl->maxSamples(), 4) << gl->renderer();

    std::string log;
    GLuint program = HeadlessGL::buildProgram(vertexSource, fragmentSource, &log);
    ASSERT_NE(program, 0u) << log;
    Target target(4);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    // A core profile refuses to draw without a vertex array object, even an empty one.
    glBindVertexArray(vao);
    glBindFramebuffer(GL_FRAMEBUFFER, target.msaaFBO);
    glViewport(0, 0, 8, 8);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    // A clear ignores the viewport, so all 64 pixels turn blue.
    glClear(GL_COLOR_BUFFER_BIT);
    // The top two rows (GL rows 6 and 7) red, drawn through a viewport over them.
    glViewport(0, 6, 8, 2);
    // `glUniform4f` sets the program in use, so this comes first.
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "colour"), 1.0f, 0.0f, 0.0f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    target.resolve();
    auto picture = HeadlessGL::readPicture(0, 0, 8, 8);
    ASSERT_EQ(picture.size(), 64u);
    EXPECT_EQ(picture[0], 0xFFFF0000u) << "row 0 of the picture is the top row";
    // Index 15 ends the second row, still red; index 16 below starts the third, which is blue.
    EXPECT_EQ(picture[8 + 7], 0xFFFF0000u);
    EXPECT_EQ(picture[2 * 8], 0xFF0000FFu);
    EXPECT_EQ(picture[63], 0xFF0000FFu);
    // GL keeps an error until it is asked for, so this one check covers the calls before it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(HeadlessGL::readPicture(0, 0, 0, 8).empty());
}

TEST(HeadlessGL, ShaderErrorsComeBackWithTheirLog) {
    MAKE_GL_OR_SKIP(gl);
    std::string log;
    EXPECT_EQ(HeadlessGL::buildProgram(vertexSource, "#version 330 core\nvoid main() { nonsense; }\n", &log), 0u);
    EXPECT_NE(log.find("fragment shader"), std::string::npos) << log;
    log.clear();
    // The output is declared properly; the undeclared name `undefinedThing` is what breaks this
    // shader.
    const char* noOutput = "#version 330 core\nout vec4 a;\nvoid main() { a = vec4(undefinedThing); }\n";
    EXPECT_EQ(HeadlessGL::buildProgram(vertexSource, noOutput, &log), 0u);
    EXPECT_FALSE(log.empty());
}

// Made on one thread and drawn on another, as a board makes its renderer at construction
// and uses it from the emulation thread.
TEST(HeadlessGL, ReleasedContextDrawsOnAnotherThreadBesideASecondContext) {
    MAKE_GL_OR_SKIP(gl);
    std::string why2;
    // Creating the second context makes it current here in place of the first. After the releases
    // below neither is current on this thread, so the worker can take `gl`.
    auto second = HeadlessGL::create(&why2);
    ASSERT_TRUE(second) << why2;
    second->release();
    gl->release();
    uint32_t seen = 0;
    std::thread worker([&] {
        // A failed assertion here leaves just the lambda; `seen` then stays 0 and the check after
        // the join fails.
        ASSERT_TRUE(gl->makeCurrent());
        Target target(1);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        seen = HeadlessGL::readPicture(3, 3, 1, 1).at(0);
        // Lets go of the context before the thread ends, so that the main thread can take it back.
        gl->release();
    });
    worker.join();
    EXPECT_EQ(seen, 0xFF00FF00u);
    second.reset();  // destroying one context leaves the other usable
    ASSERT_TRUE(gl->makeCurrent());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
