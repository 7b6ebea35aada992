// What the Color model's PCM12 and PCM34 (and NR52 and wave RAM) read at chosen cycles
// while the channels start and run: tests/programs/pcmcore.s, at normal speed (pcm.s,
// a machine cycle is 2 sound cycles) and at double speed (pcmfast.s, one). Each table
// holds the reads d + 3 machine cycles after the experiment's register write, d =
// 0..63, written as runs: {first d, value}.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "systems/gameboy/tests/GBTestBench.hpp"

namespace vantile::gb {
namespace {

std::vector<uint8_t> soundProgram(const char* name) {
    std::ifstream f(std::filesystem::path(VANTILE_GB_PROGRAMS) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

constexpr int tables = 11, reads = 64, sequencerBase = 704, sequencerSteps = 9;

std::vector<uint8_t> results(const char* name) {
    GBTestBench bench(soundProgram(name), name, true);
    for (int f = 0; f < 300 && !bench.hitLDBB(); ++f)
        for (int i = 0; i < 40000 && !bench.hitLDBB(); ++i) bench.step();
    EXPECT_TRUE(bench.hitLDBB()) << name;
    std::vector<uint8_t> out;
    for (int a = 0; a < sequencerBase + sequencerSteps; ++a) out.push_back(bench.peek(static_cast<uint16_t>(0xC000 + a)));
    return out;
}

using Runs = std::vector<std::pair<int, uint8_t>>;

struct Experiment {
    const char* what;
    Runs normal, fast;  // pcm.gb, pcmfast.gb
};

// Sound cycles (2,097,152 per second) after the write: 2 (d + 3) at normal speed, d + 3
// at double speed.
const Experiment experiments[tables] = {
    // A square triggered from off holds its output at 0 until its first duty step,
    // (2047 - f) x 2 + 6 - lfDiv + 1 cycles later: 36 for f = 0x7F0 with the half-rate
    // phase at 1 (always so at normal speed). Its duty position is not reset by the
    // trigger: the first step takes it from 0 to 1, high in duty 3.
    {"square 1 triggered from off: silent until its first duty step", {{0, 0x00}, {15, 0x0F}}, {{0, 0x00}, {33, 0x0F}}},
    // Triggered while playing the square restarts its period 2 cycles sooner (delay
    // 4 - lfDiv) and keeps its duty position: the 64-cycle pattern of 0x7FC goes on from
    // where it was.
    {"square 2 triggered again while playing",
     {{0, 0xF0}, {10, 0x00}, {18, 0xF0}, {42, 0x00}, {50, 0xF0}},
     {{0, 0xF0}, {39, 0x00}, {55, 0xF0}}},
    // A frequency written between duty steps waits for the next reload: the step in
    // progress keeps 0x7F8's 16 cycles (first step at 20), the following ones take
    // 0x7F4's 24; duty 2 turns high at position 5, 20 + 4 x 24 = 116 cycles after the
    // trigger (16-cycle steps would give 84).
    {"a frequency write takes effect at the next duty step", {{0, 0x00}, {48, 0x0F}}, {{0, 0x00}}},
    // The trigger's own sweep calculation: 3 half-rate ticks (1 MHz) of reload (2, and
    // 1 more for a channel that was off) and 1 per shift unit, then the overflow turns
    // square 1 off: from 8 cycles after the trigger NR52 shows it off.
    {"sweep overflow after a trigger turns square 1 off 8 cycles later", {{0, 0xF1}, {1, 0xF0}}, {{0, 0xF1}, {5, 0xF0}}},
    // Noise at divisor 0.5 and shift 0: the prescaler's first step comes 6 cycles after
    // the trigger, then every 2; the LFSR steps where counter bit 0 rises (every 4
    // cycles) and, cleared by the trigger, first outputs a 1 at its 15th step: 62 cycles.
    {"15-bit LFSR from its trigger", {{0, 0x00}, {28, 0xF0}, {56, 0x00}, {58, 0xF0}}, {{0, 0x00}, {59, 0xF0}}},
    // 7-bit LFSR, divisor 1: an LFSR step every 8 cycles, the first 1 at its 7th. The
    // prescaler's first step depends on the 4-cycle phase of the trigger: 8 cycles at
    // the normal-speed trigger (phase 2), 9 at double speed (phase 1).
    {"7-bit LFSR from its trigger", {{0, 0x00}, {25, 0xF0}, {49, 0x00}, {53, 0xF0}}, {{0, 0x00}, {54, 0xF0}}},
    // Wave RAM read while channel 3 plays gives the byte it plays. Its first fetch comes
    // (2047 - f) + 3 + 1 = 11 cycles after the trigger, at position 1 (still byte 0);
    // a byte lasts two samples of 8 cycles.
    {"wave RAM read while channel 3 plays",
     {{0, 0x00}, {7, 0x11}, {15, 0x22}, {23, 0x33}, {31, 0x44}, {39, 0x55}, {47, 0x66}, {55, 0x77}, {63, 0x88}},
     {{0, 0x00}, {16, 0x11}, {32, 0x22}, {48, 0x33}}},
    // Triggered again, channel 3 first plays the high nibble of the byte it holds (9 and
    // 4 here), until its first fetch 11 cycles later.
    {"channel 3's first sample after a trigger is from the byte it holds",
     {{0, 0x09}, {3, 0x00}, {7, 0x01}, {15, 0x02}, {23, 0x03}, {31, 0x04}, {39, 0x05}, {47, 0x06}, {55, 0x07}, {63, 0x08}},
     {{0, 0x04}, {8, 0x00}, {16, 0x01}, {32, 0x02}, {48, 0x03}}},
    // NR22 0x58 written again while square 2 plays at 5 (period 0, increase): one step up,
    // seen at once.
    {"volume write while playing: a step", {{0, 0x60}, {25, 0x00}, {57, 0x60}}, {{0, 0x60}}},
    // NR22 0x50 (decrease) over 0x58: the volume mirrors to 16 - 5.
    {"volume write while playing: direction flipped", {{0, 0xB0}, {25, 0x00}, {57, 0xB0}}, {{0, 0xB0}}},
    // As the first, one machine cycle later. At double speed that is the other half-rate
    // phase: the start delay grows by one cycle, so the first duty step keeps its place
    // on the 1 MHz clock and comes one read later still.
    {"square 1 triggered a machine cycle later", {{0, 0x00}, {15, 0x0F}}, {{0, 0x00}, {34, 0x0F}}},
};

std::vector<uint8_t> expand(const Runs& runs) {
    std::vector<uint8_t> out(reads);
    for (size_t r = 0; r < runs.size(); ++r) {
        const int end = r + 1 < runs.size() ? runs[r + 1].first : reads;
        for (int d = runs[r].first; d < end; ++d) out[static_cast<size_t>(d)] = runs[r].second;
    }
    return out;
}

TEST(SoundTiming, ColourPCMReadsAtEachCycle) {
    for (bool fast : {false, true}) {
        const char* name = fast ? "pcmfast.gb" : "pcm.gb";
        const auto r = results(name);
        for (int k = 0; k < tables; ++k) {
            const std::vector<uint8_t> got(r.begin() + reads * k, r.begin() + reads * (k + 1));
            EXPECT_EQ(got, expand(fast ? experiments[k].fast : experiments[k].normal)) << name << ": " << experiments[k].what;
        }
    }
}

// The frame sequencer steps on each DIV write made while its divider bit is set. From
// the power-on (sequencer step 0) the 7th step counts the envelope period of 1 down, the
// next rising edge arms it and the 8th step takes it: 15 -> 14 at the 7th write (the
// divider's own falling edge made step 1).
TEST(SoundTiming, EnvelopeStepsOnTheSequencerStepsThatDIVWritesMake) {
    for (const char* name : {"pcm.gb", "pcmfast.gb"}) {
        const auto r = results(name);
        const std::vector<uint8_t> got(r.begin() + sequencerBase, r.end());
        EXPECT_EQ(got, (std::vector<uint8_t>{15, 15, 15, 15, 15, 15, 14, 14, 14})) << name;
    }
}

}  // namespace
}  // namespace vantile::gb
