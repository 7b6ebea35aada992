// The bundled demo (<build>/games/vantile-demo.jag): its pictures at fixed fields in both
// regions, the pad moving the sprite, the DSP's tune and the best score in the EEPROM.
#include "emukit/Checksums.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

std::unique_ptr<JaguarCore> demo(VideoRegion region = VideoRegion::ntsc) {
    std::ifstream in(JAGUAR_DEMO, std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    return std::make_unique<JaguarCore>(rom, "vantile-demo.jag", region, std::nullopt);
}

uint64_t pictureHash(const JaguarCore& c) { return Checksums::fnv1a(c.framebuffer(), 320 * 240); }

using vantile::test::goertzelPower;

// Where the sprite's colour is: the top-left pixel of it, or (-1, -1).
std::pair<int, int> spriteAt(const JaguarCore& c) {
    const uint32_t red = Tom::cryToRGB(0xF0FF) | 0xFF000000u;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (c.framebuffer()[y * 320 + x] == red) return {x, y};
    return {-1, -1};
}

}  // namespace

// Pinned after looking at the pictures: the background's colour grid, the red sprite in
// the middle (field 30) and against the right edge (field 120, right held), the striped
// tile at twice its size, the GPU's rectangle going from dark to bright teal.
TEST(JaguarDemo, FrameHashesAtFixedFields) {
    const struct {
        VideoRegion region;
        std::vector<uint64_t> hashes;  // fields 30, 60, 120 with right held from field 40
    } cases[] = {{VideoRegion::ntsc, {0xa64de0f18f3f5eb9, 0x965368df5b475b79, 0x56941dae327d1181}},
                 {VideoRegion::pal, {0xe7acc1df35972b15, 0x75310597f9b98315, 0xb6140dc2599fcd15}}};
    for (const auto& t : cases) {
        auto c = demo(t.region);
        std::vector<uint64_t> got;
        for (int field = 1; field <= 120; ++field) {
            if (field == 40) c->setInput(0, 1u << 3);
            c->runFrame();
            if (field == 30 || field == 60 || field == 120) got.push_back(pictureHash(*c));
        }
        EXPECT_EQ(got, t.hashes) << (t.region == VideoRegion::pal ? "PAL" : "NTSC") << " " << std::hex << got[0] << " "
                                 << got[1] << " " << got[2];
    }
}

// The 16 x 16 tile of one-row stripes is drawn as a scaled bitmap at twice its size.
TEST(JaguarDemo, TheScaledTileIsTwiceItsSize) {
    auto c = demo();
    for (int i = 0; i < 30; ++i) c->runFrame();
    const uint32_t a = Tom::cryToRGB(0x48FF) | 0xFF000000u, b = Tom::cryToRGB(0x0F60) | 0xFF000000u;
    const uint32_t* p = c->framebuffer();
    int left = 320, right = -1, top = 240, bottom = -1;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (p[y * 320 + x] == a || p[y * 320 + x] == b) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, 200);
    EXPECT_EQ(right - left + 1, 32);
    EXPECT_EQ(top, (300 - 25) / 2);
    EXPECT_EQ(bottom - top + 1, 32);
    // Each source row shows on two picture rows.
    for (int y = top; y <= bottom; ++y) EXPECT_EQ(p[y * 320 + 210], ((y - top) / 2) % 2 ? a : b) << y;
}

// The GPU has the blitter draw the rectangle into the background at each field: 128 x 40
// pixels at (64, 150), colour 0x1F, intensity 0x20 climbing 1.5 a pixel; nothing around it.
TEST(JaguarDemo, TheGPUBlitsAGouraudRectangleEachField) {
    auto c = demo();
    auto& bus = c->machine().bus();
    auto pixel = [&](int x, int y) { return bus.readWord(0x100000 + 2 * uint32_t(y * 320 + x)); };
    for (int i = 0; i < 30; ++i) c->runFrame();
    const uint32_t blits = bus.readLong(0x4110), fields = bus.readWord(0x4104);
    EXPECT_GT(blits, 0u);
    EXPECT_EQ(blits, fields);
    for (int y = 150; y < 190; ++y)
        for (int x = 64; x < 192; ++x) ASSERT_EQ(pixel(x, y), 0x1F20 + 3 * (x - 64) / 2) << x << "," << y;
    for (auto [x, y] : {std::pair{63, 150}, {192, 150}, {64, 149}, {191, 190}}) EXPECT_NE(pixel(x, y) >> 8, 0x1F) << x << "," << y;
    // Drawn again each field: a pixel spoilt is mended at the next one.
    bus.writeWord(0x100000 + 2 * (160 * 320 + 100), 0);
    for (int i = 0; i < 3; ++i) c->runFrame();
    EXPECT_EQ(bus.readLong(0x4110), blits + 3);
    EXPECT_EQ(pixel(100, 160), 0x1F20 + 3 * 36 / 2);
}

TEST(JaguarDemo, ThePadMovesTheSprite) {
    auto c = demo();
    for (int i = 0; i < 30; ++i) c->runFrame();
    const auto [x0, y0] = spriteAt(*c);
    ASSERT_GE(x0, 0);
    c->setInput(0, 1u << 3 | 1u << 1);  // right and down
    for (int i = 0; i < 10; ++i) c->runFrame();
    // Two pixels a field; the picture shows the list built at the field before it.
    const auto [x1, y1] = spriteAt(*c);
    EXPECT_EQ(x1 - x0, 18);
    EXPECT_EQ(y1 - y0, 18);
    c->setInput(0, 1u << 2 | 1u << 0);  // left and up
    for (int i = 0; i < 5; ++i) c->runFrame();
    const auto [x2, y2] = spriteAt(*c);
    EXPECT_EQ(x1 - x2, 8 - 2);
    EXPECT_EQ(y1 - y2, 8 - 2);
}

TEST(JaguarDemo, TheTunesNotesAtTheirPitchAndLevel) {
    auto c = demo();
    for (int i = 0; i < 30; ++i) c->runFrame();
    std::vector<int16_t> sound(8192);
    while (c->readAudio(sound.data(), 4096) > 0) {
    }
    std::vector<float> left;
    for (int i = 0; i < 120; ++i) {  // two seconds: more than the eight-note loop
        c->runFrame();
        const int n = c->readAudio(sound.data(), 4096);
        for (int k = 0; k < n; ++k) left.push_back(sound[2 * size_t(k)] / 32768.0f);
    }
    EXPECT_NEAR(left.size() / 120.0, 799.3, 3);
    const double rate = c->machine().jerry().i2sRate();
    const double quiet = std::max(goertzelPower(left, 450, 48000), goertzelPower(left, 740, 48000));
    // The notes' frequencies as the DSP's phase steps give them.
    for (double step : {52828.0, 59297.0, 66557.0, 79154.0, 39577.0})
        EXPECT_GT(goertzelPower(left, step / 65536 / 32 * rate, 48000), 100 * quiet) << step;
    const float peak = *std::max_element(left.begin(), left.end());
    EXPECT_NEAR(peak, 0x2EE0 / 32768.0, 0.02);
}

TEST(JaguarDemo, TheBestScoreSurvivesAReset) {
    auto c = demo();
    for (int i = 0; i < 30; ++i) c->runFrame();
    EXPECT_FALSE(c->batteryRAM());
    c->setInput(0, 1u << 3);
    for (int i = 0; i < 25; ++i) c->runFrame();
    c->setInput(0, 0);
    c->runFrame();
    const uint16_t best = c->machine().bus().readWord(0x410E);
    EXPECT_GE(best, 24);
    ASSERT_TRUE(c->batteryRAM());
    EXPECT_EQ(((*c->batteryRAM())[0] << 8) | (*c->batteryRAM())[1], best);
    c->reset();
    for (int i = 0; i < 30; ++i) c->runFrame();
    EXPECT_EQ(c->machine().bus().readWord(0x410E), best);  // read back from the EEPROM at start
    EXPECT_EQ(c->machine().bus().readWord(0x410C), 0);
}
