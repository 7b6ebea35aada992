#include "app/shell/ui/LookImage.hpp"

#include "app/shell/Pixelate.hpp"
#include "platform/gui/Window.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace vantile::shell::ui {

namespace {

// A texture is found by its picture's owning block and address, never by the address
// alone: a new picture may be put where a freed one was while the freed one's texture is
// still drawn (the fading copy of the last screen draws it until the fade ends). The
// entry's weak reference keeps the owning block allocated, so no other picture can have
// it before the entry goes; textures of pictures that are gone wait for collectTextures.
struct PictureKey {
    std::weak_ptr<const library::Picture> owner;
    const library::Picture* address = nullptr;
};
struct KeyOrder {
    using is_transparent = void;
    template <class A, class B>
    static bool less(const A& aOwner, const void* a, const B& bOwner, const void* b) {
        if (aOwner.owner_before(bOwner)) return true;
        if (bOwner.owner_before(aOwner)) return false;
        return std::less<const void*>()(a, b);
    }
    bool operator()(const PictureKey& a, const PictureKey& b) const {
        return less(a.owner, a.address, b.owner, b.address);
    }
    bool operator()(const PictureKey& a, const library::PicturePtr& b) const {
        return less(a.owner, a.address, b, b.get());
    }
    bool operator()(const library::PicturePtr& a, const PictureKey& b) const {
        return less(a, a.get(), b.owner, b.address);
    }
};
std::map<PictureKey, GLuint, KeyOrder> textures;
GLuint phosphor = 0;

// The names above belong to the window's context. When another has been made since (the
// window was closed and one opened again, as each window test does), they mean nothing
// there, or another object of the new context: deleting them would delete that one, using
// them would draw it. They are forgotten, not deleted (their context went with its window).
void forgetOtherContexts() {
    static uint64_t filledUnder = 0;
    uint64_t now = platform::Window::contextGeneration();
    if (now == filledUnder) return;
    filledUnder = now;
    textures.clear();
    phosphor = 0;
}

GLuint textureOf(const library::PicturePtr& picture, bool nearest) {
    forgetOtherContexts();
    if (auto it = textures.find(picture); it != textures.end()) return it->second;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture->width, picture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture->rgba.data());
    textures.emplace(PictureKey{picture, picture.get()}, name);
    return name;
}

// The phosphor program: grey, contrast 1.18, then the look's tint.
GLuint phosphorProgram() {
    forgetOtherContexts();
    GLuint& program = phosphor;
    if (program) return program;
    const char* vs =
        "#version 330 core\n"
        "layout (location = 0) in vec2 Position;\n"
        "layout (location = 1) in vec2 UV;\n"
        "layout (location = 2) in vec4 Color;\n"
        "uniform mat4 ProjMtx;\n"
        "out vec2 Frag_UV; out vec4 Frag_Color;\n"
        "void main() { Frag_UV = UV; Frag_Color = Color; gl_Position = ProjMtx * vec4(Position.xy, 0, 1); }\n";
    const char* fs =
        "#version 330 core\n"
        "in vec2 Frag_UV; in vec4 Frag_Color;\n"
        "uniform sampler2D Texture; uniform vec3 Tint;\n"
        "layout (location = 0) out vec4 Out_Color;\n"
        "void main() {\n"
        "  vec4 c = Frag_Color * texture(Texture, Frag_UV.st);\n"
        "  float g = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));\n"
        "  g = clamp((g - 0.5) * 1.18 + 0.5, 0.0, 1.0);\n"
        "  Out_Color = vec4(vec3(g) * Tint, c.a);\n"
        "}\n";
    auto compile = [](GLenum kind, const char* source) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    return program;
}

void bindPhosphor(const ImDrawList*, const ImDrawCmd* cmd) {
    Look look = static_cast<Look>(reinterpret_cast<intptr_t>(cmd->UserCallbackData));
    GLuint program = phosphorProgram();
    glUseProgram(program);
    ImDrawData* data = ImGui::GetDrawData();
    float L = data->DisplayPos.x, R = data->DisplayPos.x + data->DisplaySize.x;
    float T = data->DisplayPos.y, B = data->DisplayPos.y + data->DisplaySize.y;
    const float ortho[4][4] = {
        {2.0f / (R - L), 0, 0, 0}, {0, 2.0f / (T - B), 0, 0}, {0, 0, -1, 0}, {(R + L) / (L - R), (T + B) / (B - T), 0, 1}};
    glUniformMatrix4fv(glGetUniformLocation(program, "ProjMtx"), 1, GL_FALSE, &ortho[0][0]);
    glUniform1i(glGetUniformLocation(program, "Texture"), 0);
    float tint[3] = {1, 1, 1};
    if (look == Look::green) tint[0] = 0.22f, tint[2] = 0.36f;
    if (look == Look::amber) tint[1] = 0.7f, tint[2] = 0.04f;
    glUniform3fv(glGetUniformLocation(program, "Tint"), 1, tint);
}

}  // namespace

void collectTextures() {
    forgetOtherContexts();
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->first.owner.expired()) {
            glDeleteTextures(1, &it->second);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

void lookImage(ImDrawList* dl, const library::PicturePtr& picture, const Rect& frame, bool fill) {
    lookImage(dl, picture, frame, fill, 0, ImDrawFlags_RoundCornersNone);
}

void lookImage(ImDrawList* dl, const library::PicturePtr& picture, const Rect& frame, bool fill, float radius,
               ImDrawFlags corners) {
    if (!picture || picture->width <= 0 || picture->height <= 0) return;
    Look look = Palette::look();
    library::PicturePtr source = look == Look::eightBit ? Pixelate::cut(picture, 112) : picture;
    GLuint texture = textureOf(source, look == Look::eightBit);
    ImVec2 uv0(0, 0), uv1(1, 1);
    if (fill) {
        // Cover the frame: cut the picture's overflow through the texture coordinates.
        float pictureAspect = static_cast<float>(source->width) / source->height, frameAspect = frame.w / frame.h;
        if (pictureAspect > frameAspect) {
            float keep = frameAspect / pictureAspect;
            uv0.x = (1 - keep) / 2, uv1.x = 1 - uv0.x;
        } else {
            float keep = pictureAspect / frameAspect;
            uv0.y = (1 - keep) / 2, uv1.y = 1 - uv0.y;
        }
    }
    bool phosphor = look == Look::green || look == Look::amber || look == Look::monochrome;
    if (phosphor) dl->AddCallback(bindPhosphor, reinterpret_cast<void*>(static_cast<intptr_t>(look)));
    auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
    // No corner is rounded further than half the frame's shorter side.
    radius = std::min(radius, std::min(frame.w, frame.h) / 2);
    if (radius > 0 && (corners & ImDrawFlags_RoundCornersMask_) != ImDrawFlags_RoundCornersNone)
        dl->AddImageRounded(id, frame.min(), frame.max(), uv0, uv1, IM_COL32_WHITE, radius, corners);
    else
        dl->AddImage(id, frame.min(), frame.max(), uv0, uv1);
    if (phosphor) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

float logoChip(ImDrawList* dl, const library::PicturePtr& picture, float x, float midY) {
    if (!picture) return 0;
    Size p = logoChipPicture(static_cast<float>(picture->width), static_cast<float>(picture->height));
    Size chip = logoChipSize(static_cast<float>(picture->width), static_cast<float>(picture->height));
    float y = midY - chip.height / 2;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + chip.width, y + chip.height), colour(Palette::chip()), 7);
    lookImage(dl, picture, {x + 10, y + 4, p.width, p.height}, false);
    return chip.width;
}

}  // namespace vantile::shell::ui
