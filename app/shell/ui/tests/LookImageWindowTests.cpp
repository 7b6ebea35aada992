// The look pictures' textures across windows (each window test closes its window and
// opens another in the same process, whose context hands out the same texture names
// again) and across pictures that follow one another at the same address.
#include "ShellHarness.hpp"

#include "app/shell/Palette.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;

// A picture that outlives its window (a cache holds it) keeps a name of that window's
// context; once it goes, the next window's textures under the same names stay.
TEST(LookImageWindow, APictureOutlivingItsWindowLeavesTheNextWindowsTexturesAlone) {
    auto picture = std::make_shared<library::Picture>();
    picture->width = picture->height = 2;
    picture->rgba.assign(16, 200);
    Palette::setLook(Look::normal);
    {
        Harness h("look-image-first");
        SKIP_WITHOUT_WINDOW(h);
        h.window->beginFrame();
        ImGui::Begin("picture");
        ui::lookImage(ImGui::GetWindowDrawList(), picture, {0, 0, 10, 10}, false);
        ImGui::End();
        h.window->endFrame();
    }
    Harness h("look-image-second");
    SKIP_WITHOUT_WINDOW(h);
    h.window->beginFrame();
    h.window->endFrame();
    std::vector<GLuint> own(16);
    glGenTextures(static_cast<GLsizei>(own.size()), own.data());
    for (GLuint name : own) glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    picture.reset();
    ui::collectTextures();
    for (GLuint name : own) EXPECT_TRUE(glIsTexture(name)) << "texture " << name << " of the new window was deleted";
    glDeleteTextures(static_cast<GLsizei>(own.size()), own.data());
}

namespace {

// One place for one picture at a time: each picture it makes lies where the last one
// lay, once that one is gone, as a freed block handed out again would.
class OnePicturePlace {
public:
    library::PicturePtr make(uint8_t grey) {
        auto* picture = new (&place_) library::Picture();
        picture->width = picture->height = 2;
        picture->rgba.assign(16, grey);
        return library::PicturePtr(picture, [](const library::Picture* p) { std::destroy_at(p); });
    }

private:
    alignas(library::Picture) unsigned char place_[sizeof(library::Picture)];
};

// The texture of the picture drawn into `list` (the one not of the font atlas).
GLuint pictureTexture(const ImDrawList& list) {
    GLuint found = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
        if (cmd.ElemCount && cmd.TextureId != ImGui::GetIO().Fonts->TexID)
            found = static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.TextureId));
    return found;
}

GLuint drawnTexture(Harness& h, const library::PicturePtr& picture) {
    h.window->beginFrame();
    ImGui::Begin("picture");
    ImDrawList* list = ImGui::GetWindowDrawList();
    ui::lookImage(list, picture, {0, 0, 10, 10}, false);
    GLuint texture = pictureTexture(*list);
    ImGui::End();
    h.window->endFrame();
    return texture;
}

// The first pixel's grey in texture `name`.
int textureGrey(GLuint name) {
    std::vector<uint8_t> pixels(16);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels[0];
}

}  // namespace

// A picture put where a freed one lay gets a texture of its own; the freed one's keeps
// its pixels (a fading copy of the last screen may still draw it) until textures are
// collected.
TEST(LookImageWindow, APictureAtAFreedOnesAddressGetsItsOwnTexture) {
    Palette::setLook(Look::normal);
    Harness h("look-image-reused-address");
    SKIP_WITHOUT_WINDOW(h);
    OnePicturePlace place;
    auto first = place.make(40);
    const library::Picture* address = first.get();
    GLuint old = drawnTexture(h, first);
    ASSERT_NE(old, 0u);
    first.reset();
    auto second = place.make(220);
    ASSERT_EQ(second.get(), address) << "the second picture must lie where the first did";
    GLuint fresh = drawnTexture(h, second);
    ASSERT_NE(fresh, 0u);
    EXPECT_NE(fresh, old) << "the new picture took the freed one's texture";
    EXPECT_EQ(textureGrey(fresh), 220) << "the new picture's texture holds its own pixels";
    ASSERT_TRUE(glIsTexture(old)) << "the freed picture's texture went before textures were collected";
    EXPECT_EQ(textureGrey(old), 40) << "the freed picture's texture was overwritten";
    ui::collectTextures();
    EXPECT_FALSE(glIsTexture(old)) << "collecting frees the texture of the picture that is gone";
    EXPECT_TRUE(glIsTexture(fresh));
    EXPECT_EQ(drawnTexture(h, second), fresh) << "a picture that lives keeps its texture";
}
