/*
 * Checks the backdrop's glow colour for each kind of shelf and its cross-fade from one shelf to
 * the next. The fixture supplies a clock moved by hand, a worker pool and a main queue, so fades
 * are tested at exact moments without waiting in real time.
 */
#include "app/screens/Backdrop.hpp"
#include "app/shell/Palette.hpp"

#include <gtest/gtest.h>

namespace vantile::screens {
namespace {

using shell::Shelf;

struct BackdropFixture : ::testing::Test {
    shell::WorkPool pool{2};
    platform::Executor main;
    double now = 100;
    PictureSources sources() {
        PictureSources s;
        s.systemArt = [this](const library::GameSystem& system, library::SystemArtKind) {
            auto picture = std::make_shared<library::Picture>();
            picture->width = static_cast<int>(system.id.size());
            return library::PicturePtr(picture);
        };
        return s;
    }
    // The order matters: a result that a worker posts to main as it finishes would be missed if
    // main were drained first.
    void settle() {
        pool.waitIdle();
        main.drain();
    }
};

TEST_F(BackdropFixture, GlowByShelfAndLook) {
    const auto& nes = *library::GameSystem::named("nes");
    library::Game game;
    game.id = "nes/Demo.nes";
    game.systemID = "nes";
    shell::Palette::setLook(shell::Look::normal);
    EXPECT_EQ(Backdrop::glow(nullptr), 0x3DDC84u);
    EXPECT_EQ(Backdrop::glow(&Shelf::favorites()), 0xFFC94Du);
    EXPECT_EQ(Backdrop::glow(&Shelf::all()), 0x3DDC84u);
    Shelf system = Shelf::forSystem(nes), recent = Shelf::forGame(game);
    EXPECT_EQ(Backdrop::glow(&system), nes.color);
    EXPECT_EQ(Backdrop::glow(&recent), nes.color);
    shell::Palette::setLook(shell::Look::green);
    EXPECT_EQ(Backdrop::glow(&system), shell::Palette::panel());
    // The look is shared by the whole process, so it is put back for the tests that follow.
    shell::Palette::setLook(shell::Look::normal);
}

TEST_F(BackdropFixture, CrossFadesOnTheClock) {
    Backdrop backdrop(sources(), [this] { return now; }, pool, main);
    Shelf nes = Shelf::forSystem(*library::GameSystem::named("nes"));
    backdrop.show(&Shelf::all());
    auto f = backdrop.frame();
    EXPECT_EQ(f.glow, 0x3DDC84u);  // the first shelf shows at once
    EXPECT_FALSE(f.picture);

    backdrop.show(&nes);
    settle();
    f = backdrop.frame();
    EXPECT_EQ(f.glow, 0x3DDC84u);
    ASSERT_TRUE(f.picture);
    // The picture is there but the clock has not moved since show, so the fade stands at its very
    // start.
    EXPECT_EQ(f.pictureOpacity, 0);
    now += Backdrop::kFade / 2;
    f = backdrop.frame();
    EXPECT_NE(f.glow, 0x3DDC84u);
    EXPECT_NE(f.glow, library::GameSystem::named("nes")->color);
    EXPECT_NEAR(f.pictureOpacity, 0.5, 1e-9);
    // This makes one and a half fades in all, so the opacity must stop at 1 and not run on to 1.5.
    now += Backdrop::kFade;
    f = backdrop.frame();
    EXPECT_EQ(f.glow, library::GameSystem::named("nes")->color);
    EXPECT_DOUBLE_EQ(f.pictureOpacity, 1);

    // Leaving for a shelf without a picture fades the old one out.
    backdrop.show(&Shelf::favorites());
    // No settle is needed here: the old picture moves to the leaving slot as soon as the shelf
    // changes.
    f = backdrop.frame();
    EXPECT_FALSE(f.picture);
    ASSERT_TRUE(f.leaving);
    EXPECT_DOUBLE_EQ(f.leavingOpacity, 1);
    now += Backdrop::kFade;
    f = backdrop.frame();
    EXPECT_FALSE(f.leaving);
    EXPECT_EQ(f.glow, 0xFFC94Du);
}

}  // namespace
}  // namespace vantile::screens
