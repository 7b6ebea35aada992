// The blitter cartridges of the project's own (tests/carts/blit_*.s, 68000 code started
// without the boot ROM): each runs its checks against the blitter from the 68000 and
// leaves a result long (0x600D in the high word once done, one pass bit per check in the
// low word), the number of checks run and a line of text per check in DRAM.
#include "emukit/Checksums.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

constexpr uint32_t resultAt = 0x4100, checksAt = 0x4104, textAt = 0x4200;

std::vector<uint8_t> cart(const std::string& name) {
    std::ifstream in(std::string(JAGUAR_CARTS_DIR) + "/" + name + ".jag", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CartRun {
    uint32_t result = 0;
    uint16_t checks = 0;
    std::string text;
};

CartRun results(JaguarCore& c) {
    JaguarBus& bus = c.machine().bus();
    CartRun r{bus.readLong(resultAt), bus.readWord(checksAt), {}};
    for (uint32_t a = textAt; a < textAt + 0x1000; ++a) {
        const char ch = static_cast<char>(bus.readByte(a));
        if (ch == 0) break;
        r.text += ch;
    }
    return r;
}

CartRun play(JaguarCore& c, int frames = 3) {
    for (int i = 0; i < frames; ++i) c.runFrame();
    return results(c);
}

struct BlitCart {
    const char* name;
    int checks;
};

void PrintTo(const BlitCart& c, std::ostream* os) { *os << c.name; }

class JaguarCartBlit : public testing::TestWithParam<BlitCart> {};

TEST_P(JaguarCartBlit, EveryCheckPasses) {
    const BlitCart& p = GetParam();
    const auto rom = cart(p.name);
    ASSERT_GT(rom.size(), 1032u) << p.name;
    JaguarCore c(rom, std::string(p.name) + ".jag", VideoRegion::ntsc, std::nullopt);
    const CartRun r = play(c);
    EXPECT_EQ(r.checks, p.checks) << r.text;
    EXPECT_EQ(r.result, 0x600D0000u | ((1u << p.checks) - 1)) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Carts, JaguarCartBlit,
                         testing::Values(BlitCart{"blit_fill", 7}, BlitCart{"blit_copy", 7}, BlitCart{"blit_line", 5},
                                         BlitCart{"blit_clip", 5}, BlitCart{"blit_inhibit", 6},
                                         BlitCart{"blit_eeprom", 5}),
                         [](const testing::TestParamInfo<BlitCart>& info) { return std::string(info.param.name); });

// The bench's heavy cartridge: the GPU, running for good, has the blitter clear the
// background and draw 384 shapes into it every field, and the picture shows them.
TEST(JaguarCartBlitHeavy, TheGPUDrawsEveryField) {
    JaguarCore c(cart("blit_heavy"), "blit_heavy.jag", VideoRegion::ntsc, std::nullopt);
    for (int i = 0; i < 12; ++i) c.runFrame();
    JaguarBus& bus = c.machine().bus();
    EXPECT_EQ(bus.readLong(resultAt), 0x600D0000u);
    const uint32_t fields = bus.readLong(0x4104), drawn = bus.readLong(0x4110);
    EXPECT_GE(fields, 11u);
    EXPECT_GE(drawn + 1, fields);
    EXPECT_LE(drawn, fields + 1);
    EXPECT_EQ(bus.readLong(0x4114), 385 * drawn);
    // The background as the GPU left it at field 12 (the picture was looked at before this
    // was pinned: the texture's holes, Gouraud ramps, lines leaving at their slopes).
    const uint32_t backCRC = Checksums::crc32(std::span<const uint8_t>(bus.dramPtr + 0x100000, 320 * 240 * 2));
    EXPECT_EQ(backCRC, 0x1B2C1831u) << std::hex << backCRC;
    const uint64_t pictureHash = Checksums::fnv1a(c.framebuffer(), 320 * 240);
    EXPECT_EQ(pictureHash, 0x79E930CB23EF66E0u) << std::hex << pictureHash;
    // Many colours on the screen, and the next field differs.
    std::set<uint32_t> colours(c.framebuffer(), c.framebuffer() + 320 * 240);
    EXPECT_GT(colours.size(), 200u);
    const std::vector<uint32_t> before(c.framebuffer(), c.framebuffer() + 320 * 240);
    c.runFrame();
    EXPECT_FALSE(std::equal(before.begin(), before.end(), c.framebuffer()));
}

// A state saved with the GPU running (its generator and blitter registers part of it)
// replays the same pictures, in the same core and in a fresh one.
TEST(JaguarCartBlitHeavy, StatesWithTheGPURunningReplayExactly) {
    auto pictures = [](JaguarCore& c, int frames) {
        uint64_t h = 0;
        for (int i = 0; i < frames; ++i) {
            c.runFrame();
            h = h * 31 + Checksums::fnv1a(c.framebuffer(), 320 * 240);
        }
        return h;
    };
    JaguarCore c(cart("blit_heavy"), "blit_heavy.jag", VideoRegion::ntsc, std::nullopt);
    for (int i = 0; i < 5; ++i) c.runFrame();
    ASSERT_TRUE(c.machine().tom().gpu().ctrl & 1);
    const auto state = c.saveState();
    ASSERT_TRUE(state);
    const uint64_t h = pictures(c, 30);
    ASSERT_TRUE(c.loadState(*state));
    EXPECT_EQ(pictures(c, 30), h);
    JaguarCore other(cart("blit_heavy"), "blit_heavy.jag", VideoRegion::ntsc, std::nullopt);
    ASSERT_TRUE(other.loadState(*state));
    EXPECT_EQ(pictures(other, 30), h);
}

// The EEPROM cartridge counts its starts in word 0: a fresh core finds a blank chip, a new
// core given the first one's battery image finds one start, and a reset keeps the chip.
TEST(JaguarCartEEPROM, SavesSurviveAReloadThroughTheBattery) {
    constexpr uint32_t bootsAt = 0x4108;
    const uint32_t allPass = 0x600D0000u | 0x1F;
    JaguarCore first(cart("blit_eeprom"), "blit_eeprom.jag", VideoRegion::ntsc, std::nullopt);
    EXPECT_FALSE(first.batteryRAM());
    CartRun r = play(first);
    ASSERT_EQ(r.result, allPass) << r.text;
    EXPECT_EQ(first.machine().bus().readWord(bootsAt), 0);
    const auto saved = first.batteryRAM();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 128u);
    const std::vector<uint8_t> head{0x00, 0x01, 0x13, 0x57, 0x26, 0xAE};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), saved->begin()));
    EXPECT_EQ((*saved)[18], 0x5A);  // word 9, kept through the write after EWDS
    EXPECT_EQ((*saved)[20], 0xFF);  // word 10, erased

    JaguarCore second(cart("blit_eeprom"), "blit_eeprom.jag", VideoRegion::ntsc, std::nullopt);
    second.setBatteryRAM(saved);
    r = play(second);
    ASSERT_EQ(r.result, allPass) << r.text;
    EXPECT_EQ(second.machine().bus().readWord(bootsAt), 1);
    EXPECT_EQ((*second.batteryRAM())[1], 0x02);

    second.reset();
    r = play(second);
    ASSERT_EQ(r.result, allPass) << r.text;
    EXPECT_EQ(second.machine().bus().readWord(bootsAt), 2);
}

}  // namespace
