// Every loop runs twice, with the shortcut on and off: registers, memory and cycles
// must come out the same; the shortcut must only have fired where it may.
#include "systems/jaguar/tests/RiscTestSupport.hpp"

using namespace vantile;
using namespace vantile::jaguar;
using namespace vantile::jaguar::testing;

namespace {

// What one run leaves behind. The two runs of a loop are compared field by field on everything
// except skipped, the one value that may differ between them.
struct Outcome {
    std::vector<uint32_t> regs;
    std::vector<uint8_t> ram, dram;
    int64_t cycles;
    int64_t skipped;
    uint32_t pc, flags;
};

// Builds a fresh bench for each call, so nothing carries over from an earlier run. Within a call
// the slices continue on the same core, and a later slice picks up wherever the loop was cut.
Outcome runLoop(const std::string& source, bool shortcut, int64_t budget, int slices = 1) {
    RiscBench b;
    b.core.setExternalLoadCycles(3);
    b.load(source);
    b.core.loopShortcut = shortcut;
    int64_t total = 0;
    for (int i = 0; i < slices; ++i) {
        b.core.beginSlice();
        b.core.run(budget);
        // Added up slice by slice, whereas the skip count is read once after the last slice.
        total += b.core.cyclesUsed;
    }
    // The order must follow Outcome's fields: cycles and skipped have the same type, so swapping
    // them would still compile.
    return {b.core.registers(), b.ram, b.bus.dram, total, b.core.loopIterationsSkipped, b.core.pc, b.core.flags()};
}

struct LoopCase {
    const char* name;
    const char* source;
    // True demands at least one skipped iteration over the three slices, false demands none.
    bool shortened;
};

TEST(RiscLoopShortcut, SameResultsWithAndWithoutAndOnlyWhereAllowed) {
    // The shortened loops either repeat without changing anything or only step registers by
    // constants. The others each add one thing that forces every iteration to be run.
    const LoopCase cases[] = {
        {"idle", "idle: jr t, idle\n nop\n", true},
        {"idle polling a DRAM flag", "movei #$100, r1\npoll: load (r1), r2\n cmpq #1, r2\n jr ne, poll\n nop\n", true},
        {"idle rewriting the same value", "movei #$F03800, r1\nmoveq #7, r2\nw: store r2, (r1)\n jr t, w\n nop\n", true},
        {"counted addqt", "moveq #3, r5\nc: addqt #2, r5\n jr t, c\n nop\n", true},
        {"counted with step in the delay slot and two registers",
         "c: addqt #1, r5\n nop\n jr t, c\n subqt #3, r6\n", true},
        {"counter read by a compare", "c: addqt #1, r5\n cmpq #0, r5\n jr t, c\n nop\n", false},
        {"counter stored: a side effect", "movei #$200, r1\nc: addqt #1, r5\n store r5, (r1)\n jr t, c\n nop\n", false},
        {"chip register read: a side effect", "movei #$F02110, r1\nc: load (r1), r2\n jr t, c\n nop\n", false},
        {"more than 16 instructions",
         "movei #c, r9\nc: addqt #1, r5\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
         " nop\n nop\n nop\n jump t, (r9)\n nop\n",
         false},
        {"movei in the loop's delay slot", "c: addqt #1, r5\n jr t, c\n movei #5, r6\n", false},
        {"counted down to zero, then idle", "movei #100, r5\nc: subq #1, r5\n jr ne, c\n nop\n stop: jr t, stop\n nop\n", true},
    };
    for (const auto& c : cases) {
        // An addqt, jr, nop iteration costs 3 cycles and neither budget is a multiple of 3, so a
        // slice can end partway through an iteration.
        for (int64_t budget : {845, 5000}) {
            const Outcome on = runLoop(c.source, true, budget, 3);
            const Outcome off = runLoop(c.source, false, budget, 3);
            EXPECT_EQ(on.regs, off.regs) << c.name << " budget " << budget;
            EXPECT_EQ(on.ram, off.ram) << c.name;
            EXPECT_EQ(on.dram, off.dram) << c.name;
            EXPECT_EQ(on.cycles, off.cycles) << c.name;
            EXPECT_EQ(on.pc, off.pc) << c.name;
            EXPECT_EQ(on.flags, off.flags) << c.name;
            EXPECT_EQ(on.skipped > 0, c.shortened) << c.name << " skipped " << on.skipped;
            // The run with the shortcut off is the reference, so it must have executed every
            // iteration itself.
            EXPECT_EQ(off.skipped, 0) << c.name;
        }
    }
}

TEST(RiscLoopShortcut, CountedLoopEndsAtStartPlusStepTimesAllIterations) {
    const Outcome on = runLoop("moveq #3, r5\nc: addqt #2, r5\n jr t, c\n nop\n", true, 10001);
    // moveq costs 1, each iteration 3 (addqt 1, jr 2): 3333 iterations reach 10000 and
    // the next addqt ends the slice at 10001.
    const Outcome off = runLoop("moveq #3, r5\nc: addqt #2, r5\n jr t, c\n nop\n", false, 10001);
    EXPECT_EQ(on.cycles, 10001);
    EXPECT_EQ(off.cycles, 10001);
    // 3333 whole iterations plus the addqt that ends the slice make 3334 additions, so r5 is 3 +
    // 6668 = 6671.
    EXPECT_EQ(on.regs[5], uint32_t(3 + 2 * 3334));
    // A lower bound, not an exact count: some iterations may still be run one by one.
    EXPECT_GT(on.skipped, 3000);
}

}  // namespace
