// One end-to-end frame: the synthetic 2A set's i960 writes a scene (display list, texture
// sheet, luma, palette, colour table, tiles and characters) into the board's memories,
// the board walks the list at line 384 and the core draws the frame after it.
#include "systems/model2/core/Model2BoardPicture.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace vantile;
using namespace vantile::model2;
using namespace model2_test;

namespace {

void maybePNG(const uint32_t* px, int w, int h, const std::string& name)
{
    if (const char* dir = std::getenv("VANTILE_M2_PNG_DIR")) {
        const auto png = PNG::encode(px, w, h);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

template <typename T>
bool sameBytes(std::span<const T> board, const std::vector<T>& rig, size_t count)
{
    return board.size() >= count && rig.size() >= count && std::memcmp(board.data(), rig.data(), count * sizeof(T)) == 0;
}

}  // namespace

TEST(Model2Picture, TheI960WritesAFrameTheCoreDraws)
{
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    Rig rig;
    pictureScene(rig);
    const SyntheticSet set = set2APicture(pictureBlocks(rig));
    auto core = makeModel2Core(set.zip(), "synth2a.zip", CoreContext{}, tableOf({&set}));
    ASSERT_EQ(core->videoWidth(), 496);
    ASSERT_EQ(core->videoHeight(), 384);
    Model2Board& b = core->board();
    int frames = 0;
    while (b.workRAM.read32(pictureDone - 0x500000) != 1 && frames < 30) {
        core->runFrame();
        ++frames;
    }
    ASSERT_LT(frames, 30) << "the program did not finish writing its picture";
    core->runFrame();  // a whole frame with the list in place

    // What the i960 wrote is the rig's scene, word for word.
    const Model2PictureMemory m = Model2BoardPicture::memoryOf(b);
    EXPECT_TRUE(sameBytes(m.bufferRAM, rig.buffer, 4 * rig.at));
    EXPECT_TRUE(sameBytes(m.textureRAM0, rig.tex0, rig.tex0.size()));
    EXPECT_TRUE(sameBytes(m.luma, rig.luma, rig.luma.size()));
    EXPECT_TRUE(sameBytes(m.palette, rig.palette, rig.palette.size()));
    EXPECT_TRUE(sameBytes(m.colourTable, rig.colour, 0x6000));
    EXPECT_TRUE(sameBytes(m.tileRAM, rig.tiles, rig.tiles.size()));
    EXPECT_TRUE(sameBytes(m.charRAM, rig.chars, rig.chars.size()));
    EXPECT_EQ(b.masterZClip, 255);

    // The board's frame is the software picture of the same scene drawn straight from the rig.
    const std::vector<uint32_t> picture(core->framebuffer(), core->framebuffer() + 496 * 384);
    maybePNG(picture.data(), 496, 384, "m2core_frame");
    rig.walk();
    EXPECT_TRUE(picture == rig.software());
    auto* drawn = dynamic_cast<Model2BoardPicture*>(b.picture.get());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->geometry().polyCount, 4);

    // The next frame walks the same list and draws the same picture.
    core->runFrame();
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), core->framebuffer()));
    const uint32_t hash = Checksums::crc32(std::span(reinterpret_cast<const uint8_t*>(picture.data()), picture.size() * 4));
    // Looked at: stripes of layer 0 over the two textured checkers on the left, red blocks
    // of layer 1 over the green rectangle and blue triangle on the right, the grid of the
    // layer 3 backdrop behind.
    EXPECT_EQ(hash, 0x88AC3089u) << std::hex << hash;
}
