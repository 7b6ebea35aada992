// Tom's test cartridges (tests/carts/tom_*.s, started without the boot ROM): 68000 programs
// of the project's own that check Tom's registers and timer, the interrupt controller with
// Jerry's line, object lists and the GPU from inside the console. Each leaves the result
// block of tom_report.inc in DRAM: a marker, a bit per check passed and failed, measured
// values and one text line per check, which the failure messages show.
#include "systems/jaguar/JaguarMachine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

constexpr uint32_t tomResultAt = 0x4100, valuesAt = 0x4110, countsAt = 0x4140, tomTextAt = 0x4200;
constexpr uint16_t finished = 0xC0DE;

std::vector<uint8_t> tomCart(const std::string& name) {
    std::ifstream in(std::string(JAGUAR_CARTS_DIR) + "/" + name + ".jag", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TomCartRun {
    std::unique_ptr<JaguarMachine> machine;
    uint16_t marker = 0;
    uint32_t passed = 0, failed = 0;
    std::string text;
    int frames = 0;

    uint16_t word(uint32_t at) const { return machine->bus().readWord(at); }
    uint32_t value(int i) const { return machine->bus().readLong(valuesAt + 4 * uint32_t(i)); }
    uint16_t valueWord(int i) const { return word(valuesAt + 2 * uint32_t(i)); }
    uint16_t count(int source) const { return word(countsAt + 2 * uint32_t(source)); }
};

// Runs the cartridge a field at a time until it marks its result block, at most `limit`
// fields; `setup` may change the machine first. The timing checks of tom_regs, tom_irq
// and tom_gpu count NTSC fields; tom_objects runs in both regions.
TomCartRun run(const std::string& name, int limit, const std::function<void(JaguarMachine&)>& setup = {},
            VideoRegion region = VideoRegion::ntsc) {
    TomCartRun r;
    const auto image = tomCart(name);
    EXPECT_GT(image.size(), 0x2000u) << name;
    r.machine = JaguarMachine::hleBoot(image, region);
    if (setup) setup(*r.machine);
    JaguarBus& bus = r.machine->bus();
    while (r.frames < limit && bus.readWord(tomResultAt) != finished) {
        r.machine->runFrames(1);
        ++r.frames;
    }
    r.marker = bus.readWord(tomResultAt);
    r.passed = bus.readLong(tomResultAt + 4);
    r.failed = bus.readLong(tomResultAt + 8);
    for (uint32_t a = tomTextAt; a < tomTextAt + 0x800; ++a) {
        const char c = char(bus.readByte(a));
        if (c == 0) break;
        r.text += c;
    }
    EXPECT_FALSE(r.machine->cpuHalted()) << name;
    return r;
}

// Every one of the cartridge's `checks` ran and passed.
void expectAllPassed(const TomCartRun& r, int checks) {
    const uint32_t all = (1u << checks) - 1;
    EXPECT_EQ(r.marker, finished) << "unfinished after " << r.frames << " fields:\n" << r.text;
    EXPECT_EQ(r.passed, all) << r.text;
    EXPECT_EQ(r.failed, 0u) << r.text;
}

}  // namespace

TEST(JaguarCartTom, RegistersAndIntervalTimer) {
    const auto r = run("tom_regs", 40);
    expectAllPassed(r, 8);
    // Three HC reads inside one halfline, about 200 clocks apart, rise (they stood still).
    EXPECT_LT(r.valueWord(8) & 0x3FF, r.valueWord(9) & 0x3FF);
    EXPECT_LT(r.valueWord(9) & 0x3FF, r.valueWord(10) & 0x3FF);
    EXPECT_EQ(r.machine->tom().m68kCyclesInBatch, 0u);  // nothing after a batch counts it again
    EXPECT_EQ(r.valueWord(0), 0x1865);  // MEMCON1 as the boot left it
    const uint16_t timerInterrupts = r.valueWord(4);
    EXPECT_TRUE(timerInterrupts == 44 || timerInterrupts == 45) << timerInterrupts;
    EXPECT_EQ(r.valueWord(5), 1);  // after the prescaler went to 0
    EXPECT_LT(r.valueWord(7), r.valueWord(6));
}

TEST(JaguarCartTom, InterruptControllerWithJerrysLine) {
    const auto r = run("tom_irq", 60);
    expectAllPassed(r, 11);
    const uint16_t jerryTimer = r.valueWord(0);
    EXPECT_TRUE(jerryTimer == 22 || jerryTimer == 23) << jerryTimer;
    EXPECT_EQ(r.count(5), 1);  // the one interrupt taken with nothing enabled
}

TEST(JaguarCartTom, GPUCatchUpAndInterrupts) {
    const auto r = run("tom_gpu", 40);
    expectAllPassed(r, 9);
    EXPECT_EQ(r.machine->bus().readLong(0x4198), 6u);  // GPU interrupt-0 handler runs
    EXPECT_EQ(r.valueWord(6), 0x2045);                 // G_CTRL with latch 0 waiting
    EXPECT_EQ(r.count(1), 3);                          // the GPU's interrupts of the 68000
    // 100 mailbox round trips took 26 halflines with the catch-up; one a halfline without.
    EXPECT_LT(r.valueWord(0), 40);
    EXPECT_GE(r.value(1), 0xF03010u);  // the stopped GPU's PC, inside its program
    EXPECT_LT(r.value(1), 0xF03100u);
}

TEST(JaguarCartTom, ObjectListsIntoTheLineBuffer) {
    const auto r = run("tom_objects", 40);
    expectAllPassed(r, 18);
    constexpr uint32_t captured = 0x4400;  // line 200's first 128 positions at its stop interrupt
    EXPECT_EQ(r.word(captured + 2 * 0), 0x8790);   // 0x8880 plus the CRY deltas 0x0F10
    EXPECT_EQ(r.word(captured + 2 * 4), 0x0000);   // the transparent 8-bit pixel
    EXPECT_EQ(r.word(captured + 2 * 33), 0x6001);  // the scaled bitmap's first pixel, twice
    EXPECT_EQ(r.value(0), (16u << 8) | 64u);       // its third phrase: remainder 0 written back
    EXPECT_EQ(r.word(captured + 2 * 96), 0x4005);  // firstpix 5 at xpos 96
    EXPECT_EQ(r.word(captured + 2 * 102), 0x4106); // and reflected from 103: pixel 6 at 102
    EXPECT_EQ(r.word(captured + 2 * 116), 0x3A01); // read from the cartridge ROM

    const auto pal = run("tom_objects", 40, {}, VideoRegion::pal);
    expectAllPassed(pal, 18);
}

// The cartridge tells one wrong rule from the rest: the diagnostic switch that adds only the
// intensity byte fails the read-modify-write check alone. Drawing every pixel by the plain
// rule (no direct paths) passes everything.
TEST(JaguarCartTom, ObjectListCartridgeFindsAWrongRule) {
    const auto wrong = run("tom_objects", 40, [](JaguarMachine& m) { m.tom().op().rmwMode = 1; });
    EXPECT_EQ(wrong.marker, finished);
    EXPECT_EQ(wrong.failed, 1u << 1) << wrong.text;
    EXPECT_EQ(wrong.word(0x4400), 0x8890);
    const auto plain = run("tom_objects", 40, [](JaguarMachine& m) { m.tom().op().shortcuts = false; });
    expectAllPassed(plain, 18);
}
