// The 32X test cartridge (SH-2 and 68000 programs assembled at build time) on the
// stand-in firmware: every self-check passes, the last picture (run-length mode) covers
// the screen, and the tone it ends on is at its pitch.

#include "MarsFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace marstest;

namespace {

const char* const checkNames[] = {
    "MAC.L saturation",       "MAC.W saturation",          "DIV0U/DIV1 over a table", "DIV0S/DIV1 over a table",
    "TAS.B",                  "PC-relative load in a slot", "illegal opcode",         "divider 100/7",
    "divider overflow",       "FRT counting",              "WDT interval interrupts", "DMA from the FIFO",
    "V interrupts",           "H interrupts",              "CMD interrupt (slave)",   "DMA into PWM, PWM interrupts",
    "packed pixels and swap", "direct colour and swap",    "run length and swap",
};

std::vector<uint8_t> cartridge() {
    std::ifstream in(std::string(VANTILE_MARS_PROGRAMS) + "/mars.32x", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MarsCartridge, SelfChecksPassOnTheStandInFirmware) {
    auto rom = cartridge();
    ASSERT_GE(rom.size(), 0x4000u);
    Rig rig(rom);
    ASSERT_EQ(rig.md->title(), "Vantile 32x Self-checks");
    const auto& comm = rig.mars->comm;
    int frames = 0;
    for (; frames < 600 && comm[0] != 0x600D && comm[0] != 0xBAD0; ++frames) rig.core->runFrame();
    uint32_t passed = uint32_t(comm[5]) << 16 | comm[2];
    uint32_t failed = uint32_t(comm[6]) << 16 | comm[3];
    for (int i = 0; i < 19; ++i) {
        EXPECT_TRUE(passed >> i & 1) << "check " << i << ": " << checkNames[i];
        EXPECT_FALSE(failed >> i & 1) << "check " << i << ": " << checkNames[i];
    }
    EXPECT_EQ(comm[0], 0x600D) << "after " << frames << " frames";
    EXPECT_EQ(rig.sdram32(0x3FF00), passed);
    // The last picture: run-length runs of palette 1 (red) on every line.
    rig.core->runFrame();
    const uint32_t* pic = rig.core->framebuffer();
    const int w = rig.core->videoWidth(), h = rig.core->videoHeight();  // the console left in H32 mode
    ASSERT_EQ(h, 224);
    for (int i : {0, w - 1, 100 * w + w / 2, (h - 1) * w + w - 1}) EXPECT_EQ(pic[i], 0xFFFF0000u) << i;
    // Then the tone.
    std::vector<int16_t> audio, buf(8192);
    while (rig.core->readAudio(buf.data(), 4096) > 0) {}
    for (int f = 0; f < 30; ++f) {
        rig.core->runFrame();
        int n = rig.core->readAudio(buf.data(), 4096);
        audio.insert(audio.end(), buf.begin(), buf.begin() + 2 * n);
    }
    auto power = [&](double freq) {
        double w = 2 * std::numbers::pi * freq / 48000.0, k = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = 4800; i + 1 < audio.size(); i += 2) {
            double s = audio[i] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    const double tone = 53693175.0 * 3 / 7 / 1046 / 50;
    EXPECT_GT(power(tone), 1000 * power(tone * 0.8));
    EXPECT_GT(power(tone), 1000 * power(tone * 1.5));
}
