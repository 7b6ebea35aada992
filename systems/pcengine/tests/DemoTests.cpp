// The bundled demo as the picture and sound regression fixture.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include "emukit/PNG.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdio>

namespace {

using namespace vantile;
using namespace vantile::pce;
using namespace vantile::pce::testing;

// Right for 30 frames, then down, then button I, in a 120-frame cycle; pad 2 mirrors.
uint32_t scriptedPad(int frame) {
    const int phase = frame % 120;
    if (phase < 30) return 1u << 3;
    if (phase < 60) return 1u << 1;
    if (phase < 70) return 1u << 4;
    return 0;
}

TEST(PCEDemo, ScriptedPadFrameHash) {
    auto core = coreFor(VANTILE_PCE_DEMO);
    for (int frame = 0; frame < 600; ++frame) {
        core->setInput(0, scriptedPad(frame));
        core->setInput(1, scriptedPad(frame + 60));
        core->runFrame();
        drainAudio(*core);
    }
    EXPECT_EQ(core->videoWidth(), 1056);
    EXPECT_EQ(core->videoHeight(), 240);
    const uint64_t hash = pictureHash(*core);
    std::printf("demo frame 600 hash %016llx\n", static_cast<unsigned long long>(hash));
    if (const char* png = std::getenv("PCE_TEST_PNG")) {
        auto bytes = PNG::encode(core->framebuffer(), core->videoWidth(), core->videoHeight());
        if (FILE* f = std::fopen(png, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    EXPECT_EQ(hash, 0x0bb8e42edb462d3full);
}

// The tune opens with 20 frames of A4 (period 254: 3,579,545 / (32 x 254) = 440.4 Hz)
// before the first noise hit; its rising zero crossings give the pitch.
TEST(PCEDemo, FirstNoteIsA440) {
    auto core = coreFor(VANTILE_PCE_DEMO);
    std::vector<int16_t> sound;
    for (int frame = 0; frame < 19; ++frame) {
        core->runFrame();
        auto block = drainAudio(*core);
        sound.insert(sound.end(), block.begin(), block.end());
    }
    // Left channel from 0.05 s (after the start-up) to 0.3 s.
    const size_t from = 2400, to = 14400;
    ASSERT_GT(sound.size() / 2, to);
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from; i < to; ++i) {
        if (sound[2 * i] < 0 && sound[2 * i + 2] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 10);
    const double hz = 48000.0 * (crossings - 1) / double(last - first);
    EXPECT_NEAR(hz, 440.4, 2.0);
    int peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(sound[2 * i])));
    EXPECT_GT(peak, 3000);
}

}  // namespace
