// Whole test scenes through the software screen updates, pinned by picture hash. Set
// VANTILE_NS22_PNG_DIR to write the pictures for a look.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vantile::namco22 {
namespace {

using testing::SceneRig;

uint64_t picture_hash(const Namco22Driver& d, const char* name) {
    std::vector<uint32_t> px(d.picture.size());
    for (size_t i = 0; i < px.size(); ++i) px[i] = d.picture[i] | 0xFF000000u;
    if (const char* dir = std::getenv("VANTILE_NS22_PNG_DIR")) {
        const auto png = PNG::encode(px.data(), 640, 480);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    return Checksums::fnv1a(px.data(), static_cast<int64_t>(px.size()));
}

TEST(Namco22Pictures, BusySceneSystem22) {
    SceneRig rig(false);
    rig.busy_scene(600);
    rig.d->set_beam(1, 480);
    rig.d->screen_update();
    EXPECT_EQ(picture_hash(*rig.d, "s22_busy"), 17995558484177133957ull);
}

TEST(Namco22Pictures, BusySceneSuperSystem22) {
    SceneRig rig(true);
    rig.busy_scene(600);
    rig.d->set_beam(1, 480);
    rig.d->screen_update();
    EXPECT_EQ(picture_hash(*rig.d, "ss22_busy"), 15432961890142441932ull);
}

// The renderer keeps colours it worked out between primitives: a palette change between
// two frames must show in the second as if drawn afresh.
TEST(Namco22Pictures, PaletteChangeBetweenFramesShowsAtOnce) {
    auto changed = [](SceneRig& rig) {
        for (size_t i = 0; i < 32768; ++i) rig.pen(i, static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7 + 90), static_cast<uint8_t>(i * 29));
    };
    for (int quads : {1, 600}) {
        SceneRig twice(true), once(true);
        for (SceneRig* rig : {&twice, &once}) {
            rig->busy_scene(quads);
            rig->d->set_beam(1, 480);
        }
        twice.d->screen_update();
        const std::vector<uint32_t> first = twice.d->picture;
        changed(twice);
        twice.d->scene_ready = 1;
        twice.d->screen_update();
        changed(once);
        once.d->screen_update();
        EXPECT_NE(first, once.d->picture) << quads;
        EXPECT_EQ(twice.d->picture, once.d->picture) << quads;
    }
}

// A game sets its camera once and then sends objects alone: a state saved after the
// camera and loaded into a fresh board must draw the next frames as the board it came
// from does.
TEST(Namco22Pictures, CameraSetOnceSurvivesASavedState) {
    for (bool super : {false, true}) {
        SceneRig a(super);
        const uint32_t list_start = a.list_at;
        a.busy_scene(200);
        // Mirrored, with a base priority and lit: every geometry register away from its default.
        a.list_at = list_start;
        a.camera(0x10, 3, 0x20, 0x60);
        a.object(40, -30, 100);
        a.end_list();
        a.d->set_beam(1, 480);
        a.d->screen_update();
        const auto saved = a.d->save_state();

        SceneRig b(super);
        std::string why;
        ASSERT_TRUE(b.d->load_state(saved, &why)) << why;
        for (SceneRig* rig : {&a, &b}) {
            rig->list_at = list_start;
            rig->object(40, -30, 100);  // no camera packet
            rig->end_list();
            rig->d->scene_ready = 1;
            rig->d->set_beam(2, 480);
            rig->d->screen_update();
        }
        EXPECT_EQ(b.d->picture, a.d->picture) << super;
        const uint32_t clear = a.d->picture[0];
        EXPECT_GT(std::count_if(a.d->picture.begin(), a.d->picture.end(), [&](uint32_t p) { return p != clear; }), 20000)
            << "the objects are drawn through the kept camera";
    }
}

}  // namespace
}  // namespace vantile::namco22
