#include "systems/x68000/tests/X68kSupport.hpp"

#include <gtest/gtest.h>

using namespace vantile::x68k;
using namespace vantile::x68k::testing;

TEST(X68kSmoke, PictureProgramFinishes) {
    auto m = machineRunning(2);
    m->run(180318 * 30);
    EXPECT_EQ(ramLong(*m, 0x1504), 0x600DF00Du);
}

#include "emukit/PNG.hpp"
#include <fstream>
TEST(X68kSmoke, DumpPictures) {
    for (int mode = 0; mode < 3; ++mode) {
        auto m = machineRunning(2, mode);
        m->run(180318 * 30);
        auto png = vantile::PNG::encode(m->video.output.data(), (int)m->video.outputWidth, (int)m->video.outputHeight);
        // The directory has to exist beforehand, as ofstream does not create it.
        std::ofstream("/tmp/x68k/mode" + std::to_string(mode) + ".png", std::ios::binary).write((const char*)png.data(), png.size());
    }
}
