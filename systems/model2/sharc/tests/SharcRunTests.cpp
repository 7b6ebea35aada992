/*
 * Runs small uploaded programs on the DSP and checks repeatability, trace text and interrupt
 * handling. The repeatability test builds a new DSP and bus for each run, so matching outputs,
 * registers and PC cannot come from shared state. The fixture tests poke core registers directly
 * between calls to run.
 */
#include "SharcTestKit.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace sharc_test;
using namespace enc;

namespace {

struct RunResult {
    std::vector<uint32_t> output;
    std::array<uint32_t, 16> r;
    uint32_t pc;
};

RunResult run_geometry(int cycles)
{
    ADSP21062 dsp{Model2MachineConfig{}, "copro_adsp", nullptr, 32000000};
    StandInBus bus;
    bus.dsp = &dsp;
    dsp.deviceStart();
    dsp.setExternal(&bus, StandInBus::read, StandInBus::write);
    dsp.deviceReset();
    bus.flags();
    upload_image(dsp, geometry_program());
    geometry_tables(dsp);
    uint32_t seed = 12345;
    for (int k = 0; k < 20000; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The shifted seed is 0 to 65535, so each input lies in [0, 1).
        bus.input.push_back(fbits(float(seed >> 16) / 65536.0f));
    }
    // Pushing straight into the queue bypasses the bus callbacks; without this refresh FLAG0 would
    // still say empty and the program would keep waiting.
    bus.flags();
    // Slices of varying length, as the board grants them.
    for (int done = 0; done < cycles;) {
        // Gives 37, 38, 39 and so on, wrapping after 86.
        int slice = 37 + (done / 37) % 50;
        dsp.run(slice);
        done += slice;
        if (bus.output.size() > 100000) bus.output.erase(bus.output.begin(), bus.output.begin() + 50000);
    }
    RunResult res{bus.output, {}, dsp.pc()};
    std::memcpy(res.r.data(), dsp.core().r, sizeof res.r);
    return res;
}

}  // namespace

TEST(SharcRun, SameProgramAndInputsGiveTheSameResultsTwice)
{
    RunResult a = run_geometry(1000000), b = run_geometry(1000000);
    EXPECT_GT(a.output.size(), 10000u);
    EXPECT_EQ(a.output, b.output);
    // Registers compare as raw bits, so even equal NaN patterns match.
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.pc, b.pc);
    // The first command's results: F8 = cmd + sum(table products...) is finite.
    EXPECT_TRUE(std::isfinite(fval(a.output[0])));
}

class SharcTrace : public SharcFixture {};

TEST_F(SharcTrace, TracePrintsPcAndOpcodeWhileTheCountLasts)
{
    load({ureg_imm(0, 5), nop(), nop(), nop(), idle()});
    char* text = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&text, &len);
    dsp.set_trace_output(out);
    dsp.set_trace(2, "sharc");
    dsp.run(10);
    // Closing flushes the stream and finalizes text and len; the buffer then belongs to the
    // caller.
    std::fclose(out);
    std::string s(text, len);
    std::free(text);
    EXPECT_EQ(s, "sharc 20005  0F0000000005\nsharc 20006  000000000000\n");
}

TEST_F(SharcTrace, InterruptWakesIdleAndReturnsAfterIt)
{
    load({idle(), ureg_imm(1, 7), idle()}, {{0x20020, ureg_imm(2, 9)}, {0x20021, rti()}});
    auto& c = dsp.core();
    c.mode1 = ADSP21062::IRPTEN;
    c.imask = 1u << 8;
    // IDLE ends the run after one of the ten cycles.
    EXPECT_EQ(dsp.run(10), 1u);
    dsp.execute_set_input(0, 1);
    dsp.run(10);
    EXPECT_EQ(R(2), 9u);
    EXPECT_EQ(R(1), 7u);  // returned to the instruction after IDLE
    // With nothing taken the idle flag clears and IDLE runs again.
    SetUp();
    load({idle()});
    EXPECT_EQ(dsp.run(5), 1u);
    dsp.core().irq_pending = 1u << 8;  // masked
    EXPECT_EQ(dsp.run(5), 1u);
    EXPECT_EQ(dsp.pc(), 0x20005u);
}
