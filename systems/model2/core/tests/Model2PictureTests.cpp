// One end-to-end frame: the synthetic 2A set's i960 writes a scene (display list, texture
// sheet, luma, palette, colour table, tiles and characters) into the board's memories,
// the board walks the list at line 384 and the core draws the frame after it.
#include "systems/model2/core/Model2BoardPicture.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "systems/model2/video/Model2PictureDiagnostics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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

// SM2_MEMSTATS every second frame with SM2_RAMDUMP and SM2_TEXDUMP: the counts of the
// scene's memories, the rasteriser's counters, and the dumps in a fresh folder of each
// named parent (the same one at every statistics frame).
TEST(Model2Picture, MemoryStatisticsAndDumps)
{
    if (std::getenv("SM2_SCALE")) GTEST_SKIP() << "SM2_SCALE is set";
    namespace fs = std::filesystem;
    const fs::path parent = fs::temp_directory_path() / ("m2stats-" + std::to_string(::getpid()));
    fs::remove_all(parent);
    fs::create_directories(parent);
    auto& d = Model2Core::diagnostics();
    const auto saved = d;
    const bool savedStats = Model2PictureDiagnostics::stats;
    d.memStatsEvery = 2;
    d.ramDumpFolder = parent.string();
    d.texDumpFolder = parent.string();

    Rig rig;
    pictureScene(rig);
    const SyntheticSet set = set2APicture(pictureBlocks(rig));
    auto core = makeModel2Core(set.zip(), "synth2a.zip", CoreContext{}, tableOf({&set}));
    EXPECT_TRUE(Model2PictureDiagnostics::stats);
    for (int f = 0; f < 4 || core->board().workRAM.read32(pictureDone - 0x500000) != 1; ++f) {
        ASSERT_LT(f, 30);
        core->runFrame();
    }
    while (core->board().frameNumber % 2 != 0) core->runFrame();
    core->runFrame();
    core->runFrame();  // a statistics frame with the scene drawn throughout
    const std::string ramPlace = core->ramDumpPlace(), texPlace = core->texDumpPlace();
    ASSERT_FALSE(ramPlace.empty());
    ASSERT_FALSE(texPlace.empty());
    EXPECT_NE(ramPlace, texPlace);
    EXPECT_EQ(fs::path(ramPlace).parent_path(), parent);
    EXPECT_EQ(fs::status(ramPlace).permissions() & fs::perms::all, fs::perms::owner_all);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const Model2Board& b = core->board();
    EXPECT_EQ(read(fs::path(ramPlace) / "vt_workram.bin"), b.workRAM.bytes);
    EXPECT_EQ(read(fs::path(ramPlace) / "vt_ram200.bin"), b.ram200.bytes);
    EXPECT_EQ(read(fs::path(texPlace) / "vt_textureram0.bin"), b.textureRAM0.bytes);
    EXPECT_EQ(read(fs::path(texPlace) / "vt_textureram1.bin"), b.textureRAM1.bytes);
    EXPECT_EQ(read(fs::path(texPlace) / "vt_lumaram.bin"), b.lumaRAM.bytes);
    EXPECT_EQ(read(fs::path(texPlace) / "vt_paletteram.bin"), b.paletteRAM.bytes);
    int folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(parent)) ++folders;
    EXPECT_EQ(folders, 2);

    // The statistics of the frame: counts of non-zero words, then the counters, cleared.
    int64_t sheet0 = 0, luma = 0;
    for (uint32_t w : rig.tex0) sheet0 += w != 0;
    for (uint8_t v : rig.luma) luma += v != 0;
    core->runFrame();  // not a statistics frame: the counters hold this frame alone
    const std::string stats = core->memoryStatistics();
    EXPECT_NE(stats.find("texture RAM words in use " + std::to_string(sheet0) + " / 0, luma " + std::to_string(luma) +
                         ", palette 50, colour table 24576, polygons 4\n"),
              std::string::npos)
        << stats;
    // Two flat polygons, one of each textured kind; the 192 x 192 textured square is all drawn.
    EXPECT_NE(stats.find("   polygons by renderer 2 0 1 1, textured pixels 0 0 36864 21200, luma 0: 0\n"), std::string::npos) << stats;
    EXPECT_NE(core->memoryStatistics().find("renderer 0 0 0 0, textured pixels 0 0 0 0, luma 0: 0"), std::string::npos);

    d = saved;
    Model2PictureDiagnostics::stats = savedStats;
    core.reset();
    fs::remove_all(parent);
}
