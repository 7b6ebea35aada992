// The look pictures' textures across windows: each window test closes its window and
// opens another in the same process, whose context hands out the same texture names
// again.
#include "ShellHarness.hpp"

#include "app/shell/Palette.hpp"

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
